// What the event store does when a file cannot be written (a full disk): a
// new alarm is put in the reserve for a full disk and held to be written,
// or refused when even the reserve is full and its sender gives it again; a
// reset event held for its alarm keeps its own file; the lines of a stored
// alarm that find no room wait with it; and what waits is written once
// storing works.
#include "alarms/store/AlarmFiles.h"
#include "alarms/store/AlarmIndex.h"
#include "alarms/presentation/AlarmLogLine.h"
#include "alarms/AlarmProcessing.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/store/HeldBackFiles.h"
#include "alarms/intake/ProcessingHelpers.h"
#include "alarms/store/RoomState.h"
#include "alarms/cAlarm.h"
#include "foundation/FolderFilesInSteps.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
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

namespace {

bool g_refuseUnstored = false;
uint64_t g_refused = 0;

constexpr int32_t RetryIntervalMs = 1000;
// What a new alarm (or reset event to be held) writes of what waits before
// it is stored itself, while no write-back runs: a short episode's few are
// written in their order, and a full disk is found by one try at the
// oldest. Many held through a long outage are the write-back's, which
// serves the ports between its slices.
constexpr int FilesBeforeAnAlarm = 16;
// The progress of a reserve record: its own file; the lines are AlarmLines' bits.
constexpr uint8_t FileStep = 1;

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
void tell(bool storing, const std::string& text, bool outside = true)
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
void updateHeldNotice()
{
    Station& s = station();
    HeldBackFiles& h = heldBack();
    const size_t alarms = h.waiting();
    NoteAlarmsWaitingForRoom(alarms);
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

void noteHeld(const cAlarm& a, const std::string& path, int error, bool inReserve)
{
    NoteAlarmHeldForRoom(path, error);
    tell(false,
         cannotBeStored(path, error) + ": " + whatOf(a) + " from '" + senderOf(a) + "' is " +
             (a.m_Files.held ? "held for its alarm" : "kept in the lists") + " and held to be written" +
             (inReserve ? " (kept in the reserve for a full disk)" : " (in memory only: the reserve for a full disk is full)"),
         heldNamedOutside());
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

// ---- the lines of a stored alarm --------------------------------------------

AppendResult appendLogLine(const std::string& path, const std::string& line)
{
    MakeDir(FolderOf(path));
    return AppendWholeLines(path, line);
}

// The lines in a reserve record: which are there (1 byte), then their texts
// (each after its length in 4 bytes).
std::string encodeLines(const AlarmLines& l)
{
    std::string bytes;
    RecordWriter out(bytes);
    out.Put8(l.due);
    for (const std::string* t : {&l.day, &l.alarmLog, &l.typeLogPath, &l.typeLog, &l.objectLogPath, &l.objectLog})
        out.PutText32(*t);
    return bytes;
}

bool decodeLines(RecordReader& in, AlarmLines& l)
{
    l.due = in.U8();
    for (std::string* t : {&l.day, &l.alarmLog, &l.typeLogPath, &l.typeLog, &l.objectLogPath, &l.objectLog})
        *t = in.Text32();
    return in.Ok();
}

// An alarm held to be written in the reserve: its held-event bytes (the
// alarm with what its record leaves out, after their length in 4 bytes),
// then its lines.
std::string encodeHeldAlarm(const cAlarm& a, const AlarmLines& lines)
{
    std::string bytes;
    RecordWriter(bytes).PutText32(EncodeHeldEvent(a));
    return bytes + encodeLines(lines);
}

bool decodeHeldAlarm(std::string_view bytes, cAlarm& a, AlarmLines& lines)
{
    RecordReader in(bytes);
    const std::string_view event = in.Text32();
    return in.Ok() && DecodeHeldEvent(event, a) && decodeLines(in, lines);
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
        MarkReserveProgress(e.slot, FileStep);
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
    if (!WriteAlarmLines(e.lines, e.slot, &noRoomAt)) {
        NoteHeldFileNotWritten(noRoomAt, ENOSPC);
        return false;
    }
    ReleaseReserve(e.slot);
    e.slot = -1;
    return true;
}

// Writes what waits, oldest first, while the budget lasts and until a file
// fails; the alarm `skip` is being stored by its caller and keeps its place.
// True when nothing failed.
bool writeHeldBack(SliceBudget& budget, const cAlarm* skip = nullptr)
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

} // namespace

void HoldInList(const std::shared_ptr<cAlarm>& Event)
{
    const cAlarm& e = *Event;
    station().UnAssociatedResetEvents.Hold(Event, HeldResetEventList::KeyOf(e.m_TranslationFile, e.m_IdCode),
                                           e.m_Files.numberKept ? int32_t(e.m_FilePointer) : -1,
                                           DateMs(e.m_ArrivedTime));
}

bool AlarmLines::AllWritten() const { return (due & ~done) == 0; }

bool WriteAlarmLines(AlarmLines& l, int64_t slot, std::string* noRoomAt)
{
    struct Step {
        uint8_t bit;
        const char* kind;
    };
    for (const Step step : {Step{AlarmLines::Day, "alarm day file"}, Step{AlarmLines::AlarmLog, "alarm log file"},
                            Step{AlarmLines::TypeLog, "type log"}, Step{AlarmLines::ObjectLog, "object log"}}) {
        if (!(l.due & step.bit) || (l.done & step.bit))
            continue;
        AppendResult result = AppendResult::Written;
        std::string path;
        switch (step.bit) {
        case AlarmLines::Day:
            result = WriteAlarmDayLine(l.day);
            path = station().AlarmFilesFolder();
            break;
        case AlarmLines::AlarmLog:
            result = WriteAlarmLogLine(l.alarmLog);
            path = "alarm log";
            break;
        case AlarmLines::TypeLog:
            result = appendLogLine(l.typeLogPath, l.typeLog);
            path = l.typeLogPath;
            break;
        default:
            result = appendLogLine(l.objectLogPath, l.objectLog);
            path = l.objectLogPath;
            break;
        }
        if (result == AppendResult::NoRoom) {
            if (noRoomAt)
                *noRoomAt = step.bit == AlarmLines::AlarmLog ? std::string() : path;
            return false;
        }
        // A line that cannot be written for another reason than room is lost,
        // as a line of a file that cannot be written is.
        ReportFileStep(step.kind, result == AppendResult::Written, path);
        l.done = uint8_t(l.done | step.bit);
        MarkReserveProgress(slot, step.bit);
    }
    return true;
}

RefuseUnstoredAlarms::RefuseUnstoredAlarms(bool refuse) : m_before(g_refuseUnstored)
{
    g_refuseUnstored = refuse;
}

RefuseUnstoredAlarms::~RefuseUnstoredAlarms() { g_refuseUnstored = m_before; }

bool UnstoredAlarmsAreRefused() { return g_refuseUnstored; }

uint64_t AlarmsNotStored() { return g_refused; }

void CountEventRefused() { ++g_refused; }

// The innermost StoreAheadInReserve that lives, and what it does.
struct StoreAhead {
    static StoreAheadInReserve*& current()
    {
        static StoreAheadInReserve* scope = nullptr;
        return scope;
    }
    static void own(const cAlarm* a)
    {
        if (StoreAheadInReserve* scope = current(); scope && !scope->m_own)
            scope->m_own = a;
    }
    // The alarm is the event's own: what its scope waits for is done.
    static void kept(const cAlarm& a)
    {
        StoreAheadInReserve* scope = current();
        if (!scope || scope->m_kept || scope->m_own != &a)
            return;
        scope->m_kept = true;
        if (scope->m_onKept)
            scope->m_onKept();
    }
};

StoreAheadInReserve::StoreAheadInReserve(std::function<void()> Kept)
    : m_onKept(std::move(Kept)), m_before(StoreAhead::current())
{
    StoreAhead::current() = this;
}

StoreAheadInReserve::~StoreAheadInReserve() { StoreAhead::current() = m_before; }

void OwnAlarmOfTheEvent(const cAlarm* Alarm) { StoreAhead::own(Alarm); }

void NoteAlarmRefused(const cAlarm& a, const std::string& path, int error)
{
    ++g_refused;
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
    if (station().IsNetworkClient || a.m_Files.numberKept)
        return;
    a.m_FilePointer = takeFileNumber();
}

NewAlarmStored StoreNewAlarm(const std::shared_ptr<cAlarm>& alarm, AlarmLines lines)
{
    Station& s = station();
    if (!alarm)
        return NewAlarmStored::Stored;
    if (s.IsNetworkClient) {
        WriteAlarmLines(lines, -1);
        return NewAlarmStored::Stored;
    }
    cAlarm& a = *alarm;
    writeBeforeAnAlarm(&a);
    // Written ahead into the reserve, where it is asked for: its record there
    // stands for the alarm and its lines until all are written.
    int64_t ahead = -1;
    if (StoreAhead::current()) {
        ahead = PutInReserve(ReserveKind::Alarm, a.m_FilePointer, encodeHeldAlarm(a, lines), lines.done);
        if (ahead >= 0)
            StoreAhead::kept(a);
    }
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
        stored = a.UpdateToDisk(NEWEVENT);
    }
    const int error = errno;
    // Serialising the record marks it stored; only the written file makes it so.
    a.m_IsStored = stored;
    if (stored) {
        noteWritten();
        MarkReserveProgress(ahead, FileStep);
        StandStillForTests("ORVANE_TEST_STAND_BEFORE_LINES");
        // A held reset event's entry: its alarm file stands for it now.
        dropEntriesOf(&a, false);
        std::string noRoomAt;
        if (WriteAlarmLines(lines, ahead, &noRoomAt)) {
            ReleaseReserve(ahead);
            StoreAhead::kept(a);
        } else {
            // The disk filled up between the file and its lines.
            HeldBackFiles::Entry e;
            e.alarm = alarm;
            e.number = a.m_FilePointer;
            e.lines = std::move(lines);
            // The lines written before the disk filled up are not written
            // again; a record written ahead notes them already.
            e.slot = ahead >= 0 ? ahead
                                : PutInReserve(ReserveKind::Lines, e.number, encodeLines(e.lines), e.lines.done);
            NoteHeldFileNotWritten(noRoomAt, ENOSPC);
            tell(false,
                 "The disk is full: the lines of " + whatOf(a) + " from '" + senderOf(a) + "' are held to be written" +
                     (e.slot >= 0 ? " (kept in the reserve for a full disk)"
                                  : " (in memory only: the reserve for a full disk is full)"),
                 heldNamedOutside());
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
    if (slot < 0 && UnstoredAlarmsAreRefused() && !a.m_Files.heldFileOnDisk) {
        NoteAlarmRefused(a, path, error);
        GiveBackAlarmNumber(a.m_AlarmId);
        return NewAlarmStored::Refused;
    }
    // What a held reset event kept in the reserve stands for it until its
    // alarm has a record there.
    const int64_t earlier = dropEntriesOf(&a, slot < 0);
    if (slot < 0)
        slot = earlier;
    a.m_Files.numberKept = true;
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

bool HoldResetEvent(const std::shared_ptr<cAlarm>& event)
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
    if (!e.m_Files.numberKept) {
        e.m_FilePointer = takeFileNumber();
        e.m_Files.numberKept = true;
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
    if (slot < 0 && UnstoredAlarmsAreRefused()) {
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

std::vector<std::shared_ptr<cAlarm>> TakeHeldAlarmsFromReserve(const std::function<bool(int32_t)>& Loaded)
{
    std::vector<std::shared_ptr<cAlarm>> Alarms;
    if (station().IsNetworkClient)
        return Alarms;
    HeldBackFiles& h = heldBack();
    std::vector<ReserveRecord> records = TakeReserveRecords(ReserveKind::Alarm);
    // An alarm changed while held is written again at the stop, and its
    // record before the change is done after that: a kill in between leaves
    // both, and the later one tells it as it stands.
    std::unordered_map<int32_t, size_t> latest;
    for (size_t i = 0; i < records.size(); ++i)
        latest[records[i].Number] = i;
    for (size_t i = 0; i < records.size(); ++i) {
        ReserveRecord& r = records[i];
        if (latest[r.Number] != i) {
            ReleaseReserve(r.Slot);
            continue;
        }
        HeldBackFiles::Entry e;
        e.number = r.Number;
        e.slot = r.Slot;
        auto a = std::make_shared<cAlarm>();
        if (!decodeHeldAlarm(r.Payload, *a, e.lines)) {
            ReleaseReserve(r.Slot);
            continue;
        }
        e.lines.done = uint8_t(r.Progress & ~FileStep & ~ReserveRecordDone);
        // Its file was written before the stop (an operator's change, or
        // the last moment before a kill): it stands as it is; only lines
        // may still be due.
        // A file or folder someone else put under a held alarm's number is
        // no file of it: only an alarm loaded from its file counts.
        if ((r.Progress & FileStep) || Loaded(r.Number)) {
            if (!e.lines.AllWritten())
                h.add(std::move(e));
            else
                ReleaseReserve(r.Slot);
            continue;
        }
        a->m_FilePointer = r.Number;
        a->m_Files.numberKept = true;
        a->m_Files.toBeWritten = true;
        e.alarm = a;
        e.file = true;
        Alarms.push_back(std::move(a));
        h.add(std::move(e));
    }
    // By time, those of one time in the order they were held.
    const size_t alarms = Alarms.size();
    std::stable_sort(Alarms.begin(), Alarms.end(),
                     [](const auto& x, const auto& y) { return x->m_TimeStamp < y->m_TimeStamp; });
    for (ReserveRecord& r : TakeReserveRecords(ReserveKind::Lines)) {
        HeldBackFiles::Entry e;
        e.number = r.Number;
        e.slot = r.Slot;
        RecordReader in(r.Payload);
        if (!decodeLines(in, e.lines)) {
            ReleaseReserve(r.Slot);
            continue;
        }
        e.lines.done = uint8_t(r.Progress & ~FileStep & ~ReserveRecordDone);
        h.add(std::move(e));
    }
    if (alarms > 0)
        tell(false, std::to_string(alarms) + " alarms held to be written at the stop (kept in the reserve for a full "
                                             "disk) are listed again and written once there is room");
    updateHeldNotice();
    return Alarms;
}

namespace {

struct HeldResetEventsLoading {
    enum class Stage { Listing, Files, Reserve, Holding, Presenting, Done };
    Stage stage = Stage::Listing;
    std::string folder;
    std::optional<FolderFilesInSteps> files;
    size_t next = 0;
    std::vector<std::shared_ptr<cAlarm>> held;
    std::unordered_set<int32_t> heldNumbers;
    std::string bytes;

    bool step(SliceBudget& Budget);
};

bool HeldResetEventsLoading::step(SliceBudget& Budget)
{
    Station& s = station();
    // Presented already: its alarm is loaded (its file was written), or it
    // is held to be written in the reserve. Asked of what was loaded, not of
    // names in the folder: a file or folder someone else put under the
    // event's number is no alarm of it. The index of the loaded alarms is
    // asked for only when an event is there to ask about.
    const auto presented = [&s](int32_t n) {
        return AlarmIndex::Of(s.AlarmCollection).ByFilePointer(n) != nullptr ||
               ReserveHoldsNumber(ReserveKind::Alarm, n) || ReserveHoldsNumber(ReserveKind::Lines, n);
    };
    for (;;) {
        switch (stage) {
        case Stage::Listing:
            if (s.IsNetworkClient) {
                stage = Stage::Done;
                break;
            }
            folder = s.DataPath + "Data/HeldResetEvents/";
            files.emplace(folder, "A???????.EVE");
            stage = Stage::Files;
            break;
        case Stage::Files:
            if (!files->Step(Budget, [&](const std::string& name) {
                    int32_t n = 0;
                    if (!EventFileNumberOf(name, n))
                        return;
                    const std::string path = folder + name;
                    // Its alarm file was written when it was presented; the stop
                    // came before its held-event file was removed.
                    if (presented(n)) {
                        DeleteFile(path);
                        return;
                    }
                    auto e = std::make_shared<cAlarm>();
                    if (!ReadWholeFile(path, bytes) || !DecodeHeldEvent(bytes, *e)) {
                        WriteLog("Held reset event file " + name + " could not be read; it is skipped", LogFailure,
                                 LogKind::Station);
                        return;
                    }
                    e->m_FilePointer = n;
                    e->m_Files.numberKept = true;
                    e->m_Files.held = true;
                    e->m_Files.heldFileOnDisk = true;
                    heldNumbers.insert(n);
                    held.push_back(std::move(e));
                }))
                return false;
            files.reset();
            stage = Stage::Reserve;
            break;
        case Stage::Reserve:
            // Those a full disk kept in the reserve (at most what it holds):
            // their files are written at the next pass of the held files.
            for (ReserveRecord& r : TakeReserveRecords(ReserveKind::ResetEvent)) {
                auto e = std::make_shared<cAlarm>();
                // Held from its file already (written once the disk had room).
                const bool fromItsFile = heldNumbers.count(r.Number) != 0;
                if (presented(r.Number) || fromItsFile || !DecodeHeldEvent(r.Payload, *e)) {
                    ReleaseReserve(r.Slot);
                    continue;
                }
                e->m_FilePointer = r.Number;
                e->m_Files.numberKept = true;
                e->m_Files.held = true;
                e->m_Files.toBeWritten = true;
                HeldBackFiles::Entry entry;
                entry.alarm = e;
                entry.number = r.Number;
                entry.file = true;
                entry.slot = r.Slot;
                heldBack().add(std::move(entry));
                heldNumbers.insert(r.Number);
                held.push_back(std::move(e));
            }
            heldNumbers = {};
            if (held.empty()) {
                stage = Stage::Done;
                break;
            }
            // In the order they were held; their time counts on from their
            // arrival.
            std::stable_sort(held.begin(), held.end(), [](const auto& x, const auto& y) {
                return x->m_ArrivedTime != y->m_ArrivedTime ? x->m_ArrivedTime < y->m_ArrivedTime
                                                            : x->m_AlarmId < y->m_AlarmId;
            });
            next = 0;
            if (s.UnAssociatedResetEventsTimeout > 0) {
                WriteLog(Str(int32_t(held.size())) + " reset events held before the stop wait for their alarms again",
                         LogNormal, LogKind::Station);
                stage = Stage::Holding;
            } else {
                stage = Stage::Presenting;
            }
            break;
        case Stage::Holding:
            for (; next < held.size(); ++next) {
                if (Budget.Spent())
                    return false;
                HoldInList(held[next]);
            }
            // Alarms loaded before them may be what they reset.
            s.UnAssociatedResetEvents.TouchAll();
            held = {};
            stage = Stage::Done;
            break;
        case Stage::Presenting:
            // Holding has been switched off since: they wait no longer. Each
            // resets what it finds among the stored alarms and is presented.
            for (; next < held.size(); ++next) {
                if (Budget.Spent())
                    return false;
                const std::shared_ptr<cAlarm>& e = held[next];
                ApplyResetToEarlierAlarms(*e);
                e->m_Files.held = false;
                PresentAlarm(e);
            }
            held = {};
            stage = Stage::Done;
            break;
        case Stage::Done:
            return true;
        }
    }
}

} // namespace

std::function<bool(SliceBudget& Budget)> LoadHeldResetEventsInSteps()
{
    return InSteps<HeldResetEventsLoading>();
}

void LoadHeldResetEvents()
{
    RunWhole(LoadHeldResetEventsInSteps());
}

void WriteHeldBackFiles(int32_t intervalMs)
{
    LookAtRoomForAlarms(intervalMs);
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

namespace {

// What an entry held in memory only keeps in the reserve, as it would have
// been put there had the reserve had room when it was held: the alarm with
// its lines, the held reset event, or the lines alone once its file is
// written (or needs none). False when nothing of it is left to write.
bool reserveRecordOf(const HeldBackFiles::Entry& e, ReserveRecord& r)
{
    const cAlarm* a = e.alarm.get();
    r.Number = e.number;
    if (e.file && a && a->m_Files.toBeWritten && a->m_Files.held) {
        r.Kind = ReserveKind::ResetEvent;
        r.Payload = EncodeHeldEvent(*a);
        r.Progress = 0;
        return true;
    }
    r.Progress = e.lines.done;
    if (e.file && a && a->m_Files.toBeWritten && a->m_Status != Deleted) {
        r.Kind = ReserveKind::Alarm;
        r.Payload = encodeHeldAlarm(*a, e.lines);
        return true;
    }
    if (e.lines.AllWritten())
        return false;
    r.Kind = ReserveKind::Lines;
    r.Payload = encodeLines(e.lines);
    return true;
}

} // namespace

void WriteHeldBackFilesAtStop()
{
    HeldBackFiles& h = heldBack();
    h.writeBack.Stop();
    if (h.empty())
        return;
    // What waits is not written in the stop: what the reserve for a full
    // disk holds stays there, as on a disk that is still full, and the next
    // start writes it. What is held in memory only goes there now, and so
    // does an alarm changed by an operator while its file could not be
    // written (its record in the reserve tells it as it was held), all in
    // one write. An alarm archived meanwhile needs no file: its record says
    // so, and only its lines wait.
    size_t kept = 0;
    std::vector<ReserveRecord> records, changes;
    std::vector<HeldBackFiles::Entry*> inMemory, changed;
    for (HeldBackFiles::Entry& e : h) {
        cAlarm* a = e.alarm.get();
        if (e.slot < 0) {
            if (ReserveRecord r; reserveRecordOf(e, r)) {
                records.push_back(std::move(r));
                inMemory.push_back(&e);
            }
            continue;
        }
        ++kept;
        if (!e.file || !a || a->m_Files.held)
            continue;
        if (!a->m_Files.toBeWritten || a->m_Status == Deleted)
            h.write(e, writeEntryFile);
        else if (ReserveRecord r; a->m_Files.changedWhileHeld && reserveRecordOf(e, r)) {
            changed.push_back(&e);
            changes.push_back(std::move(r));
        }
    }
    // Those held in memory only first: without a place they are lost, where
    // a change left out only brings its alarm back as it was held.
    records.insert(records.end(), std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
    const size_t put = PutInReserveAtStop(records);
    kept += std::min(put, inMemory.size());
    // A change now in the reserve: its record as held is done.
    const size_t changesPut = put > inMemory.size() ? put - inMemory.size() : 0;
    for (size_t i = 0; i < changesPut; ++i)
        ReleaseReserve(std::exchange(changed[i]->slot, -1));
    const size_t changesLost = changed.size() - changesPut;
    // Without a reserve to keep them in (none set aside) they are written
    // now, while the disk takes them.
    size_t written = 0, lost = 0;
    std::string lostNames;
    bool takes = true;
    for (size_t i = std::min(put, inMemory.size()); i < inMemory.size(); ++i) {
        takes = takes && h.write(*inMemory[i], writeEntry);
        (takes ? written : lost) += 1;
        if (!takes)
            lostNames += (lostNames.empty() ? "" : ", ") + whatOf(*inMemory[i]);
    }
    // The system log names each one lost; the program's own channels get
    // their count.
    if (!lostNames.empty())
        WriteLog(OneLineText("Held in memory only, lost with the stop: " + lostNames), LogFailure, LogKind::Station);
    std::vector<std::string> told;
    if (kept > 0)
        told.push_back(std::to_string(kept) + " alarms, reset events and lines held to be written are kept in the "
                                              "reserve for a full disk and written after the next start");
    if (written > 0)
        told.push_back(std::to_string(written) + " held in memory only are written");
    if (lost > 0)
        told.push_back(std::to_string(lost) + " held in memory only are lost with the stop: the reserve for a full "
                                              "disk was full and the disk had no room for more");
    if (changesLost > 0)
        told.push_back(std::to_string(changesLost) +
                       " held alarms come back as they were held: a change made to them could not be kept");
    if (told.empty())
        return;
    std::string text = "At the stop:";
    for (size_t i = 0; i < told.size(); ++i)
        text += (i == 0 ? " " : "; ") + told[i];
    tell(false, text);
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

} // namespace orvane
