/*
 * Keeps held events in one map by ticket, beside indexes by key, file number and arrival. Hold
 * fills them all and Remove undoes them all, so a change to one has to be made in step with the
 * others. Touch notes keys between passes, and TakeDue turns the notes into tickets; it takes no
 * event out, so an event stays held until Remove or clear.
 */
#include "foundation/HeldResetEvents.h"

#include <algorithm>

namespace orvane {

// "AB" with "C" gives "2:ABC", while "A" with "BC" gives "1:ABC".
std::string HeldResetEventList::KeyOf(std::string_view TranslationFile, std::string_view IdCode)
{
    // The length in front: no two pairs of texts give the same key.
    std::string key = std::to_string(TranslationFile.size());
    key += ':';
    key.append(TranslationFile);
    key.append(IdCode);
    return key;
}

void HeldResetEventList::Hold(value_type Event, std::string Key, int32_t FileNumber, int64_t ArrivedMs)
{
    const Ticket ticket = m_next++;
    m_byKey[Key].insert(ticket);
    if (FileNumber >= 0)
        ++m_fileNumbers[FileNumber];
    m_byArrival.emplace(ArrivedMs, ticket);
    // Tickets only grow, so the end is the right hint. Key is moved last, after the index took its
    // copy.
    m_entries.emplace_hint(m_entries.end(), ticket, Entry{std::move(Event), std::move(Key), FileNumber, ArrivedMs});
}

bool HeldResetEventList::Remove(Ticket Held)
{
    const auto it = m_entries.find(Held);
    if (it == m_entries.end())
        return false;
    const Entry& e = it->second;
    if (const auto k = m_byKey.find(e.key); k != m_byKey.end()) {
        k->second.erase(Held);
        if (k->second.empty())
            m_byKey.erase(k);
    }
    // Several events may share a number; it stays taken until the count reaches 0.
    if (e.fileNumber >= 0)
        if (const auto n = m_fileNumbers.find(e.fileNumber); n != m_fileNumbers.end() && --n->second == 0)
            m_fileNumbers.erase(n);
    m_byArrival.erase({e.arrivedMs, Held});
    // e refers into this entry, so the erase follows its last use.
    m_entries.erase(it);
    if (m_entries.empty()) {
        m_touched.clear();
        m_allTouched = false;
    }
    return true;
}

const HeldResetEventList::value_type* HeldResetEventList::Find(Ticket Held) const
{
    const auto it = m_entries.find(Held);
    return it == m_entries.end() ? nullptr : &it->second.alarm;
}

// m_next runs on, so an old ticket never names a later event.
void HeldResetEventList::clear()
{
    m_entries.clear();
    m_byKey.clear();
    m_fileNumbers.clear();
    m_byArrival.clear();
    m_touched.clear();
    m_allTouched = false;
}

void HeldResetEventList::Touch(std::string Key)
{
    if (m_entries.empty() || m_allTouched)
        return;
    if (m_byKey.count(Key))
        m_touched.insert(std::move(Key));
}

std::vector<HeldResetEventList::Ticket> HeldResetEventList::TakeDue(int64_t ArrivedBeforeMs)
{
    std::vector<Ticket> due;
    if (m_allTouched) {
        due.reserve(m_entries.size());
        for (const auto& [ticket, entry] : m_entries)
            due.push_back(ticket);
    } else {
        for (const std::string& key : m_touched)
            if (const auto k = m_byKey.find(key); k != m_byKey.end())
                due.insert(due.end(), k->second.begin(), k->second.end());
        if (ArrivedBeforeMs > 0)
            for (auto it = m_byArrival.begin(); it != m_byArrival.end() && it->first < ArrivedBeforeMs; ++it)
                due.push_back(it->second);
        // An event can be due both by key and by arrival. Sorting restores the held order and puts
        // such doubles side by side for unique.
        std::sort(due.begin(), due.end());
        due.erase(std::unique(due.begin(), due.end()), due.end());
    }
    m_touched.clear();
    m_allTouched = false;
    return due;
}

} // namespace orvane
