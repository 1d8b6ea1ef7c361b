// The server station under its client stations: the real orvane program runs
// headless as a network server on a data folder with 10,000 stored alarms
// and 10 translations of 3,000 objects each, fed by a text receiver port on
// loopback. Client stations are station-protocol connections of this program.
//
// Prints, with their targets:
//   1. the time from asking to having the full initial data (translation tree
//      and translations) and all events, for one client (target < 300 ms);
//   2. eight clients joining at once (version, main settings, initial data,
//      all events) until all have everything (target < 5 s);
//   3. at 50 new alarms a second, the time from a telegram to its NEWEVENT
//      at each of eight clients, 99th percentile (target < 50 ms);
//   4. the same with one of the eight connected but never reading: the other
//      seven's figure, and the server's memory; then that client keeps asking
//      for all events without reading (its requests wait until it reads), and
//      the server's peak memory shows the bound;
//   5. one client station's full join, made by this program's own client
//      code as a client's start-up makes it (connect, protocol version, main
//      settings, translation tree and translations, all alarms into both
//      alarm lists): the time from connect to filled lists (target < 2 s)
//      and the longest wait of a single request (target: at most half of
//      NetworkTimeout).
//   6. a Sur-Gard receiver's records, 20 a second, each sent when the one
//      before was acknowledged: the time from a record to its ACK, median
//      and 99th percentile, first with no login under way, then while one
//      client station sends valid logins of a user with a full-strength
//      password hash as fast as the server answers them, then while eight
//      client stations from eight addresses do so (each address has its own
//      burst, so the password worker is busy for seconds) (target p99 <
//      50 ms); and how many of those logins were answered.
//   7. on a second server with 100,000 objects (10 translations of 10,000),
//      20,000 stored alarms and maps of 40 MB, 5 MB and a folder of 3,000,
//      the slowest of a Sur-Gard receiver's acknowledgements (and the 99th
//      percentile) while clients ask much of it (target: slowest < 100 ms):
//      a client without a login reading the 40 MB map again and again, the
//      same map read by a client that takes 1 MB a second (and the server's
//      memory meanwhile), eight clients reading the 5 MB map again and
//      again, file lists of the 3,000 maps with long patterns, a logged-in
//      client closing 5,000 alarms in one message and then archiving them,
//      eight clients asking for the initial data (100,000 objects) and eight
//      for all alarms (20,000) again and again; and how long a stop takes
//      right after a client sent 20,000 alarm closes in one message;
//   8. the bytes the system log grows by during 10 s of one admitted address
//      connecting and closing in a loop (station network and paging link by
//      turns), and during 10 s of refused connections from 2,000 addresses
//      (target < 100 KB each);
//   9. on a third server with a folder of 10,000 maps, the slowest of a
//      Sur-Gard receiver's acknowledgements while eight clients list that
//      folder again and again (target: slowest < 100 ms).
//  12. a start with a GSM modem that never answers listed ahead of a
//      Sur-Gard port: the time from the program's start to the ACK of the
//      receiver's first heartbeat, without and with the modem (target
//      < 2 s).
//  13. the operators' record and the outsiders' lines, on a server of their
//      own: a logged-in client closes 1,000 alarms in one message while
//      2,000 addresses send the text receiver datagrams it refuses for the
//      given seconds: the closing lines written (target: all 1,000) and what
//      the flood grew the log by (target < 200 KB in 10 s); then an HTTP
//      event queue answers every poll with "ERROR:" and 1 MiB of text for
//      the given seconds: what the log grew by (target < 20 KB) and the
//      longest turn of the station's loop its hold watch saw (target
//      < 50 ms).
//
// Usage: bench_network [seconds of alarms per phase] (default 10) ["scans":
// step 9 alone; "record": step 13 alone]; "bench_network silent-modem":
// step 12 alone. The data
// folder is made under TMPDIR; the station writes
// every alarm's file before its next alarm, so a disk that other programs
// keep busy shows in the figures (TMPDIR=/dev/shm leaves the disk out).
#include "BenchSupport.h"

#include "alarms/AlarmFiles.h"
#include "alarms/cAlarm.h"
#include "alarms/cTranslate.h"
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

// One client station as the server sees it: requests one at a time, frames
// cut as they come, NEWEVENT arrivals noted with their time.
class BenchClient {
public:
    explicit BenchClient(const QElapsedTimer& clock) : m_clock(clock)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { onData(); });
    }
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return m_socket.waitForConnected(5000);
    }
    void send(int type, const std::string& payload = {})
    {
        const std::string f = EncodeFrame(type, payload);
        m_socket.write(f.data(), qint64(f.size()));
        m_socket.flush();
    }
    // Sends a request and counts its reply when it comes (CLOSEPENDING for
    // the two data requests).
    void request(int type, const std::string& payload = {})
    {
        m_waitingFor = type == StationMessage::INITIALDATA || type == StationMessage::ALLEVENTS
                           ? int(StationMessage::CLOSEPENDING)
                           : type;
        m_replied = false;
        send(type, payload);
    }
    bool replied() const { return m_replied; }
    // The joining sequence of a client station, each step after the reply
    // to the one before; done() once all events are in.
    void startJoin()
    {
        m_joinStep = 0;
        nextJoinStep();
    }
    bool joined() const { return m_joinStep == 4; }
    void stopReading()
    {
        m_reading = false;
        m_socket.setReadBufferSize(1);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Arrival times (ms on the bench clock) of the NEWEVENTs by sequence number.
    std::map<int, double> arrivals;
    size_t alarmsReceived = 0;

private:
    void nextJoinStep()
    {
        switch (m_joinStep) {
        case 0: request(StationMessage::NETWORK_PROTOCOLVERSION); break;
        case 1: request(StationMessage::READTEXTFILE, EncodeString16("Settings\\Orvane.ini")); break;
        case 2: request(StationMessage::INITIALDATA); break;
        case 3: request(StationMessage::ALLEVENTS); break;
        default: break;
        }
    }
    void onData()
    {
        if (!m_reading)
            return;
        const QByteArray b = m_socket.readAll();
        m_cutter.Append(std::string_view(b.constData(), size_t(b.size())));
        FrameCutter::Frame f;
        while (m_cutter.Next(f) == FrameCutter::Result::Complete) {
            if (f.Type == StationMessage::INITIALEVENT)
                ++alarmsReceived;
            if (f.Type == StationMessage::NEWEVENT) {
                // The alarm code to store is the first text of the record.
                PayloadReader in(f.Payload);
                in.DecodeLong();
                for (int k = 0; k < 4; ++k)
                    in.DecodeInteger();
                for (int k = 0; k < 3; ++k)
                    in.DecodeDateTime();
                const std::string code = in.DecodeString16();
                const size_t at = code.find(" n");
                if (at != std::string::npos)
                    arrivals[std::atoi(code.c_str() + at + 2)] = double(m_clock.nsecsElapsed()) / 1e6;
            }
            if (f.Type == m_waitingFor) {
                m_waitingFor = -1;
                m_replied = true;
                if (m_joinStep >= 0 && m_joinStep < 4) {
                    ++m_joinStep;
                    nextJoinStep();
                }
            }
        }
    }

    const QElapsedTimer& m_clock;
    QTcpSocket m_socket;
    FrameCutter m_cutter;
    int m_waitingFor = -1;
    bool m_replied = false;
    int m_joinStep = -1;
    bool m_reading = true;
};

struct AlarmRun {
    std::vector<double> latencies;  // ms, every (alarm, reading client) pair
    int sent = 0;
    int missing = 0;
};

// Sends text telegrams at 50 a second for the given time and collects, for
// each reading client, the time from the telegram to its NEWEVENT.
AlarmRun alarmsAtFiftyPerSecond(quint16 textPort, std::vector<std::unique_ptr<BenchClient>>& clients,
                                const std::vector<bool>& reading, int seconds, int& sequence,
                                const QElapsedTimer& clock, int alarms = 0)
{
    AlarmRun run;
    QUdpSocket sender;
    std::map<int, double> sentAt;
    const int total = alarms > 0 ? alarms : seconds * 50;
    const double start = double(clock.nsecsElapsed()) / 1e6;
    while (run.sent < total) {
        const double due = start + run.sent * 20.0;
        pump([&] { return double(clock.nsecsElapsed()) / 1e6 >= due; }, 1000);
        const int n = ++sequence;
        const std::string line = std::to_string(1000 + n % kObjects) + "001 n" + std::to_string(n) + "\n";
        sentAt[n] = double(clock.nsecsElapsed()) / 1e6;
        sender.writeDatagram(line.data(), qint64(line.size()), QHostAddress::LocalHost, textPort);
        ++run.sent;
    }
    pump([&] {
        for (size_t c = 0; c < clients.size(); ++c)
            if (reading[c] && clients[c]->arrivals.size() < sentAt.size())
                return false;
        return true;
    }, 5000);
    for (size_t c = 0; c < clients.size(); ++c) {
        if (!reading[c])
            continue;
        for (const auto& [n, at] : sentAt) {
            const auto got = clients[c]->arrivals.find(n);
            if (got == clients[c]->arrivals.end())
                ++run.missing;
            else {
                run.latencies.push_back(got->second - at);
            }
        }
        clients[c]->arrivals.clear();
    }
    return run;
}

void printRun(const char* title, const AlarmRun& run)
{
    std::printf("%s\n    %d alarms, %zu arrivals measured, %d missing: p50 %.2f ms, p99 %.2f ms, max %.2f ms "
                "(target p99 < 50 ms)\n",
                title, run.sent, run.latencies.size(), run.missing, percentile(run.latencies, 0.5),
                percentile(run.latencies, 0.99),
                run.latencies.empty() ? 0.0 : *std::max_element(run.latencies.begin(), run.latencies.end()));
}

// One client station's join, in this program: its own station and list
// models, the client code of the program. Returns false when the join did
// not complete.
struct JoinFigures {
    double connectMs = 0, versionMs = 0, settingsMs = 0, initialDataMs = 0, allEventsMs = 0, totalMs = 0;
    double longestRequestMs = 0;
    size_t alarms = 0, objects = 0, rows = 0;
};

bool clientJoin(quint16 networkPort, JoinFigures& out)
{
    QTemporaryDir dir;
    const std::string data = dir.path().toStdString() + "/";
    QDir().mkpath(QString::fromStdString(data + "Settings/Temp"));
    // The alarm lists' columns as a monitoring room might set them.
    WriteFileAtomic(data + "Settings/Orvane.INI",
                    "[ListView_UnAcked]\r\nColumns=NUMBER,DATE,TIME,TRPRIO,TRIDCODE,TRTYPECODE,ALARMCODETOSTORE\r\n"
                    "[ListView_Acked]\r\nColumns=NUMBER,ACKDATE,ACKTIME,TRPRIO,TRIDCODE,TRTYPECODE,USER\r\n");
    ScopedStation scoped(data, data);
    Station& st = *scoped;
    st.IsNetworkClient = true;
    st.ServerAddress = "127.0.0.1";
    st.NetworkPort = networkPort;
    InstallAlarmListViews(st);
    SetupAlarmListColumns(*st.ListView_Unacked, "ListView_UnAcked");
    SetupAlarmListColumns(*st.ListView_Acked, "ListView_Acked");
    StationClient& client = StartStationClient(st.ServerAddress, st.NetworkPort);
    InstallClientStationHooks();

    QElapsedTimer total, step;
    total.start();
    auto lap = [&](double& ms) {
        ms = double(step.nsecsElapsed()) / 1e6;
        out.longestRequestMs = std::max(out.longestRequestMs, ms);
    };
    step.start();
    const bool connected = client.ClearAlarmsAndReconnect();
    out.connectMs = double(step.nsecsElapsed()) / 1e6;
    bool ok = connected;
    if (ok) {
        step.restart();
        ok = client.CheckProtocolVersion();
        lap(out.versionMs);
    }
    if (ok) {
        step.restart();
        StationClient::Reply reply;
        ok = client.NetworkRequest(StationMessage::READTEXTFILE, EncodeString16("Settings\\Orvane.ini"), &reply);
        st.ServerIniText = reply.Text;
        lap(out.settingsMs);
    }
    if (ok) {
        step.restart();
        client.ReloadInitialDataFromServer();
        lap(out.initialDataMs);
        step.restart();
        client.RequestAllEvents();
        lap(out.allEventsMs);
    }
    out.totalMs = double(total.nsecsElapsed()) / 1e6;
    out.alarms = st.AlarmCollection.size();
    for (const auto& t : st.TranslationCollection)
        out.objects += t->m_IdCodes.size();
    out.rows = size_t(st.ListView_Unacked->rows() + st.ListView_Acked->rows());
    ok = ok && !st.NetworkDisconnected;
    StopStationClient();
    SetStationFiles(nullptr);
    return ok;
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

// Client stations that send valid logins as fast as the server answers
// them, each from an address of its own (127.0.0.2 on).
class LoginFlood {
public:
    LoginFlood(quint16 port, int clients)
    {
        for (int i = 0; i < clients; ++i) {
            auto c = std::make_unique<Client>();
            c->socket.bind(QHostAddress(QString("127.0.0.%1").arg(2 + i)), 0);
            c->socket.connectToHost(QHostAddress::LocalHost, port);
            if (c->socket.waitForConnected(5000))
                m_clients.push_back(std::move(c));
        }
    }
    // Takes the answers and keeps a few logins of each client waiting.
    void keepComing()
    {
        static const std::string login =
            EncodeFrame(StationMessage::LOGIN, EncodeString16("bench") + EncodeString16("bench"));
        for (auto& c : m_clients) {
            const QByteArray b = c->socket.readAll();
            c->cutter.Append(std::string_view(b.constData(), size_t(b.size())));
            FrameCutter::Frame f;
            while (c->cutter.Next(f) == FrameCutter::Result::Complete)
                if (f.Type == StationMessage::LOGIN || f.Type == StationMessage::LOGOUT) {
                    ++c->answered;
                    ++answered;
                    accepted += f.Type == StationMessage::LOGIN ? 1 : 0;
                }
            while (c->sent - c->answered < 8) {
                c->socket.write(login.data(), qint64(login.size()));
                ++c->sent;
            }
            c->socket.flush();
        }
    }
    size_t clients() const { return m_clients.size(); }
    int answered = 0, accepted = 0;

private:
    struct Client {
        QTcpSocket socket;
        FrameCutter cutter;
        int sent = 0, answered = 0;
    };
    std::vector<std::unique_ptr<Client>> m_clients;
};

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

// Phases 7 and 8, on a server of their own.
int requestsAndFloods(const QString& program, int seconds)
{
    constexpr int kBigObjects = 10000;
    constexpr int kBigAlarms = 20000;
    constexpr int kMaps = 3000;
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 networkPort = freeTcpPort();
    const quint16 textPort = freeUdpPort();
    const quint16 surGardPort = freeTcpPort();
    const quint16 pagingPort = freeTcpPort();
    std::printf("\nbuilding a second data folder: %d stored alarms, %d translations of %d objects, maps of 40 MB "
                "and 5 MB and %d more\n",
                kBigAlarms, kTranslations, kBigObjects, kMaps);
    std::fflush(stdout);
    buildDataFolder(data, networkPort, textPort, surGardPort, kBigObjects, kBigAlarms, pagingPort);
    std::string map(size_t(40) << 20, '\0');
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = char((i * 2654435761u) >> 24);
    writeFile(data + "Maps/Large.bmp", map);
    writeFile(data + "Maps/Five.bmp", map.substr(0, size_t(5) << 20));
    for (int i = 0; i < kMaps; ++i)
        writeFile(data + "Maps/Many/Plan of the care home, wing " + std::to_string(i % 7) + ", floor " +
                      std::to_string(i) + ".bmp",
                  "BM small plan");
    ::sync();

    // Started once all alarms are loaded.
    QProcess station;
    if (!startServingStation(station, program, dataDir.path(), networkPort, "second", 60000))
        return 1;
    std::printf("7. a Sur-Gard receiver's records, one every 50 ms, each waiting for its ACK, for %d s each, "
                "while:\n",
                seconds);
    // The first alarm after a start also pays for the first look into the
    // folder of 20,000 alarm files; it is shown on its own.
    printSlowest("the first second after the start", receiverRecords(surGardPort, 1, [] {}));
    printSlowest("nothing else happens", receiverRecords(surGardPort, seconds, [] {}));

    const auto underRepeaters = [&](const char* title, std::vector<std::unique_ptr<Repeater>>& clients) {
        const std::vector<double> acks = receiverRecords(surGardPort, seconds, [&] {
            for (auto& c : clients)
                c->keepComing();
        });
        int answers = 0;
        for (const auto& c : clients)
            answers += c->answers;
        printSlowest(title, acks);
        std::printf("      %d answers\n", answers);
        clients.clear();
        pump([] { return false; }, 500);
    };
    const std::string largeMap = EncodeString16("Maps\\Large.bmp");
    {
        std::vector<std::unique_ptr<Repeater>> c;
        c.push_back(std::make_unique<Repeater>(networkPort, StationMessage::READBINARYFILE, largeMap,
                                               StationMessage::READBINARYFILE));
        underRepeaters("a client without a login reads the 40 MB map again and again", c);
    }
    {
        std::vector<std::unique_ptr<Repeater>> c;
        c.push_back(std::make_unique<Repeater>(networkPort, StationMessage::READBINARYFILE, largeMap,
                                               StationMessage::READBINARYFILE, "127.0.0.1", 64 << 10, 62));
        const long before = memoryKb(station.processId());
        Repeater& slow = *c.back();
        const std::vector<double> acks = receiverRecords(surGardPort, seconds, [&] { slow.keepComing(); });
        printSlowest("the 40 MB map read by a client that takes 1 MB a second", acks);
        std::printf("      %.1f MB taken; server resident memory %ld kB before, %ld kB after\n",
                    double(slow.bytes) / 1048576.0, before, memoryKb(station.processId()));
        c.clear();
        pump([] { return false; }, 500);
    }
    {
        std::vector<std::unique_ptr<Repeater>> c;
        for (int i = 0; i < kClients; ++i)
            c.push_back(std::make_unique<Repeater>(networkPort, StationMessage::READBINARYFILE,
                                                   EncodeString16("Maps\\Five.bmp"), StationMessage::READBINARYFILE,
                                                   QString("127.0.0.%1").arg(2 + i)));
        underRepeaters("eight clients read the 5 MB map again and again", c);
    }
    {
        std::string pattern = "Maps\\Many\\";
        while (pattern.size() < 250)
            pattern += "*?";
        pattern += "*.bmp";
        std::vector<std::unique_ptr<Repeater>> c;
        c.push_back(std::make_unique<Repeater>(networkPort, StationMessage::SCANFORFILES, EncodeString16(pattern),
                                               StationMessage::SCANFORFILES));
        underRepeaters("a client lists the 3,000 maps with a long pattern again and again", c);
    }
    {
        std::vector<std::unique_ptr<Repeater>> c;
        for (int i = 0; i < kClients; ++i)
            c.push_back(std::make_unique<Repeater>(networkPort, StationMessage::INITIALDATA, std::string(),
                                                   StationMessage::CLOSEPENDING, QString("127.0.0.%1").arg(2 + i)));
        underRepeaters("eight clients ask for the initial data (100,000 objects) again and again", c);
    }
    {
        std::vector<std::unique_ptr<Repeater>> c;
        for (int i = 0; i < kClients; ++i)
            c.push_back(std::make_unique<Repeater>(networkPort, StationMessage::ALLEVENTS, std::string(),
                                                   StationMessage::CLOSEPENDING, QString("127.0.0.%1").arg(2 + i)));
        underRepeaters("eight clients ask for all alarms (20,000) again and again", c);
    }

    // A logged-in operator's station closes 5,000 alarms in one message,
    // then archives them in one more.
    {
        WireClient op(networkPort);
        op.send(EncodeFrame(StationMessage::LOGIN, EncodeString16("bench") + EncodeString16("bench")));
        op.until(StationMessage::LOGIN);
        op.send(EncodeFrame(StationMessage::ALLEVENTS, {}));
        std::vector<std::string> open;
        for (const FrameCutter::Frame& f : op.until(StationMessage::CLOSEPENDING))
            if (f.Type == StationMessage::INITIALEVENT && open.size() < 5000 &&
                (uint8_t(f.Payload[6]) << 8 | uint8_t(f.Payload[7])) == New)
                open.push_back(f.Payload);
        for (const int16_t status : {int16_t(Closed), int16_t(Deleted)}) {
            std::string batch;
            for (const std::string& record : open)
                batch += EncodeFrame(StationMessage::OLDEVENT, withStatus(record, status));
            bool sent = false;
            const std::vector<double> acks = receiverRecords(surGardPort, seconds, [&] {
                if (!sent) {
                    sent = true;
                    op.send(batch);
                }
                op.drain();
            });
            char title[120];
            std::snprintf(title, sizeof title, "a logged-in client %s %zu alarms in one message",
                          status == Closed ? "closes" : "archives", open.size());
            printSlowest(title, acks);
        }
    }
    std::fflush(stdout);

    // 8. The log while hosts connect and close.
    const auto logGrowth = [&](const std::function<void()>& flood) {
        const uint64_t before = logBytes(data);
        QElapsedTimer run;
        run.start();
        int connections = 0;
        while (run.elapsed() < seconds * 1000) {
            flood();
            ++connections;
            if (connections % 50 == 0)
                pump([] { return false; }, 0);
        }
        // The counts of the last second come once it is over.
        pump([] { return false; }, 2500);
        return std::make_pair(connections, logBytes(data) - before);
    };
    std::printf("\n8. the system log while hosts connect (target < 100 KB each):\n");
    int turn = 0;
    const auto loop = logGrowth([&] { connectAndClose("127.0.0.1", ++turn % 2 ? networkPort : pagingPort); });
    std::printf("    one admitted address connects and closes for %d s (%d connections, station network and paging "
                "link by turns): the log grew by %.1f KB\n",
                seconds, loop.first, double(loop.second) / 1024);
    int address = 0;
    const auto refused = logGrowth([&] {
        char from[32];
        std::snprintf(from, sizeof from, "127.0.%d.%d", 10 + address / 250, 1 + address % 250);
        address = (address + 1) % 2000;
        connectAndClose(from, networkPort);
    });
    std::printf("    2,000 addresses not admitted connect by turns for %d s (%d connections): the log grew by %.1f "
                "KB\n",
                seconds, refused.first, double(refused.second) / 1024);
    std::fflush(stdout);

    // A stop right after 20,000 changes came in one message.
    {
        WireClient op(networkPort);
        op.send(EncodeFrame(StationMessage::LOGIN, EncodeString16("bench") + EncodeString16("bench")));
        op.until(StationMessage::LOGIN);
        op.send(EncodeFrame(StationMessage::ALLEVENTS, {}));
        std::string batch;
        int changes = 0;
        for (const FrameCutter::Frame& f : op.until(StationMessage::CLOSEPENDING))
            if (f.Type == StationMessage::INITIALEVENT) {
                for (int k = 0; k < 2 && changes < 20000; ++k, ++changes)
                    batch += EncodeFrame(StationMessage::OLDEVENT, withStatus(f.Payload, k ? Closed : Commented));
            }
        op.send(batch);
        pump([] { return false; }, 100);
        QElapsedTimer stop;
        stop.start();
        station.terminate();
        const bool ended = station.waitForFinished(60000);
        std::printf("\n    a stop 100 ms after a client sent %d alarm changes in one message: the station %s after "
                    "%lld ms\n",
                    changes, ended ? "ended" : "DID NOT END", static_cast<long long>(stop.elapsed()));
    }
    if (station.state() != QProcess::NotRunning) {
        station.kill();
        station.waitForFinished(5000);
    }
    return 0;
}

void printAcks(const char* title, const std::vector<double>& acks)
{
    std::printf("    %s: %zu records, ACK after p50 %.2f ms, p99 %.2f ms, max %.2f ms (target p99 < 50 ms)\n", title,
                acks.size(), percentile(acks, 0.5), percentile(acks, 0.99),
                acks.empty() ? 0.0 : *std::max_element(acks.begin(), acks.end()));
}


// 9. Eight client stations list a folder of 10,000 maps again and again
//    (no login needed) beside a Sur-Gard receiver, on a server of its own
//    (target: slowest ACK < 100 ms).
int eightScansOfTenThousandMaps(const QString& program, int seconds)
{
    constexpr int kScanMaps = 10000;
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 networkPort = freeTcpPort();
    const quint16 surGardPort = freeTcpPort();
    buildDataFolder(data, networkPort, freeUdpPort(), surGardPort, 100, 100);
    for (int i = 0; i < kScanMaps; ++i)
        writeFile(data + "Maps/Many/Plan of the care home, wing " + std::to_string(i % 7) + ", floor " +
                      std::to_string(i) + ".bmp",
                  "BM small plan");
    ::sync();
    QProcess station;
    if (!startServingStation(station, program, dataDir.path(), networkPort, "scanned", 10000))
        return 1;
    std::printf("\n9. a Sur-Gard receiver's records, one every 50 ms, each waiting for its ACK, for %d s, while:\n",
                seconds);
    // The first alarm after a start also pays for the first look into the
    // station's folders; it is shown on its own.
    printSlowest("the first second after the start", receiverRecords(surGardPort, 1, [] {}));
    std::vector<std::unique_ptr<Repeater>> scanners;
    for (int i = 0; i < kClients; ++i)
        scanners.push_back(std::make_unique<Repeater>(networkPort, StationMessage::SCANFORFILES,
                                                      EncodeString16("Maps\\Many\\*.*"), StationMessage::SCANFORFILES,
                                                      QString("127.0.0.%1").arg(2 + i)));
    const std::vector<double> acks = receiverRecords(surGardPort, seconds, [&] {
        for (auto& c : scanners)
            c->keepComing();
    });
    int lists = 0;
    for (const auto& c : scanners)
        lists += c->answers;
    printSlowest("eight clients list a folder of 10,000 maps again and again", acks);
    std::printf("      %d lists answered\n", lists);
    scanners.clear();
    station.terminate();
    if (!station.waitForFinished(30000))
        station.kill();
    return 0;
}
} // namespace

// Sur-Gard SIA records that wait for their text block, from 300 accounts,
// each record 900 KB long: the folder of waiting records and the station's
// resident memory afterwards (targets: under 64 MB on disk, memory growth
// under 150 MB), and how many records were acknowledged.
int waitingSiaRecords(const QString& program)
{
    constexpr int kRecords = 300;
    constexpr size_t kRecordBytes = 900 * 1024;
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 surGardPort = freeTcpPort();
    QDir().mkpath(QString::fromStdString(data + "Settings"));
    WriteFileAtomic(data + "Settings/Orvane.INI",
                    "[General]\r\nLanguage=001\r\nWaitForMLR2SIAASCIIBlockTimeout=3600\r\n");
    WriteFileAtomic(data + "Settings/PortSurGard.ini",
                    "[General]\r\nPortType=TCPS\r\nPortNumber=" + std::to_string(surGardPort) +
                        "\r\nBindSocketToAddress=127.0.0.1\r\nMessageFormat=13\r\nPortDescription=Sur-Gard\r\n");
    QProcess station;
    if (!startHeadlessStation(station, program, dataDir.path())) {
        std::fprintf(stderr, "the station for the waiting SIA records did not start\n");
        return 1;
    }
    QTcpSocket receiver;
    for (int attempt = 0; attempt < 100 && receiver.state() != QAbstractSocket::ConnectedState; ++attempt) {
        receiver.abort();
        receiver.connectToHost(QHostAddress::LocalHost, surGardPort);
        if (!receiver.waitForConnected(1000))
            QThread::msleep(100);
    }
    pump([] { return false; }, 1000);
    const long before = memoryKb(station.processId());
    int acked = 0, answered = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kRecords; ++i) {
        std::string record = "S011[#" + std::to_string(100000 + i) + "|NBA01^";
        record += std::string(kRecordBytes - record.size() - 3, 'x');
        record += "^]";
        record += char(0x14);
        receiver.write(record.data(), qint64(record.size()));
        std::string answer;
        pump([&] {
            answer += receiver.readAll().toStdString();
            return !answer.empty() || receiver.state() != QAbstractSocket::ConnectedState;
        }, 60000);
        answered += !answer.empty();
        acked += answer == std::string(1, char(0x06));
    }
    const double seconds = double(clock.elapsed()) / 1000;
    pump([] { return false; }, 1000);
    const long after = memoryKb(station.processId());
    qint64 folder = 0;
    int files = 0;
    for (const QFileInfo& f : QDir(QString::fromStdString(data + "Data/WaitingSIARecords")).entryInfoList(QDir::Files)) {
        folder += f.size();
        ++files;
    }
    std::printf("\n10. %d Sur-Gard SIA records of 900 KB from as many accounts, waiting for their text switched on, "
                "in %.1f s: %d answered, %d ACK\n"
                "    Data/WaitingSIARecords: %d files, %.1f MB (target < 64 MB); resident memory %ld kB before, "
                "%ld kB after, growth %.1f MB (target < 150 MB)\n",
                kRecords, seconds, answered, acked, files, double(folder) / 1048576.0, before, after,
                double(after - before) / 1024.0);
    station.terminate();
    station.waitForFinished(10000);
    return answered == kRecords ? 0 : 1;
}
// The operators' record under floods of wrong logins and of alarms without
// a paging system ("record-rows").
#include "NetworkRecordRows.h"

// The log while outsiders repeat what they may send (defined at the end).
int outsideInputLog(const QString& program, int seconds);
int recordAndOutsiders(const QString& program, int seconds);
// A start with a modem that never answers ahead of a receiver (at the end).
int silentModemStart(const QString& program);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString program = builtProgram();
    if (program.isEmpty())
        return 1;
    if (argc > 2 && std::string(argv[2]) == "scans")
        return eightScansOfTenThousandMaps(program, seconds);
    // "bench_network waiting-sia": only the row of the waiting SIA records.
    if (argc > 1 && std::string(argv[1]) == "waiting-sia")
        return waitingSiaRecords(program);
    // "bench_network silent-modem": only the row of the start with a silent modem.
    if (argc > 1 && std::string(argv[1]) == "silent-modem")
        return silentModemStart(program);
    // "bench_network record-rows": only the login and paging rows.
    if (argc > 1 && std::string(argv[1]) == "record-rows")
        return networkRecordRows(program);
    // "bench_network [seconds] record": only step 13.
    if (argc > 2 && std::string(argv[2]) == "record")
        return recordAndOutsiders(program, seconds);

    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 networkPort = freeTcpPort();
    const quint16 textPort = freeUdpPort();
    const quint16 surGardPort = freeTcpPort();
    std::printf("building a data folder: %d stored alarms, %d translations of %d objects\n", kStoredAlarms,
                kTranslations, kObjects);
    std::fflush(stdout);
    buildDataFolder(data, networkPort, textPort, surGardPort);
    // A server's data are on the disk already: the writing back of the
    // 10,000 files just made would otherwise hold up the station's own
    // file writes while it is measured.
    ::sync();

    QProcess station;
    if (!startHeadlessStation(station, program, dataDir.path())) {
        std::fprintf(stderr, "the station did not start\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();

    // The server listens early in its start; the start is complete when it
    // answers a request that needs its alarms loaded (ALLEVENTS).
    auto probe = std::make_unique<BenchClient>(clock);
    bool up = false;
    for (int attempt = 0; attempt < 100 && !up; ++attempt) {
        up = probe->connectTo(networkPort);
        if (!up) {
            probe = std::make_unique<BenchClient>(clock);
            QThread::msleep(100);
        }
    }
    if (!up) {
        std::fprintf(stderr, "the server did not listen\n");
        station.kill();
        return 1;
    }
    probe->request(StationMessage::ALLEVENTS);
    pump([&] { return probe->replied() && probe->alarmsReceived >= size_t(kStoredAlarms); }, 60000);
    std::printf("server started with %zu alarms in %.1f s; resident memory %ld kB\n\n", probe->alarmsReceived,
                double(clock.elapsed()) / 1000, memoryKb(station.processId()));
    probe.reset();

    // 1. One client: initial data and all events.
    std::vector<double> initialMs, eventsMs, bothMs;
    for (int round = 0; round < 5; ++round) {
        BenchClient c(clock);
        c.connectTo(networkPort);
        QElapsedTimer t;
        t.start();
        c.request(StationMessage::INITIALDATA);
        pump([&] { return c.replied(); }, 30000);
        const double initial = double(t.nsecsElapsed()) / 1e6;
        c.request(StationMessage::ALLEVENTS);
        pump([&] { return c.replied(); }, 30000);
        const double both = double(t.nsecsElapsed()) / 1e6;
        initialMs.push_back(initial);
        eventsMs.push_back(both - initial);
        bothMs.push_back(both);
    }
    std::printf("1. one client, initial data then all events (5 rounds, median):\n"
                "    initial data %.1f ms + all events %.1f ms = %.1f ms (target < 300 ms)\n\n",
                percentile(initialMs, 0.5), percentile(eventsMs, 0.5), percentile(bothMs, 0.5));

    // 2. Eight clients joining at once, once the server has let the clients
    //    of step 1 go.
    pump([] { return false; }, 500);
    std::vector<std::unique_ptr<BenchClient>> clients;
    QElapsedTimer joinClock;
    joinClock.start();
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<BenchClient>(clock));
        clients.back()->connectTo(networkPort);
    }
    for (auto& c : clients)
        c->startJoin();
    const bool allJoined = pump([&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->joined(); });
    }, 60000);
    const double joinMs = double(joinClock.nsecsElapsed()) / 1e6;
    std::printf("2. eight clients joining at once (version, settings, initial data, all events):\n"
                "    %s in %.0f ms (target < 5000 ms); server resident memory %ld kB\n\n",
                allJoined ? "all have everything" : "NOT ALL JOINED", joinMs, memoryKb(station.processId()));
    if (!allJoined) {
        station.kill();
        return 1;
    }

    // 3. New alarms at 50 a second to eight reading clients. The first new
    //    alarm after the start also pays for the first look into the folder
    //    of 10,000 alarm files; it is shown on its own.
    int sequence = 0;
    std::vector<bool> reading(kClients, true);
    const AlarmRun first = alarmsAtFiftyPerSecond(textPort, clients, reading, 0, sequence, clock, 1);
    std::printf("   first new alarm after the start: %.1f ms to the last of eight clients\n",
                first.latencies.empty() ? 0.0 : *std::max_element(first.latencies.begin(), first.latencies.end()));
    const AlarmRun all8 = alarmsAtFiftyPerSecond(textPort, clients, reading, seconds, sequence, clock);
    printRun("3. 50 alarms a second, telegram to NEWEVENT at each of eight clients:", all8);
    std::printf("    server resident memory %ld kB\n\n", memoryKb(station.processId()));

    // 4. One of the eight stops reading; it asked for everything again first,
    //    so the server holds that answer for it.
    BenchClient& stuck = *clients.back();
    stuck.request(StationMessage::INITIALDATA);
    stuck.request(StationMessage::ALLEVENTS);
    stuck.stopReading();
    reading.back() = false;
    pump([] { return false; }, 500);
    const long before = memoryKb(station.processId());
    const AlarmRun seven = alarmsAtFiftyPerSecond(textPort, clients, reading, seconds, sequence, clock);
    printRun("4. the same with one of the eight never reading, the other seven:", seven);
    std::printf("    server resident memory %ld kB before, %ld kB after (the unread answers stay below the "
                "64 MiB a client may leave unread)\n",
                before, memoryKb(station.processId()));
    //    The client that does not read keeps asking for all events: its
    //    requests wait until it takes its answers, and what waits for it
    //    stays bounded.
    int asked = 0;
    while (stuck.connected() && asked < 100) {
        stuck.send(StationMessage::ALLEVENTS);
        ++asked;
        pump([] { return false; }, 50);
    }
    pump([] { return false; }, 1000);
    std::printf("    the client that never reads, asking %d more times for all events: %s; server resident "
                "memory %ld kB, peak %ld kB\n",
                asked, stuck.connected() ? "its requests wait for it to read" : "dropped by the server",
                memoryKb(station.processId()), memoryKb(station.processId(), "VmHWM:"));
    // It leaves, and its slot is free for the client station of step 5.
    clients.pop_back();

    // 5. One client station's full join, once the server is quiet again.
    pump([] { return false; }, 1000);
    std::vector<double> totals;
    JoinFigures last;
    double longest = 0;
    bool joinedAll = true;
    for (int round = 0; round < 5; ++round) {
        JoinFigures f;
        joinedAll = clientJoin(networkPort, f) && joinedAll;
        totals.push_back(f.totalMs);
        longest = std::max(longest, f.longestRequestMs);
        last = f;
        pump([] { return false; }, 200);
    }
    std::printf("\n5. one client station's full join (%zu alarms, %zu objects; 5 rounds):\n"
                "    %s; connect to filled lists: median %.0f ms, max %.0f ms (target < 2000 ms)\n"
                "    last round: connect %.1f ms, version %.1f ms, settings %.1f ms, tree and translations %.0f ms, "
                "all alarms into %zu rows %.0f ms\n"
                "    longest single request %.0f ms (target <= %d ms, half of NetworkTimeout)\n",
                last.alarms, last.objects, joinedAll ? "every round joined" : "A ROUND DID NOT JOIN",
                percentile(totals, 0.5), *std::max_element(totals.begin(), totals.end()), last.connectMs,
                last.versionMs, last.settingsMs, last.initialDataMs, last.rows, last.allEventsMs, longest,
                5000 / 2);

    // 6. A receiver's records while valid logins arrive as fast as the server
    //    answers them; the eight clients of the steps before leave, so the
    //    login clients find free slots.
    clients.clear();
    pump([] { return false; }, 1000);
    std::printf("\n6. a Sur-Gard receiver's records, one every 50 ms, each waiting for its ACK:\n");
    std::fflush(stdout);
    const std::vector<double> quiet = receiverRecords(surGardPort, seconds, [] {});
    printAcks("no login under way", quiet);
    for (const int clients : {1, kClients}) {
        LoginFlood flood(networkPort, clients);
        QElapsedTimer loginRun;
        loginRun.start();
        const std::vector<double> busy = receiverRecords(surGardPort, seconds, [&] { flood.keepComing(); });
        char title[120];
        std::snprintf(title, sizeof title, "valid hashed logins as fast as answered, %zu client(s) from as many addresses",
                      flood.clients());
        printAcks(title, busy);
        std::printf("      %d logins answered (%d accepted) in %.1f s (each address: %d at once, then one a second)\n",
                    flood.answered, flood.accepted, double(loginRun.elapsed()) / 1000, LoginThrottle::Burst);
        pump([] { return false; }, 500);
    }

    station.terminate();
    station.waitForFinished(10000);
    const int more = requestsAndFloods(program, seconds);
    const int scans = eightScansOfTenThousandMaps(program, seconds);
    const int waiting = waitingSiaRecords(program);
    const int outside = outsideInputLog(program, seconds);
    const int record = recordAndOutsiders(program, seconds);
    const int modem = silentModemStart(program);
    return joinedAll && more == 0 && scans == 0 && waiting == 0 && outside == 0 && record == 0 && modem == 0 ? 0 : 1;
}

// ---- the log while outsiders repeat what they may send -------------------------

namespace {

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

int outsideInputLog(const QString& program, int seconds)
{
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 networkPort = freeTcpPort();
    const quint16 textPort = freeUdpPort();
    const quint16 surGardPort = freeTcpPort();
    const quint16 sosPort = freeTcpPort();
    buildDataFolder(data, networkPort, textPort, surGardPort, 100, 100);
    WriteFileAtomic(data + "Settings/PortSOS.ini",
                    "[General]\r\nPortType=TCPS\r\nPortNumber=" + std::to_string(sosPort) +
                        "\r\nBindSocketToAddress=127.0.0.1\r\nMessageFormat=9\r\nPortDescription=SOS Access v4\r\n"
                        "XMLPassword=letmein\r\n");
    QProcess station;
    if (!startHeadlessStation(station, program, dataDir.path())) {
        std::fprintf(stderr, "the third station did not start\n");
        return 1;
    }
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
        const uint64_t before = logBytes(data);
        QElapsedTimer run;
        run.start();
        long rounds = 0;
        while (run.elapsed() < seconds * 1000) {
            input();
            if (++rounds % 50 == 0)
                pump([] { return false; }, 0);
        }
        pump([] { return false; }, 2500);
        return std::make_pair(rounds, logBytes(data) - before);
    };
    const auto print = [&](const char* what, const std::pair<long, uint64_t>& grown) {
        std::printf("    %-70s %8ld rounds, the log grew by %7.1f KB (target < 200 KB)\n", what, grown.first,
                    double(grown.second) / 1024);
        std::fflush(stdout);
    };
    std::printf("\n11. the system log while outsiders repeat what they may send, %d s each:\n", seconds);

    int kept = connectedTo(networkPort);
    std::string logouts;
    for (int i = 0; i < 100; ++i)
        logouts += EncodeFrame(StationMessage::LOGOUT, {});
    print("LOGOUT frames without a login on one connection (100 a round)", logGrowth([&] {
              if (kept < 0 || !sendAndDrain(kept, logouts)) {
                  if (kept >= 0)
                      ::close(kept);
                  kept = connectedTo(networkPort);
              }
          }));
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

    long request = 0;
    print("SOS Access v4 requests with a wrong credential, a connection each", logGrowth([&] {
              const int fd = connectedTo(sosPort);
              if (fd >= 0) {
                  sendAndDrain(fd, "<AlarmRequest><Reference>R" + std::to_string(++request) +
                                       "</Reference><Authentication>guess</Authentication><TransmitterCode>123456"
                                       "</TransmitterCode></AlarmRequest>");
                  ::close(fd);
              }
          }));
    std::printf("    station resident memory %ld kB\n", memoryKb(station.processId()));

    station.terminate();
    station.waitForFinished(10000);
    return up ? 0 : 1;
}

// ---- the operators' record and the outsiders' lines ------------------------------

namespace {

// A datagram to 127.0.0.1:port from the loopback address `from`.
void datagramFrom(const std::string& from, quint16 port, const std::string& text)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0)
        ::sendto(fd, text.data(), text.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
    ::close(fd);
}

// An event queue on loopback that answers every request with one body.
class OneAnswerQueue {
public:
    OneAnswerQueue()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
                    socket->write((head + body).data(), qint64(head.size() + body.size()));
                    socket->disconnectFromHost();
                    ++answered;
                });
            }
        });
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/queue"; }

    std::string body = "ERROR: EVENTQUEUEEMPTY\r\n";
    int answered = 0;

private:
    QTcpServer m_server;
};

// The lines of a log text that hold what.
std::pair<size_t, size_t> linesHolding(const std::string& text, const std::string& what)
{
    size_t lines = 0, bytes = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (std::string_view(text).substr(at, end - at).find(what) != std::string_view::npos) {
            ++lines;
            bytes += end - at;
        }
        at = end;
    }
    return {lines, bytes};
}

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
    long longest = 0;
    size_t count = 0;
    std::string report;
};
Holds holdsSince(const std::string& file, size_t from)
{
    std::string text;
    ReadWholeFile(file, text);
    Holds h;
    for (size_t at = text.find(" held ", std::min(from, text.size())); at != std::string::npos;
         at = text.find(" held ", at + 1)) {
        const long ms = std::atol(text.c_str() + at + 6);
        ++h.count;
        if (ms > h.longest) {
            h.longest = ms;
            const size_t start = text.rfind('\n', at);
            h.report = text.substr(start == std::string::npos ? 0 : start + 1,
                                   text.find('\n', at) - (start == std::string::npos ? 0 : start + 1));
        }
    }
    return h;
}

} // namespace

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
    OneAnswerQueue queue;
    WriteFileAtomic(data + "Settings/PortQueue.ini",
                    "[General]\r\nPortType=HTTP\r\nMessageFormat=10\r\nPortDescription=Event queue\r\nPortSetting=" +
                        queue.url() +
                        "\r\nHTTPGetInterval&=1\r\nHTTPTimeout=30\r\n[VirtualReceivers]\r\nA1=pw,Queue account\r\n");

    // The station's hold watch reports every turn of its loop past the bound.
    const std::string holds = data + "holds.log";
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
        if (!sent && run.elapsed() >= 1000) {
            sent = true;
            op.send(closes);
        }
        op.drain();
        pump([] { return false; }, 1);
    }
    pump([&] { op.drain(); return false; }, 2500);
    const std::string afterFlood = logText(data);
    const auto [closedLines, closedBytes] = linesHolding(afterFlood, closed);
    const double floodKb = double(logBytes(data) - before - closedBytes) / 1024;
    std::printf("    a client closes %d alarms in one message while %d addresses send refused datagrams "
                "(%ld sent):\n"
                "      closing lines written %zu of %d (target: all); the flood grew the log by %.1f KB "
                "(target < 200 KB in 10 s)\n",
                open, kFloodAddresses, datagrams, closedLines - closedBefore, open, floodKb);
    std::fflush(stdout);

    // (b) An error with 1 MiB of text at every poll.
    std::string watched;
    ReadWholeFile(holds, watched);
    const size_t holdsBefore = watched.size();
    queue.body = "ERROR: " + std::string(size_t(1) << 20, 'x') + "\r\n";
    const int answeredBefore = queue.answered;
    const uint64_t beforeErrors = logBytes(data);
    run.restart();
    while (run.elapsed() < seconds * 1000)
        pump([&] { op.drain(); return false; }, 50);
    queue.body = "ERROR: EVENTQUEUEEMPTY\r\n";
    pump([&] { op.drain(); return false; }, 2500);
    const Holds h = holdsSince(holds, holdsBefore);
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

// ---- a start with a modem that never answers ahead of a receiver ----------

namespace {

// From the program's start to the ACK of a Sur-Gard heartbeat sent as soon
// as the port takes the connection; -1 when none came within a minute and a
// half.
double startToFirstAck(const QString& program, const QString& dataFolder, quint16 surGardPort)
{
    QProcess station;
    QElapsedTimer clock;
    clock.start();
    if (!startHeadlessStation(station, program, dataFolder))
        return -1;
    double ackMs = -1;
    while (ackMs < 0 && clock.elapsed() < 90000) {
        const int fd = connectedTo(surGardPort);
        if (fd < 0) {
            QThread::msleep(5);
            continue;
        }
        const std::string heartbeat = std::string("1011           @") + '\x14';
        ::send(fd, heartbeat.data(), heartbeat.size(), MSG_NOSIGNAL);
        pollfd in{fd, POLLIN, 0};
        char answer = 0;
        if (::poll(&in, 1, int(std::max<qint64>(0, 90000 - clock.elapsed()))) > 0 && ::recv(fd, &answer, 1, 0) == 1 &&
            answer == '\x06')
            ackMs = double(clock.nsecsElapsed()) / 1e6;
        ::close(fd);
    }
    station.terminate();
    station.waitForFinished(10000);
    return ackMs;
}

} // namespace

int silentModemStart(const QString& program)
{
    std::printf("\n12. a start with a GSM modem that never answers listed ahead of a Sur-Gard port (the modem's "
                "settings by default: 10 s a command, set-up and SIM poll at the first tick):\n");
    std::fflush(stdout);
    int failed = 0;
    for (const bool withModem : {false, true}) {
        QTemporaryDir dataDir;
        const std::string data = dataDir.path().toStdString() + "/";
        const quint16 surGardPort = freeTcpPort();
        buildDataFolder(data, freeTcpPort(), freeUdpPort(), surGardPort, 100, 100);
        // The modem: a pseudo-terminal whose far end nobody reads or answers.
        int master = -1, slave = -1;
        char device[256] = {};
        if (withModem) {
            termios raw{};
            cfmakeraw(&raw);
            if (::openpty(&master, &slave, device, &raw, nullptr) != 0) {
                std::printf("    no pseudo-terminal for the modem\n");
                return 1;
            }
            std::string ini;
            ReadWholeFile(data + "Settings/Orvane.INI", ini);
            WriteFileAtomic(data + "Settings/Orvane.INI", ini + "[SerialDevices]\r\nCOM5=" + device + "\r\n");
            // Ports are made in the order of their files' names.
            WriteFileAtomic(data + "Settings/PortAModem.ini",
                            "[General]\r\nPortType=RS232\r\nPortNumber=5\r\nPortSetting=9600,N,8,1\r\n"
                            "MessageFormat=3\r\nPortDescription=Modem\r\n");
        }
        const double ms = startToFirstAck(program, dataDir.path(), surGardPort);
        if (master >= 0) {
            ::close(master);
            ::close(slave);
        }
        if (ms < 0)
            ++failed;
        std::printf("    %-40s start to the first ACK: %s%.0f ms%s\n",
                    withModem ? "with the silent modem ahead of it" : "without a modem", ms < 0 ? "NO ACK in " : "",
                    ms < 0 ? 90000.0 : ms, withModem ? " (target < 2000 ms)" : "");
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
