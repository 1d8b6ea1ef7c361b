#pragma once
// Events that arrive while the stored alarms are still being loaded: a
// port's answer must not wait for the load, but an event cannot be presented
// before its repeat and reset questions can be asked of the whole store. So
// each is noted on disk (Data/Arrivals.Noted, appended as an alarm file is
// written) and its port answers at once; once the load is whole the noted
// events are presented in the order they came, each with its own time, before
// anything new, and the note goes.
//
// The note's records: a state byte ('N' noted, 'P' presented, written in
// place once the event has been presented), the payload's length in ten
// digits, a line end, the payload (the event's arguments, each as its length,
// a colon and its bytes; the port by its name, a translation to use by its
// file name), a line end. A kill between an event's presentation and its
// state byte presents that one event again at the next start (as a
// transmitter sends again when its answer was lost); every other noted event
// is presented exactly once.
#include "alarms/AppendAlarm.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvane {

// Arrivals are noted from now on (the load begins); what a note of an
// earlier run still holds unpresented comes first, in its order.
void HoldArrivals();
// While arrivals are held, AppendAlarm hands each event here: true when it
// was taken (noted, or refused when it could not be noted and its caller
// refuses what cannot be stored); false: present it now (arrivals are not
// held, or this is a presentation of a noted event or something it sets off).
bool TakeArrivalWhileHeld(const AppendAlarmArgs& Args, bool Refuse);
// Presents the noted events in the order they came, a slice at a time; new
// events meanwhile are noted behind them and each presents the two oldest
// itself, so a note never grows under a steady flood. Done runs once none
// is left (the note is gone and events are presented as they come again).
// A stop between two slices keeps the rest noted for the next start.
void PlayNotedArrivals(std::function<void()> Done);
// Arrivals are being held (from HoldArrivals until the note is played).
bool ArrivalsHeld();
// How many events were noted since the program started (a decoder that
// tells a sender whether its event was kept compares two counts).
uint64_t ArrivalsNoted();
// How many noted events still wait to be presented.
size_t ArrivalsWaiting();
// The port of a noted event, found again by its name when it is presented
// (nullptr: no such port any more). The start sets it.
void SetArrivalPortFinder(std::function<IntakePort*(const std::string& Name)> Finder);
// The file of the note.
std::string ArrivalNotePath();

// Tests: the record of an event and back.
std::string EncodeArrival(const AppendAlarmArgs& Args);
bool DecodeArrival(std::string_view Payload, AppendAlarmArgs& Args);
// Tests: forget every held arrival (a new station).
void ResetArrivalsForTests();

} // namespace orvane
