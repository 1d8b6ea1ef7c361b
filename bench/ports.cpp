// Receiver-port throughput: telegram-sized chunks sent to a TCP server port
// on loopback go through the receive path and the framed dispatch into a
// decoder that cuts each telegram and acknowledges it with ACK. Prints the
// chunks per second and the time from send to acknowledgement seen by the
// sender (median and 99th percentile).
//
// Usage: bench_ports [chunks] [chunks in flight] [trace]
//   defaults 100000 and 1; "trace" also writes every chunk to the
//   continuous debug file, as a station with that setting does.
// Or: bench_ports text [lines] [microseconds a line]
//   a burst of text lines on a TCP server port of the Text format, whose
//   alarms each take that long (default 20): the port reads ahead of its
//   decoding and keeps what it read on disk. Prints the lines per second
//   and the bytes it kept.
#include "alarms/intake/AppendAlarm.h"
#include "app/Station.h"
#include "ports/PortControls.h"
#include "ports/cPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

int textBurst(long lines, long lineMicroseconds)
{
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    for (const char* folder : {"Settings", "LogFiles", "Data"})
        QDir().mkpath(QString::fromStdString(data + folder));
    const quint16 tcpPort = freeTcpPort();
    {
        QFile ini(QString::fromStdString(data + "Settings/PortBench.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(("[General]\r\nPortType=TCPS\r\nMessageFormat=2\r\nWrapWithSTXETX=0\r\n"
                   "BindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                   std::to_string(tcpPort) + "\r\n")
                      .c_str());
    }
    ScopedStation station(data, data);
    auto port = std::make_shared<cPort>();
    if (!port->InitializePort("PortBench")) {
        std::fprintf(stderr, "port settings refused\n");
        return 1;
    }
    station->PortCollection.push_back(port);
    // Each line's alarm costs what the hook spends on it.
    long decoded = 0;
    SetAppendAlarmHookForTests([&](const AppendAlarmArgs&) {
        const auto until = Clock::now() + std::chrono::microseconds(lineMicroseconds);
        while (Clock::now() < until) {
        }
        ++decoded;
    });
    port->OpenPort();
    QTcpSocket sender;
    sender.connectToHost(QHostAddress::LocalHost, tcpPort);
    if (!sender.waitForConnected(3000)) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    std::string text;
    char line[48];
    for (long i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "%07ld Door %ld\n", 4700000 + i, i);
        text += line;
    }
    const QFileInfo kept(QString::fromStdString(data + "Data/PortBench.Received"));
    qint64 keptMost = 0;
    const auto start = Clock::now();
    sender.write(text.data(), qint64(text.size()));
    while (decoded < lines) {
        QCoreApplication::processEvents();
        if (sender.bytesToWrite() > 0)
            sender.waitForBytesWritten(0);
        QFileInfo now(kept);
        now.refresh();
        if (now.exists())
            keptMost = std::max(keptMost, now.size());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("text lines: %ld of %zu bytes, %ld us an alarm\n", lines, text.size(), lineMicroseconds);
    std::printf("lines per second: %.0f (at most %.0f with that cost an alarm)\n", double(lines) / seconds,
                lineMicroseconds > 0 ? 1e6 / double(lineMicroseconds) : 0.0);
    std::printf("kept input: at most %lld bytes on disk\n", static_cast<long long>(keptMost));
    SetAppendAlarmHookForTests({});
    port->ClosePort();
    station->PortCollection.clear();
    station->PortControlArrays.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "text")
        return textBurst(argc > 2 ? std::max(1L, std::atol(argv[2])) : 200000, argc > 3 ? std::atol(argv[3]) : 20);
    const long total = argc > 1 ? std::max(1L, std::atol(argv[1])) : 100000;
    const long window = argc > 2 ? std::max(1L, std::atol(argv[2])) : 1;

    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    QDir().mkpath(QString::fromStdString(data + "Settings"));
    QDir().mkpath(QString::fromStdString(data + "LogFiles"));

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 tcpPort = probe.serverPort();
    probe.close();
    {
        QFile ini(QString::fromStdString(data + "Settings/PortBench.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(("[General]\r\nPortType=TCPS\r\nMessageFormat=0\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                   std::to_string(tcpPort) + "\r\n")
                      .c_str());
    }

    ScopedStation station(data, data);
    const bool trace = argc > 3 && std::string(argv[3]) == "trace";
    station->ContinousDebugToFile = trace;
    auto port = std::make_shared<cPort>();
    if (!port->InitializePort("PortBench")) {
        std::fprintf(stderr, "port settings refused\n");
        return 1;
    }
    station->PortCollection.push_back(port);

    // The stand-in decoder: every complete STX..ETX telegram is cut from the
    // buffer and acknowledged at once.
    const std::string ack(1, '\x06');
    long decoded = 0;
    SetFramedDecoderForTests([&](cPort& p, const std::string&) {
        for (;;) {
            size_t stx = p.m_AlarmBuffer.find('\x02');
            if (stx == DecodeBuffer::npos) {
                p.m_AlarmBuffer.clear();
                return;
            }
            size_t etx = p.m_AlarmBuffer.find('\x03', stx);
            if (etx == DecodeBuffer::npos) {
                p.m_AlarmBuffer.erase_front(stx);
                return;
            }
            p.m_AlarmBuffer.erase_front(etx + 1);
            ++decoded;
            p.SendBytes(ack);
        }
    });

    port->OpenPort();
    if (!port->OpenPort()) {
        std::fprintf(stderr, "port did not open\n");
        return 1;
    }
    QTcpSocket sender;
    sender.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    sender.connectToHost(QHostAddress::LocalHost, tcpPort);
    if (!sender.waitForConnected(3000)) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    while (portControls().server(0)->State() != SocketControl::sckConnected)
        QCoreApplication::processEvents();

    // A 26-character telegram like a Robofon RBM600 one.
    const std::string telegram = std::string("\x02") + "  A2401011200" + std::string(1, '\0') + "A12345678" + "\x03" + "X";
    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(total));
    std::deque<Clock::time_point> inFlight;
    long sent = 0;
    long acked = 0;

    const auto start = Clock::now();
    while (acked < total) {
        while (sent < total && static_cast<long>(inFlight.size()) < window) {
            inFlight.push_back(Clock::now());
            sender.write(telegram.data(), static_cast<qint64>(telegram.size()));
            sender.flush();
            ++sent;
        }
        QCoreApplication::processEvents();
        if (sender.bytesAvailable() > 0) {
            QByteArray acks = sender.readAll();
            const auto now = Clock::now();
            for (char c : acks) {
                if (c != '\x06' || inFlight.empty())
                    continue;
                latencies.push_back(std::chrono::duration<double, std::milli>(now - inFlight.front()).count());
                inFlight.pop_front();
                ++acked;
            }
        }
        if (sender.state() != QAbstractSocket::ConnectedState) {
            std::fprintf(stderr, "connection lost after %ld chunks\n", acked);
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        size_t i = static_cast<size_t>(p * static_cast<double>(latencies.size() - 1));
        return latencies[i];
    };
    std::printf("chunks: %ld (in flight: %ld, trace file: %s), decoded telegrams: %ld\n", total, window,
                trace ? "on" : "off", decoded);
    std::printf("chunks per second: %.0f (target >= 20000)\n", static_cast<double>(total) / seconds);
    std::printf("send to acknowledgement: median %.3f ms, 99th percentile %.3f ms (target < 2 ms), max %.3f ms\n",
                percentile(0.5), percentile(0.99), latencies.back());

    SetFramedDecoderForTests({});
    port->ClosePort();
    station->PortCollection.clear();
    station->PortControlArrays.reset();
    return 0;
}
