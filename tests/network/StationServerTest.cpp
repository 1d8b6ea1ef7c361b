// The server station on loopback, as start-up wires it into the station:
// client stations are wire-level test clients that connect, ask and change,
// and the station's lists, files and log show what the server did.
#include "alarms/AlarmProcessing.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/ProcessingFixture.h"
#include "app/NetworkStart.h"
#include "app/ObjectCommands.h"
#include "app/SystemTimer.h"
#include "app/Timers.h"
#include "lists/TranslationTreeModel.h"
#include "network/ClientChanges.h"
#include "network/ClientOutput.h"
#include "network/PagingFixture.h"
#include "network/StationFiles.h"
#include "network/StationServer.h"
#include "network/WireTestClient.h"
#include "ports/PortDialogues.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"

#include <QFile>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace orvane::test {
namespace {

using wire::Client;
using wire::Frame;

class StationServerTest : public PagingFixture {
protected:
    void SetUp() override
    {
        PagingFixture::SetUp();
        dir.write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\n");
        ASSERT_TRUE(LoadLanguageFile());
        s().IsNetworkServer = true;
        s().ClientAddresses = "127.0.0.1";
        // The server listens only on a fixed port.
        s().NetworkPort = FreeTcpPort();
        StartNetworkServerListener();
        ASSERT_NE(stationServer(), nullptr);
        // Each refusal has a line of its own here; the counting of close
        // refusals has a test of its own.
        stationServer()->Connections().WindowMs = 0;
        serverPort = stationServer()->ListeningPort();
        ASSERT_GT(serverPort, 0);
        dir.write("Settings/Users.INI", "[Users]\r\n"
                                        "anna=Anna Berg,AB,secret,1\r\n"
                                        "erik=Erik Dahl,ED,$pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw$"
                                        "k2OSvB82MPbvvV63xMslG4sy/FPhDYFF7RwBaXViDH0,2\r\n"
                                        "lars=Lars Ek,LE,watch,0\r\n");
    }
    void TearDown() override
    {
        CloseNetworkSockets();
        pumpUntil([] { return false; }, 20);
        PagingFixture::TearDown();
    }

    // Connects, waits until the server has taken the client into a slot,
    // and asks for the protocol version, as a client station does first.
    void join(Client& c, const std::string& from = {})
    {
        const size_t before = count(logText(), lang(1071));
        ASSERT_TRUE(from.empty() ? c.connectTo(serverPort) : c.connectFrom(from, serverPort));
        ASSERT_TRUE(pumpUntil([&] { return count(logText(), lang(1071)) > before; }));
        ASSERT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    }
    // LOGIN and the reply, LOGIN or LOGOUT.
    Frame login(Client& c, const std::string& user, const std::string& password)
    {
        const Frame f = c.login(user, password);
        EXPECT_NE(f.type, -1) << "no reply to LOGIN";
        return f;
    }
    static std::vector<int> types(const std::vector<Frame>& frames)
    {
        std::vector<int> t;
        for (const auto& f : frames)
            t.push_back(f.type);
        return t;
    }
    // The types of the client's next n answers (fewer when they do not come).
    static std::vector<int> nextTypes(Client& c, int n)
    {
        std::vector<int> t;
        for (int i = 0; i < n; ++i) {
            const auto f = c.next(PatientMs);
            if (!f)
                break;
            t.push_back(f->type);
        }
        return t;
    }
    // A translation with one object, in the tree below one port.
    std::shared_ptr<cTranslate> shops()
    {
        auto t = translation("Shops", "FORMAT=1,4,0,0,5,3\r\n4711;Shop 12;60;;;;Customer 400;;;;\r\n4712;Shop 13;;;;;;;;;\r\n",
                             "001;1;Door forced;\r\n");
        return t;
    }
    // The alarm of the collection with that file number, stored and listed.
    std::shared_ptr<cAlarm> presented(const std::string& code)
    {
        auto a = alarm(code, "Shop 12");
        PresentAlarm(a);
        return a;
    }
    std::string recordOf(const cAlarm& a)
    {
        // The record as the server sends it, taken from an ALLEVENTS answer.
        Client c;
        join(c);
        c.send(wire::ALLEVENTS);
        for (const auto& f : c.until(wire::CLOSEPENDING))
            if (f.type == wire::INITIALEVENT && wire::readAlarm(f.payload).filePointer == a.m_FilePointer)
                return f.payload;
        return {};
    }

    // The farewell, carried on by the event loop until what follows it
    // runs; whether it had ended when the call returned.
    struct Farewell {
        bool endedAtOnce = false;
        bool ended = false;
    };
    static Farewell farewell()
    {
        Farewell f;
        SendServerFarewell([&f] { f.ended = true; });
        f.endedAtOnce = f.ended;
        EXPECT_TRUE(pumpUntil([&f] { return f.ended; }));
        return f;
    }

    int32_t serverPort = 0;
};

// ---- admission ------------------------------------------------------------------------

struct AddressCase {
    const char* name;
    const char* list;
    const char* address;
    bool allowed;
};
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class ClientAddressList : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ClientAddressList, AdmitsExactlyTheListedAddresses)
{
    EXPECT_EQ(ClientAddressAllowed(GetParam().list, GetParam().address), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    StationServer, ClientAddressList,
    ::testing::Values(AddressCase{"StarAdmitsEveryone", "*", "10.1.2.3", true},
                      AddressCase{"SecondEntry", "192.168.1.10,192.168.1.11", "192.168.1.11", true},
                      AddressCase{"NotInTheList", "192.168.1.10,192.168.1.11", "192.168.1.12", false},
                      AddressCase{"BlankAfterTheCommaIsPartOfTheEntry", "192.168.1.10, 192.168.1.11", "192.168.1.11",
                                  false},
                      AddressCase{"EmptyEntryEndsTheList", "192.168.1.10,,192.168.1.11", "192.168.1.11", false},
                      AddressCase{"HostNamesNeverMatch", "localhost", "127.0.0.1", false},
                      AddressCase{"StarInsideAListIsNoWildcard", "10.0.0.1,*", "10.1.2.3", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StationServerTest, AnAddressOutsideTheListIsRefusedAndLogged)
{
    CloseNetworkSockets();
    s().ClientAddresses = "10.0.0.1";
    ASSERT_TRUE(StartNetworkServerListener());
    Client c;
    ASSERT_TRUE(c.connectTo(stationServer()->ListeningPort()));
    EXPECT_TRUE(c.waitClosed());
    EXPECT_EQ(count(logText(), lang(1074) + " 127.0.0.1"), 1u);
    EXPECT_EQ(stationServer()->CountConnected(), 0);
}

TEST_F(StationServerTest, AdmittingEveryAddressIsWarnedAboutAtTheStart)
{
    EXPECT_EQ(count(logText(), "ClientAddresses is \"*\""), 0u);
    CloseNetworkSockets();
    s().ClientAddresses = "*";
    ASSERT_TRUE(StartNetworkServerListener());
    EXPECT_EQ(count(logText(), "3;24-03-15;10:00:00 ;ClientAddresses is \"*\": client stations are admitted from every address"), 1u);
    Client c;
    ASSERT_TRUE(c.connectTo(stationServer()->ListeningPort()));
    EXPECT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
}

TEST_F(StationServerTest, ANinthClientIsRefusedAndAFreedSlotTakesTheNextWithAnEmptyBuffer)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<Client>());
        join(*clients.back());
    }
    EXPECT_EQ(stationServer()->CountConnected(), 8);
    Client ninth;
    ASSERT_TRUE(ninth.connectTo(serverPort));
    EXPECT_TRUE(ninth.waitClosed());
    EXPECT_EQ(count(logText(), lang(1075) + " 127.0.0.1"), 1u);

    // The client of slot 3 leaves halfway through a frame.
    clients[3]->sendRaw(std::string("\x17\x00\x00", 3));
    pumpUntil([] { return false; }, 50);
    clients[3]->close();
    ASSERT_TRUE(pumpUntil([&] { return count(logText(), lang(1070) + " 127.0.0.1") == 1; }));
    EXPECT_EQ(stationServer()->CountConnected(), 7);

    Client next;
    join(next);
    EXPECT_TRUE(stationServer()->IsConnected(3));
    const auto reply = next.request(wire::NETWORK_PROTOCOLVERSION);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::i32(2));
}

// The HTTP poll of a port that closes without the paging link, or without
// client stations, asks the station network; start-up installs the answers.
TEST_F(StationServerTest, PortsLearnConnectedClientsAndThePagingLinkState)
{
    InstallStationLinkQueries();
    EXPECT_EQ(CountConnectedNetworkClientsForPorts(), 0);
    EXPECT_EQ(NimbusDataStateForPorts(), 0);
    Client c1, c2;
    join(c1);
    join(c2);
    EXPECT_EQ(CountConnectedNetworkClientsForPorts(), 2);
    PagingReceiver pager;
    ASSERT_TRUE(connectReceiver(pager, openLink()));
    EXPECT_EQ(NimbusDataStateForPorts(), 7);
    c1.close();
    ASSERT_TRUE(pumpUntil([] { return CountConnectedNetworkClientsForPorts() == 1; }));
    SetStationLinkQueries({});
}

// ---- initial data ----------------------------------------------------------------------------

TEST_F(StationServerTest, InitialDataIsTheTreeEveryTranslationThenClosePending)
{
    shops();
    translation("Banks", "1;Bank;;;;;;;;;\r\n", "");
    TranslationTreeModel& tree = TranslationTree();
    auto* portNode = tree.addNode(nullptr, "Receiver (Line 1)");
    auto* kind = tree.addNode(portNode, "Robofon", 1);
    tree.addNode(kind, "Shops", 1);
    tree.addNode(kind, "Banks", 1);

    Client c;
    join(c);
    c.send(wire::INITIALDATA);
    const auto frames = c.until(wire::CLOSEPENDING);
    ASSERT_EQ(types(frames), (std::vector<int>{wire::PORTTREE, wire::TRANSLATION, wire::TRANSLATION, wire::CLOSEPENDING}));
    EXPECT_EQ(frames[0].payload, wire::s16("Receiver (Line 1)") + wire::s16("\\Robofon") + wire::s16("\\\\Shops") +
                                     wire::s16("\\\\Banks"));
    wire::Reader shopsPayload(frames[1].payload);
    EXPECT_EQ(shopsPayload.s16(), "Shops");
    EXPECT_EQ(shopsPayload.i16(), 2);  // two objects
    EXPECT_EQ(wire::Reader(frames[2].payload).s16(), "Banks");
    EXPECT_TRUE(frames[3].payload.empty());
}

TEST_F(StationServerTest, AllEventsIsEveryAlarmInOrderThenClosePending)
{
    auto first = presented("A1");
    advance(1);
    auto second = presented("A2");
    Client c;
    join(c);
    c.send(wire::ALLEVENTS);
    const auto frames = c.until(wire::CLOSEPENDING);
    ASSERT_EQ(types(frames), (std::vector<int>{wire::INITIALEVENT, wire::INITIALEVENT, wire::CLOSEPENDING}));
    const auto a = wire::readAlarm(frames[0].payload);
    EXPECT_TRUE(a.complete);
    EXPECT_EQ(a.filePointer, first->m_FilePointer);
    EXPECT_EQ(a.alarmCodeToStore, "A1");
    EXPECT_EQ(wire::readAlarm(frames[1].payload).filePointer, second->m_FilePointer);
}

// Frames of types the server does not take are cut out and dropped; the
// stream stays in step.
TEST_F(StationServerTest, UnknownTypesAreDroppedAndTheNextRequestIsAnswered)
{
    Client c;
    join(c);
    c.sendRaw(wire::frame(15, "xyz") + wire::frame(99, "") + wire::frame(200, std::string(3000, 'q')) +
              wire::frame(wire::NETWORK_PROTOCOLVERSION, ""));
    const auto frames = c.until(wire::NETWORK_PROTOCOLVERSION);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, wire::i32(2));
}

TEST_F(StationServerTest, AFrameThatCannotBeValidClosesThatConnectionOnly)
{
    stationServer()->MaxFrameFromClient = 1000;
    Client bad, good, big, editor;
    join(bad);
    join(good);
    join(big);
    join(editor);
    bad.sendRaw(std::string("\x07\x80\x00\x00\x00", 5));
    EXPECT_TRUE(bad.waitClosed());
    big.sendRaw(wire::frame(wire::WRITETEXTFILE, std::string(1001, 'x')).substr(0, 200));
    EXPECT_TRUE(big.waitClosed());
    EXPECT_EQ(count(logText(), "has not logged in sent a message longer than 1000 bytes and was disconnected: 127.0.0.1"),
              2u);
    // After a login the same limit holds, told as such.
    ASSERT_EQ(login(editor, "erik", "secret").type, wire::LOGIN);
    editor.sendRaw(wire::frame(wire::WRITETEXTFILE, std::string(1001, 'x')).substr(0, 200));
    EXPECT_TRUE(editor.waitClosed());
    EXPECT_EQ(count(logText(), "longer than 1000 bytes or one that cannot be read and was disconnected: 127.0.0.1"), 1u);
    EXPECT_TRUE(good.request(wire::NETWORK_PROTOCOLVERSION).has_value());
}

// ---- changes from the server --------------------------------------------------------------

TEST_F(StationServerTest, ANewAlarmReachesEveryClientAsNewEvent)
{
    Client c1, c2;
    join(c1);
    join(c2);
    auto a = presented("N1");
    for (Client* c : {&c1, &c2}) {
        const auto frames = c->until(wire::NEWEVENT);
        ASSERT_EQ(frames.size(), 1u);
        const auto got = wire::readAlarm(frames[0].payload);
        EXPECT_TRUE(got.complete);
        EXPECT_EQ(got.filePointer, a->m_FilePointer);
        EXPECT_EQ(got.status, 0);
    }
    EXPECT_TRUE(c1.collect(100).empty());
}

TEST_F(StationServerTest, AMatchedEventSendsTheObjectStateAndAReloadSendsEverythingAgain)
{
    auto t = shops();
    auto p = port("Line", 1, {t});
    Client c;
    join(c);
    AppendAlarm(event("4711001", p.get(), 1));
    const auto frames = c.until(wire::NEWEVENT);
    ASSERT_FALSE(frames.empty());
    int updates = 0;
    for (const auto& f : frames) {
        if (f.type != wire::UPDATEIDCODE)
            continue;
        ++updates;
        wire::Reader r(f.payload);
        EXPECT_EQ(r.s16(), "Shops");
        EXPECT_EQ(r.s16(), "4711");
    }
    EXPECT_GE(updates, 1);

    // The reload of the translations sends them and the tree once more.
    dir.write("Settings/Line.ini", "[Translate]\r\nRobofon=Shops\r\n");
    s().PortCollection.push_back(std::move(p));
    ReloadTranslationsFromFiles();
    const auto again = c.until(wire::PORTTREE);
    EXPECT_EQ(types(again), (std::vector<int>{wire::REMOVEPORTTREE, wire::REMOVETRANSLATIONS, wire::TRANSLATION,
                                               wire::PORTTREE}));
    EXPECT_EQ(wire::Reader(again[2].payload).s16(), "Shops");
    EXPECT_EQ(again[3].payload, wire::s16("Line (Line line)") + wire::s16("\\Robofon") + wire::s16("\\\\Shops"));
}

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

// ---- changes from clients ---------------------------------------------------------------------

struct MergeCase {
    const char* name;
    int16_t current;
    int16_t requested;
    int16_t merged;
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class ClientStatusMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ClientStatusMerge, KeepsTheServersStateAndAddsTheOperators)
{
    EXPECT_EQ(MergeClientAlarmStatus(GetParam().current, GetParam().requested), GetParam().merged);
}

INSTANTIATE_TEST_SUITE_P(
    StationServer, ClientStatusMerge,
    ::testing::Values(MergeCase{"CommentNew", New, Commented, Commented},
                      MergeCase{"CommentWaiting", WaitingForReset, WaitingForResetCommented, WaitingForResetCommented},
                      MergeCase{"Close", New, Closed, Closed},
                      MergeCase{"CloseReset", Reset, Closed, Closed},
                      MergeCase{"Archive", Closed, Deleted, Deleted},
                      MergeCase{"ClosedNeverOpensAgain", Closed, New, Closed},
                      MergeCase{"ClosedNeverWaitsAgain", Closed, WaitingForResetCommented, Closed},
                      MergeCase{"ResetStaysWhenCommentedFromAnOlderView", Reset, WaitingForResetCommented, Reset},
                      MergeCase{"WaitingStaysWhenCommentedFromAnOlderView", WaitingForReset, Commented,
                                WaitingForResetCommented},
                      MergeCase{"ClientCannotMakeAnAlarmWait", New, WaitingForReset, New},
                      MergeCase{"ClientCannotResetAnAlarm", Commented, Reset, Commented},
                      MergeCase{"ACommentIsNotTakenBack", Commented, New, Commented},
                      MergeCase{"UnknownStatusChangesNothing", New, 9, New}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StationServerTest, AcknowledgingOnAClientStoresTheChangeAndSendsItToEveryClientOnce)
{
    columns("STATUS;SMALLCOMMENT");
    s().SmallCommentSize = 20;
    auto a = presented("K1");
    a->m_URL = "http://server.only";
    a->m_SentToNimbus = -1;
    ASSERT_TRUE(unacked().hasRow("K" + std::to_string(a->m_FilePointer)));
    const std::string record = recordOf(*a);
    ASSERT_FALSE(record.empty());

    Client sender, other;
    join(sender);
    join(other);
    ASSERT_EQ(login(sender, "anna", "secret").type, wire::LOGIN);
    // The client's copy: closed at 10:05:00, with a small comment and the
    // operator's initials; it also claims the alarm was never sent to the
    // paging system.
    std::string change = wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 5, 0}, "checked", "AB ");
    change.replace(10, 2, wire::i16(0));
    sender.send(wire::OLDEVENT, change);

    for (Client* c : {&sender, &other}) {
        const auto frames = c->until(wire::OLDEVENT);
        ASSERT_EQ(frames.size(), 1u);
        const auto got = wire::readAlarm(frames[0].payload);
        EXPECT_EQ(got.status, Closed);
        EXPECT_EQ(got.smallComment, "checked");
        EXPECT_EQ(got.user, "AB ");
        EXPECT_TRUE(c->collect(150).empty()) << "a second copy";
    }
    // Acknowledged at the server's time (10:00:00 here), by its login.
    const cAlarm file = stored(*a);
    EXPECT_EQ(file.m_Status, Closed);
    EXPECT_EQ(FormatVbDate(file.m_AckedTime, "HH:NN:SS"), "10:00:00");
    EXPECT_EQ(file.m_SmallComment, "checked");
    EXPECT_EQ(file.m_User, "AB ");
    EXPECT_EQ(findLogLine(logText(), "Alarm " + std::to_string(a->m_FilePointer) +
                                         " 'K1' closed by operator Anna Berg (AB) of the client station 127.0.0.1 "
                                         "(the client gave the time 2024-03-15 10:05:00)")
                  .category,
              2)
        << logText();
    EXPECT_EQ(file.m_SentToNimbus, -1);  // the server's own field stays
    EXPECT_EQ(a->m_URL, "http://server.only");
    const std::string key = "K" + std::to_string(a->m_FilePointer);
    EXPECT_FALSE(unacked().hasRow(key));
    EXPECT_TRUE(acked().hasRow(key));

    // A later copy that would open it again leaves it closed.
    sender.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, New, {1899, 12, 30, 0, 0, 0}, "again", "AB "));
    ASSERT_EQ(sender.until(wire::OLDEVENT).size(), 1u);
    EXPECT_EQ(stored(*a).m_Status, Closed);
    EXPECT_EQ(stored(*a).m_SmallComment, "again");
    EXPECT_TRUE(acked().hasRow(key));
}

TEST_F(StationServerTest, ArchivingOnAClientDeletesTheFileAndWritesTheArchiveLine)
{
    auto a = presented("R1");
    const std::string record = recordOf(*a);
    Client c;
    join(c);
    login(c, "anna", "secret");
    c.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Deleted, {1899, 12, 30, 0, 0, 0}, "", "AB "));
    ASSERT_EQ(c.until(wire::OLDEVENT).size(), 1u);
    // The file goes on the thread that deletes archived alarms' files.
    EXPECT_TRUE(pumpUntil([&] { return !FileExists(EventFilePath(a->m_FilePointer)); }));
    EXPECT_TRUE(s().AlarmCollection.empty());
    EXPECT_FALSE(unacked().hasRow("K" + std::to_string(a->m_FilePointer)));
    std::string archive;
    ReadWholeFile(dir.path() + "Data/Archive.TXT", archive);
    EXPECT_EQ(SplitLines(archive).size(), 1u);
    EXPECT_EQ(archive.rfind("-1;", 0), 0u) << archive;
}

// Without its archive line an alarm's file is its only record: a client's
// archiving that cannot write the line leaves the alarm, its file and its
// row as they were, and says so.
TEST_F(StationServerTest, ArchivingOnAClientWhoseLineCannotBeWrittenKeepsTheAlarm)
{
    auto a = presented("R2");
    const std::string record = recordOf(*a);
    // A folder where the archive file should be: no line can be appended.
    MakeDir(dir.path() + "Data/Archive.TXT");
    Client c;
    join(c);
    login(c, "anna", "secret");
    c.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Deleted, {1899, 12, 30, 0, 0, 0}, "", "AB "));
    const std::string line = "The alarm K" + std::to_string(a->m_FilePointer) + " was not archived";
    ASSERT_TRUE(pumpUntil([&] { return logText().find(line) != std::string::npos; })) << logText();
    EXPECT_TRUE(FileExists(EventFilePath(a->m_FilePointer)));
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_NE(s().AlarmCollection[0]->m_Status, Deleted);
    EXPECT_TRUE(unacked().hasRow("K" + std::to_string(a->m_FilePointer)));
}

TEST_F(StationServerTest, ChangesBelowTheirLevelOrIncompleteAreRefusedAndLogged)
{
    shops();
    auto a = presented("L1");
    const std::string record = recordOf(*a);
    Client c;
    join(c);
    // Nobody logged in.
    c.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 5, 0}, "", "XX "));
    c.send(wire::SENDTONIMBUS, wire::s16("page\n"));
    c.send(wire::RESETALIVETESTTIMER, wire::s16("Shops") + wire::s16("4711"));
    // Level 0 is a login, but changes nothing either.
    ASSERT_EQ(login(c, "lars", "watch").type, wire::LOGIN);
    c.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 5, 0}, "", "LE "));
    // Level 1 is refused what needs level 2; an incomplete record is refused.
    ASSERT_EQ(login(c, "anna", "secret").type, wire::LOGIN);
    c.send(wire::WRITETEXTFILE, wire::s16("Information\\Shops\\4711.TXT") + wire::s32("text"));
    c.send(wire::OLDEVENT, record.substr(0, record.size() - 1));
    EXPECT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    EXPECT_TRUE(c.collect(50).empty());

    EXPECT_EQ(stored(*a).m_Status, New);
    const std::string log = logText();
    EXPECT_EQ(count(log, "127.0.0.1 OLDEVENT refused 'alarm " + std::to_string(a->m_FilePointer) +
                             "': needs a login of user level 1 or more (the client has 0)"),
              2u)
        << log;
    EXPECT_EQ(count(log, "127.0.0.1 SENDTONIMBUS refused 'page?': needs a login of user level 1"), 1u) << log;
    EXPECT_EQ(count(log, "127.0.0.1 RESETALIVETESTTIMER refused 'Shops/4711'"), 1u) << log;
    EXPECT_EQ(count(log, "127.0.0.1 WRITETEXTFILE refused 'Information/Shops/4711.TXT': needs a login of user "
                         "level 2 or more (the client has 1)"),
              1u)
        << log;
    EXPECT_EQ(count(log, "127.0.0.1 OLDEVENT refused: the alarm record is incomplete"), 1u) << log;
}

TEST_F(StationServerTest, AnAlarmTheServerNoLongerHoldsIsLoggedOnce)
{
    auto a = presented("G1");
    const std::string record = recordOf(*a);
    s().AlarmCollection.clear();
    Client c;
    join(c);
    login(c, "anna", "secret");
    c.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 5, 0}, "", "AB "));
    EXPECT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    EXPECT_EQ(count(logText(), lang(1078) + " (Filepointer: " + std::to_string(a->m_FilePointer) +
                                   ", Status: 5, Client: 127.0.0.1)"),
              1u);
    EXPECT_TRUE(c.collect(50).empty());
}

TEST_F(StationServerTest, ObjectResetsAndServiceModesGoToEveryClientWithTheObjectsValues)
{
    auto t = shops();
    auto obj = t->FindIdCode("4711");
    obj->m_AliveTestIntervalHasExceeded = true;
    Client c, other;
    join(c);
    join(other);
    login(c, "anna", "secret");

    c.send(wire::RESETALIVETESTTIMER, wire::s16("Shops") + wire::s16("4711"));
    for (Client* x : {&c, &other}) {
        const auto frames = x->until(wire::RESETALIVETESTTIMER);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].payload, wire::s16("Shops") + wire::s16("4711"));
    }
    EXPECT_FALSE(obj->m_AliveTestIntervalHasExceeded);
    EXPECT_EQ(obj->GetNextAliveTestExpirationTime(1), Now() + 1.0 / 24);  // 60 minutes from now

    const std::string period = wire::dt(2024, 3, 16, 8, 0, 0) + wire::dt(2024, 3, 16, 17, 0, 0);
    c.send(wire::SETSERVICEMODE, wire::s16("Shops") + wire::s16("4711") + wire::i16(2) + period);
    for (Client* x : {&c, &other}) {
        const auto frames = x->until(wire::SETSERVICEMODE);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].payload, wire::s16("Shops") + wire::s16("4711") + wire::i16(2) + period);
    }
    EXPECT_EQ(obj->m_ServiceMode, LoggingOnlyPeriod);
    std::string serviceOut;
    ReadWholeFile(ServiceOutFilePath("Shops"), serviceOut);
    EXPECT_EQ(serviceOut, "4711;2;20240316080000;20240316170000\r\n");
    // Who set the mode is on record, as a warning.
    const std::string log = logText();
    const size_t set = log.find("Service mode of Shops/4711 set to 2 (logging only within the period), period ");
    ASSERT_NE(set, std::string::npos) << log;
    const std::string line = log.substr(set, log.find('\r', set) - set);
    EXPECT_NE(line.find(", by operator Anna Berg (AB) of the client station 127.0.0.1"), std::string::npos) << line;
    EXPECT_EQ(count(log, "Alive tests of Shops/4711 restarted by operator Anna Berg (AB) of the client station 127.0.0.1"),
              1u);
    EXPECT_EQ(log.substr(log.rfind('\n', set) + 1, 2), "3;");

    // Names are exact: another spelling, or an unknown object, is dropped.
    c.send(wire::RESETALIVETESTTIMER, wire::s16("SHOPS") + wire::s16("4711"));
    c.send(wire::SETSERVICEMODE, wire::s16("Shops") + wire::s16("9999") + wire::i16(3) + period);
    EXPECT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    EXPECT_TRUE(other.collect(100).empty());
}

TEST_F(StationServerTest, TheServersOwnObjectCommandsReachEveryClientAfterTheyApply)
{
    auto t = shops();
    auto obj = t->FindIdCode("4711");
    obj->m_AliveTestIntervalHasExceeded = true;
    Client c;
    join(c);

    ResetAliveTestTimers(t, obj, Now());
    const auto reset = c.until(wire::RESETALIVETESTTIMER);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0].payload, wire::s16("Shops") + wire::s16("4711"));
    EXPECT_FALSE(obj->m_AliveTestIntervalHasExceeded);

    // Logging only until an end: the clients get the server's own period.
    obj->m_ServicePeriodBegin = DateSerial(2024, 3, 1);
    ServiceModeLoggingOnly(t, obj, 1, DateSerial(2024, 3, 16) + TimeSerial(8, 0, 0));
    const auto mode = c.until(wire::SETSERVICEMODE);
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(mode[0].payload, wire::s16("Shops") + wire::s16("4711") + wire::i16(1) + wire::dt(2024, 3, 1, 0, 0, 0) +
                                   wire::dt(2024, 3, 16, 8, 30, 0));
}

TEST_F(StationServerTest, APagingLineIsPassedOnAsOneLine)
{
    PagingReceiver pager;
    ASSERT_TRUE(connectReceiver(pager, openLink()));
    Client c;
    join(c);
    login(c, "anna", "secret");
    c.send(wire::SENDTONIMBUS, wire::s16("3||||||Team A|Door forced\n"));
    EXPECT_EQ(pager.take(26), "3||||||Team A|Door forced\n");
    EXPECT_EQ(count(logText(), "as blanks"), 0u);
    // Every page is on record, the plain one too.
    EXPECT_EQ(count(logText(), "A paging line of operator Anna Berg (AB) of the client station 127.0.0.1 was sent: "
                               "'3||||||Team A|Door forced?'"),
              1u)
        << logText();
    // Line breaks inside go as blanks: one page, nothing dropped.
    c.send(wire::SENDTONIMBUS, wire::s16("3||||||Team A|one\n1|fake page\n"));
    EXPECT_EQ(pager.take(30), "3||||||Team A|one 1|fake page\n");
    c.send(wire::SENDTONIMBUS, wire::s16("cr\r\n"));
    EXPECT_EQ(pager.take(4), "cr \n");
    // So does every other control character.
    c.send(wire::SENDTONIMBUS, wire::s16(std::string("a\x0b" "b\0c\td\x7f" "e\n", 10)));
    EXPECT_EQ(pager.take(10), "a b c d e\n");
    c.send(wire::SENDTONIMBUS, wire::s16("no line end"));
    EXPECT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    EXPECT_EQ(pager.take(0, 150), "");
    const std::string log = logText();
    EXPECT_EQ(count(log, "SENDTONIMBUS refused 'no line end'"), 1u) << log;
    EXPECT_EQ(count(log, "A paging line of operator Anna Berg (AB) of the client station 127.0.0.1 was sent with its 1 "
                         "control character(s) as blanks: '3||||||Team A|one 1|fake page?'"),
              1u)
        << log;
    EXPECT_EQ(count(log, "was sent with its 1 control character(s) as blanks: 'cr ?'"), 1u) << log;
    EXPECT_EQ(count(log, "was sent with its 4 control character(s) as blanks: 'a b c d e?'"), 1u) << log;
}

// ---- files over the wire ------------------------------------------------------------------------

TEST_F(StationServerTest, FileRequestsAreAnsweredAndRefusalsGetTheFailureReply)
{
    shops();
    dir.write("Settings/Orvane.INI", "[General]\r\nLanguage=001");
    dir.write("Maps/Shops/a.bmp", "BM1");
    Client c;
    join(c);
    auto reply = c.request(wire::READTEXTFILE, wire::s16("Settings\\Orvane.ini"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::s32("[General]\r\nLanguage=001\r\n"));
    reply = c.request(wire::READTEXTFILE, wire::s16("Settings\\Users.INI"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::s32(""));
    reply = c.request(wire::READBINARYFILE, wire::s16("..\\..\\etc\\passwd"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::s32(""));
    reply = c.request(wire::READBINARYFILE, wire::s16("maps\\shops\\A.BMP"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::s32("BM1"));
    reply = c.request(wire::SCANFORFILES, wire::s16("Maps\\Shops\\*.*"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::s16("a.bmp|"));
    reply = c.request(wire::FILEDATETIMESTAMP, wire::s16("Settings\\Users.INI"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::i32(0));
    dir.write("Settings/PortGsm.ini", "[General]\r\nPIN=1234\r\n");
    reply = c.request(wire::READTEXTFILE, wire::s16("Settings\\PortGsm.ini"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::s32(""));

    login(c, "anna", "secret");
    MakeDir(dir.path() + "Comments");  // made by the server's start
    reply = c.request(wire::NETWORK_MAKEDIR, wire::s16("Comments\\Shops"));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->payload.empty());
    c.send(wire::WRITETEXTFILE, wire::s16("Comments\\Shops\\4711.TXT") + wire::s32("Key at the neighbour"));
    reply = c.request(wire::FILEDATETIMESTAMP, wire::s16("Comments\\Shops\\4711.TXT"));
    ASSERT_TRUE(reply);
    EXPECT_GT(wire::Reader(reply->payload).i32(), 0);
    EXPECT_EQ(dir.read("Comments/Shops/4711.TXT"), "Key at the neighbour\r\n");
    c.send(wire::WRITETEXTFILE, wire::s16("Settings\\Orvane.INI") + wire::s32("[NetWork]\r\nClientAddresses=*"));
    EXPECT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    EXPECT_EQ(dir.read("Settings/Orvane.INI"), "[General]\r\nLanguage=001");

    // The log writes the paths with "/", as every path of this system.
    const std::string log = logText();
    EXPECT_EQ(log.find("\\"), std::string::npos) << log;
    EXPECT_EQ(count(log, "127.0.0.1 READTEXTFILE refused 'Settings/Users.INI': not a file client stations read"), 1u)
        << log;
    EXPECT_EQ(count(log, "127.0.0.1 READBINARYFILE refused '../../etc/passwd'"), 1u) << log;
    EXPECT_EQ(findLogLine(log, "127.0.0.1 READTEXTFILE refused 'Settings/PortGsm.ini': not a file client stations "
                               "read")
                  .category,
              3)
        << log;
    EXPECT_EQ(findLogLine(log, "Comments/Shops/4711.TXT written by operator Anna Berg (AB) of the client station "
                               "127.0.0.1")
                  .category,
              2)
        << log;
    EXPECT_EQ(count(log, "Folder Comments/Shops made for operator Anna Berg (AB)"), 1u) << log;
    EXPECT_EQ(count(log, "127.0.0.1 WRITETEXTFILE refused 'Settings/Orvane.INI'"), 1u) << log;
}

// ---- requests in turns ----------------------------------------------------------------------------

// The answer to ALLEVENTS or INITIALDATA, each frame as its type, ":" and
// its payload (what came before it for the client left out).
std::vector<std::string> answerOf(Client& c, int type)
{
    c.send(type);
    std::vector<std::string> payloads;
    for (const auto& f : c.until(wire::CLOSEPENDING)) {
        const bool part = type == wire::ALLEVENTS ? f.type == wire::INITIALEVENT
                                                  : f.type == wire::PORTTREE || f.type == wire::TRANSLATION;
        if (part || f.type == wire::CLOSEPENDING)
            payloads.push_back(std::to_string(f.type) + ":" + f.payload);
    }
    return payloads;
}

// The records of every alarm as an ALLEVENTS answer carries them, in order.
std::vector<std::string> recordsOf(Client& c)
{
    std::vector<std::string> records;
    for (const std::string& payload : answerOf(c, wire::ALLEVENTS))
        if (payload.starts_with(std::to_string(wire::INITIALEVENT) + ":"))
            records.push_back(payload.substr(2));
    return records;
}

TEST_F(StationServerTest, AllAlarmsAndTheInitialDataAreSharedUntilSomethingTheyCarryChanges)
{
    auto t = shops();
    auto p = port("Line", 1, {t});
    auto first = presented("S1");
    auto second = presented("S2");
    Client c1, c2, op;
    join(c1);
    join(c2);
    join(op);
    ASSERT_EQ(login(op, "anna", "secret").type, wire::LOGIN);
    const auto alarms = [&](Client& c) {
        std::vector<std::pair<int64_t, int>> a;
        for (const std::string& record : recordsOf(c)) {
            const auto r = wire::readAlarm(record);
            a.emplace_back(r.filePointer, r.status);
        }
        return a;
    };
    const auto before = answerOf(c1, wire::ALLEVENTS);
    EXPECT_EQ(answerOf(c2, wire::ALLEVENTS), before);
    EXPECT_EQ(alarms(c1), (std::vector<std::pair<int64_t, int>>{{first->m_FilePointer, New}, {second->m_FilePointer, New}}));

    // A new alarm, one closed on the server and one archived by a client:
    // the next answer carries each.
    auto third = presented("S3");
    first->m_Status = Closed;
    first->UpdateToDisk(OLDEVENT);
    const std::string secondRecord = recordsOf(op)[1];
    ASSERT_EQ(wire::readAlarm(secondRecord).filePointer, second->m_FilePointer);
    op.send(wire::OLDEVENT, wire::withStatusCommentAndUser(secondRecord, Deleted, {2024, 3, 15, 10, 0, 0}, "", "AB "));
    ASSERT_TRUE(pumpUntil([&] { return s().AlarmCollection.size() == 2; }));
    EXPECT_EQ(alarms(c2), (std::vector<std::pair<int64_t, int>>{{first->m_FilePointer, Closed}, {third->m_FilePointer, New}}));

    // The initial data: the same for both, then with an object's new state
    // (an event of it came), then with a translation reloaded.
    const auto initial = answerOf(c1, wire::INITIALDATA);
    EXPECT_EQ(answerOf(c2, wire::INITIALDATA), initial);
    advance(60);
    AppendAlarm(event("4711001", p.get(), 1));
    ASSERT_FALSE(c1.until(wire::NEWEVENT).empty());
    const auto afterEvent = answerOf(c2, wire::INITIALDATA);
    EXPECT_NE(afterEvent, initial);
    EXPECT_EQ(answerOf(c1, wire::INITIALDATA), afterEvent);
    dir.write("Settings/Shops.IDCode", "FORMAT=1,4,0,0,5,3\r\n4711;Shop 12;60;;;;Customer 400;;;;\r\n4712;Shop 13;;;;;;;;;"
                                       "\r\n4713;Shop 14;;;;;;;;;\r\n");
    dir.write("Settings/Line.ini", "[Translate]\r\nRobofon=Shops\r\n");
    s().PortCollection.push_back(std::move(p));
    ReloadTranslationsFromFiles();
    ASSERT_FALSE(c1.until(wire::PORTTREE).empty());
    const auto reloaded = answerOf(c1, wire::INITIALDATA);
    ASSERT_EQ(reloaded.size(), 3u);  // the tree, Shops, CLOSEPENDING
    wire::Reader shopsPayload(reloaded[1].substr(2));
    EXPECT_EQ(shopsPayload.s16(), "Shops");
    EXPECT_EQ(shopsPayload.i16(), 3);
}

TEST_F(StationServerTest, ManyChangesInOneMessageAreWorkedThroughInTurnsInTheirOrder)
{
    shops();
    constexpr int kAlarms = 600;
    for (int i = 0; i < kAlarms; ++i)
        presented("C" + std::to_string(i));
    Client op, other, watcher;
    join(op);
    join(other);
    join(watcher);
    ASSERT_EQ(login(op, "anna", "secret").type, wire::LOGIN);
    ASSERT_EQ(login(other, "anna", "secret").type, wire::LOGIN);
    std::string batch;
    std::vector<int64_t> sent;
    for (const std::string& record : recordsOf(op)) {
        batch += wire::frame(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 0, 0}, "",
                                                                            "AB "));
        sent.push_back(wire::readAlarm(record).filePointer);
    }
    ASSERT_EQ(sent.size(), size_t(kAlarms));
    // Both messages are there before the server gets to either.
    op.sendRaw(batch);
    other.send(wire::SETSERVICEMODE, wire::s16("Shops") + wire::s16("4711") + wire::i16(2) +
                                         wire::dt(2024, 3, 16, 8, 0, 0) + wire::dt(2024, 3, 16, 17, 0, 0));

    // Every change in the order it came, and the other client's change in
    // between: it did not wait for the whole batch.
    std::vector<int64_t> closed;
    long serviceModeAfter = -1;
    while (closed.size() < sent.size()) {
        const auto f = watcher.next();
        ASSERT_TRUE(f.has_value()) << closed.size();
        if (f->type == wire::OLDEVENT)
            closed.push_back(wire::readAlarm(f->payload).filePointer);
        else if (f->type == wire::SETSERVICEMODE)
            serviceModeAfter = long(closed.size());
    }
    EXPECT_EQ(closed, sent);
    EXPECT_GE(serviceModeAfter, 0);
    EXPECT_LT(serviceModeAfter, long(kAlarms));
    for (const auto& a : s().AlarmCollection)
        EXPECT_EQ(a->m_Status, Closed) << a->m_AlarmCodeToStore;
}

TEST_F(StationServerTest, AStopEndsTheWorkOnAClientsChangesBetweenTwoTurns)
{
    shops();
    for (int i = 0; i < 400; ++i)
        presented("C" + std::to_string(i));
    Client op, watcher;
    join(op);
    join(watcher);
    ASSERT_EQ(login(op, "anna", "secret").type, wire::LOGIN);
    std::string batch;
    for (const std::string& record : recordsOf(op))
        batch += wire::frame(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 0, 0}, "",
                                                                            "AB "));
    op.sendRaw(batch);
    ASSERT_TRUE(watcher.next().has_value());
    // The stop comes: what waits is not handled any more.
    s().ShuttingDown = true;
    const auto closedNow = [&] {
        return std::count_if(s().AlarmCollection.begin(), s().AlarmCollection.end(),
                             [](const auto& a) { return a->m_Status == Closed; });
    };
    const auto atStop = closedNow();
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(closedNow(), atStop);
    EXPECT_LT(atStop, 400);
    s().ShuttingDown = false;
}

TEST_F(StationServerTest, AClientWhoseFirstRequestHasComeKeepsItsSlotWhenQuietConnectionsCrowdIn)
{
    std::vector<std::unique_ptr<QTcpSocket>> quiet;
    const auto connectQuietly = [&] {
        auto q = std::make_unique<QTcpSocket>();
        q->connectToHost(QHostAddress::LocalHost, quint16(serverPort));
        EXPECT_TRUE(q->waitForConnected(PatientMs));
        quiet.push_back(std::move(q));
    };
    for (int i = 0; i < 8; ++i)
        connectQuietly();
    ASSERT_TRUE(pumpUntil([] { return stationServer()->CountConnected() == 8; }));
    // A client station connects and asks at once; eight more connections
    // that say nothing come right behind it, all before the server looks.
    Client station;
    ASSERT_TRUE(station.connectTo(serverPort));
    station.send(wire::NETWORK_PROTOCOLVERSION);
    for (int i = 0; i < 8; ++i)
        connectQuietly();
    const auto reply = station.until(wire::NETWORK_PROTOCOLVERSION);
    ASSERT_FALSE(reply.empty()) << logText();
    EXPECT_EQ(reply.back().payload, wire::i32(2));
    EXPECT_FALSE(station.closed());

    // A client station that is slow to ask is not pushed out by the quiet
    // connections that come after it either, and gets a slot once it asks.
    Client slow;
    ASSERT_TRUE(slow.connectTo(serverPort));
    for (int i = 0; i < 16; ++i)
        connectQuietly();
    pumpUntil([] { return false; }, 50);
    slow.send(wire::NETWORK_PROTOCOLVERSION);
    const auto late = slow.until(wire::NETWORK_PROTOCOLVERSION);
    ASSERT_FALSE(late.empty()) << logText();
    EXPECT_FALSE(slow.closed());
    EXPECT_EQ(stationServer()->CountConnected(), 8);
}

struct ChangedFileCase {
    const char* name;
    bool grows;
};
void PrintTo(const ChangedFileCase& c, std::ostream* os) { *os << c.name; }

class TextFileChangedWhileSent : public StationServerTest, public ::testing::WithParamInterface<ChangedFileCase> {};

TEST_P(TextFileChangedWhileSent, GivesWhatWasAnnouncedOrEndsTheConnectionWithALine)
{
    shops();
    // More than the system holds for a client that does not read.
    std::string text;
    for (int i = 0; text.size() < (size_t(12) << 20); ++i)
        text += "Line " + std::to_string(i) + " of the object's information\r";
    dir.write("Information/Shops/4711.TXT", text);
    Client reader;
    join(reader);
    reader.stopReading();
    reader.send(wire::READTEXTFILE, wire::s16("Information\\Shops\\4711.TXT"));
    ASSERT_TRUE(pumpUntil([] { return stationServer()->Unsent(0) >= size_t(ClientOutput::SocketLowWater); }));

    QFile file(QString::fromStdString(dir.path() + "Information/Shops/4711.TXT"));
    if (GetParam().grows) {
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("Written later\r");
    } else {
        ASSERT_TRUE(file.resize(1000));
    }
    file.close();
    reader.resumeReading();
    if (GetParam().grows) {
        const auto reply = reader.next();
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->payload == wire::s32(TextWithCrLfLines(text))) << reply->payload.size();
        EXPECT_TRUE(reader.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    } else {
        EXPECT_TRUE(reader.waitClosed());
        EXPECT_EQ(count(logText(), "An answer could not be sent to a client station, which was disconnected: 127.0.0.1 "
                                   "(the file Information/Shops/4711.TXT became shorter while it was sent)"),
                  1u)
            << logText();
    }
}

INSTANTIATE_TEST_SUITE_P(StationServer, TextFileChangedWhileSent,
                         ::testing::Values(ChangedFileCase{"GrownAfterItsLengthWasToldGivesTheTextAsItWas", true},
                                           ChangedFileCase{"CutShortEndsTheConnectionWithALine", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a client that does not read, and the end ------------------------------------------------------

TEST_F(StationServerTest, AClientThatTakesNothingHoldsABoundedAmountAndIsDroppedOnceAlarmsPileUpForIt)
{
    auto t = shops();
    for (int i = 0; i < 200; ++i)
        s().AlarmCollection.push_back(alarm("B" + std::to_string(i), std::string(300, 'o')));
    stationServer()->MaxUnsentToClient = 256 * 1024;
    Client stuck, reader;
    join(stuck);
    join(reader);
    stuck.stopReading();
    // Each answer is about 200 kB; the stuck client asks again and again.
    // Its requests wait until it takes its answers; the reader's do not.
    for (int i = 0; i < 60; ++i) {
        stuck.send(wire::ALLEVENTS);
        reader.send(wire::ALLEVENTS);
        ASSERT_FALSE(reader.until(wire::CLOSEPENDING).empty()) << i;
    }
    EXPECT_TRUE(stationServer()->IsConnected(0));
    EXPECT_LE(stationServer()->Unsent(0), size_t(ClientOutput::SocketLowWater) + ClientOutput::PieceSize);

    // New alarms wait for it too, until they pass what a client may leave
    // unread.
    for (int i = 0; i < 5000 && stationServer()->IsConnected(0); ++i) {
        presented("N" + std::to_string(i));
        ASSERT_FALSE(reader.until(wire::NEWEVENT).empty()) << i;
    }
    EXPECT_FALSE(stationServer()->IsConnected(0));
    EXPECT_TRUE(stationServer()->IsConnected(1));
    EXPECT_EQ(count(logText(), "did not take what the server sent and was disconnected: 127.0.0.1"), 1u);
    EXPECT_TRUE(reader.request(wire::NETWORK_PROTOCOLVERSION).has_value());
}

TEST_F(StationServerTest, FarewellGoesToEveryClientBeforeTheirConnectionsClose)
{
    Client c1, c2;
    join(c1);
    join(c2);
    farewell();
    EXPECT_EQ(stationServer()->CountConnected(), 0);
    for (Client* c : {&c1, &c2}) {
        const auto f = c->next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->type, wire::SERVERISSHUTTINGDOWN);
        EXPECT_TRUE(f->payload.empty());
        EXPECT_TRUE(c->waitClosed());
    }
    // No client: the notice goes to nobody, and what follows the farewell
    // runs at once.
    EXPECT_TRUE(farewell().endedAtOnce);
}

// All alarms make an answer far larger than the connection and the socket
// hold: a client that does not read stays in the middle of it.
class FarewellMidAnswerTest : public StationServerTest {
protected:
    void SetUp() override
    {
        StationServerTest::SetUp();
        shops();
        for (int i = 0; i < 4000; ++i)
            s().AlarmCollection.push_back(alarm("B" + std::to_string(i), std::string(4000, 'o')));
        join(busy);
        join(idle);
        busy.stopReading();
        busy.send(wire::ALLEVENTS);
        ASSERT_TRUE(pumpUntil([&] { return stationServer()->Unsent(0) >= size_t(ClientOutput::SocketLowWater); }));
    }
    // The types of the frames the client gets up to the notice or the end of
    // its connection.
    static std::vector<int> framesUntilTheNotice(Client& c)
    {
        std::vector<int> got;
        while (auto f = c.next()) {
            got.push_back(f->type);
            if (f->type == wire::SERVERISSHUTTINGDOWN)
                break;
        }
        return got;
    }
    Client busy, idle;
};

TEST_F(FarewellMidAnswerTest, AClientThatReadsGetsTheNoticeAfterTheFrameUnderWayInsteadOfTheRestOfTheAnswer)
{
    busy.resumeReading();
    farewell();
    EXPECT_EQ(stationServer()->CountConnected(), 0);
    const std::vector<int> got = framesUntilTheNotice(busy);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), wire::SERVERISSHUTTINGDOWN) << got.size() << " frames";
    EXPECT_EQ(std::count(got.begin(), got.end(), wire::INITIALEVENT), std::ptrdiff_t(got.size()) - 1)
        << "whole records of the answer, then the notice, never the answer's end";
    EXPECT_LT(got.size(), 4000u);
    EXPECT_EQ(framesUntilTheNotice(idle), std::vector<int>{wire::SERVERISSHUTTINGDOWN});
    EXPECT_TRUE(busy.waitClosed());
    EXPECT_TRUE(idle.waitClosed());
}

TEST_F(FarewellMidAnswerTest, AClientThatDoesNotReadCostsTheBoundedWaitAndIsClosedWithTheOthers)
{
    // Nothing waits in a loop of its own meanwhile: the farewell returns
    // while the client has not taken its notice, and the event loop carries
    // it on until the deadline ends the wait.
    EXPECT_FALSE(farewell().endedAtOnce);
    EXPECT_EQ(stationServer()->CountConnected(), 0);
    EXPECT_EQ(framesUntilTheNotice(idle), std::vector<int>{wire::SERVERISSHUTTINGDOWN});
    EXPECT_TRUE(idle.waitClosed());
    busy.resumeReading();
    EXPECT_TRUE(busy.waitClosed());
}

TEST_F(StationServerTest, NoClientIsAdmittedWhileShuttingDown)
{
    s().ShuttingDown = true;
    Client c;
    ASSERT_TRUE(c.connectTo(serverPort));
    EXPECT_TRUE(c.waitClosed());
    EXPECT_EQ(count(logText(), lang(1071)), 0u);
}

} // namespace
} // namespace orvane::test
