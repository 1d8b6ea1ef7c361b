// The walk over the alarms not yet passed to the paging link, one alarm at
// a time: between two steps alarms come, leave, change and are renumbered
// (many coming at one place), and the walk goes on after the alarm it took
// last, in collection order, taking each alarm it has not passed that is
// still to be sent, and no alarm twice.
#include "alarms/store/AlarmIndex.h"
#include "alarms/cAlarm.h"
#include "foundation/AlarmCollection.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {
namespace {

std::shared_ptr<cAlarm> alarm(const std::string& code, int16_t status = New)
{
    auto a = std::make_shared<cAlarm>();
    a->m_AlarmCodeToStore = code;
    a->m_IdCode = code;
    a->m_Status = status;
    return a;
}

// Every status but Closed is passed on.
bool passes(int16_t status) { return status != Closed; }

size_t positionOf(const IndexedAlarmCollection& all, const std::string& code)
{
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i]->m_AlarmCodeToStore == code)
            return i;
    ADD_FAILURE() << code << " is not in the collection";
    return 0;
}

struct WalkCase {
    const char* name;
    // Done once the walk has taken A3.
    std::function<void(IndexedAlarmCollection&)> meanwhile;
    std::vector<std::string> taken;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class NotSentWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(NotSentWalk, GoesOnAfterTheAlarmItTookLast)
{
    IndexedAlarmCollection all;
    // A0 to A9; A2 was sent already, A5 is closed.
    for (int i = 0; i < 10; ++i)
        all.push_back(alarm("A" + std::to_string(i), i == 5 ? Closed : New));
    all[2]->m_SentToNimbus = -1;
    AlarmIndex& index = AlarmIndex::Of(all);
    index.BeginNotSentWalk();
    std::vector<std::string> taken;
    while (const auto a = index.NextNotSent(passes)) {
        taken.push_back(a->m_AlarmCodeToStore);
        if (taken.back() == "A3")
            GetParam().meanwhile(all);
        ASSERT_LT(taken.size(), 200u) << "the walk does not end";
    }
    EXPECT_EQ(taken, GetParam().taken);
}

void insertMany(IndexedAlarmCollection& all, size_t at, const char* prefix)
{
    // Each at the same position: the index runs out of room between its
    // neighbours and numbers every alarm anew.
    for (int i = 0; i < 40; ++i)
        all.insert(at, alarm(prefix + std::to_string(i)));
}

std::vector<std::string> many(const char* prefix)
{
    std::vector<std::string> codes;
    for (int i = 39; i >= 0; --i)
        codes.push_back(prefix + std::to_string(i));
    return codes;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, NotSentWalk,
    ::testing::Values(
        WalkCase{"NothingChanges", [](IndexedAlarmCollection&) {}, {"A0", "A1", "A3", "A4", "A6", "A7", "A8", "A9"}},
        WalkCase{"TheOneTakenLastLeaves",
                 [](IndexedAlarmCollection& all) { all.erase(positionOf(all, "A3")); },
                 {"A0", "A1", "A3", "A4", "A6", "A7", "A8", "A9"}},
        WalkCase{"OnesAheadLeave",
                 [](IndexedAlarmCollection& all) {
                     all.erase(positionOf(all, "A4"));
                     all.erase(positionOf(all, "A9"));
                 },
                 {"A0", "A1", "A3", "A6", "A7", "A8"}},
        WalkCase{"NewOnesComeBehindAndAhead",
                 [](IndexedAlarmCollection& all) {
                     all.insert(positionOf(all, "A1"), alarm("N1"));
                     all.push_back(alarm("N2"));
                 },
                 {"A0", "A1", "A3", "A4", "A6", "A7", "A8", "A9", "N2"}},
        WalkCase{"ManyComeBehindAndAllAreNumberedAnew",
                 [](IndexedAlarmCollection& all) { insertMany(all, 1, "B"); },
                 {"A0", "A1", "A3", "A4", "A6", "A7", "A8", "A9"}},
        WalkCase{"ManyComeRightAheadAndAllAreNumberedAnew",
                 [](IndexedAlarmCollection& all) { insertMany(all, positionOf(all, "A3") + 1, "B"); },
                 join(join({"A0", "A1", "A3"}, many("B")), {"A4", "A6", "A7", "A8", "A9"})},
        WalkCase{"TheOneTakenLastLeavesAndManyComeAheadOfWhereItWas",
                 [](IndexedAlarmCollection& all) {
                     const size_t at = positionOf(all, "A3");
                     all.erase(at);
                     insertMany(all, at + 1, "B");
                 },
                 join({"A0", "A1", "A3", "A4"}, join(many("B"), {"A6", "A7", "A8", "A9"}))},
        WalkCase{"AlarmsChange",
                 [](IndexedAlarmCollection& all) {
                     all[positionOf(all, "A2")]->m_SentToNimbus = 0;  // behind: the next walk's
                     all[positionOf(all, "A5")]->m_Status = New;       // ahead: passed on now
                     all[positionOf(all, "A7")]->m_Status = Closed;    // ahead: no longer
                     all[positionOf(all, "A8")]->m_SentToNimbus = -1;  // ahead: sent meanwhile
                 },
                 {"A0", "A1", "A3", "A4", "A5", "A6", "A9"}}),
    [](const ::testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.name); });

TEST(NotSentWalkAgain, BeginsBeforeTheFirstAlarm)
{
    IndexedAlarmCollection all;
    for (int i = 0; i < 3; ++i)
        all.push_back(alarm("A" + std::to_string(i)));
    AlarmIndex& index = AlarmIndex::Of(all);
    index.BeginNotSentWalk();
    ASSERT_EQ(index.NextNotSent(passes), all[0]);
    ASSERT_EQ(index.NextNotSent(passes), all[1]);
    index.BeginNotSentWalk();
    EXPECT_EQ(index.NextNotSent(passes), all[0]);
}

// A step of the walk looks at a few entries of each status's list, where it
// left the list, or searches the list: never at the alarms still to be
// sent one by one, however many wait (a link back after a day of a busy
// room finds a million of them), while alarms come and leave between its
// steps. A walk that gathered, sorted or went through those alarms at each
// step would look at thousands.
TEST(NotSentWalkAgain, EachStepLooksAtAFewEntriesOfEachList)
{
    constexpr int kAlarms = 30000;
    const int16_t statuses[] = {New, Commented, WaitingForReset, Reset, Closed};
    IndexedAlarmCollection all;
    const auto waits = [](const cAlarm& a) { return a.m_SentToNimbus == 0 && passes(a.m_Status); };
    size_t expected = 0;
    for (int i = 0; i < kAlarms; ++i) {
        auto a = alarm("A" + std::to_string(i), statuses[i % 5]);
        a->m_SentToNimbus = i % 3 == 0 ? -1 : 0;
        expected += waits(*a) ? 1 : 0;
        all.push_back(std::move(a));
    }
    AlarmIndex& index = AlarmIndex::Of(all);
    // Four lists are passed on; a search of one looks at one entry for
    // each bit of its length, and a step looks at two where it left each.
    const uint64_t bits = uint64_t(std::bit_width(unsigned(2 * kAlarms)));
    const uint64_t most = 4 * (2 + bits + 1);

    index.BeginNotSentWalk();
    size_t taken = 0;
    for (;;) {
        const uint64_t before = index.NotSentEntriesLookedAt();
        const std::shared_ptr<cAlarm> a = index.NextNotSent(passes);
        ASSERT_LE(index.NotSentEntriesLookedAt() - before, most)
            << "entries looked at in step " << taken + 1 << " of a walk over " << expected << " alarms";
        if (!a)
            break;
        ASSERT_LT(++taken, size_t(2 * kAlarms)) << "the walk does not end";
        if (taken % 500 != 0)
            continue;
        // Meanwhile one comes behind the walk and one at the end, and the
        // alarm right after the one taken leaves.
        const size_t at = index.PositionOf(*a);
        ASSERT_NE(at, AlarmIndex::npos);
        if (at + 1 < all.size()) {
            expected -= waits(*all[at + 1]) ? 1 : 0;
            all.erase(at + 1);
        }
        all.insert(0, alarm("B" + std::to_string(taken)));
        all.push_back(alarm("N" + std::to_string(taken)));
        ++expected;
    }
    EXPECT_EQ(taken, expected);
}

} // namespace
} // namespace orvane
