// Rows of bench_longjobs about the stop and the reload at a million,
// listed by main.cpp after the other rows (it uses their Run, Row,
// measure and the files they write):
//
//   stopalarms1m 1,000,000 alarms in memory, loaded at the start (the stop
//                is the job; stored counts the alarm files left after it;
//                it prints the start's time to its first ACK too)
//   renamed1m    a translation reload at 1,000,000 objects, every object
//                renamed (the longest turn among the reload's slices and
//                those that let go of the old table after it)
//
// The stop with eight clients in the middle of their INITIALDATA answers is
// the stop figure of the row initialdata1m (SIGTERM 0.2 s after they
// asked), the stop after a flood that of flood1m. Targets: stop under 1 s,
// no turn with 50 ms of the station's own time.
#pragma once
#include "StopRows.h"

#include <functional>

namespace {

// The stop with count alarms in memory (loaded at the start), a few seconds
// after the start: the time from SIGTERM to the end, and whether every
// alarm file is still there.
inline void stopAlarmsRow(const char* name, int count)
{
    Run run;
    writeActiveAlarms(run.data, count);
    const std::string limit = std::to_string(count + count / 4);
    // A start that reads every alarm file before it answers takes minutes
    // on a busy machine: its time is a figure of the row.
    run.startCapSeconds = 900;
    const auto started = Clock::now();
    if (!run.start("MaxAlarms=" + limit + "\r\nMaxTestAlarms=" + limit + "\r\n")) {
        std::printf("%s: the station did not start (exit code %d)\n", name, run.station.exitCode());
        return;
    }
    const double firstAck = secondsSince(started);
    run.pace([] { return false; }, 3);
    const size_t mark = run.holdsMark();
    const double stop = run.stopMs();
    const size_t files = countFiles(run.data + "Data/Events");
    std::printf("%-11s %8s %14.1f %12.1f %9.0f %15s\n", name, "-",
                run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end()),
                percentile(run.ackMs, 0.99), stop, (std::to_string(files) + "/" + std::to_string(count)).c_str());
    std::printf("%s: exit code %d, %zu of %d alarm files kept; stop %.0f ms (target < 1000), %.0f ms of it the "
                "station's processor time, its exit included; the start's first ACK %.2f s after it began\n",
                name, run.station.exitCode(), files, count, stop, run.stopProcessorMs, firstAck);
    printHolds("stop", run.holdsSince(mark));
    std::fflush(stdout);
}

// A reload at count objects in which every object's name changes.
inline Row renamedReloadRow(const char* name, int count)
{
    return Row{
        name, kJobCapSeconds,
        [count](Run& run) {
            writeFile(run.data + "Settings/Panels.IDCode", objectsFile(count, "60"));
            return std::string("AutoReloadTranslations=5\r\n");
        },
        {},
        [count](Run& run) {
            // Every name, in one pass over the file's text.
            const std::string before = objectsFile(count, "60");
            std::string text;
            text.reserve(before.size() + size_t(count));
            size_t from = 0;
            for (size_t at = before.find(";Object "); at != std::string::npos; at = before.find(";Object ", from)) {
                text.append(before, from, at - from).append(";Renamed ");
                from = at + 8;
            }
            text.append(before, from, std::string::npos);
            // A second later, so the file's time surely differs.
            QThread::msleep(1000);
            dropFile(run.data + "Settings/Panels.IDCode", text);
        },
        {},
        [](Run& run) { return countIn(run.data + "LogFiles/" + today() + ".LOG", "Translations reloaded") > 0; },
        [](Run& run) { return secondsSince(run.triggeredAt) > 6; }};
}

inline std::vector<Row> stopRows() { return {renamedReloadRow("renamed1m", 1000000)}; }

inline void runStopRows(const std::function<bool(const std::string&)>& asked)
{
    for (const Row& row : stopRows())
        if (asked(row.name))
            printRow(row.name, measure(row), row.cap);
    if (asked("stopalarms1m"))
        stopAlarmsRow("stopalarms1m", 1000000);
}

} // namespace
