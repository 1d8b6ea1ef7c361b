#pragma once
// Rows of bench_longjobs about the whole start on many stored alarms, from
// the moment the receiver port answers until the start is over (the station
// writes its settings dump then, ORVANE_DUMP_SETTINGS):
//   start210k    210,000 alarm files in the shape load210k gives them (a
//                flood's: numbers across the whole range, one in a hundred a
//                test alarm) under their limit, and a Sur-Gard SIA record
//                that waited for its text at the last stop; a receiver sends
//                a record every 20 ms from the first ACK until the start is
//                over (every 25th an alarm, noted and presented at the end):
//                the first ACK after the program's start (target < 2 s), the
//                longest wait of a record for its ACK (target < 2 s), the
//                start's length, and the longest turn the station's watch
//                saw from the ports' opening to the start's end
//   start1m      the same at 1,000,000 alarm files
//   start10k     the same at 10,000 alarm files
// Each start row also prints the time from the program's start to the
// opening of its receiver ports (target < 1 s at a million), and for each
// step of the start (as the station marks it in the watch's reports) the
// longest turn of the station's own time that ended within the step's time
// window, whatever ran in it (target < 50 ms); the watch's bound is 20 ms.
//   start210kover, start1mover  the same with 2,000 alarms over the limit,
//                trimmed at the load
//   startstop210k  SIGTERM at a quarter, a half, three quarters and nine
//                tenths of the start's length after the first ACK, each on
//                the same store: the time to the program's end (target < 1 s)
//   startstop1m  the same at 1,000,000 alarm files
//   siawait200k, siawait1m  a start on 200,000 and 1,000,000 alarm files
//                during which every fifth record is a Sur-Gard SIA record
//                that waits for its text block (each needs a file number
//                while Data/Events is still being listed): the longest wait
//                of such a record for its ACK (target < 100 ms) and of the
//                other records
// The stop rows then send SIGTERM as each step of the start begins (its mark
// in the watch's reports): the time to the program's end and its exit code
// (target < 1 s, 0).
// BENCH_START_FOLDER names a data folder to keep the store in: written the
// first time, used as it is by the runs after (a row over the limit trims
// it, so give those a folder of their own).
#include "LongJobsSupport.h"

#include <unordered_set>

namespace {

// A Sur-Gard SIA record waits for its text block at the stop of a station
// run on the folder once: its file number (-1: none was kept).
inline int32_t keepWaitingSiaRecord(const std::string& data)
{
    {
        Run run(data);
        if (!run.start("WaitForMLR2SIAASCIIBlockTimeout=3600\r\n")) {
            std::printf("the station for the waiting SIA record did not start\n");
            return -1;
        }
        run.exchange("S011[#100000|NBA01^waiting for its text^]\x14", 10000);
        run.stopMs();
    }
    const QStringList files =
        QDir(QString::fromStdString(data + "Data/WaitingSIARecords")).entryList({"W*.SIA"}, QDir::Files);
    if (files.isEmpty())
        return -1;
    return int32_t(files.front().mid(1, 7).toInt());
}

// The store of the start rows: count alarm files as load210k writes them,
// none of them under the waiting record's number.
inline void writeStartStore(const std::string& data, int count, int32_t waitingNumber)
{
    const auto numberOf = [](int i) { return int32_t((int64_t(i) * 7919 + 12345) % 10000000); };
    // The alarm that would take the waiting record's number takes a free one.
    int32_t free = -1;
    std::unordered_set<int32_t> used;
    used.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        used.insert(numberOf(i));
    if (waitingNumber >= 0 && used.count(waitingNumber))
        for (int32_t n = 0; n < 10000000 && free < 0; ++n)
            if (!used.count(n) && n != waitingNumber)
                free = n;
    writeAlarms(data, count, 0.5, [&](cAlarm& a, int i) {
        a.m_FilePointer = numberOf(i) == waitingNumber ? free : numberOf(i);
        a.m_TimeStamp = a.m_ArrivedTime + double(i / 6000) / 86400.0;
        a.m_Status = New;
        if (i % 100 == 0)
            a.m_TranslatedPrio = "-1";
    });
}

inline std::string startLimits(int count, int overLimit)
{
    // One in a hundred is a test alarm, counted against its own limit.
    const int others = count - (count + 99) / 100;
    const int limit = overLimit > 0 ? others - overLimit : count + count / 4;
    return "MaxAlarms=" + std::to_string(limit) + "\r\nMaxTestAlarms=" + std::to_string(count + count / 4) +
           "\r\nWaitForMLR2SIAASCIIBlockTimeout=3600\r\n";
}

// The watch's bound in the start rows: the turns of a step show well below
// the target.
constexpr int kStartHoldBoundMs = 20;
// How the station names the moment its receiver ports are open.
constexpr const char* kPortsOpenPhase = "job starting the station ports open";

// A step of the start as the station marks it (ORVANE_HOLD_WATCH_DETAIL): its
// name, when it began on the steady clock, and the turns the watch reported
// that ended within it (before the next step began), whatever ran in them.
struct StartPhase {
    std::string name;
    long long fromMs = 0;
    size_t turns = 0;
    HoldSplit longest;
};

inline std::vector<StartPhase> phasesOf(const std::vector<std::string>& lines)
{
    std::vector<StartPhase> phases;
    for (const std::string& line : lines) {
        const size_t at = line.find(": phase ");
        const size_t from = line.rfind(" from ");
        if (at != std::string::npos && from != std::string::npos && from > at)
        {
            StartPhase p;
            p.name = line.substr(at + 8, from - at - 8);
            p.fromMs = std::atoll(line.c_str() + from + 6);
            phases.push_back(std::move(p));
        }
    }
    std::stable_sort(phases.begin(), phases.end(),
                     [](const StartPhase& a, const StartPhase& b) { return a.fromMs < b.fromMs; });
    for (const std::string& line : lines) {
        HoldSplit split;
        const size_t span = line.rfind(", from ");
        long long fromMs = 0;
        long long toMs = 0;
        if (!splitOf(line, split) || span == std::string::npos ||
            std::sscanf(line.c_str() + span, ", from %lld to %lld", &fromMs, &toMs) != 2)
            continue;
        // The step under way as the turn ended: a turn in which steps began
        // (its span starts at the loop's last beat before it) is the last
        // of them's.
        StartPhase* in = nullptr;
        for (StartPhase& p : phases)
            if (p.fromMs < toMs)
                in = &p;
        if (!in)
            continue;
        if (in->turns++ == 0 || split.own() > in->longest.own())
            in->longest = split;
    }
    return phases;
}

inline long long steadyMs(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The seconds from the program's start to its ports' opening; -1 when the
// station did not mark it.
inline double portsOpenSeconds(const std::vector<StartPhase>& phases, Clock::time_point launched)
{
    for (const StartPhase& p : phases)
        if (p.name == kPortsOpenPhase)
            return double(p.fromMs - steadyMs(launched)) / 1000.0;
    return -1;
}

inline void printPhases(const std::vector<StartPhase>& phases)
{
    long most = 0;
    for (const StartPhase& p : phases) {
        if (p.turns == 0) {
            std::printf("    step %s: no turn past the watch's bound (%d ms)\n", p.name.c_str(), kStartHoldBoundMs);
            continue;
        }
        most = std::max(most, p.longest.own());
        std::printf("    step %s: longest turn %ld ms the station's own (held %ld ms: %ld on the processor, %ld in "
                    "file calls, %ld waiting), %zu turn(s) past %d ms\n",
                    p.name.c_str(), p.longest.own(), p.longest.held, p.longest.processor, p.longest.fileCalls,
                    p.longest.waiting, p.turns, kStartHoldBoundMs);
    }
    std::printf("    the longest turn of any step: %ld ms the station's own (target < 50)\n", most);
}

// One start on the store: from the program's start to the first ACK, then
// records every 20 ms until the start is over.
struct StartFigures {
    bool started = false;
    double firstAck = -1;
    double portsOpen = -1;  // from the program's start to its ports' opening
    double length = -1;  // from the first ACK to the start's end
    double longestWait = -1;
    double p99Wait = -1;
    size_t records = 0;
    std::vector<std::string> holds;
    std::vector<StartPhase> phases;
};

inline StartFigures measureStart(Run& run, const std::string& ini, int alarmEvery, double stopAfter = -1)
{
    StartFigures f;
    const std::string dump = run.data + "started.dump";
    std::remove(dump.c_str());
    run.extraEnv["ORVANE_DUMP_SETTINGS"] = QString::fromStdString(dump);
    run.extraEnv["ORVANE_HOLD_WATCH_DETAIL"] = "1";
    run.holdBoundMs = kStartHoldBoundMs;
    run.startCapSeconds = 900;
    std::remove(run.holdsFile().c_str());
    const auto began = Clock::now();
    if (!run.start(ini))
        return f;
    f.started = true;
    f.firstAck = secondsSince(began);
    const auto answering = Clock::now();
    run.pace([&] { return exists(dump) || (stopAfter >= 0 && secondsSince(answering) >= stopAfter); },
             kMillionCapSeconds, {}, alarmEvery);
    f.length = exists(dump) ? secondsSince(answering) : -1;
    f.records = run.ackMs.size();
    f.longestWait = run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end());
    f.p99Wait = percentile(run.ackMs, 0.99);
    f.holds = run.holdsSince(0);
    f.phases = phasesOf(f.holds);
    f.portsOpen = portsOpenSeconds(f.phases, began);
    return f;
}

// The row's data folder: a fresh one, or BENCH_START_FOLDER, which keeps the
// store written the first time for the runs after it (a million files take
// minutes to write).
struct StartFolder {
    QTemporaryDir fresh;
    std::string data;
    bool written = false;
    StartFolder()
    {
        const QString kept = qEnvironmentVariable("BENCH_START_FOLDER");
        data = (kept.isEmpty() ? fresh.path() : kept).toStdString() + "/";
        written = !kept.isEmpty() && exists(data + "Data/Events");
    }
};

inline void startRow(const char* name, int count, int overLimit)
{
    StartFolder folder;
    const std::string& data = folder.data;
    // A kept store has its waiting record from the first time.
    int32_t waiting = 0;
    if (!folder.written) {
        waiting = keepWaitingSiaRecord(data);
        writeStartStore(data, count, waiting);
    }
    Run run(data);
    const StartFigures f = measureStart(run, startLimits(count, overLimit), 25);
    if (!f.started) {
        std::printf("%s: the station did not answer (exit code %d)\n", name, run.station.exitCode());
        return;
    }
    const size_t waitingLeft =
        size_t(QDir(QString::fromStdString(data + "Data/WaitingSIARecords")).entryList({"W*.SIA"}, QDir::Files).size());
    const double stop = run.stopMs();
    std::printf("%s: %d alarm files, %d over the limit, %s waiting SIA record; the ports open %.2f s after the "
                "program's start (target < 1), the first ACK %.2f s after it (target < 2); the start over %.2f s "
                "after it; %zu records in that time, the longest waited %.0f ms for its ACK (target < 2000), p99 "
                "%.0f ms; %zu waiting record(s) still waiting after the start; stop %.0f ms, exit code %d\n",
                name, count, overLimit, waiting >= 0 ? "a" : "no", f.portsOpen, f.firstAck, f.length, f.records,
                f.longestWait, f.p99Wait, waitingLeft, stop, run.station.exitCode());
    printLongestTurn(f.holds);
    printPhases(f.phases);
    std::vector<std::string> holds;
    for (const std::string& h : f.holds)
        if (h.find(": phase ") == std::string::npos)
            holds.push_back(h);
    printHolds("start", holds);
    std::fflush(stdout);
}

// SIGTERM as each step of the start begins, each on the same store: the
// time to the program's end and its exit code. The steps are those the
// whole start marked.
inline double stopAtEachStep(const std::string& data, const std::string& ini, const std::vector<StartPhase>& steps)
{
    double longest = 0;
    for (const StartPhase& step : steps) {
        if (step.name == kPortsOpenPhase)
            continue;
        Run run(data);
        run.extraEnv["ORVANE_HOLD_WATCH_DETAIL"] = "1";
        run.holdBoundMs = kStartHoldBoundMs;
        run.startCapSeconds = 900;
        std::remove(run.holdsFile().c_str());
        if (!run.start(ini)) {
            std::printf("    SIGTERM at %s: the station did not answer (exit code %d)\n", step.name.c_str(),
                        run.station.exitCode());
            continue;
        }
        const std::string mark = ": phase " + step.name + " from ";
        const bool came = run.pace(
            [&] {
                std::string text;
                ReadWholeFile(run.holdsFile(), text);
                return text.find(mark) != std::string::npos;
            },
            kMillionCapSeconds);
        const double stop = run.stopMs();
        longest = std::max(longest, stop < 0 ? 60000.0 : stop);
        std::printf("    SIGTERM as %s began%s: the program ended %.0f ms after it, exit code %d\n", step.name.c_str(),
                    came ? "" : " (never came: sent at the start's end)", stop, run.station.exitCode());
    }
    return longest;
}

// SIGTERM at points of the start after its first ACK.
inline void startStopRow(const char* name, int count)
{
    StartFolder folder;
    const std::string& data = folder.data;
    if (!folder.written)
        writeStartStore(data, count, keepWaitingSiaRecord(data));
    const std::string ini = startLimits(count, 0);
    double length = -1;
    std::vector<StartPhase> steps;
    {
        Run run(data);
        const StartFigures whole = measureStart(run, ini, 0);
        run.stopMs();
        length = whole.length;
        steps = whole.phases;
        std::printf("%s: %d alarm files; the whole start %.2f s after its first ACK (first ACK %.2f s)\n", name, count,
                    whole.length, whole.firstAck);
    }
    if (length <= 0)
        return;
    double longest = 0;
    for (const double share : {0.25, 0.5, 0.75, 0.9}) {
        Run run(data);
        const StartFigures f = measureStart(run, ini, 0, share * length);
        if (!f.started) {
            std::printf("%s: the station did not answer (exit code %d)\n", name, run.station.exitCode());
            return;
        }
        const bool over = f.length >= 0;
        const size_t mark = run.holdsMark();
        const double stop = run.stopMs();
        longest = std::max(longest, stop < 0 ? 60000.0 : stop);
        std::printf("    SIGTERM %.2f s after the first ACK (%.0f %% of the start)%s: the program ended %.0f ms "
                    "after it, exit code %d\n",
                    share * length, share * 100, over ? ", the start already over" : "", stop,
                    run.station.exitCode());
        printHolds("stop", run.holdsSince(mark));
    }
    longest = std::max(longest, stopAtEachStep(data, ini, steps));
    std::printf("%s: the longest stop in the start %.0f ms (target < 1000)\n", name, longest);
    std::fflush(stdout);
}

inline void waitingSiaDuringTheStartRow(const char* name, int count)
{
    StartFolder folder;
    const std::string& data = folder.data;
    if (!folder.written)
        writeStartStore(data, count, -1);
    Run run(data);
    const std::string dump = run.data + "started.dump";
    std::remove(dump.c_str());
    run.extraEnv["ORVANE_DUMP_SETTINGS"] = QString::fromStdString(dump);
    run.startCapSeconds = 900;
    const auto began = Clock::now();
    if (!run.start(startLimits(count, 0))) {
        std::printf("%s: the station did not answer (exit code %d)\n", name, run.station.exitCode());
        return;
    }
    const double firstAck = secondsSince(began);
    const auto answering = Clock::now();
    std::vector<double> sia;
    std::vector<double> others;
    for (int n = 0; !exists(dump) && secondsSince(answering) < kMillionCapSeconds; ++n) {
        const bool waits = n % 5 == 0;
        const std::string record = waits ? "S011[#" + std::to_string(200000 + n) + "|NBA01^waiting for its text^]\x14"
                                         : std::string(kHeartbeat);
        const double took = run.exchange(record, 60000);
        (waits ? sia : others).push_back(took < 0 ? 60000 : took);
        QThread::msleep(20);
    }
    const double length = secondsSince(answering);
    const double stop = run.stopMs();
    const auto longest = [](const std::vector<double>& v) { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); };
    std::printf("%s: %d alarm files; first ACK %.2f s after the program's start, the start over %.2f s after it; %zu "
                "waiting SIA records in that time, the longest waited %.0f ms for its ACK (target < 100), p99 %.0f "
                "ms; the other %zu records at most %.0f ms; stop %.0f ms\n",
                name, count, firstAck, length, sia.size(), longest(sia), percentile(sia, 0.99), others.size(),
                longest(others), stop);
    std::fflush(stdout);
}

inline void runStartRows(const std::function<bool(const std::string&)>& asked)
{
    if (asked("siawait200k"))
        waitingSiaDuringTheStartRow("siawait200k", 200000);
    if (asked("siawait1m"))
        waitingSiaDuringTheStartRow("siawait1m", 1000000);
    if (asked("start10k"))
        startRow("start10k", 10000, 0);
    if (asked("start210k"))
        startRow("start210k", 210000, 0);
    if (asked("start210kover"))
        startRow("start210kover", 210000, 2000);
    if (asked("startstop210k"))
        startStopRow("startstop210k", 210000);
    if (asked("start1m"))
        startRow("start1m", 1000000, 0);
    if (asked("start1mover"))
        startRow("start1mover", 1000000, 2000);
    if (asked("startstop1m"))
        startStopRow("startstop1m", 1000000);
}

} // namespace
