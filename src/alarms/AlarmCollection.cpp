/*
 * Keeps alarms in list order and answers, without a walk over the list, which of them wait for a
 * reset under an ID code and how many count as test alarms. Two parallel vectors hold the alarms
 * and their entries; an entry is also filed in hash buckets by key and counted by priority. An
 * alarm links back to its entries, so a change to its fields reaches the index through
 * AlarmKeyChanged, which refiles them. Buckets are sorted by the entries' order numbers, which
 * must rise along the list.
 */
#include "alarms/AlarmCollection.h"

#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

// One place in one collection. The same alarm may have several entries, in this or another
// collection. link allocates an entry; unlink or clear deletes it.
struct AlarmCollectionEntry {
    IndexedAlarmCollection* owner = nullptr;
    std::shared_ptr<cAlarm> alarm;
    // A sparse sort number, not the index: it rises along the list but leaves gaps, so it survives
    // inserts and erases elsewhere.
    int64_t order = 0;
    // The key of each family the entry is filed under, when filed.
    std::array<std::string, 6> keys;
    std::array<bool, 6> filed{};
    // The priority class as counted for the test-alarm count.
    bool counted = false;
    // At most one of minusOne and hasNumber is set. With neither, as for a priority of "2.5", the
    // entry adds to no count.
    bool minusOne = false;
    bool hasNumber = false;
    int32_t number = 0;
};

namespace {

// Room between the orders of neighbouring entries, so an alarm can be
// inserted between two others without renumbering the rest.
constexpr int64_t kOrderGap = int64_t(1) << 20;

// Key parts with their lengths in front, so that no two lists of texts
// give the same key, whatever bytes the texts hold.
void addPart(std::string& key, std::string_view part)
{
    // Without the lengths, "ab" with "c" and "a" with "bc" would both give "abc". The length is
    // stored as raw bytes, so a key suits lookups in memory, not storage.
    const uint32_t n = uint32_t(part.size());
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    key.append(part);
}

// The ID code goes in byte for byte, so "007" and "7" wait under different keys, unlike in
// repeatKey.
std::string waitKey(std::string_view translationFile, std::string_view idCode)
{
    std::string key;
    key.reserve(8 + translationFile.size() + idCode.size());
    addPart(key, translationFile);
    addPart(key, idCode);
    return key;
}

bool isWaiting(int16_t status) { return status == WaitingForReset || status == WaitingForResetCommented; }

// Relies on the numeric order of the status values: a status added between these two becomes
// active too.
bool isActive(int16_t status) { return status >= New && status <= WaitingForResetCommented; }

} // namespace

// Must run after a change to a field that refile reads, such as the status, an ID code or the
// translated priority; otherwise the alarm stays filed and counted under its old values. refile
// leaves the alarm's link list alone, so the loop may walk it directly.
void AlarmKeyChanged(cAlarm& alarm)
{
    for (AlarmCollectionEntry* e : alarm.m_CollectionLinks.m_entries)
        e->owner->refile(*e);
}

IndexedAlarmCollection::IndexedAlarmCollection() = default;

// Alarms are shared and may outlive the collection, so their links to its entries have to be taken
// out, not just the entries freed.
IndexedAlarmCollection::~IndexedAlarmCollection() { clear(); }

std::string IndexedAlarmCollection::repeatKey(std::string_view idCode, std::string_view translationFile,
                                              std::string_view protocolType, std::string_view typeCode,
                                              const std::string* siaAddress)
{
    // The ID code passes through StripLeadingZeros before it becomes part of the key, so filing
    // and lookup must both build their keys here.
    const std::string stripped = StripLeadingZeros(idCode, true);
    std::string key;
    key.reserve(20 + stripped.size() + translationFile.size() + protocolType.size() + typeCode.size() +
                (siaAddress ? siaAddress->size() : 0));
    addPart(key, stripped);
    addPart(key, translationFile);
    addPart(key, protocolType);
    addPart(key, typeCode);
    if (siaAddress)
        addPart(key, *siaAddress);
    return key;
}

// Uses find rather than the map's index operator, so a question about an unknown key gives null
// and leaves no empty bucket behind.
const IndexedAlarmCollection::Bucket* IndexedAlarmCollection::bucket(Family family, const std::string& key) const
{
    const Buckets& b = m_buckets[size_t(family)];
    const auto it = b.find(key);
    return it == b.end() ? nullptr : &it->second;
}

int64_t IndexedAlarmCollection::orderOf(const AlarmCollectionEntry* e) { return e->order; }

const IndexedAlarmCollection::value_type& IndexedAlarmCollection::alarmOf(const AlarmCollectionEntry* e)
{
    return e->alarm;
}

// ---- filing -------------------------------------------------------------------

void IndexedAlarmCollection::file(AlarmCollectionEntry& entry, Family family, std::string key)
{
    Bucket& b = m_buckets[size_t(family)][key];
    // An entry added at the end of the list has the highest order and is appended; one from the
    // middle is placed by binary search.
    if (b.empty() || b.back()->order < entry.order) {
        b.push_back(&entry);
    } else {
        const auto at = std::lower_bound(b.begin(), b.end(), entry.order,
                                         [](const AlarmCollectionEntry* e, int64_t o) { return e->order < o; });
        b.insert(at, &entry);
    }
    // The key is kept because unfile runs after the alarm's fields have changed, when the old key
    // can no longer be built from them.
    entry.keys[size_t(family)] = std::move(key);
    entry.filed[size_t(family)] = true;
}

void IndexedAlarmCollection::unfile(AlarmCollectionEntry& entry, Family family)
{
    const size_t f = size_t(family);
    if (!entry.filed[f])
        return;
    Buckets& buckets = m_buckets[f];
    const auto it = buckets.find(entry.keys[f]);
    if (it != buckets.end()) {
        Bucket& b = it->second;
        // Orders are unique within a collection, so the search by order lands on the entry itself,
        // without a scan of a long bucket.
        const auto at = std::lower_bound(b.begin(), b.end(), entry.order,
                                         [](const AlarmCollectionEntry* e, int64_t o) { return e->order < o; });
        if (at != b.end() && *at == &entry)
            b.erase(at);
        if (b.empty())
            buckets.erase(it);
    }
    entry.filed[f] = false;
    entry.keys[f].clear();
}

// Adds or takes off an entry by the class stored in it, not by the alarm's present priority. Old
// counts must therefore be taken off before the stored class is overwritten.
void IndexedAlarmCollection::count(const AlarmCollectionEntry& entry, int delta)
{
    if (!entry.counted)
        return;
    if (entry.minusOne) {
        m_minusOnePrio += delta;
    } else if (entry.hasNumber) {
        int64_t& n = m_prioNumbers[entry.number];
        n += delta;
        // Numbers that drop to zero are removed, so the map doesn't grow with priorities no longer
        // in use.
        if (n == 0)
            m_prioNumbers.erase(entry.number);
    }
}

// Brings an entry's buckets and count in line with the alarm's present fields. It serves both the
// first filing and later changes, and repeating it with nothing changed has no effect. An entry
// without an alarm is never filed or counted.
void IndexedAlarmCollection::refile(AlarmCollectionEntry& entry)
{
    static_assert(FamilyCount == std::tuple_size_v<decltype(entry.keys)>);
    const cAlarm* a = entry.alarm.get();
    if (!a)
        return;
    const int16_t status = a->m_Status;
    const bool waiting = isWaiting(status);
    const bool active = isActive(status);
    const bool hasResetId = !a->m_ResetIdCode.empty();

    // The key is built only when the alarm belongs in the family, and an unchanged key leaves the
    // bucket alone. Otherwise the entry moves from the old key to the new one.
    const auto want = [&](Family family, bool on, auto makeKey) {
        if (!on) {
            unfile(entry, family);
            return;
        }
        std::string key = makeKey();
        if (entry.filed[size_t(family)] && entry.keys[size_t(family)] == key)
            return;
        unfile(entry, family);
        file(entry, family, std::move(key));
    };
    const std::string& tf = a->m_TranslationFile;
    want(WaitingById, waiting, [&] { return waitKey(tf, a->m_IdCode); });
    want(WaitingByResetId, waiting && hasResetId, [&] { return waitKey(tf, a->m_ResetIdCode); });
    const std::string& pt = a->m_ProtocolType;
    const std::string& tc = a->m_TypeCode;
    const std::string& address = a->m_SIAAddress;
    want(ActiveById, active, [&] { return repeatKey(a->m_IdCode, tf, pt, tc, nullptr); });
    want(ActiveByResetId, active && hasResetId, [&] { return repeatKey(a->m_ResetIdCode, tf, pt, tc, nullptr); });
    want(ActiveByIdAndAddress, active, [&] { return repeatKey(a->m_IdCode, tf, pt, tc, &address); });
    want(ActiveByResetIdAndAddress, active && hasResetId,
         [&] { return repeatKey(a->m_ResetIdCode, tf, pt, tc, &address); });

    // The priority class, as IsTestAlarm reads it: "-1" exactly, else the
    // numeric value when it is a whole number (the only values the setting,
    // an Integer, can equal).
    count(entry, -1);
    const std::string& prio = a->m_TranslatedPrio;
    // Stays false until the first refile, so the count taken off above changes nothing for a new
    // entry.
    entry.counted = true;
    entry.minusOne = prio == "-1";
    entry.hasNumber = false;
    if (!entry.minusOne) {
        const double v = Val(prio);
        // The range is tested before the cast, as converting a double outside the int32 range is
        // undefined. Infinity passes the floor test but fails here.
        if (v == std::floor(v) && v >= double(std::numeric_limits<int32_t>::min()) &&
            v <= double(std::numeric_limits<int32_t>::max())) {
            entry.hasNumber = true;
            entry.number = int32_t(v);
        }
    }
    count(entry, +1);
}

// Makes the entry and files it, but leaves placing it in m_entries to the caller. A null alarm
// gets an entry too, which keeps the two vectors parallel.
AlarmCollectionEntry* IndexedAlarmCollection::link(const value_type& alarm, int64_t order)
{
    auto* entry = new AlarmCollectionEntry;
    entry->owner = this;
    entry->alarm = alarm;
    entry->order = order;
    if (alarm) {
        alarm->m_CollectionLinks.m_entries.push_back(entry);
        refile(*entry);
    }
    return entry;
}

// Undoes link and deletes the entry. The caller takes it out of m_entries, and must not use the
// pointer afterwards.
void IndexedAlarmCollection::unlink(AlarmCollectionEntry* entry)
{
    for (int f = 0; f < FamilyCount; ++f)
        unfile(*entry, Family(f));
    count(*entry, -1);
    if (entry->alarm) {
        auto& links = entry->alarm->m_CollectionLinks.m_entries;
        links.erase(std::find(links.begin(), links.end(), entry));
    }
    delete entry;
}

// Spreads the orders evenly again: the first three live entries get 0, 1,048,576 and 2,097,152.
void IndexedAlarmCollection::renumber()
{
    // Orders only ever move together, so every bucket keeps its order.
    for (size_t i = m_first; i < m_entries.size(); ++i)
        m_entries[i]->order = int64_t(i - m_first) * kOrderGap;
}

// Drops the emptied slots at the front. Positions seen by callers stay the same, as they count
// from m_first.
void IndexedAlarmCollection::compact()
{
    m_alarms.erase(m_alarms.begin(), m_alarms.begin() + std::ptrdiff_t(m_first));
    m_entries.erase(m_entries.begin(), m_entries.begin() + std::ptrdiff_t(m_first));
    m_first = 0;
}

// ---- membership -----------------------------------------------------------------

void IndexedAlarmCollection::push_back(value_type alarm)
{
    // Asks whether live entries remain, not whether the vector is empty: after erases at the
    // front, the last slot may be a null one.
    const int64_t order = empty() ? 0 : m_entries.back()->order + kOrderGap;
    m_alarms.push_back(alarm);
    try {
        // The slot is made before link runs, so a failed allocation here leaves no linked entry
        // without a place. The catch shrinks whichever vectors had grown.
        m_entries.push_back(nullptr);
        m_entries.back() = link(alarm, order);
    } catch (...) {
        m_alarms.pop_back();
        if (m_entries.size() > m_alarms.size())
            m_entries.pop_back();
        throw;
    }
}

void IndexedAlarmCollection::insert(size_t position, value_type alarm)
{
    if (position >= size()) {
        push_back(std::move(alarm));
        return;
    }
    if (position == 0) {
        // An insert at the front goes one gap below the first order, so orders can sink below
        // zero. Renumbering well before the int64 limit keeps the subtraction from overflowing.
        if (m_entries[m_first]->order < std::numeric_limits<int64_t>::min() / 2)
            renumber();
    } else if (m_entries[m_first + position]->order - m_entries[m_first + position - 1]->order < 2) {
        // A new order must fit strictly between its neighbours. Repeated inserts just after the
        // same entry halve the gap from 1,048,576 down to 1 in twenty steps, and the next one
        // renumbers.
        renumber();
    }
    const size_t at = m_first + position;
    const int64_t next = m_entries[at]->order;
    // Between orders 0 and 1,048,576 the new entry gets 524,288; before a first entry of order 0
    // it gets -1,048,576.
    const int64_t order = position == 0 ? next - kOrderGap : m_entries[at - 1]->order + (next - m_entries[at - 1]->order) / 2;
    AlarmCollectionEntry* entry = link(alarm, order);
    // An emptied slot in front is reused, so nothing has to move.
    if (position == 0 && m_first > 0) {
        --m_first;
        m_alarms[m_first] = std::move(alarm);
        m_entries[m_first] = entry;
        return;
    }
    try {
        m_alarms.insert(m_alarms.begin() + std::ptrdiff_t(at), std::move(alarm));
        m_entries.insert(m_entries.begin() + std::ptrdiff_t(at), entry);
    } catch (...) {
        // If the second insert failed, the alarm is taken out again so that both vectors keep the
        // same length, and then the entry is unlinked.
        if (m_alarms.size() > m_entries.size())
            m_alarms.erase(m_alarms.begin() + std::ptrdiff_t(at));
        unlink(entry);
        throw;
    }
}

IndexedAlarmCollection::const_iterator IndexedAlarmCollection::insert(const_iterator position, value_type alarm)
{
    const size_t at = size_t(position - begin());
    insert(at, std::move(alarm));
    // Built from the index because the insert may have reallocated the vector or moved begin().
    return begin() + std::ptrdiff_t(at);
}

void IndexedAlarmCollection::erase(size_t position)
{
    if (position >= size())
        return;
    const size_t at = m_first + position;
    AlarmCollectionEntry* entry = m_entries[at];
    // Keep the alarm alive until it is unlinked: the collection may hold
    // the last reference.
    const value_type alarm = std::move(m_alarms[at]);
    // With ten alarms, erasing position 2 moves two places at the front instead of seven at the
    // back.
    if (position < size() / 2) {
        // Nearer the start (the oldest alarms go first): move the ones before
        // it up by one place.
        std::move_backward(m_alarms.begin() + std::ptrdiff_t(m_first), m_alarms.begin() + std::ptrdiff_t(at),
                           m_alarms.begin() + std::ptrdiff_t(at + 1));
        std::move_backward(m_entries.begin() + std::ptrdiff_t(m_first), m_entries.begin() + std::ptrdiff_t(at),
                           m_entries.begin() + std::ptrdiff_t(at + 1));
        // The first live slot is now a leftover and is emptied before m_first passes it.
        m_alarms[m_first].reset();
        m_entries[m_first] = nullptr;
        ++m_first;
        // Compacting waits until emptied slots outnumber live ones, which spreads its cost over
        // many erases: 65 emptied and 64 alive compacts, 65 and 100 does not.
        if (m_first > 64 && m_first > size())
            compact();
    } else {
        m_alarms.erase(m_alarms.begin() + std::ptrdiff_t(at));
        m_entries.erase(m_entries.begin() + std::ptrdiff_t(at));
    }
    unlink(entry);
}

IndexedAlarmCollection::const_iterator IndexedAlarmCollection::erase(const_iterator position)
{
    const size_t at = size_t(position - begin());
    erase(at);
    return begin() + std::ptrdiff_t(at);
}

// Frees the entries without unfiling them one by one, as the buckets and counts are dropped whole
// at the end. It starts at m_first because the slots before it hold null.
void IndexedAlarmCollection::clear()
{
    for (size_t i = m_first; i < m_entries.size(); ++i) {
        AlarmCollectionEntry* entry = m_entries[i];
        if (entry->alarm) {
            auto& links = entry->alarm->m_CollectionLinks.m_entries;
            links.erase(std::find(links.begin(), links.end(), entry));
        }
        delete entry;
    }
    m_entries.clear();
    m_alarms.clear();
    m_first = 0;
    for (Buckets& b : m_buckets)
        b.clear();
    m_minusOnePrio = 0;
    m_prioNumbers.clear();
}

// Replaces the whole content and keeps the given order; nothing is sorted here.
void IndexedAlarmCollection::assign(Alarms alarms)
{
    clear();
    m_alarms.reserve(alarms.size());
    m_entries.reserve(alarms.size());
    for (auto& a : alarms)
        push_back(std::move(a));
}

// ---- questions --------------------------------------------------------------------

IndexedAlarmCollection::Alarms IndexedAlarmCollection::WaitingForResetBy(std::string_view translationFile,
                                                                         std::string_view idCode) const
{
    // Merges two buckets, each sorted by order, so the result comes in list order. An alarm
    // matches by its own ID code or by its reset ID code.
    const std::string key = waitKey(translationFile, idCode);
    const Bucket* byId = bucket(WaitingById, key);
    const Bucket* byReset = bucket(WaitingByResetId, key);
    Alarms out;
    const size_t ni = byId ? byId->size() : 0;
    const size_t nj = byReset ? byReset->size() : 0;
    out.reserve(ni + nj);
    size_t i = 0, j = 0;
    while (i < ni || j < nj) {
        if (j >= nj || (i < ni && (*byId)[i]->order < (*byReset)[j]->order)) {
            out.push_back((*byId)[i++]->alarm);
        } else if (i >= ni || (*byReset)[j]->order < (*byId)[i]->order) {
            out.push_back((*byReset)[j++]->alarm);
        } else {
            // Equal orders mean the same entry stands in both buckets, as when its ID code and
            // reset ID code are alike. It is given once and both sides move on.
            out.push_back((*byId)[i++]->alarm);
            ++j;
        }
    }
    return out;
}

// Adds the alarms whose priority is exactly "-1" to those whose number equals the setting; 9999
// leaves the second group out. Text "-1" is never filed as a number, so a setting of -1 doesn't
// count it twice.
int64_t IndexedAlarmCollection::TestAlarmCount(int16_t aliveTest2ResetTimerPrio) const
{
    int64_t n = m_minusOnePrio;
    if (aliveTest2ResetTimerPrio != 9999) {
        const auto it = m_prioNumbers.find(aliveTest2ResetTimerPrio);
        if (it != m_prioNumbers.end())
            n += it->second;
    }
    return n;
}

} // namespace orvane
