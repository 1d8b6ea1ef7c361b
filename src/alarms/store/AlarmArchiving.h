#pragma once
// What keeps the alarm collection within its limits and what leaves it:
// archiving one alarm, trimming to the limits, the purge by age, an
// operator's archiving, and what a kill or stop left of archiving.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class cAlarm;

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




} // namespace orvane
