#pragma once
// Trimming of the space character only (tabs and other blanks are kept),
// the rule every stored text format of the station follows.
#include <string>
#include <string_view>

namespace orvane {

inline std::string_view TrimSpacesView(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    return s.substr(b, e - b);
}

inline std::string TrimSpaces(std::string_view s) { return std::string(TrimSpacesView(s)); }

} // namespace orvane
