// A burst of text lines faster than the real program decodes them, over a
// TCP connection or in datagrams, and a kill while the station is behind:
// the next start decodes every line the station had read, each once, and
// loses at most what the system still held for its socket when it was
// killed (what a connection's receive buffer holds, at most).
#include "StationProcess.h"
#include "LineAlarms.h"
#include "common/KeptInputBytes.h"

#include "platform/files/FileEntries.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "ports/cPort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <linux/sockios.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct BurstCase {
    const char* name;
    bool tcp;  // else datagrams
    // Where the station is killed: a test switch that makes it stand still
    // there (the variable and its value, before the path); none: at any
    // moment once it has stored some alarms of the burst.
    const char* stand = "";
    const char* at = "";
};
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

class KilledInABurst : public HeadlessStationTest, public ::testing::WithParamInterface<BurstCase> {
protected:
    static constexpr int Lines = 6000;
    static constexpr int LinesADatagram = 20;
    static constexpr int KillAfter = 500;
    static constexpr int Probe = 99999;
    static constexpr size_t LineBytes = 15;  // KeptLine(n)

    void SetUp() override
    {
        port = PrepareTextLineStation(data);
        ASSERT_NE(port, 0);
        ASSERT_EQ(KeptLine(0).size(), LineBytes);
        // Every alarm of the burst stays in the lists (none archived).
        std::string defaults;
        ASSERT_TRUE(ReadWholeFile(program.path() + "Orvane.Default_INI", defaults));
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Orvane.INI", defaults));
        setKey("Orvane.INI", "General", "MaxAlarms", std::to_string(2 * Lines));
        if (GetParam().tcp) {
            port = FreeTcpPort();
            ASSERT_NE(port, 0);
            setKey("PortText.ini", "General", "PortType", "TCPS");
            setKey("PortText.ini", "General", "PortNumber", std::to_string(port));
        }
    }
    void TearDown() override
    {
        if (sender >= 0)
            ::close(sender);
    }

    std::string keptPath() const { return data + "Data/PortText.Received"; }
    std::string release() const { return data + "release"; }
    bool standing() const { return *GetParam().stand && FileExists(release() + ".held"); }
    size_t stored() const { return ListFiles(data + "Data/Events", "*.eve").size(); }
    // How often each line was stored (by its number).
    std::map<int, int> storedLines() const { return StoredLineNumbers(data); }
    static std::string lines(int from, int to)
    {
        std::string text;
        for (int n = from; n < to; ++n)
            text += KeptLine(n);
        return text;
    }

    // A connection (or a datagram socket) to the port.
    void connectSender()
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sender = ::socket(AF_INET, GetParam().tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
        ASSERT_GE(sender, 0);
        ASSERT_EQ(::connect(sender, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        sockaddr_in self{};
        socklen_t size = sizeof self;
        ASSERT_EQ(::getsockname(sender, reinterpret_cast<sockaddr*>(&self), &size), 0);
        senderPort = ntohs(self.sin_port);
    }
    // The lines from..to: on the connection as fast as it takes them (until
    // the station stands still), or in datagrams as fast as the station
    // takes them from its socket. The bytes sent.
    size_t send(int from, int to)
    {
        const std::string text = lines(from, to);
        if (GetParam().tcp) {
            size_t at = 0;
            while (at < text.size() && !standing()) {
                const ssize_t n = ::send(sender, text.data() + at, text.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    at += size_t(n);
                    continue;
                }
                EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    break;
                pollfd room{sender, POLLOUT, 0};
                EXPECT_TRUE(WaitFor([&] { return ::poll(&room, 1, 0) > 0 || standing(); }, PatientMs));
            }
            return at;
        }
        for (int n = from; n < to; n += LinesADatagram) {
            if ((n - from) % (50 * LinesADatagram) == 0) {
                EXPECT_TRUE(WaitFor([&] { return UdpBytesWaiting(port) < 256 * 1024; }, PatientMs));
            }
            const std::string datagram = lines(n, std::min(to, n + LinesADatagram));
            EXPECT_EQ(::send(sender, datagram.data(), datagram.size(), 0), ssize_t(datagram.size()));
        }
        return text.size();
    }
    // The bytes sent on the connection that have not reached the station's
    // system (datagrams: none wait).
    int64_t notDelivered() const
    {
        int unacknowledged = 0;
        return GetParam().tcp && ::ioctl(sender, SIOCOUTQ, &unacknowledged) == 0 ? unacknowledged : 0;
    }
    // What the system holds for the station's socket, not read yet.
    int64_t held() const { return GetParam().tcp ? TcpBytesWaiting(port, senderPort) : UdpBytesWaiting(port); }

    int32_t port = 0;
    int sender = -1;
    int32_t senderPort = 0;
};

} // namespace

TEST_P(KilledInABurst, LosesAtMostWhatTheSystemHeldForTheSocket)
{
    const BurstCase& c = GetParam();
    auto station = std::make_unique<StationProcess>(program, std::vector<std::string>{"/PATH:" + data, "/RunAsService"});
    if (*c.stand)
        station->setEnv(c.stand, std::string(c.at) + release());
    ASSERT_TRUE(station->start());
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    ASSERT_NO_FATAL_FAILURE(connectSender());
    const size_t sent = send(0, Lines);
    if (*c.stand) {
        // Killed where it stands.
        ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return standing(); })) << stored();
    } else {
        // Every byte has reached the station's system first: what is lost
        // from here on is the station's.
        ASSERT_TRUE(WaitFor([&] { return notDelivered() == 0; }, PatientMs));
        ASSERT_TRUE(WaitFor([&] { return stored() >= size_t(KillAfter); }, PatientMs)) << stored();
    }
    if (c.tcp) {
        // The system keeps no more for the connection than the port asks.
        EXPECT_LE(TcpReceiveBuffer(port, senderPort), 2 * int64_t(cPort::KeptConnectionSystemBuffer));
    }
    const int delivered = int((int64_t(sent) - notDelivered()) / int64_t(LineBytes));
    const int64_t heldAtTheKill = held();
    ASSERT_GE(heldAtTheKill, 0);
    ::kill(pid_t(station->pid()), SIGKILL);
    station->waitForExit();
    const size_t storedBeforeTheKill = stored();
    ASSERT_LT(storedBeforeTheKill, size_t(delivered)) << "the burst was decoded before the kill";
    ::close(sender);
    sender = -1;
    ::unlink((release() + ".held").c_str());

    // The next start decodes what was kept; a line sent on a new connection
    // while the stored alarms still load comes after it, a line of its own.
    station = std::make_unique<StationProcess>(program, std::vector<std::string>{"/PATH:" + data, "/RunAsService"});
    station->setEnv("ORVANE_TEST_HOLD_LOAD", "0:" + release() + "-load");
    ASSERT_TRUE(station->start());
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return FileExists(release() + "-load.held"); }));
    ASSERT_NO_FATAL_FAILURE(connectSender());
    send(Probe, Probe + 1);
    if (c.tcp) {
        ASSERT_TRUE(WaitFor([&] { return notDelivered() == 0 && held() == 0; }, PatientMs)) << "the station reads on";
    }
    ASSERT_TRUE(WriteFileAtomic(release() + "-load", "go"));
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    ASSERT_TRUE(WaitFor([&] { return !EntryExists(keptPath()) && storedLines().count(Probe) > 0; }, PatientMs))
        << stored();
    EXPECT_EQ(station->stop(), 0);

    // Each line once, and what is missing is the end of what reached the
    // station, which its system held: at most those bytes' worth of lines,
    // and the line the kill cut.
    const std::map<int, int> seen = storedLines();
    int twice = 0;
    for (const auto& [n, times] : seen)
        twice += times > 1;
    EXPECT_EQ(twice, 0);
    int first = 0;
    while (first < Lines && seen.count(first) > 0)
        ++first;
    int after = 0;
    for (int n = first; n < Lines; ++n)
        after += int(seen.count(n));
    EXPECT_EQ(after, 0) << "lines are missing from line " << first << " on, but " << after << " later ones are stored";
    const int lost = delivered - first;
    EXPECT_LE(lost, int(heldAtTheKill / int64_t(LineBytes)) + 1)
        << storedBeforeTheKill << " lines were stored at the kill, " << delivered
        << " had reached the station; its system held " << heldAtTheKill << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, KilledInABurst,
    ::testing::Values(BurstCase{"TextLinesOverTcp", true}, BurstCase{"TextLinesInDatagrams", false},
                      BurstCase{"TcpKilledBetweenAnAlarmsFileAndItsLines", true, "ORVANE_TEST_STAND_BEFORE_LINES",
                                "1000:"},
                      BurstCase{"TcpKilledAsItsKeptInputIsMade", true, "ORVANE_TEST_STAND_IN_KEEPING", "made:1:"},
                      BurstCase{"TcpKilledAsWhatItReadIsAppended", true, "ORVANE_TEST_STAND_IN_KEEPING",
                                "appended:3:"}),
    [](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); });
