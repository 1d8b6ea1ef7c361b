#pragma once
// Rows of bench_longjobs about what the station takes once and keeps of a
// sender's text, included by HttpRows.h within its namespace after the
// run of the real program (Run), the queue on loopback (QueueThread) and
// the counts of alarms it has (alarmsToday):
//
//   http10mstop  the HTTP queue's backlog of 10 MB in one answer, with a
//                stop when about a third of its events are stored and a
//                restart on the same folder; prints the events stored twice
//                (target 0), the bytes that reached the station against the
//                backlog (target at most 1.5 times), and beside them the
//                bytes the queue handed to its socket (on loopback the
//                system grows the queue's send buffer to megabytes that
//                never leave it when the station stops). Run twice: with the
//                system's socket buffers, and with a queue whose send buffer
//                is 256 kB
//   text900k     300 text lines of 900 KB each on a TCP text port; prints
//                the resident memory once they are alarms and after a
//                restart on the same folder (target: within 1.5 times the
//                latter), and the size of their files and day-file lines

// The HTTP queue's backlog of about that many MB in one answer; Events is
// how many events it holds.
inline std::string httpBacklog(size_t Megabytes, int& Events)
{
    Events = 0;
    std::string records;
    while (records.size() + 200 < Megabytes * 1000000) {
        ++Events;
        records += "<rocip100><EventCode>130</EventCode><site>" + std::to_string(100000 + Events) +
                   "</site><EventText>Queue event " + std::to_string(Events) +
                   " with some text as a real queue sends it</EventText></rocip100>";
    }
    return "OK: " + std::to_string(Events) + records + "\r\n";
}

// The settings file of an HTTP port polling the queue on loopback.
inline std::string httpQueuePortIni(quint16 Port)
{
    return "[General]\r\nPortType=HTTP\r\nMessageFormat=10\r\nPortDescription=Event queue\r\nPortSetting=http://"
           "127.0.0.1:" +
           std::to_string(Port) +
           "/queue\r\nHTTPGetInterval&=1\r\nHTTPTimeout=30\r\nHTTPPolls=5\r\n[VirtualReceivers]\r\nA1=pw,Queue "
           "account\r\n";
}

// The megabytes of the HTTP rows' backlog (BENCH_HTTP_MB makes it smaller).
inline size_t httpBacklogMegabytes()
{
    return qEnvironmentVariableIntValue("BENCH_HTTP_MB") > 0 ? size_t(qEnvironmentVariableIntValue("BENCH_HTTP_MB"))
                                                            : 10;
}

// SendBuffer: the queue's socket send buffer (0: the system's, which on
// loopback grows to megabytes the station has not asked for yet).
inline void httpStopRestartRow(int SendBuffer)
{
    int events = 0;
    const std::string backlog = httpBacklog(httpBacklogMegabytes(), events);
    QueueThread queue(backlog);
    queue.sendBuffer = SendBuffer;
    if (queue.port == 0) {
        std::printf("http10mstop: the queue could not listen\n");
        return;
    }
    Run run;
    writeFile(run.data + "Settings/PortQueue.ini", httpQueuePortIni(queue.port));
    const std::string limits = "MaxAlarms=" + std::to_string(events + 1000) + "\r\n";
    if (!run.start(limits))
        return;
    run.triggeredAt = Clock::now();
    const size_t stopAt = size_t(events) / 3;
    run.pace([&] { return alarmsToday(run) >= stopAt; }, 600);
    const size_t storedAtStop = alarmsToday(run);
    const double stop = run.stopMs();
    const size_t storedAfterStop = alarmsToday(run);
    const size_t sentBefore = queue.bytesSent.load();
    const size_t reachedBefore = queue.bytesReached.load();
    if (!run.start(limits))
        return;
    const bool ended = run.pace([&] { return queue.askedPast.load() && alarmsToday(run) >= size_t(events); }, 600);
    const double seconds = secondsSince(run.triggeredAt);
    // Once the queue has been asked past the backlog every event has been
    // handed on: the day file's lines past the events are events stored twice.
    const size_t stored = alarmsToday(run);
    run.stopMs();
    std::printf("%-11s %8.1f %14s %12s %9.0f %15s\n", "http10mstop", ended ? seconds : -1, "-", "-", stop,
                (std::to_string(stored) + "/" + std::to_string(events)).c_str());
    std::printf("http10mstop: the queue's send buffer %s\n",
                SendBuffer > 0 ? (std::to_string(SendBuffer / 1024) + " kB").c_str() : "the system's");
    std::printf("http10mstop: stopped at %zu events stored (%zu once ended); %zu stored twice (target 0)\n",
                storedAtStop, storedAfterStop, stored > size_t(events) ? stored - size_t(events) : size_t(0));
    std::printf("http10mstop: an answer of %zu bytes asked for by %zu polls; bytes that reached the station: %zu "
                "before the stop, %zu in all (%.2f times the backlog, target at most 1.50)\n",
                backlog.size(), queue.fromTheStart.load(), reachedBefore, queue.bytesReached.load(),
                double(queue.bytesReached.load()) / double(backlog.size()));
    std::printf("http10mstop: bytes the queue handed to its socket: %zu before the stop, %zu in all (%.2f times the "
                "backlog; what sat in its own send buffer at the stop never left it)\n",
                sentBefore, queue.bytesSent.load(), double(queue.bytesSent.load()) / double(backlog.size()));
    std::fflush(stdout);
}

inline void longTextMemoryRow()
{
    constexpr int kTexts = 300;
    constexpr size_t kTextBytes = 900 * 1000;
    Run run;
    const quint16 port = freeTcpPort();
    writeFile(run.data + "Settings/PortText.ini",
              portIni("TCPS", 2, "PortNumber=" + std::to_string(port) + "\r\nWrapWithSTXETX=0\r\n", ""));
    if (!run.start("") || !run.connectSender(port))
        return;
    const long startedKb = memoryKb(run.station.processId());
    run.triggeredAt = Clock::now();
    const std::string text = longSenderText(kTextBytes - 1);
    int sent = 0;
    const bool ended = run.pace(
        [&] { return sent == kTexts && alarmsToday(run) >= size_t(kTexts); }, 1200,
        [&] {
            // A line at a time, as the station takes them.
            run.sender.flush();
            if (sent < kTexts && run.sender.bytesToWrite() == 0 && alarmsToday(run) >= size_t(sent)) {
                run.sendAll(std::to_string(4000 + sent) + text + "\n");
                ++sent;
            }
        });
    const double seconds = secondsSince(run.triggeredAt);
    const long heldKb = memoryKb(run.station.processId());
    run.stopMs();
    const size_t filesBytes = [&] {
        size_t bytes = 0;
        for (const QFileInfo& f : QDir(QString::fromStdString(run.data + "Data/Events")).entryInfoList(QDir::Files))
            bytes += size_t(f.size());
        return bytes;
    }();
    size_t longestDayLine = 0;
    {
        std::ifstream day(run.data + "AlarmFiles/" + today() + ".ALM");
        for (std::string line; std::getline(day, line);)
            longestDayLine = std::max(longestDayLine, line.size());
    }
    if (!run.start(""))
        return;
    // The stored alarms are loaded once the station is quiet again.
    run.triggeredAt = Clock::now();
    run.pace([&] { return run.quiet(); }, 120);
    const long restartedKb = memoryKb(run.station.processId());
    run.stopMs();
    std::printf("%-11s %8.1f %14s %12s %9s %15s\n", "text900k", ended ? seconds : -1, "-", "-", "-",
                (std::to_string(alarmsToday(run)) + "/" + std::to_string(kTexts)).c_str());
    std::printf("text900k: resident memory %ld kB at the start, %ld kB with the %d alarms, %ld kB after a restart "
                "(%.2f times, target at most 1.50)\n",
                startedKb, heldKb, kTexts, restartedKb, restartedKb > 0 ? double(heldKb) / double(restartedKb) : -1.0);
    std::printf("text900k: their files hold %zu kB (%zu kB an alarm); the longest day-file line %zu bytes; %zu kB "
                "sent\n",
                filesBytes / 1024, filesBytes / 1024 / kTexts, longestDayLine, size_t(kTexts) * kTextBytes / 1024);
    std::fflush(stdout);
}
