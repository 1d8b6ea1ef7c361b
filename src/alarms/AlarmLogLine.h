#pragma once
// The alarm log: one line per presented alarm, written when the alarm log
// is enabled. PresentAlarm and the port timer's cyclic write hand each line
// here; the alarm log file (app/AlarmLogFile.h) installs the writer that
// takes it further. Without a writer the line is dropped.
#include <functional>
#include <string_view>

namespace orvane {

void WriteAlarmLogLine(std::string_view Line);

// Installs the writer; an empty function removes it.
void SetAlarmLogLineWriter(std::function<void(std::string_view Line)> writer);

} // namespace orvane
