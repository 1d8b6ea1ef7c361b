#pragma once
// AlarmCollection: every alarm of both alarm lists in collection order
// (oldest first, as presented or loaded), with the indexes that answer the
// questions each new alarm asks of all earlier ones: which waiting alarms it
// may reset, which active alarm it may repeat, how many test alarms there
// are. An answer lists exactly the alarms a walk from position 0 would
// examine and find, in the same order, so the first match stays the same;
// the cost of a question does not grow with the number of alarms kept.
//
// How to change alarms (everyone who adds, removes or edits an alarm):
// - Membership and order change only through this class: push_back, insert,
//   erase, clear and assign. It hands its alarms out as const shared_ptr, so
//   no position can be replaced behind its back.
// - An alarm's fields are written directly, as before
//   (alarm->m_Status = Closed). The fields the indexes are keyed on, m_Status,
//   m_IdCode, m_ResetIdCode, m_TranslationFile, m_ProtocolType, m_TypeCode,
//   m_SIAAddress and m_TranslatedPrio, are AlarmKeyText / AlarmKeyNumber
//   (alarms/AlarmKeyFields.h): each write re-files the alarm in every
//   collection that holds it, at once. Writing through a plain reference to
//   such a field does not compile; assign the new value instead. Assigning a
//   whole alarm (*alarm = received) works the same way.
// - Nothing else is needed: no "changed" call, no rebuild.
#include "alarms/AlarmKeyFields.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

class cAlarm;

// One place of an alarm in a collection: its order and the keys it is filed
// under (kept so a change can take it out of the old buckets).
struct AlarmCollectionEntry;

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
    const value_type& operator[](size_t i) const noexcept { return m_alarms[m_first + i]; }
    const value_type& at(size_t i) const { return m_alarms.at(m_first + i); }
    const value_type& front() const noexcept { return m_alarms[m_first]; }
    const value_type& back() const noexcept { return m_alarms.back(); }
    const_iterator begin() const noexcept { return m_alarms.begin() + std::ptrdiff_t(m_first); }
    const_iterator end() const noexcept { return m_alarms.end(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    // A copy of the list, for a walk that must not see later changes.
    Alarms alarms() const { return Alarms(begin(), end()); }
    operator Alarms() const { return alarms(); }
    friend bool operator==(const IndexedAlarmCollection& a, const Alarms& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    // ---- membership ---------------------------------------------------------
    void push_back(value_type alarm);
    // Inserts before position (size() appends).
    void insert(size_t position, value_type alarm);
    const_iterator insert(const_iterator position, value_type alarm);
    void erase(size_t position);
    const_iterator erase(const_iterator position);
    void clear();
    // Replaces every alarm by these, in this order.
    void assign(Alarms alarms);

    // ---- questions ------------------------------------------------------------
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

private:
    friend void AlarmKeyChanged(cAlarm& alarm);
    friend struct AlarmCollectionEntry;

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

    static std::string repeatKey(std::string_view strippedId, std::string_view translationFile,
                                 std::string_view protocolType, std::string_view typeCode,
                                 const std::string* siaAddress);
    const Bucket* bucket(Family family, const std::string& key) const;
    static int64_t orderOf(const AlarmCollectionEntry* e);
    static const value_type& alarmOf(const AlarmCollectionEntry* e);

    AlarmCollectionEntry* link(const value_type& alarm, int64_t order);
    void unlink(AlarmCollectionEntry* entry);
    void refile(AlarmCollectionEntry& entry);
    void compact();
    void file(AlarmCollectionEntry& entry, Family family, std::string key);
    void unfile(AlarmCollectionEntry& entry, Family family);
    void count(const AlarmCollectionEntry& entry, int delta);
    void renumber();

    // The alarms are m_alarms from position m_first on: removing the oldest
    // alarms (trimming, purging) only moves this start instead of every
    // alarm behind them. m_entries runs parallel to m_alarms.
    Alarms m_alarms;
    std::vector<AlarmCollectionEntry*> m_entries;
    size_t m_first = 0;
    std::array<Buckets, FamilyCount> m_buckets;
    int64_t m_minusOnePrio = 0;                      // translated priority "-1"
    std::unordered_map<int32_t, int64_t> m_prioNumbers;  // other priorities by whole numeric value
};

template <class Accept>
IndexedAlarmCollection::value_type IndexedAlarmCollection::FirstRepeatCandidate(
    std::string_view translationFile, std::string_view protocolType, std::string_view typeCode,
    std::string_view idCode, const std::string* siaAddress, Accept&& accept) const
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
