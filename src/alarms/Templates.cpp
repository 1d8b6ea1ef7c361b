#include "alarms/Templates.h"

#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/OneLine.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <QDir>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace orvane {

const std::string_view AlarmTemplateFieldNames[43] = {
    "STATUS", "REPEATED", "DATE", "TIME", "ACKDATE", "ACKTIME", "PROTOCOLTYPE", "PRIO",
    "IDCODE", "TYPECODE", "ALARMCODE", "ALARMCODETOSTORE", "EXTRATEXT", "TRPRIO",
    "TRTYPECODE", "TRIDCODE", "TRMAPNAME", "TRFILE", "RSTTYPECODE", "FILEPOINTER",
    "SIASTATUS", "SIAADDRESS", "SIAMODIFIER", "USER", "SENTTONIMBUS", "ARRIVEDDATE",
    "ARRIVEDTIME", "SMALLCOMMENT", "ORIGINATOR", "NUMBER", "PORTDESCRIPTION",
    "OBJECTCOMMENTS", "CUSTOMER", "LINECARDNUMBER", "OBJECTSPECIFICTYPECODE", "ALARMID",
    "DATETIME", "ACKDATETIME", "RSTIDCODE", "OBJECTINFORMATION", "RAWALARMCODE",
    "NIMBUSSTATUS", "URL",
};

namespace {

// Fields in the order of AlarmTemplateFieldNames.
enum Field : int {
    fStatus, fRepeated, fDate, fTime, fAckDate, fAckTime, fProtocolType, fPrio,
    fIdCode, fTypeCode, fAlarmCode, fAlarmCodeToStore, fExtraText, fTrPrio,
    fTrTypeCode, fTrIdCode, fTrMapName, fTrFile, fRstTypeCode, fFilePointer,
    fSiaStatus, fSiaAddress, fSiaModifier, fUser, fSentToNimbus, fArrivedDate,
    fArrivedTime, fSmallComment, fOriginator, fNumber, fPortDescription,
    fObjectComments, fCustomer, fLineCardNumber, fObjectSpecificTypeCode, fAlarmId,
    fDateTime, fAckDateTime, fRstIdCode, fObjectInformation, fRawAlarmCode,
    fNimbusStatus, fUrl,
    fFieldCount
};

// Column headings of caption mode, by field.
constexpr int kCaption[fFieldCount] = {
    910, 911, 912, 913, 914, 915, 916, 917, 918, 919, 920, 921, 922, 923, 924,
    925, 926, 927, 928, 929, 930, 931, 932, 933, 934, 935, 936, 937, 938, 939,
    940, 941, 942, 980, 981, 982, 983, 984, 985, 986, 987, 988, 989,
};

constexpr int kNotAField = -1;
constexpr int kOptionField = -2;

constexpr size_t kMaxNameLength = 32;
constexpr int kMaxPosition = 32767;

// Field name (already in capitals) to its number, an option marker or
// kNotAField. A sorted table searched by binary search: no allocation.
int lookupName(std::string_view upperName)
{
    struct Entry { std::string_view name; int field; };
    static const std::vector<Entry> table = [] {
        std::vector<Entry> t;
        for (int i = 0; i < fFieldCount; ++i)
            t.push_back({AlarmTemplateFieldNames[i], i});
        for (std::string_view o : {"REPLACE", "R", "CUTFROM", "CF", "CUTUNTIL", "CU"})
            t.push_back({o, kOptionField});
        std::sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        return t;
    }();
    auto it = std::lower_bound(table.begin(), table.end(), upperName,
                               [](const Entry& e, std::string_view n) { return e.name < n; });
    if (it != table.end() && it->name == upperName)
        return it->field;
    return kNotAField;
}

// A field text of decimal digits whose value is 1..255: the character code;
// otherwise -1.
int characterCode(std::string_view fieldText)
{
    if (fieldText.empty() || fieldText.size() > 5)
        return -1;
    int v = 0;
    for (char c : fieldText) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return (v >= 1 && v <= 255) ? v : -1;
}

// A position or width: the number its text begins with, rounded, kept within
// 0..32767 so a huge width cannot exhaust memory.
int positionValue(std::string_view text)
{
    const int16_t v = CInt(Val(text));
    return std::clamp<int>(v, 0, kMaxPosition);
}

// Field parts 1 (range) and 2 (width), applied to value. `fieldText` is the
// whole text between the brackets.
void applyRangeAndWidth(std::string_view fieldText, std::string& value)
{
    const size_t c1 = fieldText.find(':');
    if (c1 == std::string_view::npos)
        return;
    std::string_view rest = fieldText.substr(c1 + 1);
    const size_t c2 = rest.find(':');
    const std::string_view range = rest.substr(0, c2);
    if (!range.empty()) {
        const size_t dash = range.find('-');
        const int from = positionValue(range.substr(0, dash));
        int to = dash == std::string_view::npos ? 0 : positionValue(range.substr(dash + 1));
        if (to == 0 || to < from)
            to = from;
        if (static_cast<size_t>(from) >= value.size())
            value.clear();
        else
            value = value.substr(from, static_cast<size_t>(to - from + 1));
    }
    if (c2 == std::string_view::npos)
        return;
    std::string_view widthPart = rest.substr(c2 + 1);
    widthPart = widthPart.substr(0, widthPart.find(':'));
    if (widthPart.empty())
        return;
    // Negative widths count as 0 like any text that is not a number.
    const size_t width = static_cast<size_t>(positionValue(widthPart));
    value.resize(width, ' ');
}

std::string replaceAllNoCase(const std::string& value, std::string_view find, std::string_view put)
{
    const std::string upperValue = toUpperCp1252(value);
    std::string out;
    size_t from = 0;
    for (size_t at = upperValue.find(find); at != std::string::npos; at = upperValue.find(find, from)) {
        out.append(value, from, at - from);
        out.append(put);
        from = at + find.size();
    }
    out.append(value, from, std::string::npos);
    return out;
}

// Pending REPLACE / CUTFROM / CUTUNTIL fields, in the order written. Their
// texts are compared and inserted in capitals.
void applyOptions(const std::vector<std::string_view>& options, std::string& value)
{
    for (std::string_view option : options) {
        const std::string upper = toUpperCp1252(option);
        const std::string name = GetField(upper, 0, ":");
        const std::string p1 = GetField(upper, 1, ":");
        if (name == "CUTUNTIL" || name == "CU") {
            if (p1.empty())
                continue;
            const size_t at = toUpperCp1252(value).find(p1);
            if (at != std::string::npos)
                value.erase(0, at + p1.size());
        } else if (name == "CUTFROM" || name == "CF") {
            if (p1.empty())
                continue;
            const size_t at = toUpperCp1252(value).find(p1);
            if (at != std::string::npos)
                value.resize(at);
        } else { // REPLACE / R
            const std::string p2 = GetField(upper, 2, ":");
            if (p1.empty()) {
                if (value.empty())
                    value = p2;
            } else if (p1 != p2) {
                value = replaceAllNoCase(value, p1, p2);
            }
        }
    }
}

// Object information file below DataPath/Information/ joined into one line
// with a literal backslash-n between lines; "" when the file is missing or a
// component is unsafe. An unsafe name is logged (a line outside input
// causes, bounded as all are).
std::string readInformationFile(std::initializer_list<std::string_view> components)
{
    std::string relative;
    for (std::string_view part : components) {
        if (!IsSafePathComponent(part)) {
            // The path is quoted whole, within the one limit of a quote.
            std::string path;
            for (std::string_view p : components) {
                if (!path.empty())
                    path += '/';
                path.append(p);
            }
            WriteLog("Information file not read, unsafe name in received code: " + LogSafe(path), LogWarning,
                     LogKind::Outside);
            return {};
        }
        if (!relative.empty())
            relative += '/';
        relative.append(part);
    }
    const std::string folder = station().DataPath + "Information/";
    const std::string path = folder + relative + ".TXT";
    // The components are checked above; this keeps the guarantee explicit.
    const QString cleanFolder = QDir::cleanPath(QString::fromLocal8Bit(folder)) + '/';
    if (!QDir::cleanPath(QString::fromLocal8Bit(path)).startsWith(cleanFolder))
        return {};
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return {};
    std::string joined;
    bool first = true;
    for (const std::string& line : SplitLines(bytes)) {
        if (!first)
            joined += "\\n";
        joined += line;
        first = false;
    }
    return joined;
}

void appendNumber(std::string& out, long long v)
{
    char buf[24];
    const bool neg = v < 0;
    unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (neg)
        out += '-';
    while (n > 0)
        out += buf[--n];
}

// Value of a field for the alarm, appended to out.
void appendValue(int field, std::string_view dateFormat, std::string_view timeFormat,
                 const cAlarm& a, std::string& out)
{
    switch (field) {
    case fStatus: appendNumber(out, a.m_Status); break;
    case fRepeated: appendNumber(out, a.m_Repeated); break;
    case fDate: out += FormatVbDate(a.m_TimeStamp, dateFormat); break;
    case fTime: out += FormatVbDate(a.m_TimeStamp, timeFormat); break;
    case fAckDate: out += FormatVbDate(a.m_AckedTime, dateFormat); break;
    case fAckTime: out += FormatVbDate(a.m_AckedTime, timeFormat); break;
    case fProtocolType: out += a.m_ProtocolType; break;
    case fPrio: out += a.m_Prio; break;
    case fIdCode: out += a.m_IdCode; break;
    case fTypeCode: out += a.m_TypeCode; break;
    case fAlarmCode: out += a.m_AlarmCode; break;
    case fAlarmCodeToStore: out += a.m_AlarmCodeToStore; break;
    case fExtraText: out += a.m_ExtraText; break;
    case fTrPrio: out += a.m_TranslatedPrio; break;
    case fTrTypeCode: out += a.m_TranslatedTypeCode; break;
    case fTrIdCode: out += a.m_TranslatedIDCode; break;
    case fTrMapName: out += a.m_TranslatedMapName; break;
    case fTrFile: out += a.m_TranslationFile; break;
    case fRstTypeCode: out += a.m_ResetTypeCode; break;
    case fFilePointer: appendNumber(out, a.m_FilePointer); break;
    case fSiaStatus: out += a.m_SIAStatus; break;
    case fSiaAddress: out += a.m_SIAAddress; break;
    case fSiaModifier: out += a.m_SIAModifier; break;
    case fUser: out += a.m_User; break;
    case fSentToNimbus: out += a.m_SentToNimbus != 0 ? '1' : '0'; break;
    case fArrivedDate: out += FormatVbDate(a.m_ArrivedTime, dateFormat); break;
    case fArrivedTime: out += FormatVbDate(a.m_ArrivedTime, timeFormat); break;
    case fSmallComment: out += a.m_SmallComment; break;
    case fOriginator: out += a.m_Originator; break;
    case fNumber: break;
    case fPortDescription: out += a.m_PortDescription; break;
    case fObjectComments:
        out += readInformationFile({a.m_TranslationFile, a.m_IdCode});
        break;
    case fCustomer: out += a.m_Customer; break;
    case fLineCardNumber: out += a.m_LineCardNumber; break;
    case fObjectSpecificTypeCode:
        out += readInformationFile({a.m_TranslationFile, a.m_IdCode, a.m_TypeCode});
        break;
    case fAlarmId: appendNumber(out, a.m_AlarmId); break;
    case fDateTime:
        out += FormatVbDate(a.m_TimeStamp, dateFormat);
        out += ' ';
        out += FormatVbDate(a.m_TimeStamp, timeFormat);
        break;
    case fAckDateTime:
        out += FormatVbDate(a.m_AckedTime, dateFormat);
        out += ' ';
        out += FormatVbDate(a.m_AckedTime, timeFormat);
        break;
    case fRstIdCode: out += a.m_ResetIdCode; break;
    case fObjectInformation: out += a.m_ObjectInformation; break;
    case fRawAlarmCode: out += a.m_RawAlarmCode; break;
    case fNimbusStatus: out += NimbusStatusText(a.m_Status); break;
    case fUrl: out += a.m_URL; break;
    default: break;
    }
}

// Position of the "]" closing the field that opens at `open`, or npos when
// the "[" is ordinary text (no "]" follows before another "[").
size_t fieldEnd(std::string_view text, size_t open)
{
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == ']')
            return i;
        if (text[i] == '[')
            break;
    }
    return std::string_view::npos;
}

// Scans a template left to right: ordinary text is copied, and every field
// is handed to onField(fieldText, out), which appends what stands in its
// place. What a field inserts is never scanned again.
template <class OnField>
std::string expandFields(std::string_view tpl, OnField&& onField)
{
    std::string out;
    out.reserve(tpl.size() + 64);
    size_t pos = 0;
    while (pos < tpl.size()) {
        const size_t open = tpl.find('[', pos);
        if (open == std::string_view::npos) {
            out.append(tpl.substr(pos));
            break;
        }
        out.append(tpl.substr(pos, open - pos));
        const size_t close = fieldEnd(tpl, open);
        if (close == std::string_view::npos) {
            out += '[';
            pos = open + 1;
            continue;
        }
        onField(tpl.substr(open + 1, close - open - 1), out);
        pos = close + 1;
    }
    return out;
}

// A field left in the result exactly as written.
void appendAsWritten(std::string_view fieldText, std::string& out)
{
    out += '[';
    out.append(fieldText);
    out += ']';
}

// Name of a field (part 0) in capitals into buf; false when too long to be
// any known name.
bool upperName(std::string_view fieldText, std::array<char, kMaxNameLength>& buf, std::string_view& name)
{
    const std::string_view part0 = fieldText.substr(0, fieldText.find(':'));
    if (part0.size() > buf.size())
        return false;
    for (size_t i = 0; i < part0.size(); ++i)
        buf[i] = static_cast<char>(upperCp1252(static_cast<unsigned char>(part0[i])));
    name = std::string_view(buf.data(), part0.size());
    return true;
}

} // namespace

std::string NimbusStatusText(int16_t Status)
{
    return (Status >= 0 && Status <= 3) ? "1" : "0";
}

namespace {

// A template taken apart as expandFields scans it: the text up to each
// field, copied as it is, and the field with what its name makes of it.
// That is the same for every alarm, so a template is taken apart once and
// kept (a station uses a handful, from its settings).
struct TemplatePiece {
    std::string_view text;       // copied to the result as it is
    bool hasField = false;       // a field follows the text
    std::string_view fieldText;  // the field, without its brackets
    int field = kNotAField;      // what its name is
    bool nameAlone = false;      // the field is its name alone (no range, width or option)
};

struct TakenApart {
    std::string text;
    std::vector<TemplatePiece> pieces;
};

std::shared_ptr<const TakenApart> takeApart(std::string_view tpl)
{
    auto t = std::make_shared<TakenApart>();
    t->text.assign(tpl);
    const std::string_view text = t->text;
    size_t pos = 0;
    size_t literal = 0;
    while (pos < text.size()) {
        const size_t open = text.find('[', pos);
        if (open == std::string_view::npos)
            break;
        const size_t close = fieldEnd(text, open);
        if (close == std::string_view::npos) {
            pos = open + 1;  // the "[" is ordinary text
            continue;
        }
        TemplatePiece piece;
        piece.text = text.substr(literal, open - literal);
        piece.hasField = true;
        piece.fieldText = text.substr(open + 1, close - open - 1);
        std::array<char, kMaxNameLength> buf;
        std::string_view name;
        piece.field = upperName(piece.fieldText, buf, name) ? lookupName(name) : kNotAField;
        piece.nameAlone = piece.fieldText.size() == name.size();
        t->pieces.push_back(piece);
        pos = literal = close + 1;
    }
    TemplatePiece rest;
    rest.text = text.substr(literal);
    t->pieces.push_back(rest);
    return t;
}

std::shared_ptr<const TakenApart> takenApart(std::string_view tpl)
{
    static std::vector<std::shared_ptr<const TakenApart>> kept;
    for (const auto& t : kept)
        if (t->text == tpl)
            return t;
    if (kept.size() >= 32)
        kept.erase(kept.begin());
    kept.push_back(takeApart(tpl));
    return kept.back();
}

// FormatAlarmTemplate, and with OneLine every value the alarm gives made one
// line before range, width and options act on it.
std::string expandAlarmTemplate(std::string_view Template, std::string_view DateFormat,
                                std::string_view TimeFormat, const cAlarm& Alarm, bool CaptionMode,
                                bool OneLine)
{
    const std::shared_ptr<const TakenApart> tpl = takenApart(Template);
    std::vector<std::string_view> pending;
    std::string value;
    std::string out;
    out.reserve(Template.size() + 64);
    for (const TemplatePiece& piece : tpl->pieces) {
        out.append(piece.text);
        if (!piece.hasField)
            continue;
        const std::string_view fieldText = piece.fieldText;
        const int field = piece.field;

        if (field == kOptionField) {
            pending.push_back(fieldText);
            continue;
        }

        const bool fast = pending.empty() && piece.nameAlone;
        if (field >= 0) {
            if (CaptionMode) {
                value = GetLanguageText(kCaption[field]);
            } else if (fast) {
                // No range, width or option: straight into the result.
                const size_t at = out.size();
                appendValue(field, DateFormat, TimeFormat, Alarm, out);
                if (OneLine)
                    BlankControlCharacters(out, at);
                continue;
            } else {
                value.clear();
                appendValue(field, DateFormat, TimeFormat, Alarm, value);
                if (OneLine)
                    BlankControlCharacters(value);
            }
        } else {
            const int code = characterCode(fieldText);
            if (code < 0) {
                // Unknown bracketed text stays as written.
                appendAsWritten(fieldText, out);
                continue;
            }
            value.assign(1, static_cast<char>(static_cast<unsigned char>(code)));
        }
        applyRangeAndWidth(fieldText, value);
        if (!pending.empty()) {
            applyOptions(pending, value);
            pending.clear();
        }
        out += value;
    }
    return out;
}

} // namespace

std::string FormatAlarmTemplate(std::string_view Template, std::string_view DateFormat,
                                std::string_view TimeFormat, const cAlarm& Alarm,
                                bool CaptionMode)
{
    return expandAlarmTemplate(Template, DateFormat, TimeFormat, Alarm, CaptionMode, false);
}

std::string FormatAlarmLine(std::string_view Template, std::string_view DateFormat, std::string_view TimeFormat,
                            const cAlarm& Alarm)
{
    return expandAlarmTemplate(Template, DateFormat, TimeFormat, Alarm, false, true);
}

std::string FormatXMLTemplate(std::string_view XMLDocument, std::string_view Template)
{
    return expandFields(Template, [&](std::string_view fieldText, std::string& out) {
        std::string value;
        bool digits = !fieldText.empty();
        for (char c : fieldText)
            digits = digits && c >= '0' && c <= '9';
        if (digits) {
            const int code = characterCode(fieldText);
            if (code < 0) {
                appendAsWritten(fieldText, out);
                return;
            }
            value.assign(1, static_cast<char>(static_cast<unsigned char>(code)));
        } else {
            value = GetXMLTagValue(XMLDocument, fieldText.substr(0, fieldText.find(':')));
        }
        applyRangeAndWidth(fieldText, value);
        out += value;
    });
}

} // namespace orvane
