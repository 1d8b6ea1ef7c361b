// The two files of a translation, line by line: the header lines and the
// records of an .IDCode file, the type codes of a .TypeCode file, and a
// record set into its object. The whole read (TranslationLoading.cpp) and
// the staged one (TranslationStaging.cpp) both read with these.
#include "alarms/translation/TranslationParts.h"

#include "alarms/translation/LastEvents.h"
#include "alarms/TextTrim.h"
#include "foundation/Helpers.h"
#include "platform/Cp1252.h"
#include "platform/files/TextLines.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

namespace orvane::translation {

namespace {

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

} // namespace

std::string RecordKey(std::string_view id, std::string_view originator)
{
    std::string k;
    k.reserve(id.size() + originator.size() + 1);
    k.append(id);
    k.push_back('\0');
    k.append(originator);
    return k;
}

bool IdCodeLineReader::Read(std::string_view raw, cTranslate& header, IdCodeRecord& r)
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

} // namespace orvane::translation
