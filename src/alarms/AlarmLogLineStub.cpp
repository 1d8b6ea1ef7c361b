// Stand-in until the alarm log file is built: the line is dropped.
// Replace this file with the real WriteAlarmLogLine of alarms/AlarmLogLine.h.
#include "alarms/AlarmLogLine.h"

namespace orvane {

void WriteAlarmLogLine(std::string_view) {}

} // namespace orvane
