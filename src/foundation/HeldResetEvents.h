#pragma once
// UnAssociatedResetEvents: the reset events held for their alarm, in the
// order they were held. It reads like a list of std::shared_ptr<cAlarm>
// (size, begin/end, front, back, clear). Each event is filed under the key
// of the alarms it can reset (its translation file and ID code, KeyOf), its
// file number and its arrival, so that
//   - the events that a newly waiting alarm may reset are found by key, not
//     by a walk over every held event;
//   - whether a file number is taken by a held event is one look-up;
//   - the events whose time is up are the oldest by arrival;
//   - taking one out leaves the others where they are.
// Whoever files an alarm as waiting for its reset tells the list the keys
// of that alarm (Touch); a release pass looks at the events held under the
// keys touched since the last one. The alarm model makes the keys
// (alarms/store/EventStore.h) and runs the passes (alarms/intake/ResetMatching.h).
#include "foundation/SlicedJob.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orvane {

class cAlarm;

class HeldResetEventList {
    struct Entry {
        std::shared_ptr<cAlarm> alarm;
        std::string key;
        int32_t fileNumber = -1;
        int64_t arrivedMs = 0;
    };
    using Entries = std::map<uint64_t, Entry>;

public:
    using value_type = std::shared_ptr<cAlarm>;
    // The place of an event in the list: the order it was held in.
    using Ticket = uint64_t;

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = HeldResetEventList::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;
        const_iterator() = default;
        reference operator*() const { return m_it->second.alarm; }
        pointer operator->() const { return &m_it->second.alarm; }
        const_iterator& operator++()
        {
            ++m_it;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_it;
            return before;
        }
        const_iterator& operator--()
        {
            --m_it;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_it == other.m_it; }
        bool operator!=(const const_iterator& other) const { return m_it != other.m_it; }
        Ticket ticket() const { return m_it->first; }

    private:
        friend class HeldResetEventList;
        explicit const_iterator(Entries::const_iterator it) : m_it(it) {}
        Entries::const_iterator m_it;
    };
    using iterator = const_iterator;

    HeldResetEventList() = default;
    HeldResetEventList(const HeldResetEventList&) = delete;
    HeldResetEventList& operator=(const HeldResetEventList&) = delete;

    // The key of the events an alarm of this translation file and ID code
    // (or reset ID code) can reset.
    static std::string KeyOf(std::string_view TranslationFile, std::string_view IdCode);

    // ---- reading, as a list --------------------------------------------------
    size_t size() const noexcept { return m_entries.size(); }
    bool empty() const noexcept { return m_entries.empty(); }
    const_iterator begin() const { return const_iterator(m_entries.begin()); }
    const_iterator end() const { return const_iterator(m_entries.end()); }
    const value_type& front() const { return m_entries.begin()->second.alarm; }
    const value_type& back() const { return m_entries.rbegin()->second.alarm; }

    // ---- membership ------------------------------------------------------------
    // Holds the event at the end, under Key, with its file number (-1: none
    // kept for it) and its arrival (ms on the date's clock).
    void Hold(value_type Event, std::string Key, int32_t FileNumber, int64_t ArrivedMs);
    // Takes the event out; false when it is not held.
    bool Remove(Ticket Held);
    bool Holds(Ticket Held) const { return m_entries.count(Held) != 0; }
    const value_type* Find(Ticket Held) const;
    void clear();

    // ---- questions -------------------------------------------------------------
    // A held event keeps this file number.
    bool FileNumberHeld(int32_t FileNumber) const { return m_fileNumbers.count(FileNumber) != 0; }
    // An alarm of these keys now waits for its reset: the events held under
    // them may now reset it. Only noted while events are held (an event is
    // matched against every alarm when it is held).
    void Touch(std::string Key);
    // Every held event is to be matched again (after a load).
    void TouchAll() { m_allTouched = !m_entries.empty(); }
    bool Touched() const { return m_allTouched || !m_touched.empty(); }
    // The events held under the keys touched since the last call, and those
    // that arrived before ArrivedBeforeMs (none when it is 0 or less), in
    // the order they were held. Forgets the touched keys.
    std::vector<Ticket> TakeDue(int64_t ArrivedBeforeMs = 0);

    // The release of events whose time is up, a slice at a time.
    SlicedJob ReleaseJob{"job releasing held reset events", 8};

private:
    Entries m_entries;
    uint64_t m_next = 1;
    std::unordered_map<std::string, std::set<Ticket>> m_byKey;
    std::unordered_map<int32_t, uint32_t> m_fileNumbers;
    std::set<std::pair<int64_t, Ticket>> m_byArrival;
    std::unordered_set<std::string> m_touched;
    bool m_allTouched = false;
};

} // namespace orvane
