// The list of reset events held for their alarm: found by the keys of the
// alarms they can reset and by their arrival, taken out without moving the
// others, their file numbers kept.
#include "foundation/HeldResetEvents.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace orvane;

namespace {

struct Held {
    const char* translation;
    const char* idCode;
    int64_t arrivedMs;
};

struct DueCase {
    const char* name;
    std::vector<Held> held;
    // The keys of alarms that have come to wait for their reset.
    std::vector<std::pair<const char*, const char*>> touched;
    int64_t arrivedBeforeMs;
    // Which of the held events are due, in the order they were held.
    std::vector<size_t> due;
};
void PrintTo(const DueCase& c, std::ostream* os) { *os << c.name; }

class HeldResetEventsDue : public ::testing::TestWithParam<DueCase> {};

TEST_P(HeldResetEventsDue, AreTheEventsUnderTheTouchedKeysAndThoseWhoseTimeIsUpInTheOrderHeld)
{
    const DueCase& c = GetParam();
    HeldResetEventList list;
    std::vector<HeldResetEventList::Ticket> tickets;
    for (const Held& h : c.held) {
        list.Hold(nullptr, HeldResetEventList::KeyOf(h.translation, h.idCode), -1, h.arrivedMs);
        tickets.push_back(std::prev(list.end()).ticket());
    }
    for (const auto& [translation, idCode] : c.touched)
        list.Touch(HeldResetEventList::KeyOf(translation, idCode));
    std::vector<HeldResetEventList::Ticket> expected;
    for (size_t i : c.due)
        expected.push_back(tickets[i]);
    EXPECT_EQ(list.TakeDue(c.arrivedBeforeMs), expected);
    EXPECT_FALSE(list.Touched()) << "the touched keys are taken";
    EXPECT_EQ(list.size(), c.held.size()) << "nothing leaves the list by being due";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HeldResetEventsDue,
    ::testing::Values(
        DueCase{"NothingTouchedNothingDue", {{"T", "1", 10}, {"T", "2", 20}}, {}, 0, {}},
        DueCase{"TouchedKeyGivesItsEventsInTheOrderHeld",
                {{"T", "1", 10}, {"T", "2", 20}, {"T", "1", 30}},
                {{"T", "1"}},
                0,
                {0, 2}},
        DueCase{"SameIdCodeOfAnotherTranslationIsAnotherKey", {{"A", "1", 10}, {"B", "1", 20}}, {{"B", "1"}}, 0, {1}},
        DueCase{"KeysDoNotRunIntoEachOther", {{"ab", "c", 10}, {"a", "bc", 20}}, {{"a", "bc"}}, 0, {1}},
        DueCase{"KeyOfNoHeldEventIsNotNoted", {{"T", "1", 10}}, {{"T", "9"}}, 0, {}},
        DueCase{"TimeUpByArrivalWhateverTheOrderHeld",
                {{"T", "1", 50}, {"T", "2", 10}, {"T", "3", 40}},
                {},
                45,
                {1, 2}},
        DueCase{"TouchedAndTimedOutEachOnce", {{"T", "1", 10}, {"T", "2", 99}}, {{"T", "1"}, {"T", "2"}}, 20, {0, 1}}),
    [](const ::testing::TestParamInfo<DueCase>& i) { return std::string(i.param.name); });

std::vector<HeldResetEventList::Ticket> ticketsOf(const HeldResetEventList& list)
{
    std::vector<HeldResetEventList::Ticket> tickets;
    for (auto it = list.begin(); it != list.end(); ++it)
        tickets.push_back(it.ticket());
    return tickets;
}

TEST(HeldResetEvents, TakingOneOutLeavesTheOthersInOrderWithTheirKeysAndNumbers)
{
    HeldResetEventList list;
    for (int i = 0; i < 4; ++i)
        list.Hold(nullptr, HeldResetEventList::KeyOf("T", std::to_string(i % 2)), 100 + i, 10 * i);
    const std::vector<HeldResetEventList::Ticket> all = ticketsOf(list);
    EXPECT_TRUE(list.FileNumberHeld(101));
    ASSERT_TRUE(list.Remove(all[1]));
    EXPECT_FALSE(list.Remove(all[1]));
    EXPECT_FALSE(list.Holds(all[1]));
    EXPECT_FALSE(list.FileNumberHeld(101));
    EXPECT_TRUE(list.FileNumberHeld(103));
    EXPECT_EQ(ticketsOf(list), (std::vector<HeldResetEventList::Ticket>{all[0], all[2], all[3]}));

    // The key of the one taken out still finds the other event under it,
    // and its time-out is gone with it.
    list.Touch(HeldResetEventList::KeyOf("T", "1"));
    EXPECT_EQ(list.TakeDue(15), (std::vector<HeldResetEventList::Ticket>{all[0], all[3]}));

    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(list.FileNumberHeld(100));
}

TEST(HeldResetEvents, EveryEventIsDueAfterALoad)
{
    HeldResetEventList list;
    for (int i = 0; i < 3; ++i)
        list.Hold(nullptr, HeldResetEventList::KeyOf("T", std::to_string(i)), -1, 10);
    list.TouchAll();
    EXPECT_EQ(list.TakeDue().size(), 3u);
    EXPECT_TRUE(list.TakeDue().empty());
}

} // namespace
