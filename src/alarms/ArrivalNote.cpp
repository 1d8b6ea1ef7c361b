#include "alarms/ArrivalNote.h"

#include "alarms/ArrivalRecord.h"
#include "alarms/EventStore.h"
#include "alarms/FullDiskReserve.h"
#include "alarms/IntakePort.h"
#include "alarms/RoomState.h"
#include "alarms/cAlarm.h"
#include "alarms/cTranslate.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/OneLine.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"
#include "platform/VbValue.h"
#include "platform/files/KeptAppends.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/files/WriteInsideFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>

namespace orvane {

namespace {

// What the presentation reads of the note at once: the records of many
// events, one read.
constexpr size_t ReadAheadBytes = size_t(256) << 10;

// An event waiting to be presented: where its record lies.
struct Waiting {
    uint64_t sequence = 0;
    int64_t at = -1;    // its record in the note
    size_t length = 0;  // the bytes it takes there
    int64_t slot = -1;  // its record in the reserve for a full disk
    std::string body;   // its record's body, when it is not read back from the note
};

// What one start holds of the events that come while its stored alarms load.
struct HeldArrivals {
    bool held = false;
    std::deque<Waiting> waiting;  // in the order the events came
    // The note as this program keeps it: whole records up to its end; not
    // usable when a note left before could not be read (it is kept).
    int64_t end = 0;
    bool noteUsable = true;
    uint64_t nextSequence = 1;
    bool reserveTaken = false;
    size_t played = 0;  // presented since the note began to play
    // The events the note's bound kept out, and whether that has been told.
    size_t pastBound = 0;
    bool pastBoundTold = false;
    // The events that could not be noted (a full disk).
    size_t heldForRoom = 0;
    // Bytes of the note read ahead for the presentation, from readAt on.
    std::string readAhead;
    int64_t readAt = 0;
    std::function<void()> done;
};

// What lasts from start to start.
struct Arrivals : HeldArrivals {
    uint64_t noted = 0;
    // Inside the presentation of a noted event: what it sets off is
    // presented with it.
    int presenting = 0;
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

uint64_t sequenceOf(std::string_view body) { return RecordReader(body).U64(); }

void inOrder(std::deque<Waiting>& waiting)
{
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const Waiting& x, const Waiting& y) { return x.sequence < y.sequence; });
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

// ---- a note in the layout of an earlier version -----------------------------

// Records of a state byte, the payload's length in ten digits and a line
// end, the payload (the arguments, each as its length, a colon and its
// bytes; the port by "P" and its name, a translation by "T" and its file
// name) and a line end. Read once and written anew in the record of today.
constexpr size_t EarlierHead = 12;

bool earlierLayout(std::string_view bytes)
{
    if (bytes.size() < EarlierHead || (bytes[0] != 'N' && bytes[0] != 'P') || bytes[EarlierHead - 1] != '\n')
        return false;
    return std::all_of(bytes.begin() + 1, bytes.begin() + EarlierHead - 1, [](char c) { return c >= '0' && c <= '9'; });
}

bool earlierField(std::string_view& in, std::string& out)
{
    const size_t colon = in.find(':');
    size_t length = 0;
    if (colon == std::string_view::npos || colon == 0 ||
        std::from_chars(in.data(), in.data() + colon, length).ptr != in.data() + colon ||
        length > in.size() - colon - 1)
        return false;
    out.assign(in.substr(colon + 1, length));
    in.remove_prefix(colon + 1 + length);
    return true;
}

bool earlierRecord(std::string_view in, ArrivalRecord& r)
{
    AppendAlarmArgs& x = r.Args;
    std::string fields[7];  // time, priority, type, port, kind, translation, speech
    std::string sms;
    if (!(earlierField(in, fields[0]) && earlierField(in, x.ProtocolType) && earlierField(in, fields[1]) &&
          earlierField(in, fields[2]) && earlierField(in, x.DefaultAlarmCode) && earlierField(in, x.ExtraText) &&
          earlierField(in, x.Originator) && earlierField(in, x.ObjectID) && earlierField(in, fields[3]) &&
          earlierField(in, fields[4]) && earlierField(in, fields[5]) && earlierField(in, x.LineCardNumber) &&
          earlierField(in, fields[6]) && earlierField(in, sms) && earlierField(in, x.XMLDocument) &&
          earlierField(in, x.ForcedTypeCode) && earlierField(in, x.SIAModifier) && earlierField(in, x.RawAlarmCode) &&
          earlierField(in, x.SIABlockType) && earlierField(in, x.SIAPrefixText) && earlierField(in, x.SIASuffixText) &&
          earlierField(in, x.URL) && in.empty()) ||
        fields[3].empty() || fields[5].empty())
        return false;
    char* end = nullptr;
    x.AlarmTime = std::strtod(fields[0].c_str(), &end);
    int32_t prio = 0, type = 0, kind = 0;
    const auto number = [](const std::string& t, int32_t& n) {
        return std::from_chars(t.data(), t.data() + t.size(), n).ptr == t.data() + t.size();
    };
    if (end != fields[0].c_str() + fields[0].size() || !number(fields[1], prio) || !number(fields[2], type) ||
        !number(fields[4], kind))
        return false;
    x.DefaultPrio = int16_t(prio);
    x.DefaultType = int16_t(type);
    x.TranslationNumberToUse = int16_t(kind);
    x.MessageIsFollowedBySpeech = fields[6] == "1";
    x.IsAConfirmationSMS = sms == "1";
    r.HasPort = fields[3][0] == 'P';
    r.PortName = r.HasPort ? fields[3].substr(1) : std::string();
    r.HasTranslation = fields[5][0] == 'T';
    r.TranslationName = r.HasTranslation ? fields[5].substr(1) : std::string();
    // When it came is not in it: its own time stands for it.
    r.Arrived = x.AlarmTime;
    return true;
}

// The records not presented of a note of the earlier layout, written anew;
// Bytes become the new note. False (nothing changed) when it cannot be.
bool writeEarlierNoteAnew(const std::string& path, std::string& bytes)
{
    std::string note;
    size_t at = 0;
    uint64_t sequence = 0;
    while (bytes.size() - at >= EarlierHead + 1 && earlierLayout(std::string_view(bytes).substr(at))) {
        size_t length = 0;
        std::from_chars(bytes.data() + at + 1, bytes.data() + at + EarlierHead - 1, length);
        if (length > bytes.size() - at - EarlierHead - 1 || bytes[at + EarlierHead + length] != '\n')
            break;
        ArrivalRecord r;
        if (bytes[at] != 'P' && earlierRecord(std::string_view(bytes).substr(at + EarlierHead, length), r)) {
            r.Sequence = ++sequence;
            note += NoteRecordOf(EncodeArrivalBody(r));
        }
        at += EarlierHead + length + 1;
    }
    if (!WriteFileAtomic(path, note))
        return false;
    bytes = std::move(note);
    return true;
}

// ---- the note left by an earlier run -----------------------------------------

// The records of the note an earlier run left: those not yet presented wait,
// in their order. A record cut short by a kill was never answered: it is cut
// off, and the note goes on from the last whole record.
void readEarlierNote()
{
    Arrivals& a = arrivals();
    const std::string path = ArrivalNotePath();
    if (!FileExists(path))
        return;
    std::string bytes;
    if (!ReadWholeFile(path, bytes) || (earlierLayout(bytes) && !writeEarlierNoteAnew(path, bytes))) {
        // Its events are not lost by the events noted now: it stays as it
        // is, and those go the way of a full disk.
        a.noteUsable = false;
        WriteLog("The note " + FileNameOf(path) + " of events that came during an earlier load could not be read; "
                                                   "it is kept as it is, and its events are not presented",
                 LogFailure, LogKind::Station);
        return;
    }
    size_t at = 0;
    for (NoteRecordRead r; ReadNoteRecord(bytes, at, r); at = r.Next) {
        if (r.State != NoteRecordNoted)
            continue;
        Waiting w;
        w.sequence = sequenceOf(r.Body);
        w.at = int64_t(at);
        w.length = r.Next - at;
        a.nextSequence = std::max(a.nextSequence, w.sequence + 1);
        a.waiting.push_back(std::move(w));
    }
    a.end = int64_t(at);
    if (at < bytes.size()) {
        WriteLog(Str(int32_t(bytes.size() - at)) + " bytes of a record cut short at the end of " + FileNameOf(path) +
                     " are cut off: the note goes on from its last whole record",
                 LogWarning, LogKind::Station);
        // Were the cut to fail, the next record noted cuts it off as it goes
        // in (the note's end is kept).
        if (!CutFile(path, a.end))
            WriteLog("The note " + FileNameOf(path) + " could not be cut to its last whole record", LogFailure,
                     LogKind::Station);
    }
    inOrder(a.waiting);
}

// The events a stop kept in the reserve for a full disk, taken once the
// reserve is there (before the ports open), in their order among the others.
void takeReserveArrivals()
{
    Arrivals& a = arrivals();
    if (a.reserveTaken || !FullDiskReserveOpened())
        return;
    a.reserveTaken = true;
    std::vector<ReserveRecord> records = TakeReserveRecords(ReserveKind::NotedArrival);
    if (records.empty())
        return;
    for (ReserveRecord& r : records) {
        Waiting w;
        w.sequence = sequenceOf(r.Payload);
        w.slot = r.Slot;
        w.body = std::move(r.Payload);
        a.nextSequence = std::max(a.nextSequence, w.sequence + 1);
        a.waiting.push_back(std::move(w));
    }
    inOrder(a.waiting);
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
        if (!ReadFilePiece(ArrivalNotePath(), w.at, std::max(ReadAheadBytes, w.length), a.readAhead))
            a.readAhead.clear();
    }
    NoteRecordRead r;
    if (!covered() || !ReadNoteRecord(a.readAhead, size_t(w.at - a.readAt), r))
        return false;
    body.assign(r.Body);
    return true;
}

// Presents one noted event through the intake, as it would have been
// presented when it came: its sender had its answer then, so it is never
// refused now (one that cannot be written is held), its alarm arrived when it
// came, and Kept (its record marked presented) runs once it is safely on its
// way to the store.
void present(ArrivalRecord& r, const std::function<void()>& kept)
{
    Arrivals& a = arrivals();
    AppendAlarmArgs& args = r.Args;
    args.PortObject = r.HasPort && a.findPort ? a.findPort(r.PortName) : nullptr;
    args.SpecificTranslationToUse = r.HasTranslation ? translationNamed(r.TranslationName) : nullptr;
    const RefuseUnstoredAlarms keep(false);
    const ArrivedAt cameAt(r.Arrived);
    bool marked = false;
    const auto once = [&] {
        if (!marked) {
            marked = true;
            kept();
        }
    };
    {
        const StoreAheadInReserve ahead(once);
        struct Presenting {
            Presenting() { ++arrivals().presenting; }
            ~Presenting() { --arrivals().presenting; }
        } presenting;
        AppendAlarm(args);
    }
    once();
}

// The oldest waiting event presented and its record marked presented; false
// when none waits.
bool presentOldest()
{
    Arrivals& a = arrivals();
    if (a.waiting.empty())
        return false;
    Waiting w = std::move(a.waiting.front());
    a.waiting.pop_front();
    const std::string path = ArrivalNotePath();
    const auto mark = [&] {
        if (w.at >= 0 && !WriteAtOffset(path, w.at + int64_t(NoteRecordStateAt),
                                        std::string_view(&NoteRecordPresented, 1)))
            WriteLog("An event noted during the load was presented but could not be marked so in " +
                         FileNameOf(path) + "; a start before the note is gone presents it again",
                     LogFailure, LogKind::Station);
        ReleaseReserve(w.slot);
    };
    std::string body = std::move(w.body);
    ArrivalRecord r;
    if ((w.at < 0 || readNoted(w, body)) && DecodeArrivalBody(body, r)) {
        present(r, mark);
    } else {
        WriteLog("An event noted during the load could not be read back from " + FileNameOf(path) +
                     "; it is skipped",
                 LogFailure, LogKind::Station);
        mark();
    }
    ++a.played;
    return true;
}

// Every noted event is presented: the note goes, and events are presented
// as they come again.
void finishPlaying()
{
    Arrivals& a = arrivals();
    const std::string path = ArrivalNotePath();
    if (a.noteUsable && FileExists(path) && !DeleteFile(path))
        WriteLog("The note " + FileNameOf(path) + " of events presented could not be removed", LogFailure,
                 LogKind::Station);
    if (a.pastBound > 0)
        WriteLog(Str(int32_t(a.pastBound)) + " events that came while the stored alarms loaded found the note of "
                                             "such events full: refused to their senders, who give them again, or "
                                             "kept as on a full disk",
                 LogWarning, LogKind::Station);
    auto done = std::move(a.done);
    a.anew();
    if (done)
        done();
}

// ---- taking an event in ---------------------------------------------------------

// The event's sender is told it was not kept, and gives it again.
void refuse(const AppendAlarmArgs& args, const std::string& path, int error, bool pastBound)
{
    if (!pastBound) {
        cAlarm refused;
        refused.m_PortDescription = args.PortObject ? args.PortObject->m_PortDescription : std::string();
        NoteAlarmRefused(refused, path, error);
        return;
    }
    CountEventRefused();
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
                                              "may (" + Str(int32_t(a.waiting.size())) + " events, " +
                 Str(int32_t(a.end / 1024)) + " kB): further events are refused to senders that give them again "
                                              "and kept as on a full disk from all others until it is presented",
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
    a.anew();
    a.held = true;
    readEarlierNote();
}

bool ArrivalsHeld() { return arrivals().held; }

uint64_t ArrivalsNoted() { return arrivals().noted; }

size_t ArrivalsWaiting() { return arrivals().waiting.size(); }

void SetArrivalPortFinder(std::function<IntakePort*(const std::string& Name)> Finder)
{
    arrivals().findPort = std::move(Finder);
}

bool TakeArrivalWhileHeld(const AppendAlarmArgs& Args, bool Refuse)
{
    Arrivals& a = arrivals();
    if (!a.held || a.presenting > 0)
        return false;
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
    const bool withinBound =
        a.waiting.size() < a.mostEvents && a.end + int64_t(record.size()) <= a.mostBytes;
    int error = 0;
    bool noted = false;
    if (withinBound && a.noteUsable) {
        int64_t end = a.end;
        errno = 0;
        if (AppendAfterKnownEnd(path, end, record)) {
            w.at = a.end;
            w.length = record.size();
            a.end = end;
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
                return true;
            }
        }
        w.slot = PutInReserve(ReserveKind::NotedArrival, 0, body);
        if (w.slot < 0 && Refuse) {
            refuse(Args, path, error, false);
            return true;
        }
        if (withinBound)
            noteHeldForRoom(r, path, error, w.slot >= 0);
        w.body = std::move(body);
    }
    ++a.nextSequence;
    ++a.noted;
    a.waiting.push_back(std::move(w));
    if (playJob().Running()) {
        // The load is over and the note is being played: this event waits
        // behind the others, and takes two of them along, so the note
        // shrinks while events keep coming.
        presentOldest();
        presentOldest();
        if (a.waiting.empty()) {
            playJob().Stop();
            finishPlaying();
        }
    }
    return true;
}

void PlayNotedArrivals(std::function<void()> Done)
{
    Arrivals& a = arrivals();
    takeReserveArrivals();
    a.done = std::move(Done);
    if (a.waiting.empty()) {
        finishPlaying();
        return;
    }
    playJob().Start([](SliceBudget& budget) {
        while (!HeldForTests(playJob(), "ORVANE_TEST_HOLD_PLAYING", arrivals().played) && !budget.Spent())
            if (!presentOldest()) {
                finishPlaying();
                return true;
            }
        return false;
    });
}

void KeepArrivalsAtStop()
{
    Arrivals& a = arrivals();
    if (!a.held)
        return;
    playJob().Stop();
    std::vector<ReserveRecord> records;
    std::vector<const Waiting*> inMemory;
    for (const Waiting& w : a.waiting)
        if (w.at < 0 && w.slot < 0) {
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
        int64_t end = a.end;
        if (AppendAfterKnownEnd(ArrivalNotePath(), end, rest)) {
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

void ResetArrivalsForTests()
{
    Arrivals& a = arrivals();
    playJob().Stop();
    a.anew();
    a.presenting = 0;
    SetArrivalNoteBoundsForTests(0, 0);
}

} // namespace orvane
