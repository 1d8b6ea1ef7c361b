// What outsiders can repeat must not fill the disk: the real program as a
// network server with its receivers and paging link, fed each kind of input
// from outside in a loop (every station-network frame with and without a
// login, refused and bad input on each receiver, foreign UDP senders, the
// paging link), writes a bounded number of system-log lines for each and
// keeps its memory, while the receivers' alarms are all still stored.
// A new frame type or port kind is one more row.
#include "StationProcess.h"

#include "network/WireTestClient.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"

#include <algorithm>
#include <QHostAddress>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace orvane;
using namespace orvane::test;

namespace {

// Each row feeds its input for this long, or this many rounds.
constexpr int64_t kRowMs = 600;
constexpr int kMaxRounds = 2000;
// The lines a second outside input may cause (the bound of all, with its
// count lines), with room to spare; and the longest such line.
constexpr size_t kLinesASecond = 30;
constexpr size_t kLongestLine = 1024;
// What the station may grow by over all rows (10-20 MB in a plain build).
// AddressSanitizer gives every block red zones and its own size classes:
// the same heap takes three to four times the memory there.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kHeapFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kHeapFactor = 4;
#else
constexpr long kHeapFactor = 1;
#endif
#else
constexpr long kHeapFactor = 1;
#endif
constexpr long kMostGrowthKb = 64 * 1024 * kHeapFactor;

// Sends what fits without waiting and without a signal for a closed peer.
void sendSome(int fd, const std::string& bytes)
{
    if (fd >= 0)
        ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Takes what the station answered, so that its answers do not hold its
// intake back; false once the station closed the connection.
bool drain(int fd)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// A connection that stays open over a row's rounds, made again when the
// station closed it.
struct KeptConnection {
    int fd = -1;
    ~KeptConnection() { end(); }
    int get(int32_t port)
    {
        if (fd >= 0 && !drain(fd))
            end();
        if (fd < 0)
            fd = ConnectFrom("127.0.0.1", port);
        return fd;
    }
    void end()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Connects, sends and closes: one connection per round.
void oneShot(const std::string& from, int32_t port, const std::string& bytes)
{
    const int fd = ConnectFrom(from, port);
    sendSome(fd, bytes);
    if (fd >= 0)
        ::close(fd);
}

long residentKb(qint64 pid)
{
    std::string status;
    if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/status", status))
        return -1;
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// Every frame type the station network knows, and one it does not.
std::vector<int> everyFrameType()
{
    std::vector<int> types;
    for (int t = wire::KEEPALIVE; t <= wire::NETWORK_MAKEDIR; ++t)
        types.push_back(t);
    types.push_back(wire::SERVERISSHUTTINGDOWN);
    types.push_back(77);
    return types;
}

// A payload no request can be read from: a text longer than what follows.
const std::string kUnreadable = wire::i16(30000) + "x";

class OutsideInputLog : public HeadlessStationTest {
public:
    void SetUp() override
    {
        const ExampleServerPorts ports = PrepareExampleServer(data);
        textPort = ports.textPort;
        networkPort = ports.networkPort;
        pagingPort = ports.pagingPort;
        surGardPort = FreeTcpPort();
        sosPort = FreeTcpPort();
        ASSERT_TRUE(surGardPort && sosPort);
        setKey("PortSurGard.ini", "General", "PortNumber", std::to_string(surGardPort));
        setKey("PortSOSAccess.ini", "General", "PortNumber", std::to_string(sosPort));
        setKey("PortSOSAccess.ini", "General", "XMLPassword", "letmein");
        // The text receiver takes datagrams of one host only.
        setKey("PortTextLines.ini", "General", "PortSetting", kTextSender);
        setKey("Orvane.INI", "Nimbus", "ClientAddresses", "127.0.0.1");
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Users.INI", "[Users]\r\nerik=Erik Dahl,ED,secret,2\r\n"));
    }

    size_t logLines() const { return SplitLines(SystemLogText(data)).size(); }
    size_t logBytes() const { return SystemLogText(data).size(); }

    void datagram(const std::string& from, const std::string& text)
    {
        QUdpSocket udp;
        if (udp.bind(QHostAddress(QString::fromStdString(from)), 0))
            udp.writeDatagram(text.data(), qint64(text.size()), QHostAddress::LocalHost, quint16(textPort));
    }

    static constexpr const char* kTextSender = "127.0.0.9";
    int32_t textPort = 0, networkPort = 0, pagingPort = 0, surGardPort = 0, sosPort = 0;
};

struct Row {
    const char* name;
    std::function<void(int round)> round;
    // What ends the input of the row, if anything.
    std::function<void()> end = {};
};

TEST_F(OutsideInputLog, EachKindOfOutsideInputInALoopWritesBoundedLinesAndKeepsMemory)
{
    // Under AddressSanitizer freed memory waits in its quarantine (256 MB
    // by default) and would count as growth here: this station keeps a
    // small one. Other builds ignore the variable.
    const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "quarantine_size_mb=8");
    auto station = start();
    if (sanitizer.isEmpty())
        qunsetenv("ASAN_OPTIONS");
    else
        qputenv("ASAN_OPTIONS", sanitizer);
    ASSERT_TRUE(station->running());
    // The receivers are open once the port timer has run.
    ASSERT_TRUE(WaitFor([&] { return Occurrences(SystemLogText(data), ":" + std::to_string(textPort)) > 0; },
                        PatientMs))
        << SystemLogText(data);

    KeptConnection kept;
    std::vector<int> unreadConnections;
    auto operatorClient = std::make_unique<wire::Client>();
    const std::vector<int> types = everyFrameType();
    const std::vector<Row> rows = {
        {"LogoutFramesWithoutLogin",
         [&](int) {
             std::string frames;
             for (int i = 0; i < 100; ++i)
                 frames += wire::frame(wire::LOGOUT, {});
             sendSome(kept.get(networkPort), frames);
         }},
        {"RefusedRequestOnAConnectionOfItsOwn",
         [&](int) {
             oneShot("127.0.0.1", networkPort, wire::frame(wire::READTEXTFILE, wire::s16("Settings\\Users.INI")));
         }},
        {"EveryFrameTypeUnreadableWithoutLogin",
         [&](int) {
             std::string frames;
             for (const int type : types)
                 frames += wire::frame(type, kUnreadable);
             sendSome(kept.get(networkPort), frames);
         }},
        {"WrongPasswords",
         [&](int) { sendSome(kept.get(networkPort), wire::frame(wire::LOGIN, wire::s16("erik") + wire::s16("guess"))); }},
        {"EveryFrameTypeUnreadableLoggedIn",
         [&](int round) {
             if (round == 0) {
                 // The rows before close their connections faster than a busy
                 // station may see them go: until it has, all eight client
                 // places can be taken and a new client is refused at once.
                 // And the wrong passwords hold the address back for a while
                 // after the last of them was checked (which a slow station
                 // may do after the row): a login is refused at once until
                 // then. A new client tries again until it is let in.
                 operatorClient = wire::LetIn(station->pid(), networkPort, [](wire::Client& joining) {
                     return joining.login("erik", "secret").type == wire::LOGIN;
                 });
                 ASSERT_TRUE(operatorClient);
             }
             for (const int type : types)
                 if (type != wire::LOGOUT && type != wire::LOGIN)
                     operatorClient->send(type, kUnreadable);
             operatorClient->collect(1);
         }},
        {"RefusedRequestsLoggedIn",
         [&](int) {
             operatorClient->send(wire::READTEXTFILE, wire::s16("Settings\\Users.INI"));
             operatorClient->send(wire::WRITETEXTFILE, wire::s16("..\\outside.txt") + wire::s32("x"));
             operatorClient->collect(1);
         }},
        {"MessageTooLongForTheNetwork",
         [&](int) { oneShot("127.0.0.1", networkPort, wire::frame(wire::READTEXTFILE, "").substr(0, 1) + wire::i32(1u << 30)); }},
        {"NetworkConnectionFromAnAddressNotAllowed", [&](int) { oneShot("127.0.0.3", networkPort, "x"); }},
        {"SosAccessWrongCredential",
         [&](int round) {
             oneShot("127.0.0.1", sosPort,
                     "<AlarmRequest><Reference>R" + std::to_string(round) +
                         "</Reference><Authentication>guess</Authentication><TransmitterCode>123456</"
                         "TransmitterCode></AlarmRequest>");
         }},
        {"SosAccessUnreadable", [&](int) { oneShot("127.0.0.1", sosPort, "<AlarmRequest><<</Ala\x01rmRequest>"); }},
        // A record that never ends (an unrecognised one that ends becomes an
        // alarm, which is the station's own work and written whole).
        {"SurGardRecordThatNeverEnds", [&](int) { sendSome(kept.get(surGardPort), std::string(60000, 'x')); }},
        // Senders that read none of their answers, each on a connection of
        // its own that takes the port over once the station holds the one
        // before (its answers wait in the system): each is held, and told of.
        {"SurGardSendersThatTakeNoAnswers",
         [&](int round) {
             std::string records;
             for (int i = 0; i < 400; ++i)
                 records += "5011 18" + std::to_string(600000 + (round * 400 + i) % 100000) + "E13001001\x14";
             const int fd = ConnectFrom("127.0.0.1", surGardPort, true, 4096);
             sockaddr_in local{};
             socklen_t length = sizeof local;
             if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
                 return;
             sendSome(fd, records);
             unreadConnections.push_back(fd);
             WaitFor([&] { return TcpBytesUnacknowledged(surGardPort, ntohs(local.sin_port)) >= 8; }, PatientMs);
         },
         [&] {
             for (const int fd : unreadConnections)
                 ResetConnection(fd);
             unreadConnections.clear();
         }},
        {"TextLinesFromForeignSenders",
         [&](int round) {
             for (int i = 0; i < 40; ++i) {
                 const int n = round * 40 + i;
                 datagram("127.0." + std::to_string(10 + n / 250) + "." + std::to_string(1 + n % 250), "4711 x\n");
             }
         }},
        // A line that never ends, of blanks, so that what is left of it when
        // it ends makes no alarm.
        {"TextLineThatNeverEnds", [&](int) { datagram(kTextSender, std::string(60000, ' ')); },
         [&] { datagram(kTextSender, "\n"); }},
        {"PagingLinkFromAnAddressNotAllowed", [&](int) { oneShot("127.0.0.4", pagingPort, "junk\r\n"); }},
        {"PagingLinkJunk", [&](int) { oneShot("127.0.0.1", pagingPort, std::string(200, '\x02') + "\r\n"); }},
    };

    const long startKb = residentKb(station->pid());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t linesBefore = logLines();
        const size_t bytesBefore = logBytes();
        const int64_t began = QDateTime::currentMSecsSinceEpoch();
        int rounds = 0;
        while (rounds < kMaxRounds && QDateTime::currentMSecsSinceEpoch() - began < kRowMs) {
            row.round(rounds++);
            if (HasFatalFailure())
                return;
        }
        kept.end();
        if (row.end)
            row.end();
        const int64_t tookMs = QDateTime::currentMSecsSinceEpoch() - began;
        // What the station still had to read is handled before the count.
        WaitFor([] { return false; }, 100);
        // Count lines of the row may come in the next one's second: two
        // seconds more are allowed.
        const size_t bound = kLinesASecond * size_t(tookMs / 1000 + 3);
        const size_t lines = logLines() - linesBefore;
        const size_t bytes = logBytes() - bytesBefore;
        EXPECT_LE(lines, bound) << rounds << " rounds in " << tookMs << " ms";
        EXPECT_LE(bytes, bound * kLongestLine) << rounds << " rounds in " << tookMs << " ms";
        ASSERT_TRUE(station->running()) << station->standardError();
    }
    const long endKb = residentKb(station->pid());
    EXPECT_LE(endKb - startKb, kMostGrowthKb) << startKb << " kB at the start, " << endKb << " kB at the end";

    // The receiver's own work is not bounded: every alarm of its sender is
    // stored, with its line in the alarm day file. The rows filled the
    // receiver's buffer, and the station's own store of datagrams waiting
    // to be decoded, with datagrams a slow station is still taking in: until
    // it has taken them, the system would drop the alarms' datagrams for
    // want of room, and the station those past its bound, as they would any
    // sender's. A probe stored says that what came before it was decoded (a
    // probe dropped for want of room is followed by another once the
    // station stands still).
    const auto storedWith = [&](const std::string& text) {
        size_t n = 0;
        for (const StoredAlarm& a : StoredAlarms(data))
            n += a.alarm.m_RawAlarmCode.find(text) != std::string::npos ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return UdpBytesWaiting(textPort) == 0; }, PatientMs))
        << UdpBytesWaiting(textPort) << " bytes still waiting";
    bool probed = false;
    for (int probe = 0; probe < 20 && !probed; ++probe) {
        const std::string text = "Probe-" + std::to_string(probe) + "-";
        datagram(kTextSender, "4711 " + text + "x\n");
        probed = WaitWhileWorking(station->pid(), [&] { return storedWith(text) > 0; }, PatientMs);
    }
    ASSERT_TRUE(probed) << "no probe was stored";
    constexpr size_t kAlarms = 40;
    for (size_t i = 0; i < kAlarms; ++i)
        datagram(kTextSender, "4711 Help-" + std::to_string(i) + "-x\n");
    // Each of them stored once.
    const auto helped = [&] {
        std::vector<int> times(kAlarms, 0);
        for (const StoredAlarm& a : StoredAlarms(data))
            for (size_t i = 0; i < kAlarms; ++i)
                times[i] += a.alarm.m_RawAlarmCode.find("Help-" + std::to_string(i) + "-") != std::string::npos;
        return size_t(std::count(times.begin(), times.end(), 1));
    };
    EXPECT_TRUE(WaitWhileWorking(station->pid(), [&] { return helped() == kAlarms; }, PatientMs))
        << helped() << " of " << kAlarms;
    // Nothing an outsider sent made a count without its line: the counts
    // tell what was not written.
    const std::string log = SystemLogText(data);
    EXPECT_NE(log.find(" more lines within a second"), std::string::npos) << log.substr(0, 4000);
    // The senders that took none of their answers were held, and told of.
    EXPECT_NE(log.find("until that sender takes the answers waiting for it"), std::string::npos);
    EXPECT_EQ(station->stop(), 0);
}

} // namespace
