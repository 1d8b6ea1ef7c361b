#pragma once
// The event store: one alarm file per alarm in Data/Events, the running
// alarm number, and the load that rebuilds AlarmCollection and both alarm
// lists at start-up (converting the older single store Data/Events.DAT once).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class cAlarm;

// The running number for a new alarm; the next one is kept in
// [General] NextAlarmId of the main settings file. Numbers wrap at
// 10 ^ WidthForNumber (the width taken within 1..9). 0 on a client. While
// the key cannot be written, the station counts on by itself (and, the
// first time, past the newest stored alarm), so no number repeats.
int32_t GetNextAlarmId();
// The number GetNextAlarmId would hand out now, without taking it.
int32_t PeekNextAlarmId();
// Puts the counter after the newest alarm of AlarmCollection when it lies
// behind it (its key could not be written before a restart), and says so in
// the system log. LoadEventStore calls it once the alarms are loaded.
void ContinueAlarmCounterAfterStoredAlarms();

// An unused alarm file number 0..9999999 (no file of that number exists).
int32_t NewEventFilePointer();

// How many new alarms could not be written to their file since the program
// started. A decoder compares the figure before and after it hands a
// telegram's events on, so that it confirms only what is on disk.
uint64_t AlarmsNotStored();
// Counts a new alarm whose file could not be written (path, with errno's
// value when known), or notes one that was. The first failure after a
// stored alarm, and the first alarm stored after failures, are told to
// Station::AlarmStoreStateChanged (and the recovery to the system log).
void NoteAlarmStoreResult(bool stored, const std::string& path, int error);

// Inserts Alarm into Alarms (ordered by m_TimeStamp) at its place: after
// the equal time stamp the binary search reaches first. When MaxCount > 0
// and the collection then holds more than MaxCount alarms, the oldest is
// archived, its file deleted and removed; Alarm then refers to it and the
// result is false.
bool InsertAlarmSorted(std::vector<std::shared_ptr<cAlarm>>& Alarms, std::shared_ptr<cAlarm>& Alarm,
                       int32_t MaxCount);

// Rebuilds AlarmCollection and both alarm lists from Data/Events.
void LoadEventStore();

// Test alarms count against MaxTestAlarms: translated priority "-1", or the
// priority that restarts alive test 2 when one is set.
bool IsTestAlarm(const cAlarm& Alarm);
// The same with the setting passed in, for walks over the whole collection.
bool IsTestAlarm(const cAlarm& Alarm, int16_t AliveTest2ResetTimerPrio);

} // namespace orvane
