#pragma once
// Rows of bench_longjobs about a start on many stored alarms (they use the
// Run and the alarm files of LongJobsSupport.h):
//   load210k  210,000 alarm files as a flood at a limit of 200,000 leaves
//       them: numbers drawn across the whole range (so the folder's listing
//       is in no order of time), thousands of alarms a second, one in a
//       hundred a test alarm; the time from the program's start to its first
//       ACK (target < 2 s), the ACK of an alarm sent right after it, and
//       the alarms trimmed by the load.
//   note1m   20 text lines of 1 MiB on a TCP text port while the load of a
//       small store is held (the test hold ORVANE_TEST_HOLD_LOAD, so the lines
//       come during the load however fast it is): the bytes the note of the
//       events that come during the load takes for a line against its alarm
//       file (target at most 1.2 times), and the station's resident memory
//       while they wait.
// BENCH_LOAD_ALARMS sets another count (the limit stays at 200,000).
#include "LongJobsSupport.h"

#include "alarms/intake/ArrivalRecord.h"

namespace {

inline void loadRow()
{
    const int count = qEnvironmentVariableIntValue("BENCH_LOAD_ALARMS") > 0
                          ? qEnvironmentVariableIntValue("BENCH_LOAD_ALARMS")
                          : 210000;
    Run run;
    writeAlarms(run.data, count, 0.5, [](cAlarm& a, int i) {
        // Distinct numbers in no order of time: 7,919 is prime to 10^7.
        a.m_FilePointer = int32_t((int64_t(i) * 7919 + 12345) % 10000000);
        a.m_TimeStamp = a.m_ArrivedTime + double(i / 6000) / 86400.0;
        a.m_Status = New;
        if (i % 100 == 0)
            a.m_TranslatedPrio = "-1";
    });
    // The load before the ports answer takes minutes where it is slow: its
    // time is the figure.
    run.startCapSeconds = 900;
    const auto started = Clock::now();
    if (!run.start("MaxAlarms=200000\r\nMaxTestAlarms=20000\r\n")) {
        std::printf("load210k: the station did not answer (exit code %d)\n", run.station.exitCode());
        return;
    }
    const double firstAck = secondsSince(started);
    // An alarm sent at once: acknowledged as it is noted, presented once
    // the stored alarms are loaded.
    const AlarmAfterTheStart alarm = alarmAfterTheStart(run, 600);
    run.stopMs();
    std::printf("load210k: %d alarm files; the first ACK %.2f s after the start (target < 2), the first alarm's ACK "
                "%.0f ms after that and the alarm presented %.2f s after it was sent (the load over), %zu files left\n",
                count, firstAck, alarm.ackMs, alarm.presentedSeconds, countFiles(run.data + "Data/Events"));
    std::fflush(stdout);
}

// The records of the note of the events that came during the load.
inline size_t notedRecords(const std::string& path)
{
    std::string bytes;
    ReadWholeFile(path, bytes);
    size_t records = 0;
    for (size_t at = 0, length; at + NoteRecordHead <= bytes.size() &&
                                (length = NoteRecordLength(std::string_view(bytes).substr(at))) > 0 &&
                                at + length <= bytes.size();
         at += length)
        ++records;
    return records;
}

inline void noteRow()
{
    constexpr int kLines = 20;
    constexpr size_t kLineBytes = size_t(1) << 20;
    Run run;
    writeAlarms(run.data, 100, 0.5);
    const quint16 port = freeTcpPort();
    writeFile(run.data + "Settings/PortText.ini",
              portIni("TCPS", 2, "PortNumber=" + std::to_string(port) + "\r\nWrapWithSTXETX=0\r\n", ""));
    const std::string release = run.data + "release";
    const std::string note = run.data + "Data/Arrivals.Noted";
    qputenv("ORVANE_TEST_HOLD_LOAD", QByteArray::fromStdString("0:" + release));
    const bool started = run.start("");
    qunsetenv("ORVANE_TEST_HOLD_LOAD");
    if (!started || !run.connectSender(port)) {
        std::printf("note1m: the station did not answer\n");
        return;
    }
    const long startedKb = memoryKb(run.station.processId());
    std::string text;
    while (text.size() < kLineBytes)
        text += " a sender's text that goes on and on " + std::to_string(text.size());
    text.resize(kLineBytes - 6);
    run.triggeredAt = Clock::now();
    int sent = 0;
    const bool noted = run.pace([&] { return sent == kLines && notedRecords(note) >= size_t(kLines); }, 300, [&] {
        // A line at a time, as the station takes them.
        run.sender.flush();
        if (sent < kLines && run.sender.bytesToWrite() == 0) {
            run.sendAll(std::to_string(4000 + sent) + text + "\n");
            ++sent;
        }
    });
    const size_t records = notedRecords(note);
    const size_t noteBytes = size_t(QFileInfo(QString::fromStdString(note)).size());
    const long heldKb = memoryKb(run.station.processId());
    writeFile(release, "go");
    const bool presented = run.pace([&] { return alarmsToday(run) >= size_t(kLines); }, 300);
    size_t filesBytes = 0, files = 0;
    for (const QFileInfo& f : QDir(QString::fromStdString(run.data + "Data/Events")).entryInfoList(QDir::Files))
        if (f.size() > 10000) {
            filesBytes += size_t(f.size());
            ++files;
        }
    run.stopMs();
    const double perLine = records > 0 ? double(noteBytes) / double(records) : 0;
    const double perFile = files > 0 ? double(filesBytes) / double(files) : 0;
    std::printf("note1m: %d lines of 1 MiB during the load, %zu noted%s and %zu alarms%s; the note %zu kB (%.1f kB a "
                "line), each alarm file %.1f kB: %.2f times (target at most 1.20); resident memory %ld kB before the "
                "lines, %ld kB with them noted\n",
                kLines, records, noted ? "" : " (not all)", files, presented ? "" : " (not all)", noteBytes / 1024,
                perLine / 1024, perFile / 1024, perFile > 0 ? perLine / perFile : -1.0, startedKb, heldKb);
    std::fflush(stdout);
}

} // namespace
