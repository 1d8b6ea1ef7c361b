// The archiving that a purge by age starts, on a large store whose aged
// alarms are spread over the list (every other one: the store's order is
// the senders' times, the age the arrival's): each turn archives a part of
// them, and what a turn costs does not grow with the store.
#include "ProcessingFixture.h"

#include "alarms/AlarmProcessing.h"
#include "alarms/AlarmTrimming.h"
#include "alarms/AlarmViews.h"

#include <QTimer>

#include <algorithm>

namespace orvane::test {
namespace {

class PurgeTurnsTest : public ProcessingFixture {};

TEST_F(PurgeTurnsTest, ATurnFindsTheRowsOfItsPartWhereverTheyStandInALargeList)
{
    constexpr int kAlarms = 100000;
    s().MaxAlarmDays = 1;
    s().MaxAlarms = 2 * kAlarms;
    s().MaxTestAlarms = 2 * kAlarms;
    std::vector<std::shared_ptr<cAlarm>> young;
    const VbDate today = Now();
    s().AlarmCollection.reserve(kAlarms);
    unacked().Reserve(kAlarms);
    for (int i = 0; i < kAlarms; ++i) {
        auto a = std::make_shared<cAlarm>();
        a->m_FilePointer = i + 1;
        a->m_AlarmCodeToStore = "C" + std::to_string(i);
        a->m_IdCode = a->m_AlarmCodeToStore;
        a->m_Status = New;
        a->m_SentToNimbus = -1;
        a->m_TimeStamp = today;
        a->m_ArrivedTime = i % 2 == 0 ? today - 2 : today;
        if (i % 2 == 1)
            young.push_back(a);
        s().AlarmCollection.push_back(a);
        alarmViews().ShowAlarmInList("", a, true, false);
    }
    ASSERT_EQ(unacked().rows(), kAlarms);

    // The places the lists write to find rows, counted turn by turn.
    const auto written = [this] { return unacked().placesWritten() + acked().placesWritten(); };
    const int64_t before = written();
    int64_t last = before;
    int64_t mostInATurn = 0;
    int turns = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        ++turns;
        mostInATurn = std::max(mostInATurn, written() - last);
        last = written();
    });
    turn.start(0);
    PurgeOldAlarms();
    ASSERT_TRUE(pumpUntil([&] { return s().AlarmCollection.size() == young.size() && !AlarmRemovalJob().Running(); },
                          300000));
    turn.stop();
    mostInATurn = std::max(mostInATurn, written() - last);

    EXPECT_EQ(s().AlarmCollection.alarms(), young);
    EXPECT_EQ(unacked().rows(), int(young.size()));
    EXPECT_GT(turns, 100) << "archived in a few turns";
    // A part's rows lie within a hundred rows of each other: a turn writes
    // the places of those, however long the list.
    EXPECT_LE(mostInATurn, 1000) << "places written in one turn";
    // The whole purge walks the list about once.
    EXPECT_LE(written() - before, 2 * int64_t(kAlarms)) << "places written in all";
}

} // namespace
} // namespace orvane::test
