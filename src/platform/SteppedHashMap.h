#pragma once
// A hash table that grows in steps. A std::unordered_map that fills up
// rebuilds its whole table within the one insert that found it full: at a
// million entries that insert holds the event loop for a good part of a
// second. This one starts a table twice the size instead and moves its
// entries over a few at a time with each change that follows, so no insert
// pays for more than the new table's empty buckets. Until the move is over
// an entry is in one of the two tables: a look-up asks both.
//
// Entries never move in memory (whole nodes are handed from one table to the
// other), so pointers to them stay valid as long as the entry is there.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

namespace orvane {

template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class SteppedHashMap {
public:
    using Map = std::unordered_map<Key, Value, Hash, Equal>;
    using value_type = typename Map::value_type;

    size_t size() const noexcept { return m_now.size() + m_old.size(); }
    bool empty() const noexcept { return size() == 0; }
    // The room of the table entries go into (its buckets).
    size_t bucket_count() const noexcept { return m_now.bucket_count(); }
    // How many entries the table holds before it grows.
    size_t capacity() const noexcept { return room(m_now); }
    // Entries still to move from the table outgrown.
    size_t moving() const noexcept { return m_old.size(); }

    // The entry of this key; null when there is none.
    value_type* findEntry(const Key& key)
    {
        if (auto it = m_now.find(key); it != m_now.end())
            return &*it;
        if (m_old.empty())
            return nullptr;
        const auto it = m_old.find(key);
        return it == m_old.end() ? nullptr : &*it;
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
        step();
        if (value_type* e = findEntry(key))
            return {e, false};
        makeRoom();
        return {&*m_now.try_emplace(std::forward<K>(key), std::forward<Args>(args)...).first, true};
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
        step();
        if (m_now.erase(key) != 0)
            return 1;
        return m_old.empty() ? 0 : m_old.erase(key);
    }
    void clear()
    {
        m_now.clear();
        m_old.clear();
    }
    // Room for this many entries. A table that has them already stays as it
    // is; otherwise the entries move into one of that size with the changes
    // that follow (unless a move is under way: then the table grows as it
    // fills).
    void reserve(size_t entries)
    {
        if (entries <= room(m_now) || !m_old.empty())
            return;
        if (m_now.empty()) {
            m_now.reserve(entries);
            return;
        }
        startMove(entries);
    }

    // Calls visit(key, value) for every entry, in no particular order.
    template <class Visit>
    void forEach(Visit&& visit) const
    {
        for (const auto& [k, v] : m_old)
            visit(k, v);
        for (const auto& [k, v] : m_now)
            visit(k, v);
    }

private:
    // Entries moved with each change: the outgrown table is empty long
    // before the new one (at least twice its size) fills.
    static constexpr int StepEntries = 4;

    static size_t room(const Map& m)
    {
        return size_t(double(m.bucket_count()) * double(m.max_load_factor()));
    }

    void step()
    {
        for (int i = 0; i < StepEntries && !m_old.empty(); ++i)
            m_now.insert(m_old.extract(m_old.begin()));
    }

    // Before an entry goes into the table: a full one is outgrown.
    void makeRoom()
    {
        if (m_now.size() + 1 <= room(m_now))
            return;
        startMove(2 * (size() + 1));
    }

    void startMove(size_t entries)
    {
        Map fresh;
        fresh.max_load_factor(m_now.max_load_factor());
        fresh.reserve(std::max(entries, 2 * (size() + 1)));
        // Entries of an earlier move still waiting go now (the moves keep
        // ahead of the inserts, so normally there are none).
        while (!m_old.empty())
            fresh.insert(m_old.extract(m_old.begin()));
        m_old.swap(m_now);
        m_now.swap(fresh);
    }

    Map m_now;  // where new entries go
    Map m_old;  // the table outgrown, emptied a few entries a change
};

} // namespace orvane
