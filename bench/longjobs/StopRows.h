#pragma once
// The stop as the job: at a million objects, at a large store and while
// held messages are written back.
#include "LongJobsSupport.h"

namespace {

void addStopRow(std::vector<Row>& all)
{
    // The stop at 1,000,000 objects whose state is kept, after a few
    // seconds of steady work.
    all.push_back(Row{
        "stop1m", kJobCapSeconds,
        [](Run& run) {
            constexpr int count = 1000000;
            writeFile(run.data + "Settings/Panels.IDCode", objectsFile(count, "60"));
            const QDateTime now = QDateTime::currentDateTime();
            std::string lastEvents;
            lastEvents.reserve(size_t(count) * 96);
            for (int i = 0; i < count; ++i)
                lastEvents += std::to_string(100000 + i) + ";" + stamp14(now.addSecs(-300)) + ";" +
                              stamp14(now.addSecs(3300)) + ";0;0;18991230000000;18991230000000;18991230000000;0\r\n";
            writeFile(run.data + "Data/Panels.LastEvents", lastEvents);
            return std::string();
        },
        {}, {}, {}, [](Run& run) { return secondsSince(run.triggeredAt) > 5; },
        [](Run& run) { return secondsSince(run.triggeredAt) > 3; }});
}

// Alarm files of count alarms still to acknowledge, as a flood of text
// messages leaves them: each of another object, all filed for their reset
// and their repeats.
void writeActiveAlarms(const std::string& data, int count)
{
    writeAlarms(data, count, 0.5, [](cAlarm& a, int i) {
        a.m_Status = New;
        a.m_AckedTime = 0;
        a.m_IdCode = std::to_string(1000000 + i);
        a.m_ResetIdCode = std::to_string(2000000 + i);
        a.m_TypeCode = "Door";
        a.m_ResetTypeCode = "Closed";
        a.m_TranslationFile = "Panels";
        a.m_AlarmCode = a.m_IdCode + " Door";
        a.m_AlarmCodeToStore = a.m_AlarmCode;
        a.m_ProtocolType = "Text";
    });
}

// The stop with 200,000 alarms in memory (loaded at the start), a few
// seconds after the start: the time from SIGTERM to the end, and whether
// every alarm file is still there.
void stopStoreRow()
{
    const int count = qEnvironmentVariableIntValue("BENCH_STOP_ALARMS") > 0
                          ? qEnvironmentVariableIntValue("BENCH_STOP_ALARMS")
                          : 200000;
    Run run;
    writeActiveAlarms(run.data, count);
    if (!run.start("MaxAlarms=250000\r\nMaxTestAlarms=250000\r\n")) {
        std::printf("stop200k: the station did not start (exit code %d)\n", run.station.exitCode());
        return;
    }
    run.pace([] { return false; }, 3);
    const size_t mark = run.holdsMark();
    const double stop = run.stopMs();
    const size_t files = countFiles(run.data + "Data/Events");
    std::printf("%-11s %8s %14.1f %12.1f %9.0f %15s\n", "stop200k", "-",
                run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end()),
                percentile(run.ackMs, 0.99), stop, (std::to_string(files) + "/" + std::to_string(count)).c_str());
    std::printf("stop200k: exit code %d, %zu of %d alarm files kept\n", run.station.exitCode(), files, count);
    printHolds("stop", run.holdsSince(mark));
    std::fflush(stdout);
}

// Writes a filler file on to its end until the disk is full.
bool fillDisk(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f)
        return false;
    const std::string block(65536, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
    return true;
}

// 50,000 text messages held on a full disk, the disk given room again, and
// SIGTERM while the station writes them back: the time the stop takes, and
// the alarm files after the next start.
void heldStopRow()
{
    // BENCH_HELD_MESSAGES makes it smaller.
    const int count = qEnvironmentVariableIntValue("BENCH_HELD_MESSAGES") > 0
                          ? qEnvironmentVariableIntValue("BENCH_HELD_MESSAGES")
                          : 50000;
    Run run;
    const OwnFileSystem own(run.data, "1g", "stopheld50k");
    if (!own.mounted())
        return;
    const quint16 port = freeTcpPort();
    writeTextPanelsPort(run.data, port);
    // No alarm is archived: every one stays to be written.
    const std::string limit = std::to_string(count + 1000);
    const std::string ini =
        "MaxAlarms=" + limit + "\r\nMaxTestAlarms=" + limit + "\r\nFullDiskReserveKB=262144\r\n";
    if (!run.start(ini))
        return;
    const std::string filler = run.data + "filler";
    fillDisk(filler);
    run.connectSender(port);
    run.sendAll(textLines(count));
    // Taken in once the station is quiet again.
    run.triggeredAt = Clock::now();
    run.pace([&] {
        run.sender.flush();
        return run.quiet();
    }, 600);
    const double heldSeconds = secondsSince(run.triggeredAt);
    std::remove(filler.c_str());
    // The write-back under way: its first files are there.
    run.pace([&] { return countFiles(run.data + "Data/Events") > 100; }, 60);
    const size_t writtenBefore = countFiles(run.data + "Data/Events");
    const size_t mark = run.holdsMark();
    const double stop = run.stopMs();
    const size_t writtenAtStop = countFiles(run.data + "Data/Events");
    const std::vector<std::string> stopHolds = run.holdsSince(mark);
    // The next start writes the rest.
    size_t written = 0;
    if (run.start(ini)) {
        run.triggeredAt = Clock::now();
        run.pace([&] {
            written = countFiles(run.data + "Data/Events");
            return written >= size_t(count);
        }, 600);
        run.stopMs();
    }
    std::printf("%-11s %8.1f %14s %12s %9.0f %15s\n", "stopheld50k", heldSeconds, "-", "-", stop,
                (std::to_string(written) + "/" + std::to_string(count)).c_str());
    std::printf("stopheld50k: %zu alarm files written when SIGTERM came, %zu when the station had ended, %zu after "
                "the next start\n",
                writtenBefore, writtenAtStop, written);
    printHolds("stop", stopHolds);
    std::fflush(stdout);
}

} // namespace
