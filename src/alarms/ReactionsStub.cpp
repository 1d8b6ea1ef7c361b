// Stand-in for the forwarding, reactions and page printer until they are
// built: a presented alarm is stored, listed and logged, nothing more.
// Replace this file with the real implementations of alarms/Reactions.h.
#include "alarms/Reactions.h"

namespace orvane {

void ForwardNewAlarm(const std::shared_ptr<cAlarm>&) {}
void AlarmReactions(const std::shared_ptr<cAlarm>&) {}
void PrintAlarmPage(const std::shared_ptr<cAlarm>&) {}

} // namespace orvane
