#pragma once
// The index the alarm model keeps over AlarmCollection
// (foundation/AlarmCollection.h), for the questions each new alarm asks of
// all earlier ones: which waiting alarms it may reset, which active alarm it
// may repeat, how many test alarms there are. An answer lists exactly the
// alarms a walk from position 0 would examine and find, in the same order,
// so the first match stays the same; its cost does not grow with the number
// of alarms kept. The collection tells the index when alarms come and go;
// the alarms' key fields (alarms/AlarmKeyFields.h) tell it when they change.
#include "alarms/AlarmKeyFields.h"
#include "foundation/AlarmCollection.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

class cAlarm;

// One alarm's place in an index: its order and the keys it is filed under
// (kept so a change can take it out of the old buckets).
struct AlarmCollectionEntry;

class AlarmIndex final : public AlarmCollectionIndex {
public:
    using value_type = std::shared_ptr<cAlarm>;
    using Alarms = std::vector<value_type>;

    // The index of this collection, made (from the alarms it holds) on first use.
    static AlarmIndex& Of(const IndexedAlarmCollection& collection);

    explicit AlarmIndex(const IndexedAlarmCollection& collection);
    ~AlarmIndex() override;
    AlarmIndex(const AlarmIndex&) = delete;
    AlarmIndex& operator=(const AlarmIndex&) = delete;

    // The alarms waiting for their reset (status 2 or 3) of this translation
    // file whose ID code is idCode, or whose reset ID code is not empty and is
    // idCode; in collection order, each once (as often as it is held).
    Alarms WaitingForResetBy(std::string_view translationFile, std::string_view idCode) const;

    // The first active alarm (status 0 to 3), in collection order, for which
    // accept returns true, among those of this translation file, protocol and
    // type code whose ID code, or non-empty reset ID code, equals idCode once
    // leading zeros are taken from both (StripLeadingZeros with stripping on).
    // With a SIA address given, only alarms of that address are offered.
    // accept makes the exact comparison and must not change any alarm; null
    // when it accepts none.
    template <class Accept>
    value_type FirstRepeatCandidate(std::string_view translationFile, std::string_view protocolType,
                                    std::string_view typeCode, std::string_view idCode,
                                    const std::string* siaAddress, Accept&& accept) const;

    // Test alarms as IsTestAlarm(alarm, aliveTest2ResetTimerPrio) counts them:
    // translated priority exactly "-1", or, unless the setting is 9999, a
    // translated priority whose numeric value is the setting.
    int64_t TestAlarmCount(int16_t aliveTest2ResetTimerPrio) const;

    // AlarmCollectionIndex
    void* Added(const std::shared_ptr<cAlarm>& alarm, size_t position) override;
    void Removed(void* tag) override;

private:
    friend void AlarmKeyChanged(cAlarm& alarm);

    enum Family : int {
        WaitingById,
        WaitingByResetId,
        ActiveById,
        ActiveByResetId,
        ActiveByIdAndAddress,
        ActiveByResetIdAndAddress,
        FamilyCount
    };
    using Bucket = std::vector<AlarmCollectionEntry*>;  // ordered by entry order
    using Buckets = std::unordered_map<std::string, Bucket>;

    static std::string repeatKey(std::string_view idCode, std::string_view translationFile,
                                 std::string_view protocolType, std::string_view typeCode,
                                 const std::string* siaAddress);
    const Bucket* bucket(Family family, const std::string& key) const;
    static int64_t orderOf(const AlarmCollectionEntry* e);
    static const value_type& alarmOf(const AlarmCollectionEntry* e);

    void refile(AlarmCollectionEntry& entry);
    void file(AlarmCollectionEntry& entry, Family family, std::string key);
    void unfile(AlarmCollectionEntry& entry, Family family);
    void count(const AlarmCollectionEntry& entry, int delta);
    void renumber();
    void unlink(AlarmCollectionEntry* entry);

    const IndexedAlarmCollection& m_collection;
    std::array<Buckets, FamilyCount> m_buckets;
    int64_t m_minusOnePrio = 0;                          // translated priority "-1"
    std::unordered_map<int32_t, int64_t> m_prioNumbers;  // other priorities by whole numeric value
};

template <class Accept>
AlarmIndex::value_type AlarmIndex::FirstRepeatCandidate(std::string_view translationFile,
                                                        std::string_view protocolType, std::string_view typeCode,
                                                        std::string_view idCode, const std::string* siaAddress,
                                                        Accept&& accept) const
{
    const std::string key = repeatKey(idCode, translationFile, protocolType, typeCode, siaAddress);
    const Bucket* byId = bucket(siaAddress ? ActiveByIdAndAddress : ActiveById, key);
    const Bucket* byReset = bucket(siaAddress ? ActiveByResetIdAndAddress : ActiveByResetId, key);
    // Both lists are in collection order: merge them, offering an alarm
    // filed in both once.
    size_t i = 0, j = 0;
    const size_t ni = byId ? byId->size() : 0;
    const size_t nj = byReset ? byReset->size() : 0;
    while (i < ni || j < nj) {
        const AlarmCollectionEntry* next;
        if (j >= nj || (i < ni && orderOf((*byId)[i]) < orderOf((*byReset)[j]))) {
            next = (*byId)[i++];
        } else if (i >= ni || orderOf((*byReset)[j]) < orderOf((*byId)[i])) {
            next = (*byReset)[j++];
        } else {
            next = (*byId)[i++];
            ++j;
        }
        const value_type& alarm = alarmOf(next);
        if (accept(*alarm))
            return alarm;
    }
    return nullptr;
}

} // namespace orvane
