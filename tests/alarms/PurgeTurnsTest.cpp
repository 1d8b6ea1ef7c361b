// The archiving that a purge by age starts, on a large store whose aged
// alarms are spread over the list (every other one: the store's order is
// the senders' times, the age the arrival's): each turn archives a part of
// them, and what a turn costs does not grow with the store.
#include "ProcessingFixture.h"

#include "alarms/store/AlarmArchiving.h"
#include "alarms/store/AlarmIndex.h"
#include "alarms/store/AlarmTrimming.h"
#include "alarms/AlarmViews.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <deque>

namespace orvane::test {
namespace {

class PurgeTurnsTest : public ProcessingFixture {
public:
    static constexpr int kAlarms = 100000;
    std::vector<std::shared_ptr<cAlarm>> young;
    std::vector<std::shared_ptr<cAlarm>> aged;

    // A store of kAlarms listed alarms, every other one aged.
    void storeEveryOtherAged()
    {
        s().MaxAlarmDays = 1;
        s().MaxAlarms = 2 * kAlarms;
        s().MaxTestAlarms = 2 * kAlarms;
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
            (i % 2 == 1 ? young : aged).push_back(a);
            s().AlarmCollection.push_back(a);
            alarmViews().ShowAlarmInList("", a, true, false);
        }
        ASSERT_EQ(unacked().rows(), kAlarms);
    }
};

TEST_F(PurgeTurnsTest, ATurnFindsTheRowsOfItsPartWhereverTheyStandInALargeList)
{
    storeEveryOtherAged();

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

// The archiving of the aged alarms, part after part, each part's alarms
// far down the collection: a part reads its own alarms (each found through
// the index, a search of the alarms' order), not the collection before
// them, and moves only the list rows of their blocks.
TEST_F(PurgeTurnsTest, APartReadsItsOwnAlarmsNotTheCollectionBeforeThem)
{
    storeEveryOtherAged();
    const IndexedAlarmCollection& all = s().AlarmCollection;
    // The index a station makes at its start, made before the purge as there.
    AlarmIndex::Of(all);
    const auto rowsCost = [this] {
        return unacked().placesWritten() + unacked().rowsMoved() + acked().placesWritten() + acked().rowsMoved();
    };
    struct Turn {
        uint64_t reads;
        int64_t rows;
        size_t alarms;
    };
    Turn last{all.Reads(), rowsCost(), all.size()};
    const Turn first = last;
    double mostReadsAnAlarm = 0;
    double mostRowsAnAlarm = 0;
    const auto lookAtTurn = [&] {
        const Turn now{all.Reads(), rowsCost(), all.size()};
        if (now.alarms < last.alarms) {
            const double gone = double(last.alarms - now.alarms);
            mostReadsAnAlarm = std::max(mostReadsAnAlarm, double(now.reads - last.reads) / gone);
            mostRowsAnAlarm = std::max(mostRowsAnAlarm, double(now.rows - last.rows) / gone);
        } else {
            mostReadsAnAlarm = std::max(mostReadsAnAlarm, double(now.reads - last.reads));
        }
        last = now;
    };
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, lookAtTurn);
    turn.start(0);
    PurgeAlarms(aged);
    ASSERT_TRUE(pumpUntil([&] { return all.size() == young.size() && !AlarmRemovalJob().Running(); }, 300000));
    turn.stop();
    lookAtTurn();

    EXPECT_EQ(all.alarms(), young);
    EXPECT_EQ(unacked().rows(), int(young.size()));
    // An alarm's search in the index reads some twenty of the collection's
    // places; a walk from the first alarm reads tens of thousands.
    EXPECT_LE(mostReadsAnAlarm, 64) << "the collection's alarms read in a turn for each alarm archived";
    EXPECT_LE(double(all.Reads() - first.reads) / double(aged.size()), 64) << "reads an alarm in all";
    // A removed row moves and renumbers the rows of its block at most.
    EXPECT_LE(mostRowsAnAlarm, 1024) << "list rows moved and places written for each alarm archived";
}

// The choice of the aged alarms, a few alarms a turn over the large list,
// while between its turns a new alarm comes at the end and the oldest young
// alarm leaves (every position after it moves up by one): each turn the
// choice finds its place again through the index and reads the alarms it
// looks at, not the list from its first alarm. The turns are counted by
// the collection's reads, so a choice that never gets on ends by that count.
TEST_F(PurgeTurnsTest, TheChoiceFindsItsPlaceInAChangedListWithoutWalkingFromTheFirstAlarm)
{
    storeEveryOtherAged();
    constexpr size_t kAlarmsATurn = 64;
    IndexedAlarmCollection& all = s().AlarmCollection;
    // The index a station makes at its start, made before the purge as there.
    AlarmIndex::Of(all);
    std::deque<std::shared_ptr<cAlarm>> staying(young.begin(), young.end());
    size_t held = all.size();
    const auto choiceOver = [&] { return AlarmRemovalJob().Running() || all.size() < held; };

    uint64_t lastReads = all.Reads();
    uint64_t choiceReads = 0;
    uint64_t mostReadsInATurn = 0;
    int changes = 0;
    QTimer between;
    QObject::connect(&between, &QTimer::timeout, [&] {
        // The turn in which the choice ended holds the first part of the
        // archiving too: only whole turns of the choice are counted.
        if (choiceOver())
            return;
        const uint64_t read = all.Reads() - lastReads;
        choiceReads += read;
        mostReadsInATurn = std::max(mostReadsInATurn, read);

        ++changes;
        auto a = std::make_shared<cAlarm>();
        a->m_FilePointer = kAlarms + changes;
        a->m_AlarmCodeToStore = "N" + std::to_string(changes);
        a->m_IdCode = a->m_AlarmCodeToStore;
        a->m_Status = New;
        a->m_SentToNimbus = -1;
        a->m_TimeStamp = Now();
        a->m_ArrivedTime = Now();
        all.push_back(a);
        alarmViews().ShowAlarmInList("", a, true, false);
        staying.push_back(a);
        const std::shared_ptr<cAlarm> leaving = staying.front();
        staying.pop_front();
        const size_t at = AlarmIndex::Of(all).PositionOf(*leaving);
        ASSERT_NE(at, AlarmIndex::npos);
        all.erase(at);
        ASSERT_TRUE(alarmViews().RemoveAlarmRow(AlarmList::Unacked, leaving->m_ListItem));
        held = all.size();
        lastReads = all.Reads();
    });
    SetAgedAlarmChoiceForTests(kAlarmsATurn);
    between.start(0);
    PurgeOldAlarms();
    // One walk over the list reads each alarm once; three walks' worth
    // means the choice went over it again and again.
    const uint64_t walkedThrice = 3 * uint64_t(kAlarms);
    const bool chosen = pumpUntil([&] { return choiceOver() || choiceReads > walkedThrice; }, 300000);
    between.stop();
    SetAgedAlarmChoiceForTests(0);
    ASSERT_LE(choiceReads, walkedThrice) << "the choice read the list many times over and did not end";
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(pumpUntil([&] { return !AlarmRemovalJob().Running(); }, 300000));

    EXPECT_GT(changes, 1000) << "the list changed between the choice's turns";
    // A turn looks at its alarms and the next one, and finds its place by a
    // search of the index (some twenty of the list's places); a walk from
    // the first alarm reads up to the place, tens of thousands.
    EXPECT_LE(mostReadsInATurn, 2 * (kAlarmsATurn + 64)) << "the list's alarms read in one turn of the choice";
    EXPECT_LE(choiceReads, 2 * uint64_t(kAlarms)) << "the list's alarms read by the whole choice";
    EXPECT_EQ(all.alarms(), std::vector<std::shared_ptr<cAlarm>>(staying.begin(), staying.end()));
    EXPECT_EQ(unacked().rows(), int(staying.size()));
}

// The purge lets each part's alarms go in the part's own turn: an alarm
// archived is freed then, not with every other alarm of the purge in its
// last turn (a hundred thousand alarms and their texts freed at once held
// the loop for a time that grew with the store). Counted by the alarms gone
// at each turn (the test holds them weakly), not timed.
TEST_F(PurgeTurnsTest, EachTurnLetsGoOfThePartItArchivedAndNoMore)
{
    constexpr int kStored = 4000;
    s().MaxAlarmDays = 1;
    const VbDate today = Now();
    std::vector<std::weak_ptr<cAlarm>> agedOnes;
    for (int i = 0; i < kStored; ++i) {
        auto a = std::make_shared<cAlarm>();
        a->m_FilePointer = i + 1;
        a->m_AlarmCodeToStore = "C" + std::to_string(i);
        a->m_TranslatedIDCode = "Object " + std::to_string(i) + ", a name longer than a short string";
        a->m_Status = New;
        a->m_SentToNimbus = -1;
        a->m_TimeStamp = today;
        a->m_ArrivedTime = i % 2 == 0 ? today - 2 : today;
        if (i % 2 == 0)
            agedOnes.push_back(a);
        s().AlarmCollection.push_back(a);
        alarmViews().ShowAlarmInList("", a, true, false);
    }
    AlarmIndex::Of(s().AlarmCollection);
    const auto gone = [&] {
        return size_t(std::count_if(agedOnes.begin(), agedOnes.end(), [](const auto& w) { return w.expired(); }));
    };
    size_t last = 0;
    size_t mostInATurn = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        mostInATurn = std::max(mostInATurn, gone() - last);
        last = gone();
    });
    turn.start(0);
    PurgeOldAlarms();
    ASSERT_TRUE(pumpUntil([&] { return !AlarmRemovalJob().Running() && s().AlarmCollection.size() == kStored / 2; }));
    turn.stop();
    mostInATurn = std::max(mostInATurn, gone() - last);
    EXPECT_EQ(gone(), agedOnes.size()) << "archived alarms still held";
    EXPECT_LE(mostInATurn, 32u) << "alarms let go in one turn";
}

// Where each alarm of a part costs much of the thread's time, the parts
// after it take fewer alarms, so that a turn keeps to its share at any size
// of the store; cheap alarms go a whole batch a part. The thread's clock is
// the test's: each alarm archived costs the case's time on it.
struct CostCase {
    const char* name;
    std::chrono::microseconds perAlarm;
    // Each part after the first (which knows no cost yet) but the last.
    size_t aPart;
};
void PrintTo(const CostCase& c, std::ostream* os) { *os << c.name; }

class PartCostTest : public ProcessingFixture, public ::testing::WithParamInterface<CostCase> {};

TEST_P(PartCostTest, APartTakesAsManyAlarmsAsFitInItsShare)
{
    constexpr size_t kAged = 300;
    s().MaxAlarmDays = 1;
    const VbDate today = Now();
    for (size_t i = 0; i < kAged; ++i) {
        auto a = std::make_shared<cAlarm>();
        a->m_FilePointer = int32_t(i + 1);
        a->m_AlarmCodeToStore = "C" + std::to_string(i);
        a->m_Status = New;
        a->m_SentToNimbus = -1;
        a->m_TimeStamp = today - 2;
        a->m_ArrivedTime = today - 2;
        s().AlarmCollection.push_back(a);
        alarmViews().ShowAlarmInList("", a, true, false);
    }
    // The clock is read as a part begins and as it ends: the alarms held
    // then tell each part's size.
    const auto cost = GetParam().perAlarm;
    std::vector<size_t> held;
    SetTrimmingProcessorClockForTests([this, cost, &held] {
        held.push_back(s().AlarmCollection.size());
        return std::chrono::nanoseconds(cost * int64_t(kAged - s().AlarmCollection.size()));
    });
    PurgeOldAlarms();
    ASSERT_TRUE(pumpUntil([&] { return s().AlarmCollection.empty() && !AlarmRemovalJob().Running(); }, 60000));
    SetTrimmingProcessorClockForTests({});
    ASSERT_EQ(held.size() % 2, 0u);
    std::vector<size_t> parts;
    for (size_t i = 0; i + 1 < held.size(); i += 2)
        parts.push_back(held[i] - held[i + 1]);

    ASSERT_GE(parts.size(), 3u);
    EXPECT_EQ(parts.front(), 32u) << "the first part: a batch";
    for (size_t i = 1; i + 1 < parts.size(); ++i)
        ASSERT_EQ(parts[i], GetParam().aPart) << "part " << i;
}

INSTANTIATE_TEST_SUITE_P(Costs, PartCostTest,
                         ::testing::Values(CostCase{"CheapAlarmsGoABatchAPart", std::chrono::microseconds(100), 32},
                                           CostCase{"DearAlarmsGoFewAPart", std::chrono::microseconds(2000), 5},
                                           CostCase{"AlarmsDearerThanTheShareGoOneAPart",
                                                    std::chrono::microseconds(30000), 1}),
                         [](const ::testing::TestParamInfo<CostCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
