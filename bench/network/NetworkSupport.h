#pragma once
// What the network rows share: the data folder of a server, the station
// started as a server, a Sur-Gard receiver timing its ACKs, clients that
// ask again and again or send what they are told, the system log's size
// and the figures' printing.
#include "BenchSupport.h"

#include "alarms/AlarmFiles.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "app/Station.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "network/LoginThrottle.h"
#include "network/StationClient.h"
#include "network/StationProtocol.h"
#include "network/StationRecords.h"
#include "network/UsersFile.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <thread>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr int kTranslations = 10;
constexpr int kObjects = 3000;
constexpr int kStoredAlarms = 10000;
constexpr int kClients = 8;

bool pump(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(100);
    }
    return true;
}

// The data folder: settings, a text port on UDP naming the ten
// translations, the translations and the stored alarms.
void buildDataFolder(const std::string& data, quint16 networkPort, quint16 textPort, quint16 surGardPort,
                     int objects = kObjects, int storedAlarms = kStoredAlarms, quint16 pagingPort = 0)
{
    QDir().mkpath(QString::fromStdString(data + "Settings"));
    QDir().mkpath(QString::fromStdString(data + "Data/Events"));
    WriteFileAtomic(data + "Settings/Orvane.INI",
                    "[General]\r\nLanguage=001\r\nMaxAlarms=" + std::to_string(std::max(20000, storedAlarms + 10000)) +
                        "\r\nMaxTestAlarms=" + std::to_string(std::max(20000, storedAlarms + 10000)) +
                        "\r\n"
                        "[NetWork]\r\nClientAddresses=127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,"
                    "127.0.0.7,127.0.0.8,127.0.0.9\r\nNetworkPort=" +
                        std::to_string(networkPort) + "\r\nNetworkKeepAliveInterval=0\r\n" +
                        (pagingPort ? "[Nimbus]\r\nPort=" + std::to_string(pagingPort) + "\r\nClientAddresses=127.0.0.1\r\n"
                                    : std::string()));
    std::string names;
    for (int t = 1; t <= kTranslations; ++t) {
        char name[8];
        std::snprintf(name, sizeof name, "T%02d", t);
        names += (t > 1 ? "," : "") + std::string(name);
        std::string table = "FORMAT=1,4,0,0,5,3\r\n";
        for (int id = 1000; id < 1000 + objects; ++id)
            table += std::to_string(id) + ";Object " + std::to_string(id) + " of " + name + ", Main Street " +
                     std::to_string(id % 97) + ";;;;;Customer " + std::to_string(id % 50) + ";;;;\r\n";
        WriteFileAtomic(data + "Settings/" + name + ".IDCode", table);
        WriteFileAtomic(data + "Settings/" + name + ".TypeCode", "001;1;Door forced;\r\n002;2;Smoke detector;\r\n");
    }
    WriteFileAtomic(data + "Settings/PortText.ini",
                    "[General]\r\nPortType=UDP\r\nPortNumber=" + std::to_string(textPort) +
                        "\r\nPortSetting=0.0.0.0\r\nBindSocketToAddress=127.0.0.1\r\nMessageFormat=2\r\n"
                        "WrapWithSTXETX=0\r\nPortDescription=Text lines\r\n[Translate]\r\nText=" +
                        names + "\r\n");
    // A Sur-Gard receiver, and a user whose password has the full hash.
    WriteFileAtomic(data + "Settings/PortSurGard.ini",
                    "[General]\r\nPortType=TCPS\r\nPortNumber=" + std::to_string(surGardPort) +
                        "\r\nBindSocketToAddress=127.0.0.1\r\nMessageFormat=13\r\nPortDescription=Sur-Gard\r\n");
    WriteFileAtomic(data + "Settings/Users.INI", "[Users]\r\nbench=Bench Operator,BO," + HashPassword("bench") + ",1\r\n");

    // The stored alarms, written as the station writes them.
    Station st(data, data);
    Station::setCurrent(&st);
    const VbDate now = Now();
    for (int i = 1; i <= storedAlarms; ++i) {
        cAlarm a;
        a.m_FilePointer = i;
        a.m_Status = i % 3 == 0 ? Closed : New;
        a.m_TimeStamp = now - 0.5 + double(i) / storedAlarms * 0.4;
        a.m_ArrivedTime = a.m_TimeStamp;
        a.m_AckedTime = a.m_Status == Closed ? a.m_TimeStamp + 0.001 : 0;
        a.m_AlarmCodeToStore = std::to_string(1000 + i % objects) + "001 stored " + std::to_string(i);
        a.m_AlarmCode = a.m_AlarmCodeToStore;
        a.m_ProtocolType = "Text";
        a.m_TranslatedPrio = "1";
        a.m_Prio = "1";
        a.m_TranslatedTypeCode = "Door forced";
        a.m_TranslatedIDCode = "Object " + std::to_string(1000 + i % objects) + " of T01, Main Street 1";
        a.m_TranslationFile = "T01";
        a.m_TypeCode = "001";
        a.m_IdCode = std::to_string(1000 + i % objects);
        a.m_PortDescription = "Text lines";
        a.m_Customer = "Customer 1";
        a.m_AlarmId = i;
        std::string bytes;
        a.WriteToDisk(bytes, 0);
        // Plain writes: the station's careful writer would look the growing
        // folder up for every file.
        std::ofstream(EventFilePath(i), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    Station::setCurrent(nullptr);
}

// A Sur-Gard receiver on the station's port: one record at a time, the next
// 50 ms after the one before was sent or as soon as its ACK came, whichever
// is later; the time from each record to its ACK. The receiver runs on a
// thread of its own, so that what this program does meanwhile (the clients
// it plays, run by meanwhile on this thread) does not count as the
// station's delay.
std::vector<double> receiverRecords(quint16 port, int seconds, const std::function<void()>& meanwhile)
{
    std::vector<double> acks;
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            const Clock::time_point start = Clock::now();
            for (int n = 0; Clock::now() - start < std::chrono::seconds(seconds); ++n) {
                char record[40];
                const int length =
                    std::snprintf(record, sizeof record, "5011 18%04dE13001%03d\x14", 1000 + n % 9000, n % 1000);
                const Clock::time_point sent = Clock::now();
                if (::send(fd, record, size_t(length), MSG_NOSIGNAL) != length)
                    break;
                pollfd ready{fd, POLLIN, 0};
                char ack[64];
                if (::poll(&ready, 1, 10000) != 1 || ::recv(fd, ack, sizeof ack, 0) <= 0)
                    break;
                acks.push_back(ms(Clock::now() - sent));
                std::this_thread::sleep_until(sent + std::chrono::milliseconds(50));
            }
        }
        if (fd >= 0)
            ::close(fd);
        done = true;
    });
    pump([&] {
        meanwhile();
        return done.load();
    }, (seconds + 30) * 1000);
    receiver.join();
    return acks;
}

// A client that asks the same thing again and again, each time once the
// answer to the one before is in; from its own address. It reads the frames'
// headers only and passes their payloads by, so that its own work stays
// small beside the station's. A slow client takes at most TakeBytes every
// TakeEveryMs (the system holds the rest back).
class Repeater {
public:
    Repeater(quint16 port, int type, std::string payload, int replyType, const QString& from = "127.0.0.1",
             qint64 takeBytes = 0, int takeEveryMs = 0)
        : m_request(EncodeFrame(type, payload)), m_replyType(replyType), m_takeBytes(takeBytes),
          m_takeEveryMs(takeEveryMs)
    {
        m_socket.bind(QHostAddress(from), 0);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (takeBytes > 0)
            m_socket.setReadBufferSize(takeBytes);
        m_since.start();
        if (m_socket.waitForConnected(5000))
            ask();
    }
    void keepComing()
    {
        if (m_takeEveryMs > 0 && m_since.elapsed() < m_takeEveryMs)
            return;
        m_since.restart();
        qint64 room = m_takeBytes > 0 ? m_takeBytes : std::numeric_limits<qint64>::max();
        char buffer[64 << 10];
        while (room > 0) {
            const qint64 n = m_socket.read(buffer, std::min<qint64>(room, sizeof buffer));
            if (n <= 0)
                break;
            bytes += uint64_t(n);
            room -= n;
            take(std::string_view(buffer, size_t(n)));
        }
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    int answers = 0;
    uint64_t bytes = 0;

private:
    void take(std::string_view data)
    {
        while (!data.empty()) {
            if (m_header.size() < FrameHeaderSize) {
                const size_t want = std::min(FrameHeaderSize - m_header.size(), data.size());
                m_header.append(data.substr(0, want));
                data.remove_prefix(want);
                if (m_header.size() == FrameHeaderSize)
                    m_rest = (uint32_t(uint8_t(m_header[1])) << 24) | (uint32_t(uint8_t(m_header[2])) << 16) |
                             (uint32_t(uint8_t(m_header[3])) << 8) | uint32_t(uint8_t(m_header[4]));
            } else {
                const size_t skip = size_t(std::min<uint64_t>(m_rest, data.size()));
                m_rest -= skip;
                data.remove_prefix(skip);
            }
            if (m_header.size() == FrameHeaderSize && m_rest == 0) {
                if (uint8_t(m_header[0]) == m_replyType) {
                    ++answers;
                    ask();
                }
                m_header.clear();
            }
        }
    }
    void ask()
    {
        m_socket.write(m_request.data(), qint64(m_request.size()));
        m_socket.flush();
    }
    QTcpSocket m_socket;
    std::string m_header;
    uint64_t m_rest = 0;
    std::string m_request;
    int m_replyType;
    qint64 m_takeBytes;
    int m_takeEveryMs;
    QElapsedTimer m_since;
};

// One station-protocol connection that sends what it is told and collects
// every frame it gets.
class WireClient {
public:
    explicit WireClient(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(5000);
    }
    void send(const std::string& bytes)
    {
        m_socket.write(bytes.data(), qint64(bytes.size()));
        m_socket.flush();
    }
    // Frames until one of the type has come (waiting at most ms).
    std::vector<FrameCutter::Frame> until(int type, int ms = 60000)
    {
        std::vector<FrameCutter::Frame> got;
        pump([&] {
            const QByteArray b = m_socket.readAll();
            m_cutter.Append(std::string_view(b.constData(), size_t(b.size())));
            FrameCutter::Frame f;
            while (m_cutter.Next(f) == FrameCutter::Result::Complete) {
                got.push_back(f);
                if (f.Type == type)
                    return true;
            }
            return false;
        }, ms);
        return got;
    }
    void drain()
    {
        const QByteArray b = m_socket.readAll();
        m_cutter.Append(std::string_view(b.constData(), size_t(b.size())));
        FrameCutter::Frame f;
        while (m_cutter.Next(f) == FrameCutter::Result::Complete) {
        }
    }

private:
    QTcpSocket m_socket;
    FrameCutter m_cutter;
};

// Starts the station headless and waits until its server hands out every
// alarm (it answers once all are loaded), each try waiting answerMs; false,
// the station ended and the reason told, when it does not.
bool startServingStation(QProcess& station, const QString& program, const QString& folder, quint16 networkPort,
                         const char* which, int answerMs)
{
    if (!startHeadlessStation(station, program, folder)) {
        std::fprintf(stderr, "the %s station did not start\n", which);
        return false;
    }
    for (int attempt = 0; attempt < 600; ++attempt) {
        WireClient probe(networkPort);
        probe.send(EncodeFrame(StationMessage::ALLEVENTS, {}));
        if (!probe.until(StationMessage::CLOSEPENDING, answerMs).empty())
            return true;
        QThread::msleep(100);
    }
    std::fprintf(stderr, "the %s station did not answer\n", which);
    station.kill();
    return false;
}

// The record with its status (its third field) changed.
std::string withStatus(std::string record, int16_t status)
{
    record[6] = char((status >> 8) & 0xFF);
    record[7] = char(status & 0xFF);
    return record;
}

// The bytes of the system-log day files of a data folder.
uint64_t logBytes(const std::string& data)
{
    uint64_t n = 0;
    for (const QFileInfo& f : QDir(QString::fromStdString(data + "LogFiles")).entryInfoList({"*.LOG"}, QDir::Files))
        n += uint64_t(f.size());
    return n;
}

// A connection to 127.0.0.1:port from the address, closed at once; false
// when it could not be made.
bool connectAndClose(const char* from, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    const bool made = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
                      ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0;
    // A reset: nothing left waiting on this side.
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
    return made;
}

void printSlowest(const char* title, const std::vector<double>& acks)
{
    std::printf("    %-74s slowest ACK %7.1f ms, p99 %6.1f ms (%zu records; target slowest < 100 ms)\n", title,
                acks.empty() ? 0.0 : *std::max_element(acks.begin(), acks.end()), percentile(acks, 0.99),
                acks.size());
    std::fflush(stdout);
}

void printAcks(const char* title, const std::vector<double>& acks)
{
    std::printf("    %s: %zu records, ACK after p50 %.2f ms, p99 %.2f ms, max %.2f ms (target p99 < 50 ms)\n", title,
                acks.size(), percentile(acks, 0.5), percentile(acks, 0.99),
                acks.empty() ? 0.0 : *std::max_element(acks.begin(), acks.end()));
}

// Sends what fits at once (no signal for a closed peer) and takes what came
// back, so the station's answers do not hold its intake back; false once the
// station closed the connection.
bool sendAndDrain(int fd, const std::string& bytes)
{
    ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

int connectedTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace
