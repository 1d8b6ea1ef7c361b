// Rows of bench_longjobs about the stop and the reload at a million,
// listed by main.cpp after the other rows (it uses their Run, Row,
// measure and the files they write):
//
//   stopalarms1m 1,000,000 alarms in memory, loaded at the start (the stop
//                is the job; stored counts the alarm files left after it;
//                it prints the start's time to its first ACK too)
//   renamed1m    a translation reload at 1,000,000 objects, every object
//                renamed (the longest turn among the reload's slices and
//                those that let go of the old table after it: the job ends
//                when the station is quiet after the reload); beside the
//                station a probe reads its own processor clock in a loop,
//                and the row sets each long turn beside what the probe saw
//                at the same time (see ClockProbe)
//   renamed100k  the same at 100,000 objects
//
// The stop with eight clients in the middle of their INITIALDATA answers is
// the stop figure of the row initialdata1m (SIGTERM 0.2 s after they
// asked), the stop after a flood that of flood1m. Targets: stop under 1 s,
// no turn with 50 ms of the station's own time.
#pragma once
#include "StopRows.h"

#include <atomic>
#include <cinttypes>
#include <ctime>
#include <functional>
#include <thread>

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
        // The table is in place when the log says so; the old one is let go
        // a slice at a time after it, until the station is quiet again.
        [](Run& run) {
            return countIn(run.data + "LogFiles/" + today() + ".LOG", "Translations reloaded") > 0 && run.quiet();
        },
        [](Run& run) { return secondsSince(run.triggeredAt) > 6; }};
}

// The smaller one shows the same steps at a tenth of the table (and is
// small enough to run under an instruction counter).
inline std::vector<Row> stopRows()
{
    return {renamedReloadRow("renamed1m", 1000000), renamedReloadRow("renamed100k", 100000)};
}

// The machine's share of a turn's processor time. On a virtual machine
// that reports no stolen time the processor clock of a thread runs on while
// the host does not run it, so a turn can show tens of milliseconds "on
// the processor" that no code of the station spent. The probe is a thread
// that does nothing but read its own processor clock and the steady clock
// in a loop: two reads are a few hundred nanoseconds of its work apart, so
// a step of its processor clock of a millisecond or more between two reads
// is time the machine charged to it without running it (or spent on
// interrupts in its stead). It sees only the processor it runs on; a jump
// of the whole machine shows on the station's thread and the probe alike.
class ClockProbe {
public:
    struct Jump {
        int64_t fromNs = 0;  // the steady clock before and after the step
        int64_t toNs = 0;
        int64_t processorNs = 0;
    };

    void start()
    {
        m_stop = false;
        m_began = Clock::now();
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        m_seconds = secondsSince(m_began);
    }
    ~ClockProbe() { stop(); }

    const std::vector<Jump>& jumps() const { return m_jumps; }
    double seconds() const { return m_seconds; }
    // The largest jump within [fromNs, toNs] on the steady clock (0: none).
    int64_t largestWithin(int64_t fromNs, int64_t toNs) const
    {
        int64_t most = 0;
        for (const Jump& j : m_jumps)
            if (j.toNs >= fromNs && j.fromNs <= toNs)
                most = std::max(most, j.processorNs);
        return most;
    }

private:
    static int64_t read(clockid_t clock)
    {
        timespec t{};
        ::clock_gettime(clock, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    void run()
    {
        constexpr int64_t kJumpNs = 1000000;
        int64_t processor = read(CLOCK_THREAD_CPUTIME_ID);
        int64_t time = read(CLOCK_MONOTONIC);
        while (!m_stop.load(std::memory_order_relaxed)) {
            const int64_t p = read(CLOCK_THREAD_CPUTIME_ID);
            const int64_t t = read(CLOCK_MONOTONIC);
            if (p - processor >= kJumpNs)
                m_jumps.push_back(Jump{time, t, p - processor});
            processor = p;
            time = t;
        }
    }

    std::atomic<bool> m_stop{false};
    Clock::time_point m_began = Clock::now();
    double m_seconds = 0;
    std::vector<Jump> m_jumps;
    std::thread m_thread;
};

// A hold the station's watch reported with its detail: its faults, its
// involuntary switches and its span on the steady clock.
struct DetailedHold {
    HoldSplit split;
    long kernel = -1;
    long faults = -1;
    long switches = -1;
    long sleeps = -1;
    int64_t fromMs = 0;
    int64_t toMs = 0;
    std::string names;
};

inline bool detailOf(const std::string& hold, DetailedHold& out)
{
    if (!splitOf(hold, out.split))
        return false;
    const size_t open = hold.rfind(" [");
    if (open == std::string::npos ||
        std::sscanf(hold.c_str() + open,
                    " [%ld ms in the kernel, %ld minor faults, %ld involuntary switches, %ld voluntary switches, from %" SCNd64
                    " to %" SCNd64 " ms]",
                    &out.kernel, &out.faults, &out.switches, &out.sleeps, &out.fromMs, &out.toMs) != 6)
        return false;
    const size_t names = hold.find(": ", hold.find(" ms waiting"));
    out.names = names == std::string::npos ? std::string() : hold.substr(names + 2, open - names - 2);
    return true;
}

// The job's turns beside the probe: the longest by processor time with
// their faults, switches and the probe's largest jump at the same time,
// and the longest in which the probe saw no jump.
inline void printTurnsBesideProbe(const std::vector<std::string>& holds, const ClockProbe& probe)
{
    int64_t largest = 0;
    size_t over5 = 0;
    for (const ClockProbe::Jump& j : probe.jumps()) {
        largest = std::max(largest, j.processorNs);
        over5 += j.processorNs >= 5000000 ? 1 : 0;
    }
    std::printf("    probe: a thread beside the station reading its own processor clock for %.0f s: largest jump "
                "%.1f ms, %zu jumps of 1 ms or more, %zu of 5 ms or more\n",
                probe.seconds(), double(largest) / 1e6, probe.jumps().size(), over5);
    std::vector<DetailedHold> turns;
    for (const std::string& h : holds)
        if (DetailedHold d; detailOf(h, d))
            turns.push_back(d);
    std::sort(turns.begin(), turns.end(),
              [](const DetailedHold& a, const DetailedHold& b) { return a.split.processor > b.split.processor; });
    constexpr size_t kShown = 6;
    long clearLongest = -1;
    for (size_t i = 0; i < turns.size(); ++i) {
        const DetailedHold& t = turns[i];
        const int64_t jump = probe.largestWithin(t.fromMs * 1000000, t.toMs * 1000000);
        if (jump == 0)
            clearLongest = std::max(clearLongest, t.split.processor);
        if (i < kShown)
            std::printf("    turn: %ld ms on the processor (held %ld), %ld ms of it in the kernel, %ld minor faults, %ld "
                        "involuntary and %ld voluntary switches; the probe at the same time: %s; %s\n",
                        t.split.processor, t.split.held, t.kernel, t.faults, t.switches, t.sleeps,
                        jump ? ("a jump of " + std::to_string(jump / 1000000) + " ms").c_str() : "no jump",
                        t.names.c_str());
    }
    if (turns.empty())
        std::printf("    turns: none held the loop past %d ms\n", kHoldBoundMs);
    else if (clearLongest < 0)
        std::printf("    longest turn the probe saw no jump in: none; every turn past %d ms had one\n", kHoldBoundMs);
    else
        std::printf("    longest turn the probe saw no jump in: %ld ms on the processor (target < 50)\n",
                    clearLongest);
}

inline void runStopRows(const std::function<bool(const std::string&)>& asked)
{
    for (const Row& row : stopRows())
        if (asked(row.name)) {
            // The watch adds each hold's faults, switches and span.
            qputenv("ORVANE_HOLD_WATCH_DETAIL", "1");
            ClockProbe probe;
            probe.start();
            const Figures f = measure(row);
            probe.stop();
            qunsetenv("ORVANE_HOLD_WATCH_DETAIL");
            printRow(row.name, f, row.cap);
            printTurnsBesideProbe(f.jobHolds, probe);
        }
    if (asked("stopalarms1m"))
        stopAlarmsRow("stopalarms1m", 1000000);
}

} // namespace
