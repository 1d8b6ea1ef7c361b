#pragma once
// A hash table kept in shards, each a table of its own that grows on its own.
// A std::unordered_map of a million entries takes the room of its buckets
// (8 MB, zeroed) and files every entry again within the one insert or
// reserve that finds it too small: a large part of a second on a busy
// machine. Here no step takes or files more than one shard's share, so a
// table filled an entry a slice at a time never holds the event loop
// however large it grows. A table told beforehand how many entries it will
// hold (Plan) takes as many shards as keep each at MostPerShard entries, so
// that a shard's share stays the same at any size; one not told has
// ShardCount shards.
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane {

template <class Value>
class ShardedHashMap {
public:
    static constexpr size_t ShardCount = 64;
    static constexpr size_t MostPerShard = 16384;
    using Map = std::unordered_map<std::string, Value>;

    ShardedHashMap() : m_shards(ShardCount) {}
    // What is moved from is left with no shards: it takes its first ones
    // when a key is put in, and answers as empty until then.
    ShardedHashMap(ShardedHashMap&& other) noexcept
        : m_shards(std::move(other.m_shards)), m_shift(std::exchange(other.m_shift, 64 - ShardBits))
    {
        other.m_shards.clear();
    }
    ShardedHashMap& operator=(ShardedHashMap&& other) noexcept
    {
        m_shards = std::move(other.m_shards);
        m_shift = std::exchange(other.m_shift, 64 - ShardBits);
        other.m_shards.clear();
        return *this;
    }

    // Shards enough for count entries at most MostPerShard each (a power of
    // two, ShardCount at least). Only an empty table changes its shards.
    void Plan(size_t count)
    {
        if (!empty())
            return;
        int bits = ShardBits;
        while ((size_t(1) << bits) * MostPerShard < count && bits < 40)
            ++bits;
        if (size_t(1) << bits == m_shards.size() && m_shift == 64 - bits)
            return;
        m_shards = std::vector<Map>(size_t(1) << bits);
        m_shift = 64 - bits;
    }

    // The value of the key; null when there is none.
    const Value* find(const std::string& key) const
    {
        if (m_shards.empty())
            return nullptr;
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
        Plan(count);
        for (Map& m : m_shards)
            m.reserve(count / m_shards.size() + 1);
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
    std::vector<Map>& shards() { return m_shards; }
    const std::vector<Map>& shards() const { return m_shards; }

private:
    static constexpr int ShardBits = 6;
    static_assert(size_t(1) << ShardBits == ShardCount);
    static_assert(sizeof(size_t) == 8, "the shard is chosen by the top bits of a 64-bit hash");

    // The top bits of the hash choose the shard: the shard's own table files
    // by the hash modulo its size, so the two do not go together.
    size_t shardIndex(const std::string& key) const { return std::hash<std::string>{}(key) >> m_shift; }
    Map& shardOf(const std::string& key)
    {
        if (m_shards.empty())
            m_shards.resize(ShardCount);
        return m_shards[shardIndex(key)];
    }
    const Map& shardOf(const std::string& key) const { return m_shards[shardIndex(key)]; }

    std::vector<Map> m_shards;
    int m_shift = 64 - ShardBits;
};

} // namespace orvane
