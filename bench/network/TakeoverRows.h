#pragma once
// A receiver port taken over again and again by a newer connection: a
// sender sends one record at a time and waits for each answer, taking the
// port over again whenever it finds its connection closed; every 0.3 to
// 1.0 s a second connection opens and sends 200 records in one write. On
// the Sur-Gard port (one record, one ACK) and on the SOS Access v4 port (a
// request a connection, each answered with its reference). Prints how many
// records were answered, how many of those were not stored (target 0), how
// many were stored twice, and how many answers went to a connection that
// had not sent their record (target 0).
#include "NetworkSupport.h"
#include "RecordRows.h"

#include <cerrno>
#include <deque>
#include <random>

namespace {

// One connection of the senders: the records it sent, in order, and what it
// got back.
struct TakeoverConnection {
    int fd = -1;
    std::vector<int> sent;
    std::string got;
    bool open = false;
};

// What a kind of receiver sends and answers.
struct TakeoverKind {
    const char* name;
    std::string portFile;  // the port's settings after PortNumber
    std::function<std::string(int)> record;
    bool oneRequestAConnection;
    // The records an answer text confirms, in order: their numbers, or -1
    // where an answer names none (it answers the oldest not yet answered).
    std::function<std::vector<int>(const std::string&)> confirmed;
    // The number of the record an alarm came from; -1 for none.
    std::function<int(const cAlarm&)> recordOf;
};

inline std::string takeoverNumber(int n) { return std::to_string(800000 + n); }

inline int numberIn(const std::string& text)
{
    const size_t at = text.find("8");
    if (at == std::string::npos || at + 6 > text.size())
        return -1;
    return std::atoi(text.substr(at, 6).c_str()) - 800000;
}

inline std::vector<TakeoverKind> takeoverKinds()
{
    return {
        {"Sur-Gard, one ACK a record",
         "MessageFormat=13\r\nPortDescription=Sur-Gard\r\n",
         [](int n) { return "5011 18" + takeoverNumber(n) + "E13001001\x14"; }, false,
         [](const std::string& got) {
             std::vector<int> records;
             for (char c : got)
                 if (c == 0x06)
                     records.push_back(-1);
             return records;
         },
         [](const cAlarm& a) { return a.m_RawAlarmCode.size() > 13 ? numberIn(a.m_RawAlarmCode.substr(7)) : -1; }},
        {"SOS Access v4, a request a connection",
         "MessageFormat=9\r\nPortDescription=SOS Access\r\n",
         [](int n) {
             return "<AlarmRequest><Reference>" + takeoverNumber(n) + "</Reference><TransmitterCode>" +
                    takeoverNumber(n) + "</TransmitterCode><EventCode>10</EventCode><EventText>Help</EventText>"
                                        "</AlarmRequest>";
         },
         true,
         [](const std::string& got) {
             std::vector<int> records;
             for (size_t at = got.find("<alarmresponse>"); at != std::string::npos;
                  at = got.find("<alarmresponse>", at + 1)) {
                 const size_t reference = got.find("<reference>", at);
                 const size_t status = got.find("<status>", at);
                 if (reference != std::string::npos && status != std::string::npos &&
                     got.compare(status + 8, 2, "0<") == 0)
                     records.push_back(std::atoi(got.c_str() + reference + 11) - 800000);
             }
             return records;
         },
         [](const cAlarm& a) { return numberIn(a.m_AlarmCode); }},
    };
}

inline int takeoverConnect(quint16 port)
{
    const int fd = connectedTo(port);
    if (fd >= 0) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

// Takes what has come on the connection; notes when the station closed it.
inline void takeoverRead(TakeoverConnection& c)
{
    char buffer[65536];
    while (c.open) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            c.got.append(buffer, size_t(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            ::close(c.fd);
            c.open = false;
        }
        break;
    }
}

inline int takeoverRow(const QString& program, const TakeoverKind& kind, int takeovers)
{
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 networkPort = freeTcpPort();
    const quint16 receiverPort = freeTcpPort();
    buildDataFolder(data, networkPort, freeUdpPort(), freeTcpPort(), 100, 100);
    // Room for every record: none is trimmed away.
    setOrvaneKey(data, "MaxAlarms", "1000000");
    WriteFileAtomic(data + "Settings/PortTakeover.ini",
                    "[General]\r\nPortType=TCPS\r\nPortNumber=" + std::to_string(receiverPort) +
                        "\r\nBindSocketToAddress=127.0.0.1\r\n" + kind.portFile);
    QProcess station;
    if (!startServingStation(station, program, dataDir.path(), networkPort, "takeover", 10000))
        return 1;

    // A deque: a connection opened does not move the others.
    std::deque<TakeoverConnection> connections;
    std::atomic<bool> done{false};
    std::thread senders([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> pause(300, 1000);
        int next = 0;
        auto open = [&]() -> TakeoverConnection& {
            connections.push_back({});
            TakeoverConnection& c = connections.back();
            c.fd = takeoverConnect(receiverPort);
            c.open = c.fd >= 0;
            return c;
        };
        auto readAll = [&] {
            for (TakeoverConnection& c : connections)
                takeoverRead(c);
        };
        size_t single = std::numeric_limits<size_t>::max();
        for (int round = 0; round < takeovers; ++round) {
            const Clock::time_point until = Clock::now() + std::chrono::milliseconds(pause(random));
            while (Clock::now() < until) {
                // One record, and its answer (or the end of its connection).
                if (kind.oneRequestAConnection || single >= connections.size() || !connections[single].open) {
                    if (open().fd < 0) {
                        std::fprintf(stderr, "    the port took no connection (its number taken by another "
                                             "program, or the station gone)\n");
                        done = true;
                        return;
                    }
                    single = connections.size() - 1;
                }
                TakeoverConnection& c = connections[single];
                const std::string record = kind.record(next);
                c.sent.push_back(next++);
                ::send(c.fd, record.data(), record.size(), MSG_NOSIGNAL);
                const size_t before = c.got.size();
                const Clock::time_point give = Clock::now() + std::chrono::seconds(10);
                while (c.open && c.got.size() == before && Clock::now() < give) {
                    pollfd ready{c.fd, POLLIN, 0};
                    ::poll(&ready, 1, 5);
                    readAll();
                }
                if (kind.oneRequestAConnection) {
                    while (c.open && Clock::now() < give) {
                        pollfd ready{c.fd, POLLIN, 0};
                        ::poll(&ready, 1, 5);
                        readAll();
                    }
                }
            }
            // A newer connection with 200 records in one write.
            TakeoverConnection& burst = open();
            std::string bytes;
            for (int i = 0; i < 200; ++i) {
                bytes += kind.record(next);
                burst.sent.push_back(next++);
            }
            ::send(burst.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            readAll();
        }
        // What is still open is closed by the stop; its answers are read then.
        done = true;
    });
    pump([&] { return done.load(); }, (takeovers * 20 + 60) * 1000);
    senders.join();
    station.terminate();
    station.waitForFinished(60000);
    for (TakeoverConnection& c : connections) {
        for (int i = 0; i < 200 && c.open; ++i) {
            takeoverRead(c);
            if (c.open)
                QThread::msleep(5);
        }
        if (c.open)
            ::close(c.fd);
    }

    std::map<int, int> stored;
    {
        ScopedStation st(data);
        std::string bytes;
        for (const QString& name :
             QDir(QString::fromStdString(data + "Data/Events")).entryList({"*.eve", "*.EVE"}, QDir::Files)) {
            cAlarm a;
            if (ReadWholeFile(data + "Data/Events/" + name.toStdString(), bytes) && a.ReadFromDisk(bytes, 1) > 0)
                if (const int n = kind.recordOf(a); n >= 0)
                    ++stored[n];
        }
    }
    size_t records = 0, answered = 0, notStored = 0, wrongConnection = 0, twice = 0;
    for (const TakeoverConnection& c : connections) {
        records += c.sent.size();
        const std::vector<int> confirmed = kind.confirmed(c.got);
        for (size_t i = 0; i < confirmed.size(); ++i) {
            const int n = confirmed[i] >= 0 ? confirmed[i] : (i < c.sent.size() ? c.sent[i] : -1);
            if (n < 0 || std::find(c.sent.begin(), c.sent.end(), n) == c.sent.end()) {
                ++wrongConnection;
                continue;
            }
            ++answered;
            if (stored[n] == 0)
                ++notStored;
        }
    }
    for (const auto& [n, count] : stored)
        twice += count > 1;
    std::printf("    %-40s %zu connections, %zu records sent, %zu answered: %zu answered and not stored (target 0), "
                "%zu answers on a connection that did not send their record (target 0), %zu records stored twice\n",
                kind.name, connections.size(), records, answered, notStored, wrongConnection, twice);
    std::fflush(stdout);
    return notStored == 0 && wrongConnection == 0 ? 0 : 1;
}

inline int takeoverRows(const QString& program)
{
    std::printf("\n14. a sender one record at a time, and every 0.3-1.0 s a newer connection taking the port over "
                "with 200 records in one write (15 takeovers):\n");
    int failed = 0;
    for (const TakeoverKind& kind : takeoverKinds())
        failed += takeoverRow(program, kind, 15);
    return failed == 0 ? 0 : 1;
}

} // namespace
