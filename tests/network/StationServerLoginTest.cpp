// Logins of client stations at the server station.
#include "StationServerFixture.h"
#include "network/UsersFile.h"

namespace orvane::test {
namespace {

// ---- logins --------------------------------------------------------------------------------------

TEST_F(StationServerTest, LoginRepliesLevelNameAndInitialsOrLogout)
{
    Client c;
    join(c);
    const Frame ok = login(c, "ANNA", "Secret");
    EXPECT_EQ(ok.type, wire::LOGIN);
    EXPECT_EQ(ok.payload, wire::i32(1) + wire::s16("Anna Berg") + wire::s16("AB"));
    EXPECT_EQ(stationServer()->LoginLevel(0), 1);
    EXPECT_EQ(count(logText(), "127.0.0.1 " + lang(1091) + " 'ANNA'"), 1u);

    const Frame hashed = login(c, "erik", "sEcReT");
    EXPECT_EQ(hashed.type, wire::LOGIN);
    EXPECT_EQ(hashed.payload, wire::i32(2) + wire::s16("Erik Dahl") + wire::s16("ED"));

    const Frame wrong = login(c, "anna", "secret ");
    EXPECT_EQ(wrong.type, wire::LOGOUT);
    EXPECT_TRUE(wrong.payload.empty());
    EXPECT_EQ(stationServer()->LoginLevel(0), 0);  // a refused login drops the level
    EXPECT_EQ(count(logText(), "127.0.0.1 " + lang(1090) + " 'anna'"), 1u);

    login(c, "anna", "secret");
    const auto out = c.request(wire::LOGOUT);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->payload.empty());
    EXPECT_EQ(stationServer()->LoginLevel(0), 0);
    // The end of the login names its user.
    EXPECT_EQ(count(logText(), "127.0.0.1 " + lang(1092) + " 'anna'"), 1u) << logText();

    // A plain entry works, with one warning per user and start.
    EXPECT_EQ(count(logText(), "The password of user 'ANNA' is kept in plain text"), 1u);
    EXPECT_EQ(count(logText(), "is kept in plain text"), 1u);
}

// A key derivation takes a good part of a second at the most a hash may ask
// for; a stop does not wait for it, and its answer, coming after the server
// went, goes nowhere: not to the server started after it.
TEST_F(StationServerTest, AStopDoesNotWaitForALoginUnderCheckWhoseAnswerThenGoesNowhere)
{
    dir.write("Settings/Users.INI", "[Users]\r\n"
                                    "anna=Anna Berg,AB,secret,1\r\n"
                                    "olle=Olle Ek,OE,$pbkdf2-sha256$" + std::to_string(MaxPasswordHashIterations) +
                                        "$AAECAwQFBgcICQoLDA0ODw$k2OSvB82MPbvvV63xMslG4sy/FPhDYFF7RwBaXViDH0,3\r\n");
    Client c;
    join(c);
    c.send(wire::LOGIN, wire::s16("olle") + wire::s16("secret"));
    ASSERT_TRUE(pumpUntil([] { return StationServer::LoginChecksUnderWay() > 0; }));
    StopStationServer();
    EXPECT_EQ(StationServer::LoginChecksUnderWay(), 1) << "the stop waited for the check";

    StartNetworkServerListener();
    ASSERT_NE(stationServer(), nullptr);
    ASSERT_EQ(stationServer()->ListeningPort(), serverPort);
    Client again;
    join(again);
    const Frame ok = login(again, "anna", "secret");
    EXPECT_EQ(ok.type, wire::LOGIN);
    EXPECT_EQ(StationServer::LoginChecksUnderWay(), 0);
    EXPECT_EQ(stationServer()->LoginLevel(0), 1);
    EXPECT_EQ(count(logText(), "'olle'"), 0u) << logText();
}

TEST_F(StationServerTest, ALoginItsThrottleHoldsBackIsRefusedAtOnceAndHoldsUpNothing)
{
    Client c;
    join(c);
    // Four failures: a login of the address within a second of the answer
    // to the last is refused at once, without a check, and counts for
    // nothing; the client's other requests are answered in their order.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(login(c, "anna", "guess").type, wire::LOGOUT);
    c.send(wire::LOGIN, wire::s16("anna") + wire::s16("secret"));
    c.send(wire::NETWORK_PROTOCOLVERSION);
    c.send(wire::READTEXTFILE, wire::s16("Settings\\Orvane.ini"));
    EXPECT_EQ(types(c.until(wire::READTEXTFILE)),
              (std::vector<int>{wire::LOGOUT, wire::NETWORK_PROTOCOLVERSION, wire::READTEXTFILE}));
    EXPECT_EQ(stationServer()->LoginLevel(0), 0);
    EXPECT_EQ(stationServer()->LoginsWaiting(), 0u);
}

TEST_F(StationServerTest, LoginsOfOneClientAreAnsweredInTheirOrder)
{
    Client c;
    join(c);
    // Each login costs a key derivation, seconds on a loaded machine in a
    // checked build: the answers are waited for while this program works.
    c.servedBy(QCoreApplication::applicationPid());
    for (const char* password : {"secret", "wrong", "secret"})
        c.send(wire::LOGIN, wire::s16("anna") + wire::s16(password));
    std::vector<int> answers;
    for (int i = 0; i < 3; ++i) {
        const auto f = c.next(10000);
        ASSERT_TRUE(f);
        answers.push_back(f->type);
    }
    EXPECT_EQ(answers, (std::vector<int>{wire::LOGIN, wire::LOGOUT, wire::LOGIN}));
}

TEST_F(StationServerTest, ALogoutAfterALoginStillUnderCheckIsDoneAfterIt)
{
    Client c;
    join(c);
    // The login under check is answered after the logout came; the
    // client's last request holds: it is logged out.
    c.send(wire::LOGIN, wire::s16("anna") + wire::s16("secret"));
    c.send(wire::LOGOUT);
    EXPECT_EQ(nextTypes(c, 2), (std::vector<int>{wire::LOGIN, wire::LOGOUT}));
    EXPECT_EQ(stationServer()->LoginLevel(0), 0);
    EXPECT_EQ(stationServer()->LoginsWaiting(), 0u);

    // A logout with no login in the line is answered at once, and one after
    // a login then a logout, in turn, leaves the client logged in.
    c.send(wire::LOGOUT);
    c.send(wire::LOGIN, wire::s16("anna") + wire::s16("secret"));
    EXPECT_EQ(nextTypes(c, 2), (std::vector<int>{wire::LOGOUT, wire::LOGIN}));
    EXPECT_EQ(stationServer()->LoginLevel(0), 1);
}

// A client station says nothing while it waits for the answer to its
// login, which a loaded server may take long over (one key derivation at a
// time, each seconds long on a loaded machine): the port timer does not
// count the time the server holds a client's request as that client's
// silence. Each row's clients are silent, by their last message, for an
// hour while the server holds their logins; once answered, an hour's
// silence drops them.
TEST_F(StationServerTest, AClientWaitingForItsLoginIsNotDroppedAsSilent)
{
    struct Row {
        const char* name;
        // What the clients (one of 127.0.0.1, one of 127.0.0.2) send.
        std::vector<std::vector<std::pair<int, std::string>>> sent;
        std::vector<std::vector<int>> answers;
    };
    const std::pair<int, std::string> annasLogin{wire::LOGIN, wire::s16("anna") + wire::s16("secret")};
    const std::pair<int, std::string> logout{wire::LOGOUT, {}};
    const std::vector<Row> rows = {
        {"ALoginUnderCheck", {{annasLogin}}, {{wire::LOGIN}}},
        {"ALogoutBehindALoginUnderCheck", {{annasLogin, logout}}, {{wire::LOGIN, wire::LOGOUT}}},
        // One of the two waits in line for the check of the other's.
        {"LoginsOfTwoClientsInLine", {{annasLogin}, {annasLogin}}, {{wire::LOGIN}, {wire::LOGIN}}},
    };
    s().ClientAddresses = "127.0.0.1,127.0.0.2";
    s().NetworkKeepAliveInterval = 5000;  // silent for 25 s: dropped
    const VbDate anHourAgo = Now() - 1.0 / 24;
    const auto slotOf = [](const std::string& ip) {
        for (int i = 0; i < StationServer::SlotCount; ++i)
            if (stationServer()->IsConnected(i) && stationServer()->RemoteHostIP(i) == ip)
                return i;
        return -1;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<Client>> clients;
        size_t held = 0;
        for (size_t k = 0; k < row.sent.size(); ++k) {
            clients.push_back(std::make_unique<Client>());
            join(*clients.back(), "127.0.0." + std::to_string(k + 1));
            held += row.sent[k].size();
        }
        for (size_t k = 0; k < row.sent.size(); ++k)
            for (const auto& [type, payload] : row.sent[k])
                clients[k]->send(type, payload);
        // The answers come through this loop only: none is given before
        // the tick below.
        ASSERT_TRUE(pumpUntil([&] { return stationServer()->LoginsWaiting() >= held; }));
        for (size_t k = 0; k < clients.size(); ++k)
            stationServer()->SetLastReceiveTime(slotOf("127.0.0." + std::to_string(k + 1)), anHourAgo);
        const size_t dropsBefore = count(logText(), lang(1064));
        Timer_Open_Timer();
        for (size_t k = 0; k < clients.size(); ++k)
            EXPECT_EQ(nextTypes(*clients[k], int(row.answers[k].size())), row.answers[k]) << "client " << k;
        Timer_Open_Timer();
        EXPECT_EQ(count(logText(), lang(1064)), dropsBefore);
        EXPECT_EQ(stationServer()->CountConnected(), int16_t(clients.size()));

        // Answered, the clients are silent again: an hour of it drops them.
        for (size_t k = 0; k < clients.size(); ++k)
            stationServer()->SetLastReceiveTime(slotOf("127.0.0." + std::to_string(k + 1)), anHourAgo);
        Timer_Open_Timer();
        for (size_t k = 0; k < clients.size(); ++k)
            EXPECT_TRUE(clients[k]->waitClosed()) << "client " << k;
        EXPECT_EQ(count(logText(), lang(1064)), dropsBefore + clients.size());
    }
}

// Every way a login ends is on record as the operator's, naming the
// address and the user: one row per way, each from its trigger.
TEST_F(StationServerTest, EveryEndOfALoginIsOnRecordWithItsAddressAndUser)
{
    struct Row {
        const char* name;
        std::function<void(Client&)> end;
        std::string line;
    };
    const std::string ended = "127.0.0.1 " + lang(1092) + " 'anna'";
    const std::vector<Row> rows = {
        {"Logout", [](Client& c) { c.send(wire::LOGOUT); }, ended},
        {"ConnectionClosed", [](Client& c) { c.close(); }, ended + ": the client station closed the connection"},
        {"ConnectionAborted", [](Client& c) { c.abort(); }, ended + ": the client station closed the connection"},
        // The network time-out: a message begun and never ended.
        {"NetworkTimeOut",
         [this](Client& c) {
             s().NetworkTimeout = 100;
             c.sendRaw(std::string(1, char(wire::READTEXTFILE)) + wire::i32(100) + "x");
         },
         ended + ": A client station sent nothing more of a message for 100 ms and was disconnected"},
        {"ALoginRefusedAfterIt", [](Client& c) { c.send(wire::LOGIN, wire::s16("anna") + wire::s16("wrong")); },
         ended + ": a login that followed was refused"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        s().NetworkTimeout = PatientMs;
        Client c;
        join(c);
        ASSERT_EQ(login(c, "anna", "secret").type, wire::LOGIN);
        const size_t before = count(logText(), row.line);
        row.end(c);
        EXPECT_TRUE(pumpUntil([&] { return count(logText(), row.line) == before + 1; })) << logText();
        c.abort();
        ASSERT_TRUE(pumpUntil([] { return stationServer()->CountConnected() == 0; }));
        pumpUntil([] { return false; }, 50);
        EXPECT_EQ(count(logText(), row.line), before + 1) << "written once";
    }
}

TEST_F(StationServerTest, ALeavingClientsWaitingLoginsAreDropped)
{
    Client c;
    join(c);
    // Beyond the burst of the address: the last of these wait a second each.
    for (int i = 0; i < 14; ++i)
        c.send(wire::LOGIN, wire::s16("erik") + wire::s16("secret"));
    ASSERT_TRUE(pumpUntil([] { return stationServer()->LoginsWaiting() > 0; }));
    c.abort();
    ASSERT_TRUE(pumpUntil([] { return stationServer()->LoginsWaiting() == 0; }));
    EXPECT_EQ(stationServer()->CountConnected(), 0);
}

TEST_F(StationServerTest, RefusalsCloseTogetherAreCountedByTheBoundOfOutsideLines)
{
    // The bound's second is longer than the test: its counts come when the
    // listener closes.
    stationServer()->Connections().WindowMs = 60000;
    Client c;
    join(c);
    for (int i = 0; i < 50; ++i)
        c.send(wire::READTEXTFILE, wire::s16("LogFiles\\" + std::to_string(i % 2) + ".LOG"));
    EXPECT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    EXPECT_EQ(count(logText(), "READTEXTFILE refused"), 2u) << logText();
    c.close();
    CloseNetworkSockets();
    const std::string log = logText();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(count(log, "127.0.0.1: 24 more lines within a second: 24 '127.0.0.1 READTEXTFILE refused 'LogFiles/" +
                                 std::to_string(i) + ".LOG': not a file client stations read'"),
                  1u)
            << log;
}

} // namespace
} // namespace orvane::test
