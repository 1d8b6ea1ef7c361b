// A list of plain values whose large room grows by moving its pages: the
// values stay as a vector would keep them, across the room's move from the
// heap to mapped memory and every growth after it.
#include "platform/PlainList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane::test {
namespace {

TEST(PlainList, KeepsItsValuesAsAVectorWouldAcrossEveryGrowth)
{
    PlainList<uint64_t> list;
    std::vector<uint64_t> expected;
    // Far past the room that moves to mapped memory.
    const size_t count = 4 * plainroom::LargeRoomBytes / sizeof(uint64_t);
    for (size_t i = 0; i < count; ++i) {
        list.push_back(i * 3);
        expected.push_back(i * 3);
    }
    // Inserted and removed in the middle and at the front.
    list.insert(list.begin() + 5, 7);
    expected.insert(expected.begin() + 5, 7);
    list.insert(list.begin(), 11);
    expected.insert(expected.begin(), 11);
    list.erase(list.begin() + 100);
    expected.erase(expected.begin() + 100);
    list.erase(list.begin(), list.begin() + 1000);
    expected.erase(expected.begin(), expected.begin() + 1000);
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin()));
    EXPECT_EQ(list.back(), expected.back());

    // Moved whole: the room goes with it.
    PlainList<uint64_t> moved(std::move(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(moved.size(), expected.size());
    PlainList<uint64_t> assigned;
    assigned.push_back(1);
    assigned = std::move(moved);
    EXPECT_TRUE(std::equal(assigned.begin(), assigned.end(), expected.begin()));
    // Room taken beforehand, then filled.
    PlainList<uint32_t> reserved;
    reserved.reserve(count);
    EXPECT_GE(reserved.capacity(), count);
    for (size_t i = 0; i < count; ++i)
        reserved.push_back(uint32_t(i));
    EXPECT_EQ(reserved[count - 1], uint32_t(count - 1));
    reserved.clear();
    EXPECT_TRUE(reserved.empty());
}

} // namespace
} // namespace orvane::test
