#pragma once
// Blanks (spaces and tabs) around a name, a host or a value, which neither
// the settings files nor the controls' properties count.
#include <string_view>

namespace orvane {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace orvane
