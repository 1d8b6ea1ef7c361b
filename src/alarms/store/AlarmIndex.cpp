/*
 * Keeps sorted lists over the alarm collection, so that reset matching, repeat detection, file
 * number look-ups, the test-alarm count and the walk over unsent alarms need no scan of it. Added
 * makes an entry for a place in the collection, which comes back as that place's tag, and refile
 * moves the entry to the lists its alarm's present fields call for. Orders rise with the
 * positions, which lets Selection merge lists and PositionOf search by halves. A change to a field
 * that is part of a key needs a refile, or the questions look in the wrong list.
 */
#include "alarms/store/AlarmIndex.h"

#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <limits>

namespace orvane {

// Stands for one place in the collection and belongs to the index from Added until unlink deletes
// it. The pointers in filed lead unfile to the right list without making the key again, which
// could not be done once the alarm's fields have changed.
struct AlarmCollectionEntry {
    AlarmIndex* owner = nullptr;
    std::shared_ptr<cAlarm> alarm;
    int64_t order = 0;
    // The list of each family the entry is filed in, when filed.
    std::array<AlarmIndex::Node*, AlarmIndex::FamilyCount> filed{};
    // The priority class as counted for the test-alarm count.
    bool counted = false;
    // Kept as last counted, so that a later subtraction hits the class the entry was added to,
    // even when the alarm's priority text has changed since.
    bool minusOne = false;
    bool hasNumber = false;
    int32_t number = 0;
};

namespace {

// Room between the orders of neighbouring entries, so an alarm can be
// inserted between two others without renumbering the rest.
constexpr int64_t kOrderGap = int64_t(1) << 20;

// A bucket whose moving start has left this many entries behind (and more
// than it holds) gives them back.
constexpr size_t kCompactAfter = 32;

// Key parts with their lengths in front, so that no two lists of texts
// give the same key, whatever bytes the texts hold.
std::string makeKey(std::initializer_list<std::string_view> parts)
{
    // For example {"ab", "c"} and {"a", "bc"} both give 4 + 2 + 4 + 1 = 11 bytes, but the lengths
    // in front differ, so the keys do too.
    size_t n = 0;
    for (std::string_view p : parts)
        n += sizeof(uint32_t) + p.size();
    std::string key;
    key.reserve(n);
    for (std::string_view p : parts) {
        const uint32_t size = uint32_t(p.size());
        key.append(reinterpret_cast<const char*>(&size), sizeof size);
        key.append(p);
    }
    return key;
}

// The key is the value's raw bytes, so its length depends on T: filing and asking must use the
// same integer type. NextNotSent copies the status back out of such a key.
template <class T>
std::string numberKey(T value)
{
    std::string key(sizeof value, '\0');
    std::memcpy(key.data(), &value, sizeof value);
    return key;
}

bool isWaiting(int16_t status) { return status == WaitingForReset || status == WaitingForResetCommented; }

// Relies on the numeric order of the status values: one placed between New and
// WaitingForResetCommented would count as active here.
bool isActive(int16_t status) { return status >= New && status <= WaitingForResetCommented; }

bool before(const AlarmCollectionEntry* e, int64_t order) { return e->order < order; }

} // namespace

// The entry names its own index, so this one static function serves all indexes, also for an alarm
// that stands in several collections.
void AlarmIndex::refileEntry(AlarmCollectionEntry& entry)
{
    entry.owner->refile(entry);
}

// Turns three choices into one family number; with both flags set and tail t it is ActiveFirst + 3
// * RepeatTailCount + t. The families must therefore stay contiguous and in this order.
AlarmIndex::Family AlarmIndex::activeFamily(bool byResetId, bool exact, RepeatTail tail)
{
    static_assert(ActiveLast - ActiveFirst + 1 == 2 * 2 * RepeatTailCount);
    return Family(ActiveFirst + (byResetId ? 2 * RepeatTailCount : 0) + (exact ? RepeatTailCount : 0) + tail);
}

namespace {

// Used both for filing and for asking, so the parts and their order agree. Each higher tail adds
// one more field that has to match.
std::string repeatKey(std::string_view code, std::string_view translationFile, std::string_view protocolType,
                      std::string_view typeCode, int tail, std::string_view siaAddress, std::string_view siaDataCode)
{
    switch (tail) {
    case 0: return makeKey({code, translationFile, protocolType, typeCode});
    case 1: return makeKey({code, translationFile, protocolType, typeCode, siaAddress});
    default: return makeKey({code, translationFile, protocolType, typeCode, siaAddress, siaDataCode});
    }
}

} // namespace

// ---- selections -----------------------------------------------------------------

void AlarmIndex::Selection::add(const Bucket* bucket)
{
    // Empty lists are left out because Last calls back() on each list it holds without checking.
    if (!bucket || bucket->size() == 0)
        return;
    for (size_t i = 0; i < m_count; ++i)
        if (m_lists[i] == bucket)
            return;
    // Only code that joins too many selections can get here: each question in this class adds two
    // lists at most.
    if (m_count == m_lists.size())
        throw std::logic_error("AlarmIndex::Selection: too many lists");
    // A bare pointer into the index: unfile removes a list that becomes empty, so a selection must
    // be used up before an alarm is added, removed or refiled.
    m_lists[m_count++] = bucket;
}

AlarmIndex::Selection& AlarmIndex::Selection::operator|=(const Selection& other)
{
    for (size_t i = 0; i < other.m_count; ++i)
        add(other.m_lists[i]);
    return *this;
}

template <class Visit>
void AlarmIndex::Selection::walk(Visit&& visit) const
{
    // Each list is in collection order: merge them, taking the entry with
    // the lowest order next; one filed in several lists is taken once.
    std::array<size_t, 4> at{};
    // Starts at head, since the slots before it no longer hold entries.
    for (size_t i = 0; i < m_count; ++i)
        at[i] = m_lists[i]->head;
    for (;;) {
        const AlarmCollectionEntry* next = nullptr;
        for (size_t i = 0; i < m_count; ++i)
            if (at[i] < m_lists[i]->entries.size()) {
                const AlarmCollectionEntry* e = m_lists[i]->entries[at[i]];
                if (!next || e->order < next->order)
                    next = e;
            }
        if (!next)
            return;
        // Moves on every list that stands at the entry just chosen. With orders 10, 30 in one list
        // and 10, 20 in another, the visits are 10, 20, 30.
        for (size_t i = 0; i < m_count; ++i)
            if (at[i] < m_lists[i]->entries.size() && m_lists[i]->entries[at[i]] == next)
                ++at[i];
        if (!visit(next))
            return;
    }
}

// Looks only at the end of each list, so the cost depends on the number of lists and not on the
// alarms in them. No lists give a null pointer.
AlarmIndex::value_type AlarmIndex::Selection::Last() const
{
    const AlarmCollectionEntry* last = nullptr;
    for (size_t i = 0; i < m_count; ++i) {
        const AlarmCollectionEntry* e = m_lists[i]->back();
        if (!last || e->order > last->order)
            last = e;
    }
    return last ? last->alarm : nullptr;
}

AlarmIndex::Alarms AlarmIndex::Selection::All() const
{
    Alarms out;
    // An upper bound only: an alarm filed in two of the lists counts twice here but is visited
    // once.
    size_t n = 0;
    for (size_t i = 0; i < m_count; ++i)
        n += m_lists[i]->size();
    out.reserve(n);
    walk([&](const AlarmCollectionEntry* e) {
        out.push_back(e->alarm);
        return true;
    });
    return out;
}

AlarmIndex::value_type AlarmIndex::Selection::First(const std::function<bool(const cAlarm&)>& accept) const
{
    value_type found;
    // accept runs while the cursors stand in the lists, so it must not cause a refile. Returning
    // true goes on to the next alarm, false ends the walk.
    walk([&](const AlarmCollectionEntry* e) {
        if (!accept(*e->alarm))
            return true;
        found = e->alarm;
        return false;
    });
    return found;
}

// ---- filing -------------------------------------------------------------------

const AlarmIndex::Bucket* AlarmIndex::bucket(Family family, const std::string& key) const
{
    return m_buckets[size_t(family)].find(key);
}

void AlarmIndex::file(AlarmCollectionEntry& entry, Family family, std::string key)
{
    // Finds the list or starts an empty one. The entry keeps a pointer to this node, so nodes must
    // keep their address while the table grows.
    Node& node = *m_buckets[size_t(family)].try_emplace(std::move(key)).first;
    Bucket& b = node.second;
    // The usual case for a newly arrived alarm, which goes after all others without a search.
    if (b.size() == 0 || b.back()->order < entry.order) {
        b.entries.push_back(&entry);
    } else {
        const auto first = b.entries.begin() + std::ptrdiff_t(b.head);
        const auto at = std::lower_bound(first, b.entries.end(), entry.order, before);
        // Uses the free slot in front of the list: with head 3, an entry older than the rest goes
        // into slot 2 and head becomes 2, so nothing is shifted.
        if (at == first && b.head > 0)
            b.entries[--b.head] = &entry;
        else
            b.entries.insert(at, &entry);
    }
    entry.filed[size_t(family)] = &node;
}

void AlarmIndex::unfile(AlarmCollectionEntry& entry, Family family)
{
    Node* node = entry.filed[size_t(family)];
    if (!node)
        return;
    entry.filed[size_t(family)] = nullptr;
    Bucket& b = node->second;
    const auto first = b.entries.begin() + std::ptrdiff_t(b.head);
    // Finds the entry by its order, so an order may change only in ways that keep the list sorted,
    // as renumber does.
    const auto at = std::lower_bound(first, b.entries.end(), entry.order, before);
    if (at != b.entries.end() && *at == &entry) {
        // Close the gap from the nearer end: the oldest alarms leave first.
        if (at - first < b.entries.end() - at - 1) {
            // Of five entries, removing the second has 1 before it and 3 behind, so the one before
            // moves up and head advances. Removing the fourth has 3 before and 1 behind, so the
            // erase shifts just one.
            std::move_backward(first, at, at + 1);
            b.entries[b.head++] = nullptr;
            if (b.head > kCompactAfter && b.head > b.size()) {
                // A head of 33 with 10 entries left is given back, while a head of 40 with 100
                // left stays. Fewer entries move than slots are freed, which keeps removals cheap
                // on the whole.
                b.entries.erase(b.entries.begin(), b.entries.begin() + std::ptrdiff_t(b.head));
                b.head = 0;
            }
        } else {
            b.entries.erase(at);
        }
    }
    // An empty list is dropped, so the table does not collect keys of objects that have no alarms
    // any more, and bucket can answer null for them.
    if (b.size() == 0) {
        m_buckets[size_t(family)].erase(node->first);
    }
}

// Adds or takes off the entry's remembered class, not the alarm's current text. An entry with
// neither "-1" nor a whole number changes no total, and a number whose total reaches zero leaves
// the map.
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

// Brings the lists and the priority totals in line with the alarm as it now stands. It can be
// repeated at will: a family whose key is unchanged is not touched.
void AlarmIndex::refile(AlarmCollectionEntry& entry)
{
    const cAlarm* a = entry.alarm.get();
    if (!a)
        return;
    // Settles one family: out of its list when it no longer applies, otherwise into the list of
    // the present key. The key is passed as a function so that it is made only for families that
    // apply.
    const auto want = [&](Family family, bool on, auto makeKeyOf) {
        if (!on) {
            unfile(entry, family);
            return;
        }
        std::string key = makeKeyOf();
        const Node* node = entry.filed[size_t(family)];
        if (node && node->first == key)
            return;
        // The old list goes first, because filed has room for one list per family and file would
        // overwrite the pointer to it.
        unfile(entry, family);
        file(entry, family, std::move(key));
    };
    const int16_t status = a->m_Status;
    const bool waiting = isWaiting(status);
    const bool active = isActive(status);
    const std::string& tf = a->m_TranslationFile;
    const std::string& id = a->m_IdCode;
    const std::string& resetId = a->m_ResetIdCode;
    const std::string& resetType = a->m_ResetTypeCode;
    const std::string& address = a->m_SIAAddress;
    const bool hasResetId = !resetId.empty();
    const bool hasResetType = !resetType.empty();

    // Reset matching. Reset events held for their alarm may reset this one.
    if (waiting)
        if (Station* st = Station::current(); st && !st->UnAssociatedResetEvents.empty()) {
            st->UnAssociatedResetEvents.Touch(HeldResetEventList::KeyOf(tf, id));
            if (hasResetId)
                st->UnAssociatedResetEvents.Touch(HeldResetEventList::KeyOf(tf, resetId));
        }
    // The families on the reset ID use the same key layout as those on the ID code, so a question
    // makes one key and looks it up in both.
    want(WaitingByIdAndResetType, waiting, [&] { return makeKey({tf, id, resetType}); });
    want(WaitingByResetIdAndResetType, waiting && hasResetId, [&] { return makeKey({tf, resetId, resetType}); });
    want(WaitingByResetId, waiting && hasResetId, [&] { return makeKey({tf, resetId}); });
    want(WaitingByIdResetTypeAndAddress, waiting, [&] { return makeKey({tf, id, resetType, address}); });
    want(WaitingByResetIdResetTypeAndAddress, waiting && hasResetId,
         [&] { return makeKey({tf, resetId, resetType, address}); });
    // Alarms without a reset type are kept out of this family and the next.
    want(WaitingByIdAndAddress, waiting && hasResetType, [&] { return makeKey({tf, id, address}); });
    want(WaitingByResetIdAndAddress, waiting && hasResetId && hasResetType,
         [&] { return makeKey({tf, resetId, address}); });

    // Repeat detection.
    const std::string& pt = a->m_ProtocolType;
    const std::string& tc = a->m_TypeCode;
    const std::string& dataCode = a->m_SIADataCode;
    // Files an active alarm under its ID code and, when it has one, its reset ID, each in an exact
    // and a zero-trimmed form and with each tail. RepeatCandidates can then find any combination
    // with two look-ups.
    for (const bool byResetId : {false, true}) {
        const std::string& code = byResetId ? resetId : id;
        const bool on = active && (!byResetId || hasResetId);
        for (const bool exact : {false, true}) {
            // Mirrors RepeatCandidates, which passes zeroTrim here and asks the exact families
            // when it is false. If the two drifted apart, the keys would no longer meet.
            const std::string keyCode = on ? StripLeadingZeros(code, !exact) : std::string();
            for (int tail = 0; tail < RepeatTailCount; ++tail)
                want(activeFamily(byResetId, exact, RepeatTail(tail)), on,
                     [&] { return repeatKey(keyCode, tf, pt, tc, tail, address, dataCode); });
        }
    }

    // Look-ups by file number, and the paging link's delayed sends.
    want(ByFileNumber, true, [&] { return numberKey(int32_t(a->m_FilePointer)); });
    // Once m_SentToNimbus is not zero, the next refile takes the alarm out, and the delayed sends
    // pass it by.
    want(NotSentByStatus, a->m_SentToNimbus == 0, [&] { return numberKey(status); });

    // The priority class, as IsTestAlarm reads it: "-1" exactly, else the
    // numeric value when it is a whole number (the only values the setting,
    // an Integer, can equal).
    count(entry, -1);
    // The old class had to come off before these fields are overwritten. At the first filing
    // counted is still false, so nothing was subtracted.
    const std::string& prio = a->m_TranslatedPrio;
    entry.counted = true;
    entry.minusOne = prio == "-1";
    entry.hasNumber = false;
    if (!entry.minusOne) {
        // "12" is counted under 12, while "2.5" is not whole and goes uncounted. The range is
        // tested before the cast, because converting a double that does not fit an int32_t is
        // undefined.
        const double v = Val(prio);
        if (v == std::floor(v) && v >= double(std::numeric_limits<int32_t>::min()) &&
            v <= double(std::numeric_limits<int32_t>::max())) {
            entry.hasNumber = true;
            entry.number = int32_t(v);
        }
    }
    count(entry, +1);
}

// Takes one family per step, so a caller can spread the reserving over several turns; a step past
// the last family does nothing.
void AlarmIndex::ReserveStep(size_t step, size_t alarms)
{
    // Only ever grows: a table made smaller would grow again, all at once.
    if (step < size_t(FamilyCount))
        m_buckets[step].reserve(alarms);
}

// Gives every family ShardCount places, filled up with zeros, so shard s of family f stands at f *
// ShardCount + s.
std::vector<size_t> AlarmIndex::ListRooms() const
{
    std::vector<size_t> rooms;
    for (const Buckets& b : m_buckets) {
        const std::vector<size_t> shards = b.ShardBucketCounts();
        rooms.insert(rooms.end(), shards.begin(), shards.end());
        rooms.resize(rooms.size() + Buckets::ShardCount - shards.size(), 0);
    }
    return rooms;
}

void AlarmIndex::growAhead()
{
    // One list a call, in turn, and of it the shard nearest to full: a list
    // is looked at again after FamilyCount alarms, and a shard grows while
    // it still has room for a quarter more (and for at least two rounds), so
    // none fills up between two looks. Lists that fill at the same pace grow
    // on different alarms. Growing takes a table twice the shard's size; its
    // alarms move into it a few at a time with the changes that follow.
    Buckets& b = m_buckets[m_growNext];
    m_growNext = (m_growNext + 1) % m_buckets.size();
    b.GrowAhead(2 * m_buckets.size());
}

// Returns the collection's index and makes one when it has none of this type. The collection owns
// it, so the reference lasts only as long as that index stays installed.
AlarmIndex& AlarmIndex::Of(const IndexedAlarmCollection& collection)
{
    if (auto* index = dynamic_cast<AlarmIndex*>(collection.Index()))
        return *index;
    auto made = std::make_unique<AlarmIndex>(collection);
    AlarmIndex& index = *made;
    collection.SetIndex(std::move(made));
    return index;
}

// Checks the budget before each portion of 64 alarms. True means FileIntoIndex reported the end;
// false means the budget ran out, and the next call carries on with the index already set.
bool AlarmIndex::MakeStationIndexStep(SliceBudget& Budget)
{
    const IndexedAlarmCollection& alarms = station().AlarmCollection;
    if (!alarms.HasIndex())
        alarms.SetIndexInSteps(std::make_unique<AlarmIndex>(alarms));
    // An item: a few dozen alarms (some microseconds each).
    while (!Budget.Spent())
        if (alarms.FileIntoIndex(64))
            return true;
    return false;
}

void AlarmIndex::MakeStationIndexInSlices()
{
    // Never destroyed: its timer would outlive the event loop's end.
    static auto* job = new SlicedJob("job filing the alarms in their index");
    if (station().AlarmCollection.HasIndex())
        return;
    // A stop leaves nothing to keep: the index is memory only.
    job->Start([](SliceBudget& budget) { return MakeStationIndexStep(budget); });
}

// Files nothing itself; the alarms come in through Added. The registered function is static, so
// registering it again for another index changes nothing.
AlarmIndex::AlarmIndex(const IndexedAlarmCollection& collection) : m_collection(collection)
{
    SetCollectionEntryRefiler(&AlarmIndex::refileEntry);
}

// Needs the collection and its tags still in place. Unlinking also takes the entries out of the
// alarms' own links, so an alarm that outlives the index keeps no pointer to a deleted entry.
AlarmIndex::~AlarmIndex()
{
    for (size_t i = 0; i < m_collection.size(); ++i)
        if (void* tag = m_collection.TagAt(i))
            unlink(static_cast<AlarmCollectionEntry*>(tag));
}

// Gives position i the order i * 2^20, so position 3 gets 3145728. A place without a tag keeps its
// number free, which is the room Added needs for the alarm it is placing.
void AlarmIndex::renumber()
{
    // Orders only ever move together, so every bucket keeps its order, and
    // the paging link's walk its place.
    int64_t walkAfter = std::numeric_limits<int64_t>::min();
    for (size_t i = 0; i < m_collection.size(); ++i)
        if (void* tag = m_collection.TagAt(i)) {
            auto* entry = static_cast<AlarmCollectionEntry*>(tag);
            // Compares the old order, so it has to come before the new one is set. It leaves the
            // walk at the last entry it had already passed, or at the very start when there was
            // none.
            if (entry->order <= m_notSentWalkAfter)
                walkAfter = int64_t(i) * kOrderGap;
            entry->order = int64_t(i) * kOrderGap;
        }
    m_notSentWalkAfter = walkAfter;
}

// Expects the alarm to stand at position already, with the next one at position + 1. A neighbour
// without a tag counts as no neighbour.
void* AlarmIndex::Added(const std::shared_ptr<cAlarm>& alarm, size_t position)
{
    const auto entryAt = [this](size_t i) -> AlarmCollectionEntry* {
        return i < m_collection.size() ? static_cast<AlarmCollectionEntry*>(m_collection.TagAt(i)) : nullptr;
    };
    AlarmCollectionEntry* before = position > 0 ? entryAt(position - 1) : nullptr;
    AlarmCollectionEntry* after = entryAt(position + 1);
    // Orders 10 and 11 leave no whole number between them. From a full gap of 2^20, twenty
    // insertions directly after the same entry fit before this happens. The second test keeps
    // orders in front of the first from running out of range and above the walk's starting value.
    if ((before && after && after->order - before->order < 2) ||
        (!before && after && after->order < std::numeric_limits<int64_t>::min() / 2)) {
        renumber();
    }
    // Stays 0 when neither neighbour has an entry. Between two, the middle is taken: after a
    // renumbering at position 5 that is halfway from 4 * 2^20 to 6 * 2^20, exactly 5 * 2^20.
    int64_t order = 0;
    if (before && after)
        order = before->order + (after->order - before->order) / 2;
    else if (before)
        order = before->order + kOrderGap;
    else if (after)
        order = after->order - kOrderGap;

    growAhead();
    auto* entry = new AlarmCollectionEntry;
    entry->owner = this;
    entry->alarm = alarm;
    entry->order = order;
    // A null alarm still gets an entry with an order, because PositionOf reads the tags of the
    // places it probes, but it is filed in no list.
    if (alarm) {
        alarm->m_CollectionLinks.m_entries.push_back(entry);
        refile(*entry);
    }
    return entry;
}

void AlarmIndex::Removed(void* tag) { unlink(static_cast<AlarmCollectionEntry*>(tag)); }

// The lists hold bare pointers to the entry, so it must be out of all of them, the totals and the
// alarm's links before it is deleted.
void AlarmIndex::unlink(AlarmCollectionEntry* entry)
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

// ---- questions --------------------------------------------------------------------

AlarmIndex::Selection AlarmIndex::WaitingForResetType(std::string_view translationFile, std::string_view idCode,
                                                      std::string_view resetTypeCode,
                                                      const std::string* siaAddress) const
{
    // An alarm may match by its own ID code or by its reset ID; one that matches by both is still
    // taken once. A null siaAddress leaves the address out of the comparison, whereas an empty
    // string must match an empty address.
    Selection s;
    if (siaAddress) {
        const std::string key = makeKey({translationFile, idCode, resetTypeCode, *siaAddress});
        s.add(bucket(WaitingByIdResetTypeAndAddress, key));
        s.add(bucket(WaitingByResetIdResetTypeAndAddress, key));
    } else {
        const std::string key = makeKey({translationFile, idCode, resetTypeCode});
        s.add(bucket(WaitingByIdAndResetType, key));
        s.add(bucket(WaitingByResetIdAndResetType, key));
    }
    return s;
}

AlarmIndex::Selection AlarmIndex::WaitingForAnyResetTypeAt(std::string_view translationFile,
                                                           std::string_view idCode,
                                                           std::string_view siaAddress) const
{
    Selection s;
    const std::string key = makeKey({translationFile, idCode, siaAddress});
    s.add(bucket(WaitingByIdAndAddress, key));
    s.add(bucket(WaitingByResetIdAndAddress, key));
    return s;
}

AlarmIndex::Selection AlarmIndex::WaitingForResetObject(std::string_view translationFile,
                                                        std::string_view idCode) const
{
    // Matches the reset ID only; an alarm that merely has idCode as its own ID is not found.
    Selection s;
    s.add(bucket(WaitingByResetId, makeKey({translationFile, idCode})));
    return s;
}

AlarmIndex::Selection AlarmIndex::RepeatCandidates(std::string_view translationFile, std::string_view protocolType,
                                                   std::string_view typeCode, std::string_view idCode,
                                                   bool zeroTrim, const std::string* siaAddress,
                                                   const std::string* siaDataCode) const
{
    // A data code counts only together with an address: without siaAddress, siaDataCode is
    // ignored.
    const RepeatTail tail = !siaAddress ? NoAddress : siaDataCode ? AddressAndDataCode : Address;
    const std::string key =
        repeatKey(StripLeadingZeros(idCode, zeroTrim), translationFile, protocolType, typeCode, tail,
                  siaAddress ? std::string_view(*siaAddress) : std::string_view(),
                  siaDataCode ? std::string_view(*siaDataCode) : std::string_view());
    Selection s;
    s.add(bucket(activeFamily(false, !zeroTrim, tail), key));
    s.add(bucket(activeFamily(true, !zeroTrim, tail), key));
    return s;
}

// With three alarms of "-1", two of "5" and a setting of 5 the answer is 5; with 9999 only the
// three are counted. A "-1" alarm is not in m_prioNumbers, so a setting of -1 does not count it
// twice.
int64_t AlarmIndex::TestAlarmCount(int16_t aliveTest2ResetTimerPrio) const
{
    int64_t n = m_minusOnePrio;
    if (aliveTest2ResetTimerPrio != 9999) {
        const auto it = m_prioNumbers.find(aliveTest2ResetTimerPrio);
        if (it != m_prioNumbers.end())
            n += it->second;
    }
    return n;
}

AlarmIndex::value_type AlarmIndex::ByFilePointer(int32_t filePointer) const
{
    // Should several alarms carry the same number, the one earliest in the collection is returned.
    const Bucket* b = bucket(ByFileNumber, numberKey(filePointer));
    return b ? b->front()->alarm : nullptr;
}

void AlarmIndex::BeginNotSentWalk()
{
    // Lies below every order, so the walk begins with the first unsent alarm. The hints belong to
    // the old place and go with it.
    m_notSentWalkAfter = std::numeric_limits<int64_t>::min();
    m_notSentWalkHints.clear();
}

// Hands out one unsent alarm a call and remembers its order rather than a position, so alarms may
// be sent, added or removed between calls. One that comes in before the remembered place is left
// for the next walk. A null result means that no passing list has an entry beyond it.
AlarmIndex::value_type AlarmIndex::NextNotSent(const std::function<bool(int16_t)>& statusPasses)
{
    const int64_t place = m_notSentWalkAfter;
    uint64_t& looks = m_notSentLooks;
    // The first entry of a list past the place, looked for where the walk
    // left the list (that entry, or the one after it, when the entry taken
    // last stayed or left), and searched for only when it is not there.
    const auto firstPast = [place, &looks](const Bucket& b, size_t hint) {
        const auto isFirstPast = [&](size_t i) {
            ++looks;
            // The hint may be out of date, so its range is tested before an entry is read. An
            // index equal to the size means that nothing lies past the place.
            return i >= b.head && i <= b.entries.size() && (i == b.entries.size() || b.entries[i]->order > place) &&
                   (i == b.head || b.entries[i - 1]->order <= place);
        };
        // If the entry taken last was in slot 4 and stayed, the next is in slot 5. If it left, the
        // next either moved into slot 4 or, when the gap was closed from the front, still stands
        // in slot 5.
        for (const size_t i : {hint, hint + 1})
            if (isFirstPast(i))
                return i;
        return size_t(std::upper_bound(b.entries.begin() + std::ptrdiff_t(b.head), b.entries.end(), place,
                                       [&looks](int64_t order, const AlarmCollectionEntry* e) {
                                           ++looks;
                                           return order < e->order;
                                       }) -
                      b.entries.begin());
    };
    // One list per status, each in collection order: the first entry past
    // the place in each list that passes, and the earliest of those.
    const AlarmCollectionEntry* next = nullptr;
    m_buckets[size_t(NotSentByStatus)].forEach([&](const std::string& key, const Bucket& b) {
        int16_t status = 0;
        std::memcpy(&status, key.data(), sizeof status);
        // Asked once per status list, so a status that does not pass costs nothing for its alarms.
        if (!statusPasses(status))
            return;
        auto hint = std::find_if(m_notSentWalkHints.begin(), m_notSentWalkHints.end(),
                                 [&](const auto& h) { return h.first == status; });
        if (hint == m_notSentWalkHints.end())
            hint = m_notSentWalkHints.insert(hint, {status, b.head});
        hint->second = firstPast(b, hint->second);
        if (hint->second < b.entries.size() && (!next || b.entries[hint->second]->order < next->order))
            next = b.entries[hint->second];
    });
    if (!next)
        return nullptr;
    m_notSentWalkAfter = next->order;
    return next->alarm;
}

size_t AlarmIndex::PositionOf(const cAlarm& alarm) const
{
    // An alarm can have entries in other indexes or several in this one; the lowest order here
    // gives its first position.
    const AlarmCollectionEntry* first = nullptr;
    for (const AlarmCollectionEntry* e : alarm.m_CollectionLinks.m_entries)
        if (e->owner == this && (!first || e->order < first->order))
            first = e;
    if (!first)
        return npos;
    // The orders rise with the positions.
    size_t lo = 0;
    size_t hi = m_collection.size();
    // Reads a tag at each position it probes, so every position must have been filed by then.
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (static_cast<const AlarmCollectionEntry*>(m_collection.TagAt(mid))->order < first->order)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Confirms that the place found holds this very entry and not just one of a higher order.
    return lo < m_collection.size() && m_collection.TagAt(lo) == first ? lo : npos;
}

} // namespace orvane
