// The server station admits client stations by address and number, and
// answers their first requests with the initial data.
#include "StationServerFixture.h"

namespace orvane::test {
namespace {

// ---- admission ------------------------------------------------------------------------

struct AddressCase {
    const char* name;
    // Comma-separated and compared as plain text: blanks are not trimmed and host names are not
    // looked up.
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
    // The sockets are closed before the setting changes, so the listener that starts next runs
    // with the new list.
    CloseNetworkSockets();
    s().ClientAddresses = "10.0.0.1";
    ASSERT_TRUE(StartNetworkServerListener());
    Client c;
    // The connection itself succeeds, because the server can judge the address only after
    // accepting it. The refusal is the close that follows.
    ASSERT_TRUE(c.connectTo(stationServer()->ListeningPort()));
    EXPECT_TRUE(c.waitClosed());
    EXPECT_EQ(count(logText(), lang(1074) + " 127.0.0.1"), 1u);
    EXPECT_EQ(stationServer()->CountConnected(), 0);
}

TEST_F(StationServerTest, AdmittingEveryAddressIsWarnedAboutAtTheStart)
{
    // The fixture's own start gave no warning, so the one counted below comes from the restart.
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
    // Eight clients fill the slots 0 to 7; joining them one after another puts clients[3] in slot
    // 3.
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
    // The condition is never true, so this just runs the events for the given time. The server has
    // to take in the three bytes before the close, or there would be no leftover to test.
    pumpUntil([] { return false; }, 50);
    clients[3]->close();
    // The server learns of the close through its events, so the count may be checked only after
    // the log line is there.
    ASSERT_TRUE(pumpUntil([&] { return count(logText(), lang(1070) + " 127.0.0.1") == 1; }));
    EXPECT_EQ(stationServer()->CountConnected(), 7);

    Client next;
    join(next);
    EXPECT_TRUE(stationServer()->IsConnected(3));
    // If the three old bytes were still in the slot's buffer, they would become the start of this
    // header and the request would not be understood.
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
    // The count drops once the server has handled the close, hence the wait.
    ASSERT_TRUE(pumpUntil([] { return CountConnectedNetworkClientsForPorts() == 1; }));
    // Puts an empty set in place of the installed queries, so they do not outlast the test.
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
    // The tree comes first, then the translations in the order they were set up. CLOSEPENDING
    // tells the client that the set is complete, so nothing of it may follow.
    ASSERT_EQ(types(frames), (std::vector<int>{wire::PORTTREE, wire::TRANSLATION, wire::TRANSLATION, wire::CLOSEPENDING}));
    EXPECT_EQ(frames[0].payload, wire::s16("Receiver (Line 1)") + wire::s16("\\Robofon") + wire::s16("\\\\Shops") +
                                     wire::s16("\\\\Banks"));
    wire::Reader shopsPayload(frames[1].payload);
    EXPECT_EQ(shopsPayload.s16(), "Shops");
    // The reader moves on with each call; the object count stands directly behind the name.
    EXPECT_EQ(shopsPayload.i16(), 2);  // two objects
    EXPECT_EQ(wire::Reader(frames[2].payload).s16(), "Banks");
    EXPECT_TRUE(frames[3].payload.empty());
}

TEST_F(StationServerTest, AllEventsIsEveryAlarmInOrderThenClosePending)
{
    auto first = presented("A1");
    // Moves the clock on, so the two alarms differ in time and their order is settled.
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
    // The four frames go out in one piece. The 3000 bytes of the unknown type must be skipped by
    // their length, or the request behind them would be read from the wrong place.
    c.sendRaw(wire::frame(15, "xyz") + wire::frame(99, "") + wire::frame(200, std::string(3000, 'q')) +
              wire::frame(wire::NETWORK_PROTOCOLVERSION, ""));
    const auto frames = c.until(wire::NETWORK_PROTOCOLVERSION);
    // One frame in return means that the unknown types get no answer at all, not even an error.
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
    // A length with its top bit set is negative as a Long and fails whatever the limit is.
    bad.sendRaw(std::string("\x07\x80\x00\x00\x00", 5));
    EXPECT_TRUE(bad.waitClosed());
    // Just 200 bytes are sent, so the server must refuse on the announced length of 1001 and not
    // wait for a payload that will not come.
    big.sendRaw(wire::frame(wire::WRITETEXTFILE, std::string(1001, 'x')).substr(0, 200));
    EXPECT_TRUE(big.waitClosed());
    // The two cases share one wording before a login, so both connections are counted here.
    EXPECT_EQ(count(logText(), "has not logged in sent a message longer than 1000 bytes and was disconnected: 127.0.0.1"),
              2u);
    // After a login the same limit holds, told as such.
    ASSERT_EQ(login(editor, "erik", "secret").type, wire::LOGIN);
    editor.sendRaw(wire::frame(wire::WRITETEXTFILE, std::string(1001, 'x')).substr(0, 200));
    EXPECT_TRUE(editor.waitClosed());
    EXPECT_EQ(count(logText(), "longer than 1000 bytes or one that cannot be read and was disconnected: 127.0.0.1"), 1u);
    // The client that did nothing wrong is still served after three others were closed.
    EXPECT_TRUE(good.request(wire::NETWORK_PROTOCOLVERSION).has_value());
}

} // namespace
} // namespace orvane::test
