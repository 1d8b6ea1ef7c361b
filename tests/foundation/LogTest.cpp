/*
 * Checks the path of a log message: WriteLog appends a line to the day file and adds rows to the
 * station's system log list, with long text spread over several rows. Later tests cover loading
 * today's file back into the list and purging old day files. File names, time stamps and file ages
 * depend on the clock, so the fixture sets a fixed time that a test can move. WriteLog, the
 * loading and the purge work on the current station, which ScopedStation provides.
 */
#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "lists/SystemLogModel.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;

namespace {

QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// The folder must be declared before the station, which is built from its path and, since members
// are destroyed in reverse order, goes first. SetUp makes the log folders because WriteLog does
// not create a missing one.
class LogTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    ScopedStation st{folder.path()};

    void SetUp() override
    {
        MakeDir(st->DataPath + "LogFiles");
        MakeDir(st->DataPath + "AlarmFiles");
        MakeDir(st->DataPath + "LogFiles_Client");
        MakeDir(st->DataPath + "AlarmFiles_Client");
        setNow(at(2024, 3, 5, 8, 7, 6));
    }
    // The test clock outlives the fixture, so it has to be cleared or later tests would run at
    // this time.
    void TearDown() override { ClearClockForTests(); }

    void setNow(const QDateTime& dt)
    {
        // Captured by value, since the clock is asked long after this call has returned.
        SetClockForTests([dt] { return dt; });
    }
    SystemLogModel& list() { return *st->SysLogList; }
};

TEST_F(LogTest, SystemLogLineAndRowByteForByte)
{
    WriteLog("Port COM1 opened; ready", 2, LogKind::Station);
    // The time field in the file ends with a blank that the list row does not have. The text comes
    // last and is not escaped, so its own ";" stays as it is.
    EXPECT_EQ(folder.read("LogFiles/2024-03-05.LOG"), "2;24-03-05;08:07:06 ;Port COM1 opened; ready\r\n");
    ASSERT_EQ(list().count(), 1);
    EXPECT_EQ(list().row(0).date, "24-03-05");
    EXPECT_EQ(list().row(0).time, "08:07:06");
    EXPECT_EQ(list().row(0).text, "Port COM1 opened; ready");
    EXPECT_EQ(list().row(0).category, 2);
    // The column is worked out from the role: custom roles are counted from Qt::UserRole + 1,
    // which is column 0.
    EXPECT_EQ(list().data(list().index(0, SystemLogModel::CategoryRole - Qt::UserRole - 1),
                         SystemLogModel::CategoryRole).toInt(), 2);

    // Read-only between writes; the next line is appended all the same.
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() + "LogFiles/2024-03-05.LOG").c_str(), &info), 0);
    // 0222 covers the write bits of owner, group and others.
    EXPECT_EQ(info.st_mode & 0222, 0u);
    setNow(at(2024, 3, 5, 23, 59, 59));
    WriteLog("", 0, LogKind::Station);
    EXPECT_EQ(folder.read("LogFiles/2024-03-05.LOG"),
              "2;24-03-05;08:07:06 ;Port COM1 opened; ready\r\n0;24-03-05;23:59:59 ;\r\n");
    EXPECT_EQ(list().count(), 2);
    EXPECT_EQ(list().row(1).text, "");
}

// Category 5 is routed to the alarm day file alone: no system log line and no list row.
TEST_F(LogTest, CategoryFiveWritesOnlyTheAlarmDayFile)
{
    WriteLog("2024-03-05;08:07:06;Data;3", 5, LogKind::Station);
    EXPECT_EQ(folder.read("AlarmFiles/2024-03-05.ALM"), "5;24-03-05;08:07:06 ;2024-03-05;08:07:06;Data;3\r\n");
    EXPECT_FALSE(folder.exists("LogFiles/2024-03-05.LOG"));
    EXPECT_EQ(list().count(), 0);
}

TEST_F(LogTest, NetworkClientWritesTheClientFolders)
{
    st->IsNetworkClient = true;
    WriteLog("client line", 3, LogKind::Station);
    WriteLog("client alarm", 5, LogKind::Station);
    EXPECT_EQ(folder.read("LogFiles_Client/2024-03-05.LOG"), "3;24-03-05;08:07:06 ;client line\r\n");
    EXPECT_EQ(folder.read("AlarmFiles_Client/2024-03-05.ALM"), "5;24-03-05;08:07:06 ;client alarm\r\n");
    EXPECT_FALSE(folder.exists("LogFiles/2024-03-05.LOG"));
    EXPECT_FALSE(folder.exists("AlarmFiles/2024-03-05.ALM"));
}

// The list row does not depend on the file: it is added even though there is no folder to write
// to, and the folder is not created.
TEST_F(LogTest, MissingFolderLosesTheLineButShowsTheRow)
{
    test::TempFolder empty;
    ScopedStation other{empty.path()};
    WriteLog("nowhere to go", 1, LogKind::Station);
    EXPECT_EQ(other->SysLogList->count(), 1);
    EXPECT_FALSE(empty.exists("LogFiles"));
}

TEST_F(LogTest, DayFileFolderIsFoundInAnyCase)
{
    test::TempFolder other;
    MakeDir(other.path() + "logfiles");
    ScopedStation s{other.path()};
    SetClockForTests([] { return at(2024, 3, 5, 8, 7, 6); });
    WriteLog("x", 2, LogKind::Station);
    EXPECT_EQ(other.read("logfiles/2024-03-05.LOG"), "2;24-03-05;08:07:06 ;x\r\n");
}

TEST(SpreadLogText, RowsAreCutAtSpacesNearTheWidth)
{
    std::string spaced;  // a space every 7 characters
    // Spaces stand at indexes 6, 13, 20 and so on, so a window of 21 positions is sure to hold
    // one.
    while (spaced.size() < 200)
        spaced += spaced.size() % 7 == 6 ? ' ' : char('a' + spaced.size() % 26);
    const std::vector<std::string> rows = SpreadLogText(spaced, 80);
    ASSERT_GE(rows.size(), 3u);
    std::string rest = spaced;
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        // Each cut is at a space between positions 70 and 90 of the rest.
        const size_t cut = rows[i].size();
        // cut counts from 0, so cut + 1 is the position of the space counted from 1, the way the
        // window is stated.
        EXPECT_GE(cut + 1, 70u) << i;
        EXPECT_LE(cut + 1, 90u) << i;
        EXPECT_EQ(rest[cut], ' ') << i;
        // The space at the cut belongs to neither row, so it is skipped here.
        rest = rest.substr(cut + 1);
    }
    EXPECT_EQ(rows.back(), rest);

    const std::vector<std::string> solid = SpreadLogText(std::string(200, 'x'), 80);
    // Without a space in the window the cut falls exactly at the width: 80 + 80 + 40.
    ASSERT_EQ(solid.size(), 3u);
    EXPECT_EQ(solid[0].size(), 80u);
    EXPECT_EQ(solid[1].size(), 80u);
    EXPECT_EQ(solid[2].size(), 40u);
}

TEST(SpreadLogText, Table)
{
    // With 20 characters the window is positions 10 to 30. Nine a's put the space at position 10,
    // just inside. After 35 a's it is at 36, so the cut is made at 20; the rest has its space at
    // position 16 and is cut again, although its 17 characters would fit in one row. A width below
    // 20 is raised to 20.
    const struct {
        const char* name;
        std::string text;
        int chars;
        std::vector<std::string> rows;
    } cases[] = {
        {"short text fits one row", "a b c", 80, {"a b c"}},
        {"empty text gives one empty row", "", 80, {""}},
        {"narrow window still takes 20", std::string(45, 'y'), 5, {std::string(20, 'y'), std::string(20, 'y'), "yyyyy"}},
        {"space just after C-10 is taken", std::string(9, 'a') + " " + std::string(15, 'b'), 20,
         {std::string(9, 'a'), std::string(15, 'b')}},
        {"space beyond C+10 is not taken", std::string(35, 'a') + " b", 20,
         {std::string(20, 'a'), std::string(15, 'a'), "b"}},
        {"blanks around pieces are trimmed", "  lead" + std::string(30, ' ') + "tail  ", 20, {"lead", "tail"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpreadLogText(c.text, c.chars), c.rows) << c.name;
}

// The first argument set to true gives a fixed 80. Otherwise the two middle numbers are taken from
// the width, the rest is divided by the character width, and 5 is subtracted before rounding:
// (1000 - 100 - 100) / 8 - 5 = 95. A character width of 0 gives the minimum of 20 instead of a
// division by zero.
TEST(SysLogCharsPerRow, Table)
{
    EXPECT_EQ(SysLogCharsPerRow(true, 100, 0, 0, 1), 80);
    EXPECT_EQ(SysLogCharsPerRow(false, 1000, 100, 100, 8), 95);   // 800/8 - 5
    EXPECT_EQ(SysLogCharsPerRow(false, 1000, 100, 100, 16), 45);  // 50 - 5
    EXPECT_EQ(SysLogCharsPerRow(false, 1000, 104, 100, 16), 45);  // 49.75 - 5 = 44.75
    EXPECT_EQ(SysLogCharsPerRow(false, 210, 0, 0, 4), 48);        // 52.5 - 5 = 47.5 -> 48 (half to even)
    EXPECT_EQ(SysLogCharsPerRow(false, 200, 0, 0, 4), 45);
    EXPECT_EQ(SysLogCharsPerRow(false, 100, 80, 0, 8), 20);       // narrow: at least 20
    EXPECT_EQ(SysLogCharsPerRow(false, 100, 0, 0, 0), 20);        // no measurement
}

TEST_F(LogTest, LongTextSpreadsOverContinuationRows)
{
    list().setCharactersPerRow(20);
    WriteLog(std::string(45, 'z'), 1, LogKind::Station);
    ASSERT_EQ(list().count(), 3);
    EXPECT_EQ(list().row(0).category, 1);
    EXPECT_EQ(list().row(0).date, "24-03-05");
    // Just the first row carries date, time and category, so a row with an empty date continues
    // the one above it.
    for (int r = 1; r < 3; ++r) {
        EXPECT_EQ(list().row(r).date, "");
        EXPECT_EQ(list().row(r).time, "");
        EXPECT_EQ(list().row(r).category, 0);
    }
    // The day file keeps the text whole.
    EXPECT_EQ(folder.read("LogFiles/2024-03-05.LOG"), "1;24-03-05;08:07:06 ;" + std::string(45, 'z') + "\r\n");
}

TEST_F(LogTest, ListKeepsAtMostLogViewSizeRows)
{
    st->LogViewSize = 4;
    list().setCharactersPerRow(20);
    for (int i = 0; i < 4; ++i)
        WriteLog("line " + std::to_string(i), 2, LogKind::Station);
    EXPECT_EQ(list().count(), 4);
    WriteLog("line 4", 2, LogKind::Station);
    ASSERT_EQ(list().count(), 4);
    EXPECT_EQ(list().row(0).text, "line 1");
    // Continuation rows count as rows.
    WriteLog(std::string(45, 'c'), 2, LogKind::Station);
    ASSERT_EQ(list().count(), 4);
    EXPECT_EQ(list().row(0).text, "line 4");
    // A negative limit leaves the list empty rather than looping.
    st->LogViewSize = -1;
    WriteLog("gone", 2, LogKind::Station);
    EXPECT_EQ(list().count(), 0);
}

TEST_F(LogTest, TodaysLogIsLoadedIntoTheListOneRowPerLine)
{
    list().setCharactersPerRow(20);
    WriteLog("first; with a semicolon", 2, LogKind::Station);
    WriteLog(std::string(45, 'q'), 1, LogKind::Station);
    setNow(at(2024, 3, 4, 12, 0, 0));
    WriteLog("yesterday", 2, LogKind::Station);
    setNow(at(2024, 3, 5, 9, 0, 0));

    // Clears the rows that WriteLog added, so that what follows can come from the file alone.
    list().clear();
    LoadTodaysLogIntoList();
    ASSERT_EQ(list().count(), 2);
    EXPECT_EQ(list().row(0).date, "24-03-05");
    // Fields are taken from the file line between semicolons. The time therefore keeps its
    // trailing blank, and the text ends at its own first ";".
    EXPECT_EQ(list().row(0).time, "08:07:06 ");
    EXPECT_EQ(list().row(0).category, 2);
    EXPECT_EQ(list().row(0).text, "first");
    // Loaded text is not spread: 45 characters stay in one row although the width is 20.
    EXPECT_EQ(list().row(1).text, std::string(45, 'q'));
    EXPECT_EQ(list().row(1).category, 1);

    st->LogViewSize = 1;
    LoadTodaysLogIntoList();
    // The limit holds while loading too, and the newest line is the one kept.
    ASSERT_EQ(list().count(), 1);
    EXPECT_EQ(list().row(0).category, 1);
}

TEST_F(LogTest, LoadingWithoutTodaysFileKeepsTheList)
{
    list().addRow("x", 2, "y", "kept");
    LoadTodaysLogIntoList();
    EXPECT_EQ(list().count(), 1);
}

class PurgeTest : public LogTest {
protected:
    void makeDayFile(const std::string& name)
    {
        // Made read-only like the day files WriteLog leaves behind, so the purge has to cope with
        // that mode.
        folder.write("LogFiles/" + name, "2;24-01-01;00:00:00 ;x\r\n");
        ::chmod((folder.path() + "LogFiles/" + name).c_str(), 0444);
    }
    std::string logFolder() { return st->DataPath + "LogFiles/"; }
};

TEST_F(PurgeTest, FilesOlderThanTheSavePeriodAreDeletedAndLogged)
{
    st->Language->parse("1045=Old day file deleted\r\n");
    // The last four names must survive: letters in place of a date, a letter inside the month,
    // another extension, and a character in front of the date.
    for (const char* n : {"2024-02-29.LOG", "2024-03-01.LOG", "2023-12-31.log", "notadate1.LOG", "2024-0A-01.LOG",
                          "2024-02-01.TXT", "x2024-02-01.LOG"})
        makeDayFile(n);
    setNow(at(2024, 3, 31, 0, 0, 30));

    PurgeOldLogFiles(logFolder(), ".LOG");

    EXPECT_FALSE(folder.exists("LogFiles/2024-02-29.LOG"));  // age 31
    EXPECT_TRUE(folder.exists("LogFiles/2024-03-01.LOG"));   // age 30
    EXPECT_FALSE(folder.exists("LogFiles/2023-12-31.log"));  // extension in any case
    EXPECT_TRUE(folder.exists("LogFiles/notadate1.LOG"));
    EXPECT_TRUE(folder.exists("LogFiles/2024-0A-01.LOG"));
    EXPECT_TRUE(folder.exists("LogFiles/2024-02-01.TXT"));
    EXPECT_TRUE(folder.exists("LogFiles/x2024-02-01.LOG"));

    // The purge reports through the normal log, so its message lands in today's file in the very
    // folder being purged.
    const std::string log = folder.read("LogFiles/2024-03-31.LOG");
    EXPECT_NE(log.find("2;24-03-31;00:00:30 ;Old day file deleted (" + logFolder() + "2024-02-29.LOG)\r\n"),
              std::string::npos)
        << log;
    // The message gives the extension in capitals, although the file on disk ends in ".log".
    EXPECT_NE(log.find("Old day file deleted (" + logFolder() + "2023-12-31.LOG)"), std::string::npos) << log;
    EXPECT_EQ(list().count(), 2);
}

TEST_F(PurgeTest, HalfDayAgesRoundToEven)
{
    st->LogFileSavePeriod = 30;
    makeDayFile("2024-03-01.LOG");
    makeDayFile("2024-02-29.LOG");
    // 30.5 days after 2024-03-01 00:00 rounds to 30 (kept); 31.5 after 02-29 to 32 (deleted).
    setNow(at(2024, 3, 31, 12, 0, 0));
    PurgeOldLogFiles(logFolder(), ".LOG");
    EXPECT_TRUE(folder.exists("LogFiles/2024-03-01.LOG"));
    EXPECT_FALSE(folder.exists("LogFiles/2024-02-29.LOG"));
}

TEST_F(PurgeTest, NegativeSavePeriodKeepsEveryFile)
{
    // The clock is at 2024-03-05, so a file from 2000 would be far beyond any short period; the
    // negative value turns the purge off.
    st->LogFileSavePeriod = -1;
    makeDayFile("2000-01-01.LOG");
    PurgeOldLogFiles(logFolder(), ".LOG");
    EXPECT_TRUE(folder.exists("LogFiles/2000-01-01.LOG"));
    EXPECT_EQ(list().count(), 0);
}

TEST_F(PurgeTest, AlarmDayFilesArePurgedInTheirOwnFolder)
{
    st->Language->parse("1045=Deleted\r\n");
    folder.write("AlarmFiles/2024-01-01.ALM", "5;x\r\n");
    folder.write("AlarmFiles/2024-03-30.ALM", "5;x\r\n");
    setNow(at(2024, 3, 31, 0, 0, 30));
    PurgeOldLogFiles(st->DataPath + "AlarmFiles/", ".ALM");
    EXPECT_FALSE(folder.exists("AlarmFiles/2024-01-01.ALM"));
    EXPECT_TRUE(folder.exists("AlarmFiles/2024-03-30.ALM"));
    // Deleting an alarm day file is reported in the system log, not in the alarm day file.
    EXPECT_NE(folder.read("LogFiles/2024-03-31.LOG").find("Deleted (" + st->DataPath + "AlarmFiles/2024-01-01.ALM)"),
              std::string::npos);
}

// Makes a file undeletable: immutable when running as root, otherwise a
// folder without write permission. False when neither is possible here.
bool makeUndeletable(const std::string& folderPath, const std::string& file, bool on)
{
    // Root is not held back by permission bits, so the immutable flag is needed. Not every file
    // system supports it, in which case the ioctl fails and the result is false.
    if (::geteuid() == 0) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            // The flags are read first and just this bit is changed, so the file's other flags
            // stay as they were.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    // Deleting a file needs write permission on its folder; the mode of the file itself does not
    // matter.
    return ::chmod(folderPath.c_str(), on ? 0555 : 0755) == 0;
}

TEST_F(PurgeTest, FailedDeleteIsLoggedAsFailureNotAsDeleted)
{
    st->Language->parse("1045=Old day file deleted\r\n");
    // Keeps each message in one row, so the file name can be found there whatever the length of
    // the temporary path.
    list().setCharactersPerRow(1000);
    makeDayFile("2024-01-01.LOG");
    const std::string file = logFolder() + "2024-01-01.LOG";
    if (!makeUndeletable(logFolder(), file, true))
        GTEST_SKIP() << "cannot make a file undeletable here";
    setNow(at(2024, 3, 31, 0, 0, 30));
    // The log line of today goes to another folder, since LogFiles may be locked.
    st->IsNetworkClient = false;
    PurgeOldLogFiles(logFolder(), ".LOG");
    // Unlocked before the checks: ASSERT_GE may leave the test early, and a locked file could not
    // be removed with the temporary folder.
    makeUndeletable(logFolder(), file, false);

    EXPECT_TRUE(folder.exists("LogFiles/2024-01-01.LOG"));
    ASSERT_GE(list().count(), 1);
    bool sawFailure = false;
    for (int r = 0; r < list().count(); ++r) {
        // No row may claim a deletion that did not happen; the failure is expected as a category 1
        // row that names the file.
        EXPECT_EQ(list().row(r).text.find("Old day file deleted"), std::string::npos) << list().row(r).text;
        if (list().row(r).category == 1 && list().row(r).text.find("2024-01-01.LOG") != std::string::npos)
            sawFailure = true;
    }
    EXPECT_TRUE(sawFailure);
}

TEST(FormatDayFileLine, Fields)
{
    // Date and time are added because the date is the whole days and the time a fraction of a day.
    const VbDate when = DateSerial(1999, 12, 31) + TimeSerial(23, 5, 9);
    EXPECT_EQ(FormatDayFileLine(3, when, "a;b"), "3;99-12-31;23:05:09 ;a;b\r\n");
    // A date without a time is midnight, and the year is cut to two digits, so 2000 gives "00".
    EXPECT_EQ(FormatDayFileLine(0, DateSerial(2000, 1, 2), ""), "0;00-01-02;00:00:00 ;\r\n");
}

} // namespace
