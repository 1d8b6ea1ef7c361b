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

// An unused alarm file number 0..9999999 (no file of that number exists,
// and no alarm or held reset event keeps it for a file still to come).
int32_t NewEventFilePointer();
// A held reset event or an alarm held to be written keeps that number.
bool EventFileNumberKept(int32_t FilePointer);

// What becomes of a new alarm whose file cannot be written (a full disk)
// depends on its source. A source that keeps what it was not told it gave
// (a receiver answered negatively, a mail not deleted, a modem's message not
// deleted, a queue position not advanced) gives it again: the alarm is
// refused and nothing of it stays. Any other (a datagram, a caller id, a
// line that is not answered, the station's own events) could not: the alarm
// is kept, listed and forwarded as usual and held to be written, under its
// own number, as soon as storing works again.
//
// While a RefuseUnstoredAlarms(true) lives, the events handed to AppendAlarm
// are refused when they cannot be stored; the event's source must then be
// told (StoreWatch of the decoders). AppendAlarm takes the choice for its own
// event only: what the event sets off (a generated reset event, held reset
// events it releases) was taken already and is always held to be written.
class RefuseUnstoredAlarms {
public:
    explicit RefuseUnstoredAlarms(bool refuse = true);
    ~RefuseUnstoredAlarms();
    RefuseUnstoredAlarms(const RefuseUnstoredAlarms&) = delete;
    RefuseUnstoredAlarms& operator=(const RefuseUnstoredAlarms&) = delete;

private:
    bool m_before;
};
bool UnstoredAlarmsAreRefused();

// How many new alarms (and reset events to be held) were refused because
// they could not be stored, since the program started. A decoder compares
// the figure before and after it hands a telegram's events on, so that it
// confirms only what is on disk.
uint64_t AlarmsNotStored();
// Counts an alarm refused because its file (path; errno's value when known)
// could not be written, and tells its sender's refusal once while storing
// fails. StoreNewAlarm and HoldResetEvent call it.
void NoteAlarmRefused(const cAlarm& Alarm, const std::string& Path, int Error);

enum class NewAlarmStored { Stored, HeldToBeWritten, Refused };
// Stores a new alarm: its file under a new file number (the number it was
// given when it was held as a reset event, if it was), on a server after
// it went to the client stations. Alarms held to be written go first. One
// that cannot be written is refused or held to be written, as above; a held
// one goes to the client stations at once. Each refused sender (once while
// storing fails) and each held alarm is told in the system log and to
// Station::AlarmStoreStateChanged. A client station stores nothing.
NewAlarmStored StoreNewAlarm(const std::shared_ptr<cAlarm>& Alarm);

// Holds a reset event for its alarm (UnAssociatedResetEvents): it is written
// to its held-event file first, so that what its sender is told is on disk,
// and after a restart it is held again with the time it has left. False
// when it cannot be written while its source is refused: nothing is held.
bool HoldResetEvent(const std::shared_ptr<cAlarm>& Event);
// Files the event in UnAssociatedResetEvents (at the end) under its key,
// file number and arrival, as HoldResetEvent and the load hold it.
void HoldInList(const std::shared_ptr<cAlarm>& Event);
// The held reset events of the data folder, in the order they were held,
// into UnAssociatedResetEvents. One whose alarm file exists was presented
// already: its held-event file is removed.
void LoadHeldResetEvents();

// Writes the files still to be written (held alarms' alarm files, held reset
// events' held-event files), oldest first, until one fails. The system timer
// calls it on every tick (IntervalMs); it tries at most once a second.
void WriteHeldBackFiles(int32_t IntervalMs);
// The last try at the stop; what still cannot be written is logged.
void WriteHeldBackFilesAtStop();

// Inserts Alarm into Alarms (ordered by m_TimeStamp) at its place: after
// the equal time stamp the binary search reaches first. When MaxCount > 0
// and the collection then holds more than MaxCount alarms, the oldest is
// archived, its file deleted and removed; Alarm then refers to it and the
// result is false.
bool InsertAlarmSorted(std::vector<std::shared_ptr<cAlarm>>& Alarms, std::shared_ptr<cAlarm>& Alarm,
                       int32_t MaxCount);

// Rebuilds AlarmCollection and both alarm lists from Data/Events, and holds
// again the reset events that were held at the stop (LoadHeldResetEvents).
void LoadEventStore();

// Test alarms count against MaxTestAlarms: translated priority "-1", or the
// priority that restarts alive test 2 when one is set.
bool IsTestAlarm(const cAlarm& Alarm);
// The same with the setting passed in, for walks over the whole collection.
bool IsTestAlarm(const cAlarm& Alarm, int16_t AliveTest2ResetTimerPrio);

} // namespace orvane
