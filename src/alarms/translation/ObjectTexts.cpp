/*
 * Pure text building and parsing for the per-object files and the detail windows: results are
 * returned as values, and the shared state read is the station settings and language texts. Layout
 * entries are split once, and the layout helpers then work on the parsed entries. Field values
 * make a round trip: FormRecord folds them into a record separated by bars, FileTextOfRecord turns
 * that into file lines, and FieldValuesFromText unfolds the lines again. That works because breaks
 * inside a value are written as four visible characters, so one field stays on one line.
 */
#include "alarms/translation/ObjectTexts.h"

#include "alarms/cAlarm.h"
#include "alarms/Templates.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"

#include <cmath>

namespace orvane {

namespace {


// Position of "\r\n" written out (backslash r backslash n) in any letter case.
size_t findEscapedBreak(std::string_view text, size_t from)
{
    // Adding 4 to i, instead of subtracting it from the size, keeps texts shorter than four
    // characters from wrapping the unsigned size.
    for (size_t i = from; i + 4 <= text.size(); ++i)
        if (text[i] == '\\' && (text[i + 1] == 'r' || text[i + 1] == 'R') && text[i + 2] == '\\' &&
            (text[i + 3] == 'n' || text[i + 3] == 'N'))
            return i;
    return std::string_view::npos;
}

std::string withoutBars(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '|')
            out += c;
    return out;
}

} // namespace

bool IsSafeObjectNameComponent(std::string_view Name)
{
    if (Name == "." || Name == "..")
        return false;
    for (const char c : Name) {
        // Plain char may be signed; without the cast, Cp1252 letters from 128 up would be
        // negative, count as below 32 and be refused.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 32 || u == 127)
            return false;
    }
    return true;
}

std::optional<ObjectFileNames> ObjectFilesOf(std::string_view Translation, std::string_view IdCode,
                                             std::string_view TypeCode)
{
    // One refused name refuses the whole set, so a bad type code also withholds the comment path.
    if (!IsSafeObjectNameComponent(Translation) || !IsSafeObjectNameComponent(IdCode) ||
        !IsSafeObjectNameComponent(TypeCode)) {
        WriteLog(GetLanguageText(1421) + " '" + LogSafe(Translation) + "' / '" + LogSafe(IdCode) +
                     (TypeCode.empty() ? std::string() : "' / '" + LogSafe(TypeCode)) + "'",
                 LogWarning, LogKind::Outside);
        return std::nullopt;
    }
    const std::string tr(Translation);
    const std::string id(IdCode);
    ObjectFileNames names;
    names.InformationFolder = "Information\\" + tr;
    names.CommentsFolder = "Comments\\" + tr;
    names.Comments = names.CommentsFolder + "\\" + id + ".TXT";
    names.Information = names.InformationFolder + "\\" + id + ".TXT";
    // Only meaningful with a type code: an empty one passes the check and gives a path ending in
    // "\.TXT".
    names.TypeCodeInformation = names.InformationFolder + "\\" + id + "\\" + std::string(TypeCode) + ".TXT";
    return names;
}

std::optional<ObjectFileNames> ObjectFilesOfKey(std::string_view CommentKey, std::string_view TypeCode)
{
    const size_t slash = CommentKey.find('/');
    if (slash == std::string_view::npos)
        return ObjectFilesOf(CommentKey, {}, TypeCode);
    // Only the first slash divides. For "A/B/C" the ID code becomes "B/C", which ObjectFilesOf
    // refuses because of its slash.
    return ObjectFilesOf(CommentKey.substr(0, slash), CommentKey.substr(slash + 1), TypeCode);
}

std::vector<LayoutEntry> LayoutEntries(std::string_view SectionList)
{
    std::vector<LayoutEntry> entries;
    size_t start = 0;
    while (start < SectionList.size()) {
        size_t end = SectionList.find('\0', start);
        if (end == std::string_view::npos)
            end = SectionList.size();
        const std::string_view entry = SectionList.substr(start, end - start);
        if (entry.empty())
            break;
        LayoutEntry e;
        const size_t eq = entry.find('=');
        if (eq != std::string_view::npos) {
            // Blanks before "=" stay in the key, so "TextBox =1" becomes "TEXTBOX " and
            // LayoutMaxIndex does not count it. Later "=" signs belong to the value.
            e.Key = toUpperCp1252(entry.substr(0, eq));
            e.Value = TrimSpaces(entry.substr(eq + 1));
        }
        entries.push_back(std::move(e));
        start = end + 1;
    }
    return entries;
}

std::string LayoutField(const LayoutEntry& Entry, int Index)
{
    return GetField(Entry.Value, Index, ",");
}

long LayoutNumber(const LayoutEntry& Entry, int Index)
{
    const double v = Val(LayoutField(Entry, Index));
    // The bound keeps the result within a 32-bit long, where lrint has no defined value for larger
    // numbers.
    if (!std::isfinite(v) || std::fabs(v) > 2e9)
        return 0;
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return std::lrint(v);
}

std::optional<int16_t> LayoutFieldNumber(const LayoutEntry& Entry)
{
    // A missing or non-numeric field arrives here as 0 and so counts as field 0, while 40000 gives
    // nothing.
    const long n = LayoutNumber(Entry, 0);
    if (n < 0 || n > 32767)
        return std::nullopt;
    return static_cast<int16_t>(n);
}

std::string LayoutCaption(std::string_view Field)
{
    if (!Field.empty() && Field.front() == '@') {
        const double n = Val(Field.substr(1));
        // "@1421" gives language text 1421; "@abc" evaluates to 0 and is returned with its "@".
        if (n > 0 && n < 2147483648.0)
            return GetLanguageText(static_cast<int32_t>(std::lrint(n)));
    }
    return std::string(Field);
}

int16_t LayoutMaxIndex(const std::vector<LayoutEntry>& Entries)
{
    int16_t maxIndex = 0;
    for (const LayoutEntry& e : Entries) {
        if (e.Key != "TEXTBOX" && e.Key != "MULTILINETEXTBOX")
            continue;
        if (const auto n = LayoutFieldNumber(e); n && *n > maxIndex)
            maxIndex = *n;
    }
    return maxIndex;
}

std::string DecodeLineBreaks(std::string_view Value)
{
    std::string out;
    size_t start = 0;
    for (size_t at = findEscapedBreak(Value, 0); at != std::string_view::npos; at = findEscapedBreak(Value, start)) {
        out.append(Value.substr(start, at - start));
        out += "\r\n";
        // The search resumes behind the four characters just replaced, so inserted breaks are not
        // scanned again.
        start = at + 4;
    }
    out.append(Value.substr(start));
    return out;
}

namespace {

std::vector<std::string> valuesFromText(std::string_view Text, int MaxIndex, bool keepBars)
{
    // MaxIndex is inclusive: 2 gives three values, 0 gives one and a negative number none. The
    // size is fixed here, so lines missing from the text leave empty strings and surplus lines are
    // ignored.
    std::vector<std::string> values(static_cast<size_t>(MaxIndex < 0 ? 0 : MaxIndex + 1));
    size_t start = 0;
    for (size_t k = 0; k < values.size() && start < Text.size(); ++k) {
        size_t end = Text.find("\r\n", start);
        if (end == std::string_view::npos)
            end = Text.size();
        const std::string_view line = Text.substr(start, end - start);
        // Bars go before decoding, so an escape interrupted by a bar is still recognised as a line
        // break.
        values[k] = DecodeLineBreaks(keepBars ? std::string(line) : withoutBars(line));
        start = end + 2;
    }
    return values;
}

} // namespace

std::vector<std::string> FieldValuesFromText(std::string_view Text, int MaxIndex)
{
    return valuesFromText(Text, MaxIndex, false);
}

std::vector<std::string> InformationValuesFromText(std::string_view Text, int MaxIndex)
{
    return valuesFromText(Text, MaxIndex, true);
}

std::string FormRecord(const std::vector<std::string>& Values)
{
    std::string record;
    for (const std::string& value : Values) {
        std::string v;
        for (size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            // A bar inside a value would read as the end of the field and shift all later ones.
            if (c == '|')
                continue;
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
                v += "\\r\\n";
                // Skips the LF of the pair, which would otherwise add a second escape. A CR
                // without LF is copied unchanged.
                ++i;
            } else if (c == '\n') {
                v += "\\r\\n";
            } else {
                v += c;
            }
        }
        const size_t first = v.find_first_not_of(' ');
        record += first == std::string::npos ? std::string() : v.substr(first);
        // The last value gets its bar too, so values "  a|b" and "c" give "ab|c|", and
        // FileTextOfRecord ends both lines with CR LF.
        record += '|';
    }
    return record;
}

std::string FileTextOfRecord(std::string_view Record)
{
    std::string text;
    // Twice the size covers the worst case, a record made only of bars.
    text.reserve(Record.size() * 2);
    for (const char c : Record) {
        if (c == '|')
            text += "\r\n";
        else
            text += c;
    }
    return text;
}

std::string CommentHeader(const cAlarm* Alarm, bool FromUnackedList, VbDate Now, std::string_view Initials)
{
    std::string alarmPart;
    // Without an alarm the part stays empty and the header is a single line; with one, the type
    // text starts a second line.
    if (Alarm)
        alarmPart = " (" + FormatVbDate(Alarm->m_TimeStamp, "Short Date") + " " +
                    FormatVbDate(Alarm->m_TimeStamp, "Long Time") + ")\r\n<" + Alarm->m_TranslatedTypeCode + ">";
    const std::string when = FormatVbDate(Now, "Short Date") + " " + FormatVbDate(Now, "Long Time");
    if (FromUnackedList)
        return when + " " + std::string(Initials) + alarmPart + "\r\n";
    return when + ") (" + GetLanguageText(1054) + ") " + std::string(Initials) + alarmPart + "\r\n";
}

std::string CommentFileText(std::string_view History, std::string_view NewEntry, bool Separated)
{
    std::string text(History);
    // The first entry of an empty history gets no break before it, and an empty new entry leaves
    // the history unchanged.
    if (Separated && !History.empty() && !NewEntry.empty())
        text += "\r\n";
    text += NewEntry;
    return text;
}

std::string ManualTransmissionLine(std::string_view Receiver, const cAlarm& Alarm, std::string_view SmallComment)
{
    // A copy carries what the operator typed, so the alarm itself keeps its
    // stored small comment whatever happens while the line is built.
    cAlarm shown = Alarm;
    shown.m_SmallComment = std::string(SmallComment);
    return "3||||||" + std::string(Receiver) + "|" +
           FormatAlarmLine(station().ManualTransmissionFormat, "YYYY-MM-DD", "HH:NN:SS", shown) + "\n";
}

} // namespace orvane
