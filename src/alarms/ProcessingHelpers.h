#pragma once
// Small text and time rules of the event processing: VB-style substrings
// and number texts, and the one-time log line of a refused file name.
#include "alarms/TextTrim.h"
#include "platform/OleDate.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Substring from the 1-based position start, at most length characters;
// "" when length is 0 or less or start lies behind the text.
std::string VbMid(std::string_view text, int start, int length);

// Every occurrence of find replaced by put, left to right (a replacement is
// not searched again), in time linear in the text.
void ReplaceAll(std::string& text, std::string_view find, std::string_view put);

// A text that reads as a number as a whole: blanks around it, an optional
// sign, digits with at most one ".", an optional exponent.
bool IsNumericText(std::string_view text);

// A number as the runtime writes it: whole numbers without decimals
// ("03" read as 3 gives "3"), others with "." and up to 15 significant digits.
std::string NumberText(double value);

// A date as whole milliseconds, so times compare without rounding noise.
int64_t DateMs(VbDate date);

// Logs that a name taken from an event could not be used in a file path
// (the step that needed it is skipped): a line outside input causes,
// bounded as all are.
void LogUnusablePath(std::string_view kind, std::string_view name);

// A file step of an alarm (its file, a log line) that keeps failing is
// logged once per data folder and kind ("Could not write the <kind>
// '<path>'"), until it works again (Ok).
void ReportFileStep(std::string_view kind, bool ok, std::string_view path);

} // namespace orvane
