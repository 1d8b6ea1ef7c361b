#include "alarms/cTranslate.h"

#include "alarms/LastEvents.h"
#include "alarms/TextTrim.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/FileIo.h"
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
    bool formatSeen = false, paddingSeen = false, zeroTrimSeen = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        std::string_view raw(text.data() + pos, eol - pos);
        pos = eol + 1;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        const std::string_view line = TrimSpacesView(raw);

        if (!formatSeen && StartsWithNoCase(line, "FORMAT=")) {
            formatSeen = true;
            ReadFormatLine(t, line.substr(7));
            continue;
        }
        if (!paddingSeen && StartsWithNoCase(line, "PADDING=")) {
            paddingSeen = true;
            ReadPaddingLine(t, line.substr(8));
            continue;
        }
        if (!zeroTrimSeen && StartsWithNoCase(line, "ZEROTRIM=")) {
            zeroTrimSeen = true;
            SetHeaderNumber(line.substr(9), t.m_ZeroTrim);
            continue;
        }
        if (line.empty() || line[0] == ';')
            continue;

        const auto f = SplitFields<11>(line, ';');
        const std::string field0 = toUpperCp1252(TrimSpacesView(f[0]));
        const std::string id = GetField(field0, 0, "/");
        const std::string originator = GetField(field0, 1, "/");

        cIDCode* o;
        auto [it, inserted] = byRecord.try_emplace(RecordKey(id, originator), nullptr);
        if (inserted) {
            auto created = std::make_shared<cIDCode>();
            created->m_IdCode = id;
            t.m_IdCodes.push_back(created);
            it->second = created.get();
        }
        o = it->second;

        o->m_ObjectName.assign(f[1]);
        bool moved = ApplyAliveTestSetting(*o, 1, TrimSpacesView(f[2]), now);
        o->m_MapName.assign(f[3]);
        o->m_RBM600ExportAlarmCode = TrimSpaces(f[4]);
        o->m_RBM600ExportProtocol = TrimSpaces(f[5]);
        o->m_Customer = TrimSpaces(f[6]);
        const std::string_view accept = TrimSpacesView(f[7]);
        o->m_MatchCLIDToAcceptMessage = accept.empty() || accept == "1";
        o->m_MatchCLIDForAliveTest = TrimSpacesView(f[8]) == "1";
        o->m_ResetIdCode = TrimSpaces(f[9]);
        moved = ApplyAliveTestSetting(*o, 2, TrimSpacesView(f[10]), now) || moved;
        o->m_IsToBeDeleted = false;
        o->m_Originator = originator;
        if (moved && !inserted)
            changed.insert(o);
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

void cTranslate::EnsureIndex() const
{
    if (m_indexValid && m_indexedCount == m_IdCodes.size() && m_indexedZeroTrim == m_ZeroTrim)
        return;
    m_byIdKey.clear();
    m_byResetKey.clear();
    m_byIdCode.clear();
    m_byAliveTestCallerId.clear();
    m_byIdKey.reserve(m_IdCodes.size());
    m_byIdCode.reserve(m_IdCodes.size());
    const bool strip = m_ZeroTrim != 0;
    for (int32_t i = 0; i < int32_t(m_IdCodes.size()); ++i) {
        const cIDCode& o = *m_IdCodes[size_t(i)];
        m_byIdKey[StripLeadingZeros(o.m_IdCode, strip)].push_back(i);
        m_byIdCode.try_emplace(o.m_IdCode, i);
        if (!o.m_ResetIdCode.empty())
            m_byResetKey.try_emplace(IdCodeKey(o.m_ResetIdCode), i);
        if (o.m_MatchCLIDForAliveTest)
            m_byAliveTestCallerId.try_emplace(o.m_Originator, i);
    }
    m_indexedCount = m_IdCodes.size();
    m_indexedZeroTrim = m_ZeroTrim;
    m_indexValid = true;
}

const std::vector<int32_t>& cTranslate::PositionsWithIdCodeKey(std::string_view key) const
{
    EnsureIndex();
    const auto it = m_byIdKey.find(std::string(key));
    return it == m_byIdKey.end() ? kNoPositions : it->second;
}

int32_t cTranslate::FirstPositionWithResetIdCodeKey(std::string_view key) const
{
    EnsureIndex();
    const auto it = m_byResetKey.find(std::string(key));
    return it == m_byResetKey.end() ? -1 : it->second;
}

int32_t cTranslate::FirstPositionWithIdCode(std::string_view idCode) const
{
    EnsureIndex();
    const auto it = m_byIdCode.find(std::string(idCode));
    return it == m_byIdCode.end() ? -1 : it->second;
}

std::shared_ptr<cIDCode> cTranslate::FindIdCode(std::string_view idCode) const
{
    const int32_t i = FirstPositionWithIdCode(idCode);
    return i < 0 ? nullptr : m_IdCodes[size_t(i)];
}

std::shared_ptr<cIDCode> cTranslate::FindAliveTestCallerId(std::string_view callerId) const
{
    EnsureIndex();
    const auto it = m_byAliveTestCallerId.find(std::string(callerId));
    return it == m_byAliveTestCallerId.end() ? nullptr : m_IdCodes[size_t(it->second)];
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
