#pragma once
// The last stage of a new alarm after the intake: presented, stored,
// listed, logged and reacted to.
#include "alarms/EventCircumstances.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class cAlarm;

// Detects a repeat of an active alarm, settles the final status, writes the
// alarm day line, forwards, stores (not on a client), adds the alarm to
// AlarmCollection and its list, trims, writes the alarm, type and object log
// lines, selects the new row, and runs the reactions and the page printer.
// Each step runs on its own: a failing step is logged and the rest still run.
// The event's circumstances say how it is stored (StoreNewAlarm). False: the
// alarm was refused (it may be, and could not be stored).
bool PresentAlarm(const std::shared_ptr<cAlarm>& Alarm, const EventCircumstances& Circumstances = {});

// The object-log file name of an object text: the 32 characters a file name
// cannot safely carry become "_".
std::string SafeFileName(std::string_view Text);

} // namespace orvane
