#pragma once
// The system log while outsiders repeat what they may send, and the
// operators' record beside them.
#include "NetworkSupport.h"

namespace {

// Returns 1 if the process does not start or never answers the version request. In the second case
// the rows still run and print, and the failure shows in the return value at the end.
int outsideInputLog(const QString& program, int seconds)
{
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 networkPort = freeTcpPort();
    const quint16 textPort = freeUdpPort();
    const quint16 surGardPort = freeTcpPort();
    const quint16 sosPort = freeTcpPort();
    buildDataFolder(data, networkPort, textPort, surGardPort, 100, 100);
    // Has to come before the start below, so that the station finds this port among its settings.
    // The last rows connect to sosPort.
    WriteFileAtomic(data + "Settings/PortSOS.ini",
                    "[General]\r\nPortType=TCPS\r\nPortNumber=" + std::to_string(sosPort) +
                        "\r\nBindSocketToAddress=127.0.0.1\r\nMessageFormat=9\r\nPortDescription=SOS Access v4\r\n"
                        "XMLPassword=letmein\r\n");
    QProcess station;
    if (!startHeadlessStation(station, program, dataDir.path())) {
        std::fprintf(stderr, "the third station did not start\n");
        return 1;
    }
    // Waits for the server to answer, not just for the process to exist. A try takes a fresh
    // connection and up to 1000 ms, then a pause of 100 ms, so 100 tries give up after about 110
    // s.
    bool up = false;
    for (int attempt = 0; attempt < 100 && !up; ++attempt) {
        WireClient probe(networkPort);
        probe.send(EncodeFrame(StationMessage::NETWORK_PROTOCOLVERSION, {}));
        up = !probe.until(StationMessage::NETWORK_PROTOCOLVERSION, 1000).empty();
        if (!up)
            QThread::msleep(100);
    }
    // The receiver ports open on the port timer's first tick.
    pump([] { return false; }, 2000);

    // Log bytes while the input comes for the given seconds, with the counts
    // of the last second, which come once it is over.
    const auto logGrowth = [&](const std::function<void()>& input) {
        // The baseline is taken inside the helper, so what one row wrote is not charged to the
        // next.
        const uint64_t before = logBytes(data);
        QElapsedTimer run;
        run.start();
        long rounds = 0;
        while (run.elapsed() < seconds * 1000) {
            input();
            // Lets this thread's Qt events run now and then, as the input itself uses plain
            // blocking calls. Every 50th round keeps the cost of it out of the rate.
            if (++rounds % 50 == 0)
                pump([] { return false; }, 0);
        }
        // Must stay longer than a second and come before the second logBytes, or the last counts
        // would be missing from the growth.
        pump([] { return false; }, 2500);
        return std::make_pair(rounds, logBytes(data) - before);
    };
    // KB here are 1024 bytes: a growth of 204,800 bytes prints as 200.0.
    const auto print = [&](const char* what, const std::pair<long, uint64_t>& grown) {
        std::printf("    %-70s %8ld rounds, the log grew by %7.1f KB (target < 200 KB)\n", what, grown.first,
                    double(grown.second) / 1024);
        std::fflush(stdout);
    };
    std::printf("\n11. the system log while outsiders repeat what they may send, %d s each:\n", seconds);

    int kept = connectedTo(networkPort);
    // The 100 frames are built once and go out as one string, so 500 rounds stand for 50,000
    // LOGOUTs.
    std::string logouts;
    for (int i = 0; i < 100; ++i)
        logouts += EncodeFrame(StationMessage::LOGOUT, {});
    print("LOGOUT frames without a login on one connection (100 a round)", logGrowth([&] {
              // A negative descriptor skips the send through the short circuit. A failed send
              // closes the old descriptor before a new one is taken, so none leaks; that round
              // still counts, and the next one sends on the new connection.
              if (kept < 0 || !sendAndDrain(kept, logouts)) {
                  if (kept >= 0)
                      ::close(kept);
                  kept = connectedTo(networkPort);
              }
          }));
    // The last reconnect may have failed and left kept negative.
    if (kept >= 0)
        ::close(kept);

    const std::string refused = EncodeFrame(StationMessage::READTEXTFILE, EncodeString16("Settings\\Users.INI"));
    print("connect, ask for the users file without a login, close", logGrowth([&] {
              const int fd = connectedTo(networkPort);
              if (fd >= 0) {
                  sendAndDrain(fd, refused);
                  ::close(fd);
              }
          }));

    // Lives outside the lambda so that the references run on over the rounds: R1, R2, R3 and so
    // forth.
    long request = 0;
    print("SOS Access v4 requests with a wrong credential, a connection each", logGrowth([&] {
              const int fd = connectedTo(sosPort);
              if (fd >= 0) {
                  // The credential differs from the XMLPassword written to PortSOS.ini above,
                  // which is what makes the request a refused one. Keep the two different when
                  // either changes.
                  sendAndDrain(fd, "<AlarmRequest><Reference>R" + std::to_string(++request) +
                                       "</Reference><Authentication>guess</Authentication><TransmitterCode>123456"
                                       "</TransmitterCode></AlarmRequest>");
                  ::close(fd);
              }
          }));
    // Read before the stop, while the process id still belongs to a running station.
    std::printf("    station resident memory %ld kB\n", memoryKb(station.processId()));

    station.terminate();
    station.waitForFinished(10000);
    return up ? 0 : 1;
}

// A datagram to 127.0.0.1:port from the loopback address `from`.
void datagramFrom(const std::string& from, quint16 port, const std::string& text)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // Zeroed, so the local port stays 0 and the system picks a free one at bind.
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    // If the address cannot be bound nothing is sent, as the datagram would otherwise leave with
    // the wrong source. MSG_DONTWAIT keeps a full buffer from holding up the flood, and the caller
    // gets no word of either case.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0)
        ::sendto(fd, text.data(), text.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
    ::close(fd);
}

// An event queue on loopback that answers every request with one body.
class OneAnswerQueue {
public:
    OneAnswerQueue()
    {
        // Port 0 lets the system choose; url() reads the chosen port back, so it is of use only
        // after this call.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Without this the closed sockets would stay as children of the server until it is
                // destroyed, one for each poll.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // The length comes from body at the time of the answer, so a body changed
                    // between two polls holds from the next request on.
                    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
                    socket->write((head + body).data(), qint64(head.size() + body.size()));
                    // Qt closes the socket once the written data has gone out, so a body of 1 MiB
                    // is not cut short.
                    socket->disconnectFromHost();
                    ++answered;
                });
            }
        });
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/queue"; }

    // Replaced by recordAndOutsiders while the queue runs. No lock is needed, since the handlers
    // run on the same thread.
    std::string body = "ERROR: EVENTQUEUEEMPTY\r\n";
    int answered = 0;

private:
    // Declared last and so destroyed first: body and answered outlive the server whose handlers
    // use them.
    QTcpServer m_server;
};

// The lines of a log text that hold what.
std::pair<size_t, size_t> linesHolding(const std::string& text, const std::string& what)
{
    // Returns the number of lines and their bytes with line ends. For "ab\ncd" and "cd" the lines
    // are 0 to 3 and 3 to 5, which gives {1, 2}.
    size_t lines = 0, bytes = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // The end lies behind the newline, or at the end of the text for an unfinished last line.
        // It is always greater than at, so the loop comes to an end.
        end = end == std::string::npos ? text.size() : end + 1;
        // Looks at the line in place without copying it; a line that holds the words twice counts
        // once.
        if (std::string_view(text).substr(at, end - at).find(what) != std::string_view::npos) {
            ++lines;
            bytes += end - at;
        }
        at = end;
    }
    return {lines, bytes};
}

// Joins the *.LOG files of the LogFiles folder into one text. A file that cannot be read is left
// out, and no files give an empty string.
std::string logText(const std::string& data)
{
    std::string all, text;
    for (const QFileInfo& f : QDir(QString::fromStdString(data + "LogFiles")).entryInfoList({"*.LOG"}, QDir::Files))
        if (ReadWholeFile(f.filePath().toStdString(), text))
            all += text;
    return all;
}

// The longest hold in ms among the watch's reports after the first `from`
// bytes of its file, how many there were, and the report of the longest.
struct Holds {
    // Stays 0 when there were no reports, so readers must look at count first.
    long longest = 0;
    size_t count = 0;
    std::string report;
};
// Finds reports by the word " held " and reads the number behind it. Of two equally long holds the
// first is kept.
Holds holdsSince(const std::string& file, size_t from)
{
    std::string text;
    ReadWholeFile(file, text);
    Holds h;
    for (size_t at = text.find(" held ", std::min(from, text.size())); at != std::string::npos;
         at = text.find(" held ", at + 1)) {
        // " held " has 6 characters, so at + 6 is the first digit. In "x held 37 ms" at is 1, and
        // atol reads from 7 and stops at the blank with 37.
        const long ms = std::atol(text.c_str() + at + 6);
        ++h.count;
        if (ms > h.longest) {
            h.longest = ms;
            // Goes back to the start of the line that holds the report; without an earlier newline
            // the line starts at 0. In "a held 5\nb held 12\n" the second match is at 10, the
            // newline before it at 8, and the report is the 9 characters from 9: "b held 12".
            const size_t start = text.rfind('\n', at);
            h.report = text.substr(start == std::string::npos ? 0 : start + 1,
                                   text.find('\n', at) - (start == std::string::npos ? 0 : start + 1));
        }
    }
    return h;
}

// Returns 1 if the station does not come to serve, otherwise 0, whatever the figures say.
int recordAndOutsiders(const QString& program, int seconds)
{
    constexpr int kCloses = 1000;
    constexpr int kFloodAddresses = 2000;
    constexpr long kHoldBoundMs = 10;
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 networkPort = freeTcpPort();
    const quint16 textPort = freeUdpPort();
    const quint16 surGardPort = freeTcpPort();
    // Of 1,500 stored alarms every third is closed: 1,000 are open.
    buildDataFolder(data, networkPort, textPort, surGardPort, 100, kCloses * 3 / 2);
    // The text receiver takes datagrams of one host only.
    std::string port;
    ReadWholeFile(data + "Settings/PortText.ini", port);
    port.replace(port.find("PortSetting=0.0.0.0"), 19, "PortSetting=127.0.0.9");
    WriteFileAtomic(data + "Settings/PortText.ini", port);
    // Made before the station, since its port goes into PortQueue.ini, and so also destroyed after
    // it.
    OneAnswerQueue queue;
    WriteFileAtomic(data + "Settings/PortQueue.ini",
                    "[General]\r\nPortType=HTTP\r\nMessageFormat=10\r\nPortDescription=Event queue\r\nPortSetting=" +
                        queue.url() +
                        "\r\nHTTPGetInterval&=1\r\nHTTPTimeout=30\r\n[VirtualReceivers]\r\nA1=pw,Queue account\r\n");

    // The station's hold watch reports every turn of its loop past the bound.
    const std::string holds = data + "holds.log";
    // The child takes its environment at the start, so both variables must be set before it. They
    // are removed before started is checked, so that no later station inherits them on either way
    // out.
    qputenv("ORVANE_HOLD_WATCH", QByteArray::number(qlonglong(kHoldBoundMs)));
    qputenv("ORVANE_HOLD_WATCH_LOG", QByteArray::fromStdString(holds));
    QProcess station;
    const bool started = startServingStation(station, program, dataDir.path(), networkPort, "fourth", 10000);
    qunsetenv("ORVANE_HOLD_WATCH");
    qunsetenv("ORVANE_HOLD_WATCH_LOG");
    if (!started)
        return 1;
    // The receiver ports open on the port timer's first tick.
    pump([] { return false; }, 2000);
    std::printf("\n13. the operators' record and the outsiders' lines, %d s each:\n", seconds);

    WireClient op(networkPort);
    op.send(EncodeFrame(StationMessage::LOGIN, EncodeString16("bench") + EncodeString16("bench")));
    op.until(StationMessage::LOGIN);
    op.send(EncodeFrame(StationMessage::ALLEVENTS, {}));
    std::string closes;
    int open = 0;
    // The answer to ALLEVENTS is a run of frames that ends with CLOSEPENDING. Bytes 6 and 7 of the
    // payload hold the status, high byte first; the uint8_t casts keep a byte from 0x80 up from
    // turning negative.
    for (const FrameCutter::Frame& f : op.until(StationMessage::CLOSEPENDING))
        if (f.Type == StationMessage::INITIALEVENT && open < kCloses &&
            (uint8_t(f.Payload[6]) << 8 | uint8_t(f.Payload[7])) == New) {
            closes += EncodeFrame(StationMessage::OLDEVENT, withStatus(f.Payload, Closed));
            ++open;
        }

    // (a) The closes go in one message a second into the flood.
    const std::string closed = "closed by operator Bench Operator (BO)";
    const uint64_t before = logBytes(data);
    const size_t closedBefore = linesHolding(logText(data), closed).first;
    QElapsedTimer run;
    run.start();
    bool sent = false;
    long datagrams = 0;
    while (run.elapsed() < seconds * 1000) {
        for (int k = 0; k < 20; ++k, ++datagrams) {
            const long i = datagrams % kFloodAddresses;
            datagramFrom("127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250), textPort,
                         "4711001 Door forced\n");
        }
        // The closes go out when the flood has run for a second, so seconds has to be 2 or more
        // for them to be sent.
        if (!sent && run.elapsed() >= 1000) {
            sent = true;
            op.send(closes);
        }
        // Takes in what the station sends back, so that unread answers do not fill the connection.
        op.drain();
        pump([] { return false; }, 1);
    }
    pump([&] { op.drain(); return false; }, 2500);
    const std::string afterFlood = logText(data);
    const auto [closedLines, closedBytes] = linesHolding(afterFlood, closed);
    // The closing lines are wanted, so their bytes are not charged to the flood: a growth of
    // 300,000 bytes with 120,000 of closing lines prints as 175.8 KB.
    const double floodKb = double(logBytes(data) - before - closedBytes) / 1024;
    std::printf("    a client closes %d alarms in one message while %d addresses send refused datagrams "
                "(%ld sent):\n"
                "      closing lines written %zu of %d (target: all); the flood grew the log by %.1f KB "
                "(target < 200 KB in 10 s)\n",
                open, kFloodAddresses, datagrams, closedLines - closedBefore, open, floodKb);
    std::fflush(stdout);

    // (b) An error with 1 MiB of text at every poll.
    std::string watched;
    // The size of the watch's file now is the offset from which holdsSince looks, which leaves out
    // the turns of the start and of part (a).
    ReadWholeFile(holds, watched);
    const size_t holdsBefore = watched.size();
    // With the 7 characters in front and the line end this makes 1,048,585 bytes an answer.
    queue.body = "ERROR: " + std::string(size_t(1) << 20, 'x') + "\r\n";
    const int answeredBefore = queue.answered;
    const uint64_t beforeErrors = logBytes(data);
    run.restart();
    while (run.elapsed() < seconds * 1000)
        pump([&] { op.drain(); return false; }, 50);
    // Back to the short answer before the wait, so that the wait collects the last counts without
    // adding new long errors.
    queue.body = "ERROR: EVENTQUEUEEMPTY\r\n";
    pump([&] { op.drain(); return false; }, 2500);
    const Holds h = holdsSince(holds, holdsBefore);
    // The watch reports just the turns past its bound, so no report means "under 10 ms" and not 0
    // ms.
    std::printf("    an event queue answers %d polls with \"ERROR:\" and 1 MiB of text: the log grew by %.1f KB "
                "(target < 20 KB in 10 s);\n"
                "      longest turn of the station's loop %s%ld ms (%zu turns over %ld ms; target < 50 ms)%s%s\n",
                queue.answered - answeredBefore, double(logBytes(data) - beforeErrors) / 1024,
                h.count == 0 ? "under " : "", h.count == 0 ? kHoldBoundMs : h.longest, h.count, kHoldBoundMs,
                h.report.empty() ? "" : "\n      the longest: ", h.report.c_str());
    std::fflush(stdout);

    station.terminate();
    station.waitForFinished(10000);
    return 0;
}

} // namespace
