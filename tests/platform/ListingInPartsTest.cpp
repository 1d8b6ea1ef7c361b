#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "platform/Paths.h"

#include <QFile>
#include <cstdio>
#include <functional>
#include <unistd.h>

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
