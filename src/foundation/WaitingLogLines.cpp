#include "foundation/WaitingLogLines.h"

#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "platform/OleDate.h"

#include <deque>

namespace orvane {

struct WaitingLogLinesState {
    // A line, or (Counted > 0) the count of the lines past the bound made at
    // its place, told as a line of its own when its turn comes.
    struct Line {
        std::string folder;
        std::string name;
        std::string line;
        size_t counted = 0;
    };
    std::deque<Line> lines;
    size_t bytes = 0;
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
    if (end == std::string::npos || end < time + 2)
        return {};
    return "20" + line.substr(date + 1, time - date - 1) + " " + line.substr(time + 1, end - time - 2);
}

// The line that tells the lines counted past the bound (Counted names them
// by the time the first was made), made as it is written.
std::string countLine(const WaitingLogLinesState::Line& c)
{
    const VbDate now = Now();
    return FormatDayFileLine(
        LogFailure, now,
        std::to_string(c.counted) + " lines of the system log from " + c.line +
            " on could not be kept: the disk had no room for them and more than " +
            std::to_string(MostWaitingLogBytes >> 20) +
            " MB of lines waited already (syslog and standard error had the notices of the full disk)");
}

// Writes the oldest lines that share a day file, up to Most bytes (a count
// alone): false when the disk has no room for them (they wait on).
bool writeOldest(WaitingLogLinesState& w, size_t most)
{
    const WaitingLogLinesState::Line& first = w.lines.front();
    std::string bytes;
    std::string name = first.name;
    size_t count = 0;
    if (first.counted > 0) {
        bytes = countLine(first);
        name = FormatVbDate(Now(), "YYYY-MM-DD") + ".LOG";
        count = 1;
    } else {
        for (const auto& l : w.lines) {
            if (l.counted > 0 || l.folder != first.folder || l.name != first.name ||
                (count > 0 && bytes.size() + l.line.size() > most))
                break;
            bytes += l.line;
            ++count;
        }
    }
    if (AppendDayFileLine(first.folder, name, bytes) == AppendResult::NoRoom)
        return false;
    // Written, or lost for another reason than room (a folder gone): they
    // wait no more.
    for (size_t i = 0; i < count; ++i) {
        w.bytes -= w.lines.front().counted > 0 ? 0 : w.lines.front().line.size();
        w.lines.pop_front();
    }
    return true;
}

// Writes while the budget lasts; true once nothing waits or the disk has
// no room (NoRoom: the next try is a second later).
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
    return true;
}

} // namespace

void AppendSystemLogLine(const std::string& Folder, const std::string& Name, std::string Line)
{
    Station& s = station();
    if (!s.WaitingLogLines || s.WaitingLogLines->lines.empty()) {
        if (AppendDayFileLine(Folder, Name, Line) != AppendResult::NoRoom)
            return;
    }
    WaitingLogLinesState& w = waiting();
    // Past the bound: the oldest line tells whether the disk has room again
    // (then a part of what waits is written now, to make the room); else
    // the line is counted at its place.
    if (w.bytes + Line.size() > MostWaitingLogBytes && !w.lines.empty() && writeOldest(w, 0) && !w.lines.empty())
        writeOldest(w, BytesAnAppend);
    if (w.bytes + Line.size() > MostWaitingLogBytes) {
        if (w.lines.empty() || w.lines.back().counted == 0)
            w.lines.push_back({Folder, Name, madeAt(Line), 0});
        ++w.lines.back().counted;
        return;
    }
    w.bytes += Line.size();
    w.lines.push_back({Folder, Name, std::move(Line), 0});
}

void WriteWaitingLogLines(int32_t IntervalMs)
{
    Station& s = station();
    if (!s.WaitingLogLines)
        return;
    WaitingLogLinesState& w = *s.WaitingLogLines;
    if (w.lines.empty() || w.job.Running())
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
    for (const auto& l : w.lines) {
        if (lost.since.empty())
            lost.since = l.counted > 0 ? l.line : madeAt(l.line);
        lost.lines += l.counted > 0 ? l.counted : 1;
    }
    return lost;
}

size_t LogLinesWaiting()
{
    const Station& s = station();
    size_t n = 0;
    if (s.WaitingLogLines)
        for (const auto& l : s.WaitingLogLines->lines)
            n += l.counted > 0 ? l.counted : 1;
    return n;
}

} // namespace orvane
