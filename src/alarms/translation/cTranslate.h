#pragma once
// A translation: one of the operator's tables that turn a received code
// into a supervised object (Settings/<name>.IDCode) and an event text
// (Settings/<name>.TypeCode). Loaded translations are shared by every port
// that names them and live in Station::TranslationCollection.

#include "platform/BlockList.h"
#include "platform/ShardedHashMap.h"
#include "alarms/translation/cIDCode.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

class PiecewiseFileWriter;
class SliceBudget;
struct StagedTranslation;

class cTypeCode {
public:
    std::string m_TypeCode;       // as written in the file (case kept)
    int16_t m_Prio = 0;
    std::string m_Name;
    std::string m_ResetTypeCode;  // "" = none
};

// The journal of a translation's object state beside its last-events file
// (alarms/translation/LastEvents.h): what waits to be written, the sizes of both files,
// a whole new last-events file while it is being made, and what a restart
// found in the journal.
struct ObjectStateJournal {
    // Objects whose state changed since the journal last took them, taken
    // from the front as they are written: a million noted at once neither
    // move within one note nor move up when the first are taken.
    BlockList<std::shared_ptr<cIDCode>> Changed;
    int64_t JournalBytes = 0;     // what the journal file holds
    int64_t LastEventsBytes = 0;  // the last-events file when last read or written
    // Bytes of the taken service-mode import file applied; -1: no import
    // under way.
    int64_t ServiceInApplied = -1;
    bool WriteFailed = false;     // reported once until a write works again
    double LoadedAt = 0;          // when the first load started the alive tests
    // A whole new last-events file being made, object by object: the
    // objects, the next one, the file and its size so far.
    bool Folding = false;
    std::vector<std::shared_ptr<cIDCode>> FoldObjects;
    size_t FoldNext = 0;
    std::shared_ptr<PiecewiseFileWriter> FoldFile;
    int64_t FoldBytes = 0;
    // Alive-test alarms the journal found on their way at a kill: the ID
    // code, the number and time the alarm was to get, the line that holds
    // once it was stored. Settled once the stored alarms are loaded.
    struct AlarmOnItsWay {
        std::string IdCode;
        int32_t AlarmId = 0;
        std::string Time;  // YYYYMMDDHHNNSS
        std::string Line;
        // The protocol type of an alarm an object's event set off; empty
        // for the supervision's own alarm (of the translation's name).
        std::string ProtocolType;
        bool SetOffByEvent = false;
    };
    std::vector<AlarmOnItsWay> AlarmsOnTheirWay;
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
    // How the objects' state is kept through a kill (alarms/translation/LastEvents.h).
    ObjectStateJournal m_StateJournal;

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
    // Positions (ascending) of every object whose m_ResetIdCode, zero-trimmed
    // and in capitals, equals key; empty when none.
    const std::vector<int32_t>& PositionsWithResetIdCodeKey(std::string_view key) const;
    // Position of the first object whose m_IdCode equals idCode exactly;
    // -1 when none.
    int32_t FirstPositionWithIdCode(std::string_view idCode) const;
    std::shared_ptr<cIDCode> FindIdCode(std::string_view idCode) const;
    // The first object with m_MatchCLIDForAliveTest whose m_Originator equals
    // callerId exactly; none when absent.
    std::shared_ptr<cIDCode> FindAliveTestCallerId(std::string_view callerId) const;

    void InvalidateIndex() { m_indexValid = false; }
    // Builds the lookups now, so that the first event after a load does not
    // pay for every object (done by the loads and the reload pass).
    void PrepareIndex() const { EnsureIndex(); }

    // The lookups over a list of objects, built an object at a time.
    struct ObjectIndex {
        // In shards: built an object at a time, a million objects never
        // have the room of a whole table taken at once.
        ShardedHashMap<std::vector<int32_t>> byIdKey;
        ShardedHashMap<std::vector<int32_t>> byResetKey;
        ShardedHashMap<int32_t> byIdCode;
        ShardedHashMap<int32_t> byAliveTestCallerId;
        size_t count = 0;       // objects added
        int16_t zeroTrim = 0;   // the zero trim the keys are made with
        void Reserve(size_t objects);
        // The object at the next position, by the fields the lookups use.
        void Add(const std::string& IdCode, const std::string& ResetIdCode, bool MatchCLIDForAliveTest,
                 const std::string& Originator);
    };

    // Takes lookups built elsewhere over m_IdCodes as they now stand; the
    // old ones are let go a slice at a time.
    void AdoptIndex(ObjectIndex&& Index);

    // The translation goes: its objects and lookups are let go a slice at a
    // time (what else holds an object keeps it), and it is left empty.
    void ReleaseObjectsInSlices();

    // The program ends: the objects and their lookups are left for the
    // system to take back with the process, at once, instead of being freed
    // one by one (seconds at a million objects). A sanitizer build frees
    // them as usual, so that its leak check still sees every object.
    void LeaveObjectsToExit();

private:
    void EnsureIndex() const;

    mutable bool m_indexValid = false;
    mutable ObjectIndex m_index;
};

// The translation of that name (compared without regard to case) from
// TranslationCollection, created and added when missing. A new translation,
// or one marked by a reload pass, is read from its files first (or takes
// what was staged for it, below); with FirstLoad the last events are
// restored (at the start) and unset alive-test timers start.
std::shared_ptr<cTranslate> FindOrReloadTranslation(const std::string& Name, bool FirstLoad);

// A reload that does not hold the station: a translation's files are read
// and set against its loaded objects a piece at a time, over several turns
// of the event loop, without changing anything the station uses (the
// objects, their lookups, the type codes). What changed is then written
// into the objects a slice at a time (PutStagedInPlaceSlice), and
// FindOrReloadTranslation swaps in the new list, lookups and type codes in
// one go, at the same cost at any size. Objects stay the same objects: what
// holds one keeps it.
std::shared_ptr<StagedTranslation> BeginStagedTranslation(const std::string& Name);
// One slice of the staging; true once it is done.
bool StageTranslationSlice(StagedTranslation& Staged, SliceBudget& Budget);
// The put-in-place before the swap, a slice at a time once the staging is
// done and its files are current: each object whose record changed takes
// it whole (in one slice), and the objects that go are marked. Until the
// swap the lookups, the order and the objects a translation holds are the
// ones before the reload. True once done (at once when there is nothing
// to do or the staging no longer fits its translation).
bool PutStagedInPlaceSlice(StagedTranslation& Staged, SliceBudget& Budget);
// After the swap of a first load: the alive tests not yet running start,
// a slice at a time; true once done.
bool StartStagedAliveTestsSlice(StagedTranslation& Staged, SliceBudget& Budget);
// Neither file has changed since it was read.
bool StagedTranslationIsCurrent(const StagedTranslation& Staged);
// The staged translation's loaded translation (none for a new one).
const cTranslate* TranslationOfStaged(const StagedTranslation& Staged);
// FindOrReloadTranslation takes a staged translation of the name it reads
// (compared without regard to case) from these, while they are offered;
// offering none ends it. Each offer forgets what took the last one.
void OfferStagedTranslations(std::vector<std::shared_ptr<StagedTranslation>> Staged);
// The translation took what was offered for it: its objects are in place,
// none of them marked.
bool TranslationWasStaged(const cTranslate& Translation);
// A staging is done with: what it holds (a handle of every object, the
// lookups it built) is let go a slice at a time.
void ReleaseStagedTranslation(std::shared_ptr<StagedTranslation> Staged);

// What a first load does to each object once its last events are restored:
// an alive test 1 in use whose expiries are not set (or all of them, with
// ResetAliveTestTimers / ResetAliveTest2Timers) starts from Now, its flag
// cleared. True when it changed the object.
bool StartAliveTestTimersOfLoad(cIDCode& IdCode, double Now);

// With AliveTestDebug on, writes Prefix, the object's ID code, "' to " and
// the next expiry of the test (regional general date) to the system log.
void LogAliveTestChange(std::string_view Prefix, const cIDCode& IdCode, int16_t AliveTestType);

// Paths of the two files of a translation.
std::string IdCodeFilePath(std::string_view name);
std::string TypeCodeFilePath(std::string_view name);

} // namespace orvane
