// The running alarm number (GetNextAlarmId). A number that has left the
// station (shown, paged, logged, acknowledged) must never be given to
// another alarm, also not after a stop or a kill while alarms were held in
// memory only on a full disk: their numbers are nowhere in the store. So
// numbers are taken ahead in blocks, and the first number after a block is
// recorded before any number of it is given out, in a small file of its own
// written in place (Data/AlarmNumbers.block: a write into bytes the file
// already has needs no room on the disk) and in [General] NextAlarmId of the
// main settings file. A start goes on after the block; the numbers of it that
// were not given out stay unused until the numbers wrap. A stop records the
// number the next alarm gets, so an orderly stop leaves no gap.
#include "alarms/store/EventStore.h"

#include "alarms/cAlarm.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/files/WriteInsideFile.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <optional>

namespace orvane {

class AlarmNumbering {
public:
    int64_t counter = 0;        // the number the next alarm gets
    int64_t inSettings = 0;     // NextAlarmId as the station last read or wrote it in the settings file
    int32_t left = 0;           // numbers of the block taken ahead not given out yet
    bool markUsable = false;    // the block file can be written in place
    bool settingsFailTold = false;
};

namespace {

// How many numbers are taken ahead at once: the settings file and the block
// file are written once for so many alarms. A kill leaves at most this many
// numbers unused.
constexpr int32_t NumbersTakenAhead = 32;

// The block file: "ORVANE NUMBERS1\n", the first number after the block (8
// bytes), the NextAlarmId the settings file held when it was written (8),
// and an FNV-1a checksum of the bytes before it (4). Written whole in one
// write within the file's first disk sector.
constexpr std::string_view MarkMagic = "ORVANE NUMBERS1\n";
constexpr size_t MarkChecked = MarkMagic.size() + 16;

std::string markPath() { return station().DataPath + "Data/AlarmNumbers.block"; }

std::string markBytes(int64_t next, int64_t inSettings)
{
    std::string bytes(MarkMagic);
    RecordWriter out(bytes);
    out.Put64(uint64_t(next));
    out.Put64(uint64_t(inSettings));
    out.Put32(Fnv1a32(bytes));
    return bytes;
}

bool readMark(int64_t& next, int64_t& inSettings)
{
    // The mark is a few dozen bytes: anything much longer is no mark.
    constexpr size_t MostMarkBytes = 4096;
    std::string bytes;
    if (!ReadWholeFile(markPath(), bytes, MostMarkBytes) || std::string_view(bytes).substr(0, MarkMagic.size()) != MarkMagic)
        return false;
    RecordReader in(bytes, MarkMagic.size());
    next = int64_t(in.U64());
    inSettings = int64_t(in.U64());
    const uint32_t checksum = in.U32();
    return in.Ok() && checksum == Fnv1a32(std::string_view(bytes).substr(0, MarkChecked)) && next >= 0;
}

// Numbers wrap at 10 ^ WidthForNumber. A width outside 1..9 would make
// every later number 0 (or not fit a Long), so it is taken within that range.
int64_t alarmIdLimit()
{
    const int width = std::clamp<int>(station().WidthForNumber, 1, 9);
    int64_t L = 1;
    for (int i = 0; i < width; ++i)
        L *= 10;
    return L;
}

int64_t wrapped(int64_t n, int64_t L)
{
    n %= L;
    return n < 0 ? n + L : n;
}

// The number after id: a counter at or past the limit is given out once,
// and 0 follows it.
int64_t following(int64_t id, int64_t L) { return id + 1 >= L ? 0 : id + 1; }

int64_t ahead(int64_t id, int32_t count, int64_t L)
{
    for (int32_t i = 0; i < count; ++i)
        id = following(id, L);
    return id;
}

// NextAlarmId as the main settings file holds it; none when the file holds
// no such key (gone, cut short, set aside unread as something other than a
// plain file): that is no number another program wrote, and numbering goes
// on as it was instead of from 0 again.
std::optional<int32_t> settingsCounter()
{
    const std::string text = ReadMainIniString("General", "NextAlarmId", "");
    if (text.empty())
        return std::nullopt;
    int32_t id = 0;
    if (!TryCLng(Val(text), id))
        id = 0;
    return id;
}

AlarmNumbering& numbering()
{
    Station& s = station();
    if (s.AlarmNumbers)
        return *s.AlarmNumbers;
    auto n = std::make_shared<AlarmNumbering>();
    n->inSettings = settingsCounter().value_or(0);
    n->counter = n->inSettings;
    int64_t next = 0, inSettings = 0;
    if (readMark(next, inSettings)) {
        n->markUsable = true;
        // The key as the station left it: numbering goes on after the
        // numbers taken ahead. A key someone has changed since (in the
        // settings editor, with the station stopped) is taken as it stands.
        if (inSettings == n->inSettings)
            n->counter = next;
    } else {
        if (FileExists(markPath()))
            WriteLog("The record of the alarm numbers taken ahead '" + markPath() +
                         "' could not be read; numbering goes on from NextAlarmId and the stored alarms",
                     LogFailure, LogKind::Station);
        n->markUsable = WriteFileAtomic(markPath(), markBytes(n->counter, n->inSettings));
    }
    s.AlarmNumbers = n;
    return *n;
}

// Someone else changed the key (another program saved the settings file):
// numbering goes on from its value, in a block taken from there.
void followSettings(AlarmNumbering& n)
{
    const std::optional<int32_t> now = settingsCounter();
    if (!now || *now == n.inSettings)
        return;
    n.inSettings = *now;
    n.counter = *now;
    n.left = 0;
}

// The one rewrite of NextAlarmId in the main settings file. On a full disk
// (the value needs a digit more) or a read-only file it cannot be written;
// the block file stands for it, and it is written again at the next block.
// While receivers wait (not Whole), only a rewrite in place is made: one that
// needs the whole file written and flushed to disk (the value has a digit
// more, or its bytes cross a disk sector of the file) is left, the block
// file standing for it, until a block can be written in place or the stop.
bool keepCounterInSettings(AlarmNumbering& n, int64_t value, bool whole)
{
    if (value == n.inSettings)
        return true;
    bool written = false;
    if (whole) {
        written = WriteIniString("General", "NextAlarmId", Str(value));
    } else {
        switch (WriteMainIniStringInPlace("General", "NextAlarmId", Str(value))) {
        case InPlaceWrite::Written:
            written = true;
            break;
        case InPlaceWrite::NotInPlace:
            return false;
        case InPlaceWrite::Failed:
            break;
        }
    }
    if (written) {
        n.inSettings = value;
        n.settingsFailTold = false;
        return true;
    }
    if (!n.settingsFailTold) {
        n.settingsFailTold = true;
        WriteLog("The alarm counter NextAlarmId could not be written to the main settings file; the station goes on "
                 "counting from " + Str(n.counter) + " and writes it once it can",
                 LogFailure, LogKind::Station);
    }
    return false;
}

// Records where numbering goes on after a stop or a kill: the settings key
// first, then the block file with the key as the file now holds it (a kill
// in between leaves a key the block file does not name, which a start takes
// as it stands: it is the number recorded). True when either holds it. The
// key is written whole (flushed to disk) only where asked or where the block
// file cannot stand for it.
bool recordCounter(AlarmNumbering& n, int64_t upTo, bool whole)
{
    const bool inSettings = keepCounterInSettings(n, upTo, whole || !n.markUsable);
    if (!n.markUsable)
        return inSettings;
    if (WriteAtOffset(markPath(), 0, markBytes(upTo, n.inSettings)))
        return true;
    n.markUsable = false;
    WriteLog("The record of the alarm numbers taken ahead '" + markPath() +
                 "' could not be written; after a kill numbering goes on from NextAlarmId and the stored alarms",
             LogFailure, LogKind::Station);
    return inSettings;
}

// The number the next alarm gets when the counter stands at `candidate`:
// the counter itself, unless it lies behind the newest stored alarm's number
// (a counter that could not be written before a restart); then the number
// after that alarm's. The newest alarm is the last to arrive: numbers wrap,
// so the highest number is not the newest. "Behind" is within half the
// range of numbers, so a counter set ahead on purpose is kept.
int64_t afterNewestStoredAlarm(int64_t candidate, const NewestStoredAlarms& stored)
{
    const int64_t L = alarmIdLimit();
    if (!stored.Any())
        return candidate;
    // Alarms that arrived within the same moment were numbered in a row:
    // the one furthest ahead counts.
    int64_t aheadBy = 0;
    for (const int32_t id : stored.Numbers()) {
        const int64_t d = wrapped(wrapped(int64_t(id) + 1, L) - wrapped(candidate, L), L);
        if (d <= L / 2)
            aheadBy = std::max(aheadBy, d);
    }
    return aheadBy == 0 ? candidate : wrapped(wrapped(candidate, L) + aheadBy, L);
}

} // namespace

int32_t PeekNextAlarmId()
{
    if (station().IsNetworkClient)
        return 0;
    AlarmNumbering& n = numbering();
    followSettings(n);
    return int32_t(n.counter);
}

int32_t GetNextAlarmId()
{
    if (station().IsNetworkClient)
        return 0;
    AlarmNumbering& n = numbering();
    followSettings(n);
    const int64_t L = alarmIdLimit();
    if (n.left <= 0) {
        // The block is recorded before its first number is given out. While
        // it can be recorded nowhere, each number is tried on its own.
        const int32_t size = int32_t(std::clamp<int64_t>(L / 10, 1, NumbersTakenAhead));
        n.left = recordCounter(n, ahead(n.counter, size, L), false) ? size : 1;
    }
    const int64_t id = n.counter;
    n.counter = following(id, L);
    --n.left;
    return int32_t(id);
}

void GiveBackAlarmNumber(int32_t AlarmId)
{
    if (station().IsNetworkClient)
        return;
    AlarmNumbering& n = numbering();
    if (n.counter != following(AlarmId, alarmIdLimit()))
        return;  // a later number went out meanwhile: this one stays used
    n.counter = AlarmId;
    ++n.left;
}

void NewestStoredAlarms::Add(const cAlarm& Alarm)
{
    // The first alarm's time, then any later one; the numbers of those of
    // exactly that time (a time that is no number equals none).
    const double t = Alarm.m_ArrivedTime;
    if (!m_any || t > m_newest) {
        m_newest = t;
        m_any = true;
        m_numbers.clear();
    }
    if (t == m_newest)
        m_numbers.push_back(Alarm.m_AlarmId);
}

void ContinueAlarmCounterAfterStoredAlarms()
{
    NewestStoredAlarms newest;
    for (const auto& a : station().AlarmCollection)
        if (a)
            newest.Add(*a);
    ContinueAlarmCounterAfterStoredAlarms(newest);
}

void ContinueAlarmCounterAfterStoredAlarms(const NewestStoredAlarms& Newest)
{
    if (station().IsNetworkClient)
        return;
    const int32_t counter = PeekNextAlarmId();
    const int64_t next = afterNewestStoredAlarm(counter, Newest);
    if (next == counter)
        return;
    WriteLog("The alarm counter NextAlarmId (" + Str(counter) + ") lay behind the stored alarms; numbering goes on from " +
                 Str(next),
             LogNormal, LogKind::Station);
    AlarmNumbering& n = numbering();
    n.counter = next;
    n.left = 0;
    recordCounter(n, next, true);
}

void KeepAlarmCounterAtStop()
{
    Station& s = station();
    if (s.IsNetworkClient || !s.AlarmNumbers)
        return;
    AlarmNumbering& n = *s.AlarmNumbers;
    followSettings(n);
    n.left = 0;
    recordCounter(n, n.counter, true);
}

} // namespace orvane
