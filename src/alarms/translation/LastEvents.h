#pragma once
// Object state kept beyond the running program: Data/<name>.LastEvents
// (last event, alive-test expiries and flags, service mode and period of
// each object worth keeping: heard, or with a failed alive test, or in
// service mode) and Data/<name>.ServiceOut (one line appended per
// service-mode change, for an outside program).
//
// Keeping the state through a kill costs what changed, not what the
// station holds: each change of an object is noted (ObjectStateChanged) and
// within a second appended to the journal Data/<name>.LastEvents.journal,
// one line per change. A start reads the last-events file and then the
// journal; the journal is folded into a whole new last-events file
// (temporary file and rename) at the start and whenever it has grown past
// the size of the last-events file. The stop only writes the changes still
// noted. A fold while the
// station runs is made a slice at a time: the journal so far is set aside
// as Data/<name>.LastEvents.journal.old (read before the journal) until
// the new file is in place. Journal lines:
//   "=" + the last-events line of the object's ID code
//   "-" + an ID code that has no line any more
//   "?" + alarm number + ";" + its time + ";" + the line that holds once
//         that alive-test alarm is stored (written before it is raised)
//   "!" + alarm number + ";" + its time + ";" + its protocol type in hex
//         digits + ";" + the line that holds once that alarm, set off by an
//         event of the object (the reset of its failed alive test), is
//         stored (written before the alarm is presented)
//   Of several alarms on their way of one object (since its last "="
//   line), the line of the last one stored holds.
//   ">" + bytes of the taken service-mode import file applied; ">" alone:
//         no import under way
// A journal line is written whole in one write; a line cut short by a power
// cut (without its line end) is ignored.

#include "foundation/Log.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class SliceBudget;

class cTranslate;
class cIDCode;

// The object's state (last event, alive tests, service mode or period) has
// changed: its row in the object list is rewritten and the change goes to
// the journal within a second. Whoever changes an object's state calls it.
void ObjectStateChanged(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode);
// The same without the row (a reload builds the list anew).
void NoteObjectStateChanged(cTranslate& Translation, const std::shared_ptr<cIDCode>& IdCode);

// A reload took the object out of its translation: when the journal or the
// last-events file holds a state of it, its removal goes to the journal
// within a second, so that an object of the same ID code added later does
// not get that state back after a kill.
void NoteObjectRemoved(cTranslate& Translation, const std::shared_ptr<cIDCode>& IdCode);

// Writes the noted changes to the journals and folds a journal that has
// grown past its bound, a slice at a time (foundation/SlicedJob.h). Called
// by the port timer once a second. Nothing on a client station.
void WriteObjectStateChanges();

// The stop: writes the noted changes of every translation to its journal
// (a fold under way is given up; the next start folds). Returns false when
// a journal could not be written.
bool SaveLastEvents();

// Restores the objects of one translation from its .LastEvents file and
// then its journal; a file that cannot be read restores nothing. Alive-test
// alarms the journal found on their way wait for SettleObjectStateAtStart.
void RestoreLastEvents(cTranslate& translation);

// The end of the start, once the stored alarms are loaded: an alive-test
// alarm that was on its way at a kill counts as raised when it was stored
// (its object stays reported), else its object stays as it was (and the
// next supervision pass raises it). Then each translation's journal is
// folded into its last-events file.
void SettleObjectStateAtStart();
// The same as steps of a job: each call goes on while the budget lasts (the
// stored alarms looked through a few dozen at a time, only when an alarm
// was on its way; a translation's file an item); true once every
// translation is settled.
std::function<bool(SliceBudget& Budget)> SettleObjectStateInSteps();

// The alive-test alarm of IdCode is about to be raised and will get the
// number AlarmId and the time AlarmTime; After is the object as it will be
// once the alarm is in. Written to the journal at once, so that a kill
// while the alarm is being raised neither loses nor repeats it.
void JournalAlarmOnItsWay(cTranslate& Translation, const cIDCode& IdCode, const cIDCode& After, int32_t AlarmId,
                          double AlarmTime);
// The same for an alarm an event of the object sets off (the reset of its
// failed alive test), of that protocol type: the change the event made to
// the object holds after a kill exactly when the alarm was stored, so that
// the object's next event neither sets it off again nor finds it lost.
void JournalEventAlarmOnItsWay(cTranslate& Translation, const cIDCode& IdCode, const cIDCode& After,
                               int32_t AlarmId, double AlarmTime, std::string_view ProtocolType);

// How far the service-mode import of the translation has got, as the
// journal has it: bytes of its taken import file applied; -1 when none is
// under way.
int64_t ServiceInApplied(const cTranslate& Translation);
// Writes the translation's noted changes and then the import's progress
// (-1: the import is done) to its journal, in one write. False when the
// journal could not be written.
bool JournalServiceInProgress(cTranslate& Translation, int64_t Applied);

// Appends "<ID code>;<mode>;<begin>;<end>" to Data/<name>.ServiceOut.
// Does nothing when either argument is none or on a client station.
void AppendServiceOut(const std::shared_ptr<cTranslate>& Translation,
                      const std::shared_ptr<cIDCode>& IdCode);

// The system-log line (category 3) of a change of an object's service mode
// or period: the object, its new mode and period, and who made the change
// (By: an operator, a file, the clock; Kind: the operator's record or the
// station's own). Putting an object into service suppresses its alarms, so
// every such change leaves this trace.
void LogServiceModeChange(std::string_view By, const cTranslate& Translation, const cIDCode& IdCode, LogKind Kind);
// Who changed a service mode when the clock did, by the mode it reached: a
// period that began puts the object into mode 1 ("the beginning of its
// service period"), one that ended into mode 0 ("the end of ...").
std::string_view ServicePeriodByClock(int16_t NewMode);

std::string LastEventsFilePath(std::string_view name);
std::string LastEventsJournalPath(std::string_view name);
std::string LastEventsOldJournalPath(std::string_view name);
std::string ServiceOutFilePath(std::string_view name);

// A date as the 14 digits "YYYYMMDDHHNNSS" (0 gives 18991230000000), and back.
std::string FormatStamp14(double date);
double ParseStamp14(std::string_view text);

} // namespace orvane
