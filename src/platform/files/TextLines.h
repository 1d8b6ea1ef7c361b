#pragma once
// Text cut into lines.
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The line that starts at pos: up to its LF (a CR before the LF is not part
// of it) or the end of the text; pos moves to where the next line starts.
std::string_view NextLine(std::string_view text, size_t& pos);
// Splits at CR LF or LF (a lone CR is kept in the line). A final line ending
// does not give an empty last line; "" gives no lines.
std::vector<std::string> SplitLines(std::string_view text);

} // namespace orvane
