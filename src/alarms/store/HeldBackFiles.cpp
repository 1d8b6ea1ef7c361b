// What the event store does when a file cannot be written (a full disk): a
// new alarm is put in the reserve for a full disk and held to be written,
// or refused when even the reserve is full and its sender gives it again; a
// reset event held for its alarm keeps its own file; the lines of a stored
// alarm that find no room wait with it; and what waits is written once
// storing works.
#include "alarms/AlarmFiles.h"
#include "alarms/store/AlarmIndex.h"
#include "alarms/store/AlarmLogLine.h"
#include "alarms/EventCircumstances.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/store/HeldBackFiles.h"
#include "alarms/store/HeldBackShared.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/store/RoomState.h"
#include "alarms/cAlarm.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "foundation/TestSwitches.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/ReadFile.h"
#include "platform/Memory.h"
#include "platform/OneLine.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace orvane {

HeldBackFiles& HeldBackOfStation()
{
    Station& s = station();
    if (!s.HeldBack)
        s.HeldBack = std::make_shared<HeldBackFiles>();
    return *s.HeldBack;
}

namespace heldback {

// What a new alarm (or reset event to be held) writes of what waits before
// it is stored itself, while no write-back runs: a short episode's few are
// written in their order, and a full disk is found by one try at the
// oldest. Many held through a long outage are the write-back's, which
// serves the ports between its slices.
constexpr int FilesBeforeAnAlarm = 16;

HeldBackFiles& heldBack() { return HeldBackOfStation(); }

std::string senderOf(const cAlarm& a)
{
    return a.m_PortDescription.empty() ? std::string("the station") : a.m_PortDescription;
}

std::string whatOf(const cAlarm& a)
{
    return std::string(a.m_Files.held ? "reset event " : "alarm ") + Str(a.m_AlarmId) + " '" +
           LogSafe(a.m_AlarmCodeToStore) + "'";
}

std::string whatOf(const HeldBackFiles::Entry& e)
{
    if (e.alarm)
        return (e.file ? "" : "the lines of ") + whatOf(*e.alarm);
    return "the lines of the alarm " + EventFileName(e.number);
}

// One line about storing, in the system log (whose file may sit on the same
// full disk; its list still shows it), and, unless Outside says otherwise,
// to the program's own channels (syslog and standard error), which do not
// share the data folder's disk. It quotes what a sender sent, so it is made
// one line.
void tell(bool storing, const std::string& text, bool outside)
{
    const std::string line = OneLineText(text);
    WriteLog(line, storing ? LogNormal : LogFailure, LogKind::Station);
    if (const auto& told = station().AlarmStoreStateChanged; told && outside)
        told(storing, line);
}

// The program's own channels name the first alarms held in an episode, one
// line each; past these, an episode of many thousands is told there by its
// counts (as it begins and ends, and at a stop), and the system log alone
// names each.
constexpr uint64_t HeldNamedOutside = 20;

// Whether a line about one alarm held in this episode goes outside too.
bool heldNamedOutside()
{
    const uint64_t nth = AlarmRoomNotice().heldInEpisode;
    if (nth == HeldNamedOutside + 1)
        tell(false, "Further alarms held to be written in this episode are named in the system log only; the end of "
                    "the episode tells how many");
    return nth <= HeldNamedOutside;
}

// The operator's window shows how much waits to be written.
void updateHeldNotice(size_t TakenOverAStop)
{
    Station& s = station();
    HeldBackFiles& h = heldBack();
    const size_t alarms = h.waiting();
    NoteAlarmsWaitingForRoom(alarms, TakenOverAStop);
    if (alarms == h.toldHeld)
        return;
    h.toldHeld = alarms;
    if (s.AlarmsHeldChanged)
        s.AlarmsHeldChanged(alarms);
}

std::string cannotBeStored(const std::string& path, int error)
{
    std::string text = "New alarms cannot be stored (the file '" + path + "' could not be written";
    if (error != 0)
        text += std::string(": ") + std::strerror(error);
    return text + ")";
}

// A file written: the episode of storing that fails ends once nothing waits
// and the disk has room again, and says so once (alarms/store/RoomState.h).
void noteWritten() { NoteAlarmStoredAgain(); }

// Where a held alarm or its lines are kept meanwhile.
std::string keptWhere(bool InReserve)
{
    return InReserve ? " (kept in the reserve for a full disk)" : " (in memory only: " + WhyNotInReserve() + ")";
}

// Once the data folder is no longer the one the station holds, the station
// ends: the program's channels have said so, and the alarms taken until the
// end are not written anywhere. Said once there, not once for each alarm.
bool sayFolderLostOnce()
{
    if (!station().DataFolderLost)
        return false;
    if (!std::exchange(heldBack().toldFolderLost, true))
        tell(false,
             "New alarms cannot be stored: the data folder is no longer the folder this station holds, and the "
             "station ends; alarms that come until it has ended are not stored",
             true);
    return true;
}

void noteHeld(const cAlarm& a, const std::string& path, int error, bool inReserve)
{
    NoteAlarmHeldForRoom(path, error);
    const bool lost = sayFolderLostOnce();
    tell(false,
         cannotBeStored(path, error) + ": " + whatOf(a) + " from '" + senderOf(a) + "' is " +
             (a.m_Files.held ? "held for its alarm" : "kept in the lists") + " and held to be written" +
             keptWhere(inReserve),
         !lost && heldNamedOutside());
}

bool writeHeldEventFile(cAlarm& e)
{
    MakeDir(station().DataPath + "Data/HeldResetEvents");
    int32_t number = e.m_FilePointer;
    const bool written = WriteFileUnderNewNumber(number, HeldEventFilePath, EncodeHeldEvent(e));
    e.m_FilePointer = number;
    if (!written)
        return false;
    e.m_Files.heldFileOnDisk = true;
    e.m_Files.toBeWritten = false;
    return true;
}

// An alarm held to be written in the reserve: its held-event bytes (the
// alarm with what its record leaves out, after their length in 4 bytes),
// then its lines.
std::string encodeHeldAlarm(const cAlarm& a, const AlarmLines& lines)
{
    return encodeHeldAlarm(a, lines, AlarmFileBytes(a));
}

std::string encodeHeldAlarm(const cAlarm& a, const AlarmLines& lines, std::string_view fileBytes)
{
    // The held-event bytes after their length, written in place once known.
    std::string bytes(4, '\0');
    AppendHeldEvent(bytes, a, fileBytes);
    std::string length;
    RecordWriter(length).Put32(uint32_t(bytes.size() - 4));
    bytes.replace(0, 4, length);
    appendLines(bytes, lines);
    return bytes;
}

bool decodeHeldAlarm(std::string_view bytes, ReserveForm form, cAlarm& a, AlarmLines& lines)
{
    RecordReader in(bytes);
    const std::string_view event = in.Text32();
    return in.Ok() && DecodeHeldEvent(event, a) && decodeLines(in, lines, form);
}

// The record that stands for an entry's lines, as it is written anew: the
// alarm with its lines while its file waits, else the lines alone.
LinesRecord recordOf(HeldBackFiles::Entry& e)
{
    LinesRecord record;
    record.slot = e.slot;
    record.number = e.number;
    record.steps = e.file ? 0 : FileStep;
    record.payload = [&e](const AlarmLines& l) {
        if (e.file && e.alarm && !e.alarm->m_Files.held)
            return std::make_pair(ReserveKind::Alarm, encodeHeldAlarm(*e.alarm, l));
        return std::make_pair(ReserveKind::Lines, encodeLines(l));
    };
    return record;
}

// Removes the entries of the alarm: its alarm file now stands for them.
// Their records in the reserve go, or, with KeepSlot, the first is handed
// back so that what it holds still stands for the alarm.
int64_t dropEntriesOf(const cAlarm* a, bool keepSlot)
{
    HeldBackFiles& h = heldBack();
    int64_t kept = -1;
    for (const auto it : h.entriesOf(a)) {
        if (keepSlot && kept < 0)
            kept = it->slot;
        else
            ReleaseReserve(it->slot);
        h.remove(it);
    }
    return kept;
}

// Writes the entry's own file when it still needs one; false when it could
// not be written (the entry waits, and the operator's notice says which file
// and why).
bool writeEntryFile(HeldBackFiles::Entry& e)
{
    cAlarm* a = e.alarm.get();
    if (e.file) {
        // Its record in the reserve moves with its number: a kill once its
        // file is written under another leaves the record where a start finds
        // the file.
        const FollowFileNumber record(e.number, [&e](int32_t to) {
            if (const int64_t moved = MoveReserveRecord(e.slot, to); moved >= 0)
                e.slot = moved;
            heldBack().renumber(e, to);
            return true;
        });
        if (a && a->m_Files.toBeWritten) {
            if (!a->m_Files.held && a->m_Status == Deleted) {
                // Archived before it could be written: no file is left to
                // write, and no held-event file of it may bring it back.
                a->m_Files.toBeWritten = false;
                if (a->m_Files.heldFileOnDisk && DeleteFile(HeldEventFilePath(a->m_FilePointer)))
                    a->m_Files.heldFileOnDisk = false;
            } else {
                errno = 0;
                if (!(a->m_Files.held ? writeHeldEventFile(*a) : a->WriteItsFile())) {
                    const int error = errno;
                    NoteHeldFileNotWritten(a->m_Files.held ? HeldEventFilePath(a->m_FilePointer)
                                                           : EventFilePath(a->m_FilePointer),
                                           error);
                    return false;
                }
            }
        }
        e.file = false;
        // Its lines were placed when it was held: other lines may have gone
        // where they were to go since, so they are placed again before they
        // are written, and a start before that writes them as not written.
        if (!e.lines.AllWritten())
            e.lines.placesStale = true;
        MarkReserveProgress(e.slot, uint8_t(FileStep | (e.lines.placesStale ? PlacesStale : 0)));
    }
    return true;
}

// Writes what the entry still needs; false when something found no room (or
// the file could not be written): the entry waits, and the operator's notice
// says which file could not be written and why.
bool writeEntry(HeldBackFiles::Entry& e)
{
    if (!writeEntryFile(e))
        return false;
    std::string noRoomAt;
    LinesRecord record = recordOf(e);
    const LinesWritten written = writeLines(e.lines, record, &noRoomAt);
    e.slot = record.slot;
    if (written == LinesWritten::NoRoom)
        NoteHeldFileNotWritten(noRoomAt, ENOSPC);
    if (written == LinesWritten::All)
        ReleaseReserve(std::exchange(e.eventSlot, -1));
    // The data folder went: what is left stays in its record for the next
    // start in the folder it held.
    return written == LinesWritten::All;
}

// Writes what waits, oldest first, while the budget lasts and until a file
// fails; the alarm `skip` is being stored by its caller and keeps its place.
// True when nothing failed.
bool writeHeldBack(SliceBudget& budget, const cAlarm* skip)
{
    HeldBackFiles& h = heldBack();
    if (h.empty())
        return true;
    std::string written;
    bool failed = false;
    for (auto it = h.begin(); it != h.end();) {
        HeldBackFiles::Entry& e = *it;
        if (skip && e.alarm.get() == skip) {
            ++it;
            continue;
        }
        if (budget.Spent())
            break;
        const std::string what = whatOf(e);
        // Archived before its file could be written: it needs none.
        const bool archived = e.file && e.alarm && !e.alarm->m_Files.held && e.alarm->m_Status == Deleted;
        if (!h.write(e, writeEntry)) {
            failed = true;
            break;
        }
        if (!archived)
            written += (written.empty() ? "" : ", ") + what;
        it = h.remove(it);
    }
    if (!written.empty()) {
        noteWritten();
        tell(true, "Held to be written while alarms could not be stored, now written: " + written, false);
    }
    updateHeldNotice();
    return !failed;
}

// What a new alarm writes of what waits before it is stored itself.
void writeBeforeAnAlarm(const cAlarm* skip)
{
    HeldBackFiles& h = heldBack();
    if (h.empty() || h.writeBack.Running())
        return;
    SliceBudget few(FilesBeforeAnAlarm, 0);
    // Room again and more to write: the next tick of the system timer starts
    // the write-back.
    if (writeHeldBack(few, skip) && !h.empty())
        h.countdown = 0;
}

} // namespace heldback

using namespace heldback;

void HoldInList(const std::shared_ptr<cAlarm>& Event)
{
    const cAlarm& e = *Event;
    station().UnAssociatedResetEvents.Hold(Event, HeldResetEventList::KeyOf(e.m_TranslationFile, e.m_IdCode),
                                           e.m_Files.numberClaimed ? int32_t(e.m_FilePointer) : -1,
                                           DateMs(e.m_ArrivedTime));
}


void NoteAlarmRefused(const cAlarm& a, const std::string& path, int error)
{
    const std::string sender = senderOf(a);
    // Each sender is told once in an episode, however often the disk fills
    // and frees within it.
    const auto& refused = AlarmRoomNotice().refusedSenders;
    const bool toldBefore = std::find(refused.begin(), refused.end(), sender) != refused.end();
    NoteAlarmRefusedForRoom(sender, path, error);
    if (toldBefore)
        return;
    tell(false, cannotBeStored(path, error) + ": alarms from '" + sender +
                    "' are refused until they can be, and their sender gives them again");
}

namespace {

int32_t takeFileNumber()
{
    HeldBackFiles& h = heldBack();
    if (h.numberForNextAlarm >= 0)
        return std::exchange(h.numberForNextAlarm, -1);
    return NewEventFilePointer();
}

} // namespace

void GiveNewAlarmItsFileNumber(cAlarm& a)
{
    if (station().IsNetworkClient || a.m_Files.numberClaimed)
        return;
    a.m_FilePointer = takeFileNumber();
}

NewAlarmStored StoreNewAlarm(const std::shared_ptr<cAlarm>& alarm, AlarmLines lines, const EventCircumstances& c)
{
    Station& s = station();
    if (!alarm)
        return NewAlarmStored::Stored;
    if (s.IsNetworkClient) {
        LinesRecord none;
        writeLines(lines, none);
        return NewAlarmStored::Stored;
    }
    cAlarm& a = *alarm;
    writeBeforeAnAlarm(&a);
    // Written ahead into the reserve: its record there stands for the alarm
    // and its lines until all are written, and notes where each line goes in
    // its file, so that a kill anywhere between its file and its last line
    // leaves what the next start finishes (each line found where it went, or
    // written), never an alarm file without its lines. Where the reserve has
    // no room for it (or none is set aside) it is stored as it would be
    // without one, its file and then its lines: it is never refused for that
    // alone while the disk takes its file.
    settleLines(lines);
    const std::string fileBytes = AlarmFileBytes(a);
    int64_t ahead = ReserveTakesRecords() ? PutInReserve(ReserveKind::Alarm, a.m_FilePointer,
                                                         encodeHeldAlarm(a, lines, fileBytes), lines.done)
                                          : -1;
    if (ahead >= 0 && c.storeAhead)
        c.storeAhead->Stored(a);
    StandStillAtForTests(TestSwitchesOfTheRun().standInStoring, "record");
    errno = 0;
    bool stored = false;
    {
        // The record moves with the file's number, so that a start after a
        // kill finds the file under the number its record names.
        std::optional<FollowFileNumber> record;
        if (ahead >= 0)
            record.emplace(a.m_FilePointer, [&ahead](int32_t to) {
                if (const int64_t moved = MoveReserveRecord(ahead, to); moved >= 0)
                    ahead = moved;
                return true;
            });
        stored = a.UpdateToDisk(NEWEVENT, fileBytes);
    }
    const int error = errno;
    // Serialising the record marks it stored; only the written file makes it so.
    a.m_IsStored = stored;
    if (stored) {
        noteWritten();
        StandStillForTests(TestSwitchesOfTheRun().standBeforeLines);
        StandStillAtForTests(TestSwitchesOfTheRun().standInStoring, "file");
        // A held reset event's entry: its alarm file stands for it now.
        dropEntriesOf(&a, false);
        std::string noRoomAt;
        // The written file is not noted: a start tells it by the alarm it
        // loads from it. A record noted so far stands for the lines (a line
        // that finds no room notes the file then).
        LinesRecord record;
        record.slot = ahead;
        record.number = a.m_FilePointer;
        record.steps = FileStep;
        record.doneWithNext = true;
        record.payload = [&a](const AlarmLines& l) {
            return std::make_pair(ReserveKind::Alarm, encodeHeldAlarm(a, l));
        };
        const LinesWritten written = writeLines(lines, record, &noRoomAt);
        if (written == LinesWritten::All) {
            if (c.storeAhead)
                c.storeAhead->Stored(a);
        } else if (written == LinesWritten::NoRoom) {
            // The disk filled up between the file and its lines.
            HeldBackFiles::Entry e;
            e.alarm = alarm;
            e.number = a.m_FilePointer;
            e.lines = std::move(lines);
            // The lines written before the disk filled up are not written
            // again; the record written ahead notes them already.
            e.slot = record.slot >= 0 ? record.slot
                                      : PutInReserve(ReserveKind::Lines, e.number, encodeLines(e.lines),
                                                     uint8_t(e.lines.done | PlacesStale));
            NoteHeldFileNotWritten(noRoomAt, ENOSPC);
            tell(false,
                 "The disk is full: the lines of " + whatOf(a) + " from '" + senderOf(a) + "' are held to be written" +
                     keptWhere(e.slot >= 0),
                 !sayFolderLostOnce() && heldNamedOutside());
            heldBack().add(std::move(e));
            updateHeldNotice();
        }
        return NewAlarmStored::Stored;
    }
    const std::string path = EventFilePath(a.m_FilePointer);
    // Written into the reserve before its sender is answered or its event
    // taken; a sender that gives it again is refused only when even the
    // reserve is full. A reset event that was held had been taken already:
    // never refused.
    int64_t slot =
        ahead >= 0 ? ahead : PutInReserve(ReserveKind::Alarm, a.m_FilePointer, encodeHeldAlarm(a, lines), lines.done);
    if (slot < 0 && c.mayBeRefused && !a.m_Files.heldFileOnDisk) {
        NoteAlarmRefused(a, path, error);
        GiveBackAlarmNumber(a.m_AlarmId);
        return NewAlarmStored::Refused;
    }
    // What a held reset event kept in the reserve stands for it until its
    // alarm has a record there.
    const int64_t earlier = dropEntriesOf(&a, slot < 0);
    if (slot < 0)
        slot = earlier;
    a.m_Files.numberClaimed = true;
    a.m_Files.toBeWritten = true;
    HeldBackFiles::Entry e;
    e.alarm = alarm;
    e.number = a.m_FilePointer;
    e.file = true;
    e.lines = std::move(lines);
    e.slot = slot;
    heldBack().add(std::move(e));
    if (s.IsNetworkServer && s.SendAlarmToClients)
        s.SendAlarmToClients(2, -1, a, NEWEVENT);
    noteHeld(a, path, error, slot >= 0);
    updateHeldNotice();
    return NewAlarmStored::HeldToBeWritten;
}

bool HoldResetEvent(const std::shared_ptr<cAlarm>& event, const EventCircumstances& c)
{
    Station& s = station();
    if (!event)
        return false;
    cAlarm& e = *event;
    if (s.IsNetworkClient) {
        HoldInList(event);
        return true;
    }
    writeBeforeAnAlarm(nullptr);
    if (!e.m_Files.numberClaimed) {
        e.m_FilePointer = takeFileNumber();
        e.m_Files.numberClaimed = true;
    }
    e.m_Files.held = true;
    errno = 0;
    if (writeHeldEventFile(e)) {
        noteWritten();
        HoldInList(event);
        return true;
    }
    const int error = errno;
    const std::string path = HeldEventFilePath(e.m_FilePointer);
    const int64_t slot = PutInReserve(ReserveKind::ResetEvent, e.m_FilePointer, EncodeHeldEvent(e));
    if (slot < 0 && c.mayBeRefused) {
        e.m_Files = {};
        NoteAlarmRefused(e, path, error);
        GiveBackAlarmNumber(e.m_AlarmId);
        return false;
    }
    e.m_Files.toBeWritten = true;
    HeldBackFiles::Entry entry;
    entry.alarm = event;
    entry.number = e.m_FilePointer;
    entry.file = true;
    entry.slot = slot;
    heldBack().add(std::move(entry));
    HoldInList(event);
    noteHeld(e, path, error, slot >= 0);
    updateHeldNotice();
    return true;
}

void WriteHeldBackFiles(int32_t intervalMs)
{
    LookAtRoomForAlarms(intervalMs);
    LookAtFullDiskReserve(intervalMs);
    HeldBackFiles& h = heldBack();
    if (h.empty() || h.writeBack.Running())
        return;
    h.countdown -= intervalMs;
    if (h.countdown > 0)
        return;
    // Slices until all is written or a file fails; then a second's wait
    // before the next try.
    h.writeBack.Start([](SliceBudget& budget) {
        HeldBackFiles& held = heldBack();
        // The alarm files' folder, back after it was away, is read a part at
        // a time first: the first file written would read it all at once
        // (a hundred thousand names held the loop a third of a second).
        if (!ReadFolderListingInParts(FolderOf(EventFilePath(0)), [&budget] { return budget.Spent(); }))
            return false;
        const bool failed = !writeHeldBack(budget);
        // What the written entries held is merged back in the slice that let it go.
        MergeFreedSmallBlocks();
        if (!failed && !held.empty())
            return false;
        held.countdown = RetryIntervalMs;
        return true;
    });
}

bool HandEventRecordToHeldAlarm(const cAlarm* a, int64_t slot)
{
    if (!a || slot < 0)
        return false;
    for (const auto it : heldBack().entriesOf(a))
        if (it->slot < 0 && it->eventSlot < 0) {
            it->eventSlot = slot;
            return true;
        }
    return false;
}

size_t HeldBackCount()
{
    const Station& s = station();
    return s.HeldBack ? s.HeldBack->size() : 0;
}

bool FileNumberHeldInMemoryOnly(int32_t FilePointer)
{
    const Station& s = station();
    if (!s.HeldBack)
        return false;
    // An entry's number follows its alarm's file number (both move
    // together when the file is written under another), so the look-up by
    // number finds it.
    return s.HeldBack->inMemoryOnly(FilePointer);
}

void HeldAlarmArchived(const cAlarm& Alarm)
{
    Station& s = station();
    if (!s.HeldBack || Alarm.m_Files.held || Alarm.m_Status != Deleted)
        return;
    HeldBackFiles& h = *s.HeldBack;
    for (const auto it : h.entriesOf(&Alarm))
        if (it->file)
            h.write(*it, heldback::writeEntryFile);
}

} // namespace orvane
