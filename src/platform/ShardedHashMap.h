#pragma once
// A hash table kept in shards, each a table of its own that grows on its own.
// A std::unordered_map of a million entries takes the room of its buckets
// (8 MB, zeroed) and files every entry again within the one insert or
// reserve that finds it too small: a large part of a second on a busy
// machine. Here no step takes or files more than one shard's share, so a
// table filled an entry a slice at a time never holds the event loop
// however large it grows.
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

namespace orvane {

template <class Value>
class ShardedHashMap {
public:
    static constexpr size_t ShardCount = 64;
    using Map = std::unordered_map<std::string, Value>;

    // The value of the key; null when there is none.
    const Value* find(const std::string& key) const
    {
        const Map& m = shardOf(key);
        const auto it = m.find(key);
        return it == m.end() ? nullptr : &it->second;
    }
    Value* find(const std::string& key) { return const_cast<Value*>(std::as_const(*this).find(key)); }
    // The value of the key, made empty when there is none.
    Value& operator[](const std::string& key) { return shardOf(key)[key]; }
    // The value of the key, made from args when there is none; the value
    // and whether it was made.
    template <class... Args>
    std::pair<Value*, bool> try_emplace(const std::string& key, Args&&... args)
    {
        auto [it, made] = shardOf(key).try_emplace(key, std::forward<Args>(args)...);
        return {&it->second, made};
    }
    // Room for count entries in all (for a table built in one go).
    void reserve(size_t count)
    {
        for (Map& m : m_shards)
            m.reserve(count / ShardCount + 1);
    }
    size_t size() const
    {
        size_t n = 0;
        for (const Map& m : m_shards)
            n += m.size();
        return n;
    }
    bool empty() const { return size() == 0; }
    // The shards themselves (to let them go one by one).
    std::array<Map, ShardCount>& shards() { return m_shards; }

private:
    // The top bits of the hash choose the shard: the shard's own table files
    // by the hash modulo its size, so the two do not go together.
    Map& shardOf(const std::string& key) { return m_shards[std::hash<std::string>{}(key) >> 58]; }
    const Map& shardOf(const std::string& key) const { return m_shards[std::hash<std::string>{}(key) >> 58]; }

    std::array<Map, ShardCount> m_shards;
};

} // namespace orvane
