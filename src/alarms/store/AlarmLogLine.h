#pragma once
// The alarm log: one line per presented alarm, written when the alarm log
// is enabled. PresentAlarm and the port timer's cyclic write hand each line
// here; the alarm log file (app/AlarmLogFile.h) installs the writer that
// takes it further. Without a writer the line is dropped.
#include "platform/files/AppendWholeLines.h"

#include <functional>
#include <string>
#include <string_view>

namespace orvane {

// What became of the line: Written also when nothing is to be written (the
// alarm log is off, no writer); NoRoom when it waits for room on the disk.
AppendResult WriteAlarmLogLine(std::string_view Line);

// Installs the writer; an empty function removes it.
void SetAlarmLogLineWriter(std::function<AppendResult(std::string_view Line)> writer);

// The file the writer appends an alarm's line to now (the line, CR LF
// added, goes at its end); "" when that is not known (no line is written:
// the alarm log is off; or nothing tells).
std::string AlarmLogLineFile();
// Installs what tells the file; an empty function: none.
void SetAlarmLogLineFile(std::function<std::string()> file);

} // namespace orvane
