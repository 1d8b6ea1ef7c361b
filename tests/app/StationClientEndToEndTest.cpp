// The real program as a client station of the real program as a server, on
// loopback, each on its own data folder: the client joins and takes the
// server's translations and alarms, gets each new alarm, logs in by itself,
// finds its server again after a restart, and ends with its own exit code
// when there is no server, another protocol version, no settings from the
// server, or a lost server it is not to wait for.
#include "StationProcess.h"

#include "network/WireTestServer.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <QUdpSocket>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace orvane;
using namespace orvane::test;

namespace {

class ClientEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = serverDir.path();
        client = clientDir.path();
        const ExampleServerPorts ports = PrepareExampleServer(server);
        textPort = ports.textPort;
        networkPort = ports.networkPort;
        setServerKey("Orvane.INI", "General", "SmallCommentSize", "20");
        ASSERT_TRUE(WriteFileAtomic(server + "Settings/Users.INI", "[Users]\r\nanna=Anna Berg,AB,secret,1\r\n"));
        clientSettings(networkPort, 3000);
    }

    void setServerKey(const std::string& file, const char* section, const char* key, const std::string& value)
    {
        SetStationKey(server, file, section, key, value);
    }
    // The client's own settings: its server, reconnecting, the automatic
    // login and the traffic log. How long an answer may take is judged by
    // the test, by whether the stations still work at it (a login's key
    // derivation alone may take seconds on a loaded machine):
    // the client's own limit for its requests is set far beyond that.
    void clientSettings(int32_t port, int32_t reconnectMs)
    {
        MakeDir(client + "Settings");
        ASSERT_TRUE(WriteFileAtomic(client + "Settings/Orvane.INI",
                                    "[General]\r\nLanguage=001\r\n[NetWork]\r\nServerAddress=127.0.0.1\r\nNetworkPort=" +
                                        std::to_string(port) + "\r\nNetworkReconnectInterval=" +
                                        std::to_string(reconnectMs) +
                                        "\r\nNetworkTimeout=3600000\r\nLogTraffic=1\r\nAutoLoginUserName=anna\r\n"
                                        "AutoLoginPassword=secret\r\n"));
    }

    std::unique_ptr<StationProcess> startServer()
    {
        auto p = StartServiceStation(program, server);
        serverPid = p ? p->pid() : 0;
        return p;
    }
    // The client without a display: no window, and no service either (a
    // service never runs as a client).
    std::unique_ptr<StationProcess> startClient()
    {
        auto p = std::make_unique<StationProcess>(program, std::vector<std::string>{"/PATH:" + client});
        CatchSyslogWhereItCan(*p, clientSyslog);
        p->servedBy(serverPid);
        EXPECT_TRUE(p->start());
        clientPid = p->pid();
        return p;
    }
    // Runs the event loop until done holds, for as long as the server or
    // the client last started works towards it.
    bool whileStationsWork(const std::function<bool()>& done) const
    {
        return WaitWhileWorking(std::vector<int64_t>{serverPid, clientPid}, done);
    }

    std::string clientLog() const { return SystemLogText(client, "LogFiles_Client"); }
    std::string serverLog() const { return SystemLogText(server); }
    std::string traffic() const
    {
        std::string all;
        for (const std::string& name : ListFiles(client + "LogFiles", "Traffic_*.LOG")) {
            std::string text;
            ReadWholeFile(client + "LogFiles/" + name, text);
            all += text;
        }
        return all;
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Messages of one name in the client's traffic log, in one direction.
    size_t messages(const char* direction, const char* name) const
    {
        size_t n = 0;
        for (const std::string& line : SplitLines(traffic())) {
            const size_t at = line.find(std::string(" ") + direction + " ");
            if (at != std::string::npos && line.size() > at + 10 && line.substr(at + 10) == name)
                ++n;
        }
        return n;
    }
    size_t storedAlarms() const { return ListFiles(server + "Data/Events", "A*.eve").size(); }

    void telegram(const std::string& line)
    {
        ASSERT_TRUE(whileStationsWork([&] { return count(serverLog(), ":" + std::to_string(textPort)) > 0; }));
        QUdpSocket sender;
        sender.writeDatagram(line.data(), qint64(line.size()), QHostAddress::LocalHost, quint16(textPort));
    }
    std::string connectedLine() const
    {
        return "127.0.0.1 " + LanguageText(1076) + " 127.0.0.1:" + std::to_string(networkPort);
    }

    ProgramFolder program;
    TempFolder serverDir, clientDir;
    std::string server, client;
    int32_t textPort = 0, networkPort = 0;
    int64_t serverPid = 0, clientPid = 0;
    // The client's syslog, where the test can catch it.
    SyslogListener clientSyslog;
};

TEST_F(ClientEndToEnd, TheClientTakesTheServersDataAndNewAlarmsAndFindsItsServerAgainAfterARestart)
{
    auto serverStation = startServer();
    telegram("4711001 Door forced\n");
    ASSERT_TRUE(whileStationsWork([&] { return storedAlarms() == 1; }));

    auto clientStation = startClient();
    ASSERT_TRUE(clientStation->waitForStartup()) << clientStation->standardError();
    EXPECT_EQ(count(clientLog(), connectedLine()), 1u) << clientLog();
    // The tree, the three translations and the stored alarm, once each.
    EXPECT_EQ(messages("<-", "PORTTREE"), 1u) << traffic();
    EXPECT_EQ(messages("<-", "TRANSLATION"), 3u);
    EXPECT_EQ(messages("<-", "INITIALEVENT"), 1u);
    EXPECT_EQ(messages("->", "LOGIN"), 1u);
    ASSERT_TRUE(whileStationsWork([&] { return count(serverLog(), LanguageText(1091) + " 'anna'") == 1; }))
        << serverLog();
    // Its settings are the server's where the installation decides them.
    EXPECT_EQ(clientStation->setting("SmallCommentSize"), "20") << "from the server's main settings";

    telegram("4711002 Smoke detector\n");
    EXPECT_TRUE(whileStationsWork([&] { return messages("<-", "NEWEVENT") == 1; })) << traffic();

    // The server stops and starts again at once; the client tries again
    // after NetworkReconnectInterval.
    EXPECT_EQ(serverStation->stop(), 0);
    ASSERT_TRUE(whileStationsWork([&] { return clientLog().find(LanguageText(1062)) != std::string::npos; }))
        << clientLog();
    serverStation = startServer();
    clientStation->servedBy(serverPid);
    ASSERT_TRUE(whileStationsWork([&] { return count(clientLog(), connectedLine()) == 2; })) << clientLog();
    // By the client's own clock (its log's times, in whole seconds): the
    // connection came back no sooner than the 3 s interval after the loss.
    const std::string log = clientLog();
    const QDateTime lostAt = LoggedAt(log, log.find(LanguageText(1062)));
    const QDateTime backAt = LoggedAt(log, log.find(connectedLine(), log.find(LanguageText(1062))));
    ASSERT_TRUE(lostAt.isValid() && backAt.isValid()) << log;
    EXPECT_GE(lostAt.secsTo(backAt), 2) << "waited for the reconnect interval\n" << log;
    // Everything again, from the beginning, with the automatic login.
    // The login goes out once the client has the server's data again.
    ASSERT_TRUE(whileStationsWork([&] { return messages("<-", "INITIALEVENT") == 3 && messages("->", "LOGIN") == 2; }))
        << traffic();
    EXPECT_EQ(messages("->", "INITIALDATA"), 2u);
    EXPECT_EQ(messages("<-", "TRANSLATION"), 6u);
    EXPECT_EQ(messages("->", "LOGIN"), 2u);
    EXPECT_TRUE(clientStation->running());

    EXPECT_EQ(clientStation->stop(), 0);
    EXPECT_EQ(serverStation->stop(), 0);
    EXPECT_NE(clientLog().find(LanguageText(1019)), std::string::npos) << "the client's stop";
}

// ---- the ends of a client ----------------------------------------------------------------

struct EndCase {
    const char* name;
    int version;         // what the wire server answers; 0: no server at all
    bool settingsText;   // the wire server sends a main settings text
    int exitCode;
    const char* logged;  // a line of the client's log
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ClientEnd : public ClientEndToEnd, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ClientEnd, TheStartEndsWithItsOwnCodeAndReason)
{
    const EndCase& c = GetParam();
    wire::Server fake;
    ASSERT_TRUE(fake.listen());
    fake.onFrame = [&](const wire::Frame& f) {
        if (f.type == wire::NETWORK_PROTOCOLVERSION)
            fake.send(f.type, wire::i32(uint32_t(c.version)));
        if (f.type == wire::READTEXTFILE)
            fake.send(f.type, wire::s32(c.settingsText ? "[General]\r\nLanguage=001\r\n" : ""));
    };
    int32_t port = fake.port();
    if (c.version == 0) {
        fake.stopListening();  // nothing answers on that port
    }
    clientSettings(port, 3000);
    auto station = startClient();
    EXPECT_EQ(station->waitForExit(), c.exitCode) << station->standardError();
    const std::string log = clientLog();
    EXPECT_EQ(findLogLine(log, c.logged).category, 1) << log;
    EXPECT_TRUE(SaidWhyItEnded(*station, clientSyslog, c.exitCode, c.logged));
}

INSTANTIATE_TEST_SUITE_P(
    ClientEndToEnd, ClientEnd,
    ::testing::Values(EndCase{"NoServer", 0, false, 18, "No connection to the server station"},
                      EndCase{"OtherProtocolVersion", 3, true, 19,
                              "Server protocol version is 3, but we support version 2"},
                      EndCase{"NoSettingsFromTheServer", 2, false, 20, "Could not get the server INI-file!"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

struct LossCase {
    const char* name;
    bool farewell;  // the server stops in order (else it dies)
    int text;       // the client's last words: language text and category
    int category;
};
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class ClientLoss : public ClientEndToEnd, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ClientLoss, WithoutReconnectingTheClientEndsWhenItsServerGoes)
{
    clientSettings(networkPort, 0);
    auto serverStation = startServer();
    auto clientStation = startClient();
    ASSERT_TRUE(clientStation->waitForStartup()) << clientStation->standardError();
    if (GetParam().farewell) {
        EXPECT_EQ(serverStation->stop(), 0);
    } else {
        ::kill(pid_t(serverStation->pid()), SIGKILL);
    }
    EXPECT_EQ(clientStation->waitForExit(), 25) << clientLog();
    const std::string log = clientLog();
    EXPECT_EQ(findLogLine(log, LanguageText(GetParam().text)).category, GetParam().category) << log;
    EXPECT_NE(log.find(LanguageText(1019)), std::string::npos) << "an ordered end";
    EXPECT_TRUE(SaidWhyItEnded(*clientStation, clientSyslog, 25, LanguageText(GetParam().text)));
}

INSTANTIATE_TEST_SUITE_P(ClientEndToEnd, ClientLoss,
                         ::testing::Values(LossCase{"ServerSaysFarewell", true, 1081, 3},
                                           LossCase{"ServerDies", false, 1065, 1}),
                         [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

} // namespace
