#pragma once
// The operators' record under floods, on a server of its own each:
//   a. an operator's login while 2,000 addresses send wrong LOGINs and close
//      their connections 2 s later: the time to its answer (target under
//      2 s on a quiet machine);
//   b. the system log's growth while 10,000 alarms come with the paging link
//      listening and no paging system connected (target under 200 KB; the
//      alarms' own day-file lines are in the alarm day files, not counted).
// "bench_network record-rows" runs only these.
#include "NetworkSupport.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <utility>

namespace orvane::bench {

// Sets one line "Key=..." of the data folder's Orvane.INI.
inline void setOrvaneKey(const std::string& data, const std::string& key, const std::string& value)
{
    std::string ini;
    ReadWholeFile(data + "Settings/Orvane.INI", ini);
    const size_t at = ini.find("\n" + key + "=");
    if (at == std::string::npos)
        return;
    const size_t end = ini.find("\r\n", at + 1);
    ini.replace(at + 1, end - at - 1, key + "=" + value);
    WriteFileAtomic(data + "Settings/Orvane.INI", ini);
}

// Wrong LOGINs from 2,000 loopback addresses on a thread of its own, some
// 500 connections a second, each sending three and closing 2 s later.
class WrongLoginFlood {
public:
    explicit WrongLoginFlood(quint16 port) : m_port(port) {}
    ~WrongLoginFlood() { stop(); }
    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    long connections() const { return m_connections; }

private:
    void run()
    {
        std::string three;
        for (int i = 0; i < 3; ++i)
            three += EncodeFrame(StationMessage::LOGIN, EncodeString16("bench") + EncodeString16("wrong"));
        std::deque<std::pair<int64_t, int>> open;
        QElapsedTimer clock;
        clock.start();
        for (long n = 0; !m_stop; ++n) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0) {
                sockaddr_in from{}, to{};
                from.sin_family = to.sin_family = AF_INET;
                const long i = n % 2000;
                ::inet_pton(AF_INET, ("127.3." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250)).c_str(),
                            &from.sin_addr);
                ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
                to.sin_port = htons(m_port);
                if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
                    ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
                    ::send(fd, three.data(), three.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                    open.emplace_back(clock.elapsed(), fd);
                    ++m_connections;
                } else {
                    ::close(fd);
                }
            }
            while (!open.empty() && clock.elapsed() - open.front().first >= 2000) {
                ::close(open.front().second);
                open.pop_front();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (const auto& [since, fd] : open)
            ::close(fd);
    }

    quint16 m_port;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_connections{0};
};

inline int loginUnderAWrongLoginFlood(const QString& program)
{
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 networkPort = freeTcpPort();
    buildDataFolder(data, networkPort, freeUdpPort(), freeTcpPort(), 100, 100);
    setOrvaneKey(data, "ClientAddresses", "*");
    QProcess station;
    if (!startServingStation(station, program, dataDir.path(), networkPort, "login", 10000))
        return 1;
    std::printf("\na. an operator's login while 2,000 addresses send wrong LOGINs (3 each, closing 2 s later):\n");
    // The operator's station is connected before the flood, as a client
    // station stays connected.
    WireClient op(networkPort);
    op.send(EncodeFrame(StationMessage::NETWORK_PROTOCOLVERSION, {}));
    op.until(StationMessage::NETWORK_PROTOCOLVERSION);
    WrongLoginFlood flood(networkPort);
    flood.start();
    for (int round = 0; round < 5; ++round) {
        pump([] { return false; }, 3000);
        QElapsedTimer t;
        t.start();
        op.send(EncodeFrame(StationMessage::LOGIN, EncodeString16("bench") + EncodeString16("bench")));
        bool accepted = false;
        for (const FrameCutter::Frame& f : op.until(StationMessage::LOGIN, 60000))
            accepted = accepted || f.Type == StationMessage::LOGIN;
        std::printf("    login %d: %s after %6.0f ms (%ld connections of the flood so far; target < 2000 ms)\n",
                    round + 1, accepted ? "accepted" : "NOT answered", double(t.elapsed()), flood.connections());
        std::fflush(stdout);
        op.send(EncodeFrame(StationMessage::LOGOUT, {}));
        op.until(StationMessage::LOGOUT);
    }
    flood.stop();
    station.terminate();
    station.waitForFinished(30000);
    return 0;
}

inline int alarmsWithoutAPagingSystem(const QString& program)
{
    constexpr int kAlarms = 10000;
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 networkPort = freeTcpPort();
    const quint16 textPort = freeUdpPort();
    buildDataFolder(data, networkPort, textPort, freeTcpPort(), 100, 100, freeTcpPort());
    QProcess station;
    if (!startServingStation(station, program, dataDir.path(), networkPort, "paging", 10000))
        return 1;
    // The receiver ports open on the port timer's first tick.
    pump([] { return false; }, 2000);
    std::printf("\nb. %d alarms with the paging link listening and no paging system connected:\n", kAlarms);
    const uint64_t before = logBytes(data);
    QUdpSocket sender;
    for (int i = 0; i < kAlarms; ++i) {
        const std::string text = std::to_string(1000 + i % 100) + "001 Door forced " + std::to_string(i) + "\n";
        sender.writeDatagram(text.data(), qint64(text.size()), QHostAddress::LocalHost, textPort);
        if (i % 50 == 49)
            pump([] { return false; }, 5);
    }
    // Every alarm is in once the server hands out all of them.
    QElapsedTimer t;
    t.start();
    size_t alarms = 0;
    while (t.elapsed() < 120000 && alarms < size_t(kAlarms) + 100) {
        WireClient probe(networkPort);
        probe.send(EncodeFrame(StationMessage::ALLEVENTS, {}));
        alarms = 0;
        for (const FrameCutter::Frame& f : probe.until(StationMessage::CLOSEPENDING, 30000))
            alarms += f.Type == StationMessage::INITIALEVENT;
        if (alarms < size_t(kAlarms) + 100)
            pump([] { return false; }, 500);
    }
    const uint64_t grown = logBytes(data) - before;
    std::printf("    %zu alarms stored; the system log grew by %.1f KB (target < 200 KB)\n", alarms - 100,
                double(grown) / 1024);
    std::fflush(stdout);
    station.terminate();
    station.waitForFinished(30000);
    return 0;
}

inline int networkRecordRows(const QString& program)
{
    const int a = loginUnderAWrongLoginFlood(program);
    const int b = alarmsWithoutAPagingSystem(program);
    return a != 0 ? a : b;
}

} // namespace orvane::bench
