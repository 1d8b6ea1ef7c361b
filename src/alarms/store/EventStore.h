#pragma once
// The event store: one alarm file per alarm in Data/Events, the running
// alarm number, and the load that rebuilds AlarmCollection and both alarm
// lists at start-up (converting the older single store Data/Events.DAT once).

#include "alarms/EventCircumstances.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

class cAlarm;
class SliceBudget;

// The running number for a new alarm (alarms/store/AlarmNumbers.cpp). Numbers
// wrap at 10 ^ WidthForNumber (the width taken within 1..9). 0 on a client.
// They are taken ahead in blocks: the number after a block is recorded in
// Data/AlarmNumbers.block (written in place, so a full disk does not stop
// it) and in [General] NextAlarmId of the main settings file before a
// number of the block is given out, so that no number given out is given
// again after a stop or a kill, even one whose alarm was held in memory only
// or while the key could not be written. A kill leaves the rest of the
// block unused. A value another program writes to the key is taken as it
// stands.
int32_t GetNextAlarmId();
// The number GetNextAlarmId would hand out now, without taking it.
int32_t PeekNextAlarmId();
// Puts the counter after the newest alarm of AlarmCollection when it lies
// behind it (a key set back, or no record of the numbers taken ahead), and
// says so in the system log. LoadEventStore calls it once the alarms are
// loaded.
void ContinueAlarmCounterAfterStoredAlarms();
// The newest of the stored alarms (the last to arrive; numbers wrap, so the
// highest number is not the newest), told one by one as a load files them.
class NewestStoredAlarms {
public:
    void Add(const cAlarm& Alarm);
    bool Any() const { return m_any; }
    // The numbers of the alarms that arrived at the newest moment.
    const std::vector<int32_t>& Numbers() const { return m_numbers; }

private:
    double m_newest = 0;
    bool m_any = false;
    std::vector<int32_t> m_numbers;
};
// The same from the newest alarms told.
void ContinueAlarmCounterAfterStoredAlarms(const NewestStoredAlarms& Newest);
// At the stop: the number the next alarm gets is recorded (the settings key
// and the block file), so an orderly stop leaves no gap in the numbers.
void KeepAlarmCounterAtStop();

// Takes a refused alarm's number back when no later number has been handed
// out since: a refused copy uses no number.
void GiveBackAlarmNumber(int32_t AlarmId);

// An unused alarm file number 0..9999999 (no file of that number exists,
// and no alarm, held reset event or waiting record keeps it for a file
// still to come).
int32_t NewEventFilePointer();
// Writes a new file named after a file number (an alarm file, a held-event
// file, a waiting record). A file someone else has put under that name is
// never replaced: it is left as it is, noted in the log, and Number becomes
// the next unused one (a bounded number of times, for a folder that refuses
// every name). False (errno kept) when the file could not be written.
bool WriteFileUnderNewNumber(int32_t& Number, std::string (*PathOf)(int32_t), std::string_view Bytes);
// A held reset event, an alarm held to be written or a number set aside
// (ClaimFileNumber) keeps that number.
bool EventFileNumberClaimed(int32_t FilePointer);
// Sets a file number aside for an alarm still to come (a Sur-Gard SIA record
// waiting for its text), and gives it back.
void ClaimFileNumber(int32_t FilePointer);
void ReleaseFileNumber(int32_t FilePointer);
// While one lives, the first new alarm (or reset event held for its alarm)
// is stored under this number instead of a new one.
class UseFileNumberForNextAlarm {
public:
    explicit UseFileNumberForNextAlarm(int32_t FilePointer);
    ~UseFileNumberForNextAlarm();
    UseFileNumberForNextAlarm(const UseFileNumberForNextAlarm&) = delete;
    UseFileNumberForNextAlarm& operator=(const UseFileNumberForNextAlarm&) = delete;

private:
    int32_t m_before;
};
// While one lives, what stands on disk under a file number (a waiting
// record that set the number aside, a held reset event's file) moves with
// it: when a file someone else put there takes the name of a new file under
// that number, the new file goes under another (WriteFileUnderNewNumber), and
// Follow(To) moves what follows it first, so that a start after a kill finds
// both under one number. Follow says false when it cannot take To (its own
// name there is taken); another number is then chosen.
class FollowFileNumber {
public:
    FollowFileNumber(int32_t FilePointer, std::function<bool(int32_t To)> Follow);
    ~FollowFileNumber();
    FollowFileNumber(const FollowFileNumber&) = delete;
    FollowFileNumber& operator=(const FollowFileNumber&) = delete;
};
// A new file to be written under From goes under To instead: what follows
// From moves first. False when something that follows it cannot take To.
bool FileNumberMoves(int32_t From, int32_t To);
// Gives a new alarm the number of its file: the one it kept as a held reset
// event, the one set aside for it (UseFileNumberForNextAlarm), or an unused
// one. Nothing on a client station.
void GiveNewAlarmItsFileNumber(cAlarm& Alarm);

// A new alarm whose file cannot be written (a full disk) is written into
// the reserve for a full disk (alarms/store/FullDiskReserve.h) before its sender
// is answered or its event taken, kept, listed and forwarded as usual and
// held to be written, under its own number, as soon as storing works again;
// it outlives a stop or a kill in the reserve. When even the reserve is
// full, what becomes of it depends on its source. A source that keeps what
// it was not told it gave (a receiver answered negatively, a mail not
// deleted, a modem's message not deleted, a queue position not advanced)
// gives it again: the alarm is refused and nothing of it stays, not even
// its number. Any other (a datagram, a caller id, a line that is not
// answered, the station's own events) could not: the alarm is held in
// memory only.
//
// Whether an event is refused when it cannot be stored is its circumstance
// (EventCircumstances::mayBeRefused), passed along with it; the event's
// source learns it from the intake's answer (AppendAlarm) and must then tell
// its sender. What the event sets
// off (a generated reset event, held reset events it releases) was taken
// already and is always held to be written.

// Passed with an event's circumstances (the presentation of an event noted
// while the stored alarms loaded): each new alarm of the event is first
// written with its lines into the reserve for a full disk, and its record
// there notes its file and each line as they are written, so that a kill
// between an alarm's file and its lines leaves what the next start
// finishes, never an alarm file without its day line. Kept runs once, as
// soon as the event's own alarm (named by OwnAlarm) is on disk so: its
// record in the reserve written, or, where the reserve takes none, its file
// and lines.
class StoreAheadInReserve {
public:
    explicit StoreAheadInReserve(std::function<void()> Kept) : m_onKept(std::move(Kept)) {}
    StoreAheadInReserve(const StoreAheadInReserve&) = delete;
    StoreAheadInReserve& operator=(const StoreAheadInReserve&) = delete;
    // The intake names the alarm it presents for the event handed to it (not
    // one of those the event sets off).
    void OwnAlarm(const cAlarm* Alarm)
    {
        if (!m_own)
            m_own = Alarm;
    }
    // The alarm is on disk so: Kept runs when it is the event's own.
    void Stored(const cAlarm& Alarm)
    {
        if (m_kept || m_own != &Alarm)
            return;
        m_kept = true;
        if (m_onKept)
            m_onKept();
    }
    // Kept has run.
    bool WasKept() const { return m_kept; }
    // The event's own alarm, once named.
    const cAlarm* Own() const { return m_own; }

private:
    std::function<void()> m_onKept;
    const cAlarm* m_own = nullptr;
    bool m_kept = false;
};

// The alarm is held in memory only (its file and the reserve were full):
// the record Slot of the event it came from stands for it in the reserve,
// done once the alarm's file and lines are written. False (the record is
// the caller's still) when nothing of the alarm waits in memory only.
bool HandEventRecordToHeldAlarm(const cAlarm* Alarm, int64_t Slot);

// An alarm refused because its file (path; errno's value when known) could
// not be written: counted in the operator's notice of the episode
// (alarms/store/RoomState.h), and its sender's refusal told once while
// storing fails. StoreNewAlarm and HoldResetEvent call it.
void NoteAlarmRefused(const cAlarm& Alarm, const std::string& Path, int Error);

// The lines an alarm gets once it is stored, made when it is presented: its
// alarm day line and alarm log line and, where they are kept, its type log
// and object log lines. Each is written once, when its alarm is stored; an
// alarm held to be written gets them when its file is written, a refused one
// none. A line that finds no room waits with its alarm (in the reserve for
// a full disk when it can) and is written once there is room; one that
// cannot be written for another reason is lost, as such a line always was.
struct AlarmLines {
    // The lines (a bit each; bit 0 stands for the alarm's own file).
    static constexpr uint8_t Day = 2, AlarmLog = 4, TypeLog = 8, ObjectLog = 16;
    uint8_t due = 0;   // the lines it has
    uint8_t done = 0;  // the lines written (or lost for good)
    std::string day;       // the alarm day line: its text (category 5) until settled, then the whole line
    std::string alarmLog;  // the alarm log line
    std::string typeLogPath, typeLog;
    std::string objectLogPath, objectLog;
    // Settled once, before the alarm's record is written ahead into the
    // reserve for a full disk (alarms/store/AlarmLineWrites.cpp): the day
    // file its line goes to, the alarm log file, and where in its file each
    // line goes (the file's length then; -1: not known).
    bool settled = false;
    std::string dayFilePath;
    std::string alarmLogPath;
    int64_t at[4] = {-1, -1, -1, -1};
    // A line found no room: the places the record notes are no longer
    // where the lines go, and are noted again before a line is written.
    bool placesStale = false;
    bool AllWritten() const;
};

enum class NewAlarmStored { Stored, HeldToBeWritten, Refused };
// Stores a new alarm (its file number given, GiveNewAlarmItsFileNumber):
// its file, on a server after it went to the client stations, then its
// lines. Alarms and lines held to be written go first. One that cannot be
// written is written into the reserve for a full disk, with its lines, and
// held to be written; when even the reserve is full it is refused (its
// number given back) or, from a source that cannot give it again, held in
// memory only. A held one goes to the client stations at once. Each refused
// sender (once in an episode of storing that fails, alarms/store/RoomState.h) and
// each held alarm is told in the system log and to
// Station::AlarmStoreStateChanged. A client station
// stores nothing and writes the lines at once.
NewAlarmStored StoreNewAlarm(const std::shared_ptr<cAlarm>& Alarm, AlarmLines Lines = {},
                             const EventCircumstances& Circumstances = {});

// Holds a reset event for its alarm (UnAssociatedResetEvents): it is written
// to its held-event file first (or, on a full disk, into the reserve), so
// that what its sender is told is on disk, and after a restart it is held
// again with the time it has left. False when it can be written nowhere
// while its source is refused: nothing is held.
bool HoldResetEvent(const std::shared_ptr<cAlarm>& Event, const EventCircumstances& Circumstances = {});
// Files the event in UnAssociatedResetEvents (at the end) under its key,
// file number and arrival, as HoldResetEvent and the load hold it.
void HoldInList(const std::shared_ptr<cAlarm>& Event);
// The held reset events of the data folder and of the reserve, in the order
// they were held, into UnAssociatedResetEvents. One whose alarm is stored
// (or held to be written) was presented already: it goes.
void LoadHeldResetEvents();
// The same as steps of a job, once the index of the loaded alarms is whole:
// each call goes on while the budget lasts (a file a budget's item); true
// once the events are held.
std::function<bool(SliceBudget& Budget)> LoadHeldResetEventsInSteps();
// The alarms a full disk held to be written at the stop (in the reserve),
// ordered by time (those of one time in the order they were held), held to
// be written again, with the lines of stored alarms still due; each goes
// among the loaded alarms after those of its time. Loaded tells whether an
// alarm of a file number was loaded from its file (such an alarm's record
// only keeps its lines still due); it is asked only when the reserve holds
// alarms. LoadEventStore calls it.
std::vector<std::shared_ptr<cAlarm>> TakeHeldAlarmsFromReserve(const std::function<bool(int32_t)>& Loaded);
// How many alarms, held reset events and lines of alarms wait to be written.
size_t HeldBackCount();
// The alarm (or held reset event) of this file number waits for its file
// with nothing of it on disk: the reserve for a full disk was full. What
// else stands for it on disk (a waiting SIA record it was raised from) must
// stay until then.
bool FileNumberHeldInMemoryOnly(int32_t FilePointer);
// An alarm held to be written has left the store, its archive line written:
// it needs no file any more, and its record in the reserve says so at once,
// so that a kill before the disk has room does not bring it back at the next
// start to be archived a second time. Its lines still wait.
void HeldAlarmArchived(const cAlarm& Alarm);

// Writes the files and lines still to be written (held alarms' alarm files
// and lines, held reset events' held-event files), oldest first, until one
// fails. The system timer calls it on every tick (IntervalMs); it tries at
// most once a second, and a try that finds room goes on a slice at a time
// between the turns of the loop until all is written.
void WriteHeldBackFiles(int32_t IntervalMs);
// The last try at the stop; what still cannot be written is logged (what
// the reserve holds is written after the next start).
void WriteHeldBackFilesAtStop();

// Inserts Alarm into Alarms (ordered by m_TimeStamp) at its place: after
// the equal time stamp the binary search reaches first. When MaxCount > 0
// and the collection then holds more than MaxCount alarms, the oldest is
// archived, its file deleted and removed; Alarm then refers to it and the
// result is false.
bool InsertAlarmSorted(std::vector<std::shared_ptr<cAlarm>>& Alarms, std::shared_ptr<cAlarm>& Alarm,
                       int32_t MaxCount);

// Rebuilds AlarmCollection and both alarm lists from Data/Events and the
// alarms the reserve for a full disk holds, and holds again the reset events
// that were held at the stop (LoadHeldResetEvents). The alarms past
// MaxAlarmDays or the limits are left out and archived after it by
// trimming's pass (ArchiveAlarmsFoundPastTheirLimits).
void LoadEventStore();
// The same with each of its steps a slice at a time between the turns of
// the event loop (the listing of Data/Events, the files, their order, the
// alarms past their limits set aside, the collection, the lists, the index,
// the held reset events); Loaded runs once the load is whole. A stop
// between two slices ends it (StopSlicedJobs) and runs Stopped: a load that
// did not finish has archived nothing.
void LoadEventStoreInSlices(std::function<void()> Loaded, std::function<void()> Stopped = {});
// A load in slices is under way.
bool EventStoreLoading();
// The job that loads in slices (tests change its share of a turn).
class SlicedJob;
SlicedJob& EventStoreLoadJobForTests();

// Test alarms count against MaxTestAlarms: translated priority "-1", or the
// priority that restarts alive test 2 when one is set.
bool IsTestAlarm(const cAlarm& Alarm);
// The same with the setting passed in, for walks over the whole collection.
bool IsTestAlarm(const cAlarm& Alarm, int16_t AliveTest2ResetTimerPrio);

} // namespace orvane
