// A folder inside the data folder that is a link to a folder outside: every
// way the file layer has into it (a read, an append, a whole write, a new
// folder, a deletion) goes to a folder of the data folder's own, never
// through the link, and the link is moved aside and said once. Only the
// thread that named the data folder moves anything; another thread's look
// leaves the link as it is and goes nowhere through it.
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/FileEntries.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr const char* Theirs = "someone else's file\n";

struct WayIn {
    const char* name;
    // Goes into Path (a file inside the linked folder) the way the row names.
    void (*use)(const std::string& Path);
};
void PrintTo(const WayIn& w, std::ostream* os) { *os << w.name; }

class DataFolderWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = dir.path() + "data/";
        outside = dir.path() + "outside/";
        ASSERT_TRUE(MakeDir(data));
        ASSERT_TRUE(MakeDir(outside));
        std::ofstream(outside + "x.txt") << Theirs;
        ASSERT_EQ(::symlink(outside.c_str(), (data + "Data").c_str()), 0);
        SetDataFolderOfOpens(data);
        TakeFileNotices();
    }
    void TearDown() override
    {
        SetDataFolderOfOpens("");
        TakeFileNotices();
    }
    bool linkStillThere() const
    {
        struct stat st {};
        return ::lstat((data + "Data").c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    void expectOutsideAsItWas() const
    {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(outside + "x.txt", bytes));
        EXPECT_EQ(bytes, Theirs);
        EXPECT_FALSE(EntryExists(outside + "made")) << "nothing made outside";
    }

    TempFolder dir;
    std::string data, outside;
};

class DataFolderWalkWays : public DataFolderWalk, public ::testing::WithParamInterface<WayIn> {};

TEST_P(DataFolderWalkWays, NeverGoThroughALinkedFolderWhichIsMovedAsideAndSaidOnce)
{
    GetParam().use(data + "Data/x.txt");
    expectOutsideAsItWas();
    EXPECT_FALSE(linkStillThere());
    struct stat st {};
    ASSERT_EQ(::lstat((data + "Data").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "a folder of the data folder's own in its place";
    ASSERT_EQ(::lstat((data + "Data.aside1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link moved aside as it was";
    const std::string said = TakeFileNotices();
    EXPECT_EQ(said, "The folder '" + data + "Data' of the data folder was a link to '" + outside +
                        "', not a folder: it is not followed but set aside, unread, as '" + data +
                        "Data.aside1', and a new folder made in its place\n");
}

const WayIn kWays[] = {
    WayIn{"ReadWhole",
          [](const std::string& path) {
              std::string bytes;
              EXPECT_FALSE(ReadWholeFile(path, bytes));
              EXPECT_TRUE(bytes.empty());
          }},
    WayIn{"AppendLines",
          [](const std::string& path) { EXPECT_EQ(AppendWholeLines(path, "a line\r\n"), AppendResult::Written); }},
    WayIn{"WriteWhole", [](const std::string& path) { EXPECT_TRUE(WriteFileAtomic(path, "new")); }},
    WayIn{"MakeFolder", [](const std::string& path) { EXPECT_TRUE(MakeDir(FolderOf(path) + "made")); }},
    WayIn{"Delete", [](const std::string& path) { EXPECT_FALSE(DeleteFile(path)); }},
};
std::string WayName(const ::testing::TestParamInfo<WayIn>& i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Ways, DataFolderWalkWays, ::testing::ValuesIn(kWays), WayName);

// The station has been writing into Data/Events when an outsider moves that
// folder, or the Data folder that holds it, out of the data folder and leaves
// a link to it at its name: the folder it had reached is not written through
// any more, the link is set aside and a fresh folder takes the call.
struct Replaced {
    const char* moved;  // the folder moved out, inside the data folder
    WayIn way;
};
void PrintTo(const Replaced& r, std::ostream* os) { *os << r.moved << " " << r.way.name; }

class FolderReplacedWhileRunning : public ::testing::TestWithParam<Replaced> {
protected:
    void SetUp() override
    {
        data = dir.path() + "data/";
        outside = dir.path() + "outside/";
        const std::string moved = GetParam().moved;
        // Data/Events as it is outside once moved.
        events = outside + (moved == "Data" ? "Data/Events/" : "Events/");
        ASSERT_TRUE(MakeDir(data + "Data/Events"));
        ASSERT_TRUE(MakeDir(outside));
        SetDataFolderOfOpens(data);
        ASSERT_TRUE(WriteFileAtomic(data + "Data/Events/before.txt", "written before\n"));
        ASSERT_TRUE(AppendWholeLines(data + "Data/Events/before.txt", "appended\n") == AppendResult::Written);
        ASSERT_TRUE(IsPlainFile(data + "Data/Events/before.txt"));
        TakeFileNotices();

        const std::string to = outside + FileNameOf(moved);
        ASSERT_EQ(::rename((data + moved).c_str(), to.c_str()), 0);
        std::ofstream(events + "x.txt") << Theirs;
        ASSERT_EQ(::symlink(to.c_str(), (data + moved).c_str()), 0);
    }
    void TearDown() override
    {
        SetDataFolderOfOpens("");
        TakeFileNotices();
    }

    TempFolder dir;
    std::string data, outside, events;
};

TEST_P(FolderReplacedWhileRunning, TheMovedFolderIsNotWrittenAndTheLinkIsSetAside)
{
    const std::string moved = GetParam().moved;
    GetParam().way.use(data + "Data/Events/x.txt");
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(events + "x.txt", bytes));
    EXPECT_EQ(bytes, Theirs) << "the file outside is neither read, changed nor deleted";
    EXPECT_FALSE(EntryExists(events + "made")) << "nothing made outside";
    EXPECT_TRUE(ReadWholeFile(events + "before.txt", bytes));
    EXPECT_EQ(bytes, "written before\nappended\n");
    struct stat st {};
    ASSERT_EQ(::lstat((data + moved).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "a fresh folder at the name";
    ASSERT_EQ(::lstat((data + moved + ".aside1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link set aside as it was";
    EXPECT_EQ(TakeFileNotices(), "The folder '" + data + moved + "' of the data folder was a link to '" + outside +
                                     FileNameOf(moved) + "', not a folder: it is not followed but set aside, unread, as '" +
                                     data + moved + ".aside1', and a new folder made in its place\n");
}

std::vector<Replaced> replacedCases()
{
    std::vector<Replaced> all;
    for (const char* moved : {"Data/Events", "Data"})
        for (const WayIn& way : kWays)
            all.push_back({moved, way});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Ways, FolderReplacedWhileRunning, ::testing::ValuesIn(replacedCases()),
                         [](const ::testing::TestParamInfo<Replaced>& i) {
                             return std::string(i.param.moved == std::string("Data") ? "Data_" : "Events_") +
                                    i.param.way.name;
                         });

TEST_F(DataFolderWalk, AnotherThreadOnlyLooksAndGoesNowhereThroughTheLink)
{
    bool plain = true;
    std::thread([&] { plain = IsPlainFile(data + "Data/x.txt"); }).join();
    EXPECT_FALSE(plain) << "the file outside is not reached";
    EXPECT_TRUE(linkStillThere()) << "nothing is moved by another thread";
    EXPECT_EQ(TakeFileNotices(), "");

    EXPECT_FALSE(IsPlainFile(data + "Data/x.txt"));
    EXPECT_FALSE(linkStillThere()) << "the thread that named the folder moves it aside";
    expectOutsideAsItWas();
}

// What an outsider leaves at the same name again after the first was set
// aside lies under the next name: each is said, so that none is left unknown.
TEST_F(DataFolderWalk, EachThingSetAsideAtTheSameNameIsSaid)
{
    for (const std::string n : {"1", "2"}) {
        if (n == "2") {
            // The fresh folder made for the first gives way to a new link.
            ASSERT_EQ(::rmdir((data + "Data").c_str()), 0);
            ASSERT_EQ(::symlink(outside.c_str(), (data + "Data").c_str()), 0);
        }
        std::string bytes;
        EXPECT_FALSE(ReadWholeFile(data + "Data/x.txt", bytes));
        EXPECT_NE(TakeFileNotices().find("set aside, unread, as '" + data + "Data.aside" + n + "'"), std::string::npos)
            << "the folder set aside as aside" << n;
    }
    for (const std::string n : {"1", "2"}) {
        ASSERT_EQ(::symlink((outside + "x.txt").c_str(), (data + "Data/f.txt").c_str()), 0);
        std::string bytes;
        EXPECT_FALSE(ReadWholeFile(data + "Data/f.txt", bytes));
        EXPECT_NE(TakeFileNotices().find("set aside, unread, as '" + data + "Data/f.txt.aside" + n + "'"),
                  std::string::npos)
            << "the file set aside as aside" << n;
    }
    expectOutsideAsItWas();
}

} // namespace
