#pragma once
// Events that arrive while the stored alarms are still being loaded: a
// port's answer must not wait for the load, but an event cannot be presented
// before its repeat and reset questions can be asked of the whole store. So
// each is noted on disk (Data/Arrivals.Noted, appended as an alarm file is
// written) and its port answers at once; once the load is whole the noted
// events are presented in the order they came, each with its own time and
// the time it came, before anything new, and the note goes.
//
// An event is noted as its alarm will keep it (CutArrivalTexts), in the
// record of alarms/intake/ArrivalRecord.h, and only where its record lies is held in
// memory. The note is only ever the plain file at its name (a link or a
// folder there is set aside unread, and a new note made). What a kill cut
// short at its end is cut off at the next start and the note goes on from
// its last whole record; the rest of a note an earlier run left is read a
// piece at a time while the ports answer (alarms/intake/ArrivalNoteReader.h), past
// damaged records to the next whole one. It is bounded in what still waits
// to be presented (MostNotedEvents, MostNoteBytes; not once the presentation
// has begun, when each event takes two waiting ones along); past that, and
// when it cannot be written (a full disk), an event goes the way of an alarm
// on a full disk: a sender that gives it again is refused (past the bound at
// once; on a full disk once the reserve for a full disk is full too), any
// other is kept in the reserve for a full disk, or else in memory only, in
// its turn. A stop keeps what waits in memory only in the reserve (or the
// note, where the disk has room again); what finds room nowhere is named in
// the system log and told by its count on syslog and standard error.
//
// A noted event's presentation writes its alarm with its lines into the
// reserve for a full disk ahead of its file (StoreAheadInReserve, passed in
// the event's circumstances to the intake's ProcessEvent), and its
// record is marked presented as soon as that is written: a kill anywhere in
// the presentation leaves the event presented once, its alarm file never
// without its day line. Where the reserve takes no record, the mark follows
// the presentation, and a kill between the two presents that one event again
// at the next start (as a transmitter sends again when its answer was lost).
#include "alarms/intake/AppendAlarm.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvane {

// The most events that wait to be presented, and bytes the note takes.
constexpr size_t MostNotedEvents = 100000;
constexpr int64_t MostNoteBytes = int64_t(16) << 20;

// Arrivals are noted from now on (the load begins); what a note of an
// earlier run still holds unpresented comes first, in its order (the note
// is read from now on, a slice at a time).
void HoldArrivals();
// What becomes of an event handed to the intake: taken by the note (noted,
// or kept as on a full disk), refused (its sender gives again what cannot be
// kept), or it goes on to be presented now (arrivals are not held).
enum class Arrival { Taken, Refused, GoesOn };
// AppendAlarm asks the note first. While the note plays, an event noted
// behind the others has the play-back present the two oldest at once.
Arrival NoteArrivalWhileHeld(const AppendAlarmArgs& Args, bool Refuse);
// Presents the noted events in the order they came, a slice at a time (once
// the earlier note is read and what came before the start is in order); new
// events meanwhile are noted behind them and each presents the two oldest
// itself, so a note never grows under a steady flood. Done runs once none
// is left (the note is gone and events are presented as they come again).
// A stop between two slices keeps the rest noted for the next start.
void PlayNotedArrivals(std::function<void()> Done);
// The stop: what waits in memory only is kept for the next start where there
// is room, and the rest is named and counted (see above).
void KeepArrivalsAtStop();
// Arrivals are being held (from HoldArrivals until the note is played).
bool ArrivalsHeld();
// How many events were taken since the program started (a decoder that
// tells a sender whether its event was kept compares two counts).
uint64_t ArrivalsNoted();
// How many noted events still wait to be presented.
size_t ArrivalsWaiting();
// The port of a noted event, found again by its name when it is presented
// (nullptr: no such port any more). The start sets it.
void SetArrivalPortFinder(std::function<IntakePort*(const std::string& Name)> Finder);
// The file of the note.
std::string ArrivalNotePath();

// Tests: other bounds for the note (0: the station's own).
void SetArrivalNoteBoundsForTests(size_t Events, int64_t Bytes);
// Tests: the share of a turn the reading of the note and its presentation
// take (a test counts what each slice does).
void SetArrivalJobsShareForTests(int MinItems, int SliceMs);
// Tests: forget every held arrival (a new station).
void ResetArrivalsForTests();

} // namespace orvane
