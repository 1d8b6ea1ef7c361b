// The listings read a part at a time by the one reader of the file layer:
// what they keep of names removed while they read, a listing read within a
// tick of another's change to the folder, read again in parts rather than
// whole by a lookup, and lookups that read no whole folder while a listing is
// being read or once a large one changed elsewhere.
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "platform/Paths.h"
#include "platform/files/FolderEntries.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

using namespace orvane;
using orvane::test::TempFolder;

namespace {

constexpr int Files = 100;

std::string fileName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "A%07d.EVE", i);
    return name;
}

std::string smallLetters(std::string name)
{
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// A folder of the files, its time set back (no change within a tick of its read).
std::string folderOfFiles(const TempFolder& dir)
{
    for (int i = 0; i < Files; ++i)
        dir.write("Events/" + fileName(i), "x");
    dir.backDate("Events");
    return dir.path() + "Events/";
}

// Reads the folder's listing in parts of 32 names (the turn's share used up
// after each), with Meanwhile run once after the first part. False when the
// read never came to its end.
bool readInParts(const std::string& folder, const std::function<void()>& meanwhile)
{
    int calls = 0;
    const auto spent = [&calls] { return ++calls > 1; };
    bool first = true;
    for (int part = 0; part < 1000; ++part) {
        calls = 0;
        if (ReadFolderListingInParts(folder, spent))
            return true;
        if (first && meanwhile)
            meanwhile();
        first = false;
    }
    return false;
}

// How many of the folder's first files a lookup in other letters still finds.
int foundInOtherLetters(const std::string& folder)
{
    int found = 0;
    for (int i = 0; i < Files; ++i)
        found += FindPathNoCase(folder + smallLetters(fileName(i))) == folder + fileName(i) ? 1 : 0;
    return found;
}

// What happens to the folder between the parts of its read: the files are
// removed by another program, by the deleting thread (its removals handed
// back), or by the station itself while the thread still deletes elsewhere.
struct Meanwhile {
    const char* name;
    std::function<void(const std::string& folder)> removeAll;
};

void PrintTo(const Meanwhile& m, std::ostream* os) { *os << m.name; }

class ListingInParts : public ::testing::TestWithParam<Meanwhile> {};

// A file made in the folder by another program than the station.
void makeElsewhere(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

// Reads the folder's listing through to its end, Meanwhile run once after
// the first part (the system has then read the folder's names ahead).
struct Reader {
    const char* name;
    std::function<void(const std::string& folder, const std::function<void()>& meanwhile)> read;
};

void PrintTo(const Reader& r, std::ostream* os) { *os << r.name; }

class OneListingReader : public ::testing::TestWithParam<Reader> {};

} // namespace

// Read whole, the listing gives every name in its spelling; read in parts,
// the same, and it is the listing kept: a file another program adds without
// moving the folder's time is not seen, as after a whole read.
TEST(ListingInPartsRead, GivesWhatAWholeReadGivesAndIsKept)
{
    TempFolder dir;
    const std::string folder = folderOfFiles(dir);
    int parts = 0;
    int calls = 0;
    const auto spent = [&calls] { return ++calls > 1; };
    for (bool done = false; !done && parts < 1000; ++parts) {
        calls = 0;
        done = ReadFolderListingInParts(folder, spent);
    }
    EXPECT_EQ(parts, 4);  // 100 names and "." and "..", 32 a part
    EXPECT_EQ(foundInOtherLetters(folder), Files);
    EXPECT_EQ(FindPathNoCase(folder + "b.txt"), folder + "b.txt");
    dir.write("Events/B.TXT", "y");
    dir.backDate("Events");
    EXPECT_EQ(FindPathNoCase(folder + "b.txt"), folder + "b.txt");
    // Kept and current: the next read in parts has nothing to do.
    calls = 0;
    EXPECT_TRUE(ReadFolderListingInParts(folder, spent));
}

// Names read before the folder changed are never kept as if still there:
// the next lookup finds none of the files removed meanwhile.
TEST_P(ListingInParts, NamesRemovedMeanwhileAreNotFoundAfterIt)
{
    TempFolder dir;
    const std::string folder = folderOfFiles(dir);
    ASSERT_TRUE(readInParts(folder, [&] { GetParam().removeAll(folder); }));
    EXPECT_EQ(foundInOtherLetters(folder), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ListingInParts,
    ::testing::Values(
        Meanwhile{"AnotherProgram",
                  [](const std::string& folder) {
                      for (int i = 0; i < Files; ++i)
                          ASSERT_EQ(::unlink((folder + fileName(i)).c_str()), 0);
                  }},
        Meanwhile{"TheDeletingThread",
                  [](const std::string& folder) {
                      // One more is still being deleted when these come back.
                      std::vector<std::string> paths;
                      for (int i = 0; i < Files; ++i)
                          paths.push_back(folder + fileName(i));
                      HandOverDeletes(paths);
                      HandOverDeletes({folder + "Z.EVE"});
                      for (const std::string& p : paths)
                          ASSERT_EQ(::unlink(p.c_str()), 0);
                      DeletesHandedBack(paths, {});
                  }},
        Meanwhile{"TheStationWhileTheThreadDeletes",
                  [](const std::string& folder) {
                      HandOverDeletes({folder + "Y.EVE"});
                      for (int i = 0; i < Files; ++i)
                          ASSERT_TRUE(DeleteFile(folder + fileName(i)));
                  }}),
    [](const ::testing::TestParamInfo<Meanwhile>& info) { return std::string(info.param.name); });

// A name the deleting thread removed while the listing was read is not kept,
// whichever reader read it: with another removal still under way, the kept
// listing is trusted, so a name kept would be taken for a file there.
TEST_P(OneListingReader, DropsANameTheDeletingThreadRemovedWhileItRead)
{
    TempFolder dir;
    const std::string folder = folderOfFiles(dir);
    std::vector<std::string> paths;
    for (int i = 0; i < Files; ++i)
        paths.push_back(folder + fileName(i));
    HandOverDeletes(paths);
    HandOverDeletes({folder + "Z.EVE"});
    GetParam().read(folder, [&] {
        for (const std::string& p : paths)
            ASSERT_EQ(::unlink(p.c_str()), 0);
        DeletesHandedBack(paths, {});
    });
    int listed = 0;
    int found = 0;
    for (int i = 0; i < Files; ++i) {
        listed += CachedListingOf(folder + fileName(i)) == ListedName::Listed ? 1 : 0;
        found += FindPathNoCase(folder + smallLetters(fileName(i))) == folder + fileName(i) ? 1 : 0;
    }
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(found, 0);
    DeletesHandedBack({folder + "Z.EVE"}, {});
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OneListingReader,
    ::testing::Values(Reader{"TheStartsListing",
                             [](const std::string& folder, const std::function<void()>& meanwhile) {
                                 FolderListingInSteps steps(folder);
                                 ASSERT_FALSE(steps.Read(1, [](std::string) {}));
                                 meanwhile();
                                 while (!steps.Read(1, [](std::string) {})) {
                                 }
                             }},
                      Reader{"TheWriteBacksListing",
                             [](const std::string& folder, const std::function<void()>& meanwhile) {
                                 // 32 names a part, the turn's share used up after each.
                                 int calls = 0;
                                 const auto spent = [&calls] { return ++calls > 1; };
                                 ASSERT_FALSE(ReadFolderListingInParts(folder, spent));
                                 meanwhile();
                                 for (;;) {
                                     calls = 0;
                                     if (ReadFolderListingInParts(folder, spent))
                                         break;
                                 }
                             }}),
    [](const ::testing::TestParamInfo<Reader>& info) { return std::string(info.param.name); });

// A listing read within a tick of another program's change to the folder
// (its time set ahead of the clock, so that it counts as that recent however
// long the machine takes) is not trusted as complete, and no lookup reads the
// folder whole for it: each looks at the disk for its own name.
TEST(ListingReadWithinATick, IsNeverReadWholeByTheLookupsAfterIt)
{
    TempFolder dir;
    const std::string folder = folderOfFiles(dir);
    makeElsewhere(folder + "a0000200.eve");
    struct timespec ahead {};
    ::clock_gettime(CLOCK_REALTIME, &ahead);
    ahead.tv_sec += 3600;
    const struct timespec times[2] = {{0, UTIME_OMIT}, ahead};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);

    FolderListingInSteps steps(folder);
    while (!steps.Read(16, [](std::string) {})) {
    }
    const uint64_t wholeBefore = FolderListingsReadWhole();
    // Another program's file made after the read, in the same tick.
    makeElsewhere(folder + "A0000300.EVE");
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);

    EXPECT_EQ(CachedListingOf(folder + fileName(1)), ListedName::Unknown);
    EXPECT_EQ(CachedListingOf(folder + "A0000999.EVE"), ListedName::Unknown);
    EXPECT_EQ(FindPathNoCase(folder + smallLetters(fileName(7))), folder + fileName(7));
    EXPECT_EQ(FindPathNoCase(folder + "A0000200.EVE"), folder + "a0000200.eve");
    EXPECT_TRUE(FileExists(folder + "A0000300.EVE"));
    EXPECT_FALSE(FileExists(folder + "A0000999.EVE"));
    EXPECT_EQ(ResolvePathForWrite(folder + "A0000999.EVE"), folder + "A0000999.EVE");
    // The station's own change, folded in, leaves it untrusted still.
    ASSERT_TRUE(DeleteFile(folder + fileName(3)));
    EXPECT_FALSE(FileExists(folder + fileName(3)));
    EXPECT_EQ(CachedListingOf(folder + fileName(4)), ListedName::Unknown);
    EXPECT_EQ(FolderListingsReadWhole(), wholeBefore);
}

// Read again in parts once its change is older than a tick, the listing is
// trusted, and still no lookup read the folder whole.
TEST(ListingReadWithinATick, IsReadAgainInPartsAndTrustedThen)
{
    TempFolder dir;
    const std::string folder = folderOfFiles(dir);
    makeElsewhere(folder + "A0000200.EVE");
    FolderListingInSteps steps(folder);
    while (!steps.Read(16, [](std::string) {})) {
    }
    const uint64_t wholeBefore = FolderListingsReadWhole();
    EXPECT_EQ(FindPathNoCase(folder + smallLetters(fileName(7))), folder + fileName(7));
    // Read again once the change is older than a tick: until then a read in
    // parts leaves it as it is.
    do {
        for (;;) {
            int calls = 0;
            if (ReadFolderListingInParts(folder, [&calls] { return ++calls > 1; }))
                break;
        }
    } while (FolderListingToBeReadAgain(folder));
    // Trusted once the station's own change is the folder's last.
    ASSERT_TRUE(DeleteFile(folder + fileName(3)));
    EXPECT_EQ(CachedListingOf(folder + "a0000200.eve"), ListedName::Listed);
    EXPECT_EQ(CachedListingOf(folder + fileName(9)), ListedName::Listed);
    EXPECT_EQ(CachedListingOf(folder + fileName(3)), ListedName::NotListed);
    EXPECT_EQ(CachedListingOf(folder + "A0000999.EVE"), ListedName::NotListed);
    EXPECT_EQ(FolderListingsReadWhole(), wholeBefore);
}

// A lookup while the folder's listing is being read a part at a time (the
// start's listing of Data/Events, a waiting record asking for a file number
// meanwhile) reads none of the folder: it answers from the names read so
// far and from the disk. Each row: the name asked, and what it finds.
struct LookupDuringTheRead {
    const char* name;
    std::string asked;
    std::string found;  // empty: not there
};

void PrintTo(const LookupDuringTheRead& l, std::ostream* os) { *os << l.name; }

class ALookupDuringTheRead : public ::testing::TestWithParam<LookupDuringTheRead> {};

TEST_P(ALookupDuringTheRead, ReadsNoEntryOfTheFolder)
{
    TempFolder dir;
    const std::string folder = folderOfFiles(dir);
    FolderListingInSteps steps(folder);
    // The system hands the names in an order of its own: the first half read.
    std::vector<std::string> read;
    for (int part = 0; part < Files / 2 / 10; ++part)
        ASSERT_FALSE(steps.Read(10, [&read](std::string name) { read.push_back(std::move(name)); }));
    const LookupDuringTheRead& row = GetParam();
    // "read" and "unread" stand for the first file read so far and one not
    // read yet.
    const auto resolve = [&](const std::string& name) {
        std::string which = name;
        if (name.rfind("read:", 0) == 0 || name.rfind("unread:", 0) == 0) {
            const bool wantRead = name[0] == 'r';
            std::string pick;
            for (int i = 0; i < Files && pick.empty(); ++i)
                if ((std::find(read.begin(), read.end(), fileName(i)) != read.end()) == wantRead)
                    pick = fileName(i);
            which = name.substr(name.find(':') + 1) == "small" ? smallLetters(pick) : pick;
        }
        return which;
    };
    const std::string asked = resolve(row.asked);
    const std::string expected = row.found.empty() ? std::string() : folder + resolve(row.found);

    const uint64_t entries = FolderEntriesRead();
    const uint64_t whole = FolderListingsReadWhole();
    const bool exists = FileExists(folder + asked);
    EXPECT_EQ(FolderEntriesRead() - entries, 0u) << "entries read by the lookup";
    EXPECT_EQ(FolderListingsReadWhole(), whole);
    EXPECT_EQ(exists, !expected.empty());
    if (!expected.empty()) {
        EXPECT_EQ(FindPathNoCase(folder + asked), expected);
    }
    EXPECT_EQ(FolderEntriesRead() - entries, 0u) << "entries read by the lookups";
}

INSTANTIATE_TEST_SUITE_P(
    Names, ALookupDuringTheRead,
    ::testing::Values(LookupDuringTheRead{"ReadAsSpelled", "read:same", "read:same"},
                      LookupDuringTheRead{"ReadInOtherLetters", "read:small", "read:same"},
                      LookupDuringTheRead{"NotYetReadAsSpelled", "unread:same", "unread:same"},
                      LookupDuringTheRead{"Absent", "A0000999.EVE", ""}),
    [](const ::testing::TestParamInfo<LookupDuringTheRead>& i) { return std::string(i.param.name); });

// A large folder (thousands of alarm files) that another program changed
// since its listing was kept: no lookup reads it whole again; each reads a
// few hundred of its names, and over the lookups that follow the listing is
// whole and trusted again, the other program's file found in any letters.
TEST(ALargeFolderChangedElsewhere, IsReadAgainAFewHundredNamesALookup)
{
    constexpr int Many = 5000;
    constexpr uint64_t MostALookup = 600;
    TempFolder dir;
    for (int i = 0; i < Many; ++i)
        dir.write("Events/" + fileName(i), "x");
    dir.backDate("Events");
    const std::string folder = dir.path() + "Events/";
    EXPECT_EQ(FindPathNoCase(folder + smallLetters(fileName(1))), folder + fileName(1));
    makeElsewhere(folder + "B0000001.EVE");
    // Another time than the listing's, and not within a tick of now.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000500, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);

    const uint64_t whole = FolderListingsReadWhole();
    int lookups = 0;
    uint64_t most = 0;
    for (; lookups < 100 && (lookups == 0 || FolderListingToBeReadAgain(folder)); ++lookups) {
        const uint64_t entries = FolderEntriesRead();
        EXPECT_EQ(FindPathNoCase(folder + smallLetters(fileName(lookups))), folder + fileName(lookups));
        most = std::max(most, FolderEntriesRead() - entries);
    }
    EXPECT_LE(most, MostALookup) << "entries a lookup read";
    EXPECT_FALSE(FolderListingToBeReadAgain(folder)) << "after " << lookups << " lookups";
    EXPECT_EQ(FolderListingsReadWhole(), whole);
    EXPECT_EQ(FindPathNoCase(folder + "b0000001.eve"), folder + "B0000001.EVE");
}
