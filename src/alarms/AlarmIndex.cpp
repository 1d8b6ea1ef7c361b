/*
 * Answers the reset, repeat and test-alarm questions from hash buckets of entries instead of
 * walking the collection. Added makes one entry for each place an alarm is held; refile works out
 * which of the six families it belongs to and under which key, and Removed ends in unlink, which
 * undoes filing and counting. A write to a key field arrives through AlarmKeyChanged and runs
 * refile again. Entry orders rise with collection position, and the sorted buckets, their binary
 * searches and the merge of two buckets all rest on that.
 */
#include "alarms/AlarmIndex.h"

#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace orvane {

// Created in Added and deleted in unlink. Buckets, the alarm's links and the collection's tag all
// hold its address, so an entry must stay where it was allocated.
struct AlarmCollectionEntry {
    AlarmIndex* owner = nullptr;
    // Shared ownership: the alarm lives at least as long as its entry.
    std::shared_ptr<cAlarm> alarm;
    int64_t order = 0;
    // The key of each family the entry is filed under, when filed.
    std::array<std::string, 6> keys;
    std::array<bool, 6> filed{};
    // The priority class as counted for the test-alarm count.
    bool counted = false;
    // At most one of minusOne and hasNumber is true, and number means something only with
    // hasNumber.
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
    // Without the length, "ab" + "c" and "a" + "bc" would both read "abc"; with it they start with
    // 2 and 1 and differ.
    const uint32_t n = uint32_t(part.size());
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    key.append(part);
}

// The ID code goes in unstripped, so "012" and "12" are different here, unlike in repeatKey.
std::string waitKey(std::string_view translationFile, std::string_view idCode)
{
    std::string key;
    key.reserve(8 + translationFile.size() + idCode.size());
    addPart(key, translationFile);
    addPart(key, idCode);
    return key;
}

bool isWaiting(int16_t status) { return status == WaitingForReset || status == WaitingForResetCommented; }

// A range test, so it depends on the numeric order of the status values. Waiting alarms are active
// too and can be filed in all six families.
bool isActive(int16_t status) { return status >= New && status <= WaitingForResetCommented; }

} // namespace

// An alarm held in several collections, or twice in one, has one link per place. refile leaves the
// links alone, so the loop may run over them directly.
void AlarmKeyChanged(cAlarm& alarm)
{
    for (AlarmCollectionEntry* e : alarm.m_CollectionLinks.m_entries)
        e->owner->refile(*e);
}

std::string AlarmIndex::repeatKey(std::string_view idCode, std::string_view translationFile,
                                              std::string_view protocolType, std::string_view typeCode,
                                              const std::string* siaAddress)
{
    // Filing and asking both come through here, so "0012" and "12" meet in one bucket; telling
    // them apart is left to the caller's accept.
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

// The pointer is good only until the bucket's last entry is unfiled, which erases the bucket.
const AlarmIndex::Bucket* AlarmIndex::bucket(Family family, const std::string& key) const
{
    const Buckets& b = m_buckets[size_t(family)];
    const auto it = b.find(key);
    return it == b.end() ? nullptr : &it->second;
}

int64_t AlarmIndex::orderOf(const AlarmCollectionEntry* e) { return e->order; }

const AlarmIndex::value_type& AlarmIndex::alarmOf(const AlarmCollectionEntry* e)
{
    return e->alarm;
}

// ---- filing -------------------------------------------------------------------

void AlarmIndex::file(AlarmCollectionEntry& entry, Family family, std::string key)
{
    Bucket& b = m_buckets[size_t(family)][key];
    // An alarm added at the end has the highest order and is simply appended; the search is for
    // one inserted earlier or re-filed after a change.
    if (b.empty() || b.back()->order < entry.order) {
        b.push_back(&entry);
    } else {
        const auto at = std::lower_bound(b.begin(), b.end(), entry.order,
                                         [](const AlarmCollectionEntry* e, int64_t o) { return e->order < o; });
        b.insert(at, &entry);
    }
    entry.keys[size_t(family)] = std::move(key);
    entry.filed[size_t(family)] = true;
}

void AlarmIndex::unfile(AlarmCollectionEntry& entry, Family family)
{
    // Uses the key stored at filing time, because the alarm's fields may already hold new values.
    // Orders are unique within an index, so the search lands on this very entry.
    const size_t f = size_t(family);
    if (!entry.filed[f])
        return;
    Buckets& buckets = m_buckets[f];
    const auto it = buckets.find(entry.keys[f]);
    if (it != buckets.end()) {
        Bucket& b = it->second;
        const auto at = std::lower_bound(b.begin(), b.end(), entry.order,
                                         [](const AlarmCollectionEntry* e, int64_t o) { return e->order < o; });
        if (at != b.end() && *at == &entry)
            b.erase(at);
        // Dropping empty buckets keeps the map from growing with every key ever seen.
        if (b.empty())
            buckets.erase(it);
    }
    entry.filed[f] = false;
    entry.keys[f].clear();
}

void AlarmIndex::count(const AlarmCollectionEntry& entry, int delta)
{
    if (!entry.counted)
        return;
    if (entry.minusOne) {
        m_minusOnePrio += delta;
    } else if (entry.hasNumber) {
        int64_t& n = m_prioNumbers[entry.number];
        n += delta;
        if (n == 0)
            m_prioNumbers.erase(entry.number);
    }
}

void AlarmIndex::refile(AlarmCollectionEntry& entry)
{
    // Adding a family also means raising the literal 6 in AlarmCollectionEntry; the build stops
    // here until keys matches.
    static_assert(FamilyCount == std::tuple_size_v<decltype(entry.keys)>);
    const cAlarm* a = entry.alarm.get();
    if (!a)
        return;
    const int16_t status = a->m_Status;
    const bool waiting = isWaiting(status);
    const bool active = isActive(status);
    const bool hasResetId = !a->m_ResetIdCode.empty();

    const auto want = [&](Family family, bool on, auto makeKey) {
        if (!on) {
            unfile(entry, family);
            return;
        }
        std::string key = makeKey();
        // A status going from 0 to 1 leaves the active keys as they were, so nothing is moved.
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
    entry.counted = true;
    entry.minusOne = prio == "-1";
    entry.hasNumber = false;
    if (!entry.minusOne) {
        const double v = Val(prio);
        if (v == std::floor(v) && v >= double(std::numeric_limits<int32_t>::min()) &&
            v <= double(std::numeric_limits<int32_t>::max())) {
            entry.hasNumber = true;
            entry.number = int32_t(v);
        }
    }
    count(entry, +1);
}

AlarmIndex& AlarmIndex::Of(const IndexedAlarmCollection& collection)
{
    if (auto* index = dynamic_cast<AlarmIndex*>(collection.Index()))
        return *index;
    auto made = std::make_unique<AlarmIndex>(collection);
    // Taken before the move: ownership passes to the collection, while the object keeps its
    // address.
    AlarmIndex& index = *made;
    collection.SetIndex(std::move(made));
    return index;
}

AlarmIndex::AlarmIndex(const IndexedAlarmCollection& collection) : m_collection(collection) {}

AlarmIndex::~AlarmIndex()
{
    // Alarms can outlive the index through other owners, so their links to its entries must go.
    // The collection must still be readable at this point.
    for (size_t i = 0; i < m_collection.size(); ++i)
        if (void* tag = m_collection.TagAt(i))
            unlink(static_cast<AlarmCollectionEntry*>(tag));
}

void AlarmIndex::renumber()
{
    // Orders only ever move together, so every bucket keeps its order.
    for (size_t i = 0; i < m_collection.size(); ++i)
        if (void* tag = m_collection.TagAt(i))
            static_cast<AlarmCollectionEntry*>(tag)->order = int64_t(i) * kOrderGap;
}

// Expects the alarm to be in the collection already, at position, so its right neighbour is at
// position + 1. The returned entry is the tag that Removed takes back.
void* AlarmIndex::Added(const std::shared_ptr<cAlarm>& alarm, size_t position)
{
    const auto entryAt = [this](size_t i) -> AlarmCollectionEntry* {
        return i < m_collection.size() ? static_cast<AlarmCollectionEntry*>(m_collection.TagAt(i)) : nullptr;
    };
    AlarmCollectionEntry* before = position > 0 ? entryAt(position - 1) : nullptr;
    AlarmCollectionEntry* after = entryAt(position + 1);
    // Inserting again and again beside the same neighbour halves the gap of 1048576 each time,
    // leaving 1 after 20 inserts and no whole number between. The second test renumbers before
    // repeated inserts at the front can run below the int64 range.
    if ((before && after && after->order - before->order < 2) ||
        (!before && after && after->order < std::numeric_limits<int64_t>::min() / 2)) {
        renumber();
    }
    int64_t order = 0;
    // After renumbering, neighbours at positions 4 and 6 have orders 4 and 6 gaps, so an alarm at
    // 5 gets exactly 5 gaps.
    if (before && after)
        order = before->order + (after->order - before->order) / 2;
    else if (before)
        order = before->order + kOrderGap;
    else if (after)
        order = after->order - kOrderGap;

    auto* entry = new AlarmCollectionEntry;
    entry->owner = this;
    entry->alarm = alarm;
    entry->order = order;
    // A null alarm still gets an entry to hold its order, but is never filed or counted.
    if (alarm) {
        alarm->m_CollectionLinks.m_entries.push_back(entry);
        refile(*entry);
    }
    return entry;
}

void AlarmIndex::Removed(void* tag) { unlink(static_cast<AlarmCollectionEntry*>(tag)); }

void AlarmIndex::unlink(AlarmCollectionEntry* entry)
{
    for (int f = 0; f < FamilyCount; ++f)
        unfile(*entry, Family(f));
    count(*entry, -1);
    if (entry->alarm) {
        // The link must go before the delete, or the next key change would reach a freed entry.
        auto& links = entry->alarm->m_CollectionLinks.m_entries;
        links.erase(std::find(links.begin(), links.end(), entry));
    }
    delete entry;
}

// ---- questions --------------------------------------------------------------------

AlarmIndex::Alarms AlarmIndex::WaitingForResetBy(std::string_view translationFile, std::string_view idCode) const
{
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
            // Equal orders mean the same entry, filed in both lists because its ID code and reset
            // ID code are equal; both indexes advance so it is returned once.
            out.push_back((*byId)[i++]->alarm);
            ++j;
        }
    }
    // The result holds its own pointers, so the caller can change the status of these alarms while
    // going through it, although that re-files them.
    return out;
}

int64_t AlarmIndex::TestAlarmCount(int16_t aliveTest2ResetTimerPrio) const
{
    // An alarm with "-1" is never entered in m_prioNumbers, so a setting of -1 does not count it
    // twice.
    int64_t n = m_minusOnePrio;
    if (aliveTest2ResetTimerPrio != 9999) {
        const auto it = m_prioNumbers.find(aliveTest2ResetTimerPrio);
        if (it != m_prioNumbers.end())
            n += it->second;
    }
    return n;
}

} // namespace orvane
