#include "alarms/cTranslate.h"

#include "alarms/LastEvents.h"
#include "alarms/TextTrim.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/files/FileStamp.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <array>
#include <unordered_set>

namespace orvane {

namespace {

const std::vector<int32_t> kNoPositions;

bool StartsWithNoCase(std::string_view line, std::string_view prefix)
{
    return line.size() >= prefix.size() && equalsNoCase(line.substr(0, prefix.size()), prefix);
}

// The first `count` fields of a line split at sep; missing fields are empty
// and text after the last wanted field is ignored (GetField with indexes
// 0..count-1, in one pass).
template <size_t N>
std::array<std::string_view, N> SplitFields(std::string_view line, char sep)
{
    std::array<std::string_view, N> f{};
    size_t start = 0;
    for (size_t i = 0; i < N; ++i) {
        const size_t p = line.find(sep, start);
        if (p == std::string_view::npos) {
            f[i] = line.substr(start);
            break;
        }
        f[i] = line.substr(start, p - start);
        start = p + 1;
    }
    return f;
}

// Header number: numeric value rounded to 16 bits; a value that does not
// fit leaves the field as it was.
void SetHeaderNumber(std::string_view text, int16_t& field)
{
    int16_t v;
    if (TryCInt(Val(text), v))
        field = v;
}

void ReadFormatLine(cTranslate& t, std::string_view rest)
{
    int16_t* fields[10] = {&t.m_IdCode_Format_StartPos,   &t.m_IdCode_Format_Length,
                           &t.m_Prio_Format_StartPos,     &t.m_Prio_Format_Length,
                           &t.m_TypeCode_Format_StartPos, &t.m_TypeCode_Format_Length,
                           &t.m_Group_Format_StartPos,    &t.m_Group_Format_Length,
                           &t.m_Zone_Format_StartPos,     &t.m_Zone_Format_Length};
    for (int pair = 0; pair < 5; ++pair) {
        int16_t& start = *fields[2 * pair];
        int16_t& length = *fields[2 * pair + 1];
        SetHeaderNumber(GetField(rest, 2 * pair, ","), start);
        SetHeaderNumber(GetField(rest, 2 * pair + 1, ","), length);
        if (length < 1)
            length = 0;
        if (start < 1)
            start = 1;
    }
}

void ReadPaddingLine(cTranslate& t, std::string_view rest)
{
    SetHeaderNumber(GetField(rest, 0, ","), t.m_Padding_Count);
    SetHeaderNumber(GetField(rest, 1, ","), t.m_Padding_Character);
    if (t.m_Padding_Count < 1 || t.m_Padding_Character < 1 || t.m_Padding_Character > 255) {
        t.m_Padding_Count = 0;
        t.m_Padding_Character = 0;
    }
}

// A changed alive-test setting of a record: the test is re-evaluated. True
// when the object's state may have changed with it.
bool ApplyAliveTestSetting(cIDCode& o, int16_t test, std::string_view value, double now)
{
    std::string& setting = test == 1 ? o.m_AliveTestIntervalOrTimeStamps
                                     : o.m_AliveTest2IntervalOrTimeStamps;
    if (setting == value)
        return false;
    setting.assign(value);
    bool& exceeded = test == 1 ? o.m_AliveTestIntervalHasExceeded
                               : o.m_AliveTest2IntervalHasExceeded;
    if (o.AliveTestIsToBeUsed(test)) {
        if (!exceeded)
            o.CalculateNextAliveTestTime(test, now);
        LogAliveTestChange(test == 1 ? "AliveTest was changed by FindOrReloadTranslation '"
                                     : "AliveTest2 was changed by FindOrReloadTranslation '",
                           o, test);
    } else {
        exceeded = false;
        o.SetNextAliveTestExpirationTime(test, 0);
    }
    return true;
}

// Key of the object a record describes: its ID code and originator.
std::string RecordKey(std::string_view id, std::string_view originator)
{
    std::string k;
    k.reserve(id.size() + originator.size() + 1);
    k.append(id);
    k.push_back('\0');
    k.append(originator);
    return k;
}

// One record of an .IDCode file: the object it names and its fields.
struct IdCodeRecord {
    std::string id;
    std::string originator;
    std::string name;
    std::string aliveTest1;
    std::string map;
    std::string exportCode;
    std::string exportProtocol;
    std::string customer;
    bool matchAccept = true;
    bool matchAlive = false;
    std::string resetId;
    std::string aliveTest2;
};

// The lines of an .IDCode file in order: the first header line of each
// kind goes into the header fields of a translation, every other line that
// is no comment is a record.
struct IdCodeLineReader {
    bool formatSeen = false;
    bool paddingSeen = false;
    bool zeroTrimSeen = false;

    // True when the line is a record (then in r).
    bool Read(std::string_view raw, cTranslate& header, IdCodeRecord& r)
    {
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        const std::string_view line = TrimSpacesView(raw);
        if (!formatSeen && StartsWithNoCase(line, "FORMAT=")) {
            formatSeen = true;
            ReadFormatLine(header, line.substr(7));
            return false;
        }
        if (!paddingSeen && StartsWithNoCase(line, "PADDING=")) {
            paddingSeen = true;
            ReadPaddingLine(header, line.substr(8));
            return false;
        }
        if (!zeroTrimSeen && StartsWithNoCase(line, "ZEROTRIM=")) {
            zeroTrimSeen = true;
            SetHeaderNumber(line.substr(9), header.m_ZeroTrim);
            return false;
        }
        if (line.empty() || line[0] == ';')
            return false;
        const auto f = SplitFields<11>(line, ';');
        const std::string field0 = toUpperCp1252(TrimSpacesView(f[0]));
        r.id = GetField(field0, 0, "/");
        r.originator = GetField(field0, 1, "/");
        r.name.assign(f[1]);
        r.aliveTest1.assign(TrimSpacesView(f[2]));
        r.map.assign(f[3]);
        r.exportCode = TrimSpaces(f[4]);
        r.exportProtocol = TrimSpaces(f[5]);
        r.customer = TrimSpaces(f[6]);
        const std::string_view accept = TrimSpacesView(f[7]);
        r.matchAccept = accept.empty() || accept == "1";
        r.matchAlive = TrimSpacesView(f[8]) == "1";
        r.resetId = TrimSpaces(f[9]);
        r.aliveTest2.assign(TrimSpacesView(f[10]));
        return true;
    }
};

// The record's fields into the object; true when its alive-test state may
// have moved with a changed setting.
bool ApplyRecord(cIDCode& o, const IdCodeRecord& r, double now)
{
    o.m_ObjectName = r.name;
    bool moved = ApplyAliveTestSetting(o, 1, r.aliveTest1, now);
    o.m_MapName = r.map;
    o.m_RBM600ExportAlarmCode = r.exportCode;
    o.m_RBM600ExportProtocol = r.exportProtocol;
    o.m_Customer = r.customer;
    o.m_MatchCLIDToAcceptMessage = r.matchAccept;
    o.m_MatchCLIDForAliveTest = r.matchAlive;
    o.m_ResetIdCode = r.resetId;
    moved = ApplyAliveTestSetting(o, 2, r.aliveTest2, now) || moved;
    o.m_IsToBeDeleted = false;
    o.m_Originator = r.originator;
    return moved;
}

// Applying the record would change nothing of the object.
bool HoldsRecord(const cIDCode& o, const IdCodeRecord& r)
{
    return o.m_ObjectName == r.name && o.m_AliveTestIntervalOrTimeStamps == r.aliveTest1 && o.m_MapName == r.map &&
           o.m_RBM600ExportAlarmCode == r.exportCode && o.m_RBM600ExportProtocol == r.exportProtocol &&
           o.m_Customer == r.customer && o.m_MatchCLIDToAcceptMessage == r.matchAccept &&
           o.m_MatchCLIDForAliveTest == r.matchAlive && o.m_ResetIdCode == r.resetId &&
           o.m_AliveTest2IntervalOrTimeStamps == r.aliveTest2 && o.m_Originator == r.originator &&
           !o.m_IsToBeDeleted;
}

void ReadIdCodeFile(cTranslate& t, const std::string& text, double now)
{
    // Objects already loaded, found by the record that describes them; the
    // first in collection order wins, as a scan would find it.
    std::unordered_map<std::string, cIDCode*> byRecord;
    byRecord.reserve(t.m_IdCodes.size() * 2 + 16);
    for (const auto& o : t.m_IdCodes)
        byRecord.emplace(RecordKey(o->m_IdCode, o->m_Originator), o.get());

    // Objects loaded before whose alive-test state a changed setting moved.
    std::unordered_set<const cIDCode*> changed;
    IdCodeLineReader reader;
    IdCodeRecord r;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        const std::string_view raw(text.data() + pos, eol - pos);
        pos = eol + 1;
        if (!reader.Read(raw, t, r))
            continue;
        auto [it, inserted] = byRecord.try_emplace(RecordKey(r.id, r.originator), nullptr);
        if (inserted) {
            auto created = std::make_shared<cIDCode>();
            created->m_IdCode = r.id;
            t.m_IdCodes.push_back(created);
            it->second = created.get();
        }
        if (ApplyRecord(*it->second, r, now) && !inserted)
            changed.insert(it->second);
    }
    if (!changed.empty())
        for (const auto& o : t.m_IdCodes)
            if (changed.count(o.get()))
                NoteObjectStateChanged(t, o);
}

void ReadTypeCodeFile(cTranslate& t, const std::string& text)
{
    for (const std::string& raw : SplitLines(text)) {
        const std::string_view line = TrimSpacesView(raw);
        if (line.empty() || line[0] == ';')
            continue;
        const auto f = SplitFields<4>(line, ';');
        cTypeCode tc;
        tc.m_TypeCode = TrimSpaces(f[0]);
        SetHeaderNumber(f[1], tc.m_Prio);
        tc.m_Name = TrimSpaces(f[2]);
        tc.m_ResetTypeCode = TrimSpaces(f[3]);
        t.m_TypeCodes.push_back(std::move(tc));
    }
}

// Modification time of a file as a day count; false when it cannot be read.
bool FileTime(const std::string& path, double& out)
{
    const QDateTime m = FileModified(path);
    if (!m.isValid())
        return false;
    out = ToVbDate(m);
    return true;
}

} // namespace

void LogAliveTestChange(std::string_view Prefix, const cIDCode& IdCode, int16_t AliveTestType)
{
    if (!station().AliveTestDebug)
        return;
    WriteLog(std::string(Prefix) + IdCode.m_IdCode + "' to "
                 + FormatVbDate(IdCode.GetNextAliveTestExpirationTime(AliveTestType), "General Date"),
             LogNormal);
}

std::string IdCodeFilePath(std::string_view name)
{
    return station().DataPath + "Settings/" + std::string(name) + ".IDCode";
}

std::string TypeCodeFilePath(std::string_view name)
{
    return station().DataPath + "Settings/" + std::string(name) + ".TypeCode";
}

// ---- index ---------------------------------------------------------------

std::string cTranslate::IdCodeKey(std::string_view idCode) const
{
    return StripLeadingZeros(toUpperCp1252(idCode), m_ZeroTrim != 0);
}

void cTranslate::ObjectIndex::Reserve(size_t objects)
{
    byIdKey.reserve(objects);
    byIdCode.reserve(objects);
}

void cTranslate::ObjectIndex::Add(const std::string& IdCode, const std::string& ResetIdCode,
                                  bool MatchCLIDForAliveTest, const std::string& Originator)
{
    const int32_t i = int32_t(count++);
    const bool strip = zeroTrim != 0;
    byIdKey[StripLeadingZeros(IdCode, strip)].push_back(i);
    byIdCode.try_emplace(IdCode, i);
    if (!ResetIdCode.empty())
        byResetKey[StripLeadingZeros(toUpperCp1252(ResetIdCode), strip)].push_back(i);
    if (MatchCLIDForAliveTest)
        byAliveTestCallerId.try_emplace(Originator, i);
}

namespace {
void releaseIndex(cTranslate::ObjectIndex& index)
{
    ReleaseInSlices(std::move(index.byIdKey));
    ReleaseInSlices(std::move(index.byResetKey));
    ReleaseInSlices(std::move(index.byIdCode));
    ReleaseInSlices(std::move(index.byAliveTestCallerId));
    index = cTranslate::ObjectIndex();
}
} // namespace

void cTranslate::AdoptIndex(ObjectIndex&& Index)
{
    releaseIndex(m_index);
    m_index = std::move(Index);
    m_indexValid = true;
}

void cTranslate::ReleaseObjectsInSlices()
{
    ReleaseInSlices(std::move(m_IdCodes));
    m_IdCodes.clear();
    releaseIndex(m_index);
    m_indexValid = false;
}

void cTranslate::LeaveObjectsToExit()
{
    LeaveToExit(std::move(m_IdCodes));
    m_IdCodes.clear();
    LeaveToExit(std::move(m_index));
    m_index = ObjectIndex();
    m_indexValid = false;
}

void cTranslate::EnsureIndex() const
{
    if (m_indexValid && m_index.count == m_IdCodes.size() && m_index.zeroTrim == m_ZeroTrim)
        return;
    releaseIndex(m_index);
    m_index.zeroTrim = m_ZeroTrim;
    m_index.Reserve(m_IdCodes.size());
    for (const auto& op : m_IdCodes) {
        const cIDCode& o = *op;
        m_index.Add(o.m_IdCode, o.m_ResetIdCode, o.m_MatchCLIDForAliveTest, o.m_Originator);
    }
    m_indexValid = true;
}

const std::vector<int32_t>& cTranslate::PositionsWithIdCodeKey(std::string_view key) const
{
    EnsureIndex();
    const auto it = m_index.byIdKey.find(std::string(key));
    return it == m_index.byIdKey.end() ? kNoPositions : it->second;
}

int32_t cTranslate::FirstPositionWithResetIdCodeKey(std::string_view key) const
{
    const std::vector<int32_t>& positions = PositionsWithResetIdCodeKey(key);
    return positions.empty() ? -1 : positions.front();
}

const std::vector<int32_t>& cTranslate::PositionsWithResetIdCodeKey(std::string_view key) const
{
    EnsureIndex();
    const auto it = m_index.byResetKey.find(std::string(key));
    return it == m_index.byResetKey.end() ? kNoPositions : it->second;
}

int32_t cTranslate::FirstPositionWithIdCode(std::string_view idCode) const
{
    EnsureIndex();
    const auto it = m_index.byIdCode.find(std::string(idCode));
    return it == m_index.byIdCode.end() ? -1 : it->second;
}

std::shared_ptr<cIDCode> cTranslate::FindIdCode(std::string_view idCode) const
{
    const int32_t i = FirstPositionWithIdCode(idCode);
    return i < 0 ? nullptr : m_IdCodes[size_t(i)];
}

std::shared_ptr<cIDCode> cTranslate::FindAliveTestCallerId(std::string_view callerId) const
{
    EnsureIndex();
    const auto it = m_index.byAliveTestCallerId.find(std::string(callerId));
    return it == m_index.byAliveTestCallerId.end() ? nullptr : m_IdCodes[size_t(it->second)];
}

// ---- loading -------------------------------------------------------------

bool StartAliveTestTimersOfLoad(cIDCode& o, double now)
{
    const Station& s = station();
    if (!o.AliveTestIsToBeUsed(1))
        return false;
    bool changed = false;
    if (o.GetNextAliveTestExpirationTime(1) == 0 || s.ResetAliveTestTimers) {
        o.CalculateNextAliveTestTime(1, now);
        LogAliveTestChange("AliveTest was changed by FindOrReloadTranslation (ResetAliveTestTimers) '", o, 1);
        o.m_AliveTestIntervalHasExceeded = false;
        changed = true;
    }
    if (o.GetNextAliveTestExpirationTime(2) == 0 || s.ResetAliveTest2Timers) {
        o.CalculateNextAliveTestTime(2, now);
        LogAliveTestChange("AliveTest2 was changed by FindOrReloadTranslation (ResetAliveTestTimers) '", o, 2);
        o.m_AliveTest2IntervalHasExceeded = false;
        changed = true;
    }
    return changed;
}

// ---- staged reading ------------------------------------------------------

struct StagedTranslation {
    std::string name;
    // The loaded translation when the staging began (none: a new one) and
    // its objects then.
    std::shared_ptr<cTranslate> existing;
    std::vector<std::shared_ptr<cIDCode>> old;
    double now = 0;

    // The header fields as the file gives them, over those loaded.
    cTranslate header;
    IdCodeLineReader reader;

    // The .IDCode file, read a piece at a time from `offset`.
    bool idFound = false;
    FileStamp idStamp;
    double idTime = 0;
    bool idTimeValid = false;
    int64_t offset = 0;
    std::string text;
    size_t pos = 0;
    bool atEnd = false;
    // The .TypeCode file.
    bool typeFound = false;
    FileStamp typeStamp;
    double typeTime = 0;
    bool typeTimeValid = false;
    std::vector<cTypeCode> typeCodes;

    enum class Phase { Begin, Keys, Records, TypeCodes, Objects, Index, Done };
    Phase phase = Phase::Begin;
    size_t next = 0;
    int indexReserved = 0;  // of the lookups that take their room first

    // The loaded objects by the record that describes them (the first in
    // collection order wins); which of them a record confirms; the latest
    // record of each one it would change; the objects the file adds.
    std::unordered_map<std::string, int32_t> byRecord;
    std::vector<uint8_t> confirmed;
    std::unordered_map<int32_t, IdCodeRecord> changes;
    std::unordered_map<std::string, size_t> createdByRecord;
    std::vector<std::shared_ptr<cIDCode>> created;

    // What is put in place: the objects in their new order (each with its
    // position among the old ones, -1 for a new one), those that go, the
    // lookups over the new order and the objects whose alive tests the load
    // may start.
    std::vector<std::shared_ptr<cIDCode>> objects;
    std::vector<int32_t> oldPositionOf;
    std::vector<std::shared_ptr<cIDCode>> removed;
    cTranslate::ObjectIndex index;
    std::vector<std::shared_ptr<cIDCode>> startCandidates;
};

namespace {

constexpr size_t StagedPieceBytes = size_t(256) << 10;

void copyHeader(const cTranslate& from, cTranslate& to)
{
    to.m_IdCode_Format_StartPos = from.m_IdCode_Format_StartPos;
    to.m_IdCode_Format_Length = from.m_IdCode_Format_Length;
    to.m_TypeCode_Format_StartPos = from.m_TypeCode_Format_StartPos;
    to.m_TypeCode_Format_Length = from.m_TypeCode_Format_Length;
    to.m_Prio_Format_StartPos = from.m_Prio_Format_StartPos;
    to.m_Prio_Format_Length = from.m_Prio_Format_Length;
    to.m_Group_Format_StartPos = from.m_Group_Format_StartPos;
    to.m_Group_Format_Length = from.m_Group_Format_Length;
    to.m_Zone_Format_StartPos = from.m_Zone_Format_StartPos;
    to.m_Zone_Format_Length = from.m_Zone_Format_Length;
    to.m_Padding_Count = from.m_Padding_Count;
    to.m_Padding_Character = from.m_Padding_Character;
    to.m_ZeroTrim = from.m_ZeroTrim;
}

// The next whole line of the .IDCode file, reading pieces as needed; false
// at its end.
bool nextStagedLine(StagedTranslation& st, std::string_view& line)
{
    for (;;) {
        if (st.text.find('\n', st.pos) != std::string::npos || (st.atEnd && st.pos < st.text.size())) {
            line = NextLine(st.text, st.pos);
            return true;
        }
        if (st.atEnd)
            return false;
        std::string piece;
        if (!ReadFilePiece(IdCodeFilePath(st.name), st.offset, StagedPieceBytes, piece) || piece.empty())
            st.atEnd = true;
        st.offset += int64_t(piece.size());
        st.text.erase(0, st.pos);
        st.pos = 0;
        st.text += piece;
    }
}

void stageRecord(StagedTranslation& st, const IdCodeRecord& r)
{
    const std::string key = RecordKey(r.id, r.originator);
    if (const auto it = st.byRecord.find(key); it != st.byRecord.end()) {
        const int32_t at = it->second;
        st.confirmed[size_t(at)] = 1;
        // The latest record of an object counts.
        if (HoldsRecord(*st.old[size_t(at)], r))
            st.changes.erase(at);
        else
            st.changes[at] = r;
        return;
    }
    auto [c, inserted] = st.createdByRecord.try_emplace(key, st.created.size());
    if (inserted) {
        auto o = std::make_shared<cIDCode>();
        o->m_IdCode = r.id;
        st.created.push_back(std::move(o));
    }
    ApplyRecord(*st.created[c->second], r, st.now);
}

// The fields the lookups use, as they will be once the staged records are
// in place.
const IdCodeRecord* stagedChange(const StagedTranslation& st, size_t position)
{
    const int32_t at = st.oldPositionOf[position];
    if (at < 0)
        return nullptr;
    const auto it = st.changes.find(at);
    return it == st.changes.end() ? nullptr : &it->second;
}

std::vector<std::shared_ptr<StagedTranslation>>& offered()
{
    static std::vector<std::shared_ptr<StagedTranslation>> staged;
    return staged;
}

std::unordered_set<const cTranslate*>& adopted()
{
    static std::unordered_set<const cTranslate*> translations;
    return translations;
}

std::shared_ptr<StagedTranslation> takeOffered(const std::string& name)
{
    auto& all = offered();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (*it && equalsNoCase((*it)->name, name)) {
            std::shared_ptr<StagedTranslation> st = *it;
            all.erase(it);
            return st;
        }
    return nullptr;
}

// Puts the staged reading in place; false when it no longer fits the
// translation (it is then read as usual).
bool adoptStaged(cTranslate& t, StagedTranslation& st, bool FirstLoad)
{
    Station& s = station();
    const bool sameTranslation = st.existing ? st.existing.get() == &t : t.m_IdCodes.empty();
    if (!sameTranslation || t.m_IdCodes != st.old)
        return false;
    if (st.idTimeValid)
        t.m_FileTimeStampIDCode = st.idTime;
    t.m_ZeroTrim = st.header.m_ZeroTrim;
    if (!st.idFound) {
        // No .IDCode file: every object goes, the type codes stay. The
        // journal takes each one's going, so that a kill does not give an
        // object of its ID code added later its state back.
        for (const auto& o : t.m_IdCodes) {
            o->m_IsToBeDeleted = true;
            NoteObjectRemoved(t, o);
        }
        t.m_IdCodes.clear();
        t.InvalidateIndex();
        return true;
    }
    copyHeader(st.header, t);
    const double now = Now();
    std::vector<std::shared_ptr<cIDCode>> moved;
    for (const auto& [at, r] : st.changes) {
        const auto& o = st.old[size_t(at)];
        if (ApplyRecord(*o, r, now))
            moved.push_back(o);
    }
    for (const auto& o : st.removed) {
        o->m_IsToBeDeleted = true;
        NoteObjectRemoved(t, o);
    }
    t.m_IdCodes.swap(st.objects);
    t.AdoptIndex(std::move(st.index));
    if (st.typeTimeValid)
        t.m_FileTimeStampTypeCode = st.typeTime;
    t.m_TypeCodes.swap(st.typeCodes);
    for (const auto& o : moved)
        NoteObjectStateChanged(t, o);
    if (FirstLoad) {
        t.m_StateJournal.LoadedAt = now;
        for (const auto& o : st.startCandidates)
            if (StartAliveTestTimersOfLoad(*o, now) && s.StartupComplete)
                NoteObjectStateChanged(t, o);
    }
    return true;
}

} // namespace

std::shared_ptr<StagedTranslation> BeginStagedTranslation(const std::string& Name)
{
    Station& s = station();
    auto st = std::make_shared<StagedTranslation>();
    st->name = Name;
    for (const auto& c : s.TranslationCollection)
        if (c && equalsNoCase(c->m_FileName, Name)) {
            st->existing = c;
            break;
        }
    if (st->existing) {
        // The handles of its objects are taken a slice at a time, with
        // their keys.
        st->old.reserve(st->existing->m_IdCodes.size());
        copyHeader(*st->existing, st->header);
    }
    st->header.m_ZeroTrim = s.ZeroTrimObjectId ? VbTrue : 0;
    st->now = Now();
    return st;
}

const cTranslate* TranslationOfStaged(const StagedTranslation& Staged) { return Staged.existing.get(); }

bool StagedTranslationIsCurrent(const StagedTranslation& Staged)
{
    FileStamp id, type;
    const bool idNow = StampOfFile(FindPathNoCase(IdCodeFilePath(Staged.name)), id);
    const bool typeNow = StampOfFile(FindPathNoCase(TypeCodeFilePath(Staged.name)), type);
    return idNow == Staged.idFound && (!idNow || id == Staged.idStamp) && typeNow == Staged.typeFound &&
           (!typeNow || type == Staged.typeStamp);
}

bool StageTranslationSlice(StagedTranslation& st, SliceBudget& Budget)
{
    using Phase = StagedTranslation::Phase;
    for (;;) {
        switch (st.phase) {
        case Phase::Begin: {
            st.idTimeValid = FileTime(IdCodeFilePath(st.name), st.idTime);
            st.idFound = StampOfFile(FindPathNoCase(IdCodeFilePath(st.name)), st.idStamp);
            if (st.idFound)
                st.byRecord.reserve(st.old.capacity());
            st.phase = Phase::Keys;
            st.next = 0;
            break;
        }
        case Phase::Keys:
            // Objects that came or went meanwhile show when the staging is
            // put in place: it is then read as usual.
            while (st.existing && st.next < st.existing->m_IdCodes.size()) {
                if (Budget.Spent())
                    return false;
                st.old.push_back(st.existing->m_IdCodes[st.next]);
                const cIDCode& o = *st.old.back();
                if (st.idFound)
                    st.byRecord.try_emplace(RecordKey(o.m_IdCode, o.m_Originator), int32_t(st.next));
                ++st.next;
            }
            st.confirmed.assign(st.old.size(), 0);
            st.phase = st.idFound ? Phase::Records : Phase::Objects;
            st.next = 0;
            break;
        case Phase::Records: {
            IdCodeRecord r;
            std::string_view line;
            for (;;) {
                if (Budget.Spent())
                    return false;
                if (!nextStagedLine(st, line))
                    break;
                if (st.reader.Read(line, st.header, r))
                    stageRecord(st, r);
            }
            std::string().swap(st.text);
            ReleaseInSlices(std::move(st.byRecord));
            ReleaseInSlices(std::move(st.createdByRecord));
            st.byRecord = {};
            st.createdByRecord = {};
            st.phase = Phase::TypeCodes;
            break;
        }
        case Phase::TypeCodes: {
            if (Budget.Spent())
                return false;
            st.typeTimeValid = FileTime(TypeCodeFilePath(st.name), st.typeTime);
            st.typeFound = StampOfFile(FindPathNoCase(TypeCodeFilePath(st.name)), st.typeStamp);
            std::string text;
            if (st.typeFound && ReadWholeFile(TypeCodeFilePath(st.name), text)) {
                cTranslate scratch;
                ReadTypeCodeFile(scratch, text);
                st.typeCodes.swap(scratch.m_TypeCodes);
            }
            st.phase = Phase::Objects;
            st.next = 0;
            break;
        }
        case Phase::Objects:
            // The objects the file still names keep their places; the new
            // ones follow in the order the file first names them. Their
            // room is taken at once: a list of a million objects that grew
            // by doubling would be copied whole into fresh memory within
            // one item, the turn then as long as touching all of it.
            if (st.next == 0 && st.objects.empty()) {
                st.objects.reserve(st.old.size() + st.created.size());
                st.oldPositionOf.reserve(st.old.size() + st.created.size());
            }
            while (st.next < st.old.size()) {
                if (Budget.Spent())
                    return false;
                const size_t at = st.next++;
                if (st.idFound && st.confirmed[at]) {
                    st.objects.push_back(st.old[at]);
                    st.oldPositionOf.push_back(int32_t(at));
                } else {
                    st.removed.push_back(st.old[at]);
                }
            }
            for (auto& o : st.created) {
                st.objects.push_back(std::move(o));
                st.oldPositionOf.push_back(-1);
            }
            st.created.clear();
            st.index.zeroTrim = st.header.m_ZeroTrim;
            st.startCandidates.reserve(st.objects.size());
            st.phase = Phase::Index;
            st.next = 0;
            break;
        case Phase::Index: {
            // The two large lookups take their room first, each in a turn
            // of its own: zeroing the table of a million objects is the
            // longest single step of the reload.
            while (st.indexReserved < 2) {
                if (st.indexReserved > 0 && Budget.Spent())
                    return false;
                if (st.indexReserved++ == 0)
                    st.index.byIdKey.reserve(st.objects.size());
                else
                    st.index.byIdCode.reserve(st.objects.size());
            }
            const Station& s = station();
            const bool everyTimer = s.ResetAliveTestTimers || s.ResetAliveTest2Timers;
            while (st.next < st.objects.size()) {
                if (Budget.Spent())
                    return false;
                const size_t at = st.next++;
                const std::shared_ptr<cIDCode>& o = st.objects[at];
                if (const IdCodeRecord* r = stagedChange(st, at)) {
                    st.index.Add(o->m_IdCode, r->resetId, r->matchAlive, r->originator);
                    st.startCandidates.push_back(o);
                    continue;
                }
                st.index.Add(o->m_IdCode, o->m_ResetIdCode, o->m_MatchCLIDForAliveTest, o->m_Originator);
                // The load starts the alive tests not yet running; an event
                // can only set an expiry, never clear one.
                if (o->AliveTestIsToBeUsed(1) &&
                    (everyTimer || o->GetNextAliveTestExpirationTime(1) == 0 || o->GetNextAliveTestExpirationTime(2) == 0))
                    st.startCandidates.push_back(o);
            }
            st.phase = Phase::Done;
            break;
        }
        case Phase::Done:
            return true;
        }
    }
}

void OfferStagedTranslations(std::vector<std::shared_ptr<StagedTranslation>> Staged)
{
    adopted().clear();
    offered() = std::move(Staged);
}

bool TranslationWasStaged(const cTranslate& Translation) { return adopted().count(&Translation) != 0; }

void ReleaseStagedTranslation(std::shared_ptr<StagedTranslation> Staged)
{
    if (!Staged)
        return;
    StagedTranslation& st = *Staged;
    ReleaseInSlices(std::move(st.old));
    ReleaseInSlices(std::move(st.objects));
    ReleaseInSlices(std::move(st.removed));
    ReleaseInSlices(std::move(st.created));
    ReleaseInSlices(std::move(st.startCandidates));
    ReleaseInSlices(std::move(st.byRecord));
    ReleaseInSlices(std::move(st.createdByRecord));
    ReleaseInSlices(std::move(st.changes));
    releaseIndex(st.index);
    std::vector<int32_t>().swap(st.oldPositionOf);
    std::vector<uint8_t>().swap(st.confirmed);
    st.old.clear();
    st.objects.clear();
    st.removed.clear();
    st.created.clear();
    st.startCandidates.clear();
}

std::shared_ptr<cTranslate> FindOrReloadTranslation(const std::string& Name, bool FirstLoad)
{
    Station& s = station();
    std::shared_ptr<cTranslate> t;
    for (const auto& c : s.TranslationCollection) {
        if (equalsNoCase(c->m_FileName, Name)) {
            t = c;
            break;
        }
    }
    if (!t) {
        t = std::make_shared<cTranslate>();
        s.TranslationCollection.push_back(t);
        t->m_IsToBeDeleted = true;
        t->m_FileName = Name;
    }
    if (!t->m_IsToBeDeleted)
        return t;

    // Read a piece at a time beforehand: put in place now.
    if (const std::shared_ptr<StagedTranslation> staged = takeOffered(Name)) {
        if (adoptStaged(*t, *staged, FirstLoad)) {
            adopted().insert(t.get());
            t->m_IsToBeDeleted = false;
            t->PrepareIndex();
            return t;
        }
        // It no longer fits: read as usual, the objects marked first.
        for (const auto& o : t->m_IdCodes)
            o->m_IsToBeDeleted = true;
    }

    const double now = Now();
    FileTime(IdCodeFilePath(Name), t->m_FileTimeStampIDCode);
    t->m_ZeroTrim = s.ZeroTrimObjectId ? VbTrue : 0;

    std::string text;
    if (ReadWholeFile(IdCodeFilePath(Name), text)) {
        ReadIdCodeFile(*t, text, now);
        t->InvalidateIndex();
        text.clear();

        FileTime(TypeCodeFilePath(Name), t->m_FileTimeStampTypeCode);
        t->m_TypeCodes.clear();
        if (ReadWholeFile(TypeCodeFilePath(Name), text))
            ReadTypeCodeFile(*t, text);

        // At the start the files hold the objects' state; later the
        // objects themselves hold the newest state, and the files follow it.
        if (FirstLoad && !s.StartupComplete)
            RestoreLastEvents(*t);

        if (FirstLoad) {
            t->m_StateJournal.LoadedAt = now;
            for (const auto& op : t->m_IdCodes)
                if (StartAliveTestTimersOfLoad(*op, now) && s.StartupComplete)
                    NoteObjectStateChanged(*t, op);
        }
    }
    t->InvalidateIndex();
    t->m_IsToBeDeleted = false;
    t->PrepareIndex();
    return t;
}

} // namespace orvane
