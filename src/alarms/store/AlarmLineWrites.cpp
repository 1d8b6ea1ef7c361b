// The lines of a stored alarm (its alarm day line, Alarm.LOG, the type and
// object logs): settled before the alarm's record is written ahead into the
// reserve for a full disk, written each once, and after a kill found on disk
// by the place the record notes for each.
//
// The record written ahead notes where each line goes in its file: the
// file's length as the station's own appends left it (a file met for the
// first time in a run is looked at once). The appends that follow need no
// further note: a start after a kill finds a line written when its place
// holds it, and writes the others there (or where their file ends now, the
// record noted again first). So a kill at any instant leaves each line
// written once, and a stored alarm costs the reserve two writes: its record
// ahead and its clearing once the last line is written.
#include "alarms/AlarmFiles.h"
#include "alarms/store/AlarmLogLine.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/store/HeldBackFiles.h"
#include "alarms/store/HeldBackShared.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/cAlarm.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "foundation/TestSwitches.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/ReadFile.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"

#include <iterator>
#include <tuple>
#include <utility>

namespace orvane {

bool AlarmLines::AllWritten() const { return (due & ~done) == 0; }

namespace heldback {

namespace {

// The steps in their order: the line's bit, its place in AlarmLines::at,
// what the log calls its file, where a test may stand once it is written.
struct Step {
    uint8_t bit;
    int index;
    const char* kind;
    const char* standPoint;
};
constexpr Step steps[] = {{AlarmLines::Day, 0, "alarm day file", "dayline"},
                          {AlarmLines::AlarmLog, 1, "alarm log file", "alarmlog"},
                          {AlarmLines::TypeLog, 2, "type log", "typelog"},
                          {AlarmLines::ObjectLog, 3, "object log", "objectlog"}};

// More files than the station's lines go to in a while (a day file, the
// alarm log, a type log a second, the objects' logs): past it, they are
// looked at again as they are met.
constexpr size_t MostFileEndsKept = 1024;

const std::string& fileOf(const AlarmLines& l, uint8_t bit)
{
    switch (bit) {
    case AlarmLines::Day:
        return l.dayFilePath;
    case AlarmLines::AlarmLog:
        return l.alarmLogPath;
    case AlarmLines::TypeLog:
        return l.typeLogPath;
    default:
        return l.objectLogPath;
    }
}

// The line's text as it is kept (the alarm log's without its CR LF).
std::string_view textOf(const AlarmLines& l, uint8_t bit)
{
    switch (bit) {
    case AlarmLines::Day:
        return l.day;
    case AlarmLines::AlarmLog:
        return l.alarmLog;
    case AlarmLines::TypeLog:
        return l.typeLog;
    default:
        return l.objectLog;
    }
}

// The bytes the line adds to its file, and how many they are (not made).
size_t lengthOf(const AlarmLines& l, uint8_t bit)
{
    return textOf(l, bit).size() + (bit == AlarmLines::AlarmLog ? 2 : 0);
}

std::string bytesOf(const AlarmLines& l, uint8_t bit)
{
    std::string bytes(textOf(l, bit));
    if (bit == AlarmLines::AlarmLog)
        bytes += "\r\n";
    return bytes;
}

// Where the file ends as the station knows it: its own appends since it
// first looked; -1 when that cannot be told.
int64_t knownEnd(const std::string& file)
{
    if (file.empty())
        return -1;
    auto& ends = heldBack().lineFileEnds;
    if (const auto it = ends.find(file); it != ends.end())
        return it->second;
    const int64_t size = FileSizeOrNone(file);
    if (size < 0)
        return -1;
    if (ends.size() >= MostFileEndsKept)
        ends.clear();
    ends.emplace(file, size);
    return size;
}

// Where each line not written yet goes: after the lines of the alarm that
// go before it into the same file.
void placeLines(AlarmLines& l)
{
    // Each file placed so far and where it ends after its lines (one entry
    // a step at most).
    std::pair<const std::string*, int64_t> ends[std::size(steps)];
    size_t files = 0;
    for (const Step& step : steps) {
        if (!(l.due & step.bit) || (l.done & step.bit))
            continue;
        const std::string& file = fileOf(l, step.bit);
        size_t i = 0;
        while (i < files && *ends[i].first != file)
            ++i;
        const int64_t end = i < files ? ends[i].second : knownEnd(file);
        l.at[step.index] = end;
        if (i == files)
            ends[files++].first = &file;
        ends[i].second = end < 0 ? -1 : end + int64_t(lengthOf(l, step.bit));
    }
    l.placesStale = false;
}

// A file named by a record: a name inside the data folder, each of its
// parts a plain name (no "..", no root, no empty part); "" when it is not.
std::string insideDataFolder(const std::string& name)
{
    if (name.empty() || name.front() == '/')
        return {};
    for (size_t from = 0; from <= name.size();) {
        const size_t slash = std::min(name.find('/', from), name.size());
        const std::string_view part = std::string_view(name).substr(from, slash - from);
        if (part.empty() || !IsSafePathComponent(part))
            return {};
        from = slash + 1;
    }
    return station().DataPath + name;
}

// The name a record keeps for a file of the data folder.
std::string_view relativeName(const std::string& path)
{
    const std::string& data = station().DataPath;
    return path.compare(0, data.size(), data) == 0 ? std::string_view(path).substr(data.size())
                                                   : std::string_view(path);
}

// A line whose file a record names outside the data folder is never
// written: said once for the line.
void refuseLine(AlarmLines& l, uint8_t bit, const char* kind, const std::string& name)
{
    WriteLog(std::string("A record of the reserve for a full disk names the ") + kind + " '" + name +
                 "', which is not a file inside the data folder: the line is not written",
             LogFailure, LogKind::Station);
    l.due = uint8_t(l.due & ~bit);
}

} // namespace

void settleLines(AlarmLines& l)
{
    if (l.settled)
        return;
    l.settled = true;
    if (l.due & AlarmLines::Day) {
        // The line as it is written, with the time it is written ahead; it
        // goes into the day file of that day.
        const VbDate now = Now();
        l.dayFilePath = station().AlarmFilesFolder() + FormatVbDate(now, "YYYY-MM-DD") + ".ALM";
        l.day = FormatDayFileLine(LogAlarmDayFile, now, l.day);
    }
    if (l.due & AlarmLines::AlarmLog)
        l.alarmLogPath = AlarmLogLineFile();
    placeLines(l);
}

// The lines in a reserve record: which are there (1 byte), then for each of
// the four its file (a name inside the data folder; none for Alarm.LOG,
// whose file is the one set), its bytes and its place in its file. The form
// before kept whole paths and the day line's text alone.
std::string encodeLines(const AlarmLines& l)
{
    std::string bytes;
    appendLines(bytes, l);
    return bytes;
}

void appendLines(std::string& bytes, const AlarmLines& l)
{
    // Made in one piece of memory: each step's name, text and place.
    size_t size = bytes.size() + 1;
    for (const Step& step : steps)
        size += 16 + fileOf(l, step.bit).size() + textOf(l, step.bit).size();
    bytes.reserve(size);
    RecordWriter out(bytes);
    out.Put8(l.due);
    for (const Step& step : steps) {
        out.PutText32(step.bit == AlarmLines::AlarmLog ? std::string_view() : relativeName(fileOf(l, step.bit)));
        out.PutText32(textOf(l, step.bit));
        out.Put64(uint64_t(l.at[step.index]));
    }
}

bool decodeLines(RecordReader& in, AlarmLines& l, ReserveForm form)
{
    l.due = in.U8();
    if (form == ReserveForm::Now) {
        std::string names[4];
        std::string* texts[] = {&l.day, &l.alarmLog, &l.typeLog, &l.objectLog};
        for (const Step& step : steps) {
            names[step.index] = in.Text32();
            *texts[step.index] = in.Text32();
            l.at[step.index] = int64_t(in.U64());
        }
        if (!in.Ok())
            return false;
        l.settled = true;
        l.alarmLogPath = AlarmLogLineFile();
        std::string* paths[] = {&l.dayFilePath, nullptr, &l.typeLogPath, &l.objectLogPath};
        for (const Step& step : steps) {
            if (!paths[step.index] || !(l.due & step.bit))
                continue;
            *paths[step.index] = insideDataFolder(names[step.index]);
            if (paths[step.index]->empty())
                refuseLine(l, step.bit, step.kind, names[step.index]);
        }
        return true;
    }
    // The form before: the day line's text, whole paths, nothing placed.
    for (std::string* t : {&l.day, &l.alarmLog, &l.typeLogPath, &l.typeLog, &l.objectLogPath, &l.objectLog})
        *t = in.Text32();
    if (!in.Ok())
        return false;
    const std::string& data = station().DataPath;
    for (const auto& [bit, path, kind] : {std::tuple{AlarmLines::TypeLog, &l.typeLogPath, "type log"},
                                          std::tuple{AlarmLines::ObjectLog, &l.objectLogPath, "object log"}}) {
        if (!(l.due & bit))
            continue;
        const bool under = path->compare(0, data.size(), data) == 0;
        const std::string inside = under ? insideDataFolder(path->substr(data.size())) : std::string();
        if (inside.empty())
            refuseLine(l, bit, kind, *path);
        *path = inside;
    }
    settleLines(l);
    l.placesStale = true;
    return true;
}

void findWrittenLines(AlarmLines& l)
{
    if (l.placesStale)
        return;
    std::string there;
    for (const Step& step : steps) {
        const int64_t at = l.at[step.index];
        if (!(l.due & step.bit) || (l.done & step.bit) || at < 0 || fileOf(l, step.bit).empty())
            continue;
        const std::string bytes = bytesOf(l, step.bit);
        if (ReadFilePiece(fileOf(l, step.bit), at, bytes.size(), there) && there == bytes)
            l.done = uint8_t(l.done | step.bit);
    }
}

namespace {

// A line written while its record does not tell where it goes (the record
// could not be written anew, or its file could not be looked at): a start
// after a kill before the record is done may write it again. Said once while
// that lasts, and once with the count when places are noted again.
void placeNotNoted(const std::string& why)
{
    if (heldBack().unnotedLines++ == 0)
        WriteLog("Where an alarm's line goes could not be noted in the reserve for a full disk (" + why +
                     "): it is written all the same, and a start after a kill may write it again",
                 LogFailure, LogKind::Station);
}

void placeNoted()
{
    HeldBackFiles& h = heldBack();
    if (h.unnotedLines == 0)
        return;
    WriteLog("The places of alarms' lines are noted in the reserve for a full disk again; " +
                 std::to_string(h.unnotedLines) + " lines were written without before",
             LogNormal, LogKind::Station);
    h.unnotedLines = 0;
}

// The record written anew with the lines' places as the files end now: the
// places it noted are no longer where the lines go.
void noteAgain(AlarmLines& l, LinesRecord& record)
{
    placeLines(l);
    const auto [kind, payload] = record.payload(l);
    const int64_t slot =
        RewriteReserveRecord(record.slot, kind, record.number, payload, uint8_t(record.steps | l.done));
    if (slot < 0) {
        // The record still notes the places before: they tell nothing, and
        // it says so.
        l.placesStale = true;
        placeNotNoted(WhyNotInReserve());
        MarkReserveProgress(record.slot, uint8_t(record.steps | l.done | PlacesStale));
        return;
    }
    record.slot = slot;
}

AppendResult append(const AlarmLines& l, uint8_t bit)
{
    switch (bit) {
    case AlarmLines::Day: {
        const size_t slash = l.dayFilePath.rfind('/') + 1;
        return AppendDayFileLine(l.dayFilePath.substr(0, slash), l.dayFilePath.substr(slash), l.day);
    }
    case AlarmLines::AlarmLog:
        return WriteAlarmLogLine(l.alarmLog);
    default: {
        const std::string& path = fileOf(l, bit);
        MakeDir(FolderOf(path));
        return AppendWholeLines(path, textOf(l, bit));
    }
    }
}

} // namespace

LinesWritten writeLines(AlarmLines& l, LinesRecord& record, std::string* noRoomAt)
{
    settleLines(l);
    HeldBackFiles& h = heldBack();
    bool allLanded = true;  // no line given up as lost
    for (const Step& step : steps) {
        if (!(l.due & step.bit) || (l.done & step.bit))
            continue;
        const std::string& file = fileOf(l, step.bit);
        // Where the line goes must be what the record notes before it is
        // written: a start after a kill looks for it there.
        if (record.slot >= 0 && (l.placesStale || l.at[step.index] != knownEnd(file)))
            noteAgain(l, record);
        const int64_t at = l.at[step.index];
        // The line lands where the file ends; only a place that is the end
        // the station knows (always so under a record) tells the end after
        // it. One placed while its alarm was held may be behind the lines
        // written since.
        const bool atKnownEnd = at >= 0 && !file.empty() && at == knownEnd(file);
        if (record.slot >= 0 && !file.empty()) {
            if (at < 0)
                placeNotNoted("its file could not be looked at");
            else if (!l.placesStale)
                placeNoted();
        }
        const AppendResult result = append(l, step.bit);
        if (result == AppendResult::NoRoom) {
            if (noRoomAt)
                *noRoomAt = step.bit == AlarmLines::AlarmLog ? std::string() : file;
            // The file ends where it ended (what went in was cut off); what
            // was done stays noted, and the places are noted again before a
            // line is written.
            l.placesStale = true;
            MarkReserveProgress(record.slot, uint8_t(record.steps | l.done | PlacesStale));
            return LinesWritten::NoRoom;
        }
        if (result == AppendResult::Failed && station().DataFolderLost)
            return LinesWritten::FolderLost;
        // A line that cannot be written for another reason than room is lost,
        // as a line of a file that cannot be written is.
        ReportFileStep(step.kind, result == AppendResult::Written,
                       step.bit == AlarmLines::AlarmLog ? std::string_view("alarm log") : std::string_view(file));
        l.done = uint8_t(l.done | step.bit);
        allLanded = allLanded && result == AppendResult::Written;
        if (result == AppendResult::Written && atKnownEnd)
            h.lineFileEnds[file] = at + int64_t(lengthOf(l, step.bit));
        else
            h.lineFileEnds.erase(file);
        if (!l.AllWritten())
            StandStillAtForTests(TestSwitchesOfTheRun().standInStoring, step.standPoint);
    }
    // A new alarm's zeros go with the next alarm's record where one follows
    // in the same turn; until then the record stands for what it names,
    // which is then all on disk (a line given up as lost is not, and a start
    // after a kill would try it again).
    if (record.doneWithNext && allLanded && record.slot >= 0)
        ReleaseReserveWithNext(std::exchange(record.slot, -1),
                               {EventFilePath(record.number), l.dayFilePath, l.alarmLogPath, l.typeLogPath,
                                l.objectLogPath});
    else
        ReleaseReserve(std::exchange(record.slot, -1));
    return LinesWritten::All;
}

} // namespace heldback

} // namespace orvane
