/*
 * Walks a position through the text: SplitLines calls NextLine until it reaches the end, copying
 * each view.
 */
#include "platform/files/TextLines.h"

#include <algorithm>

namespace orvane {

std::string_view NextLine(std::string_view text, size_t& pos)
{
    const size_t from = std::min(pos, text.size());
    const size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) {
        pos = text.size();
        return text.substr(from);
    }
    pos = lf + 1;
    size_t end = lf;
    // On an empty line, text[end - 1] would lie before the line, or before the text at 0.
    if (end > from && text[end - 1] == '\r')
        --end;
    return text.substr(from, end - from);
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size())
        lines.emplace_back(NextLine(text, pos));
    return lines;
}

} // namespace orvane
