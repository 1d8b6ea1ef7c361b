// HTTP event-queue polling against a queue served on loopback: records become
// alarms exactly once across polls, long answers are read whole, error and
// empty-queue answers, time-outs, cut-off answers, the polls per account, the
// suspension while the paging link is down, and HTTPS certificate checks.
#include "HttpQueueServer.h"
#include "PortsFixture.h"

#include "foundation/OutsideLines.h"
#include "platform/HttpControl.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/Paths.h"
#include "ports/PortDialogues.h"

#include <QDir>
#include <QFileInfo>
#include <QSslConfiguration>

#include <sys/stat.h>

#include <cstdio>
#include <sstream>

namespace orvane::test {
namespace {

class HttpPollTest : public PortsFixture {
protected:
    void TearDown() override
    {
        SetStationLinkQueries({});
        PortsFixture::TearDown();
    }

    // An HTTP port polling url with the given accounts; initialised by its
    // first port-timer tick. Its requests time out after 30 s, so a busy
    // machine's slow answer is not taken for a time-out; a test of time-outs
    // gives a shorter one in "more".
    cPort* httpPort(const std::string& name, const std::string& url, const std::string& accounts,
                    const std::string& more = {})
    {
        // The first of two equal keys counts: "more" comes first.
        writePort(name,
                  more + "PortType=HTTP\r\nMessageFormat=10\r\nPortDescription=Queue\r\nPortSetting=" + url +
                      "\r\nHTTPGetInterval&=0\r\nHTTPTimeout=30\r\nHTTPPolls=5\r\n",
                  "[VirtualReceivers]\r\n" + accounts);
        cPort* port = addPort(name);
        if (port)
            port->OpenPort();
        return port;
    }

    // The 50 ms HTTP timer, run for this port every 10 ms of real time until
    // pred holds or ms milliseconds have passed.
    static bool poll(cPort* port, const std::function<bool()>& pred, int ms = PatientMs)
    {
        const int64_t end = MonotonicMs() + ms;
        int64_t next = MonotonicMs();
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (pred())
                return true;
            const int64_t now = MonotonicMs();
            if (now >= end)
                return false;
            if (now >= next) {
                port->CyclicHTTPCleanup(10);
                next += 10;
            }
            QThread::usleep(500);
        }
    }

    static void fill(HttpQueueServer& server, const std::string& csid, int n, const std::string& text = "Zone ")
    {
        for (int i = 1; i <= n; ++i)
            server.addEvent(csid, {std::to_string(130 + i), "100" + std::to_string(i), text + std::to_string(i)});
    }

    std::shared_ptr<cVirtualReceiver> account(cPort* port, const std::string& csid)
    {
        for (const auto& a : port->m_VirtualReceivers)
            if (a->m_CSID == csid)
                return a;
        return nullptr;
    }

    // A port whose first answer carries 40 records of account A1.
    cPort* portWithALongAnswer(HttpQueueServer& server)
    {
        server.addAccount("A1", "s3cret");
        server.perAnswer = 40;
        fill(server, "A1", 40);
        return httpPort("Http", server.url(), "A1=s3cret,Main door\r\n");
    }

    // How many records of account A1's answer the journal says are taken
    // (each whole line: the CSID in hexadecimal digits, the event number,
    // how many of the records taken before stay, and a print of 16 digits
    // for each record taken after them).
    static size_t notedRecords(const std::string& journal)
    {
        std::string text;
        size_t taken = 0;
        if (!ReadWholeFile(journal, text))
            return 0;
        for (const std::string& line : SplitLines(text)) {
            std::istringstream fields(line);
            std::string csid, event, base, prints;
            if (fields >> csid >> event >> base && csid == "4131") {
                fields >> prints;
                taken = std::min(taken, size_t(std::stoul(base))) + prints.size() / 16;
            }
        }
        return taken;
    }

    std::string timeoutLine(const std::string& csid, const std::string& description) const
    {
        return text(1035) + " 'Queue' " + text(1036) + " 1 " + text(1037) + " (CSID=" + csid + ") '" + description +
               "'";
    }
};

TEST_F(HttpPollTest, ALongAnswerIsHandedOnATurnAtATimeAndTheQueueMovesOnWithItsLast)
{
    HttpQueueServer server;
    cPort* port = portWithALongAnswer(server);
    ASSERT_NE(port, nullptr);
    // One record a turn; no new request while the answer is handed on.
    SetReceiveTurnShareForTests(1, 0);
    size_t handedOnAtTheFirstLook = 0, requestsBeforeTheLast = 0;
    ASSERT_TRUE(poll(port, [&] {
        if (!events.empty() && handedOnAtTheFirstLook == 0)
            handedOnAtTheFirstLook = events.size();
        if (events.size() == 39)
            requestsBeforeTheLast = server.requests.size();
        return events.size() >= 40 && server.requests.size() > 1;
    }));
    SetReceiveTurnShareForTests(0, 0);
    EXPECT_LT(handedOnAtTheFirstLook, 40u);
    EXPECT_EQ(requestsBeforeTheLast, 1u);
    ASSERT_EQ(events.size(), 40u);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(events[i].DefaultAlarmCode, "100" + std::to_string(i + 1)) << i;
    EXPECT_EQ(server.requests[1].event, "40");
}

// The port closes (the station stops, or the port is switched off) while a
// long answer is being handed on: the hand-on stops where it is, so the stop
// is not held by the answer's length; the queue's position stays just after
// the last record handed on, and the next poll neither repeats nor skips one.
TEST_F(HttpPollTest, AnAnswerCutByAStopBetweenItsTurnsStopsThereAndTheRestComesOnce)
{
    HttpQueueServer server;
    cPort* port = portWithALongAnswer(server);
    ASSERT_NE(port, nullptr);
    SetReceiveTurnShareForTests(1, 0);
    ASSERT_TRUE(poll(port, [&] { return events.size() >= 10; }));
    SetReceiveTurnShareForTests(0, 0);
    const size_t atTheStop = events.size();
    ASSERT_LT(atTheStop, 40u) << "the answer is handed on in turns";
    ASSERT_TRUE(port->ClosePort());
    ASSERT_EQ(events.size(), atTheStop) << "nothing more within the stop";

    fill(server, "A1", 2, "Later ");
    port->OpenPort();
    ASSERT_TRUE(poll(port, [&] { return events.size() >= 42; }));
    ASSERT_EQ(events.size(), 42u);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(events[i].DefaultAlarmCode, "100" + std::to_string(i + 1)) << i;
    EXPECT_EQ(events[40].ExtraText, "Later 1");
    EXPECT_EQ(events[41].ExtraText, "Later 2");
    ASSERT_GE(server.requests.size(), 3u);
    EXPECT_EQ(server.requests[1].event, "0") << "the answer asked for again, its records handed on passed over";
    EXPECT_EQ(server.requests[2].event, "40");
}

// An answer cut by a stop, and after the start the queue answers the same
// position with fewer records than were taken of it, as many, or more: each
// record becomes an alarm once, those taken past the shorter answer too.
TEST_F(HttpPollTest, RecordsTakenBeforeAStopComeOnceHoweverLongTheNextAnswers)
{
    struct Case {
        const char* name;
        const char* port;
        size_t perAnswer;
    };
    for (const Case c : {Case{"fewer than were taken", "Fewer", 3}, Case{"more than were taken", "More", 25},
                         Case{"as many as the first answer", "AsMany", 40}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        HttpQueueServer server;
        server.addAccount("A1", "s3cret");
        server.perAnswer = 40;
        fill(server, "A1", 40);
        cPort* port = httpPort(c.port, server.url(), "A1=s3cret,Main door\r\n");
        ASSERT_NE(port, nullptr);
        SetReceiveTurnShareForTests(1, 0);
        ASSERT_TRUE(poll(port, [&] { return events.size() >= 10; }));
        SetReceiveTurnShareForTests(0, 0);
        ASSERT_LT(events.size(), 40u) << "the answer is handed on in turns";
        ASSERT_TRUE(port->ClosePort());

        server.perAnswer = c.perAnswer;
        port->OpenPort();
        ASSERT_TRUE(poll(port, [&] { return !server.requests.empty() && server.requests.back().event == "40"; }))
            << events.size() << " records handed on";
        ASSERT_EQ(events.size(), 40u);
        for (size_t i = 0; i < 40; ++i)
            EXPECT_EQ(events[i].DefaultAlarmCode, "100" + std::to_string(i + 1)) << i;
        port->ClosePort();
    }
}

// The station stops while an answer is handed on: once its ports are closed
// the queue is asked nothing more, though the loop turns on while the stop
// writes what it keeps.
TEST_F(HttpPollTest, AStoppingStationAsksTheQueueNothingMore)
{
    HttpQueueServer server;
    cPort* port = portWithALongAnswer(server);
    ASSERT_NE(port, nullptr);
    SetReceiveTurnShareForTests(1, 0);
    ASSERT_TRUE(poll(port, [&] { return !events.empty(); }));
    SetReceiveTurnShareForTests(0, 0);
    s().ShuttingDown = true;
    ASSERT_TRUE(port->ClosePort());
    for (int tick = 0; tick < 20; ++tick) {
        port->CyclicHTTPCleanup(50);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    EXPECT_FALSE(port->m_Inet && port->m_Inet->StillExecuting()) << "a request went out after the stop";
    EXPECT_EQ(port->m_HTTPState, 0);
    s().ShuttingDown = false;
}

// An answer longer than the port holds is fetched once: its records are
// handed on as they come, what the port holds of it stays within the bound
// (the queue's sending waits meanwhile), and the queue moves on with the
// last record.
TEST_F(HttpPollTest, AnAnswerPastTheLimitIsFetchedOnceEachRecordOnce)
{
    HttpQueueServer server;
    server.addAccount("A1", "pw");
    constexpr int kEvents = 90;
    server.perAnswer = kEvents;
    fill(server, "A1", kEvents, std::string(30000, 'x') + " ");
    cPort* port = httpPort("Http", server.url(), "A1=pw\r\n");
    ASSERT_NE(port, nullptr);
    size_t mostHeld = 0;
    ASSERT_TRUE(poll(port, [&] {
        mostHeld = std::max(mostHeld, port->m_HTTPAnswer.size());
        return !server.requests.empty() && server.requests.back().event == "90";
    }));
    ASSERT_EQ(events.size(), size_t(kEvents));
    for (int i = 0; i < kEvents; ++i)
        EXPECT_EQ(events[size_t(i)].DefaultAlarmCode, "100" + std::to_string(i + 1)) << i;
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.requests[0].event, "0");
    EXPECT_GT(server.longestBody, 2 * cPort::ReceiveLimit);
    EXPECT_LT(server.bytesSent, server.longestBody + server.longestBody / 10) << "the answer is sent once";
    EXPECT_LE(mostHeld, cPort::ReceiveLimit + cPort::ReceiveLimit / 8);
    EXPECT_EQ(account(port, "A1")->m_LastEvent, kEvents);
    EXPECT_TRUE(account(port, "A1")->m_RecordsTaken.empty());
    EXPECT_EQ(logText().find("longer than"), std::string::npos) << logText();
}

TEST_F(HttpPollTest, QueueRecordsBecomeAlarmsExactlyOnceAcrossPolls)
{
    HttpQueueServer server;
    server.addAccount("A1", "s3cret");
    fill(server, "A1", 5);
    cPort* port = httpPort("Http", server.url(), "A1=s3cret,Main door\r\n");
    ASSERT_NE(port, nullptr);

    ASSERT_TRUE(poll(port, [&] { return events.size() >= 5 && server.requests.size() >= 8; }));
    ASSERT_EQ(events.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const AppendAlarmArgs& e = events[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.DefaultType, 131 + int(i));
        EXPECT_EQ(e.DefaultAlarmCode, "100" + std::to_string(i + 1));
        EXPECT_EQ(e.ExtraText, "Zone " + std::to_string(i + 1));
        EXPECT_EQ(e.ProtocolType, text(2226));
        EXPECT_EQ(e.TranslationNumberToUse, TranslationProtocol::VirtualReceiver);
        EXPECT_EQ(e.DefaultPrio, -1);
        EXPECT_EQ(e.PortObject, port);
        EXPECT_EQ(e.XMLDocument, "<EventCode>" + std::to_string(131 + i) + "</EventCode><site>100" +
                                     std::to_string(i + 1) + "</site><EventText>Zone " + std::to_string(i + 1) +
                                     "</EventText>");
    }

    // The event number sent back is the last one received.
    const QueueRequest& first = server.requests[0];
    EXPECT_EQ(first.csid, "A1");
    EXPECT_EQ(first.event, "0");
    EXPECT_EQ(first.pass, HttpQueueServer::digest("A1", "0", "s3cret"));
    EXPECT_EQ(first.pass.size(), 32u);
    EXPECT_EQ(server.requests[1].event, "2");
    EXPECT_EQ(server.requests[2].event, "4");
    for (size_t i = 3; i < server.requests.size(); ++i)
        EXPECT_EQ(server.requests[i].event, "5") << i;
    EXPECT_EQ(account(port, "A1")->m_LastEvent, 5);

    // The credentials stay out of the trace and the log; the settings file
    // that holds them is the station user's alone.
    const std::string trace = traceText();
    EXPECT_NE(trace.find("?csid=A1&event=0&pass=****"), std::string::npos);
    EXPECT_EQ(trace.find(first.pass), std::string::npos);
    EXPECT_EQ(trace.find("s3cret"), std::string::npos);
    EXPECT_EQ(logText().find("s3cret"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() + "Settings/Http.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(HttpPollTest, LongAnswerIsReadWhole)
{
    HttpQueueServer server;
    server.addAccount("A1", "pw");
    server.perAnswer = 100;
    fill(server, "A1", 60, std::string(120, 'x'));
    cPort* port = httpPort("Http", server.url(), "A1=pw\r\n");
    ASSERT_NE(port, nullptr);

    ASSERT_TRUE(poll(port, [&] { return events.size() >= 60 && server.requests.size() >= 3; }));
    ASSERT_EQ(events.size(), 60u);
    EXPECT_EQ(events[59].DefaultAlarmCode, "10060");
    EXPECT_EQ(account(port, "A1")->m_LastEvent, 60);
    EXPECT_EQ(server.requests[1].event, "60");
}

// A closing tag in front of a record made the record count once more for
// every such tag.
TEST_F(HttpPollTest, AStrayClosingTagDoesNotRepeatARecord)
{
    HttpQueueServer server;
    server.addAccount("A1", "pw");
    bool first = true;
    server.override = [&](const QueueRequest&) -> std::optional<std::string> {
        if (!std::exchange(first, false))
            return std::nullopt;
        return "OK: 2</rocip100></ROCIP100><rocip100><EventCode>131</EventCode><site>1001</site>"
               "<EventText>Door</EventText></rocip100><rocip100><EventCode>132</EventCode><site>1002</site>"
               "</rocip100>";
    };
    cPort* port = httpPort("Http", server.url(), "A1=pw\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(poll(port, [&] { return server.requests.size() >= 3; }));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "1001");
    EXPECT_EQ(events[1].DefaultAlarmCode, "1002");
}

TEST_F(HttpPollTest, AnswerCutOffIsAskedForAgainWithoutLossOrRepeat)
{
    struct Case {
        const char* name;
        bool cutConnection;
    };
    for (const Case c : {Case{"connection closed early", true}, Case{"record cut off", false}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        HttpQueueServer server;
        server.addAccount("A1", "pw");
        fill(server, "A1", 2);
        if (c.cutConnection)
            server.cutAfter = 40;
        else
            server.override = [](const QueueRequest&) -> std::optional<std::string> {
                return "OK: 2<rocip100><EventCode>131</EventCode><site>1001</site><EventText>Zone 1</EventText>"
                       "</rocip100><rocip100><EventCode>132</EventCode>";
            };
        cPort* port = httpPort(c.cutConnection ? "Cut" : "Part", server.url(), "A1=pw\r\n");
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(poll(port, [&] { return server.requests.size() >= 3; }));
        // A record that came whole is taken once, however often the answer
        // comes cut; the queue is asked again from the same position.
        ASSERT_EQ(events.size(), c.cutConnection ? 0u : 1u);
        EXPECT_EQ(server.requests[1].event, "0");
        EXPECT_EQ(server.requests[2].event, "0");

        server.cutAfter.reset();
        server.override = nullptr;
        ASSERT_TRUE(poll(port, [&] { return events.size() >= 2 && server.requests.size() >= 6; }));
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].DefaultAlarmCode, "1001");
        EXPECT_EQ(events[1].DefaultAlarmCode, "1002");
        EXPECT_EQ(account(port, "A1")->m_LastEvent, 2);
        port->ClosePort();
    }
}

// One record longer than the port holds cannot be taken: it is said (once
// a second, a line outside input causes) and asked for again, and the poll
// goes on once the queue gives records that fit.
TEST_F(HttpPollTest, ARecordPastTheLimitIsSaidOnceAndAskedForAgain)
{
    // The bound's second lasts the whole test.
    outsideLines().WindowMs = 1'000'000'000;
    HttpQueueServer server;
    server.addAccount("A1", "pw");
    fill(server, "A1", 2);
    bool endless = true;
    server.override = [&](const QueueRequest&) -> std::optional<std::string> {
        if (!endless)
            return std::nullopt;
        return "OK: 1<rocip100><EventCode>131</EventCode><site>1</site><EventText>" +
               std::string(cPort::ReceiveLimit, 'x') + "</EventText></rocip100>";
    };
    cPort* port = httpPort("Http", server.url(), "A1=pw\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(poll(port, [&] { return server.requests.size() >= 3; }));
    EXPECT_TRUE(events.empty());
    const std::string over = "Http: 'Queue' received an answer whose record is longer than " +
                             std::to_string(cPort::ReceiveLimit);
    EXPECT_EQ(count(logText(), over), 1u) << logText();
    EXPECT_EQ(count(logText(), text(1036)), 0u) << "not taken for a time-out";
    for (const QueueRequest& r : server.requests)
        EXPECT_EQ(r.event, "0");

    endless = false;
    ASSERT_TRUE(poll(port, [&] { return events.size() >= 2 && account(port, "A1")->m_LastEvent == 2; }));
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(HttpPollTest, ErrorAndEmptyQueueAnswers)
{
    struct Case {
        const char* answer;
        bool logged;
        const char* nextEvent;
    };
    const Case cases[] = {
        {"ERROR: EVENTQUEUEEMPTY\r\n", false, "2"},
        {"ERROR: Event Queue Empty\n", false, "2"},
        {"error:eventqueueempty", false, "2"},
        {"ERROR: Invalid account\n", true, "0"},
        {"OK:[]", false, "2"},
        {"<html>Proxy error</html>", false, "2"},
    };
    HttpQueueServer server;
    server.addAccount("A1", "pw");
    fill(server, "A1", 2);
    cPort* port = httpPort("Http", server.url(), "A1=pw,Main door\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(poll(port, [&] { return events.size() == 2; }));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        account(port, "A1")->m_LastEvent = 2;
        const size_t before = server.requests.size();
        const size_t logged = count(logText(), text(1133));
        std::string answer = c.answer;
        server.override = [&server, before, answer](const QueueRequest&) -> std::optional<std::string> {
            if (server.requests.size() == before + 1)
                return answer;
            return std::string("ERROR: EVENTQUEUEEMPTY\r\n");
        };
        ASSERT_TRUE(poll(port, [&] { return server.requests.size() >= before + 2; }));
        EXPECT_EQ(server.requests[before + 1].event, c.nextEvent);
        EXPECT_EQ(count(logText(), text(1133)), logged + (c.logged ? 1 : 0));
    }
    EXPECT_EQ(count(logText(), text(1035) + " 'Queue' " + text(1133) + " (CSID=A1) 'Main door' -> ' Invalid account'"),
              1u);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(HttpPollTest, TenAnswersWithoutEventAskTheQueueFromItsBeginning)
{
    HttpQueueServer server;
    server.addAccount("A1", "pw");
    server.perAnswer = 5;
    server.emptyAnswer = "OK:[]";
    fill(server, "A1", 5);
    cPort* port = httpPort("Http", server.url(), "A1=pw\r\n");
    ASSERT_NE(port, nullptr);

    ASSERT_TRUE(poll(port, [&] {
        return server.requests.size() > 1 && server.requests.back().event == "0";
    }));
    std::vector<std::string> sent;
    for (const QueueRequest& r : server.requests)
        sent.push_back(r.event);
    std::vector<std::string> expected{"0"};
    expected.insert(expected.end(), 10, "5");
    expected.push_back("0");
    EXPECT_EQ(sent, expected);
}

TEST_F(HttpPollTest, SlowAnswerTimesOutIsLoggedAndNeverTakenLate)
{
    HttpQueueServer server;
    server.addAccount("A1", "pw");
    fill(server, "A1", 2);
    // The first answer is held back until the request has timed out (after
    // 1 s of the port's ticks) and the next requests have brought the
    // events; then it comes, late.
    server.holdNext = 1;
    cPort* port = httpPort("Http", server.url(), "A1=pw,Main door\r\n", "HTTPTimeout=1\r\n");
    ASSERT_NE(port, nullptr);

    ASSERT_TRUE(poll(port, [&] { return count(logText(), timeoutLine("A1", "Main door")) == 1; }));
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(poll(port, [&] { return events.size() >= 2 && server.requests.size() >= 4; }));
    server.releaseHeld();
    poll(port, [] { return false; }, 500);
    EXPECT_EQ(events.size(), 2u) << "the late answer is not taken";
    EXPECT_EQ(count(logText(), timeoutLine("A1", "Main door")), 1u);
}

TEST_F(HttpPollTest, AnAccountReturningEventsIsAskedUpToThePollsPerCycle)
{
    HttpQueueServer server;
    server.addAccount("A1", "pw");
    server.addAccount("B2", "other");
    server.perAnswer = 1;
    fill(server, "A1", 10);
    cPort* port = httpPort("Http", server.url(), "A1=pw,First\r\nB2 = other\r\nC3\r\n",
                           "HTTPGetInterval&=3600\r\n");
    ASSERT_NE(port, nullptr);

    ASSERT_TRUE(poll(port, [&] { return server.requests.size() >= 7; }));
    poll(port, [] { return false; }, 500);  // the cycle is over: nothing more
    std::vector<std::string> asked;
    for (const QueueRequest& r : server.requests)
        asked.push_back(r.csid);
    EXPECT_EQ(asked, (std::vector<std::string>{"A1", "A1", "A1", "A1", "A1", "B2", "C3"}));
    EXPECT_EQ(events.size(), 5u);
    // An entry without "=" is an account without password or description.
    EXPECT_EQ(server.requests[6].pass, HttpQueueServer::digest("C3", "0", ""));
    EXPECT_EQ(count(logText(), "(CSID=C3) '' -> ' Access denied'"), 1u);
    EXPECT_EQ(account(port, "B2")->m_Password, "other");
}

TEST_F(HttpPollTest, NoCycleStartsWhileThePagingLinkIsDown)
{
    HttpQueueServer server;
    server.addAccount("A1", "pw");
    fill(server, "A1", 1);
    cPort* port = httpPort("Http", server.url(), "A1=pw\r\n", "ClosePortIfNimbusIsLost=1\r\n");
    ASSERT_NE(port, nullptr);

    poll(port, [] { return false; }, 400);
    EXPECT_TRUE(server.requests.empty());
    SetStationLinkQueries({{}, [] { return int16_t(7); }});
    ASSERT_TRUE(poll(port, [&] { return events.size() == 1; }));
}

// The queue positions a port keeps for the next start: the journal holds the
// records taken of a long answer while it comes (more than its bound of
// slack), is written whole again once the position has moved past them, and
// the next port on the same data folder asks from that position.
TEST_F(HttpPollTest, TheJournalOfQueuePositionsIsFoldedOnceTheAnswerIsTakenAndOutlivesThePort)
{
    HttpQueueServer server;
    server.addAccount("A1", "s3cret");
    constexpr int kEvents = 6000;
    server.perAnswer = kEvents;
    fill(server, "A1", kEvents);
    cPort* port = httpPort("Http", server.url(), "A1=s3cret,Main door\r\n");
    ASSERT_NE(port, nullptr);
    const std::string journal = dir.path() + "Data/Http.HTTPQueue";
    size_t longest = 0;
    ASSERT_TRUE(poll(port, [&] {
        longest = std::max(longest, size_t(QFileInfo(QString::fromStdString(journal)).size()));
        return server.requests.size() > 1;
    }));
    ASSERT_EQ(events.size(), size_t(kEvents));
    EXPECT_GT(longest, size_t(64 * 1024)) << "a print of each record taken, while the answer came";
    std::string folded;
    ASSERT_TRUE(ReadWholeFile(journal, folded));
    EXPECT_EQ(folded, "4131 " + std::to_string(kEvents) + " 0 \r\n");

    // The next start of the port goes on from there.
    port->ClosePort();
    s().PortCollection.clear();
    const size_t asked = server.requests.size();
    port = httpPort("Http", server.url(), "A1=s3cret,Main door\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(poll(port, [&] { return server.requests.size() > asked; }));
    EXPECT_EQ(server.requests[asked].event, std::to_string(kEvents));
    EXPECT_EQ(events.size(), size_t(kEvents));
}

// A kill can leave a line of the journal half written, and a hand can spoil
// one: the port takes the whole lines it can read and passes over the rest.
TEST_F(HttpPollTest, OnlyWholeLinesOfTheJournalCount)
{
    HttpQueueServer server;
    server.addAccount("A1", "s3cret");
    server.perAnswer = 10;
    fill(server, "A1", 10);
    const std::string taken = "0123456789abcdef";
    dir.write("Data/Http.HTTPQueue", "4131 7 0 \r\nzz 2 0 \r\n4131 x 0 \r\n4131 9 0 " + taken.substr(0, 9));
    cPort* port = httpPort("Http", server.url(), "A1=s3cret,Main door\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(poll(port, [&] { return server.requests.size() > 1; }));
    EXPECT_EQ(server.requests[0].event, "7");
    EXPECT_EQ(events.size(), 3u);
    // What the kill left half written is gone with the next note.
    std::string text;
    ASSERT_TRUE(ReadWholeFile(dir.path() + "Data/Http.HTTPQueue", text));
    EXPECT_EQ(text.find("4131 9 0"), std::string::npos) << text;
    EXPECT_NE(text.find("4131 10 0 \r\n"), std::string::npos) << text;
}

// Each line of the journal says how many of the records taken before it
// stay (the queue gave another answer to the position, and only its first
// records were the ones taken): a reader that kept them all would pass over
// a record it never took, and take again the ones after it.
TEST_F(HttpPollTest, AJournalLineKeepsOnlyAsManyOfTheRecordsTakenBeforeAsItSays)
{
    HttpQueueServer server;
    server.addAccount("A1", "s3cret");
    server.perAnswer = 3;
    server.pauseAfterRecords = 2;
    fill(server, "A1", 3);
    // The port takes the first two records of the answer and notes them.
    cPort* port = httpPort("Http", server.url(), "A1=s3cret,Main door\r\n");
    ASSERT_NE(port, nullptr);
    const std::string journal = dir.path() + "Data/Http.HTTPQueue";
    std::string prints;
    ASSERT_TRUE(poll(port, [&] {
        std::string text;
        prints.clear();
        if (events.size() == 2 && ReadWholeFile(journal, text))
            for (const std::string& line : SplitLines(text))
                if (line.starts_with("4131 0 "))
                    prints += line.substr(line.rfind(' ') + 1);
        return prints.size() == 32;
    }));
    port->ClosePort();
    s().PortCollection.clear();

    // The journal as a port leaves it that took the first record and another
    // of an answer, and then, of another answer to the same position, the
    // first record again and the second.
    const std::string first = prints.substr(0, 16), second = prints.substr(16);
    dir.write("Data/Http.HTTPQueue", "4131 0 0 " + first + "00000000000000ff\r\n4131 0 1 " + second + "\r\n");
    server.pauseAfterRecords.reset();
    const size_t asked = server.requests.size();
    port = httpPort("Http", server.url(), "A1=s3cret,Main door\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(poll(port, [&] { return server.requests.size() > asked + 1; }));
    EXPECT_EQ(server.requests[asked].event, "0");
    EXPECT_EQ(server.requests[asked + 1].event, "3");
    ASSERT_EQ(events.size(), 3u) << "the two records taken are passed over, the third taken";
    EXPECT_EQ(events[2].DefaultAlarmCode, "1003");
}

// A journal that cannot be written (here its name leads to a folder) is said
// once in the system log, while the port runs and at its close; the port
// takes no record more and asks the queue nothing until it can note what it
// took: the next start takes again only the records of the turn whose note
// failed.
TEST_F(HttpPollTest, AJournalThatCannotBeWrittenIsSaidOnceAndTheNextStartRepeatsOneTurnAtMost)
{
    HttpQueueServer server;
    server.addAccount("A1", "s3cret");
    constexpr int kEvents = 10;
    server.perAnswer = kEvents;
    server.pauseAfterRecords = 3;
    fill(server, "A1", kEvents);
    SetReceiveTurnShareForTests(1, 0);  // a record a turn
    cPort* port = httpPort("Http", server.url(), "A1=s3cret,Main door\r\n");
    ASSERT_NE(port, nullptr);
    const std::string journal = dir.path() + "Data/Http.HTTPQueue";
    ASSERT_TRUE(poll(port, [&] { return events.size() == 3 && notedRecords(journal) == 3; }));

    ASSERT_EQ(::rename(journal.c_str(), (journal + ".aside").c_str()), 0);
    ASSERT_TRUE(MakeDir(journal));
    server.releaseHeld();
    // The turn that takes the fourth record cannot note it: the answer ends
    // there.
    ASSERT_TRUE(poll(port, [&] { return server.answersEnded >= 1 && port->m_HTTPState == 0; }));
    EXPECT_EQ(events.size(), 4u);
    // Ticks of the port's timer ask nothing meanwhile.
    const size_t asked = server.requests.size();
    int ticksAsking = 0;
    for (int tick = 0; tick < 40; ++tick) {
        port->CyclicHTTPCleanup(50);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ticksAsking += port->m_HTTPState != 0;
    }
    EXPECT_EQ(ticksAsking, 0);
    port->ClosePort();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(server.requests.size(), asked);
    EXPECT_EQ(events.size(), 4u);
    EXPECT_EQ(count(logText(), "Could not write '" + journal + "'"), 1u) << logText();
    SetReceiveTurnShareForTests(0, 0);

    // The next start, on a disk that takes writes again, finds the journal
    // as the failure left it.
    ASSERT_TRUE(QDir().rmdir(QString::fromStdString(journal)));
    ASSERT_EQ(::rename((journal + ".aside").c_str(), journal.c_str()), 0);
    s().PortCollection.clear();
    server.pauseAfterRecords.reset();
    port = httpPort("Http", server.url(), "A1=s3cret,Main door\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(poll(port, [&] { return server.requests.back().event == std::to_string(kEvents); }));
    std::vector<std::string> codes;
    for (const AppendAlarmArgs& a : events)
        codes.push_back(a.DefaultAlarmCode);
    EXPECT_EQ(codes, (std::vector<std::string>{"1001", "1002", "1003", "1004", "1004", "1005", "1006", "1007", "1008",
                                               "1009", "10010"}))
        << "only the fourth record, taken in the turn whose note failed, is taken again";
}

TEST_F(HttpPollTest, HttpsChecksTheCertificateAndTheHostName)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS library available to Qt";
    HttpQueueServer server(true);
    server.addAccount("A1", "pw");
    fill(server, "A1", 1);

    // An unknown issuer: no answer, the failure is logged, nothing is taken.
    cPort* untrusted = httpPort("H1", server.url("localhost"), "A1=pw,Main door\r\n", "HTTPTimeout=1\r\n");
    ASSERT_NE(untrusted, nullptr);
    ASSERT_TRUE(poll(untrusted, [&] { return count(logText(), timeoutLine("A1", "Main door")) >= 1; }));
    untrusted->ClosePort();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(server.requests.empty());

    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(QSslCertificate(QByteArray(HttpQueueServer::certificatePem())));
    QSslConfiguration::setDefaultConfiguration(trusting);

    // A trusted certificate, but for another name than the one asked for.
    cPort* wrongName = httpPort("H2", server.url("127.0.0.1"), "A1=pw,Main door\r\n", "HTTPTimeout=1\r\n");
    ASSERT_NE(wrongName, nullptr);
    ASSERT_TRUE(poll(wrongName, [&] { return count(logText(), timeoutLine("A1", "Main door")) >= 2; }));
    wrongName->ClosePort();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(server.requests.empty());

    // Trusted and for the right name: the queue answers.
    cPort* good = httpPort("H3", server.url("localhost"), "A1=pw,Main door\r\n");
    ASSERT_NE(good, nullptr);
    const bool answered = poll(good, [&] { return events.size() == 1; });
    QSslConfiguration::setDefaultConfiguration(saved);
    ASSERT_TRUE(answered);
    EXPECT_EQ(events[0].DefaultAlarmCode, "1001");
}

} // namespace
} // namespace orvane::test
