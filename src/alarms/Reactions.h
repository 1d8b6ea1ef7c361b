#pragma once
// What happens to a newly presented alarm outside the alarm store: the
// forwarding to the paging link and the message queue, the reactions to an
// active alarm (windows, picture, sound and relay requests, line printer)
// and the page printer. PresentAlarm calls each at its place in the road of
// an alarm; until the forwarding and printing are built they do nothing
// (ReactionsStub.cpp).
#include <memory>

namespace orvane {

class cAlarm;

// Immediate send on the paging link (when no delay is configured) and the
// message to the message queue (when one is configured). Runs for every
// presented alarm, before it is stored; may set m_SentToNimbus.
void ForwardNewAlarm(const std::shared_ptr<cAlarm>& Alarm);

// The reactions to an active alarm (status 0 to 3): current alarm for the
// detail windows, raising the main window, comment, map and picture windows,
// sound and relay requests, line printer.
void AlarmReactions(const std::shared_ptr<cAlarm>& Alarm);

// The alarm page printer; called for every presented alarm, it applies its
// own priority and status filters.
void PrintAlarmPage(const std::shared_ptr<cAlarm>& Alarm);

} // namespace orvane
