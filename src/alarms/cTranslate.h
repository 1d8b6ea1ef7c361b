#pragma once
// A translation: one of the operator's tables that turn a received code
// into a supervised object (Settings/<name>.IDCode) and an event text
// (Settings/<name>.TypeCode). Loaded translations are shared by every port
// that names them and live in Station::TranslationCollection.

#include "alarms/cIDCode.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

class cTypeCode {
public:
    std::string m_TypeCode;       // as written in the file (case kept)
    int16_t m_Prio = 0;
    std::string m_Name;
    std::string m_ResetTypeCode;  // "" = none
};

class cTranslate {
public:
    cTranslate() = default;
    cTranslate(const cTranslate&) = delete;
    cTranslate& operator=(const cTranslate&) = delete;

    std::string m_FileName;               // base name of the two files, case kept
    double m_FileTimeStampIDCode = 0;     // modification times when last read
    double m_FileTimeStampTypeCode = 0;
    int16_t m_IdCode_Format_StartPos = 1;
    int16_t m_IdCode_Format_Length = 0;
    int16_t m_TypeCode_Format_StartPos = 1;
    int16_t m_TypeCode_Format_Length = 0;
    int16_t m_Prio_Format_StartPos = 1;
    int16_t m_Prio_Format_Length = 0;
    int16_t m_Group_Format_StartPos = 0;
    int16_t m_Group_Format_Length = 0;
    int16_t m_Zone_Format_StartPos = 0;
    int16_t m_Zone_Format_Length = 0;
    int16_t m_Padding_Count = 0;          // 0 = no padding
    int16_t m_Padding_Character = 0;      // 1..255 while padding is on
    int16_t m_ZeroTrim = 0;               // not 0: leading zeros ignored in ID codes
    bool m_ThisIsADuplicateTranslation = false;
    // The objects, in order of first appearance. Code that adds, removes or
    // re-keys objects directly (m_IdCode, m_ResetIdCode, m_Originator,
    // m_MatchCLIDForAliveTest) calls InvalidateIndex() afterwards.
    std::vector<std::shared_ptr<cIDCode>> m_IdCodes;
    std::vector<cTypeCode> m_TypeCodes;   // file order; duplicates kept
    bool m_IsToBeDeleted = false;         // reload mark
    // What Data/<name>.LastEvents holds of the objects' state (a fingerprint
    // of its lines; none until this run wrote it), so that it is written
    // again only after a change; and whether the last write failed.
    std::optional<uint64_t> m_LastEventsWritten;
    bool m_LastEventsWriteFailed = false;

    // ---- object lookup ---------------------------------------------------
    // Each lookup gives what a scan of m_IdCodes from the first object gives.

    // The comparison key of an ID code under this translation's zero trim:
    // capitals, leading zeros removed when m_ZeroTrim is not 0.
    std::string IdCodeKey(std::string_view idCode) const;
    // Positions (0-based, ascending) of the objects whose m_IdCode, with the
    // zero trim applied, equals key (as IdCodeKey gives it); empty when none.
    const std::vector<int32_t>& PositionsWithIdCodeKey(std::string_view key) const;
    // Position of the first object whose m_ResetIdCode, zero-trimmed and in
    // capitals, equals key; -1 when none.
    int32_t FirstPositionWithResetIdCodeKey(std::string_view key) const;
    // Position of the first object whose m_IdCode equals idCode exactly;
    // -1 when none.
    int32_t FirstPositionWithIdCode(std::string_view idCode) const;
    std::shared_ptr<cIDCode> FindIdCode(std::string_view idCode) const;
    // The first object with m_MatchCLIDForAliveTest whose m_Originator equals
    // callerId exactly; none when absent.
    std::shared_ptr<cIDCode> FindAliveTestCallerId(std::string_view callerId) const;

    void InvalidateIndex() { m_indexValid = false; }

private:
    void EnsureIndex() const;

    mutable bool m_indexValid = false;
    mutable size_t m_indexedCount = 0;
    mutable int16_t m_indexedZeroTrim = 0;
    mutable std::unordered_map<std::string, std::vector<int32_t>> m_byIdKey;
    mutable std::unordered_map<std::string, int32_t> m_byResetKey;
    mutable std::unordered_map<std::string, int32_t> m_byIdCode;
    mutable std::unordered_map<std::string, int32_t> m_byAliveTestCallerId;
};

// The translation of that name (compared without regard to case) from
// TranslationCollection, created and added when missing. A new translation,
// or one marked by a reload pass, is read from its files first; with
// FirstLoad the last events are restored and unset alive-test timers start.
std::shared_ptr<cTranslate> FindOrReloadTranslation(const std::string& Name, bool FirstLoad);

// With AliveTestDebug on, writes Prefix, the object's ID code, "' to " and
// the next expiry of the test (regional general date) to the system log.
void LogAliveTestChange(std::string_view Prefix, const cIDCode& IdCode, int16_t AliveTestType);

// Paths of the two files of a translation.
std::string IdCodeFilePath(std::string_view name);
std::string TypeCodeFilePath(std::string_view name);

} // namespace orvane
