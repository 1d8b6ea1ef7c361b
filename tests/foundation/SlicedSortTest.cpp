// A sort a slice at a time gives what std::stable_sort gives, however many
// slices it takes: items of equal keys keep their order.
#include "foundation/SlicedSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace orvane;

namespace {

// Keys are drawn modulo keys, so 5000 items with 7 keys hold long groups of equals, where a sort
// that is not stable would show.
struct SortCase {
    const char* name;
    size_t items;
    unsigned keys;  // how many different keys (few: many equal ones)
    int itemsASlice;
};
// GoogleTest finds this by argument type and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class SortedInSlices : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortedInSlices, IsTheStableSortOfTheItems)
{
    const SortCase& c = GetParam();
    // The seed depends only on the case, so a failing case fails again with the same items.
    std::mt19937 rng(unsigned(c.items) + c.keys);
    // The second member is the item's starting position. The comparison ignores it but the final
    // equality does not, so swapped equals are noticed.
    std::vector<std::pair<unsigned, size_t>> items;
    for (size_t i = 0; i < c.items; ++i)
        items.emplace_back(unsigned(rng() % c.keys), i);
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::vector<std::pair<unsigned, size_t>> expected = items;
    std::stable_sort(expected.begin(), expected.end(), byKey);

    SortInSlices sorting(items, byKey);
    // Starts at 1 because the last Step, the one that returns true, leaves the loop before the
    // count is raised.
    size_t slices = 1;
    for (;;) {
        SliceBudget budget(c.itemsASlice, 0);
        if (sorting.Step(budget))
            break;
        ++slices;
    }
    EXPECT_EQ(sorting.Take(), expected);
    if (c.items > 1000) {
        EXPECT_GT(slices, c.items / 1000) << "in many slices";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SortedInSlices,
                         ::testing::Values(SortCase{"Empty", 0, 3, 1}, SortCase{"OneRun", 200, 5, 1},
                                           SortCase{"ManyRunsFewKeys", 5000, 7, 1},
                                           SortCase{"ManyRunsManyKeys", 5000, 100000, 2},
                                           SortCase{"UnevenLastRun", 1337, 3, 3}),
                         [](const ::testing::TestParamInfo<SortCase>& i) { return std::string(i.param.name); });

} // namespace
