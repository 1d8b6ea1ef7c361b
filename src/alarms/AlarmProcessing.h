#pragma once
// The road of one alarm after the intake: presentation (stored, listed,
// logged), reset matching, the XML field mapping of the XML formats, the
// release of held reset events, and the archiving and trimming that keep the
// alarm collection within its limits. AppendAlarm (alarms/intake/AppendAlarm.h) is
// the entry; these are the stages it and the timers call.
#include "alarms/EventCircumstances.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class cAlarm;
class IntakePort;

// Detects a repeat of an active alarm, settles the final status, writes the
// alarm day line, forwards, stores (not on a client), adds the alarm to
// AlarmCollection and its list, trims, writes the alarm, type and object log
// lines, selects the new row, and runs the reactions and the page printer.
// Each step runs on its own: a failing step is logged and the rest still run.
// The event's circumstances say how it is stored (StoreNewAlarm). False: the
// alarm was refused (it may be, and could not be stored).
bool PresentAlarm(const std::shared_ptr<cAlarm>& Alarm, const EventCircumstances& Circumstances = {});

// Resets the earlier waiting alarms this event matches (changed as
// AutoAckResetEvents says) and gives the event its own status (5 with
// AutoCloseResetEvents, else 4) and acknowledged time. True when at least
// one earlier alarm matched; the event is unchanged otherwise.
bool ApplyResetToEarlierAlarms(cAlarm& Alarm);

// Copies element texts of a received XML document into alarm fields as the
// port's mapping section says. Only keys present in the section change
// their field; nothing happens without a port.
void ApplyXMLFieldMapping(const IntakePort* Port, cAlarm& Alarm, std::string_view Section,
                          std::string_view XMLDocument);

// The system timer's pass over the held reset events: each one that now
// resets an alarm, or whose waiting time has run out, is presented and leaves
// the collection. Nothing on a network client or while holding is off.
void ReleaseHeldResetEvents();

// Archives and removes the alarm at 0-based position Index of
// AlarmCollection, with its list row. An alarm whose archive line cannot be
// written stays as it is (false). A network client only removes its copy
// and its row: the server alone archives, and it tells its clients when it
// does.
bool ArchiveAndRemoveAlarm(size_t Index);

// Keeps AlarmCollection within MaxAlarms normal and MaxTestAlarms test
// alarms (with a 5 per cent margin before a pass starts), oldest first.
// Many alarms leave a batch at a time (the first batch at once, the rest at
// the next turns of the event loop); the log line counts them once the
// pass is over, or at a stop, those that went before it. A new alarm that
// comes while a pass is under way asks again once it is over.
void TrimAlarmCollection();

// Archives and removes every alarm that arrived more than MaxAlarmDays ago,
// in batches as trimming does. The alarms are chosen a slice at a time (a
// store of a few thousand alarms at once), as of the moment of the call:
// alarms that come meanwhile are younger, and those that leave meanwhile are
// passed by, so the purge archives what one walk at that moment would have
// chosen. A stop before the choice is made purges nothing (the next day's
// first tick does).
void PurgeOldAlarms();
// Tests: the choice looks at this many alarms a turn (0: as in use).
void SetAgedAlarmChoiceForTests(size_t AlarmsATurn);

// Finishes what a kill or a stop left of archiving, before the stored
// alarms are loaded: the alarms of the parts whose archive lines are in are
// archived (ArchivedBeforeStart), and the note names those parts only; a
// part of the lines is cut off again. The load leaves their files to the
// deleting thread (DeleteFilesArchivedBeforeStart), so that the receivers
// are answered while it works through them.
void FinishInterruptedArchiving();
// Whether the alarm file of this number belongs to an alarm archived
// before the start: the load does not take it, and hands it to
// DeleteFilesArchivedBeforeStart.
bool ArchivedBeforeStart(int32_t FilePointer);
// The files of such alarms the load found go to the deleting thread; the
// note names them until they are gone.
void DeleteFilesArchivedBeforeStart(std::vector<std::string> Paths);
// The alarms a load found older than MaxAlarmDays (in the order found) and
// past MaxAlarms or MaxTestAlarms (in the order the limits took them), not
// in the collection: archived by trimming's pass a part at a time after the
// load, under the archiving note, their files removed by the deleting
// thread, as running trimming does. A stop before they are all archived
// leaves the rest in Data/Events for the next start; an archive that cannot
// take their lines is tried again a while later. The log counts them once
// their pass is over.
void ArchiveAlarmsFoundPastTheirLimits(std::vector<std::shared_ptr<cAlarm>> Aged,
                                       std::vector<std::shared_ptr<cAlarm>> Trimmed);
// Whether the archiving note names this file number (its file is still to
// be deleted, or was, and the note not yet emptied, or could not be): no new
// file takes it.
bool FileNumberNamedByArchivingNote(int32_t FilePointer);
// An operator's archiving of the alarms at these positions of
// AlarmCollection, their archive lines in this order: as trimming archives
// (one write of their lines under the archiving note, their files deleted
// on the deleting thread), without waiting for it. Their list rows are the
// caller's. False when the lines could not be written (the log says so when
// the note was the cause): every alarm stays as it was.
bool ArchiveAlarmsByOperator(const std::vector<size_t>& Positions);
void CloseArchivingNote();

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

// The object-log file name of an object text: the 32 characters a file name
// cannot safely carry become "_".
std::string SafeFileName(std::string_view Text);


// The code a translation cuts back into idCode and typeCode: 80 blanks with
// both written at the translation's positions, trailing blanks removed and
// the remaining blanks turned to "0".
std::string GeneratedAlarmCode(std::string_view IdCode, std::string_view TypeCode,
                               int16_t IdStart, int16_t IdLength, int16_t TypeStart,
                               int16_t TypeLength);

} // namespace orvane
