// The hash table that grows in steps: no insert rebuilds the table of all
// entries, nor even the table of one shard, every entry stays where it is
// in memory and is found throughout.
#include "platform/SteppedHashMap.h"

#include "common/FreshPages.h"
#include "foundation/SlicedJob.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

TEST(SteppedHashMap, GrowsWithoutRebuildingAndFindsEveryEntry)
{
    constexpr int count = 60000;
    SteppedHashMap<std::string, int> map;
    std::vector<const std::pair<const std::string, int>*> where;
    size_t moves = 0;
    for (int i = 0; i < count; ++i) {
        const size_t movingBefore = map.moving();
        const size_t sizeBefore = map.size();
        const auto [entry, made] = map.try_emplace("K" + std::to_string(i), i);
        ASSERT_TRUE(made);
        where.push_back(entry);
        ASSERT_EQ(map.size(), sizeBefore + 1);
        if (map.moving() > movingBefore) {
            // A new table for one shard: the one it outgrew is handed over
            // whole, none of its entries filed again, and it holds a shard's
            // share of the entries, not all of them.
            ASSERT_LE(map.moving() - movingBefore, std::max<size_t>(64, sizeBefore / 16)) << "insert " << i;
            ++moves;
        } else {
            // A few entries a change.
            ASSERT_LE(movingBefore - map.moving(), 4u) << "insert " << i;
        }
        if (i % 997 == 0) {
            for (int k = 0; k <= i; k += 101)
                ASSERT_EQ(map.findEntry("K" + std::to_string(k)), where[size_t(k)]) << k << " after " << i;
        }
    }
    EXPECT_GE(moves, (5 * SteppedHashMap<std::string, int>::ShardCount)) << "every shard grew";
    // Changes of any kind move the rest over; removed entries are gone.
    for (int i = 0; i < count; i += 2)
        EXPECT_EQ(map.erase("K" + std::to_string(i)), 1u);
    EXPECT_EQ(map.size(), size_t(count / 2));
    EXPECT_EQ(map.moving(), 0u);
    for (int i = 0; i < count; ++i) {
        const int* v = map.find("K" + std::to_string(i));
        if (i % 2)
            ASSERT_TRUE(v && *v == i && map.findEntry("K" + std::to_string(i)) == where[size_t(i)]) << i;
        else
            ASSERT_EQ(v, nullptr) << i;
    }
    // An entry removed by its own key (as the index does) while a move is
    // under way. A map that never moves its entries over in steps fails
    // here after as many inserts as the map above took, rather than
    // looking for a move for ever.
    SteppedHashMap<std::string, int> own;
    int inserted = 0;
    for (; inserted < count && (own.moving() == 0 || inserted < 100); ++inserted)
        own.try_emplace("O" + std::to_string(inserted), inserted);
    ASSERT_GT(own.moving(), 0u) << "no move under way after " << inserted << " inserts";
    const size_t before = own.size();
    own.try_emplace("new", 1);
    const auto* entry = own.findEntry("new");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(own.erase(entry->first), 1u);
    EXPECT_EQ(own.size(), before);
    EXPECT_FALSE(own.contains("new"));

    size_t visited = 0;
    map.forEach([&](const std::string&, int v) { visited += v % 2 ? 1 : 0; });
    EXPECT_EQ(visited, size_t(count / 2));
}

// A million names filed a few hundred an item, as the listing of a folder of
// a million alarm files files them: no item takes more than a megabyte of
// fresh memory, where a table that grows whole zeroes the room of two
// million buckets within one insert.
TEST(SteppedHashMap, AMillionEntriesTakeLittleFreshMemoryAnItem)
{
    const char* whyNot = nullptr;
    if (!FreshPagesAreCounted(&whyNot))
        GTEST_SKIP() << whyNot;
    constexpr int count = 1000000;
    constexpr int perItem = 256;
    SteppedHashMap<QString, QString> names;
    int next = 0;
    size_t items = 0;
    const size_t most = MostFreshPagesInOneItem(
        [&](SliceBudget& budget) {
            while (next < count) {
                if (budget.Spent())
                    return false;
                for (const int end = std::min(count, next + perItem); next < end; ++next) {
                    const QString name = QStringLiteral("A%1.eve").arg(next, 7, 10, QLatin1Char('0'));
                    names.try_emplace(name.toCaseFolded(), name);
                }
            }
            return true;
        },
        &items);
    EXPECT_LE(most, FreshPagesAnItem) << "of " << items << " items";
    EXPECT_EQ(names.size(), size_t(count));
    EXPECT_NE(names.find(QStringLiteral("a0765432.eve")), nullptr);
}

} // namespace
} // namespace orvane::test
