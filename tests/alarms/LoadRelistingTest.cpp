// The listing of the alarm files' folder a load reads, when another program
// changed the folder just before: read again in parts by the load, so that
// the lookups after it never read the folder whole in one turn.
#include "AlarmsFixture.h"
#include "alarms/store/EventStore.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int Names = 300;

std::string nameOf(int i) { return "X" + std::to_string(1000 + i) + ".TXT"; }

// How the folder's last change before the load stands to the clock.
struct LastChange {
    const char* name;
    // Changes the folder as another program would (the test's own writes
    // do not go through the station).
    std::function<void(const TempFolder& dir, const std::string& folder)> change;
};

void PrintTo(const LastChange& c, std::ostream* os) { *os << c.name; }

class LoadRelisting : public AlarmsFixture, public ::testing::WithParamInterface<LastChange> {};

} // namespace

TEST_P(LoadRelisting, NoLookupAfterTheLoadReadsTheFolderWhole)
{
    const std::string folder = dir.path() + "Data/Events/";
    for (int i = 0; i < Names; ++i)
        dir.write("Data/Events/" + nameOf(i), "x");
    dir.backDate("Data/Events");
    GetParam().change(dir, folder);

    bool loaded = false;
    LoadEventStoreInSlices([&] { loaded = true; });
    while (!loaded)
        QCoreApplication::processEvents();

    const uint64_t whole = FolderListingsReadWhole();
    for (int i = 0; i < Names; i += 7) {
        std::string small = nameOf(i);
        small[0] = 'x';
        small.back() = 't';
        EXPECT_TRUE(FileExists(folder + small)) << small;
    }
    EXPECT_TRUE(FileExists(folder + "y.txt"));
    EXPECT_FALSE(FileExists(folder + "A0000001.EVE"));
    EXPECT_EQ(FolderListingsReadWhole(), whole);
}

INSTANTIATE_TEST_SUITE_P(
    EventStore, LoadRelisting,
    ::testing::Values(LastChange{"JustBefore", [](const TempFolder& dir, const std::string&) { dir.write("Data/Events/Y.TXT", "y"); }},
                      // Its time ahead of the clock: within a tick however
                      // long the load takes.
                      LastChange{"AheadOfTheClock",
                                 [](const TempFolder& dir, const std::string& folder) {
                                     dir.write("Data/Events/Y.TXT", "y");
                                     struct timespec ahead {};
                                     ::clock_gettime(CLOCK_REALTIME, &ahead);
                                     ahead.tv_sec += 3600;
                                     const struct timespec times[2] = {{0, UTIME_OMIT}, ahead};
                                     ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
                                 }}),
    [](const ::testing::TestParamInfo<LastChange>& info) { return std::string(info.param.name); });
