// A list kept in blocks answers as a queue does: whatever mix of appends,
// takings from the front and from the back, every entry is where a
// std::deque has it, and an entry taken from the front is let go at once.
#include "platform/BlockList.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace orvane;

namespace {

// Blocks of four: every step below crosses blocks many times.
using Small = BlockList<int, 4>;

void expectSame(const Small& list, const std::deque<int>& model, const std::string& where)
{
    ASSERT_EQ(list.size(), model.size()) << where;
    ASSERT_EQ(list.empty(), model.empty()) << where;
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(list[i], model[i]) << where << ", entry " << i;
}

struct Mix {
    const char* name;
    const char* steps;  // a: append, f: take from the front, b: take from the back, c: clear
};
void PrintTo(const Mix& m, std::ostream* os) { *os << m.name; }

class BlockListMix : public ::testing::TestWithParam<Mix> {};

TEST_P(BlockListMix, AnswersAsADequeDoes)
{
    Small list;
    std::deque<int> model;
    int next = 0;
    const std::string steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        switch (steps[i]) {
        case 'a':
            list.push_back(next);
            model.push_back(next++);
            break;
        case 'f':
            ASSERT_EQ(list.front(), model.front()) << "step " << i;
            list.pop_front();
            model.pop_front();
            break;
        case 'b':
            ASSERT_EQ(list.back(), model.back()) << "step " << i;
            list.pop_back();
            model.pop_back();
            break;
        default:
            list.clear();
            model.clear();
        }
        expectSame(list, model, "step " + std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BlockListMix,
    ::testing::Values(Mix{"AQueueThroughManyBlocks", "aaaaaaaaaaafffaaaaafffffffaaaaaaaaffffffffaaffff"},
                      Mix{"EmptiedFromTheFrontThenFilledAgain", "aaaaafffffaaaaaaaaaaffff"},
                      Mix{"TakenFromBothEnds", "aaaaaaaaaafffbbbbaaaaaafbfbfbfbaaaaaaaaaaaaffffbbbb"},
                      Mix{"BackToTheFrontBlockAfterTakingFromIt", "aaaaaaffffbbaaaa"},
                      Mix{"ClearedWhileTakenFrom", "aaaaaaafffcaaaaaffbaaaaa"}),
    [](const ::testing::TestParamInfo<Mix>& i) { return std::string(i.param.name); });

TEST(BlockList, AnEntryTakenFromTheFrontIsLetGoAtOnce)
{
    BlockList<std::shared_ptr<int>, 4> list;
    std::vector<std::weak_ptr<int>> watched;
    for (int i = 0; i < 6; ++i) {
        auto p = std::make_shared<int>(i);
        watched.push_back(p);
        list.push_back(std::move(p));
    }
    list.pop_front();
    EXPECT_TRUE(watched[0].expired()) << "the first entry is still held in its block";
    EXPECT_FALSE(watched[1].expired());
    EXPECT_EQ(*list[0], 1);
    EXPECT_EQ(*list[4], 5);
}

} // namespace
