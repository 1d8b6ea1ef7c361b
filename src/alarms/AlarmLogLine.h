#pragma once
// The alarm log: one line per presented alarm, written when the alarm log
// is enabled. PresentAlarm hands each line here; until the alarm log file is
// built the line is dropped (AlarmLogLineStub.cpp).
#include <string_view>

namespace orvane {

void WriteAlarmLogLine(std::string_view Line);

} // namespace orvane
