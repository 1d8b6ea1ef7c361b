#pragma once
// Reset matching (an event that resets earlier alarms, the held reset
// events the system timer releases) and the operator's changes of an alarm
// (closing, storing or, on a client station, sending them).
#include <memory>

namespace orvane {

class cAlarm;

// Resets the earlier waiting alarms this event matches (changed as
// AutoAckResetEvents says) and gives the event its own status (5 with
// AutoCloseResetEvents, else 4) and acknowledged time. True when at least
// one earlier alarm matched; the event is unchanged otherwise.
bool ApplyResetToEarlierAlarms(cAlarm& Alarm);
// A reset event held before the stop that waits no longer at the start:
// it resets what it matches, leaves the held events and is presented
// (installed for the store with SetHeldResetEventPresenter).
void PresentResetEventHeldBeforeStop(const std::shared_ptr<cAlarm>& Event);

// The system timer's pass over the held reset events: each one that now
// resets an alarm, or whose waiting time has run out, is presented and leaves
// the collection. Nothing on a network client or while holding is off.
void ReleaseHeldResetEvents();

// Closes one alarm: status 5, acknowledged time now, a new row in the list
// of acknowledged alarms in place of its unacknowledged row, and stored. On
// a network client the closed alarm goes to the server and the row moves
// when the server sends it back (StoreOperatorChange); false when it could
// not be sent.
bool CloseAlarmToAckedList(const std::shared_ptr<cAlarm>& Alarm);

// Stores an operator's change of Alarm (UpdateToDisk with OLDEVENT), made
// since Alarm was Before. A network client sends the changed alarm and
// takes back Before (SendOperatorChange); a change that could not be sent
// is told to the operator (ReportUnsentOperatorChange) and gives false.
bool StoreOperatorChange(cAlarm& Alarm, const cAlarm& Before);

// On a network client: sends Alarm as an operator changed it to the server
// and gives it back its Before state. The client's copy and rows change only
// when the server sends the alarm back, so a change the server refuses is
// never shown as done. False when it could not be sent.
bool SendOperatorChange(cAlarm& Alarm, const cAlarm& Before);
// Tells the operator that a change of Alarm could not be sent to the server
// and the alarm stays as it was (language text 1079, also logged); when the
// operator's login is below the level an alarm change needs, that this is
// why it was not sent (ReportChangeNeedsLevel).
void ReportUnsentOperatorChange(const cAlarm& Alarm);

} // namespace orvane
