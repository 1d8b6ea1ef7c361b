// The real program as a network server while clients and hosts load it:
// a client that asks for maps and reads them slowly, a flood of connections
// that never say anything while client stations join, hosts that connect
// and close in a loop or from thousands of addresses, and an editor that
// saves a large table over a slow link.
#include "StationProcess.h"

#include "network/WireTestClient.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <QTcpSocket>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <thread>

using namespace orvane;
using namespace orvane::test;
using wire::Client;
using wire::Frame;

namespace {

class ServerUnderLoad : public HeadlessStationTest {
public:
    void SetUp() override
    {
        const ExampleServerPorts ports = PrepareExampleServer(data);
        networkPort = ports.networkPort;
        pagingPort = ports.pagingPort;
        surGardPort = FreeTcpPort();
        ASSERT_NE(surGardPort, 0);
        setKey("PortSurGard.ini", "General", "PortNumber", std::to_string(surGardPort));
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Users.INI", "[Users]\r\nerik=Erik Dahl,ED,secret,2\r\n"));
    }

    size_t logCount(const std::string& text) const { return Occurrences(SystemLogText(data), text); }

    // Connects and asks for the protocol version, as a client station does
    // first; the answer shows the server took the client in. Answers are
    // waited for while the station last started works at them.
    bool join(Client& c)
    {
        c.servedBy(started);
        return c.connectTo(networkPort) && c.request(wire::NETWORK_PROTOCOLVERSION).has_value();
    }

    int32_t networkPort = 0, pagingPort = 0, surGardPort = 0;
};

// The most connection lines the log holds within one second (by the
// station's clock).
size_t mostConnectionLinesInASecond(const std::string& log, const std::vector<std::string>& texts)
{
    std::map<int, size_t> per;
    for (const std::string& line : SplitLines(log)) {
        bool about = line.find(" more connection lines within a second") != std::string::npos;
        for (const std::string& text : texts)
            about = about || line.find(text) != std::string::npos;
        if (about)
            ++per[LineSecond(line)];
    }
    size_t most = 0;
    for (const auto& [second, n] : per)
        most = std::max(most, n);
    return most;
}

// The loopback addresses 127.0.<a>.<b>, n of them, none of them 127.0.0.x.
std::vector<std::string> otherAddresses(size_t n)
{
    std::vector<std::string> all;
    for (int a = 1; all.size() < n; ++a)
        for (int b = 1; b < 255 && all.size() < n; ++b)
            all.push_back("127.0." + std::to_string(a) + "." + std::to_string(b));
    return all;
}

// Connections from many addresses that send nothing, kept open a while and
// replaced by new ones, as fast as the system takes them, on a thread of
// their own until the flood ends. Each connect waits for its handshake, as
// a host's own network stack does: connects started without waiting kept
// the system's queue of connections not yet taken full all the time, so a
// client's connect got through only by the luck of its retries, and on a
// busy machine not within the test's patience.
class HalfOpenFlood {
public:
    HalfOpenFlood(int32_t port, size_t addresses) : m_addresses(otherAddresses(addresses))
    {
        m_thread = std::thread([this, port] {
            std::deque<int> open;
            for (size_t i = 0; !m_stop; ++i) {
                const int fd = ConnectFrom(m_addresses[i % m_addresses.size()], port);
                if (fd >= 0) {
                    open.push_back(fd);
                    ++m_started;
                }
                while (open.size() > 200) {
                    ResetConnection(open.front());
                    open.pop_front();
                }
                if (i % 50 == 49)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            for (const int fd : open)
                ResetConnection(fd);
        });
    }
    ~HalfOpenFlood() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    size_t started() const { return m_started; }

private:
    std::vector<std::string> m_addresses;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_started{0};
    std::thread m_thread;
};

// Bytes of every value, in an order no file system or codec makes up.
std::string mapBytes(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 23);
    }
    return bytes;
}

TEST_F(ServerUnderLoad, AClientReadingMapsSlowlyKeepsItsSlotGetsThemWholeAndTheReceiverIsAnswered)
{
    // More than the server lets wait unsent for one client, were the
    // answers made all at once.
    constexpr int kReads = 96;
    const std::string map = mapBytes(size_t(1) << 20);
    dir.write("Maps/Textsenders/plan.bmp", map);
    auto station = start();
    Client reader, watcher;
    ASSERT_TRUE(join(reader));
    ASSERT_TRUE(join(watcher));

    // The reader asks for the map again and again in one message and then
    // takes nothing for a while.
    reader.stopReading();
    std::string reads;
    for (int i = 0; i < kReads; ++i)
        reads += wire::frame(wire::READBINARYFILE, wire::s16("Maps\\Textsenders\\plan.bmp"));
    reader.sendRaw(reads);

    // Meanwhile a receiver's record is acknowledged, and its alarm reaches
    // the clients.
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    receiver.write("5011 181234E13001015\x14");
    receiver.flush();
    std::string ack;
    ASSERT_TRUE(WaitFor(
        [&] {
            ack += receiver.readAll().toStdString();
            return !ack.empty();
        },
        PatientMs));
    EXPECT_EQ(ack, "\x06");
    ASSERT_FALSE(watcher.until(wire::NEWEVENT).empty());

    // Now the reader takes what it asked for: every map whole, and the new
    // alarm between two answers, never inside one.
    reader.resumeReading();
    int maps = 0, alarms = 0;
    while (maps < kReads) {
        const std::optional<Frame> f = reader.next();
        ASSERT_TRUE(f.has_value()) << maps << " maps came, then nothing; " << SystemLogText(data);
        // The alarm, its object's new state and later changes come between
        // two answers.
        if (f->type != wire::READBINARYFILE) {
            alarms += f->type == wire::NEWEVENT ? 1 : 0;
            continue;
        }
        ASSERT_EQ(f->payload.size(), map.size() + 4) << maps;
        ASSERT_TRUE(f->payload == wire::s32(map)) << "map " << maps << " differs";
        ++maps;
    }
    if (alarms == 0)
        EXPECT_EQ(reader.until(wire::NEWEVENT).size(), 1u);
    else
        EXPECT_EQ(alarms, 1);
    EXPECT_FALSE(reader.closed());
    EXPECT_EQ(logCount("did not take what the server sent"), 0u) << SystemLogText(data);
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(ServerUnderLoad, ClientStationsJoinWhileConnectionsThatSayNothingFloodIn)
{
    setKey("Orvane.INI", "NetWork", "ClientAddresses", "*");
    auto station = start();
    HalfOpenFlood flood(networkPort, 500);
    ASSERT_TRUE(WaitFor([&] { return flood.started() > 2000; }, PatientMs));

    // Clients join one after the other, each the way a client station's
    // start does it, while the flood goes on.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        Client c;
        c.servedBy(station->pid());
        ASSERT_TRUE(c.connectTo(networkPort));
        ASSERT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value()) << SystemLogText(data);
        ASSERT_TRUE(c.request(wire::READTEXTFILE, wire::s16("Settings\\Orvane.ini")).has_value());
        c.send(wire::INITIALDATA);
        ASSERT_FALSE(c.until(wire::CLOSEPENDING).empty());
        c.send(wire::ALLEVENTS);
        ASSERT_FALSE(c.until(wire::CLOSEPENDING).empty());
        c.abort();
    }

    // And a real client station starts and joins.
    TempFolder clientDir;
    const std::string client = clientDir.path();
    MakeDir(client + "Settings");
    ASSERT_TRUE(WriteFileAtomic(client + "Settings/Orvane.INI",
                                "[General]\r\nLanguage=001\r\n[NetWork]\r\nServerAddress=127.0.0.1\r\nNetworkPort=" +
                                    std::to_string(networkPort) +
                                    "\r\nNetworkReconnectInterval=0\r\nNetworkTimeout=15000\r\n"));
    StationProcess clientStation(program, {"/PATH:" + client});
    ASSERT_TRUE(clientStation.start());
    EXPECT_TRUE(clientStation.waitForStartup()) << clientStation.standardError() << "\n"
                                                << SystemLogText(client, "LogFiles_Client");
    flood.stop();
    EXPECT_EQ(clientStation.stop(), 0);
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(ServerUnderLoad, ConnectionsInALoopAndFromThousandsOfAddressesAddABoundedLog)
{
    setKey("Orvane.INI", "Nimbus", "ClientAddresses", "127.0.0.1");
    auto station = start();
    QTcpSocket probe;
    ASSERT_TRUE(ConnectWhenListening(probe, pagingPort));
    probe.abort();
    // Counted from here on: the probe's own lines are written first.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string log = SystemLogText(data);
            return Occurrences(log, LanguageText(1031)) == 1 &&
                   Occurrences(log, LanguageText(1032)) + Occurrences(log, LanguageText(1033)) == 1;
        },
        PatientMs));
    const std::vector<std::string> texts{LanguageText(1071), LanguageText(1070), LanguageText(1074),
                                         LanguageText(1031), LanguageText(1032)};
    const size_t before = SystemLogText(data).size();

    // One admitted address connects and closes again and again, to the
    // station network and to the paging link.
    constexpr int kLoops = 600;
    for (int i = 0; i < kLoops; ++i) {
        for (const int32_t port : {networkPort, pagingPort}) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port));
            ASSERT_TRUE(s.waitForConnected(PatientMs)) << i;
            s.disconnectFromHost();
        }
    }
    // Addresses that are not admitted, each once.
    constexpr size_t kAddresses = 2000;
    for (const std::string& from : otherAddresses(kAddresses)) {
        const int fd = ConnectFrom(from, networkPort);
        ASSERT_GE(fd, 0) << from;
        ::close(fd);
    }

    // Every connection is told of, one way or the other.
    const auto told = [&](int text) { return ConnectionsTold(SystemLogText(data).substr(before), LanguageText(text)); };
    ASSERT_TRUE(WaitFor([&] { return told(1071) >= size_t(kLoops) && told(1074) >= kAddresses; }, PatientMs))
        << SystemLogText(data).substr(before);
    // The paging link's lines name the address they are about, and are
    // counted like the others.
    EXPECT_TRUE(WaitFor([&] { return told(1031) >= size_t(kLoops); }, PatientMs));
    const std::string log = SystemLogText(data).substr(before);
    EXPECT_EQ(told(1071), size_t(kLoops));
    EXPECT_EQ(told(1031), size_t(kLoops));
    EXPECT_EQ(told(1074), kAddresses);
    // A line a second at most for the address that loops, and a bounded
    // number a second in all.
    EXPECT_TRUE(AtMostOneASecond(ConnectionLinesOf(log, "127.0.0.1"))) << log;
    EXPECT_LE(mostConnectionLinesInASecond(log, texts), 20u) << log;
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(ServerUnderLoad, ATableSavedAtASteadySlowPaceAfterLoginIsWrittenWholeAndACutSaveIsLogged)
{
    setKey("Orvane.INI", "NetWork", "NetworkTimeout", "2000");
    auto station = start();
    Client editor;
    ASSERT_TRUE(join(editor));
    ASSERT_EQ(editor.login("erik", "secret").type, wire::LOGIN);

    // 2 MB of objects, sent over about 3 s in pieces 100 ms apart: longer
    // than NetworkTimeout in all, never that long between two pieces.
    std::string table = "FORMAT=1,4,0,0,5,3\r\n";
    for (int id = 100000; table.size() < (size_t(2) << 20); ++id)
        table += std::to_string(id) + ";Object " + std::to_string(id) + ", Main Street;;;;;Customer 4;;;;\r\n";
    const std::string message =
        wire::frame(wire::WRITETEXTFILE, wire::s16("Settings\\Textsenders.IDCode") + wire::s32(table));
    constexpr size_t kPieces = 30;
    const size_t piece = message.size() / kPieces + 1;
    for (size_t at = 0; at < message.size(); at += piece) {
        editor.sendRaw(message.substr(at, piece));
        pumpUntil([] { return false; }, 100);
    }
    ASSERT_TRUE(editor.request(wire::NETWORK_PROTOCOLVERSION).has_value()) << SystemLogText(data);
    std::string written;
    ASSERT_TRUE(ReadWholeFile(data + "Settings/Textsenders.IDCode", written));
    EXPECT_TRUE(written == table + "\r\n") << written.size() << " bytes written of " << table.size() + 2;
    EXPECT_EQ(logCount("Settings/Textsenders.IDCode written by operator Erik Dahl (ED) of the client station "
                       "127.0.0.1"),
              1u)
        << SystemLogText(data);

    // A save that stops halfway is cut off once nothing has come for
    // NetworkTimeout, and the log tells whose save of which file was lost.
    editor.sendRaw(message.substr(0, message.size() / 2));
    EXPECT_TRUE(editor.waitClosed());
    EXPECT_TRUE(WaitFor(
        [&] {
            return logCount("Settings/Textsenders.IDCode from operator Erik Dahl (ED) of the client station "
                            "127.0.0.1 was not written") == 1;
        },
        PatientMs))
        << SystemLogText(data);
    EXPECT_TRUE(ReadWholeFile(data + "Settings/Textsenders.IDCode", written));
    EXPECT_TRUE(written == table + "\r\n");
    EXPECT_EQ(station->stop(), 0);
}

} // namespace
