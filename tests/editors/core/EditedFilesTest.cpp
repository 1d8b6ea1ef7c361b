// Loading and saving the tables and text files of the editors: locally,
// through the server on a network client, and the file-time check.
#include "app/Station.h"
#include "common/TestSupport.h"
#include "editors/common/FakeServerFiles.h"
#include "editors/core/EditedFiles.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

#include <ostream>

namespace orvane::test {
namespace {

// The tests below read the lengths IdCode 4, Prio 1 and TypeCode 2 from the FORMAT line. The blank
// line at the end belongs to the format: saved tables are expected to end with one too.
const std::string kIdCodes = "FORMAT=1,4,5,1,6,2\r\n\r\n1234;Bank;15;;;;;1;0;;;\r\n1235;Shop;;;;;;1;1;;;\r\n\r\n";

// Moves only the time and leaves the bytes alone, since ReadWrite does not truncate. An offset
// from now gives a clearly different time even when the test runs within one tick of the file
// system's clock. A failed ASSERT leaves just this helper, not the calling test.
void touchLater(const std::string& path, int seconds)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime));
}

class LocalTableTest : public ::testing::Test {
protected:
    // Must stay declared before st, which is built from its path and has to be destroyed first.
    TempFolder dir;
    ScopedStation st{dir.path()};
};

TEST_F(LocalTableTest, LoadsRecordsAndLengthsAndSavesTheChangedTable)
{
    dir.write("Settings/Bank.IDCode", kIdCodes);
    // The second argument picks the table to edit: 0 the IdCode file, 1 the TypeCode file.
    TranslationTableFiles files("Bank", 0);
    ASSERT_EQ(files.load(), EditedFileResult::Ok);
    EXPECT_EQ(files.fileNameToEdit(), "Bank.IdCode");
    EXPECT_EQ(files.lengths().IdCode, 4);
    EXPECT_EQ(files.lengths().TypeCode, 2);
    ASSERT_EQ(files.table().Records.size(), 2u);

    TranslationTableText t = files.table();
    // Drops record 1234, so the saved text should keep the FORMAT line and record 1235 only.
    t.Records.erase(t.Records.begin());
    ASSERT_EQ(files.save(t), EditedFileResult::Ok);
    // Written into the file as it is spelled on disk.
    EXPECT_EQ(dir.read("Settings/Bank.IDCode"), "FORMAT=1,4,5,1,6,2\r\n\r\n1235;Shop;;;;;;1;1;;;\r\n\r\n");
}

TEST_F(LocalTableTest, TypeCodeWindowTakesTheLengthsFromTheIdCodeFile)
{
    dir.write("Settings/Bank.IdCode", kIdCodes);
    dir.write("Settings/Bank.TypeCode", "E130;3;Burglary;;\r\n");
    TranslationTableFiles files("Bank", 1);
    ASSERT_EQ(files.load(), EditedFileResult::Ok);
    EXPECT_EQ(files.fileNameToEdit(), "Bank.TypeCode");
    // The TypeCode file has no FORMAT line, so this 1 can only come from the IdCode file beside
    // it, while the record count below is that of the TypeCode table.
    EXPECT_EQ(files.lengths().Prio, 1);
    EXPECT_EQ(files.table().Records.size(), 1u);
}

TEST_F(LocalTableTest, MissingTableOpensEmptyAndItsSaveCreatesIt)
{
    // Puts the Settings folder in place without any table in it.
    dir.write("Settings/Orvane.INI", "");
    TranslationTableFiles files("New", 1);
    ASSERT_EQ(files.load(), EditedFileResult::Ok);
    EXPECT_TRUE(files.table().Records.empty());
    TranslationTableText t;
    t.Records.push_back(ParseCodeRecord("A;1;Alarm;", false));
    ASSERT_EQ(files.save(t), EditedFileResult::Ok);
    // With no FORMAT line the blank line that would follow it is still written first. The record
    // gains a semicolon, from A;1;Alarm; to A;1;Alarm;;, because saving writes out its empty last
    // field.
    EXPECT_EQ(dir.read("Settings/New.TypeCode"), "\r\nA;1;Alarm;;\r\n\r\n");
}

TEST_F(LocalTableTest, FileChangedOnDiskSinceLoadingIsNoticed)
{
    dir.write("Settings/Bank.IdCode", kIdCodes);
    TranslationTableFiles files("Bank", 0);
    ASSERT_EQ(files.load(), EditedFileResult::Ok);
    EXPECT_FALSE(files.changedSinceLoad());
    // The content stays the same, so it is the file time alone that makes the change noticed.
    touchLater(dir.path() + "Settings/Bank.IdCode", 5);
    EXPECT_TRUE(files.changedSinceLoad());
}

TEST_F(LocalTableTest, FileDeletedSinceLoadingAsksNothing)
{
    dir.write("Settings/Bank.IdCode", kIdCodes);
    TranslationTableFiles files("Bank", 0);
    ASSERT_EQ(files.load(), EditedFileResult::Ok);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir.path() + "Settings/Bank.IdCode")));
    // A missing file counts as unchanged, although its time can no longer match the one seen at
    // loading.
    EXPECT_FALSE(files.changedSinceLoad());
}

TEST_F(LocalTableTest, FailedWriteIsReportedAndLogged)
{
    dir.write("Settings/Bank.IdCode", kIdCodes);
    dir.write("LogFiles/.keep", "");
    TranslationTableFiles files("Bank", 0);
    ASSERT_EQ(files.load(), EditedFileResult::Ok);
    // A folder in the file's place cannot be replaced by the new table.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir.path() + "Settings/Bank.IdCode")));
    // A folder of that name makes the write fail for whichever user runs the test; removed write
    // permission would not stop root.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.path() + "Settings/Bank.IdCode")));
    EXPECT_EQ(files.save(files.table()), EditedFileResult::WriteFailed);
    EXPECT_NE(findLogLine(systemLogText(dir.path()), "Invalid Text (1750) 'Bank.IdCode'").category, -1);
}

class ClientTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs after the members are built, so the fake server is already installed here,
        // and the station is a client before a test creates its TranslationTableFiles.
        st->IsNetworkClient = true;
        st->UserLevel = 2;
        // The fake looks names up exactly, so the keys need the backslash and the spelling that
        // the client asks for.
        server->files["Settings\\Bank.IdCode"] = kIdCodes;
        server->files["Settings\\Bank.TypeCode"] = "E130;3;Burglary;;\r\n";
    }
    TempFolder dir;
    ScopedStation st{dir.path()};
    // Must come before installed, which takes this pointer when it is built.
    std::shared_ptr<FakeServerFiles> server = std::make_shared<FakeServerFiles>();
    ScopedStationFiles installed{server};
};

TEST_F(ClientTableTest, FetchesBothTablesIntoTheWorkingFolderAndSendsTheSavedTable)
{
    TranslationTableFiles files("Bank", 1);
    ASSERT_EQ(files.load(), EditedFileResult::Ok);
    EXPECT_EQ(files.fileFolder(), dir.path() + "Settings/Temp/");
    // The TypeCode table is the one being edited, yet the IdCode table is fetched as well because
    // the code lengths come from it.
    EXPECT_EQ(dir.read("Settings/Temp/Bank.IdCode"), kIdCodes);
    EXPECT_EQ(files.lengths().IdCode, 4);

    TranslationTableText t = files.table();
    t.Records.push_back(ParseCodeRecord("R130;0;Restore;", false));
    ASSERT_EQ(files.save(t), EditedFileResult::Ok);
    const std::string saved = "\r\nE130;3;Burglary;;\r\nR130;0;Restore;;\r\n\r\n";
    EXPECT_EQ(dir.read("Settings/Temp/Bank.TypeCode"), saved);
    // The server adds one line end to what it gets, so its table ends up
    // with exactly the bytes of the working copy.
    EXPECT_EQ(server->files["Settings\\Bank.TypeCode"], saved);
}

TEST_F(ClientTableTest, FetchWithoutAnswerOpensNothing)
{
    server->answers = false;
    TranslationTableFiles files("Bank", 0);
    // No answer must stay distinct from an empty answer: the fake returns nullopt here, but an
    // empty string in the next test, which gives EmptyOnServer.
    EXPECT_EQ(files.load(), EditedFileResult::FetchFailed);
    EXPECT_FALSE(dir.exists("Settings/Temp/Bank.IdCode"));
    EXPECT_EQ(server->count("WRITE"), 0u);
}

TEST_F(ClientTableTest, EmptyTableFromTheServerOpensNothing)
{
    server->files["Settings\\Bank.IdCode"] = "";
    TranslationTableFiles files("Bank", 0);
    EXPECT_EQ(files.load(), EditedFileResult::EmptyOnServer);
}

TEST_F(ClientTableTest, WorkingCopyThatCannotBeWrittenSendsNothing)
{
    TranslationTableFiles files("Bank", 0);
    ASSERT_EQ(files.load(), EditedFileResult::Ok);
    // Replacing the working folder by a file of the same name makes writing the copy fail after a
    // good load. The copy is written before anything is sent, so the failure must leave the
    // server's table as it was.
    ASSERT_TRUE(QDir(QString::fromStdString(dir.path() + "Settings/Temp")).removeRecursively());
    dir.write("Settings/Temp", "a file where the folder was");
    EXPECT_EQ(files.save(files.table()), EditedFileResult::WriteFailed);
    EXPECT_EQ(server->count("WRITE"), 0u);
    EXPECT_EQ(server->files["Settings\\Bank.IdCode"], kIdCodes);
}

TEST_F(ClientTableTest, RefusedSendIsReported)
{
    TranslationTableFiles files("Bank", 0);
    ASSERT_EQ(files.load(), EditedFileResult::Ok);
    // Switched off only after loading, so the fetch succeeds and the save fails at the sending
    // step.
    server->acceptsWrites = false;
    EXPECT_EQ(files.save(files.table()), EditedFileResult::SendFailed);
}

TEST_F(ClientTableTest, ATranslationNameThatLeavesTheWorkingFolderWritesNothing)
{
    dir.write("LogFiles_Client/.keep", "");
    // The name comes from the server's translation list.
    server->files["Settings\\..\\Orvane.IdCode"] = kIdCodes;
    TranslationTableFiles files("..\\Orvane", 0);
    EXPECT_EQ(files.load(), EditedFileResult::WriteFailed);
    // Saving has to refuse the name by itself too, as a caller may still call it after a failed
    // load.
    EXPECT_EQ(files.save(files.table()), EditedFileResult::WriteFailed);
    // From Settings/Temp the name ..\Orvane leads to Settings/Orvane.IdCode; the next check covers
    // the folder above that.
    EXPECT_FALSE(dir.exists("Settings/Orvane.IdCode"));
    EXPECT_FALSE(dir.exists("Orvane.IdCode"));
    EXPECT_EQ(server->count("WRITE"), 0u);
    EXPECT_NE(systemLogText(dir.path(), "LogFiles_Client")
                  .find("A file name the server station sent was not used for a copy in Settings/Temp: "
                        "'..\\Orvane.IdCode'"),
              std::string::npos)
        << systemLogText(dir.path(), "LogFiles_Client");
}

TEST_F(ClientTableTest, TableChangedByAnotherStationIsNoticed)
{
    TranslationTableFiles files("Bank", 0);
    ASSERT_EQ(files.load(), EditedFileResult::Ok);
    EXPECT_FALSE(files.changedSinceLoad());
    // The fake gives a file without an entry in times the time 1, which is what loading saw; 99
    // therefore counts as a change.
    server->times["Settings\\Bank.IdCode"] = 99;
    EXPECT_TRUE(files.changedSinceLoad());
}

// One round trip: file holds the bytes on disk (null for no file), loaded the text expected after
// loading, edited the text passed to save, and written the bytes expected afterwards.
struct TextCase {
    const char* name;
    const char* file;
    const char* loaded;
    const char* edited;
    const char* written;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Loading turns each line end into CRLF and ends the last line, so A, CR, B becomes two full
// lines. Saving adds a line end only where the last line has none: "A\r\nC" gains one, while
// "A\r\n\r\n" stays as it is.
const TextCase kTextCases[] = {
    {"UnchangedTextKeepsItsBytes", "A\r\nB\r\n", "A\r\nB\r\n", "A\r\nB\r\n", "A\r\nB\r\n"},
    {"LoneCrEndsALine", "A\rB", "A\r\nB\r\n", "A\r\nB\r\n", "A\r\nB\r\n"},
    {"TextWithoutLastLineEndGetsOne", "A\r\n", "A\r\n", "A\r\nC", "A\r\nC\r\n"},
    {"EmptyLineAtTheEndKept", "A\r\n\r\n", "A\r\n\r\n", "A\r\n\r\n", "A\r\n\r\n"},
    {"MissingFileIsEmpty", nullptr, "", "New text", "New text\r\n"},
};

class TextFileRoundTrip : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFileRoundTrip, LoadsAndSavesTheBytes)
{
    const TextCase& c = GetParam();
    TempFolder dir;
    ScopedStation st(dir.path());
    if (c.file)
        dir.write("Information/Bank/1234/E130.TXT", c.file);
    TextFileEdit edit("Information\\Bank\\1234\\E130.TXT");
    ASSERT_EQ(edit.load(), EditedFileResult::Ok);
    EXPECT_EQ(edit.text(), c.loaded);
    // The folder is made only after loading, so that the load meets a missing file and the save
    // still has a folder to write into.
    if (!c.file)
        dir.write("Information/Bank/1234/.keep", "");
    ASSERT_EQ(edit.save(c.edited), EditedFileResult::Ok);
    EXPECT_EQ(dir.read("Information/Bank/1234/E130.TXT"), c.written);
    // Opened and saved again, the file does not grow.
    TextFileEdit again(edit.path());
    // The second round starts from the bytes just written. A save that added a line end each time
    // would pass the first check and fail here.
    ASSERT_EQ(again.load(), EditedFileResult::Ok);
    ASSERT_EQ(again.save(again.text()), EditedFileResult::Ok);
    EXPECT_EQ(dir.read("Information/Bank/1234/E130.TXT"), c.written);
}

// The case names become part of the test names, so they must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, TextFileRoundTrip, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(TextFileClient, SendsTheTextSoTheServerFileHoldsItWithOneLineEnd)
{
    TempFolder dir;
    ScopedStation st(dir.path());
    st->IsNetworkClient = true;
    st->UserLevel = 1;
    auto server = std::make_shared<FakeServerFiles>();
    ScopedStationFiles installed(server);
    server->files["Information\\T\\1\\2.TXT"] = "one\r\ntwo\r\n";
    TextFileEdit edit("Information\\T\\1\\2.TXT");
    ASSERT_EQ(edit.load(), EditedFileResult::Ok);
    // Without a login (below an operator's level, which an object's text
    // of an event code needs) nothing is sent.
    st->UserLevel = 0;
    // The level is checked at save time, before any request to write. The same object saves
    // successfully once the level is raised, so a refusal does not spoil the edit.
    EXPECT_EQ(edit.save(edit.text() + "three\r\n"), EditedFileResult::LevelTooLow);
    EXPECT_EQ(server->count("WRITE"), 0u);
    st->UserLevel = 1;
    ASSERT_EQ(edit.save(edit.text() + "three\r\n"), EditedFileResult::Ok);
    // The text goes out without its last line end because the server adds one; sending it complete
    // would leave an extra empty line in the server's file.
    EXPECT_EQ(server->written["Information\\T\\1\\2.TXT"], "one\r\ntwo\r\nthree");
    EXPECT_EQ(server->files["Information\\T\\1\\2.TXT"], "one\r\ntwo\r\nthree\r\n");
}

TEST(TextFileClient, FetchWithoutAnswerOpensNothing)
{
    TempFolder dir;
    ScopedStation st(dir.path());
    st->IsNetworkClient = true;
    auto server = std::make_shared<FakeServerFiles>();
    server->answers = false;
    ScopedStationFiles installed(server);
    TextFileEdit edit("Information\\T\\1\\2.TXT");
    // Loading must report the missing answer; treating it as empty text would let a later save
    // replace the server's file.
    EXPECT_EQ(edit.load(), EditedFileResult::FetchFailed);
}

} // namespace
} // namespace orvane::test
