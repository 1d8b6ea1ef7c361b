/*
 * Keeps each program argument twice, in Windows-1252 and in UTF-8, and answers switch lookups from
 * the two lists. Both lists grow together, so an index found in the first picks the same argument
 * in the second. Lookups go through the arguments in order and stop at the first match. The
 * helpers at the end trim or convert that raw rest for the folder and delay switches.
 */
#include "app/CommandLine.h"

#include "platform/Cp1252.h"
#include "platform/VbValue.h"

#include <QString>

namespace orvane {

CommandLine::CommandLine(std::vector<std::string> arguments) : m_arguments(std::move(arguments))
{
    for (const auto& a : m_arguments)
        m_given.push_back(fromCp1252(a).toStdString());
}

CommandLine CommandLine::FromArgv(int argc, char** argv)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const QString text = QString::fromLocal8Bit(argv[i]);
        line.m_arguments.push_back(toCp1252(text));
        // Taken from the decoded text, not from the Windows-1252 copy, so characters outside that
        // code page survive here.
        line.m_given.push_back(text.toStdString());
    }
    return line;
}

namespace {
bool beginsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}
} // namespace

bool CommandLine::Has(std::string_view Switch) const
{
    for (const auto& a : m_arguments)
        if (beginsWithNoCase(a, Switch))
            return true;
    return false;
}

std::optional<std::string> CommandLine::Value(std::string_view Switch) const
{
    // The first match wins, and a bare "/PATH:" yields an empty string, not none; trimmedPath
    // turns that into none.
    for (const auto& a : m_arguments)
        if (beginsWithNoCase(a, Switch))
            return a.substr(Switch.size());
    return std::nullopt;
}

std::optional<std::string> CommandLine::ValueAsGiven(std::string_view Switch) const
{
    // The switch is ASCII: its bytes are the same in both texts.
    for (size_t i = 0; i < m_arguments.size(); ++i)
        if (beginsWithNoCase(m_arguments[i], Switch))
            return m_given[i].substr(Switch.size());
    return std::nullopt;
}

namespace {
std::optional<std::string> trimmedPath(const std::optional<std::string>& value)
{
    if (!value)
        return std::nullopt;
    // Only a view into value, so the result is copied into its own string before returning.
    const std::string_view trimmed = trimBlanks(*value);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}
} // namespace

std::optional<std::string> PathSwitchValue(const CommandLine& Line)
{
    return trimmedPath(Line.Value("/PATH:"));
}

std::optional<std::string> PathSwitchAsGiven(const CommandLine& Line)
{
    return trimmedPath(Line.ValueAsGiven("/PATH:"));
}

int32_t DelaySwitchSeconds(const CommandLine& Line)
{
    const auto value = Line.Value("/DELAY:");
    if (!value)
        return 0;
    // "2.5" gives 2 and "3.5" gives 4; "-5" falls to 0 in the next step.
    const int32_t seconds = CLng(Val(*value));
    return seconds > 0 ? seconds : 0;
}

} // namespace orvane
