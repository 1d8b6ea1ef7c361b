#include "alarms/intake/ArrivalNote.h"

#include "alarms/intake/ArrivalNoteReader.h"
#include "alarms/intake/ArrivalRecord.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/intake/IntakePort.h"
#include "alarms/store/RoomState.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/Log.h"
#include "foundation/OwnFileAtName.h"
#include "foundation/SlicedJob.h"
#include "foundation/SlicedSort.h"
#include "foundation/Station.h"
#include "foundation/TestSwitches.h"
#include "platform/Cp1252.h"
#include "platform/OneLine.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"
#include "platform/VbValue.h"
#include "platform/files/OwnPlainFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// What the presentation reads of the note at once: the records of many
// events, one read.
constexpr size_t ReadAheadBytes = size_t(256) << 10;

// An event waiting to be presented: where its record lies.
struct Waiting {
    uint64_t sequence = 0;
    int64_t at = -1;    // its record in the note
    uint32_t length = 0;  // the bytes it takes there
    NoteLayout layout = NoteLayout::Marked;
    int64_t slot = -1;  // its record in the reserve for a full disk
    std::string body;   // its record's body, when it is not read back from the note
    bool heldForRoom = false;  // not noted for want of room, and told so
};

bool inOrder(const Waiting& x, const Waiting& y) { return x.sequence < y.sequence; }
using WaitingSort = SortInSlices<Waiting, bool (*)(const Waiting&, const Waiting&)>;

// What one start holds of the events that come while its stored alarms load.
struct HeldArrivals {
    bool held = false;
    // The note as this program keeps it, opened only as the plain file of
    // the data folder (made with the first record noted): whole records up
    // to its end. Not usable when a note left before could not be read or
    // set aside (it is kept).
    std::unique_ptr<OwnPlainFile> note;
    int64_t end = 0;
    bool noteUsable = true;
    // The note left by an earlier run, read a piece at a time up to where
    // this run's records begin.
    std::unique_ptr<ArrivalNoteReader> reader;
    // What came before this start (the earlier note's records and what the
    // stop kept in the reserve), put in their order once read; presented
    // from `first` on, before anything of this start.
    std::vector<Waiting> earlier;
    size_t first = 0;
    std::unique_ptr<WaitingSort> sorting;
    size_t sortingSize = 0;
    bool inOrder = false;
    // What came since, in the order it came.
    std::deque<Waiting> fresh;
    // The bytes of the note that the events still waiting take.
    int64_t waitingBytes = 0;
    uint64_t nextSequence = 1;
    bool reserveTaken = false;
    size_t played = 0;  // presented since the note began to play
    // What a presentation has cost of late (the most, fading), so that a
    // slice starts none that would end past its time.
    std::chrono::nanoseconds presentCost{0};
    // The events the note's bound kept out, and whether that has been told.
    size_t pastBound = 0;
    bool pastBoundTold = false;
    // The events that could not be noted (a full disk), and of them those
    // still waiting to be presented.
    size_t heldForRoom = 0;
    size_t heldWaiting = 0;
    // Bytes of the note read ahead for the presentation, from readAt on.
    std::string readAhead;
    int64_t readAt = 0;
    std::function<void()> done;
};

// What lasts from start to start.
struct Arrivals : HeldArrivals {
    uint64_t noted = 0;
    size_t mostEvents = MostNotedEvents;
    int64_t mostBytes = MostNoteBytes;
    std::function<IntakePort*(const std::string&)> findPort;

    // A start begins, or the last one's events are all presented.
    void anew() { static_cast<HeldArrivals&>(*this) = HeldArrivals{}; }
};

Arrivals& arrivals()
{
    static Arrivals a;
    return a;
}

SlicedJob& playJob()
{
    static auto* job = new SlicedJob("job presenting the events noted during the load");
    return *job;
}

SlicedJob& readJob()
{
    static auto* job = new SlicedJob("job reading the events noted during an earlier load");
    return *job;
}

uint64_t sequenceOf(std::string_view body) { return RecordReader(body).U64(); }

size_t waitingCount()
{
    const Arrivals& a = arrivals();
    return a.earlier.size() - a.first + a.sortingSize + a.fresh.size();
}

// What the system log and, unless Outside says otherwise, the program's own
// channels (syslog and standard error, which do not share the data folder's
// disk) are told.
void tell(const std::string& text, bool outside = true)
{
    const std::string line = OneLineText(text);
    WriteLog(line, LogFailure, LogKind::Station);
    if (const auto& told = station().AlarmStoreStateChanged; told && outside)
        told(false, line);
}

// The program's own channels name the first events of a start that could
// not be noted, one line each; the system log names every one.
constexpr size_t HeldNamedOutside = 20;

// An event as the log names it: its port and its texts.
std::string nameOf(const ArrivalRecord& r)
{
    const AppendAlarmArgs& a = r.Args;
    std::string text = a.DefaultAlarmCode;
    if (!a.ExtraText.empty())
        text += (text.empty() ? "" : " ") + a.ExtraText;
    return "the event '" + LogSafe(text) + "' from '" + (r.HasPort ? r.PortName : std::string("the station")) + "'";
}

std::string nameOf(std::string_view body)
{
    ArrivalRecord r;
    return DecodeArrivalBody(body, r) ? nameOf(r) : std::string("an event");
}

std::shared_ptr<cTranslate> translationNamed(const std::string& file)
{
    for (const auto& t : station().TranslationCollection)
        if (t && equalsNoCase(t->m_FileName, file))
            return t;
    return nullptr;
}

// ---- the note left by an earlier run -----------------------------------------

// The places in the order events came that a run gives begin at the end its
// note had when the run began, shifted by these bits: a later run begins
// past every record an earlier one noted, so its places follow all of
// theirs without the earlier note being read first (only the reserve's
// records, read before the ports open, are looked at).
constexpr int PlacesOfARun = 24;

// The note's name is looked at before anything is read or written through
// it. A plain file of the data folder is opened, cut back to its last whole
// record when a kill cut one short at its end, and read a piece at a time
// from now on (readJob), up to where this run's records begin. Anything else
// (a link, wherever it leads, or a folder) is never followed: it is set aside
// under another name, unread, and a new note is made for this run.
void openEarlierNote()
{
    Arrivals& a = arrivals();
    const std::string path = ArrivalNotePath();
    const std::string name = FileNameOf(path);
    const OwnFileName looked = LookAtOwnFileName(
        path, "The note " + name + " of events that come while the stored alarms load", ", and a new note is made",
        ": it is not followed, and events that come during this load are kept as on a full disk");
    if (looked == OwnFileName::Nothing)
        return;
    if (looked != OwnFileName::PlainFile) {
        if (looked == OwnFileName::NotSetAside)
            a.noteUsable = false;
        return;
    }
    auto note = std::make_unique<OwnPlainFile>();
    const int64_t size = note->Open(path, false) ? note->Size() : -1;
    if (size < 0) {
        // Its events are not lost by the events noted now: it stays as it
        // is, and those go the way of a full disk.
        a.noteUsable = false;
        WriteLog("The note " + name + " of events that came during an earlier load could not be read (" +
                     std::strerror(errno) + "); it is kept as it is, and its events are not presented",
                 LogFailure, LogKind::Station);
        return;
    }
    // A record a kill cut short at the end was never answered: cut off, and
    // the note goes on from its last whole record. Were the cut to fail, the
    // next record noted goes over its bytes.
    a.end = EndOfWholeRecords(*note, size);
    if (a.end < size) {
        WriteLog(std::to_string(size - a.end) + " bytes of a record cut short at the end of " + name +
                     " are cut off: the note goes on from its last whole record",
                 LogWarning, LogKind::Station);
        if (!note->CutTo(a.end))
            WriteLog("The note " + name + " could not be cut to its last whole record", LogFailure,
                     LogKind::Station);
    }
    a.nextSequence = std::max(a.nextSequence, uint64_t(a.end) << PlacesOfARun);
    a.note = std::move(note);
    if (a.end == 0)
        return;
    a.reader = std::make_unique<ArrivalNoteReader>(*a.note, a.end, name);
    readJob().Start([](SliceBudget& budget) {
        Arrivals& a = arrivals();
        const auto held = [&a] {
            return HeldForTests(readJob(), TestSwitchesOfTheRun().holdReadingNote, a.reader->RecordsRead());
        };
        const bool read = a.reader->Step(
            budget,
            [&a](const NotedPlace& p) {
                Waiting w;
                w.sequence = p.order;
                w.at = p.at;
                w.length = p.length;
                w.layout = p.layout;
                a.waitingBytes += p.length;
                a.earlier.push_back(std::move(w));
            },
            held);
        if (!read)
            return false;
        a.reader.reset();
        // The presentation may wait for it.
        if (playJob().Running())
            playJob().GoOn();
        return true;
    });
}

// The events a stop kept in the reserve for a full disk, taken once the
// reserve is there (before the ports open), in their order among the others
// that came before this start.
void takeReserveArrivals()
{
    Arrivals& a = arrivals();
    if (a.reserveTaken || !FullDiskReserveOpened())
        return;
    a.reserveTaken = true;
    std::vector<ReserveRecord> records = TakeReserveRecords(ReserveKind::NotedArrival);
    for (ReserveRecord& r : records) {
        Waiting w;
        w.sequence = sequenceOf(r.Payload);
        w.slot = r.Slot;
        w.body = std::move(r.Payload);
        a.nextSequence = std::max(a.nextSequence, w.sequence + 1);
        a.earlier.push_back(std::move(w));
    }
}

// The note, made with the first record noted; false (errno set) when it
// cannot be made.
bool noteOpen()
{
    Arrivals& a = arrivals();
    if (a.note)
        return true;
    auto note = std::make_unique<OwnPlainFile>();
    if (!note->Open(ArrivalNotePath(), true))
        return false;
    // Made just now: empty, unless something was put there since the start
    // looked (its bytes stay before this run's).
    a.end = std::max<int64_t>(0, note->Size());
    a.note = std::move(note);
    return true;
}

// ---- the presentation ----------------------------------------------------------

// The body of a noted event, read back from the note (the records of many
// events at once).
bool readNoted(const Waiting& w, std::string& body)
{
    Arrivals& a = arrivals();
    const auto covered = [&] {
        return a.readAt <= w.at && w.at + int64_t(w.length) <= a.readAt + int64_t(a.readAhead.size());
    };
    if (!covered()) {
        a.readAt = w.at;
        if (!a.note || !a.note->ReadAt(w.at, std::max<size_t>(ReadAheadBytes, w.length), a.readAhead))
            a.readAhead.clear();
    }
    if (!covered())
        return false;
    const size_t at = size_t(w.at - a.readAt);
    const NoteRecordSeen seen = SeeNoteRecord(std::string_view(a.readAhead).substr(0, at + w.length), at, true);
    if (seen.kind != NoteRecordSeen::Whole || seen.layout != w.layout)
        return false;
    body.assign(seen.body);
    return true;
}

// Presents one noted event through the intake, as it would have been
// presented when it came: its sender had its answer then, so it is never
// refused now (one that cannot be written is held), its alarm arrived when it
// came, and Ahead's Kept (its record marked presented) runs as soon as it is
// safely on its way to the store.
void present(ArrivalRecord& r, StoreAheadInReserve& ahead)
{
    Arrivals& a = arrivals();
    AppendAlarmArgs& args = r.Args;
    args.PortObject = r.HasPort && a.findPort ? a.findPort(r.PortName) : nullptr;
    args.SpecificTranslationToUse = r.HasTranslation ? translationNamed(r.TranslationName) : nullptr;
    EventCircumstances c;
    c.arrivedAt = r.Arrived;
    c.storeAhead = &ahead;
    ProcessEvent(args, c);
}

// The oldest waiting event (what came before this start first) presented
// and its record marked presented; false when none waits.
bool presentOldest()
{
    Arrivals& a = arrivals();
    Waiting w;
    if (a.first < a.earlier.size()) {
        w = std::move(a.earlier[a.first++]);
    } else if (!a.fresh.empty()) {
        w = std::move(a.fresh.front());
        a.fresh.pop_front();
    } else {
        return false;
    }
    if (w.at >= 0)
        a.waitingBytes -= int64_t(w.length);
    bool marked = false;
    const auto mark = [&] {
        if (std::exchange(marked, true))
            return;
        Arrivals& now = arrivals();
        if (w.at >= 0 && !(now.note && now.note->WriteAt(w.at + int64_t(NoteRecordStateAt),
                                                         std::string_view(&NoteRecordPresented, 1))))
            WriteLog("An event noted during the load was presented but could not be marked so in " +
                         FileNameOf(ArrivalNotePath()) + "; a start before the note is gone presents it again",
                     LogFailure, LogKind::Station);
        ReleaseReserve(w.slot);
    };
    std::string body = std::move(w.body);
    ArrivalRecord r;
    if ((w.at < 0 || readNoted(w, body)) && DecodeNoteRecord(w.layout, body, r)) {
        StoreAheadInReserve ahead(mark);
        // Counted held as it came: held again now, it is not counted again.
        NotePresentingCountedArrival(w.heldForRoom && a.heldWaiting > 0);
        present(r, ahead);
        NotePresentingCountedArrival(false);
        // Its alarm is held in memory only (the disk and the reserve are
        // full): the event's record in the reserve stands for it until its
        // file and lines are written, so that a kill before then presents
        // the event again rather than losing it.
        if (!ahead.WasKept() && HandEventRecordToHeldAlarm(ahead.Own(), w.slot))
            w.slot = -1;
    } else {
        WriteLog("An event noted during the load could not be read back from " + FileNameOf(ArrivalNotePath()) +
                     "; it is skipped",
                 LogFailure, LogKind::Station);
    }
    mark();
    ++a.played;
    // Its alarm is written now, or held (and counted with the held alarms).
    if (w.heldForRoom && a.heldWaiting > 0)
        NoteArrivalsHeldForRoom(--a.heldWaiting);
    return true;
}

// Every noted event is presented: the note goes, and events are presented
// as they come again.
void finishPlaying()
{
    Arrivals& a = arrivals();
    if (a.note && !a.note->Remove())
        WriteLog("The note " + FileNameOf(ArrivalNotePath()) + " of events presented could not be removed",
                 LogFailure, LogKind::Station);
    if (a.pastBound > 0)
        WriteLog(std::to_string(a.pastBound) + " events that came while the stored alarms loaded found the note of "
                                               "such events full: refused to their senders, who give them again, or "
                                               "kept as on a full disk",
                 LogWarning, LogKind::Station);
    auto done = std::move(a.done);
    a.anew();
    if (done)
        done();
}

// The presentation has begun: what came before this start is read and in
// its order, and each event that comes now presents the two oldest.
bool playing() { return playJob().Running() && arrivals().inOrder; }

// The play-back's catch-up with an event noted while it plays: the event
// waits behind the others, and two of them are presented now, so the note
// shrinks while events keep coming.
void catchUp()
{
    presentOldest();
    presentOldest();
    if (waitingCount() == 0) {
        playJob().Stop();
        finishPlaying();
    }
}

// ---- taking an event in ---------------------------------------------------------

// The event's sender is told it was not kept, and gives it again. One
// refused for want of room counts in the operator's notice; one past the
// note's bound is counted with the note (notePastBound).
void refuse(const AppendAlarmArgs& args, const std::string& path, int error, bool pastBound)
{
    if (pastBound)
        return;
    cAlarm refused;
    refused.m_PortDescription = args.PortObject ? args.PortObject->m_PortDescription : std::string();
    NoteAlarmRefused(refused, path, error);
}

// Past the note's bound: said once in a start, and counted at its end.
void notePastBound(const std::string& path)
{
    Arrivals& a = arrivals();
    ++a.pastBound;
    if (a.pastBoundTold)
        return;
    a.pastBoundTold = true;
    WriteLog("The note " + FileNameOf(path) + " of events that come while the stored alarms load holds as many as it "
                                              "may (" + std::to_string(waitingCount()) + " events waiting, " +
                 std::to_string(a.waitingBytes / 1024) + " kB): further events are refused to senders that give "
                                                          "them again and kept as on a full disk from all others "
                                                          "until it is presented",
             LogWarning, LogKind::Station);
}

// Not noted for want of room: kept in the reserve for a full disk, or in
// memory only, and told.
void noteHeldForRoom(const ArrivalRecord& r, const std::string& path, int error, bool inReserve)
{
    NoteAlarmHeldForRoom(path, error);
    const size_t nth = ++arrivals().heldForRoom;
    if (nth == HeldNamedOutside + 1)
        tell("Further events that come while the stored alarms load and cannot be noted are named in the system log "
             "only");
    tell("An event that came while the stored alarms loaded could not be noted in '" + path + "'" +
                (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()) + ": " + nameOf(r) +
                " is " + (inReserve ? "kept in the reserve for a full disk" : "held in memory only") +
                " and presented after the load",
         nth <= HeldNamedOutside);
}

} // namespace

std::string ArrivalNotePath() { return station().DataPath + "Data/Arrivals.Noted"; }

void HoldArrivals()
{
    Arrivals& a = arrivals();
    readJob().Stop();
    playJob().Stop();
    a.anew();
    NoteArrivalsHeldForRoom(0);
    a.held = true;
    openEarlierNote();
}

bool ArrivalsHeld() { return arrivals().held; }

uint64_t ArrivalsNoted() { return arrivals().noted; }

size_t ArrivalsWaiting() { return waitingCount(); }

void SetArrivalPortFinder(std::function<IntakePort*(const std::string& Name)> Finder)
{
    arrivals().findPort = std::move(Finder);
}

Arrival NoteArrivalWhileHeld(const AppendAlarmArgs& Args, bool Refuse)
{
    Arrivals& a = arrivals();
    if (!a.held)
        return Arrival::GoesOn;
    takeReserveArrivals();
    ArrivalRecord r;
    r.Sequence = a.nextSequence;
    r.Arrived = Now();
    r.Args = Args;
    CutArrivalTexts(r.Args);
    r.HasPort = Args.PortObject != nullptr;
    r.PortName = r.HasPort ? Args.PortObject->m_PortName : std::string();
    r.HasTranslation = Args.SpecificTranslationToUse != nullptr;
    r.TranslationName = r.HasTranslation ? Args.SpecificTranslationToUse->m_FileName : std::string();
    std::string body = EncodeArrivalBody(r);
    const std::string record = NoteRecordOf(body);
    const std::string path = ArrivalNotePath();

    Waiting w;
    w.sequence = r.Sequence;
    // The bound counts what waits to be presented. Once the presentation
    // has begun, an event that comes takes two waiting ones along (below),
    // so the note shrinks with it and none is kept out.
    const bool withinBound =
        body.size() <= MostNoteRecordBody &&
        (playing() ||
         (waitingCount() < a.mostEvents && a.waitingBytes + int64_t(record.size()) <= a.mostBytes));
    int error = 0;
    bool noted = false;
    if (withinBound && a.noteUsable) {
        errno = 0;
        int64_t end = noteOpen() ? a.end : -1;
        if (end >= 0 && a.note->AppendAt(end, record)) {
            w.at = a.end;
            a.end = end;
            w.length = uint32_t(record.size());
            a.waitingBytes += int64_t(record.size());
            noted = true;
        } else {
            error = errno;
        }
    }
    if (!noted) {
        if (!withinBound) {
            notePastBound(path);
            if (Refuse) {
                refuse(Args, path, 0, true);
                return Arrival::Refused;
            }
        }
        w.slot = PutInReserve(ReserveKind::NotedArrival, 0, body);
        if (w.slot < 0 && Refuse) {
            refuse(Args, path, error, false);
            return Arrival::Refused;
        }
        if (withinBound) {
            w.heldForRoom = true;
            ++a.heldWaiting;
            noteHeldForRoom(r, path, error, w.slot >= 0);
            NoteArrivalsHeldForRoom(a.heldWaiting);
        }
        w.body = std::move(body);
    }
    ++a.nextSequence;
    ++a.noted;
    a.fresh.push_back(std::move(w));
    if (playing())
        catchUp();
    return Arrival::Taken;
}

void PlayNotedArrivals(std::function<void()> Done)
{
    Arrivals& a = arrivals();
    takeReserveArrivals();
    a.done = std::move(Done);
    if (!a.reader && waitingCount() == 0) {
        finishPlaying();
        return;
    }
    playJob().Start([](SliceBudget& budget) {
        Arrivals& a = arrivals();
        // What came before this start is read to its end (the reading goes
        // on here once it is) and put in its order, a slice at a time.
        if (a.reader) {
            playJob().Wait();
            return false;
        }
        if (!a.inOrder) {
            if (!a.sorting) {
                a.sortingSize = a.earlier.size();
                a.sorting = std::make_unique<WaitingSort>(std::move(a.earlier), &inOrder);
            }
            if (!a.sorting->Step(budget))
                return false;
            a.earlier = a.sorting->Take();
            a.sorting.reset();
            a.sortingSize = 0;
            a.inOrder = true;
        }
        // What one presentation costs follows the alarm and the store (its
        // files, its lists, the events it resets), so the slice goes by time.
        while (!HeldForTests(playJob(), TestSwitchesOfTheRun().holdPlaying, a.played) && !budget.Spent(a.presentCost)) {
            const auto began = std::chrono::steady_clock::now();
            if (!presentOldest()) {
                finishPlaying();
                return true;
            }
            const auto took = std::chrono::steady_clock::now() - began;
            a.presentCost = std::max<std::chrono::nanoseconds>(took, a.presentCost - a.presentCost / 8);
        }
        return false;
    });
}

void KeepArrivalsAtStop()
{
    Arrivals& a = arrivals();
    if (!a.held)
        return;
    readJob().Stop();
    playJob().Stop();
    std::vector<ReserveRecord> records;
    std::vector<const Waiting*> inMemory;
    // Only what came during this start can be held in memory only (or in
    // a reserve that had to be given up).
    for (const Waiting& w : a.fresh)
        if (w.at < 0 && !ReserveKeeps(w.slot)) {
            ReserveRecord r;
            r.Kind = ReserveKind::NotedArrival;
            r.Payload = w.body;
            records.push_back(std::move(r));
            inMemory.push_back(&w);
        }
    if (inMemory.empty())
        return;
    // The reserve first, made larger where the disk has room; then the note,
    // should the disk take it now. One write each.
    size_t kept = PutInReserveAtStop(records);
    if (kept < inMemory.size() && a.noteUsable) {
        std::string rest;
        for (size_t i = kept; i < inMemory.size(); ++i)
            rest += NoteRecordOf(inMemory[i]->body);
        int64_t end = noteOpen() ? a.end : -1;
        if (end >= 0 && a.note->AppendAt(end, rest)) {
            a.end = end;
            kept = inMemory.size();
        }
    }
    const size_t lost = inMemory.size() - kept;
    std::string text = "At the stop: " + std::to_string(inMemory.size()) +
                       " events that came while the stored alarms loaded were held in memory only";
    if (kept > 0)
        text += "; " + std::to_string(kept) + " of them are kept and presented after the next start";
    if (lost > 0) {
        std::string names;
        for (size_t i = kept; i < inMemory.size(); ++i)
            names += (names.empty() ? "" : ", ") + nameOf(inMemory[i]->body);
        WriteLog(OneLineText("Held in memory only, lost with the stop: " + names), LogFailure, LogKind::Station);
        text += "; " + std::to_string(lost) +
                " of them are lost with the stop: the reserve for a full disk was full and the disk had no room for "
                "more";
    }
    tell(text);
}

void SetArrivalNoteBoundsForTests(size_t Events, int64_t Bytes)
{
    Arrivals& a = arrivals();
    a.mostEvents = Events > 0 ? Events : MostNotedEvents;
    a.mostBytes = Bytes > 0 ? Bytes : MostNoteBytes;
}

void SetArrivalJobsShareForTests(int MinItems, int SliceMs)
{
    readJob().SetShare(MinItems, SliceMs);
    playJob().SetShare(MinItems, SliceMs);
}

void ResetArrivalsForTests()
{
    Arrivals& a = arrivals();
    readJob().Stop();
    playJob().Stop();
    a.anew();
    NoteArrivalsHeldForRoom(0);
    SetArrivalNoteBoundsForTests(0, 0);
    SetArrivalJobsShareForTests(1, DefaultSliceMs);
}

} // namespace orvane
