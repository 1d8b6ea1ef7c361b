// What the system tells of names changed in the data folder stands in for
// the look at each kept folder's and file's name before each use: a folder
// or file an outsider moves, removes or replaces between two pieces of work
// (two alarms) is followed at the second; a change the station makes itself
// within a piece is followed within it; a day file made writable, or a
// settings file rewritten, by someone else is seen; and where notices
// cannot be had every use looks at the name, said once.
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/files/FileStamp.h"
#include "platform/files/FileSystemCalls.h"
#include "platform/files/FolderNotices.h"
#include "platform/files/OpenFileAppends.h"
#include "platform/files/OpenDescriptors.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

using test::TempFolder;

class HeldDataFolder : public ::testing::Test {
public:
    void SetUp() override
    {
        data = dir.path() + "data/";
        for (const char* f : {"AlarmFiles", "Settings", "Data/Events"})
            ASSERT_TRUE(MakeDir(data + f));
        hold();
    }
    void TearDown() override
    {
        CloseOpenDescriptors();
        SetDataFolderOfOpens("");
        TakeFileNotices();
    }
    virtual void hold() { SetDataFolderOfOpens(data); }
    // An outsider's rename, made by the path.
    void rename(const std::string& From, const std::string& To) const
    {
        ASSERT_EQ(::rename((data + From).c_str(), (data + To).c_str()), 0) << From;
    }
    std::string read(const std::string& Relative) const { return dir.read("data/" + Relative); }

    TempFolder dir;
    std::string data;
};

// A kept thing, used in pieces of work, changed by an outsider, used in the
// next: that use goes to what the name holds now.
struct Change {
    const char* name;
    const char* used;  // the file used, inside the data folder
    // The outsider's change after the first uses: From renamed To, and a
    // folder made again at MadeAgain (when given); the file used is Moved
    // then.
    const char* from;
    const char* to;
    const char* madeAgain;
    const char* moved;
    // A use that writes Bytes to Path.
    bool (*use)(const std::string& Path, const std::string& Bytes);
};
void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

bool dayLine(const std::string& Path, const std::string& Bytes)
{
    return AppendToReadOnlyFile(Path, Bytes) == AppendResult::Written;
}
bool archiveLine(const std::string& Path, const std::string& Bytes)
{
    return AppendToOpenFile(Path, Bytes) == AppendResult::Written;
}
bool journalLine(const std::string& Path, const std::string& Bytes)
{
    int64_t end = FileSize(Path) > 0 ? FileSize(Path) : 0;
    return AppendAfterKnownEnd(Path, end, Bytes);
}
bool newFile(const std::string& Path, const std::string& Bytes)
{
    // A new name each time (its first letter), in the kept folder.
    return WriteNewFileAtomic(Path + "." + Bytes.substr(0, 1), Bytes);
}

class Changed : public HeldDataFolder, public ::testing::WithParamInterface<Change> {};

TEST_P(Changed, BetweenTwoPiecesOfWorkTheLaterGoesWhereTheNameLeadsNow)
{
    const Change& c = GetParam();
    const std::string path = data + c.used;
    // Used twice: kept, then looked at once and trusted from then on.
    for (const char* bytes : {"A\r\n", "Z\r\n"}) {
        const FolderNoticesOnce piece;
        ASSERT_TRUE(c.use(path, bytes));
    }
    rename(c.from, c.to);
    if (c.madeAgain) {
        ASSERT_TRUE(std::filesystem::create_directories(data + c.madeAgain));
    }
    {
        const FolderNoticesOnce piece;
        ASSERT_TRUE(c.use(path, "B\r\n"));
    }
    if (c.use == newFile) {
        EXPECT_EQ(read(std::string(c.used) + ".B"), "B\r\n") << "the new file in the folder now at the name";
        EXPECT_EQ(read(std::string(c.moved) + ".Z"), "Z\r\n");
        EXPECT_FALSE(dir.exists("data/" + std::string(c.moved) + ".B")) << "nothing in the folder moved away";
        return;
    }
    EXPECT_EQ(read(c.used), "B\r\n") << "the use after the change goes to what the name holds now";
    EXPECT_EQ(read(c.moved), "A\r\nZ\r\n") << "and nothing more to what was moved away";
}

const Change kChanges[] = {
    {"DayFileRenamedAway", "AlarmFiles/day.ALM", "AlarmFiles/day.ALM", "AlarmFiles/old.ALM", nullptr,
     "AlarmFiles/old.ALM", dayLine},
    {"DayFilesFolderReplaced", "AlarmFiles/day.ALM", "AlarmFiles", "AlarmFiles.old", "AlarmFiles",
     "AlarmFiles.old/day.ALM", dayLine},
    {"FolderAboveReplaced", "Data/Events/Archive.TXT", "Data", "Data.old", "Data/Events",
     "Data.old/Events/Archive.TXT", archiveLine},
    {"JournalRemovedAndMadeAgain", "Settings/object.journal", "Settings/object.journal", "Settings/object.old",
     nullptr, "Settings/object.old", journalLine},
    {"KeptFolderOfNewFilesReplaced", "Data/Events/A0000001.eve", "Data/Events", "Data/Events.old", "Data/Events",
     "Data/Events.old/A0000001.eve", newFile},
};

INSTANTIATE_TEST_SUITE_P(Kept, Changed, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });

// The station's own rename over a settings file it keeps open for reading,
// in the middle of a piece of work: the next read in the same piece reads
// the new file, not the one the kept descriptor still holds.
TEST_F(HeldDataFolder, AnOwnChangeWithinAPieceIsFollowedWithinIt)
{
    const std::string ini = data + "Settings/Orvane.INI";
    ASSERT_TRUE(WriteFileAtomic(ini, "one"));
    const FolderNoticesOnce piece;
    std::string bytes;
    FileStamp stamp;
    bool asGiven = false;
    // Read twice: kept, then looked at once and trusted.
    ASSERT_TRUE(ReadOpenFileWhole(ini, bytes, stamp, asGiven));
    ASSERT_TRUE(ReadOpenFileWhole(ini, bytes, stamp, asGiven));
    ASSERT_EQ(bytes, "one");
    ASSERT_TRUE(WriteFileAtomic(ini, "two"));
    ASSERT_TRUE(ReadOpenFileWhole(ini, bytes, stamp, asGiven));
    EXPECT_EQ(bytes, "two");
}

// Someone makes a day file writable between two lines, by its name or
// through a second name made since in a folder nobody watches: the next
// line makes it read-only again, as after every line.
struct MadeWritable {
    const char* name;
    void (*change)(const std::string& Day, const std::string& Beside);
};
void PrintTo(const MadeWritable& m, std::ostream* os) { *os << m.name; }

const MadeWritable kMadeWritable[] = {
    {"ByItsName", [](const std::string& Day, const std::string&) { ASSERT_EQ(::chmod(Day.c_str(), 0644), 0); }},
    {"ThroughALinkMadeSince",
     [](const std::string& Day, const std::string& Beside) {
         const std::string other = Beside + "day.later";
         ASSERT_EQ(::link(Day.c_str(), other.c_str()), 0);
         ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
         ASSERT_EQ(::unlink(other.c_str()), 0);
     }},
};

class DayFileMadeWritable : public HeldDataFolder, public ::testing::WithParamInterface<MadeWritable> {};

TEST_P(DayFileMadeWritable, IsReadOnlyAgainAfterTheNextLine)
{
    const std::string day = data + "AlarmFiles/day.ALM";
    for (int i = 0; i < 2; ++i) {
        const FolderNoticesOnce piece;
        ASSERT_TRUE(dayLine(day, "A\r\n"));
    }
    GetParam().change(day, dir.path());
    {
        const FolderNoticesOnce piece;
        ASSERT_TRUE(dayLine(day, "B\r\n"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(day.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(read("AlarmFiles/day.ALM"), "A\r\nA\r\nB\r\n");
}

INSTANTIATE_TEST_SUITE_P(ByAnOutsider, DayFileMadeWritable, ::testing::ValuesIn(kMadeWritable),
                         [](const ::testing::TestParamInfo<MadeWritable>& i) { return std::string(i.param.name); });

// Someone rewrites a settings file in place between two reads: the second
// read gives its new bytes and the stamp they have (a write that relies on
// the stamp then knows what it writes over).
TEST_F(HeldDataFolder, ASettingsFileRewrittenInPlaceIsReadWithItsNewStamp)
{
    const std::string ini = data + "Settings/Orvane.INI";
    dir.write("data/Settings/Orvane.INI", "one");
    // Its times long ago: a rewrite now changes them, however coarse the
    // file system's clock.
    dir.backDate("data/Settings/Orvane.INI");
    std::string bytes;
    FileStamp first, second, now;
    bool asGiven = false;
    for (int i = 0; i < 2; ++i) {
        const FolderNoticesOnce piece;
        ASSERT_TRUE(ReadOpenFileWhole(ini, bytes, first, asGiven));
    }
    const int fd = ::open(ini.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "two", 3, 0), 3);
    ::close(fd);
    {
        const FolderNoticesOnce piece;
        ASSERT_TRUE(ReadOpenFileWhole(ini, bytes, second, asGiven));
    }
    EXPECT_EQ(bytes, "two");
    ASSERT_TRUE(StampOfFile(ini, now));
    EXPECT_EQ(second, now) << "the stamp of the bytes read";
    EXPECT_NE(second, first);
}

// The main settings file, read in every alarm's event: while the notices
// vouch that its bytes did not change since the last read, an event takes
// the values of that read, and another program's change (whatever it keeps
// of the size and the times) is seen at the next event.
struct SettingsChange {
    const char* name;
    // The other program's change of Path (which holds kSettings).
    void (*change)(const std::string& Path);
    const char* counterAfter;  // NextAlarmId read at the next event
};
void PrintTo(const SettingsChange& c, std::ostream* os) { *os << c.name; }

const char kSettings[] = "[General]\r\nNextAlarmId=1000\r\nLanguage=044\r\n";

// One alarm's event: its piece of work and its settings read.
std::string counterInAnEvent(const std::string& Ini)
{
    const FolderNoticesOnce piece;
    const SettingsReadScope scope;
    return GetPrivateProfileString("General", "NextAlarmId", "none", Ini);
}

void changedFile(const std::string& Path, const std::function<void(int)>& Change)
{
    struct stat before {};
    ASSERT_EQ(::stat(Path.c_str(), &before), 0);
    const int fd = ::open(Path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    Change(fd);
    ::close(fd);
    // Its times put back: the notices tell of the change, not the times.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), times, 0), 0);
}

// A second name of the settings file made beside the data folder, the
// counter's first digit written through it, and the name removed when asked.
void writtenThroughALinkMadeSince(const std::string& Path, const char* Digit, bool Removed)
{
    const std::string other = Path.substr(0, Path.rfind("data/Settings/")) + "Orvane.INI.later";
    ASSERT_EQ(::link(Path.c_str(), other.c_str()), 0);
    changedFile(other, [Digit](int fd) { ASSERT_EQ(::pwrite(fd, Digit, 1, 23), 1); });
    if (Removed) {
        ASSERT_EQ(::unlink(other.c_str()), 0);
    }
}

const SettingsChange kSettingsChanges[] = {
    {"WrittenInPlace",
     [](const std::string& Path) {
         changedFile(Path, [](int fd) { ASSERT_EQ(::pwrite(fd, "2", 1, 23), 1); });
     },
     "2000"},
    {"Truncated",
     [](const std::string& Path) { changedFile(Path, [](int fd) { ASSERT_EQ(::ftruncate(fd, 11), 0); }); },
     "none"},
    {"RenamedOver",
     [](const std::string& Path) {
         const std::string other = Path + ".new";
         const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         ASSERT_GE(fd, 0);
         const std::string bytes = "[General]\r\nNextAlarmId=3000\r\nLanguage=044\r\n";
         ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
         ::close(fd);
         ASSERT_EQ(::rename(other.c_str(), Path.c_str()), 0);
     },
     "3000"},
    // A second name made after the last look (its link count was 1 then),
    // in a folder nobody watches, written through, and taken away again:
    // the file's own notices tell of it.
    {"WrittenThroughALinkMadeSinceAndRemoved",
     [](const std::string& Path) { writtenThroughALinkMadeSince(Path, "5", true); }, "5000"},
    {"WrittenThroughALinkMadeSince",
     [](const std::string& Path) { writtenThroughALinkMadeSince(Path, "6", false); }, "6000"},
};

class SettingsChanged : public HeldDataFolder, public ::testing::WithParamInterface<SettingsChange> {};

TEST_P(SettingsChanged, VouchedForItIsNotReadAndAChangeIsSeenAtTheNextEvent)
{
    const std::string ini = data + "Settings/Orvane.INI";
    dir.write("data/Settings/Orvane.INI", kSettings);
    // Kept at the first event, looked at once and read at the second.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(counterInAnEvent(ini), "1000");
    const uint64_t before = FileSystemCallsMade();
    ASSERT_EQ(counterInAnEvent(ini), "1000");
    EXPECT_LE(FileSystemCallsMade() - before, 1u) << "the notices' read alone: no look at the file, no read of it";

    GetParam().change(ini);
    EXPECT_EQ(counterInAnEvent(ini), GetParam().counterAfter);
    EXPECT_EQ(counterInAnEvent(ini), GetParam().counterAfter) << "and vouched for again";
}

INSTANTIATE_TEST_SUITE_P(ByAnotherProgram, SettingsChanged, ::testing::ValuesIn(kSettingsChanges),
                         [](const ::testing::TestParamInfo<SettingsChange>& i) { return std::string(i.param.name); });

// A settings file that has a second name elsewhere (a link another
// program made) is written through that name: the folder's notices do not
// tell of it, so such a file is read at each event.
TEST_F(HeldDataFolder, ASettingsFileWithASecondNameIsReadAtEachEvent)
{
    const std::string ini = data + "Settings/Orvane.INI";
    dir.write("data/Settings/Orvane.INI", kSettings);
    const std::string other = dir.path() + "Orvane.INI.link";
    ASSERT_EQ(::link(ini.c_str(), other.c_str()), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(counterInAnEvent(ini), "1000");
    changedFile(other, [](int fd) { ASSERT_EQ(::pwrite(fd, "4", 1, 23), 1); });
    EXPECT_EQ(counterInAnEvent(ini), "4000");
}

// The station's own write of a key in place (the counter stepped, outside
// an event's reads) within one piece of work, whose notices were read
// before it: the next event's read in that piece sees it all the same.
TEST_F(HeldDataFolder, AnOwnWriteOfASettingInPlaceIsSeenByTheNextRead)
{
    const std::string ini = data + "Settings/Orvane.INI";
    dir.write("data/Settings/Orvane.INI", kSettings);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(counterInAnEvent(ini), "1000");
    const FolderNoticesOnce piece;
    {
        const SettingsReadScope scope;
        ASSERT_EQ(GetPrivateProfileString("General", "NextAlarmId", "none", ini), "1000");
    }
    ASSERT_EQ(WritePrivateProfileStringInPlace("General", "NextAlarmId", "1032", ini), InPlaceWrite::Written);
    const SettingsReadScope scope;
    EXPECT_EQ(GetPrivateProfileString("General", "NextAlarmId", "none", ini), "1032");
}

// A process that has no descriptor left for the notices: every use looks at
// its name, so a change is followed all the same, and that is said once.
class NoNotices : public HeldDataFolder {
protected:
    void hold() override
    {
        // Room for one more descriptor only: the held folder's.
        struct rlimit was {};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
        const int lowestFree = ::dup(0);
        ASSERT_GE(lowestFree, 0);
        ::close(lowestFree);
        struct rlimit few = was;
        few.rlim_cur = rlim_t(lowestFree) + 1;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
        TakeFileNotices();
        SetDataFolderOfOpens(data);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
        said = TakeFileNotices();
    }
    std::string said;
};

TEST_F(NoNotices, EveryUseLooksAndItIsSaidOnce)
{
    EXPECT_EQ(FolderNoticesDescriptor(), -1);
    EXPECT_EQ(said, "The system's notices of changes in the data folder " + data +
                        " cannot be had (Too many open files): the station looks at the name of each file and folder "
                        "it keeps open before each use\n");
    const std::string day = data + "AlarmFiles/day.ALM";
    {
        const FolderNoticesOnce piece;
        ASSERT_TRUE(dayLine(day, "A\r\n"));
    }
    rename("AlarmFiles", "AlarmFiles.old");
    ASSERT_TRUE(MakeDir(data + "AlarmFiles"));
    {
        const FolderNoticesOnce piece;
        ASSERT_TRUE(dayLine(day, "B\r\n"));
    }
    EXPECT_EQ(read("AlarmFiles/day.ALM"), "B\r\n");
    EXPECT_EQ(read("AlarmFiles.old/day.ALM"), "A\r\n");

    SetDataFolderOfOpens("");
    hold();
    EXPECT_EQ(said, "") << "said once";
}

} // namespace
} // namespace orvane
