#pragma once
// A hash table that grows in steps. A std::unordered_map that fills up
// rebuilds its whole table within the one insert that found it full: at a
// million entries that insert holds the event loop for a good part of a
// second, and even the room of the larger table alone (its buckets, zeroed
// at once: 16 MB for two million) is thousands of fresh pages, each dear on
// a machine short of free memory. So the table is kept in shards, each a
// table of its own chosen by the key's hash, and a full shard does not
// rebuild itself within the one insert that found it full: it starts a
// table twice its size instead and moves its entries over a few at a time
// with each change of that shard that follows. No insert pays for more than
// one shard's new buckets, a sixty-fourth of the whole table's. Until a
// shard's move is over an entry is in one of its two tables: a look-up asks
// both.
//
// Entries never move in memory (whole nodes are handed from one table to the
// other), so pointers to them stay valid as long as the entry is there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane {

template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class SteppedHashMap {
public:
    using Map = std::unordered_map<Key, Value, Hash, Equal>;
    using value_type = typename Map::value_type;
    static constexpr int ShardBits = 6;
    static constexpr size_t ShardCount = size_t(1) << ShardBits;

    size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    // The room of the tables entries go into (their buckets).
    size_t bucket_count() const noexcept
    {
        size_t n = 0;
        for (const Shard& s : m_shards)
            n += s.now.bucket_count();
        return n;
    }
    // The room of each shard's table (none before the first entry).
    std::vector<size_t> ShardBucketCounts() const
    {
        std::vector<size_t> counts;
        for (const Shard& s : m_shards)
            counts.push_back(s.now.bucket_count());
        return counts;
    }
    // Entries still to move from the tables outgrown.
    size_t moving() const noexcept
    {
        size_t n = 0;
        for (const Shard& s : m_shards)
            n += s.old.size();
        return n;
    }

    // The entry of this key; null when there is none.
    value_type* findEntry(const Key& key)
    {
        if (m_shards.empty())
            return nullptr;
        return shardOf(key).findEntry(key);
    }
    const value_type* findEntry(const Key& key) const { return const_cast<SteppedHashMap*>(this)->findEntry(key); }
    Value* find(const Key& key)
    {
        value_type* e = findEntry(key);
        return e ? &e->second : nullptr;
    }
    const Value* find(const Key& key) const
    {
        const value_type* e = findEntry(key);
        return e ? &e->second : nullptr;
    }
    bool contains(const Key& key) const { return findEntry(key) != nullptr; }

    // The entry of this key, made from args when there is none; true when
    // it was made.
    template <class K, class... Args>
    std::pair<value_type*, bool> try_emplace(K&& key, Args&&... args)
    {
        if (m_shards.empty())
            m_shards.resize(ShardCount);
        Shard& shard = shardOf(key);
        shard.step();
        // With nothing left to move and room for one more, the table's own
        // look-up and insert are one (no second look for the key).
        if (shard.old.empty() && !shard.needsRoom(m_planned / ShardCount)) {
            const auto [it, made] = shard.now.try_emplace(std::forward<K>(key), std::forward<Args>(args)...);
            m_size += made ? 1 : 0;
            return {&*it, made};
        }
        if (value_type* e = shard.findEntry(key))
            return {e, false};
        shard.makeRoom(m_planned / ShardCount);
        ++m_size;
        return {&*shard.now.try_emplace(std::forward<K>(key), std::forward<Args>(args)...).first, true};
    }
    template <class K, class V>
    void insert_or_assign(K&& key, V&& value)
    {
        auto [e, made] = try_emplace(std::forward<K>(key));
        (void)made;
        e->second = std::forward<V>(value);
    }
    // Removes the entry of this key; 1 when there was one. The key may be
    // the entry's own: it is not looked at once the entry is gone.
    size_t erase(const Key& key)
    {
        if (m_shards.empty())
            return 0;
        Shard& shard = shardOf(key);
        shard.step();
        const size_t gone = shard.now.erase(key) != 0 ? 1 : shard.old.empty() ? 0 : shard.old.erase(key);
        m_size -= gone;
        return gone;
    }
    void clear()
    {
        m_shards.clear();
        m_size = 0;
        m_planned = 0;
    }
    // Room for this many entries. Each shard takes its share when it next
    // takes an entry (a shard that has it already stays as it is), so that
    // no call takes the room of the whole table at once.
    void reserve(size_t entries) { m_planned = std::max(m_planned, entries); }

    // Grows the shard nearest to full ahead of need, when it has less room
    // left than a quarter of its entries or MinHeadroom: a caller that has
    // many tables fill at once grows one shard of one of them at a time, on
    // a schedule of its own, instead of several as they fill up. A shard of
    // a few entries grows as it fills (it costs next to nothing). True when
    // a shard grew.
    bool GrowAhead(size_t MinHeadroom)
    {
        Shard* nearest = nullptr;
        size_t nearestRoom = 0;
        double least = 0;
        for (Shard& s : m_shards) {
            const size_t entries = s.now.size();
            if (!s.old.empty() || entries < SmallShard)
                continue;
            const size_t want = entries + std::max(entries / 4, MinHeadroom);
            const double left = double(room(s.now)) - double(want);
            if (left < least) {
                least = left;
                nearest = &s;
                nearestRoom = 2 * want;
            }
        }
        if (!nearest)
            return false;
        nearest->startMove(nearestRoom);
        return true;
    }

    // Calls visit(key, value) for every entry, in no particular order.
    template <class Visit>
    void forEach(Visit&& visit) const
    {
        for (const Shard& s : m_shards) {
            for (const auto& [k, v] : s.old)
                visit(k, v);
            for (const auto& [k, v] : s.now)
                visit(k, v);
        }
    }

private:
    // Entries moved with each change of a shard: the outgrown table is empty
    // long before the new one (at least twice its size) fills.
    static constexpr int StepEntries = 4;
    // A shard of fewer entries is left to grow as it fills.
    static constexpr size_t SmallShard = 32;

    static size_t room(const Map& m) { return size_t(double(m.bucket_count()) * double(m.max_load_factor())); }

    struct Shard {
        Map now;  // where new entries go
        Map old;  // the table outgrown, emptied a few entries a change

        value_type* findEntry(const Key& key)
        {
            if (auto it = now.find(key); it != now.end())
                return &*it;
            if (old.empty())
                return nullptr;
            const auto it = old.find(key);
            return it == old.end() ? nullptr : &*it;
        }
        void step()
        {
            for (int i = 0; i < StepEntries && !old.empty(); ++i)
                now.insert(old.extract(old.begin()));
        }
        // Before an entry goes in: a full table is outgrown, and one short of
        // its share of a table reserved takes it.
        bool needsRoom(size_t share) const
        {
            return now.size() + 1 > room(now) || (share > room(now) && old.empty());
        }
        void makeRoom(size_t share)
        {
            if (needsRoom(share))
                startMove(std::max(share, 2 * (now.size() + old.size() + 1)));
        }
        void startMove(size_t entries)
        {
            Map fresh;
            fresh.max_load_factor(now.max_load_factor());
            fresh.reserve(entries);
            // Entries of an earlier move still waiting go now (the moves keep
            // ahead of the inserts, so normally there are none).
            while (!old.empty())
                fresh.insert(old.extract(old.begin()));
            if (now.empty()) {
                now.swap(fresh);
                return;
            }
            old.swap(now);
            now.swap(fresh);
        }
    };

    // The top bits of the key's hash, mixed (an identity hash of a number
    // leaves them empty), choose the shard; the shard's own table files by
    // the hash modulo its size, so the two do not go together.
    Shard& shardOf(const Key& key)
    {
        const uint64_t h = uint64_t(Hash{}(key)) * 0x9E3779B97F4A7C15ull;
        return m_shards[size_t(h >> (64 - ShardBits))];
    }

    std::vector<Shard> m_shards;  // none until the first entry
    size_t m_size = 0;
    size_t m_planned = 0;  // the entries reserve was told of
};

} // namespace orvane
