// What the station no longer uses is let go over the turns of the loop
// after the one that gave it up: a slice lets go a bounded count of items
// whatever time it is given (the allocator's merge after it grows with
// what it freed), and everything is freed in the end.
#include "common/TestSupport.h"
#include "foundation/SlicedJob.h"
#include "platform/ShardedHashMap.h"
#include "platform/files/ReadFile.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

using namespace orvane;

namespace {

struct Counted {
    explicit Counted(int& Alive) : alive(Alive) { ++alive; }
    ~Counted() { --alive; }
    int& alive;
};

// The release job's share for the test, and back to the program's after.
struct ReleaseShare {
    ReleaseShare(int MinItems, int SliceMs) { ReleaseJob().SetShare(MinItems, SliceMs); }
    ~ReleaseShare() { ReleaseJob().SetShare(1, DefaultSliceMs); }
};

TEST(ReleaseJob, LetsGoABoundedCountASliceWhateverItsTimeAndEverythingInTheEnd)
{
    ASSERT_FALSE(ReleasesWaiting());
    // A minute a slice: only the count ends one.
    const ReleaseShare share(1, 60000);
    int alive = 0;
    std::vector<std::unique_ptr<Counted>> handles;
    std::vector<std::shared_ptr<Counted>> shared;
    for (int i = 0; i < 100000; ++i)
        handles.push_back(std::make_unique<Counted>(alive));
    for (int i = 0; i < 60000; ++i)
        shared.push_back(std::make_shared<Counted>(alive));
    ShardedHashMap<std::unique_ptr<Counted>> byKey;
    for (int i = 0; i < 40000; ++i)
        byKey[std::to_string(i)] = std::make_unique<Counted>(alive);
    const int made = alive;

    // Many tables given up in one turn (a table in shards does so): none of
    // them is freed in that turn, each waits behind the one before.
    ReleaseInSlices(std::move(handles));
    ReleaseShardsInSlices(byKey);
    ReleaseInSlices(std::move(shared));
    EXPECT_TRUE(byKey.empty());
    EXPECT_EQ(alive, made) << "let go in the turn that gave it up";
    ASSERT_TRUE(ReleasesWaiting());

    int turns = 0;
    int mostInATurn = 0;
    int before = alive;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        ++turns;
        mostInATurn = std::max(mostInATurn, before - alive);
        before = alive;
    });
    turn.start(0);
    ASSERT_TRUE(test::pumpUntil([&] { return !ReleasesWaiting(); }, 600000));
    turn.stop();
    EXPECT_EQ(alive, 0) << "what was let go is freed in the end";
    EXPECT_GT(turns, 4) << "let go in a few turns";
    EXPECT_LT(mostInATurn, made / 4);
}

// The memory the process holds, in bytes.
int64_t residentBytes()
{
    std::string text;
    if (!ReadWholeFile("/proc/self/statm", text))
        return -1;
    std::istringstream in(text);
    int64_t size = 0;
    int64_t resident = 0;
    in >> size >> resident;
    return resident * 4096;
}

// Large vectors let go a slice at a time give their room back to the system
// as their elements go: no turn gives back a whole block of tens of
// megabytes at once (freeing that many pages at once is as long a turn as
// the largest block), and in the end all of it is back.
TEST(ReleaseJob, ALargeVectorGivesItsRoomBackAPieceATurn)
{
    ASSERT_FALSE(ReleasesWaiting());
    const ReleaseShare share(1, 60000);
    constexpr int64_t MB = 1 << 20;
    // Plain values (a table of positions) and values that are not (short
    // texts: nothing of their own elsewhere), each block written whole.
    std::vector<uint64_t> positions(size_t(64 * MB / sizeof(uint64_t)));
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = i;
    std::vector<std::string> names(size_t(32 * MB / sizeof(std::string)), std::string("name"));
    const int64_t held = residentBytes();
    ASSERT_GT(held, 96 * MB);

    ReleaseInSlices(std::move(positions));
    ReleaseInSlices(std::move(names));
    int64_t before = residentBytes();
    int64_t mostInATurn = 0;
    int turns = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        ++turns;
        const int64_t now = residentBytes();
        mostInATurn = std::max(mostInATurn, before - now);
        before = now;
    });
    turn.start(0);
    ASSERT_TRUE(test::pumpUntil([&] { return !ReleasesWaiting(); }, 600000));
    turn.stop();
    mostInATurn = std::max(mostInATurn, before - residentBytes());
    // A sanitizer marks the memory freed in its shadow, an eighth of its
    // size, which stays resident (its own, not the lists'), and keeps a few
    // megabytes of its own bookkeeping beside it (once 0.7 MB past the
    // shadow alone on a busy machine).
    const int64_t shadowOfFreed = FreeEverythingAtExit() ? 96 * MB / 8 + 8 * MB : 0;
    EXPECT_LT(residentBytes(), held - 80 * MB + shadowOfFreed) << "the room is back in the end";
    EXPECT_LT(mostInATurn, 16 * MB) << "given back in " << turns << " turns";
}

} // namespace
