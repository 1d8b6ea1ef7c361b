#pragma once
// The system log's lines that find no room on the disk (its day files share
// the data folder's disk): each waits in memory, in the order the lines were
// made and with the time it was made, and later lines wait behind it, so the
// day file keeps its order. They are written once there is room: a few
// before each new line, the rest by the system timer's tick a slice at a
// time, as fast as the disk takes them.
//
// The bound: MostWaitingLogBytes of lines wait at most; a line past it
// (while the oldest line still finds no room) is counted, and the count is
// written as a line of its own at their place. A stop writes what waits where the disk has room again; what still
// finds none goes with the stop (a kill loses it too) and the stop tells its
// count on the program's own channels (syslog, standard error), which also
// had the full-disk episode's notices.
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

constexpr size_t MostWaitingLogBytes = size_t(16) << 20;

// Appends the system log's day-file line (with its CR LF) to Folder + Name,
// or has it wait behind the lines that wait already. A line that cannot be
// written for any reason but room is lost, as a day file that cannot be
// written loses its line.
void AppendSystemLogLine(const std::string& Folder, const std::string& Name, std::string Line);

// The system timer's tick: while lines wait, a try at most once a second
// (IntervalMs since the last tick), the lines written a slice at a time.
void WriteWaitingLogLines(int32_t IntervalMs);

// The stop: what waits is written if the disk takes it now, in one go per
// day file. What could not be: the count of lines, and the time the first
// of them was made ("" when none is left).
struct LogLinesLost {
    size_t lines = 0;
    std::string since;
};
LogLinesLost WriteWaitingLogLinesAtStop();

// How many lines wait (and how many were counted past the bound).
size_t LogLinesWaiting();

} // namespace orvane
