/*
 * Cuts, replaces, checks and formats text, turns dates into milliseconds and logs file trouble for
 * the event processing. The text and time functions depend on their arguments alone, while
 * ReportFileStep remembers between calls what is failing. Both logging functions pass the name or
 * path through LogSafe first.
 */
#include "alarms/ProcessingHelpers.h"

#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/VbValue.h"

#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace orvane {

std::string VbMid(std::string_view text, int start, int length)
{
    // The checks come before 1 is taken from start, as a start of 0 would wrap to a huge offset. A
    // length past the end is cut by substr: "ABCDE" from 4 for 9 gives "DE".
    if (length <= 0 || start < 1 || static_cast<size_t>(start) > text.size())
        return {};
    return std::string(text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(length)));
}

void ReplaceAll(std::string& text, std::string_view find, std::string_view put)
{
    if (find.empty())
        return;
    size_t at = text.find(find);
    if (at == std::string::npos)
        return;
    // Built anew rather than replaced in place, where every replacement
    // would move the rest of the text.
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // The search resumes behind the match just replaced, so matches never overlap: "aaa" with "aa"
    // replaced by "b" gives "ba".
    for (; at != std::string::npos; at = text.find(find, from)) {
        out.append(text, from, at - from);
        out.append(put);
        from = at + find.size();
    }
    out.append(text, from, std::string::npos);
    text.swap(out);
}

bool IsNumericText(std::string_view text)
{
    std::string_view t = TrimSpacesView(text);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    bool digits = false;
    bool point = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            // A second point also ends the scan, so "1.2.3" leaves ".3" unread and fails the final
            // length check.
            break;
        }
    }
    if (!digits)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        bool expDigits = false;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            expDigits = true;
            ++i;
        }
        if (!expDigits)
            return false;
    }
    return i == t.size();
}

std::string NumberText(double value)
{
    if (!std::isfinite(value))
        return "0";
    // The bound keeps the cast within long long; 1e15 itself takes the general form below and
    // becomes "1e+15".
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return Str(static_cast<long long>(value));
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return std::string(buf, res.ptr);
}

int64_t DateMs(VbDate date)
{
    // Dates count in days, so 0.5 gives 43200000.
    return static_cast<int64_t>(std::llround(date * 86400000.0));
}

void LogUnusablePath(std::string_view kind, std::string_view name)
{
    WriteLog("Skipped " + std::string(kind) + ": the received name '" + LogSafe(name) +
                 "' cannot be used in a file path",
             LogWarning, LogKind::Outside);
}

void ReportFileStep(std::string_view kind, bool ok, std::string_view path)
{
    // The kinds of file in error, by data folder; almost always none, and
    // then a step that went well (each line of each alarm) looks nothing up.
    static std::set<std::string> inError;
    if (ok && inError.empty())
        return;
    const std::string key = station().DataPath + "|" + std::string(kind);
    if (ok) {
        inError.erase(key);
        return;
    }
    // A key already in the set means this failure has been logged; only a later success erases it.
    if (!inError.insert(key).second)
        return;
    WriteLog("Could not write the " + std::string(kind) + " '" + LogSafe(path) + "'", LogFailure, LogKind::Station);
}

} // namespace orvane
