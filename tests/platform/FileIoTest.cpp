#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "platform/files/AppendDescriptor.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/FileEntries.h"
#include "platform/files/InterruptedWrites.h"
#include "platform/files/OpenFileAppends.h"
#include "platform/files/OpenDescriptors.h"
#include "platform/files/OpenNoteFile.h"
#include "platform/files/ReadFile.h"
#include "platform/files/RewriteInPlace.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/files/WriteInsideFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using orvane::test::TempFolder;

namespace {

QStringList allEntries(const std::string& folder)
{
    return QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(FileIo, ReadsBytesAsTheyAre)
{
    TempFolder dir;
    const std::string bytes("a\r\nb\0c\xFF", 7);
    dir.write("Settings/X.bin", bytes);
    std::string out = "junk";
    ASSERT_TRUE(ReadWholeFile(dir.path() + "settings/x.BIN", out));
    EXPECT_EQ(out, bytes);
    EXPECT_FALSE(ReadWholeFile(dir.path() + "missing", out));
    EXPECT_TRUE(out.empty());
}

// One reader, one buffer, files one after the other: what is read is each
// file's own bytes whatever the buffer held before (a longer file, a failed
// read), as ReadWholeFile gives them.
TEST(FileIo, FolderReaderGivesEachFileItsOwnBytes)
{
    TempFolder dir;
    const std::string big(70000, 'x');
    const std::string withNul("a\r\nb\0c\xFF", 7);
    dir.write("Data/Events/A0000001.EVE", big);
    dir.write("Data/Events/A0000002.EVE", withNul);
    dir.write("Data/Events/A0000003.EVE", "");
    dir.write("Data/Events/a0000004.eve", "lower");
    dir.write("Data/Events/A0000005.EVE/inside", "a folder under the name");
    ASSERT_TRUE(WriteFileAtomic(dir.path() + "Data/Events/\xC4\xD6.EVE", "\xC4"));  // a name beyond ASCII
    // Sizes that fill the reader's buffer exactly: the end is told by a
    // read that gives nothing, not by the last byte.
    const std::string page(4096, 'p');
    const std::string twoPages(8192, 'q');
    dir.write("Data/Events/A0000007.EVE", page);
    dir.write("Data/Events/A0000008.EVE", twoPages);
    struct Case {
        const char* name;
        bool read;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"A0000007.EVE", true, page},
        {"A0000008.EVE", true, twoPages},
        {"A0000007.EVE", true, page},
        {"A0000001.EVE", true, big},
        {"A0000002.EVE", true, withNul},
        {"A0000001.EVE", true, big},
        {"A0000003.EVE", true, ""},
        {"A0000004.EVE", true, "lower"},  // found ignoring case
        {"A0000005.EVE", false, ""},      // a folder
        {"A0000006.EVE", false, ""},      // not there
        {"\xC4\xD6.EVE", true, "\xC4"},
        {"A0000002.EVE", true, withNul},
    };
    FolderFileReader reader(dir.path() + "data/events");
    std::string buffer = "junk";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reader.ReadWhole(c.name, buffer), c.read);
        EXPECT_EQ(buffer, c.bytes);
        std::string whole;
        EXPECT_EQ(ReadWholeFile(dir.path() + "Data/Events/" + c.name, whole), c.read);
        EXPECT_EQ(whole, c.bytes);
    }
}

TEST(FileIo, AtomicWriteReplacesAndLeavesNoTemporaryFile)
{
    TempFolder dir;
    dir.write("Data/Archive.TXT", "old contents that are longer");
    ASSERT_TRUE(WriteFileAtomic(dir.path() + "DATA/archive.txt", "new"));
    EXPECT_EQ(dir.read("Data/Archive.TXT"), "new"); // replaced under its own spelling
    EXPECT_EQ(allEntries(dir.path() + "Data"), QStringList{"Archive.TXT"});

    ASSERT_TRUE(WriteFileAtomic(dir.path() + "data/New.txt", ""));
    EXPECT_TRUE(dir.exists("Data/New.txt"));
    EXPECT_EQ(allEntries(dir.path() + "Data"), (QStringList{"Archive.TXT", "New.txt"}));
}

TEST(FileIo, AtomicWriteFailsCleanly)
{
    TempFolder dir;
    EXPECT_FALSE(WriteFileAtomic(dir.path() + "nofolder/x.txt", "x"));
    EXPECT_FALSE(dir.exists("nofolder"));

    dir.write("ro.txt", "keep");
    ASSERT_TRUE(SetReadOnly(dir.path() + "ro.txt", true));
    EXPECT_FALSE(WriteFileAtomic(dir.path() + "ro.txt", "changed"));
    EXPECT_EQ(dir.read("ro.txt"), "keep");
    EXPECT_EQ(allEntries(dir.path()), QStringList{"ro.txt"});
    ASSERT_TRUE(SetReadOnly(dir.path() + "ro.txt", false));
}

TEST(FileIo, AtomicWriteKeepsPermissionsOfTheReplacedFile)
{
    TempFolder dir;
    dir.write("a.ini", "x");
    const QString a = QString::fromStdString(dir.path() + "a.ini");
    QFile::setPermissions(a, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    ASSERT_TRUE(WriteFileAtomic(dir.path() + "a.ini", "y"));
    EXPECT_EQ(QFileInfo(a).permissions() & 0x0FFF & ~0x0F00, // owner/group/other bits
              (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup) & 0x0FFF & ~0x0F00);

    // a new file is readable by the group like any new file, not private
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(WriteFileAtomic(dir.path() + "b.ini", "y"));
    ::umask(mask);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dir.path() + "b.ini")).permissions() & QFileDevice::ReadGroup);
}

TEST(FileIo, RewriteOfAFileThatChangedMeanwhileWritesTheWholeNewContent)
{
    TempFolder dir;
    dir.write("a.ini", "[A]\r\nK=2\r\n");   // not what the caller read any more
    ASSERT_TRUE(RewriteFileBytes(dir.path() + "A.INI", "[A]\r\nK=1\r\n", "[A]\r\nK=3\r\n"));
    EXPECT_EQ(dir.read("a.ini"), "[A]\r\nK=3\r\n");
    EXPECT_EQ(allEntries(dir.path()), QStringList{"a.ini"});

    ::chmod((dir.path() + "a.ini").c_str(), 0444);
    EXPECT_FALSE(RewriteFileBytes(dir.path() + "a.ini", "[A]\r\nK=3\r\n", "[A]\r\nK=4\r\n"));
    EXPECT_EQ(dir.read("a.ini"), "[A]\r\nK=3\r\n");
    ::chmod((dir.path() + "a.ini").c_str(), 0644);
}

TEST(FileIo, AppendCreatesAndAppends)
{
    TempFolder dir;
    MakeDir(dir.path() + "LogFiles");
    ASSERT_TRUE(AppendToFile(dir.path() + "logfiles/2024-03-01.LOG", "2;a\r\n"));
    ASSERT_TRUE(AppendToFile(dir.path() + "LOGFILES/2024-03-01.log", "2;b\r\n"));
    EXPECT_EQ(dir.read("LogFiles/2024-03-01.LOG"), "2;a\r\n2;b\r\n");
    EXPECT_EQ(allEntries(dir.path() + "LogFiles"), QStringList{"2024-03-01.LOG"});
    EXPECT_FALSE(AppendToFile(dir.path() + "missing/x.log", "x"));
}

TEST(FileIo, ReadOnlyBlocksAppendsUntilCleared)
{
    TempFolder dir;
    dir.write("day.ALM", "1\r\n");
    const std::string f = dir.path() + "DAY.alm";
    ASSERT_TRUE(SetReadOnly(f, true));
    EXPECT_FALSE(QFileInfo(QString::fromStdString(dir.path() + "day.ALM")).permissions() & QFileDevice::WriteOwner);
    EXPECT_FALSE(AppendToFile(f, "2\r\n"));
    ASSERT_TRUE(SetReadOnly(f, false));
    EXPECT_TRUE(AppendToFile(f, "2\r\n"));
    EXPECT_EQ(dir.read("day.ALM"), "1\r\n2\r\n");
    EXPECT_FALSE(SetReadOnly(dir.path() + "missing", true));
}

TEST(FileIo, SplitLines)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitLines(""), V{});
    EXPECT_EQ(SplitLines("a"), V{"a"});
    EXPECT_EQ(SplitLines("a\r\nb\nc"), (V{"a", "b", "c"}));
    EXPECT_EQ(SplitLines("a\r\n"), V{"a"});
    EXPECT_EQ(SplitLines("a\r\n\r\n"), (V{"a", ""}));
    EXPECT_EQ(SplitLines("\n"), V{""});
    EXPECT_EQ(SplitLines("a\rb\r\n"), V{"a\rb"}); // a lone CR stays in the line
}

// A write that dies before its rename leaves its temporary file beside the
// target, and the target as it was; the clean-up finds that file.
TEST(FileIo, WriteKilledBeforeItsRenameLeavesATemporaryFileTheCleanUpRemoves)
{
    TempFolder dir;
    dir.write("Data/Events/A0000001.eve", "old record");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file size limit kills the writer in the middle of its write.
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 100;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        WriteFileAtomic(dir.path() + "Data/Events/A0000001.eve", std::string(5000, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const QStringList left = allEntries(dir.path() + "Data/Events");
    ASSERT_EQ(left.size(), 2) << left.join(",").toStdString();
    EXPECT_EQ(dir.read("Data/Events/A0000001.eve"), "old record");

    const std::vector<std::string> removed = RemoveInterruptedWrites(dir.path());
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_TRUE(removed[0].starts_with("Data/Events/.A0000001.eve.")) << removed[0];
    EXPECT_EQ(allEntries(dir.path() + "Data/Events"), QStringList{"A0000001.eve"});
}

struct LeftoverCase {
    const char* name;
    const char* path;
    bool removed;
};
void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class InterruptedWrites : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(InterruptedWrites, AreTakenAwayAndNothingElse)
{
    const LeftoverCase& c = GetParam();
    TempFolder dir;
    dir.write("Data/Events/A0000001.eve", "a record");
    dir.write("Store.ini", "[Settings]\n");
    dir.write(c.path, "half");
    const std::vector<std::string> removed = RemoveInterruptedWrites(dir.path(), {"Store.ini"});
    EXPECT_EQ(!dir.exists(c.path), c.removed);
    EXPECT_EQ(removed, c.removed ? std::vector<std::string>{c.path} : std::vector<std::string>{});
    EXPECT_EQ(dir.read("Data/Events/A0000001.eve"), "a record");
    EXPECT_EQ(dir.read("Store.ini"), "[Settings]\n");
}

INSTANTIATE_TEST_SUITE_P(
    FileIo, InterruptedWrites,
    ::testing::Values(LeftoverCase{"AlarmFileOfAnEarlierVersion", "Data/Events/.A1234567.eve.Ab12Cd", true},
                      LeftoverCase{"SettingsFile", "Settings/.Orvane.INI.writing-x1Y2z3", true},
                      LeftoverCase{"LastEventsOfAnEarlierVersion", "Data/.Panels.LastEvents.q9W8e7", true},
                      LeftoverCase{"MessageOfAnEarlierVersion", "MessageQueues/alarms/.20240101-1.msg.Qw3rTy", true},
                      LeftoverCase{"RunningMarkOfAnEarlierVersion", ".Orvane.running.AbCdEf", true},
                      LeftoverCase{"AnyFolderBelow", "Information/Site/.notes.txt.writing-abcDEF", true},
                      LeftoverCase{"EarlierFormOutsideItsFolders", "Information/Site/.notes.txt.abcdef", false},
                      LeftoverCase{"HiddenFileOfSomeoneElse", "Data/.keep", false},
                      LeftoverCase{"AlarmFile", "Data/Events/A7654321.eve", false},
                      LeftoverCase{"RandomPartTooShort", "Data/Events/.A1234567.eve.Ab12C", false},
                      LeftoverCase{"RandomPartNotLettersOrDigits", "Settings/.Orvane.INI.writing-ab_cde", false},
                      LeftoverCase{"NoNameBeforeTheMark", "Data/.writing-abcdef", false},
                      LeftoverCase{"FileSavedByQt", "Store.ini.KXhPAc", true},
                      LeftoverCase{"FileSavedByQtLockIsNotOne", "Store.ini.lock", false},
                      LeftoverCase{"FileSavedByQtOnlyInTheFolderItself", "Data/Store.ini.KXhPAc", false}),
    [](const ::testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.name); });

// A folder left out of the walk (the alarm files', read by the load after
// the ports open) is passed by with what lies below it, its name matched
// ignoring case; the load asks of each hidden name it meets there whether it
// is such a leftover, by the same rule.
TEST(FileIo, AFolderLeftOutIsPassedByAndItsLeftoversAreToldApartByName)
{
    TempFolder dir;
    dir.write("Data/Events/.A1234567.eve.Ab12Cd", "half");
    dir.write("Data/Events/Below/.notes.txt.writing-abcDEF", "half");
    dir.write("Settings/.Orvane.INI.writing-x1Y2z3", "half");
    const std::vector<std::string> removed = RemoveInterruptedWrites(dir.path(), {}, {"data/EVENTS"});
    EXPECT_EQ(removed, std::vector<std::string>{"Settings/.Orvane.INI.writing-x1Y2z3"});
    EXPECT_TRUE(dir.exists("Data/Events/.A1234567.eve.Ab12Cd"));
    EXPECT_TRUE(dir.exists("Data/Events/Below/.notes.txt.writing-abcDEF"));

    EXPECT_TRUE(InterruptedWriteIn("Data/Events", ".A1234567.eve.Ab12Cd"));
    EXPECT_TRUE(InterruptedWriteIn("Data/Events", ".A1234567.eve.writing-Ab12Cd"));
    EXPECT_FALSE(InterruptedWriteIn("Data/Events", ".A1234567.eve.Ab12C"));
    EXPECT_FALSE(InterruptedWriteIn("Information/Site", ".notes.txt.abcdef")) << "the earlier form only where it was written";
    EXPECT_FALSE(InterruptedWriteIn("Data", ".keep"));
}

// A new alarm file goes under the number just found unused; if the name was
// taken meanwhile (by a file, in another spelling, or by a link) what is
// there is left as it is and the write is refused (EEXIST), so the caller
// can choose another name. The folder's kept listing knows the file at once
// either way. Both ways: the unnamed file linked in whole, and the file made
// in place and written (for bytes its caller keeps until it is whole).
struct NewFileWay {
    const char* name;
    bool (*write)(const std::string& Path, std::string_view Bytes);
};
void PrintTo(const NewFileWay& w, std::ostream* os) { *os << w.name; }

class NewFile : public ::testing::TestWithParam<NewFileWay> {};

TEST_P(NewFile, IsWrittenWholeAndATakenNameIsRefused)
{
    const auto write = GetParam().write;
    TempFolder dir;
    TempFolder elsewhere;
    dir.write("Events/old.eve", "o");
    elsewhere.write("target", "outside");
    const std::string e = dir.path() + "Events/";
    EXPECT_FALSE(FileExists(e + "A1.eve"));  // the listing is kept now
    ASSERT_TRUE(write(e + "A1.eve", "first"));
    EXPECT_EQ(dir.read("Events/A1.eve"), "first");
    EXPECT_EQ(FindPathNoCase(e + "a1.EVE"), e + "A1.eve");

    dir.write("Events/A2.eve", "someone else's");
    errno = 0;
    EXPECT_FALSE(write(e + "A2.eve", "second"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(dir.read("Events/A2.eve"), "someone else's");
    EXPECT_EQ(FindPathNoCase(e + "a2.EVE"), e + "A2.eve");
    EXPECT_EQ(allEntries(dir.path() + "Events/"), (QStringList{"A1.eve", "A2.eve", "old.eve"}));

    ASSERT_EQ(::symlink((elsewhere.path() + "target").c_str(), (e + "A5.eve").c_str()), 0);
    errno = 0;
    EXPECT_FALSE(write(e + "A5.eve", "through a link"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(elsewhere.read("target"), "outside") << "never written through the link";

    EXPECT_FALSE(write(dir.path() + "NoFolder/A3.eve", "x"));

    // A folder spelled otherwise on the disk takes the new file.
    ASSERT_TRUE(write(dir.path() + "EVENTS/A4.eve", "fourth"));
    EXPECT_EQ(dir.read("Events/A4.eve"), "fourth");
    EXPECT_FALSE(write(dir.path() + "EVENTS/A2.eve", "again"));
    EXPECT_EQ(dir.read("Events/A2.eve"), "someone else's");
    EXPECT_FALSE(write(e + "a4.EVE", "a name taken in another spelling"));
    EXPECT_EQ(dir.read("Events/A4.eve"), "fourth");
}

const NewFileWay newFileWays[] = {
    {"LinkedInWhole", WriteNewFileAtomic},
};
INSTANTIATE_TEST_SUITE_P(Ways, NewFile, ::testing::ValuesIn(newFileWays),
                         [](const ::testing::TestParamInfo<NewFileWay>& info) { return std::string(info.param.name); });

// ---- whole lines ---------------------------------------------------------
// Every way a line is appended (a log, a day file, the debug file kept open,
// a journal) leaves the file as it was when the disk cuts the write short:
// the next line starts where the last whole one ended.

struct AppendCase {
    const char* name;
    // Appends the bytes to the file the way this appender does.
    std::function<bool(const std::string& path, const std::string& bytes)> append;
};
void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.name; }

class WholeLineAppends : public ::testing::TestWithParam<AppendCase> {};

TEST_P(WholeLineAppends, AWriteCutShortLeavesNoPartOfItsLine)
{
    TempFolder dir;
    const std::string path = dir.path() + "LogFiles/2024-03-15.LOG";
    dir.write("LogFiles/2024-03-15.LOG", "2;24-03-15;10:00:00 ;first\r\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file may grow by 10 bytes more: the next write goes in partly.
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = rlim_t(FileSize(path) + 10);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool written = GetParam().append(path, "2;24-03-15;10:00:01 ;a line that does not fit\r\n");
        ::_exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "told as not written";
    EXPECT_EQ(dir.read("LogFiles/2024-03-15.LOG"), "2;24-03-15;10:00:00 ;first\r\n") << "cut back";
    ASSERT_TRUE(GetParam().append(path, "2;24-03-15;10:00:02 ;next\r\n"));
    EXPECT_EQ(dir.read("LogFiles/2024-03-15.LOG"), "2;24-03-15;10:00:00 ;first\r\n2;24-03-15;10:00:02 ;next\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    FileIo, WholeLineAppends,
    ::testing::Values(
        AppendCase{"LogFile",
                   [](const std::string& path, const std::string& bytes) {
                       return AppendWholeLines(path, bytes) == AppendResult::Written;
                   }},
        AppendCase{"ReadOnlyDayFile",
                   [](const std::string& path, const std::string& bytes) {
                       return AppendToReadOnlyFile(path, bytes) == AppendResult::Written;
                   }},
        AppendCase{"FileKeptOpen",
                   [](const std::string& path, const std::string& bytes) {
                       const int fd = OpenForAppending(path);
                       const bool written = AppendToDescriptor(fd, bytes) == AppendResult::Written;
                       CloseDescriptor(fd);
                       return written;
                   }},
        AppendCase{"JournalAfterItsKnownEnd",
                   [](const std::string& path, const std::string& bytes) {
                       int64_t end = FileSize(path);
                       return AppendAfterKnownEnd(path, end, bytes) && end == FileSize(path);
                   }}),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

TEST(FileIo, AJournalLineAPowerCutLeftHalfWrittenIsCutBeforeTheNext)
{
    TempFolder dir;
    dir.write("Data/X.journal", "=a\r\n=b-half");
    int64_t end = 4;  // where the last whole line ended, as the journal's writer knows it
    ASSERT_TRUE(AppendAfterKnownEnd(dir.path() + "Data/X.journal", end, "=c\r\n"));
    EXPECT_EQ(dir.read("Data/X.journal"), "=a\r\n=c\r\n");
    EXPECT_EQ(end, 8);
}

// A journal is kept open between lines; whatever its owner does to it by
// name in between (sets it aside, replaces it, cuts it, deletes it) the next
// line goes to the file under the name, after what that file holds.
struct JournalChangeCase {
    const char* name;
    std::function<void(TempFolder& dir)> change;
    const char* journal;  // Data/X.journal after the next line
    const char* aside;    // Data/X.journal.old after it ("" when there is none)
};
void PrintTo(const JournalChangeCase& c, std::ostream* os) { *os << c.name; }

class JournalKeptOpen : public ::testing::TestWithParam<JournalChangeCase> {};

TEST_P(JournalKeptOpen, TheNextLineGoesToTheFileUnderItsName)
{
    TempFolder dir;
    dir.write("Data/X.journal", "");
    const std::string path = dir.path() + "Data/X.journal";
    int64_t end = 0;
    ASSERT_TRUE(AppendAfterKnownEnd(path, end, "=a\r\n"));
    ASSERT_TRUE(AppendAfterKnownEnd(path, end, "=b\r\n"));
    GetParam().change(dir);
    end = FileExists(path) ? FileSize(path) : 0;
    ASSERT_TRUE(AppendAfterKnownEnd(path, end, "=c\r\n"));
    EXPECT_EQ(dir.read("Data/X.journal"), GetParam().journal);
    EXPECT_EQ(end, FileSize(path));
    const std::string aside = GetParam().aside;
    if (aside.empty())
        EXPECT_FALSE(dir.exists("Data/X.journal.old"));
    else
        EXPECT_EQ(dir.read("Data/X.journal.old"), aside);
}

INSTANTIATE_TEST_SUITE_P(
    FileIo, JournalKeptOpen,
    ::testing::Values(
        JournalChangeCase{"Unchanged", [](TempFolder&) {}, "=a\r\n=b\r\n=c\r\n", ""},
        JournalChangeCase{"SetAside",
                          [](TempFolder& dir) {
                              ASSERT_TRUE(RenameFile(dir.path() + "Data/X.journal", dir.path() + "Data/X.journal.old"));
                          },
                          "=c\r\n", "=a\r\n=b\r\n"},
        JournalChangeCase{"ReplacedWhole",
                          [](TempFolder& dir) {
                              ASSERT_TRUE(WriteFileAtomic(dir.path() + "Data/X.journal", ">5\r\n"));
                          },
                          ">5\r\n=c\r\n", ""},
        JournalChangeCase{"Deleted", [](TempFolder& dir) { ASSERT_TRUE(DeleteFile(dir.path() + "Data/X.journal")); },
                          "=c\r\n", ""}),
    [](const ::testing::TestParamInfo<JournalChangeCase>& info) { return std::string(info.param.name); });

// ---- names with letters beyond ASCII -------------------------------------
// The station's paths are Windows-1252 text; on disk the names are UTF-8.
// Every helper finds and makes the same file under a folder "Östra".

struct NativeNameCase {
    const char* name;
    // Does its work in the folder (Windows-1252 path, ending in "/"); true
    // when it reports success.
    std::function<bool(const std::string& folder)> run;
    // The file (UTF-8 name under the folder) and what it must hold after.
    const char* file;
    std::string content;
};
void PrintTo(const NativeNameCase& c, std::ostream* os) { *os << c.name; }

class NativeNames : public ::testing::TestWithParam<NativeNameCase> {};

TEST_P(NativeNames, AreTheFileSystemsOwn)
{
    TempFolder dir;
    const QString folder = QString::fromStdString(dir.path()) + QString::fromUtf8("\xC3\x96stra/");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile existing(folder + "Existing.txt");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("0123456789");
    existing.close();
    existing.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);

    // "\xD6" is "Ö" in Windows-1252.
    EXPECT_TRUE(GetParam().run(dir.path() + "\xD6stra/")) << "reported as done";
    QFile made(folder + QString::fromUtf8(GetParam().file));
    ASSERT_TRUE(made.open(QIODevice::ReadOnly)) << "no file under its UTF-8 name";
    EXPECT_EQ(made.readAll().toStdString(), GetParam().content);
    EXPECT_NE(::access((dir.path() + "\xD6stra").c_str(), F_OK), 0) << "a folder under the raw Windows-1252 bytes";
}

INSTANTIATE_TEST_SUITE_P(
    FileIo, NativeNames,
    ::testing::Values(
        NativeNameCase{"AppendWholeLines",
                       [](const std::string& f) { return AppendWholeLines(f + "New.LOG", "a\r\n") == AppendResult::Written; },
                       "New.LOG", "a\r\n"},
        NativeNameCase{"AppendToReadOnlyFile",
                       [](const std::string& f) {
                           return AppendToReadOnlyFile(f + "Day.ALM", "a\r\n") == AppendResult::Written;
                       },
                       "Day.ALM", "a\r\n"},
        NativeNameCase{"OpenForAppending",
                       [](const std::string& f) {
                           const int fd = OpenForAppending(f + "Debug.DBG");
                           const bool ok = AppendToDescriptor(fd, "a\r\n") == AppendResult::Written;
                           CloseDescriptor(fd);
                           return ok;
                       },
                       "Debug.DBG", "a\r\n"},
        NativeNameCase{"AppendAfterKnownEnd",
                       [](const std::string& f) {
                           int64_t end = 0;
                           return AppendAfterKnownEnd(f + "\xD6stra.LastEvents.journal", end, "=a\r\n");
                       },
                       "\xC3\x96stra.LastEvents.journal", "=a\r\n"},
        NativeNameCase{"WriteAtOffset",
                       [](const std::string& f) { return WriteAtOffset(f + "Existing.txt", 2, "ab"); },
                       "Existing.txt", "01ab456789"},
        NativeNameCase{"CutFile", [](const std::string& f) { return CutFile(f + "Existing.txt", 4); },
                       "Existing.txt", "0123"},
        NativeNameCase{"PreallocateFile",
                       [](const std::string& f) { return PreallocateFile(f + "Reserve", 3); },
                       "Reserve", std::string(3, '\0')},
        NativeNameCase{"FileSize", [](const std::string& f) { return FileSize(f + "Existing.txt") == 10; },
                       "Existing.txt", "0123456789"},
        NativeNameCase{"IsPlainFile", [](const std::string& f) { return IsPlainFile(f + "Existing.txt"); },
                       "Existing.txt", "0123456789"},
        NativeNameCase{"EntryExists", [](const std::string& f) { return EntryExists(f + "Existing.txt"); },
                       "Existing.txt", "0123456789"},
        NativeNameCase{"FileHasWriter",
                       [](const std::string& f) { return FileHasWriter(f + "Existing.txt") != WriterCheck::Writer; },
                       "Existing.txt", "0123456789"},
        NativeNameCase{"KeepFileToOwner", [](const std::string& f) { return KeepFileToOwner(f + "Existing.txt"); },
                       "Existing.txt", "0123456789"},
        NativeNameCase{"RenameNoReplace",
                       [](const std::string& f) {
                           return RenameNoReplace(f + "Existing.txt", f + "\xC4ven.txt") &&
                                  !RenameNoReplace(f + "\xC4ven.txt", f + "\xC4ven.txt");
                       },
                       "\xC3\x84ven.txt", "0123456789"}),
    [](const ::testing::TestParamInfo<NativeNameCase>& info) { return std::string(info.param.name); });

// A day file is kept open between its lines; whatever happens to it under the
// station in between, the next line goes to the file its name leads to then,
// and that file is read-only after the line.
struct UnderTheStationCase {
    const char* name;
    std::function<void(const TempFolder&)> change;
    const char* expectedAtName;       // the day file's name after the next line
    const char* expectedElsewhere;    // "Moved.ALM" afterwards, "" when none
};
void PrintTo(const UnderTheStationCase& c, std::ostream* os) { *os << c.name; }

class DayFileChangedUnderTheStation : public ::testing::TestWithParam<UnderTheStationCase> {};

TEST_P(DayFileChangedUnderTheStation, TheNextLineGoesToTheFileItsNameLeadsTo)
{
    TempFolder dir;
    dir.write("AlarmFiles/keep", "");
    const std::string day = dir.path() + "AlarmFiles/2024-03-15.ALM";
    ASSERT_EQ(AppendToReadOnlyFile(day, "first\r\n"), AppendResult::Written);
    GetParam().change(dir);
    ASSERT_EQ(AppendToReadOnlyFile(day, "next\r\n"), AppendResult::Written);
    EXPECT_EQ(dir.read("AlarmFiles/2024-03-15.ALM"), GetParam().expectedAtName);
    EXPECT_EQ(dir.exists("AlarmFiles/Moved.ALM") ? dir.read("AlarmFiles/Moved.ALM") : "",
              GetParam().expectedElsewhere);
    EXPECT_FALSE(QFileInfo(QString::fromStdString(day)).permissions() & QFileDevice::WriteOwner) << "read-only";
    CloseOpenDescriptors();
}

INSTANTIATE_TEST_SUITE_P(
    FileIo, DayFileChangedUnderTheStation,
    ::testing::Values(
        UnderTheStationCase{"Unchanged", [](const TempFolder&) {}, "first\r\nnext\r\n", ""},
        UnderTheStationCase{"Removed",
                            [](const TempFolder& d) {
                                ASSERT_TRUE(QFile::remove(QString::fromStdString(d.path() + "AlarmFiles/2024-03-15.ALM")));
                            },
                            "next\r\n", ""},
        UnderTheStationCase{"Renamed",
                            [](const TempFolder& d) {
                                ASSERT_TRUE(QFile::rename(QString::fromStdString(d.path() + "AlarmFiles/2024-03-15.ALM"),
                                                          QString::fromStdString(d.path() + "AlarmFiles/Moved.ALM")));
                            },
                            "next\r\n", "first\r\n"},
        UnderTheStationCase{"ReplacedByAnother",
                            [](const TempFolder& d) {
                                const std::string at = d.path() + "AlarmFiles/2024-03-15.ALM";
                                d.write("AlarmFiles/Moved.ALM", "restored\r\n");
                                ASSERT_EQ(::rename((d.path() + "AlarmFiles/Moved.ALM").c_str(), at.c_str()), 0);
                            },
                            "restored\r\nnext\r\n", ""},
        UnderTheStationCase{"MadeWritable",
                            [](const TempFolder& d) {
                                ASSERT_EQ(::chmod((d.path() + "AlarmFiles/2024-03-15.ALM").c_str(), 0644), 0);
                            },
                            "first\r\nnext\r\n", ""}),
    [](const ::testing::TestParamInfo<UnderTheStationCase>& info) { return std::string(info.param.name); });

// A note kept open between two pieces of work: whatever happens to its file
// under the station meanwhile, the next note is where its name leads (where
// the next start looks), holds that note alone, and an empty note is gone
// once closed.
struct NoteChangeCase {
    const char* name;
    std::function<void(const std::string& at, const std::string& moved)> change;
    const char* elsewhere;  // "Moved" afterwards, "" when none
};
void PrintTo(const NoteChangeCase& c, std::ostream* os) { *os << c.name; }

class NoteChangedUnderTheStation : public ::testing::TestWithParam<NoteChangeCase> {};

TEST_P(NoteChangedUnderTheStation, TheNextNoteIsWhereItsNameLeads)
{
    TempFolder dir;
    dir.write("Data/keep", "");
    const std::string at = dir.path() + "Data/Work.pending";
    {
        OpenNoteFile note;
        ASSERT_TRUE(note.Note(at, "first\r\n1\r\n"));
        EXPECT_EQ(dir.read("Data/Work.pending"), "first\r\n1\r\n");
        GetParam().change(at, dir.path() + "Data/Moved");
        ASSERT_TRUE(note.Note(at, "next\r\n"));
        EXPECT_EQ(dir.read("Data/Work.pending"), "next\r\n");
        note.Clear();
        EXPECT_TRUE(dir.exists("Data/Work.pending"));
        EXPECT_EQ(dir.read("Data/Work.pending"), "") << "done: it names nothing";
        EXPECT_EQ(dir.exists("Data/Moved") ? dir.read("Data/Moved") : "", GetParam().elsewhere);
    }
    EXPECT_FALSE(dir.exists("Data/Work.pending")) << "an empty note goes with its closing";
}

// A note that changes with every piece of work is written over the one
// before: in place while it keeps its length (the file stays the same
// file), whole otherwise, always where its name leads, and it stays when
// closed (it names where the next start goes on).
TEST_P(NoteChangedUnderTheStation, AReplacedNoteIsWhereItsNameLeadsAndStays)
{
    TempFolder dir;
    dir.write("Data/keep", "");
    const std::string at = dir.path() + "Data/Work.pending";
    auto inode = [&] {
        struct stat st {};
        return ::stat(at.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    {
        OpenNoteFile note;
        ASSERT_TRUE(note.Replace(at, "first\r\n1\r\n"));
        EXPECT_EQ(dir.read("Data/Work.pending"), "first\r\n1\r\n");
        const ino_t first = inode();
        GetParam().change(at, dir.path() + "Data/Moved");
        ASSERT_TRUE(note.Replace(at, "later\r\n2\r\n"));
        EXPECT_EQ(dir.read("Data/Work.pending"), "later\r\n2\r\n");
        if (std::string(GetParam().name) == "Unchanged") {
            EXPECT_EQ(inode(), first) << "a note of the same length is written in place";
        }
        ASSERT_TRUE(note.Replace(at, "longer\r\n3\r\n"));
        EXPECT_EQ(dir.read("Data/Work.pending"), "longer\r\n3\r\n");
        EXPECT_EQ(dir.exists("Data/Moved") ? dir.read("Data/Moved") : "", GetParam().elsewhere);
    }
    EXPECT_EQ(dir.read("Data/Work.pending"), "longer\r\n3\r\n") << "a note kept stays when closed";
}

INSTANTIATE_TEST_SUITE_P(
    FileIo, NoteChangedUnderTheStation,
    ::testing::Values(
        NoteChangeCase{"Unchanged", [](const std::string&, const std::string&) {}, ""},
        NoteChangeCase{"Removed",
                       [](const std::string& at, const std::string&) { ASSERT_EQ(::unlink(at.c_str()), 0); }, ""},
        NoteChangeCase{"Renamed",
                       [](const std::string& at, const std::string& moved) {
                           ASSERT_EQ(::rename(at.c_str(), moved.c_str()), 0);
                       },
                       "first\r\n1\r\n"},
        NoteChangeCase{"ReplacedByAnother",
                       [](const std::string& at, const std::string& moved) {
                           ASSERT_EQ(::link(at.c_str(), moved.c_str()), 0);
                           ASSERT_EQ(::unlink(at.c_str()), 0);
                           QFile f(QString::fromStdString(at));
                           ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                           f.write("another's\r\n");
                       },
                       "first\r\n1\r\n"}),
    [](const ::testing::TestParamInfo<NoteChangeCase>& info) { return std::string(info.param.name); });

// The next day's file takes the place of the day before's: the day before's
// is no longer held open, so nothing of it stays on the disk once removed.
TEST(FileIo, ADayFileIsNoLongerHeldOpenOnceTheNextDaysFileIsWritten)
{
    TempFolder dir;
    dir.write("AlarmFiles/keep", "");
    const std::string before = dir.path() + "AlarmFiles/2024-03-15.ALM";
    ASSERT_EQ(AppendToReadOnlyFile(before, "first\r\n"), AppendResult::Written);
    struct stat st {};
    ASSERT_EQ(::stat(before.c_str(), &st), 0);
    ASSERT_EQ(AppendToReadOnlyFile(dir.path() + "AlarmFiles/2024-03-16.ALM", "next\r\n"), AppendResult::Written);
    // No descriptor of the process leads to the day before's file.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        struct stat open {};
        if (::stat(("/proc/self/fd/" + fd.toStdString()).c_str(), &open) == 0) {
            EXPECT_FALSE(open.st_dev == st.st_dev && open.st_ino == st.st_ino) << "descriptor " << fd.toStdString();
        }
    }
    CloseOpenDescriptors();
}

// A rename that never replaces: whatever stands under the new name (a file,
// a folder, the name in other letters) is left as it is, the file keeps its
// old name, and the caller learns the name is taken.
struct TakenNameCase {
    const char* name;
    std::function<void(const TempFolder&)> put;  // what stands there first ("" for nothing)
    const char* taken;                            // the entry that must stay as it is
};

void PrintTo(const TakenNameCase& c, std::ostream* os) { *os << c.name; }

class RenameWithoutReplacing : public ::testing::TestWithParam<TakenNameCase> {};

TEST_P(RenameWithoutReplacing, LeavesWhatStandsUnderTheNewName)
{
    TempFolder dir;
    dir.write("Folder/W0000001.SIA", "record");
    GetParam().put(dir);
    errno = 0;
    EXPECT_FALSE(RenameNoReplace(dir.path() + "Folder/W0000001.SIA", dir.path() + "Folder/W0000002.SIA"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(dir.read("Folder/W0000001.SIA"), "record");
    const QFileInfo taken(QString::fromStdString(dir.path() + "Folder/" + GetParam().taken));
    ASSERT_TRUE(taken.exists());
    if (taken.isFile()) {
        EXPECT_EQ(dir.read(std::string("Folder/") + GetParam().taken), "someone else's");
    }
    EXPECT_EQ(allEntries(dir.path() + "Folder").size(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    FileIo, RenameWithoutReplacing,
    ::testing::Values(
        TakenNameCase{"AFile", [](const TempFolder& d) { d.write("Folder/W0000002.SIA", "someone else's"); },
                      "W0000002.SIA"},
        TakenNameCase{"AFolder", [](const TempFolder& d) { ASSERT_TRUE(MakeDir(d.path() + "Folder/W0000002.SIA")); },
                      "W0000002.SIA"},
        TakenNameCase{"TheNameInOtherLetters",
                      [](const TempFolder& d) { d.write("Folder/w0000002.sia", "someone else's"); }, "w0000002.sia"}),
    [](const ::testing::TestParamInfo<TakenNameCase>& info) { return std::string(info.param.name); });

TEST(FileIo, RenameWithoutReplacingMovesTheFileToAFreeName)
{
    TempFolder dir;
    dir.write("Folder/W0000001.SIA", "record");
    ASSERT_TRUE(RenameNoReplace(dir.path() + "Folder/W0000001.SIA", dir.path() + "Folder/W0000002.SIA"));
    EXPECT_EQ(dir.read("Folder/W0000002.SIA"), "record");
    EXPECT_EQ(allEntries(dir.path() + "Folder"), QStringList{"W0000002.SIA"});
}
