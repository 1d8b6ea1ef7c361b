#pragma once
// What happens to a newly presented alarm outside the alarm store: the
// forwarding to the paging link and the message queue, the reactions to an
// active alarm (windows, picture, sound and relay requests, line printer)
// and the page printer. PresentAlarm calls each at its place in the road of
// an alarm.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class cAlarm;

// Immediate send on the paging link (when no delay is configured) and the
// message to the message queue (when one is configured). Runs for every
// presented alarm once it is stored (or held to be written), with the alarm
// as its presentation had it before its speech note and its file number;
// may set m_SentToNimbus.
void ForwardNewAlarm(cAlarm& Alarm);

// The paging link's part of ForwardNewAlarm when no delay is configured:
// sends the alarm's line at once and sets m_SentToNimbus as the link rules
// say. The program's paging link (network/PagingLink.h) installs it while
// it exists; without a link no receiver could ever get the line, so the
// alarm counts as sent. An empty function removes it.
void SetPagingLinkForwarder(std::function<void(cAlarm& Alarm)> forward);

// The reactions to an active alarm (status 0 to 3): current alarm for the
// detail windows, raising the main window, comment, map and picture windows,
// sound and relay requests, line printer.
void AlarmReactions(const std::shared_ptr<cAlarm>& Alarm);

// The alarm page printer; called for every presented alarm, it applies its
// own priority and status filters (alarms/presentation/PagePrinter.h).
void PrintAlarmPage(const std::shared_ptr<cAlarm>& Alarm);

// One message (label and body) to the message queue FormatName names (a
// spool folder under DataPath + "MessageQueues/", platform/MessageQueue.h).
// A failure is logged (language text 1136 with the format name and the
// reason, category 3), never raised.
void SendAlarmToMSMQ(const std::string& FormatName, const std::string& Label, const std::string& Body);

} // namespace orvane
