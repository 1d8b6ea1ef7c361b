// A table in shards answers as one table does: every key put in is found
// with its value, a key never put in is not, the first value of a key
// stays, and its size counts every shard.
#include "platform/ShardedHashMap.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <unordered_map>
#include <vector>

using namespace orvane;

namespace {

TEST(ShardedHashMap, AnswersAsOneTableDoesOverManyKeys)
{
    ShardedHashMap<int> sharded;
    std::unordered_map<std::string, int> plain;
    for (int i = 0; i < 100000; ++i) {
        // Keys alike but for their last characters, and some twice.
        const std::string key = "10000" + std::to_string(i % 70000);
        const auto [value, made] = sharded.try_emplace(key, i);
        EXPECT_EQ(made, plain.try_emplace(key, i).second) << key;
        EXPECT_EQ(*value, plain.at(key)) << key;
    }
    EXPECT_EQ(sharded.size(), plain.size());
    for (const auto& [key, value] : plain) {
        const int* found = sharded.find(key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(*found, value) << key;
    }
    EXPECT_EQ(sharded.find("20000"), nullptr);
    EXPECT_EQ(sharded.find(""), nullptr);
    size_t inShards = 0;
    size_t emptyShards = 0;
    for (const auto& shard : sharded.shards()) {
        inShards += shard.size();
        emptyShards += shard.empty() ? 1 : 0;
    }
    EXPECT_EQ(inShards, plain.size());
    EXPECT_EQ(emptyShards, 0u) << "the keys spread over the shards";
}

TEST(ShardedHashMap, ListsByKeyGrowInPlace)
{
    ShardedHashMap<std::vector<int>> positions;
    EXPECT_TRUE(positions.empty());
    for (int i = 0; i < 10; ++i)
        positions[i % 2 ? "odd" : "even"].push_back(i);
    EXPECT_EQ(positions.size(), 2u);
    EXPECT_EQ(*positions.find("even"), (std::vector<int>{0, 2, 4, 6, 8}));
    EXPECT_EQ(*positions.find("odd"), (std::vector<int>{1, 3, 5, 7, 9}));
    positions.reserve(1000);
    EXPECT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions.find("even")->size(), 5u);
}

// A table told it will hold more than its shards' shares takes shards
// enough that none holds more than its share, at any size; it answers as
// one table does whatever its shards, and one moved from answers as empty
// and takes keys again.
TEST(ShardedHashMap, APlannedTableKeepsEveryShardWithinItsShare)
{
    struct Case {
        size_t planned;
        size_t keys;
    };
    for (const Case c : {Case{0, 1000}, Case{4 * 1024 * 1024, 200000}, Case{64 * 1024 * 1024, 20000}}) {
        ShardedHashMap<int> table;
        table.Plan(c.planned);
        EXPECT_GE(table.shards().size() * ShardedHashMap<int>::MostPerShard, c.planned) << c.planned;
        EXPECT_GE(table.shards().size(), ShardedHashMap<int>::ShardCount);
        for (size_t i = 0; i < c.keys; ++i)
            table.try_emplace("7" + std::to_string(i), int(i));
        // Planned for more than it holds: every shard holds a little of it.
        size_t fullest = 0;
        for (const auto& shard : table.shards())
            fullest = std::max(fullest, shard.size());
        EXPECT_LE(fullest, 2 * c.keys / table.shards().size() + 16) << c.planned;
        EXPECT_EQ(table.size(), c.keys);
        for (size_t i = 0; i < c.keys; i += 97)
            ASSERT_NE(table.find("7" + std::to_string(i)), nullptr) << i;
        EXPECT_EQ(table.find("8"), nullptr);
        // Planned again with keys in it: nothing moves.
        const size_t shards = table.shards().size();
        table.Plan(c.planned * 4 + 1);
        EXPECT_EQ(table.shards().size(), shards);
        ASSERT_NE(table.find("70"), nullptr);

        ShardedHashMap<int> taken(std::move(table));
        EXPECT_EQ(taken.size(), c.keys);
        EXPECT_EQ(*taken.find("71"), 1);
        EXPECT_TRUE(table.empty());
        EXPECT_EQ(table.find("71"), nullptr);
        table.try_emplace("71", 5);
        EXPECT_EQ(*table.find("71"), 5);
    }
}

} // namespace
