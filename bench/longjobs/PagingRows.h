#pragma once
// Rows of bench_longjobs about the paging link's delayed sends:
//   paging200k  200,000 stored alarms not yet passed to the paging link, as a
//               day at a busy room leaves them while its paging system is
//               away (the link listens, nobody connects, failed sends are
//               tried again, a delay of 5 s): from the end of the start, three
//               passes of the delayed sender (one every 10 s) over all of
//               them; the longest turn of the station's own time (processor
//               and file calls, target < 50 ms), the turns the passes were
//               seen in, and the station's processor time over the passes
//   paging1m    the same at 1,000,000
//   paging1monce  the same without retries (the default): each alarm the
//               passes reach is given up after its one attempt, and its file
//               written again with the mark
#include "LongJobsSupport.h"

namespace {

inline void pagingPassRow(const char* name, int count, bool retries = true)
{
    Run run;
    writeAlarms(run.data, count, 0.5, [](cAlarm& a, int) {
        a.m_Status = New;
        a.m_SentToNimbus = 0;
    });
    // The station writes its settings dump once its start is over.
    const std::string dump = run.data + "started.dump";
    run.extraEnv["ORVANE_DUMP_SETTINGS"] = QString::fromStdString(dump);
    run.startCapSeconds = 900;
    // Turns are looked at from 10 ms on.
    run.holdBoundMs = 10;
    const quint16 pagingPort = freeTcpPort();
    const std::string ini = "MaxAlarms=" + std::to_string(count + count / 4) +
                            "\r\nMaxTestAlarms=" + std::to_string(count + count / 4) +
                            "\r\n[Nimbus]\r\nPort=" + std::to_string(pagingPort) +
                            "\r\nBindSocketToAddress=127.0.0.1\r\nClientAddresses=127.0.0.1\r\n"
                            "DelayAndWaitForAck=5\r\nRetryFailedTransmissions=" + (retries ? "1" : "0") + "\r\n";
    const auto began = Clock::now();
    if (!run.start(ini)) {
        std::printf("%s: the station did not answer\n", name);
        return;
    }
    const bool started = run.pace([&] { return exists(dump); }, kMillionCapSeconds);
    const double startSeconds = secondsSince(began);
    const size_t mark = run.holdsMark();
    run.ackMs.clear();
    const double cpuBefore = cpuSeconds(run.station.processId());
    const auto from = Clock::now();
    run.pace([] { return false; }, 31);
    const double passesSeconds = secondsSince(from);
    const double cpu = cpuSeconds(run.station.processId()) - cpuBefore;
    const std::vector<std::string> holds = run.holdsSince(mark);
    const double slowest = run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end());
    run.stopMs();
    std::vector<std::string> passes;
    for (const std::string& h : holds)
        if (h.find("paging link") != std::string::npos)
            passes.push_back(h);
    std::printf("%s: %d alarms not yet passed to the paging link, the start over after %.1f s%s; over %.0f s from "
                "then (three passes) the station used %.2f s of processor; the slowest ACK %.0f ms\n",
                name, count, startSeconds, started ? "" : " (not seen)", passesSeconds, cpu, slowest);
    std::printf("%s: the passes' longest turn past 10 ms:\n", name);
    printLongestTurn(passes);
    printHolds("passes", passes);
    std::printf("%s: every turn past 10 ms in those %.0f s:\n", name, passesSeconds);
    printLongestTurn(holds);
    printHolds("all", holds);
    std::fflush(stdout);
}

} // namespace
