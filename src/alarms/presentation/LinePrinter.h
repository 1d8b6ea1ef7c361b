#pragma once
// The line printer as the alarms use it: the station's one line
// (platform/LinePrinterLine.h), kept open between alarms, on which each
// active alarm's text is queued without the loop waiting for the printer.
// A line that cannot be opened is logged for each alarm (language text
// 1047 and the alarm's code). A printer that stops taking its text is said
// once in the system log; the texts that find no room meanwhile are
// counted, and the count is told once it takes text again, the line fails
// or the station stops. What is still waiting at the stop is told with its
// bytes.
#include <chrono>
#include <string_view>

namespace orvane {

class cAlarm;

// Queues Text, the line-printer text of the alarm, on the printer's line.
void PrintOnLinePrinter(std::string_view Text, const cAlarm& Alarm);
// The stop: the line closes, and what it had not printed is told.
void CloseLinePrinter();
// Tests: the printer takes nothing once text has waited this long without a
// byte taken (platform/LinePrinterLine.h).
void SetLinePrinterStallForTests(std::chrono::milliseconds After);

} // namespace orvane
