// The paging link on loopback: a paging system connects as a TCP client and
// reads the lines of presented alarms byte for byte.
#include "PagingFixture.h"

#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "platform/files/TextLines.h"

#include <QTcpServer>

namespace orvane::test {
namespace {

// The line that begins the state of alarms the link cannot send.
const std::string kCannotBeSent = "Paging link: alarms cannot be sent (no paging system connected); what becomes of "
                                  "them is counted and told once they can be sent again";

class PagingLinkTest : public PagingFixture {};

TEST_F(PagingLinkTest, OpeningLogsWhyThereIsNoLinkOrWhereItListens)
{
    s().NimbusPort = -1;
    EXPECT_FALSE(OpenPagingLink());
    EXPECT_EQ(count(logText(), lang(1010)), 1u);
    EXPECT_FALSE(NimbusLinkListening());

    s().NimbusPort = 0;
    s().IsNetworkClient = true;  // a client logs into its own folder
    MakeDir(dir.path() + "LogFiles_Client");
    EXPECT_FALSE(OpenPagingLink());
    EXPECT_EQ(count(dir.read("LogFiles_Client/2024-03-15.LOG"), lang(1010)), 1u);
    s().IsNetworkClient = false;

    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::Any, 0));
    s().NimbusPort = busy.serverPort();
    EXPECT_FALSE(OpenPagingLink());
    EXPECT_EQ(count(logText(), lang(1011) + " " + std::to_string(busy.serverPort()) + " " + lang(1012) + " ("), 1u);
    EXPECT_FALSE(NimbusLinkListening());
    busy.close();

    const int32_t port = openLink();
    EXPECT_GT(port, 0);
    EXPECT_EQ(count(logText(), lang(1013) + " " + std::to_string(port)), 1u);
    PagingReceiver r;
    EXPECT_TRUE(connectReceiver(r, port));
    EXPECT_TRUE(NimbusDataConnected());
}

TEST_F(PagingLinkTest, ListensOnlyOnTheAddressItIsBoundTo)
{
    // An address of no interface of this machine (TEST-NET-1): the link
    // cannot listen there, so it does not fall back to every address.
    s().NimbusBindSocketToAddress = "192.0.2.1";
    s().NimbusPort = FreeTcpPort();
    EXPECT_FALSE(OpenPagingLink());
    EXPECT_FALSE(NimbusLinkListening());
    EXPECT_EQ(count(logText(), lang(1011) + " " + std::to_string(s().NimbusPort) + " " + lang(1012) + " ("), 1u);

    // Loopback: a paging system on this machine connects, and the log says
    // where the link listens.
    s().NimbusBindSocketToAddress = "127.0.0.1";
    const int32_t port = openLink();
    EXPECT_EQ(count(logText(), lang(1013) + " " + std::to_string(port) + " (127.0.0.1)"), 1u);
    PagingReceiver r;
    EXPECT_TRUE(connectReceiver(r, port));
}

TEST_F(PagingLinkTest, EachPresentedAlarmIsOneLineEndedByALineFeed)
{
    PagingReceiver r;
    ASSERT_TRUE(connectReceiver(r, openLink()));

    auto a = present(alarm("A1", "Shop 12"));
    advance(1);
    auto b = present(alarm("A2", "Shop 13", New, "12"));
    EXPECT_EQ(r.take(line("A1", "Shop 12").size() + line("A2", "Shop 13", "10:00:01", "12").size()),
              line("A1", "Shop 12") + line("A2", "Shop 13", "10:00:01", "12"));
    EXPECT_EQ(a->m_SentToNimbus, -1);
    EXPECT_EQ(stored(*a).m_SentToNimbus, -1);  // marked before it was stored

    // The template is the operator's, and the date and time formats are fixed.
    s().AlarmDateFormat = "DD.MM.YY";
    s().NimbusFormat = "2;[TrIDCode];[Date] [Time];[13]x";
    present(alarm("A3", "Shop 14"));
    EXPECT_EQ(r.take(32), "2;Shop 14;2024-03-15 10:00:01;\rx\n");

    // Sent lines are traced under the link's name; what the paging system
    // sends back is traced and nothing else.
    r.send("OK 1\r\n");
    pumpUntil([&] { return traceText().find("OK 1") != std::string::npos; });
    const std::string trace = traceText();
    EXPECT_NE(trace.find("NIMBUS"), std::string::npos);
    EXPECT_NE(trace.find(" -> 1|2024-03-15|10:00:00|A1|"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" <- OK 1"), std::string::npos) << trace;
}

TEST_F(PagingLinkTest, StatusFilterDecidesWhichAlarmsGoOutAndEveryAlarmIsMarked)
{
    PagingReceiver r;
    ASSERT_TRUE(connectReceiver(r, openLink()));

    // Default list "0,1,2,3,4": a closed alarm (log-only priority) stays off the link.
    auto closed = present(alarm("C1", "Shop 1", New, "-1"));
    auto waiting = present(alarm("W1", "Shop 2", WaitingForReset));
    EXPECT_EQ(r.take(line("W1", "Shop 2").size()), line("W1", "Shop 2"));
    EXPECT_EQ(closed->m_Status, Closed);
    EXPECT_EQ(closed->m_SentToNimbus, -1);  // never to be sent
    EXPECT_EQ(waiting->m_SentToNimbus, -1);

    // Blanks in the setting count for nothing; "5" alone passes only closed alarms.
    s().StatusToBePassedToNimbus = Station::NormalizeStatusList(" 5 ");
    present(alarm("N1", "Shop 3"));
    present(alarm("C2", "Shop 4", New, "-1"));
    EXPECT_EQ(r.take(line("C2", "Shop 4", "10:00:00", "-1").size()), line("C2", "Shop 4", "10:00:00", "-1"));
}

TEST(PagingStatusList, IsAPlainSubstringTest)
{
    TempFolder dir;
    ScopedStation st(dir.path());
    struct Case {
        const char* list;
        int16_t status;
        bool passes;
    } cases[] = {
        {"0,1,2,3,4", 0, true},  {"0,1,2,3,4", 4, true},   {"0,1,2,3,4", 5, false},
        {"0, 1 ,2", 1, true},    {"0,-1", 1, true},        {"0,-1", -1, true},
        {"0,-1", 2, false},      {"", 0, false},           {"5", 5, true},
    };
    for (const Case& c : cases) {
        st->StatusToBePassedToNimbus = Station::NormalizeStatusList(c.list);
        cAlarm a;
        a.m_Status = c.status;
        EXPECT_EQ(IsStatusToBePassedToNimbus(a), c.passes) << "list '" << c.list << "' status " << c.status;
    }
}

TEST_F(PagingLinkTest, ConfirmationSmsIsNotSentAtOnceButTheDelayedSenderSendsIt)
{
    PagingReceiver r;
    ASSERT_TRUE(connectReceiver(r, openLink()));
    auto sms = alarm("S1", "Phone 1");
    sms->m_IsAConfirmationSMS = true;
    present(sms);
    EXPECT_EQ(sms->m_SentToNimbus, -1);
    EXPECT_EQ(r.take(0), "");

    s().NimbusDelayAndWaitForAck = 5;
    auto delayed = alarm("S2", "Phone 2");
    delayed->m_IsAConfirmationSMS = true;
    present(delayed);
    EXPECT_EQ(delayed->m_SentToNimbus, 0);
    advance(6);
    systemTimer(10000);
    EXPECT_EQ(r.take(line("S2", "Phone 2").size()), line("S2", "Phone 2"));
    EXPECT_EQ(delayed->m_SentToNimbus, -1);
}

TEST_F(PagingLinkTest, DelayedSendWaitsForTheDelayAndStoresTheAlarmAgain)
{
    PagingReceiver r;
    ASSERT_TRUE(connectReceiver(r, openLink()));
    // A delay of 3 s acts as 5 s.
    s().NimbusDelayAndWaitForAck = 3;
    s().ApplySettingLimits();
    ASSERT_EQ(s().NimbusDelayAndWaitForAck, 5);

    auto a = present(alarm("D1", "Shop 5"));
    EXPECT_EQ(a->m_SentToNimbus, 0);
    EXPECT_EQ(stored(*a).m_SentToNimbus, 0);
    EXPECT_EQ(r.take(0), "");

    advance(4);  // 4 s after its arrival: not yet
    systemTimer(10000);
    EXPECT_EQ(r.take(0), "");
    EXPECT_EQ(a->m_SentToNimbus, 0);

    advance(10);  // the next pass, 10 s later
    systemTimer(9900);
    EXPECT_EQ(r.take(0), "");  // a pass runs only every 10 000 ms
    systemTimer(100);
    EXPECT_EQ(r.take(line("D1", "Shop 5").size()), line("D1", "Shop 5"));
    EXPECT_EQ(a->m_SentToNimbus, -1);
    EXPECT_EQ(stored(*a).m_SentToNimbus, -1);

    advance(10);
    systemTimer(10000);
    EXPECT_EQ(r.take(0), "");  // sent once only
}

TEST_F(PagingLinkTest, WithRetriesAnUnsentAlarmGoesOutOnceAReceiverConnects)
{
    const int32_t port = openLink();
    s().NimbusDelayAndWaitForAck = 10;
    s().NimbusRetryFailedTransmissions = true;

    auto a = present(alarm("R1", "Shop 6"));
    for (int pass = 0; pass < 3; ++pass) {
        advance(10);
        systemTimer(10000);
    }
    EXPECT_EQ(a->m_SentToNimbus, 0);
    EXPECT_EQ(stored(*a).m_SentToNimbus, 0);
    EXPECT_EQ(count(logText(), "Paging link"), 0u);  // still to be tried: nothing to report

    PagingReceiver r;
    ASSERT_TRUE(connectReceiver(r, port));
    advance(10);
    systemTimer(10000);
    EXPECT_EQ(r.take(line("R1", "Shop 6").size()), line("R1", "Shop 6"));
    EXPECT_EQ(a->m_SentToNimbus, -1);
    EXPECT_EQ(stored(*a).m_SentToNimbus, -1);
}

TEST_F(PagingLinkTest, WithoutRetriesAFailedDelayedSendIsGivenUpAndCounted)
{
    const int32_t port = openLink();
    s().NimbusDelayAndWaitForAck = 5;
    auto a = present(alarm("G1", "Shop 7"));
    advance(10);
    systemTimer(10000);
    EXPECT_EQ(a->m_SentToNimbus, -1);
    EXPECT_EQ(stored(*a).m_SentToNimbus, -1);
    EXPECT_EQ(count(logText(), kCannotBeSent), 1u) << logText();
    // The state ends with its count once a paging system connects.
    PagingReceiver r;
    ASSERT_TRUE(connectReceiver(r, port));
    EXPECT_TRUE(pumpUntil([&] { return count(logText(), "0 alarm(s) not sent at once, 1 given up, 0 archived") == 1; }))
        << logText();
}

TEST_F(PagingLinkTest, AlarmsNotSentAreCountedInOneStateSaidWhenItBeginsAndEnds)
{
    const int32_t port = openLink();
    // A flood of alarms, one with a sender's record of 100,000 characters
    // as its code: the state's line, not one per alarm, and none quotes it.
    const std::string code(100000, 'x');
    present(alarm(code, "Shop 9"));
    for (int i = 0; i < 200; ++i)
        present(alarm("N" + std::to_string(i), "Shop 9"));
    std::string log = logText();
    EXPECT_EQ(log.find(code.substr(0, 20)), std::string::npos) << log.size() << " bytes";
    EXPECT_EQ(count(log, "Paging link:"), 1u) << log;
    EXPECT_EQ(count(log, kCannotBeSent), 1u) << log;

    PagingReceiver r;
    ASSERT_TRUE(connectReceiver(r, port));
    ASSERT_TRUE(pumpUntil([&] { return count(logText(), "Paging link: alarms can be sent again") == 1; }));
    log = logText();
    EXPECT_EQ(count(log, "Paging link: alarms can be sent again (a paging system connected from 127.0.0.1) after "), 1u)
        << log;
    EXPECT_EQ(count(log, " s (no paging system connected): 201 alarm(s) not sent at once, 0 given up, 0 archived "
                         "before they could be sent"),
              1u)
        << log;
    // A new outage is a new state.
    present(alarm("N1", "Shop 9"));
    EXPECT_EQ(count(logText(), "Paging link:"), 2u);
    r.close();
    ASSERT_TRUE(pumpUntil([&] { return !NimbusDataConnected(); }));
    present(alarm("N2", "Shop 9"));
    EXPECT_EQ(count(logText(), kCannotBeSent), 2u) << logText();
}

TEST_F(PagingLinkTest, FailedImmediateSendIsLoggedAndTriedAgainByTheDelayedSender)
{
    const int32_t port = openLink();
    auto a = present(alarm("F1", "Shop 8"));
    EXPECT_EQ(a->m_SentToNimbus, 0);
    EXPECT_EQ(stored(*a).m_SentToNimbus, 0);
    const std::string log = logText();
    EXPECT_EQ(count(log, kCannotBeSent), 1u) << log;
    EXPECT_EQ(findLogLine(log, kCannotBeSent).category, 3) << log;  // a warning

    PagingReceiver r;
    ASSERT_TRUE(connectReceiver(r, port));
    advance(1);
    systemTimer(10000);
    EXPECT_EQ(r.take(line("F1", "Shop 8").size()), line("F1", "Shop 8"));
    EXPECT_EQ(a->m_SentToNimbus, -1);
    EXPECT_EQ(stored(*a).m_SentToNimbus, -1);
}

TEST_F(PagingLinkTest, WithoutAListeningLinkAlarmsAreMarkedAndNothingIsLogged)
{
    s().NimbusPort = -1;
    OpenPagingLink();
    auto a = present(alarm("X1", "Shop 9"));
    EXPECT_EQ(a->m_SentToNimbus, -1);
    advance(20);
    systemTimer(10000);
    EXPECT_EQ(count(logText(), "Paging link:"), 0u);
}

// An alarm leaves the station (trimmed, purged) while its send is still
// due: its line goes out once more first, and a send that fails is told.
// Its archive line records which it was.
TEST_F(PagingLinkTest, AnAlarmTrimmedWhileItsSendIsDueIsTriedOnceMoreAndAFailureIsLogged)
{
    const int32_t port = openLink();
    s().NimbusDelayAndWaitForAck = 10;
    s().MaxAlarms = 2;
    s().MaxTestAlarms = 2;
    const auto archived = [this] {
        std::vector<std::string> sent;
        for (const std::string& l : SplitLines(dir.exists("Data/Archive.TXT") ? dir.read("Data/Archive.TXT") : ""))
            sent.push_back(GetField(l, 5, ";") + " " + GetField(l, 22, ";"));
        return sent;
    };

    // No paging system is connected.
    present(alarm("T1", "Shop 1"));
    present(alarm("T2", "Shop 2"));
    present(alarm("T3", "Shop 3"));  // one past the limit: T1 leaves
    EXPECT_EQ(archived(), std::vector<std::string>{"T1 0"});
    EXPECT_EQ(count(logText(), kCannotBeSent), 1u) << logText();

    PagingReceiver r;
    ASSERT_TRUE(connectReceiver(r, port));
    present(alarm("T4", "Shop 4"));  // T2 leaves, its delay not over
    EXPECT_EQ(r.take(line("T2", "Shop 2").size()), line("T2", "Shop 2"));
    EXPECT_EQ(archived(), (std::vector<std::string>{"T1 0", "T2 -1"}));
    // The state's end counts the alarm archived unsent (T1; T2 was sent).
    EXPECT_EQ(count(logText(), " given up, 1 archived before they could be sent"), 1u) << logText();
}

// What costs a line per alarm (its template expanded) is paid only for a
// line that can go: while no paging system is connected, no trigger of a
// send makes one.
struct NoReceiverCase {
    const char* name;
    std::function<void(PagingLinkTest&, int32_t port)> trigger;
};
void PrintTo(const NoReceiverCase& c, std::ostream* os) { *os << c.name; }

class PagingWithoutReceiver : public PagingLinkTest, public ::testing::WithParamInterface<NoReceiverCase> {};

TEST_P(PagingWithoutReceiver, MakesNoLineUntilOneConnects)
{
    const int32_t port = openLink();
    const uint64_t before = NimbusAlarmLinesMade();
    GetParam().trigger(*this, port);
    EXPECT_EQ(NimbusAlarmLinesMade(), before) << "lines made while no paging system was connected";

    // Once one is connected, an alarm sent at once (none leaves meanwhile)
    // has its line made.
    s().NimbusDelayAndWaitForAck = 0;
    s().MaxAlarms = 100000;
    s().MaxTestAlarms = 100000;
    PagingReceiver r;
    ASSERT_TRUE(connectReceiver(r, port));
    present(alarm("C1", "Shop 1"));
    const std::string sent = r.take(line("C1", "Shop 1").size());
    EXPECT_TRUE(sent.ends_with("|C1|Robofon|3|Burglary C1|Shop 1\n")) << sent;
    EXPECT_EQ(NimbusAlarmLinesMade(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, PagingWithoutReceiver,
    ::testing::Values(
        NoReceiverCase{"NewAlarms",
                       [](PagingLinkTest& t, int32_t) {
                           for (int i = 0; i < 20; ++i)
                               t.present(t.alarm("N" + std::to_string(i), "Shop 2"));
                       }},
        NoReceiverCase{"DelayedPassesWithRetries",
                       [](PagingLinkTest& t, int32_t) {
                           t.s().NimbusDelayAndWaitForAck = 5;
                           t.s().NimbusRetryFailedTransmissions = true;
                           for (int i = 0; i < 20; ++i)
                               t.present(t.alarm("D" + std::to_string(i), "Shop 3"));
                           for (int pass = 0; pass < 2; ++pass) {
                               t.advance(10);
                               t.systemTimer(10000);
                               ASSERT_TRUE(pumpUntil([] { return !pagingLink().DelayedSendsJob().Running(); }));
                           }
                       }},
        NoReceiverCase{"ADelayedPassThatGivesUp",
                       [](PagingLinkTest& t, int32_t) {
                           t.s().NimbusDelayAndWaitForAck = 5;
                           t.present(t.alarm("G1", "Shop 4"));
                           t.advance(10);
                           t.systemTimer(10000);
                           ASSERT_TRUE(pumpUntil([] { return !pagingLink().DelayedSendsJob().Running(); }));
                       }},
        NoReceiverCase{"AlarmsLeavingWhileTheirSendIsDue",
                       [](PagingLinkTest& t, int32_t) {
                           t.s().NimbusDelayAndWaitForAck = 10;
                           t.s().MaxAlarms = 2;
                           t.s().MaxTestAlarms = 2;
                           for (int i = 0; i < 6; ++i)
                               t.present(t.alarm("T" + std::to_string(i), "Shop 5"));
                       }},
        NoReceiverCase{"AfterTheReceiverLeft",
                       [](PagingLinkTest& t, int32_t port) {
                           {
                               PagingReceiver gone;
                               ASSERT_TRUE(t.connectReceiver(gone, port));
                               gone.close();
                               ASSERT_TRUE(pumpUntil([] { return !NimbusDataConnected(); }));
                           }
                           for (int i = 0; i < 20; ++i)
                               t.present(t.alarm("L" + std::to_string(i), "Shop 6"));
                       }}),
    [](const ::testing::TestParamInfo<NoReceiverCase>& i) { return std::string(i.param.name); });

TEST_F(PagingLinkTest, ANewerConnectionReplacesTheOlderOne)
{
    const int32_t port = openLink();
    PagingReceiver first;
    ASSERT_TRUE(connectReceiver(first, port));
    present(alarm("P1", "Shop 10"));
    EXPECT_EQ(first.take(line("P1", "Shop 10").size()), line("P1", "Shop 10"));

    PagingReceiver second;
    ASSERT_TRUE(connectReceiver(second, port));
    EXPECT_TRUE(pumpUntil([&] { return first.closedByStation(); }));
    EXPECT_EQ(count(logText(), lang(1031)), 2u);
    EXPECT_EQ(count(logText(), lang(1032)), 0u);  // the station closed it, the receiver did not

    present(alarm("P2", "Shop 11"));
    EXPECT_EQ(second.take(line("P2", "Shop 11").size()), line("P2", "Shop 11"));
    EXPECT_EQ(first.received(), "");
}

TEST_F(PagingLinkTest, OnlyListedAddressesConnectTheOthersAreCountedAndTheLinkStays)
{
    // No list, or "*": every address, with a warning at each opening.
    openLink();
    EXPECT_EQ(count(logText(), "[Nimbus] ClientAddresses is empty: a paging system may connect from every address"),
              1u);
    ClosePagingLink();
    s().NimbusClientAddresses = "*";
    openLink();
    EXPECT_EQ(count(logText(), "[Nimbus] ClientAddresses is \"*\": a paging system may connect from every address"),
              1u);
    ClosePagingLink();

    s().NimbusClientAddresses = "127.0.0.1";
    const int32_t port = openLink();
    EXPECT_EQ(count(logText(), "[Nimbus] ClientAddresses is"), 2u);
    // Every refusal of the test falls within one count.
    pagingLink().Connections().WindowMs = 600000;
    PagingReceiver pager;
    ASSERT_TRUE(connectReceiver(pager, port));
    const std::string refused =
        "Paging link: a connection was refused because its address is not in [Nimbus] ClientAddresses: 127.0.0.2";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        PagingReceiver intruder;
        ASSERT_TRUE(intruder.connectTo(port, QHostAddress("127.0.0.2")));
        EXPECT_TRUE(pumpUntil([&] { return intruder.closedByStation(); }));
    }
    EXPECT_EQ(count(logText(), refused), 1u);
    // The paging system keeps the link and gets the pages.
    present(alarm("P1", "Shop 10"));
    EXPECT_EQ(pager.take(line("P1", "Shop 10").size()), line("P1", "Shop 10"));
    EXPECT_EQ(count(logText(), lang(1031)), 1u);
    // The count is told when the link closes, if not before.
    ClosePagingLink();
    EXPECT_EQ(count(logText(), "127.0.0.2: 2 more connection lines within a second: 2 'Paging link: a connection was "
                               "refused because its address is not in [Nimbus] ClientAddresses:'"),
              1u)
        << logText();
}

TEST_F(PagingLinkTest, AReceiverThatLeavesIsLoggedAndTheListenerWaitsForTheNext)
{
    const int32_t port = openLink();
    {
        PagingReceiver r;
        ASSERT_TRUE(connectReceiver(r, port));
        r.close();
        EXPECT_TRUE(pumpUntil([&] { return count(logText(), lang(1032)) == 1; }));
    }
    EXPECT_FALSE(NimbusDataConnected());
    EXPECT_EQ(pagingLink().DataState(), 0);

    PagingReceiver next;
    ASSERT_TRUE(connectReceiver(next, port));
    present(alarm("L1", "Shop 12"));
    EXPECT_EQ(next.take(line("L1", "Shop 12").size()), line("L1", "Shop 12"));
}

TEST_F(PagingLinkTest, CyclicLinesAndLineFeedsFollowTheirPeriodsWhileConnected)
{
    s().NimbusCyclicWritePeriod = 3000;
    s().NimbusCyclicWriteString = "0|[Date]|[Time]|alive|[TrIDCode]";
    s().NimbusCyclicLineFeedPeriod = 2;
    PagingReceiver r;
    ASSERT_TRUE(connectReceiver(r, openLink()));

    std::string expected;
    for (int tick = 1; tick <= 6; ++tick) {
        advance(1);
        NimbusPortTimerTick(1000);
        if (tick % 3 == 0)
            expected += "0|2024-03-15|10:00:0" + std::to_string(tick) + "|alive|\n";
        if (tick % 2 == 0)
            expected += "\n";
    }
    EXPECT_EQ(r.take(expected.size()), expected);

    // Without a receiver the counters still run, and nothing is kept for later.
    r.close();
    ASSERT_TRUE(pumpUntil([] { return !NimbusDataConnected(); }));
    for (int tick = 0; tick < 6; ++tick)
        NimbusPortTimerTick(1000);
    EXPECT_EQ(count(logText(), "Paging link:"), 0u);
}

} // namespace
} // namespace orvane::test
