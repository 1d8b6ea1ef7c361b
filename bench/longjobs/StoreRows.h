#pragma once
// The alarm store under long work: the day timer's purge, steady alarms
// and the bytes they write, a flood at the alarm limit.
#include "LongJobsSupport.h"

namespace {

// Where the aged alarms of a purge stand in the store.
enum class Aged { Scattered, Block };

// The store of a purge: stored alarms, one in agedEvery aged by the day
// timer's first tick (the rest half a day younger), each part's rows far
// down the list; or (Block) as many in one block in the middle of the
// store. Status: the stored alarms' (Closed: in the list of acknowledged
// alarms; New or Commented, with an operator's comment: in the other, never
// passed to the paging link). Each alarm
// carries texts as a translated one does. Returns the row's main-settings
// lines.
std::string writePurgeStore(Run& run, int stored, int agedEvery, int16_t status = Closed,
                            Aged place = Aged::Scattered)
{
    const int block = stored / agedEvery;
    writeAlarms(run.data, stored, 1.0 - 20.0 / 86400.0, [=](cAlarm& a, int i) {
        const bool aged = place == Aged::Block ? i >= (stored - block) / 2 && i < (stored + block) / 2
                                               : i % agedEvery == 0;
        if (!aged)
            a.m_ArrivedTime += 0.5;
        a.m_Status = status;
        if (status != Closed)
            a.m_AckedTime = 0;
        if (status == Commented)
            a.m_SmallComment = "Owner called at " + std::to_string(i % 24) + ":00, a guard is on the way";
        // The texts a translated alarm carries, each longer than a string
        // keeps without a block of its own.
        const std::string n = std::to_string(i);
        a.m_TranslatedIDCode = "Object " + n + ", Main Street " + std::to_string(i % 977);
        a.m_TranslatedTypeCode = "Burglary, zone " + std::to_string(i % 64) + " of the ground floor";
        a.m_ExtraText = "Reported by the receiver on line " + std::to_string(i % 8);
        a.m_Customer = "Customer of object " + n;
        a.m_PortDescription = "Sur-Gard receiver, first floor";
        a.m_ObjectInformation = "Keys at the caretaker's; call the duty officer first, then the owner";
    });
    return "MaxAlarmDays=1\r\nMaxAlarms=" + std::to_string(stored) + "\r\nMaxTestAlarms=" + std::to_string(stored) +
           "\r\n";
}

// The purge is over: its count is in the system log (written in its last
// turn), and the station has answered a record since, so that the watch
// has seen that turn end.
std::function<bool(Run&)> purgeOver()
{
    auto seen = std::make_shared<int>(0);
    return [seen](Run& run) {
        if (*seen == 0 && countIn(run.data + "LogFiles/" + today() + ".LOG", "older than MaxAlarmDays") == 0)
            return false;
        return ++*seen > 2;
    };
}

Row scatteredPurgeRow(const char* name, int stored, int agedEvery)
{
    return Row{name,
               kJobCapSeconds,
               [stored, agedEvery](Run& run) { return writePurgeStore(run, stored, agedEvery); },
               {},
               {},
               [](Run& run) { return countLines(run.data + "Data/Archive.TXT") > 0; },
               purgeOver(),
               [](Run& run) { return countLines(run.data + "Data/Archive.TXT") >= 5000; },
               {},
               {},
               10};
}

// The day timer's purge of 100,000 alarms through a store of a million,
// from the end of the start (its settings dump) until the purge is over:
// every turn of 10 ms and more in that time, the choice of the aged alarms
// and the archiving included, and the receiver's ACKs. Prints the purge's
// longest turn (the holds that name its choice or trimming), the longest of
// all, the slowest ACK and how long the purge took from its first archive
// line.
void purgeMillionRun(const char* name, int16_t status, Aged place)
{
    // BENCH_PURGE_STORED another store (of which 100,000 are still aged).
    const int stored = qEnvironmentVariableIntValue("BENCH_PURGE_STORED") >= 200000
                           ? qEnvironmentVariableIntValue("BENCH_PURGE_STORED")
                           : 1000000;
    Run run;
    const std::string ini = writePurgeStore(run, stored, stored / 100000, status, place);
    const std::string dump = run.data + "started.dump";
    run.extraEnv["ORVANE_DUMP_SETTINGS"] = QString::fromStdString(dump);
    run.startCapSeconds = 900;
    run.holdBoundMs = 10;
    if (!run.start(ini) || !run.pace([&] { return exists(dump); }, kMillionCapSeconds)) {
        std::printf("%s: the station did not start\n", name);
        return;
    }
    const size_t mark = run.holdsMark();
    run.ackMs.clear();
    double firstArchived = -1;
    const auto from = Clock::now();
    const auto over = purgeOver();
    const bool ended = run.pace([&] {
        if (firstArchived < 0 && countLines(run.data + "Data/Archive.TXT") > 0)
            firstArchived = secondsSince(from);
        return over(run);
    }, 600);
    const double seconds = secondsSince(from) - std::max(0.0, firstArchived);
    const std::vector<std::string> holds = run.holdsSince(mark);
    const double slowest = run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end());
    const size_t archived = countLines(run.data + "Data/Archive.TXT");
    run.stopMs();
    std::vector<std::string> purge;
    for (const std::string& h : holds)
        if (h.find("aged alarms") != std::string::npos || h.find("trimming alarms") != std::string::npos)
            purge.push_back(h);
    std::printf("%s (%s): %zu alarms archived%s in %.1f s from the first; slowest ACK %.0f ms (target < 100), 99th "
                "percentile %.0f ms, over %zu records\n",
                name, program().toStdString().c_str(), archived, ended ? "" : " (NOT over)", seconds, slowest,
                percentile(run.ackMs, 0.99), run.ackMs.size());
    std::printf("%s: the purge's longest turn past 10 ms:\n", name);
    printLongestTurn(purge);
    printHolds("purge", purge);
    std::printf("%s: every turn past 10 ms from the end of the start to the purge's end:\n", name);
    printLongestTurn(holds);
    std::fflush(stdout);
}

void addPurgeRow(std::vector<Row>& all)
{
    all.push_back(Row{
        "purge", kJobCapSeconds,
        [](Run& run) {
            // Not yet aged at the load; aged by the day timer's first tick,
            // a minute after the start.
            writeAlarms(run.data, 8000, 1.0 - 20.0 / 86400.0);
            return std::string("MaxAlarmDays=1\r\n");
        },
        {},
        {},
        [](Run& run) { return countLines(run.data + "Data/Archive.TXT") > 0; },
        purgeOver(),
        [](Run& run) { return countLines(run.data + "Data/Archive.TXT") >= 500; }});
    // 200,000 alarms (BENCH_PURGE_SPREAD another number), every other one
    // aged by the tick: the store's order (the senders' times) spreads the
    // 100,000 the purge archives over the whole list, each part's rows far
    // down it. Turns from 10 ms on.
    static const int kSpread = qEnvironmentVariableIntValue("BENCH_PURGE_SPREAD") > 0
                                   ? qEnvironmentVariableIntValue("BENCH_PURGE_SPREAD")
                                   : 200000;
    all.push_back(scatteredPurgeRow("purge200k", kSpread, 2));
}

// One alarm a second at 100,000 objects with alive tests, every one heard
// before the start, for a minute.
void steadyRow()
{
    Run run;
    writeFile(run.data + "Settings/Panels.IDCode", objectsFile(kObjects, "60"));
    const QDateTime now = QDateTime::currentDateTime();
    std::string lastEvents;
    for (int i = 0; i < kObjects; ++i)
        lastEvents += std::to_string(100000 + i) + ";" + stamp14(now.addSecs(-300)) + ";" + stamp14(now.addSecs(3300)) +
                      ";0;0;18991230000000;18991230000000;18991230000000;0\r\n";
    writeFile(run.data + "Data/Panels.LastEvents", lastEvents);
    if (!run.start(""))
        return;
    // Past the start-up's own writes.
    run.pace([] { return false; }, 5, {}, 50);
    run.ackMs.clear();
    const qint64 pid = run.station.processId();
    const long long written = writtenBytes(pid);
    const double cpu = cpuSeconds(pid);
    const auto begin = Clock::now();
    run.pace([] { return false; }, 60, {}, 50);
    const double seconds = secondsSince(begin);
    const double perMinute = double(writtenBytes(pid) - written) * 60.0 / seconds;
    const double share = (cpuSeconds(pid) - cpu) / seconds;
    const double slowest = run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end());
    const double stop = run.stopMs();
    std::printf("%-11s %8.1f %14.1f %12.1f %9.0f\n", "steady", seconds, slowest, percentile(run.ackMs, 0.99), stop);
    std::printf("steady: %.2f MB written a minute, %.1f %% of one CPU, %zu records (one alarm in 50)\n",
                perMinute / 1e6, share * 100.0, run.ackMs.size());
    std::fflush(stdout);
}

// A flood of 1,000,000 text messages (one alarm each) in one write on a
// station limited to 200,000 alarms: the slowest ACK of the heartbeat while
// it runs, the alarm files on disk 5 s after its last alarm (against the
// limit), and then the stop.
void floodRow()
{
    // BENCH_FLOOD_MESSAGES and BENCH_FLOOD_LIMIT make it smaller.
    const int count = qEnvironmentVariableIntValue("BENCH_FLOOD_MESSAGES") > 0
                          ? qEnvironmentVariableIntValue("BENCH_FLOOD_MESSAGES")
                          : 1000000;
    const size_t limit = qEnvironmentVariableIntValue("BENCH_FLOOD_LIMIT") > 0
                             ? size_t(qEnvironmentVariableIntValue("BENCH_FLOOD_LIMIT"))
                             : 200000;
    Run run;
    const quint16 port = freeTcpPort();
    writeFile(run.data + "Settings/PortText.ini",
              portIni("TCPS", 2, "PortNumber=" + std::to_string(port) + "\r\nWrapWithSTXETX=0\r\n",
                      "Text=Panels\r\n"));
    if (!run.start("MaxAlarms=" + std::to_string(limit) + "\r\nMaxTestAlarms=20000\r\n"))
        return;
    const size_t mark = run.holdsMark();
    run.triggeredAt = Clock::now();
    run.connectSender(port);
    run.sendAll(textLines(count));
    // The alarm files on disk, looked at every second while the flood runs.
    size_t most = 0;
    auto lookedAt = Clock::now();
    const bool ended = run.pace(
        [&] { return alarmsToday(run) >= size_t(count); }, 1800,
        [&] {
            // What the sender's socket still holds goes out as the station
            // takes it.
            run.sender.flush();
            if (secondsSince(lookedAt) < 1)
                return;
            most = std::max(most, countFiles(run.data + "Data/Events"));
            lookedAt = Clock::now();
        });
    const double seconds = secondsSince(run.triggeredAt);
    run.pace([] { return false; }, 5);
    const size_t files = countFiles(run.data + "Data/Events");
    const double slowest = run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end());
    const double p99 = percentile(run.ackMs, 0.99);
    const std::vector<std::string> holds = run.holdsSince(mark);
    const size_t stopMark = run.holdsMark();
    const double stop = run.stopMs();
    std::printf("%-11s %8.1f %14.1f %12.1f %9.0f %15s\n", "flood1m", ended ? seconds : -1, slowest, p99, stop,
                (std::to_string(alarmsToday(run)) + "/" + std::to_string(count)).c_str());
    std::printf("flood1m: %zu alarm files on disk 5 s after the flood, %.3f times the limit of %zu; at most %zu "
                "(%.3f times) while it ran\n",
                files, double(files) / double(limit), limit, most, double(most) / double(limit));
    std::printf("flood1m: %zu holds past %d ms, the longest on the processor %.0f ms\n", holds.size(), kHoldBoundMs,
                longestOnProcessor(holds));
    printLongestTurn(holds);
    printHolds("job", holds);
    printHolds("stop", run.holdsSince(stopMark));
    std::printf("flood1m: stop %.0f ms (target < 1000), %.0f ms of it the station's processor time, its exit "
                "included\n",
                stop, run.stopProcessorMs);
    std::fflush(stdout);
}

} // namespace
