#pragma once
// Rules the server applies to what a client station changes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The status an alarm takes when a client sends it back with Requested while
// the server holds it with Current. An operator closes, archives or
// comments an alarm; whether it waits for its reset, or was reset, is the
// server's to decide. So: a closed alarm never opens again (it may be
// archived); a reset alarm stays reset unless it is closed or archived; a
// comment is added to the server's status (0 to 1, 2 to 3) and never taken
// away; a status that no operator sets leaves the alarm as it is.
int16_t MergeClientAlarmStatus(int16_t Current, int16_t Requested);

// A paging line from a client as the paging link takes it: one line, ended
// by the LF the client put at its end. A CR or LF before that end (a line
// break in the alarm's template or in the operator's comment), and any other
// control character, becomes a blank (platform/OneLine.h), so the text goes
// out whole and cannot pass for a second page; Replaced counts them. Nothing
// when the text does not end with LF.
std::optional<std::string> OnePagingLine(std::string_view Line, int& Replaced);

} // namespace orvane
