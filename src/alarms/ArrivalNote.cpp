#include "alarms/ArrivalNote.h"

#include "alarms/EventStore.h"
#include "alarms/IntakePort.h"
#include "alarms/cAlarm.h"
#include "alarms/cTranslate.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteInsideFile.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <deque>

namespace orvane {

namespace {

constexpr size_t LengthDigits = 10;
constexpr char Noted = 'N';
constexpr char Presented = 'P';

// A noted event as its record holds it: its port and translation are found
// again by their names when it is presented.
struct Arrival {
    std::string payload;
    int64_t stateAt = -1;  // where its state byte is in the note; -1: in memory only
};

struct HeldArrivals {
    bool held = false;
    std::deque<Arrival> waiting;
    int64_t size = 0;  // of the note as this program wrote it
    uint64_t noted = 0;
    size_t played = 0;  // presented since the note began to play
    // Inside the presentation of a noted event: what it sets off is
    // presented with it.
    int presenting = 0;
    std::function<void()> done;
    std::function<IntakePort*(const std::string&)> findPort;
};

HeldArrivals& arrivals()
{
    static HeldArrivals a;
    return a;
}

SlicedJob& playJob()
{
    static auto* job = new SlicedJob("job presenting the events noted during the load");
    return *job;
}

void field(std::string& out, std::string_view bytes)
{
    out += std::to_string(bytes.size());
    out += ':';
    out += bytes;
}

bool takeField(std::string_view& in, std::string& out)
{
    const size_t colon = in.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    size_t length = 0;
    const auto [end, ec] = std::from_chars(in.data(), in.data() + colon, length);
    if (ec != std::errc() || end != in.data() + colon || length > in.size() - colon - 1)
        return false;
    out.assign(in.substr(colon + 1, length));
    in.remove_prefix(colon + 1 + length);
    return true;
}

template <class Number>
bool takeNumber(std::string_view& in, Number& out)
{
    std::string text;
    if (!takeField(in, text))
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string doubleText(double d)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", d);
    return text;
}

std::shared_ptr<cTranslate> translationNamed(const std::string& file)
{
    for (const auto& t : station().TranslationCollection)
        if (t && equalsNoCase(t->m_FileName, file))
            return t;
    return nullptr;
}

// Presents one noted event through the intake, as it would have been
// presented when it came: its sender had its answer then, so it is never
// refused now (one that cannot be written is held).
void present(const AppendAlarmArgs& args)
{
    HeldArrivals& a = arrivals();
    const RefuseUnstoredAlarms keep(false);
    ++a.presenting;
    AppendAlarm(args);
    --a.presenting;
}

// The oldest noted event presented and its record marked presented; false
// when none waits.
bool presentOldest()
{
    HeldArrivals& a = arrivals();
    if (a.waiting.empty())
        return false;
    Arrival next = std::move(a.waiting.front());
    a.waiting.pop_front();
    AppendAlarmArgs args;
    if (DecodeArrival(next.payload, args))
        present(args);
    ++a.played;
    if (next.stateAt >= 0 && !WriteAtOffset(ArrivalNotePath(), next.stateAt, std::string_view(&Presented, 1)))
        WriteLog("An event noted during the load was presented but could not be marked so in " +
                     FileNameOf(ArrivalNotePath()) + "; a start before the note is gone presents it again",
                 LogFailure, LogKind::Station);
    return true;
}

// Every noted event is presented: the note goes, and events are presented
// as they come again.
void finishPlaying()
{
    HeldArrivals& a = arrivals();
    const std::string path = ArrivalNotePath();
    if (FileExists(path) && !DeleteFile(path))
        WriteLog("The note " + FileNameOf(path) + " of events presented could not be removed", LogFailure,
                 LogKind::Station);
    a.held = false;
    a.size = 0;
    if (auto done = std::move(a.done))
        done();
}

// The records of a note an earlier run left: those not yet presented wait,
// in their order. A record cut short by a kill was never answered: it goes.
void readEarlierNote()
{
    HeldArrivals& a = arrivals();
    const std::string path = ArrivalNotePath();
    std::string bytes;
    if (!FileExists(path) || !ReadWholeFile(path, bytes))
        return;
    size_t at = 0;
    size_t skipped = 0;
    while (at < bytes.size()) {
        const size_t header = 1 + LengthDigits + 1;
        size_t length = 0;
        if (bytes.size() - at < header || bytes[at + header - 1] != '\n' ||
            std::from_chars(bytes.data() + at + 1, bytes.data() + at + 1 + LengthDigits, length).ptr !=
                bytes.data() + at + 1 + LengthDigits ||
            length > bytes.size() - at - header || bytes.size() - at - header - length < 1 ||
            bytes[at + header + length] != '\n')
            break;
        const char state = bytes[at];
        if (state != Presented) {
            Arrival arrival;
            arrival.payload = bytes.substr(at + header, length);
            AppendAlarmArgs args;
            if (DecodeArrival(arrival.payload, args)) {
                arrival.stateAt = int64_t(at);
                a.waiting.push_back(std::move(arrival));
            } else {
                ++skipped;
            }
        }
        at += header + length + 1;
    }
    if (at < bytes.size()) {
        // What a kill cut short at the end is cut off, so that what is noted
        // next follows whole records.
        CutFile(path, int64_t(at));
    }
    if (skipped > 0)
        WriteLog(Str(int32_t(skipped)) + " events of " + FileNameOf(path) + " could not be read; they are skipped",
                 LogFailure, LogKind::Station);
    a.size = int64_t(at);
}

} // namespace

std::string ArrivalNotePath()
{
    return station().DataPath + "Data/Arrivals.Noted";
}

std::string EncodeArrival(const AppendAlarmArgs& x)
{
    std::string out;
    field(out, doubleText(x.AlarmTime));
    field(out, x.ProtocolType);
    field(out, std::to_string(x.DefaultPrio));
    field(out, std::to_string(x.DefaultType));
    field(out, x.DefaultAlarmCode);
    field(out, x.ExtraText);
    field(out, x.Originator);
    field(out, x.ObjectID);
    // "-" for no port, "P" and its name for a port.
    field(out, x.PortObject ? "P" + x.PortObject->m_PortName : std::string("-"));
    field(out, std::to_string(x.TranslationNumberToUse));
    field(out, x.SpecificTranslationToUse ? "T" + x.SpecificTranslationToUse->m_FileName : std::string("-"));
    field(out, x.LineCardNumber);
    field(out, x.MessageIsFollowedBySpeech ? "1" : "0");
    field(out, x.IsAConfirmationSMS ? "1" : "0");
    field(out, x.XMLDocument);
    field(out, x.ForcedTypeCode);
    field(out, x.SIAModifier);
    field(out, x.RawAlarmCode);
    field(out, x.SIABlockType);
    field(out, x.SIAPrefixText);
    field(out, x.SIASuffixText);
    field(out, x.URL);
    return out;
}

bool DecodeArrival(std::string_view in, AppendAlarmArgs& x)
{
    std::string time, port, translation, speech, sms;
    int32_t prio = 0, type = 0, kind = 0;
    const bool whole = takeField(in, time) && takeField(in, x.ProtocolType) && takeNumber(in, prio) &&
                       takeNumber(in, type) && takeField(in, x.DefaultAlarmCode) && takeField(in, x.ExtraText) &&
                       takeField(in, x.Originator) && takeField(in, x.ObjectID) && takeField(in, port) &&
                       takeNumber(in, kind) && takeField(in, translation) && takeField(in, x.LineCardNumber) &&
                       takeField(in, speech) && takeField(in, sms) && takeField(in, x.XMLDocument) &&
                       takeField(in, x.ForcedTypeCode) && takeField(in, x.SIAModifier) &&
                       takeField(in, x.RawAlarmCode) && takeField(in, x.SIABlockType) &&
                       takeField(in, x.SIAPrefixText) && takeField(in, x.SIASuffixText) && takeField(in, x.URL) &&
                       in.empty();
    if (!whole || port.empty() || translation.empty())
        return false;
    char* end = nullptr;
    x.AlarmTime = std::strtod(time.c_str(), &end);
    if (end != time.c_str() + time.size())
        return false;
    x.DefaultPrio = int16_t(prio);
    x.DefaultType = int16_t(type);
    x.TranslationNumberToUse = int16_t(kind);
    x.MessageIsFollowedBySpeech = speech == "1";
    x.IsAConfirmationSMS = sms == "1";
    HeldArrivals& a = arrivals();
    x.PortObject = port[0] == 'P' && a.findPort ? a.findPort(port.substr(1)) : nullptr;
    x.SpecificTranslationToUse = translation[0] == 'T' ? translationNamed(translation.substr(1)) : nullptr;
    return true;
}

void HoldArrivals()
{
    HeldArrivals& a = arrivals();
    a.held = true;
    a.waiting.clear();
    a.size = 0;
    a.played = 0;
    readEarlierNote();
}

bool ArrivalsHeld()
{
    return arrivals().held;
}

uint64_t ArrivalsNoted()
{
    return arrivals().noted;
}

size_t ArrivalsWaiting()
{
    return arrivals().waiting.size();
}

void SetArrivalPortFinder(std::function<IntakePort*(const std::string& Name)> Finder)
{
    arrivals().findPort = std::move(Finder);
}

bool TakeArrivalWhileHeld(const AppendAlarmArgs& Args, bool Refuse)
{
    HeldArrivals& a = arrivals();
    if (!a.held || a.presenting > 0)
        return false;
    Arrival arrival;
    arrival.payload = EncodeArrival(Args);
    const std::string& payload = arrival.payload;
    char header[LengthDigits + 3];
    std::snprintf(header, sizeof header, "%c%010zu\n", Noted, payload.size());
    const std::string path = ArrivalNotePath();
    if (AppendWholeLines(path, std::string(header) + payload + "\n") == AppendResult::Written) {
        arrival.stateAt = a.size;
        a.size += int64_t(LengthDigits + 2 + payload.size() + 1);
    } else {
        const int error = errno;
        if (Refuse) {
            // Its sender is told it was not kept and gives it again.
            cAlarm refused;
            refused.m_PortDescription = Args.PortObject ? Args.PortObject->m_PortDescription : std::string();
            NoteAlarmRefused(refused, path, error);
            return true;
        }
        // Nothing could tell its sender: it waits in memory only, in its turn.
        WriteLog("An event that came during the load could not be noted in " + FileNameOf(path) +
                     "; it waits in memory to be presented",
                 LogFailure, LogKind::Station);
    }
    ++a.noted;
    a.waiting.push_back(std::move(arrival));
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
    HeldArrivals& a = arrivals();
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

void ResetArrivalsForTests()
{
    HeldArrivals& a = arrivals();
    playJob().Stop();
    a.held = false;
    a.waiting.clear();
    a.size = 0;
    a.played = 0;
    a.presenting = 0;
    a.done = {};
}

} // namespace orvane
