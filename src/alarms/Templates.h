#pragma once
// Alarm templates: operator-editable texts in which "[Name]" (optionally
// "[Name:from-to:width]") stands for a field of an alarm, "[n]" (1..255) for
// the character with code n, and "[R:find:put]", "[CF:text]", "[CU:text]"
// act on the next field. Used for day files, logs, printers, the paging link,
// the message queue, archive lines and status texts.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

class cAlarm;

// Expands Template for one alarm. In caption mode every value field gives its
// column heading (a language text) instead of the value, so a printed list
// can head its columns with the same template. Text inserted for a field is
// never scanned again.
std::string FormatAlarmTemplate(std::string_view Template, std::string_view DateFormat,
                                std::string_view TimeFormat, const cAlarm& Alarm,
                                bool CaptionMode);

// FormatAlarmTemplate (caption mode off) for a line of a log, the paging
// link or the line printer: every value the alarm gives is made one line
// (platform/OneLine.h), so what a sender sent can neither end the line nor
// start one of its own; the template's own text and character codes are
// kept as written.
std::string FormatAlarmLine(std::string_view Template, std::string_view DateFormat, std::string_view TimeFormat,
                            const cAlarm& Alarm);

// Expands Template over a received XML message: "[Name]" is the text of the
// first element of that name (any case), "" when missing; "[n]" (1..255) the
// character n. Position range and width apply; there are no options.
std::string FormatXMLTemplate(std::string_view XMLDocument, std::string_view Template);

// "1" while the status is still active (New .. WaitingForResetCommented),
// "0" for every other status.
std::string NimbusStatusText(int16_t Status);

// The 43 field names in their order ("STATUS" .. "URL"); the default of the
// list-column setting is these joined by ",".
extern const std::string_view AlarmTemplateFieldNames[43];

} // namespace orvane
