#include <gtest/gtest.h>

#include "alarms/store/EventStoreMemory.h"
#include "alarms/cAlarm.h"

#include <set>
#include <thread>
#include <vector>

using namespace orvane;

namespace {

// Each live alarm keeps what was written into it while others come and go,
// on the loop and on another thread, and no piece of memory serves two live
// alarms at once; what goes is taken again by the next new alarms rather
// than the blocks growing.
TEST(EventStoreMemory, AlarmsKeepTheirOwnMemoryWhileOthersComeAndGo)
{
    const size_t before = alarmblocks::PiecesInUse();
    std::vector<std::shared_ptr<cAlarm>> live;
    int32_t mark = 0;
    const auto add = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            auto a = NewAlarmInBlocks();
            a->m_FilePointer = ++mark;
            a->m_AlarmCode = "code of alarm " + std::to_string(mark);
            live.push_back(std::move(a));
        }
    };
    const auto check = [&] {
        std::set<const cAlarm*> seen;
        for (const auto& a : live) {
            EXPECT_TRUE(seen.insert(a.get()).second);
            EXPECT_EQ(a->m_AlarmCode, "code of alarm " + std::to_string(a->m_FilePointer));
        }
    };
    // More than one block's worth, so that pieces of several blocks are
    // given back and taken again.
    add(70000);
    check();
    const size_t most = alarmblocks::PiecesInUse();
    // Every other one goes: one in four here, one in four on another thread.
    std::vector<std::shared_ptr<cAlarm>> kept, elsewhere;
    for (size_t i = 0; i < live.size(); ++i) {
        if (i % 2 == 0)
            kept.push_back(live[i]);
        else if (i % 4 == 1)
            elsewhere.push_back(live[i]);
    }
    live.clear();
    std::thread([gone = std::move(elsewhere)]() mutable { gone.clear(); }).join();
    live = std::move(kept);
    check();
    add(35000);
    check();
    if (most > before) {
        // The blocks are in use (not under the address sanitizer): what went
        // was taken again.
        EXPECT_EQ(alarmblocks::PiecesInUse(), before + live.size());
        EXPECT_LE(alarmblocks::PiecesInUse(), most);
    }
    live.clear();
    EXPECT_EQ(alarmblocks::PiecesInUse(), before);
}

} // namespace
