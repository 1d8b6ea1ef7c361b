#pragma once
// The index the alarm model keeps over AlarmCollection
// (foundation/AlarmCollection.h), for the questions asked of all alarms
// kept: which waiting alarms a new event resets, which active alarm it
// repeats, how many test alarms there are, which alarm has a file number,
// which alarms still wait for the paging link, where an alarm stands.
// Each question is keyed by everything it compares, so its answer lists
// exactly the alarms a walk from position 0 would find, in the same order
// (the first match stays the same), and costs the same whether an object
// has 50 or 50,000 alarms. The collection tells the index when alarms come
// and go; the alarms' key fields (alarms/AlarmKeyFields.h) tell it when they
// change.
#include "alarms/AlarmKeyFields.h"
#include "foundation/AlarmCollection.h"
#include "platform/PlainList.h"
#include "platform/SteppedHashMap.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

class cAlarm;
class SliceBudget;

// One alarm's place in an index: its order and the lists it is filed in.
struct AlarmCollectionEntry;

class AlarmIndex final : public AlarmCollectionIndex {
    // The alarms filed under one key, in collection order. Alarms leave the
    // front most often (the oldest go first), so the front is a moving start.
    struct Bucket {
        // Its room grows without the entries being copied: one key may hold
        // a million alarms.
        PlainList<AlarmCollectionEntry*> entries;
        size_t head = 0;
        size_t size() const noexcept { return entries.size() - head; }
        AlarmCollectionEntry* front() const noexcept { return entries[head]; }
        AlarmCollectionEntry* back() const noexcept { return entries.back(); }
    };

public:
    using value_type = std::shared_ptr<cAlarm>;
    using Alarms = std::vector<value_type>;
    static constexpr size_t npos = size_t(-1);

    // The alarms of a few of the index's lists, read together in collection
    // order; an alarm filed in several of them is read once (and an alarm
    // held twice by the collection twice, as a walk meets it). Valid until
    // the next change of the collection or of a key field.
    class Selection {
    public:
        bool empty() const noexcept { return m_count == 0; }
        // The last one in collection order; null when there is none.
        value_type Last() const;
        // All of them, in collection order.
        Alarms All() const;
        // The first, in collection order, for which accept returns true;
        // null when it accepts none. accept must not change any alarm.
        value_type First(const std::function<bool(const cAlarm&)>& accept) const;
        // Adds the alarms of another selection of the same index.
        Selection& operator|=(const Selection& other);

    private:
        friend class AlarmIndex;
        void add(const Bucket* bucket);
        // Calls visit for each entry in collection order until it returns false.
        template <class Visit>
        void walk(Visit&& visit) const;

        std::array<const Bucket*, 4> m_lists{};
        size_t m_count = 0;
    };

    // The index of this collection, made (from the alarms it holds) on first use.
    static AlarmIndex& Of(const IndexedAlarmCollection& collection);
    // Makes the index of the station's alarms (none made yet) a slice at a
    // time, from the next turns of the event loop on: a start on many stored
    // alarms answers its ports without filing them all first. A question or
    // a change of the alarms before it is done files the rest at once.
    static void MakeStationIndexInSlices();
    // The same within a slice of the caller's: makes the index of the
    // station's alarms (unless one is there) and files alarms in it while
    // the budget lasts; true once it knows them all.
    static bool MakeStationIndexStep(SliceBudget& Budget);

    explicit AlarmIndex(const IndexedAlarmCollection& collection);
    ~AlarmIndex() override;
    AlarmIndex(const AlarmIndex&) = delete;
    AlarmIndex& operator=(const AlarmIndex&) = delete;

    // ---- reset matching: the alarms waiting for their reset (status 2 or 3)
    // of this translation file whose ID code is idCode, or whose reset ID
    // code is not empty and is idCode, and ...
    // ... whose reset type code is resetTypeCode (and, with an address
    // given, whose SIA address is that address);
    Selection WaitingForResetType(std::string_view translationFile, std::string_view idCode,
                                  std::string_view resetTypeCode, const std::string* siaAddress) const;
    // ... whose reset type code is not empty and whose SIA address is siaAddress.
    Selection WaitingForAnyResetTypeAt(std::string_view translationFile, std::string_view idCode,
                                       std::string_view siaAddress) const;
    // The waiting alarms of this translation file whose reset ID code is
    // idCode (not empty).
    Selection WaitingForResetObject(std::string_view translationFile, std::string_view idCode) const;

    // ---- repeat detection: the active alarms (status 0 to 3) of this
    // translation file, protocol and type code whose ID code, or non-empty
    // reset ID code, equals idCode, once leading zeros are taken from both
    // when zeroTrim is set (StripLeadingZeros); with a SIA address given only
    // those of that address, with a SIA data code given also only those of
    // that data code.
    Selection RepeatCandidates(std::string_view translationFile, std::string_view protocolType,
                               std::string_view typeCode, std::string_view idCode, bool zeroTrim,
                               const std::string* siaAddress, const std::string* siaDataCode) const;

    // Test alarms as IsTestAlarm(alarm, aliveTest2ResetTimerPrio) counts them:
    // translated priority exactly "-1", or, unless the setting is 9999, a
    // translated priority whose numeric value is the setting.
    int64_t TestAlarmCount(int16_t aliveTest2ResetTimerPrio) const;

    // Room for this many alarms in each list, one list a step (ReserveSteps
    // steps; each shard of a list takes its share as it next takes an
    // alarm), so that many alarms coming at once do not make every list grow
    // in the same turn.
    static constexpr size_t ReserveSteps() { return size_t(FamilyCount); }
    void ReserveStep(size_t step, size_t alarms);
    // The room of each list's shards (their hash tables' buckets), the
    // shards of one list after the other. Shards grow ahead of need, at most
    // one for each alarm filed, so that no alarm pays for several of them
    // growing at once.
    std::vector<size_t> ListRooms() const;

    // The first alarm, in collection order, with this file number; null when none.
    value_type ByFilePointer(int32_t filePointer) const;

    // The paging link's delayed sends walk the alarms not yet passed to it
    // (m_SentToNimbus 0) in collection order, one at a time, so that a pass
    // over a million of them costs each turn only what it does in it. The
    // walk's place stays between the same alarms while alarms come, go,
    // change and are renumbered; one walk at a time.
    // The walk begins again before the first alarm.
    void BeginNotSentWalk();
    // The first alarm after the walk's place not yet passed to the paging
    // link whose status statusPasses accepts (null when none is left); the
    // place moves on to it.
    value_type NextNotSent(const std::function<bool(int16_t)>& statusPasses);
    // The entries of the lists the walk has looked at so far: a step looks
    // at a few in each list, where it left it, or searches it (a logarithm
    // of its length), never goes through all the alarms still to be sent.
    uint64_t NotSentEntriesLookedAt() const { return m_notSentLooks; }

    // The first position at which the collection holds this alarm; npos when
    // it holds it nowhere.
    size_t PositionOf(const cAlarm& alarm) const;

    // AlarmCollectionIndex
    void* Added(const std::shared_ptr<cAlarm>& alarm, size_t position) override;
    void Removed(void* tag) override;

private:
    friend struct AlarmCollectionEntry;

    // What the record calls for each of its entries when a key field changes
    // (SetCollectionEntryRefiler).
    static void refileEntry(AlarmCollectionEntry& entry);

    // The lists an alarm is filed in, each keyed by what one question compares.
    enum Family : int {
        // Waiting alarms, for reset matching.
        WaitingByIdAndResetType,
        WaitingByResetIdAndResetType,
        WaitingByResetId,
        WaitingByIdResetTypeAndAddress,
        WaitingByResetIdResetTypeAndAddress,
        WaitingByIdAndAddress,       // reset type code not empty
        WaitingByResetIdAndAddress,  // reset type code not empty
        // Active alarms, for repeat detection: by ID code or reset ID code,
        // without or with leading zeros, and then by translation, protocol
        // and type code (RepeatTail says what else).
        ActiveFirst,
        ActiveLast = ActiveFirst + 11,
        ByFileNumber,
        NotSentByStatus,
        FamilyCount
    };
    enum RepeatTail : int { NoAddress, Address, AddressAndDataCode, RepeatTailCount };
    static Family activeFamily(bool byResetId, bool exact, RepeatTail tail);

    // Each list grows in steps: a list of a million alarms that fills up
    // moves into a larger table a few alarms at a time.
    using Buckets = SteppedHashMap<std::string, Bucket>;
    using Node = Buckets::value_type;

    const Bucket* bucket(Family family, const std::string& key) const;

    void refile(AlarmCollectionEntry& entry);
    void file(AlarmCollectionEntry& entry, Family family, std::string key);
    void unfile(AlarmCollectionEntry& entry, Family family);
    void count(const AlarmCollectionEntry& entry, int delta);
    void renumber();
    void unlink(AlarmCollectionEntry* entry);
    void growAhead();

    const IndexedAlarmCollection& m_collection;
    std::array<Buckets, FamilyCount> m_buckets;
    size_t m_growNext = 0;  // the list growAhead looks at next
    // The paging link's walk stands after the alarms of this order and before.
    int64_t m_notSentWalkAfter = std::numeric_limits<int64_t>::min();
    // Where it found the last alarm of each status's list: the next one
    // mostly stands there or just after, so a list is not searched anew.
    std::vector<std::pair<int16_t, size_t>> m_notSentWalkHints;
    uint64_t m_notSentLooks = 0;
    int64_t m_minusOnePrio = 0;                          // translated priority "-1"
    std::unordered_map<int32_t, int64_t> m_prioNumbers;  // other priorities by whole numeric value
};

} // namespace orvane
