// The steps of a start's load, each run a budget's item at a time (those
// that walk every stored alarm at a million): no item touches more than a
// megabyte of fresh memory, whatever the size of what it walks. A table of a
// million taken, zeroed or copied within one item held the loop for a large
// part of a second on a machine short of free memory, however short the
// slice.
#include "AlarmsFixture.h"

#include "alarms/AlarmFiles.h"
#include "alarms/store/AlarmIndex.h"
#include "alarms/store/AlarmTrimming.h"
#include "alarms/store/EventStoreMemory.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/EventStoreOrder.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "common/FreshPages.h"
#include "common/TestSupport.h"
#include "foundation/SlicedJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int Million = 1000000;

// The alarms of a store: alarm i of what object, of what status.
struct IndexCase {
    const char* name;
    std::string (*object)(int i);
    int16_t (*status)(int i);
};
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class IndexAtAMillion : public ::testing::TestWithParam<IndexCase> {};

// The index's step files the alarms a few dozen at a time; the lists it
// files them in grow a shard at a time, and a list of one key holding a
// million alarms grows without being copied.
TEST_P(IndexAtAMillion, TakesLittleFreshMemoryAnItem)
{
    const char* whyNot = nullptr;
    if (!FreshPagesAreCounted(&whyNot))
        GTEST_SKIP() << whyNot;
    const IndexCase& c = GetParam();
    TempFolder dir;
    ScopedStation st(dir.path());
    IndexedAlarmCollection& alarms = station().AlarmCollection;
    alarms.reserve(Million);
    for (int i = 0; i < Million; ++i) {
        auto a = NewAlarmInBlocks();
        a->m_FilePointer = int32_t((int64_t(i) * 7919 + 12345) % 10000000);
        a->m_Status = c.status(i);
        a->m_IdCode = c.object(i);
        a->m_ResetIdCode = a->m_Status == WaitingForReset ? "R" + a->m_IdCode : std::string();
        a->m_ResetTypeCode = "11";
        a->m_TranslationFile = "Panels";
        a->m_ProtocolType = "Contact ID";
        a->m_TypeCode = "3";
        a->m_TranslatedPrio = i % 100 ? "1" : "-1";
        alarms.push_back(std::move(a));
    }
    size_t items = 0;
    const size_t most =
        MostFreshPagesInOneItem([](SliceBudget& budget) { return AlarmIndex::MakeStationIndexStep(budget); }, &items);
    EXPECT_LE(most, FreshPagesAnItem) << "of " << items << " items";
    EXPECT_GT(items, size_t(Million / 100)) << "a few dozen alarms an item";

    // Filed whole: the questions find the alarms.
    AlarmIndex& index = AlarmIndex::Of(alarms);
    for (int i : {0, 1, Million / 2, Million - 1})
        EXPECT_EQ(index.ByFilePointer(alarms[size_t(i)]->m_FilePointer), alarms[size_t(i)]) << i;
    EXPECT_EQ(index.TestAlarmCount(9999), Million / 100);
    EXPECT_EQ(index.PositionOf(*alarms[size_t(Million - 1)]), size_t(Million - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Stores, IndexAtAMillion,
    ::testing::Values(
        // Every alarm of one object: a handful of keys, each of a million.
        IndexCase{"OneObject", [](int) { return std::string("100001"); }, [](int) { return int16_t(New); }},
        // Ten alarms an object, half of them waiting for their reset: a
        // hundred thousand keys in each of many lists.
        IndexCase{"TenAnObject", [](int i) { return std::to_string(1000000 + i / 10); },
                  [](int i) { return int16_t(i % 2 ? WaitingForReset : New); }}),
    [](const ::testing::TestParamInfo<IndexCase>& i) { return std::string(i.param.name); });

// The times of a store, and its limits.
struct OrderCase {
    const char* name;
    double (*time)(int i, std::mt19937_64& rng);
    int32_t maxAlarms, maxTestAlarms;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class OrderingAtAMillion : public ::testing::TestWithParam<OrderCase> {};

// The ordering sorts, groups and places a million alarms a part an item;
// the tables it writes at random places take their pages in order first,
// and what it lets go goes a slice at a time.
TEST_P(OrderingAtAMillion, TakesLittleFreshMemoryAnItem)
{
    const char* whyNot = nullptr;
    if (!FreshPagesAreCounted(&whyNot))
        GTEST_SKIP() << whyNot;
    const OrderCase& c = GetParam();
    std::mt19937_64 rng(7);
    std::vector<double> times(Million);
    std::vector<char> isTest(Million);
    for (int i = 0; i < Million; ++i) {
        times[size_t(i)] = c.time(i, rng);
        isTest[size_t(i)] = i % 100 == 0;
    }
    LoadedAlarmOrdering ordering(times, isTest, c.maxAlarms, c.maxTestAlarms);
    size_t items = 0;
    const size_t most = MostFreshPagesInOneItem([&](SliceBudget& budget) { return ordering.Step(budget); }, &items);
    EXPECT_LE(most, FreshPagesAnItem) << "of " << items << " items";

    const LoadedAlarmOrder order = ordering.Take();
    EXPECT_EQ(order.kept.size() + order.trimmed.size(), size_t(Million));
    EXPECT_TRUE(std::is_sorted(order.kept.begin(), order.kept.end(),
                               [&](size_t a, size_t b) { return times[a] < times[b]; }));
    // What the ordering let go goes by the next turns.
    pumpUntil([] { return !ReleasesWaiting(); });
}

INSTANTIATE_TEST_SUITE_P(
    Stores, OrderingAtAMillion,
    ::testing::Values(
        // Thousands of alarms a second, in no order of time.
        OrderCase{"ThousandsASecond",
                  [](int i, std::mt19937_64&) {
                      return 45000 + double((int64_t(i) * 7919 + 12345) % 10000000 / 6000) / 86400.0;
                  },
                  0, 0},
        // Every alarm a time of its own, over its limits.
        OrderCase{"EveryOneItsOwnTime",
                  [](int, std::mt19937_64& rng) { return 45000 + double(rng() % 100000000) / 86400000.0; },
                  Million - 20000, 5000},
        // A million of one time, over its limits.
        OrderCase{"AllOfOneTime", [](int, std::mt19937_64&) { return 45000.5; }, Million - 20000, 5000}),
    [](const ::testing::TestParamInfo<OrderCase>& i) { return std::string(i.param.name); });

// The whole load of a store past its limits, from the listing to the held
// events: the table of every file number there can be is cleared a part an
// item, the ordering's tables are cleared in order before they are written
// at random, the lists grow a shard at a time.
class LoadInItems : public AlarmsFixture {
protected:
    // Count alarm files as a store of new alarms that arrived within an hour
    // leaves them, one in ten a test alarm.
    void writeStore(int count)
    {
        std::mt19937 rng(12);
        for (int i = 0; i < count; ++i) {
            cAlarm a;
            a.m_FilePointer = int32_t((int64_t(i) * 7919 + 12345) % 10000000);
            a.m_AlarmId = i;
            a.m_ArrivedTime = At(2024, 3, 15, 9) + double(rng() % 3600) / 86400.0;
            a.m_TimeStamp = a.m_ArrivedTime;
            a.m_TranslatedPrio = i % 10 ? "1" : "-1";
            a.m_Status = New;
            a.m_AlarmCode = "C" + std::to_string(i);
            std::string bytes;
            a.WriteToDisk(bytes, 0);
            dir.write("Data/Events/" + EventFileName(a.m_FilePointer), bytes);
        }
    }
};

TEST_F(LoadInItems, TakesLittleFreshMemoryAnItem)
{
    const char* whyNot = nullptr;
    if (!FreshPagesAreCounted(&whyNot))
        GTEST_SKIP() << whyNot;
    s().MaxAlarms = 15000;
    s().MaxTestAlarms = 1000;
    constexpr int count = 20000;
    writeStore(count);
    SlicedJob& job = EventStoreLoadJobForTests();
    job.SetShare(1, 0);
    bool begun = false;
    bool loaded = false;
    size_t items = 0;
    const size_t most = MostFreshPagesInOneItem(
        [&](SliceBudget&) {
            if (!begun) {
                begun = true;
                LoadEventStoreInSlices([&] { loaded = true; });
            } else {
                job.RunItemsNow(1);
            }
            return loaded;
        },
        &items);
    job.SetShare(1, DefaultSliceMs);
    EXPECT_LE(most, FreshPagesAnItem) << "of " << items << " items";
    EXPECT_GT(items, size_t(count));
    EXPECT_EQ(s().AlarmCollection.size(), 16000u);
    // The alarms past the limits leave by trimming's pass.
    EXPECT_TRUE(pumpUntil([] { return !AlarmRemovalJob().Running(); }));
}

// The first alarm after a load joins the list in the room the load took for
// it. Room for the alarms found and no more left the first new alarm of
// every start to move the whole list and its index tags into a block twice
// the size within its turn (a tenth of a second at a million alarms).
TEST_F(LoadInItems, TheFirstAlarmAfterItTakesLittleFreshMemory)
{
    const char* whyNot = nullptr;
    if (!FreshPagesAreCounted(&whyNot))
        GTEST_SKIP() << whyNot;
    // The list of alarms and their tags: 2.4 MB, well past an item's bound.
    constexpr int count = 100000;
    s().MaxAlarms = 2 * count;
    s().MaxTestAlarms = 2 * count;
    writeStore(count);
    bool loaded = false;
    LoadEventStoreInSlices([&] { loaded = true; });
    EventStoreLoadJobForTests().RunToEnd();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(s().AlarmCollection.size(), size_t(count));
    const size_t most = MostFreshPagesInOneItem([&](SliceBudget&) {
        auto a = NewAlarmInBlocks();
        a->m_FilePointer = 9999999;
        a->m_ArrivedTime = At(2024, 3, 15, 10);
        a->m_TimeStamp = a->m_ArrivedTime;
        a->m_TranslatedPrio = "1";
        a->m_Status = New;
        s().AlarmCollection.push_back(std::move(a));
        return true;
    });
    EXPECT_LE(most, FreshPagesAnItem);
    EXPECT_EQ(s().AlarmCollection.size(), size_t(count) + 1);
}

} // namespace
