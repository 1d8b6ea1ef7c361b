// A table in shards answers as one table does: every key put in is found
// with its value, a key never put in is not, the first value of a key
// stays, and its size counts every shard.
#include "platform/ShardedHashMap.h"

#include <gtest/gtest.h>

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

} // namespace
