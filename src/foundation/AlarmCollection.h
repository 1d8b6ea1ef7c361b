#pragma once
// AlarmCollection: every alarm of both alarm lists in collection order
// (oldest first, as presented or loaded). It reads like a vector of
// std::shared_ptr<cAlarm>; the alarm model keeps an index over it
// (alarms/store/AlarmIndex.h) that answers the questions asked of all alarms (each
// new alarm's reset and repeat questions, look-ups by file number, the
// paging link's pending alarms), with the same first match and order as a
// walk from position 0.
//
// How to change alarms (everyone who adds, removes or edits an alarm):
// - Membership and order change only through this class: push_back, insert,
//   erase, clear and assign. It hands its alarms out as const shared_ptr, so
//   no position can be replaced behind its back.
// - An alarm's fields are written directly, as before
//   (alarm->m_Status = Closed). The fields the index is keyed on, m_Status,
//   m_IdCode, m_ResetIdCode, m_TranslationFile, m_ProtocolType, m_TypeCode,
//   m_ResetTypeCode, m_SIAAddress, m_SIADataCode, m_TranslatedPrio,
//   m_FilePointer and m_SentToNimbus, re-file the alarm in the index on
//   every write (alarms/AlarmKeyFields.h). Writing one of them through a
//   plain reference does not compile; assign the new value instead. Assigning
//   a whole alarm (*alarm = received) works the same way.
// - Nothing else is needed: no "changed" call, no rebuild.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

class cAlarm;
class IndexedAlarmCollection;

// What the collection tells its index. The index gives each alarm a tag,
// which the collection keeps with it and hands back when the alarm leaves.
class AlarmCollectionIndex {
public:
    virtual ~AlarmCollectionIndex() = default;
    // The alarm now stands at position (the later ones moved up by one).
    virtual void* Added(const std::shared_ptr<cAlarm>& alarm, size_t position) = 0;
    // The alarm with this tag has left the collection.
    virtual void Removed(void* tag) = 0;
};

class IndexedAlarmCollection {
public:
    using value_type = std::shared_ptr<cAlarm>;
    using Alarms = std::vector<value_type>;
    using const_iterator = Alarms::const_iterator;
    using iterator = const_iterator;
    using size_type = size_t;
    using const_reference = const value_type&;
    using reference = const value_type&;

    IndexedAlarmCollection();
    ~IndexedAlarmCollection();
    IndexedAlarmCollection(const IndexedAlarmCollection&) = delete;
    IndexedAlarmCollection& operator=(const IndexedAlarmCollection&) = delete;

    // ---- reading, as a vector ---------------------------------------------
    size_t size() const noexcept { return m_alarms.size() - m_first; }
    bool empty() const noexcept { return size() == 0; }
    const value_type& operator[](size_t i) const noexcept
    {
        ++m_reads;
        return m_alarms[m_first + i];
    }
    const value_type& at(size_t i) const
    {
        ++m_reads;
        return m_alarms.at(m_first + i);
    }
    const value_type& front() const noexcept { return m_alarms[m_first]; }
    const value_type& back() const noexcept { return m_alarms.back(); }
    // The alarms (and their tags) read by position so far: what walks over
    // the collection cost, counted for tests and benchmarks.
    uint64_t Reads() const noexcept { return m_reads; }
    const_iterator begin() const noexcept { return m_alarms.begin() + std::ptrdiff_t(m_first); }
    const_iterator end() const noexcept { return m_alarms.end(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    // A copy of the list, for a walk that must not see later changes.
    Alarms alarms() const
    {
        m_reads += size();
        return Alarms(begin(), end());
    }
    operator Alarms() const { return alarms(); }
    friend bool operator==(const IndexedAlarmCollection& a, const Alarms& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    // ---- membership ---------------------------------------------------------
    void push_back(value_type alarm);
    // Room for this many alarms, so that many coming at once do not move
    // the list while they come.
    void reserve(size_t alarms)
    {
        m_alarms.reserve(m_first + alarms);
        m_tags.reserve(m_first + alarms);
    }
    // Inserts before position (size() appends).
    void insert(size_t position, value_type alarm);
    const_iterator insert(const_iterator position, value_type alarm);
    void erase(size_t position);
    const_iterator erase(const_iterator position);
    // Removes the alarms at these positions (as they are before the call;
    // any order, a position named twice counts once) in one pass.
    void EraseAt(std::vector<size_t> positions);
    void clear();
    // Replaces every alarm by these, in this order.
    void assign(Alarms alarms);
    // Grows with every change of membership or order: what was made from
    // the alarms held is stale once this has moved.
    uint64_t Changes() const noexcept { return m_changes; }

    // ---- places -------------------------------------------------------------
    // A place between two alarms that stays between the same alarms while
    // alarms come and go: an alarm removed before it moves it up by one, one
    // inserted before it down by one, one added at it stands after it; clear
    // and assign move it to 0. A walk a slice at a time over the alarms held
    // at one moment keeps its own place and the end of those alarms so,
    // without copying the list.
    struct Place {
        size_t position = 0;
    };
    // A place before the alarm at position (size() for the end), kept right
    // for as long as the caller holds it.
    std::shared_ptr<Place> MakePlace(size_t position) const;

    // The program ends: the alarms and the index are left to go with the
    // process, at once, instead of being taken out of the index and freed
    // one by one (seconds at a million alarms). The collection is empty
    // afterwards. A build that frees everything at its end (a sanitizer
    // build, whose leak check looks at all of it) keeps them, to be freed
    // with the collection as before.
    void LeaveToExit();

    // ---- the index ------------------------------------------------------------
    // The index the alarm model keeps; none until it is first asked for.
    // One installed in steps is told the alarms it does not know yet first.
    AlarmCollectionIndex* Index() const
    {
        indexAll();
        return m_index.get();
    }
    // Whether an index is installed (known to all alarms or not yet).
    bool HasIndex() const noexcept { return bool(m_index); }
    // Installs the index and tells it every alarm held, in order.
    void SetIndex(std::unique_ptr<AlarmCollectionIndex> index) const;
    // Installs the index and tells it no alarm yet: FileIntoIndex tells it
    // the next ones in order, a few at a time. Until it knows them all,
    // asking for the index or changing the alarms tells it the rest first,
    // so no question and no change ever meets an index that misses one.
    void SetIndexInSteps(std::unique_ptr<AlarmCollectionIndex> index) const;
    // Tells the index up to count more alarms; true once it knows them all.
    bool FileIntoIndex(size_t count) const;
    // The tag the index gave the alarm at position (null before it did).
    void* TagAt(size_t position) const noexcept
    {
        ++m_reads;
        return m_tags[m_first + position];
    }

private:
    void compact();
    // The places after position move by one: an alarm was inserted at it
    // (+1), or the alarm at it removed (-1).
    void movePlaces(size_t position, int by);
    // The places after the removed positions (ascending) move up by as many.
    void placesRemoved(const std::vector<size_t>& positions);
    void placesToStart();
    void* added(size_t position);
    // Before a change: the index is told every alarm first.
    void indexAll() const
    {
        if (m_indexing)
            FileIntoIndex(size());
    }

    // The alarms are m_alarms from position m_first on: removing the oldest
    // alarms (trimming, purging) only moves this start instead of every
    // alarm behind them. m_tags runs parallel to m_alarms.
    Alarms m_alarms;
    mutable std::vector<void*> m_tags;
    size_t m_first = 0;
    uint64_t m_changes = 0;
    mutable uint64_t m_reads = 0;
    mutable std::vector<std::weak_ptr<Place>> m_places;
    // An index is a cache over the alarms: asking for it may make it.
    mutable std::unique_ptr<AlarmCollectionIndex> m_index;
    // While an index installed in steps is being told the alarms: how many
    // from the start it knows (no change comes in between: a change tells
    // it the rest first).
    mutable bool m_indexing = false;
    mutable size_t m_indexed = 0;
};

} // namespace orvane
