#include "foundation/WaitingLogLines.h"

#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "platform/OleDate.h"

#include <deque>

namespace orvane {

struct WaitingLogLinesState {
    struct Line {
        std::string folder;
        std::string name;
        std::string line;
    };
    std::deque<Line> lines;
    size_t bytes = 0;
    // Lines past the bound, counted instead of kept.
    size_t counted = 0;
    std::string countedFolder;
    std::string countedSince;
    int32_t countdown = 0;
    SlicedJob job{"job writing waiting system-log lines", 1};
};

namespace {

constexpr int32_t TryIntervalMs = 1000;
// One append takes the lines of one day file up to this many bytes.
constexpr size_t BytesAnAppend = size_t(256) << 10;

WaitingLogLinesState& waiting()
{
    Station& s = station();
    if (!s.WaitingLogLines)
        s.WaitingLogLines = std::make_shared<WaitingLogLinesState>();
    return *s.WaitingLogLines;
}

// The time a day-file line was made, as its fields tell it.
std::string madeAt(const std::string& line)
{
    const size_t date = line.find(';');
    const size_t time = date == std::string::npos ? std::string::npos : line.find(';', date + 1);
    const size_t end = time == std::string::npos ? std::string::npos : line.find(';', time + 1);
    if (end == std::string::npos)
        return {};
    return "20" + line.substr(date + 1, time - date - 1) + " " + line.substr(time + 1, end - time - 2);
}

// Writes the oldest lines that share a day file, up to Most bytes: false
// when the disk has no room for them (they wait on).
bool writeOldest(WaitingLogLinesState& w, size_t most)
{
    const WaitingLogLinesState::Line& first = w.lines.front();
    std::string bytes;
    size_t count = 0;
    for (const auto& l : w.lines) {
        if (l.folder != first.folder || l.name != first.name || (count > 0 && bytes.size() + l.line.size() > most))
            break;
        bytes += l.line;
        ++count;
    }
    if (AppendDayFileLine(first.folder, first.name, bytes) == AppendResult::NoRoom)
        return false;
    // Written, or lost for another reason than room (a folder gone): they
    // wait no more.
    for (size_t i = 0; i < count; ++i) {
        w.bytes -= w.lines.front().line.size();
        w.lines.pop_front();
    }
    return true;
}

// The line that tells the lines counted past the bound, once those before
// them are written; false when it finds no room either.
bool tellCounted(WaitingLogLinesState& w)
{
    if (w.counted == 0)
        return true;
    const VbDate now = Now();
    const std::string text =
        std::to_string(w.counted) + " lines of the system log from " + w.countedSince +
        " on could not be kept: the disk had no room for them and more than " +
        std::to_string(MostWaitingLogBytes >> 20) +
        " MB of lines waited already (syslog and standard error had the notices of the full disk)";
    if (AppendDayFileLine(w.countedFolder, FormatVbDate(now, "YYYY-MM-DD") + ".LOG",
                          FormatDayFileLine(LogFailure, now, text)) == AppendResult::NoRoom)
        return false;
    w.counted = 0;
    return true;
}

// Writes while the budget lasts; true once nothing waits (or the disk has
// no room: the next try is a second later).
bool writeSome(WaitingLogLinesState& w, SliceBudget& budget, bool& noRoom)
{
    noRoom = false;
    while (!w.lines.empty()) {
        if (budget.Spent())
            return false;
        if (!writeOldest(w, BytesAnAppend)) {
            noRoom = true;
            return true;
        }
    }
    noRoom = !tellCounted(w);
    return true;
}

} // namespace

void AppendSystemLogLine(const std::string& Folder, const std::string& Name, std::string Line)
{
    Station& s = station();
    if (!s.WaitingLogLines || (s.WaitingLogLines->lines.empty() && s.WaitingLogLines->counted == 0)) {
        if (AppendDayFileLine(Folder, Name, Line) != AppendResult::NoRoom)
            return;
    }
    WaitingLogLinesState& w = waiting();
    if (w.bytes + Line.size() > MostWaitingLogBytes || w.counted > 0) {
        if (w.counted++ == 0) {
            w.countedFolder = Folder;
            w.countedSince = madeAt(Line);
        }
        return;
    }
    w.bytes += Line.size();
    w.lines.push_back({Folder, Name, std::move(Line)});
}

void WriteWaitingLogLines(int32_t IntervalMs)
{
    Station& s = station();
    if (!s.WaitingLogLines)
        return;
    WaitingLogLinesState& w = *s.WaitingLogLines;
    if ((w.lines.empty() && w.counted == 0) || w.job.Running())
        return;
    w.countdown -= IntervalMs;
    if (w.countdown > 0)
        return;
    w.job.Start([&w](SliceBudget& budget) {
        bool noRoom = false;
        if (!writeSome(w, budget, noRoom))
            return false;
        if (noRoom)
            w.countdown = TryIntervalMs;
        return true;
    });
}

LogLinesLost WriteWaitingLogLinesAtStop()
{
    Station& s = station();
    LogLinesLost lost;
    if (!s.WaitingLogLines)
        return lost;
    WaitingLogLinesState& w = *s.WaitingLogLines;
    w.job.Stop();
    // The bound keeps this to a few appends.
    while (!w.lines.empty())
        if (!writeOldest(w, MostWaitingLogBytes))
            break;
    if (w.lines.empty())
        tellCounted(w);
    if (!w.lines.empty())
        lost.since = madeAt(w.lines.front().line);
    else if (w.counted > 0)
        lost.since = w.countedSince;
    lost.lines = w.lines.size() + w.counted;
    return lost;
}

size_t LogLinesWaiting()
{
    const Station& s = station();
    return s.WaitingLogLines ? s.WaitingLogLines->lines.size() + s.WaitingLogLines->counted : 0;
}

} // namespace orvane
