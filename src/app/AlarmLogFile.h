#pragma once
// The alarm log file: one line per presented alarm and the port timer's
// cyclic lines (WriteAlarmLogLine of alarms/store/AlarmLogLine.h), appended to
// AlarmLogFileName when that is a file of this machine, otherwise to the
// spool file DataPath + "AlarmLogFile.spl", which the outside copier
// DataPath + "ORCopy.exe" takes further. The copier is started by the port
// timer on its first tick, on the tick after each line and every 30 s.
//
// On this system a file of this machine is an absolute path ("/..."). A
// name from a Windows setting ("C:\Logs\Alarm.LOG", "\\server\share\x",
// "Alarm.LOG") cannot be addressed here and goes to the spool for the
// copier, as every name off the local drives does.
#include "platform/files/AppendWholeLines.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// True when a line for AlarmLogFileName goes to the spool file instead of
// the named file. Name is the setting as held (backslashes already "/").
bool AlarmLogLineGoesToSpool(std::string_view Name);

// The file a line goes to now (the named file or the spool file).
std::string AlarmLogLineTarget();

// The writer of WriteAlarmLogLine (installed with the station's hooks):
// appends the line with CR LF to AlarmLogLineTarget() while CreateLogFile
// is set, whole or not at all, and has the copier run on the port timer's
// next tick. NoRoom: the line waits for room (an alarm's, with its alarm).
AppendResult AppendToAlarmLogFile(std::string_view Line);

// The file AppendToAlarmLogFile appends an alarm's line to now; "" when it
// writes none (CreateLogFile off).
std::string AlarmLogLineFileNow();

// The copier step of the port timer's tick; IntervalMs is the timer's
// interval. Starts DataPath + "ORCopy.exe" with AlarmLogFileName as its one
// argument (no shell), without waiting; a failed start is ignored.
void AlarmLogCopierStep(int32_t IntervalMs);

} // namespace orvane
