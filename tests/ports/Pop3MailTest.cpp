// POP3 mail intake against a real dovecot on loopback: mails become alarms
// and leave the box, the per-visit limit, the subject filter, a refused
// login, a server that goes away or stalls in the middle of a visit, and the
// secrets kept out of trace and log.
#include "PortsFixture.h"
#include "foundation/OutsideLines.h"
#include "Pop3Dovecot.h"
#include "foundation/Md5.h"
#include "platform/files/TextLines.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>

namespace orvane::test {
namespace {

class Pop3MailTest : public PortsFixture {
protected:
    void SetUp() override
    {
        PortsFixture::SetUp();
        ASSERT_TRUE(Pop3Dovecot::installed()) << Pop3Dovecot::Missing;
        server = std::make_unique<Pop3Dovecot>();
        ASSERT_TRUE(server->start()) << server->output();
        s().PortTimerInterval = 100;
    }
    void TearDown() override
    {
        PortsFixture::TearDown();
        if (server)
            server->stop();
    }

    // A POP3 port on the test's server; keys in "more" win over the defaults.
    // Each reply may take 15 s by default: a busy machine may hold the
    // server up.
    cPort* mailPort(const std::string& more = {})
    {
        writePort("Mail", more + "PortType=POP3\r\nMessageFormat=11\r\nPortDescription=Mailbox\r\n"
                                 "PortSetting=127.0.0.1\r\nPortNumber=" + std::to_string(server->port()) +
                              "\r\nPOP3User=" + server->user + "\r\nPOP3Password=" + server->password +
                              "\r\nPOP3Interval=100\r\nPOP3ConnectionTimeout=15000\r\n"
                              "BindSocketToAddress=127.0.0.1\r\n");
        return addPort("Mail");
    }

    // One visit to the mail box, from the connect to the end of the dialogue
    // (a refused connection may end it before the next look at the state).
    static bool visit(cPort* port, int ms = PatientMs)
    {
        const int64_t end = MonotonicMs() + ms;
        int64_t next = MonotonicMs();
        bool started = false;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (started && port->m_POP3State == 0)
                return true;
            const int64_t now = MonotonicMs();
            if (now >= end)
                return false;
            if (now >= next) {
                port->OpenPort();
                started = started || port->m_POP3State != 0;
                next += 100;
            }
            QThread::usleep(500);
        }
    }

    static std::string mail(const std::string& subject, const std::string& body,
                            const std::string& from = "Alarm panel <panel@example.org>")
    {
        static int n = 0;
        return "From: " + from + "\nTo: station@example.org\nSubject: " + subject + "\nMessage-ID: <" +
               std::to_string(++n) + "@example.org>\n\n" + body;
    }

    // Stops or continues the server's process of the running mail session
    // (only a process named pop3 that the test's server started). Called
    // while the station handles a mail: the station's own events are not
    // run meanwhile (a time-out of its visit would end the session under
    // the test's hands on a slow machine).
    bool signalSession(int signal)
    {
        pid_t pid = 0;
        QElapsedTimer waited;
        waited.start();
        while ((pid = server->sessionPid()) == 0 && waited.elapsed() < PatientMs)
            QThread::msleep(10);
        return pid != 0 && ::kill(pid, signal) == 0;
    }

    std::unique_ptr<Pop3Dovecot> server;
};

TEST_F(Pop3MailTest, MailsBecomeAlarmsAndLeaveTheBox)
{
    server->addMail(mail("Alarm 12", "\n\n123 Burglary\nZone 4\n", "=?iso-8859-1?Q?J=F6rgen?="));
    server->addMail(mail("Test", "=41=42 test\nsecond line\n"));
    cPort* port = mailPort();
    ASSERT_NE(port, nullptr);

    ASSERT_TRUE(visit(port)) << server->output();
    ASSERT_EQ(events.size(), 2u) << traceText();
    const AppendAlarmArgs& e = events[0];
    EXPECT_EQ(e.DefaultAlarmCode, "123");
    EXPECT_EQ(e.ExtraText, "Burglary");
    EXPECT_EQ(e.Originator, "J\xF6rgen");
    EXPECT_EQ(e.RawAlarmCode, "123 Burglary");
    EXPECT_EQ(e.ProtocolType, text(1156));
    EXPECT_EQ(e.TranslationNumberToUse, TranslationProtocol::MAIL);
    EXPECT_EQ(e.DefaultPrio, -1);
    EXPECT_EQ(e.DefaultType, -1);
    EXPECT_EQ(e.PortObject, port);
    EXPECT_EQ(events[1].DefaultAlarmCode, "AB test");
    EXPECT_EQ(events[1].ExtraText, "");
    EXPECT_EQ(events[1].Originator, "Alarm panel <panel@example.org>");
    EXPECT_EQ(server->mailCount(), 0);

    // The dialogue in its order, the password masked.
    const std::string trace = traceText();
    size_t at = 0;
    for (const char* step : {"USER alarm", "PASS ****", "LIST", "RETR 1", "DELE 1", "RETR 2", "DELE 2", "QUIT"}) {
        size_t found = trace.find(std::string(" -> ") + step, at);
        ASSERT_NE(found, std::string::npos) << step;
        at = found;
    }
    EXPECT_EQ(trace.find(server->password), std::string::npos);
    EXPECT_EQ(logText().find(server->password), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() + "Settings/Mail.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);

    // The next visit leaves from the same address on a new port.
    ASSERT_TRUE(visit(port));
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(count(traceText(), " -> USER alarm"), 2u);
    EXPECT_EQ(count(logText(), text(1154)), 0u);
}

TEST_F(Pop3MailTest, LongMailBecomesOneAlarmFromItsStartAndIsNotKeptWhole)
{
    // An attachment far longer than a port keeps: the alarm is made of the
    // mail's start, the rest is not kept.
    std::string attachment;
    while (attachment.size() < 3 * cPort::ReceiveLimit)
        attachment += std::string(76, 'Q') + "\n";
    server->addMail(mail("Alarm", "7 Fire\n\n" + attachment));
    server->addMail(mail("Alarm", "8 Smoke\n"));
    cPort* port = mailPort();
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(visit(port, 30000)) << server->output();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "7");
    EXPECT_EQ(events[0].ExtraText, "Fire");
    EXPECT_EQ(events[1].DefaultAlarmCode, "8");
    EXPECT_EQ(server->mailCount(), 0);
    // Said once for the mail, not once for each line past its start: a count
    // of lines held back would quote the text again.
    outsideLines().Flush();
    EXPECT_EQ(count(logText(), "Mail: 'Mailbox' received a mail longer than " + std::to_string(cPort::ReceiveLimit)),
              1u)
        << logText();
}

TEST_F(Pop3MailTest, MailsTakenAPieceATurnMakeTheAlarmsOfOneGo)
{
    // A mail with an attachment, one whose text is a single long line and
    // whose first line ends in an encoded line break, and a short one:
    // visited once a piece of the answers a turn, and once as usual.
    std::string attachment;
    while (attachment.size() < 64 * 1024)
        attachment += std::string(75, 'Q') + std::to_string(attachment.size() % 10) + "\n";
    const std::vector<std::string> mails = {
        mail("Alarm", "7 Fire\n\n" + attachment),
        mail("Alarm", "=41=42 1=0D=0A2 " + std::string(48 * 1024, 'L') + "\nsecond line\n"),
        mail("Alarm", "8 Smoke\n"),
    };
    const auto visitAll = [&] {
        for (const std::string& m : mails)
            server->addMail(m);
        cPort* port = mailPort();
        EXPECT_NE(port, nullptr);
        std::vector<std::string> seen;
        std::string digestsKept;
        SetAppendAlarmHookForTests([&](const AppendAlarmArgs& a) {
            seen.push_back(a.ProtocolType + " | " + a.DefaultAlarmCode + " | " + a.ExtraText + " | " + a.Originator +
                           " | " + Visible(a.RawAlarmCode));
            // The digest of the mail before this one is kept by now.
            digestsKept = dir.read("Data/Mail.POP3Unconfirmed");
        });
        EXPECT_TRUE(port && visit(port)) << server->output();
        EXPECT_EQ(server->mailCount(), 0);
        port->ClosePort();
        s().PortCollection.clear();
        return std::make_pair(seen, digestsKept);
    };
    SetReceiveTurnShareForTests(1, 0);
    const auto [inTurns, keptInTurns] = visitAll();
    SetReceiveTurnShareForTests(0, 0);
    const auto [inOneGo, keptInOneGo] = visitAll();
    ASSERT_EQ(inTurns.size(), 3u);
    EXPECT_EQ(inTurns, inOneGo);
    EXPECT_NE(inTurns[1].find(" | AB 1 | "), std::string::npos) << inTurns[1];
    // A mail's digest is that of its whole text as received, line by line
    // with CR LF, whatever the pieces it came in.
    std::string secondAsReceived;
    for (const std::string& line : SplitLines(mails[1]))
        secondAsReceived += line + "\r\n";
    EXPECT_NE(keptInTurns.find(cMD5().DigestStrToHexStr(secondAsReceived)), std::string::npos) << keptInTurns;
    EXPECT_EQ(keptInTurns, keptInOneGo);
}

TEST_F(Pop3MailTest, AtMostMaxMessagesAreTakenPerVisit)
{
    for (int i = 1; i <= 5; ++i)
        server->addMail(mail("Alarm", std::to_string(i) + " Smoke\n"));
    cPort* port = mailPort("POP3MaxMessages=3\r\n");
    ASSERT_NE(port, nullptr);

    ASSERT_TRUE(visit(port));
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(count(traceText(), " -> RETR "), 3u);
    EXPECT_EQ(count(traceText(), " -> QUIT"), 1u);
    EXPECT_EQ(server->mailCount(), 2);

    ASSERT_TRUE(visit(port));
    ASSERT_EQ(events.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(events[i].DefaultAlarmCode, std::to_string(i + 1));
    EXPECT_EQ(server->mailCount(), 0);
}

TEST_F(Pop3MailTest, EmptyBoxIsListedAndLeft)
{
    cPort* port = mailPort();
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(visit(port));
    const std::string trace = traceText();
    const size_t list = trace.find(" -> LIST");
    ASSERT_NE(list, std::string::npos);
    EXPECT_NE(trace.find(" -> QUIT", list), std::string::npos);
    EXPECT_EQ(trace.find(" -> RETR"), std::string::npos);
    EXPECT_TRUE(events.empty());
}

TEST_F(Pop3MailTest, SubjectFilterDecidesWhichMailsBecomeAlarms)
{
    server->addMail(mail("Alarm 12", "1 A\n"));
    server->addMail(mail("test", "2 B\n"));
    server->addMail(mail("Tester", "3 C\n"));
    server->addMail(mail("Weekly report", "4 D\n"));
    cPort* port = mailPort("SubjectFilter=ALARM*, TEST\r\n");
    ASSERT_NE(port, nullptr);

    ASSERT_TRUE(visit(port));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "1");
    EXPECT_EQ(events[1].DefaultAlarmCode, "2");
    EXPECT_EQ(count(logText(), text(1157) + ": 'Alarm panel <panel@example.org>', " + text(1158) +
                                   ": 'station@example.org', " + text(1159) + ": 'Tester'"),
              1u);
    EXPECT_EQ(count(logText(), text(1159) + ": 'Weekly report'"), 1u);
    EXPECT_EQ(server->mailCount(), 0) << "mails without alarm are deleted too";
}

TEST_F(Pop3MailTest, RefusedLoginIsLoggedAndTheMailsWait)
{
    server->addMail(mail("Alarm", "1 A\n"));
    // The server answers a repeated failed login later each time.
    cPort* port = mailPort("POP3Password=not-the-password\r\nPOP3ConnectionTimeout=30000\r\n");
    ASSERT_NE(port, nullptr);

    ASSERT_TRUE(visit(port, 40000));
    ASSERT_TRUE(visit(port, 40000));
    EXPECT_EQ(count(logText(), text(1155) + " Mail: 'Mailbox'"), 2u) << "once per visit";
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(server->mailCount(), 1);
    EXPECT_EQ(traceText().find("not-the-password"), std::string::npos);
    EXPECT_EQ(logText().find("not-the-password"), std::string::npos);
}

TEST_F(Pop3MailTest, WithoutUserTheListIsAskedAtOnce)
{
    server->addMail(mail("Alarm", "1 A\n"));
    writePort("Mail", "PortType=POP3\r\nMessageFormat=11\r\nPortSetting=127.0.0.1\r\nPortNumber=" +
                          std::to_string(server->port()) + "\r\nPOP3Interval=100\r\n");
    cPort* port = addPort("Mail");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(visit(port));
    const std::string trace = traceText();
    EXPECT_EQ(trace.find(" -> USER"), std::string::npos);
    EXPECT_EQ(trace.find(" -> PASS"), std::string::npos);
    EXPECT_NE(trace.find(" -> LIST"), std::string::npos);
    EXPECT_TRUE(events.empty()) << "the server wants a login first";
    EXPECT_EQ(server->mailCount(), 1);
}

TEST_F(Pop3MailTest, ServerGoneMidVisitLosesNothingAndRepeatsNothing)
{
    server->addMail(mail("Alarm", "1 First\n"));
    server->addMail(mail("Alarm", "2 Second\n"));
    cPort* port = mailPort();
    ASSERT_NE(port, nullptr);
    bool killed = false;
    SetAppendAlarmHookForTests([&](const AppendAlarmArgs& a) {
        events.push_back(a);
        if (events.size() == 1)
            killed = signalSession(SIGKILL);  // the server's side goes while the first mail is handled
    });

    ASSERT_TRUE(visit(port));
    ASSERT_TRUE(killed);
    ASSERT_EQ(events.size(), 1u) << traceText();
    EXPECT_EQ(server->mailCount(), 2) << "nothing was deleted without QUIT";

    ASSERT_TRUE(visit(port));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "1");
    EXPECT_EQ(events[1].DefaultAlarmCode, "2");
    EXPECT_EQ(server->mailCount(), 0);
    EXPECT_TRUE(port->m_POP3UnconfirmedMails.empty());
}

TEST_F(Pop3MailTest, MailWhoseDeletionWasNotConfirmedIsNoSecondAlarmAfterARestart)
{
    server->addMail(mail("Alarm", "1 First\n"));
    cPort* port = mailPort();
    ASSERT_NE(port, nullptr);
    bool killed = false;
    SetAppendAlarmHookForTests([&](const AppendAlarmArgs& a) {
        events.push_back(a);
        killed = signalSession(SIGKILL);  // the server goes before the deletion
    });
    ASSERT_TRUE(visit(port));
    ASSERT_TRUE(killed);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(server->mailCount(), 1);
    EXPECT_NE(dir.read("Data/Mail.POP3Unconfirmed"), "");

    // The station starts again: a new port with nothing in memory.
    SetAppendAlarmHookForTests([this](const AppendAlarmArgs& a) { events.push_back(a); });
    port->ClosePort();
    s().PortCollection.clear();
    port = mailPort();
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(visit(port));
    EXPECT_EQ(events.size(), 1u) << "deleted now, without a second alarm";
    EXPECT_EQ(server->mailCount(), 0);
    EXPECT_EQ(dir.read("Data/Mail.POP3Unconfirmed"), "");
}

TEST_F(Pop3MailTest, StalledReplyAfterDeleteEndsTheVisitWithQuit)
{
    server->addMail(mail("Alarm", "1 First\n"));
    server->addMail(mail("Alarm", "2 Second\n"));
    cPort* port = mailPort();
    ASSERT_NE(port, nullptr);
    bool stopped = false;
    SetAppendAlarmHookForTests([&](const AppendAlarmArgs& a) {
        events.push_back(a);
        if (events.size() == 1) {
            // The answer to DELE will not come in time. Only that answer's
            // time is short: the replies before it have the usual time, which
            // a slow machine needs.
            port->m_POP3ConnectionTimeout = 1000;
            stopped = signalSession(SIGSTOP);
        }
    });

    ASSERT_TRUE(visit(port));
    ASSERT_TRUE(stopped);
    ASSERT_EQ(events.size(), 1u);
    const std::string trace = traceText();
    ASSERT_NE(trace.find(" -> DELE 1"), std::string::npos);
    EXPECT_NE(trace.find(" -> QUIT", trace.find(" -> DELE 1")), std::string::npos);
    ASSERT_TRUE(signalSession(SIGCONT));
    EXPECT_TRUE(pump([&] { return server->mailCount() == 1; }, PatientMs)) << "the deletion took effect";

    // The next visit's replies have time to spare.
    port->m_POP3ConnectionTimeout = 15000;
    ASSERT_TRUE(visit(port));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].DefaultAlarmCode, "2");
    EXPECT_EQ(server->mailCount(), 0);
}

TEST_F(Pop3MailTest, EachReplyHasTheWholeTimeOutForItself)
{
    // The server takes 2.2 s for each DELE: 11 s for the visit, longer
    // than the 10 s time-out, while each reply has 7.8 s to spare for a busy
    // machine (the mail server's login and its first replies too: with 2.3 s
    // to spare, a run beside a full machine found the visit ended before
    // the first mail).
    constexpr int kMails = 5;
    for (int i = 1; i <= kMails; ++i)
        server->addMail(mail("Alarm", std::to_string(i) + " Slow\n"));
    cPort* port = mailPort("POP3ConnectionTimeout=10000\r\n");
    ASSERT_NE(port, nullptr);
    int held = 0;
    SetAppendAlarmHookForTests([&](const AppendAlarmArgs& a) {
        events.push_back(a);
        if (signalSession(SIGSTOP)) {
            ++held;
            QTimer::singleShot(2200, [this] { signalSession(SIGCONT); });
        }
    });

    ASSERT_TRUE(visit(port)) << server->output();
    // What the station said of the visit, and the server of its session.
    const auto visitTold = [&] { return "trace:\n" + traceText() + "log:\n" + logText() + "server:\n" + server->output(); };
    EXPECT_EQ(held, kMails) << visitTold();
    EXPECT_EQ(events.size(), size_t(kMails)) << visitTold();
    EXPECT_EQ(server->mailCount(), 0) << "one visit took all of them";
    EXPECT_EQ(count(traceText(), " -> USER alarm"), 1u);
}

TEST_F(Pop3MailTest, ConnectFailuresAreLoggedEachTime)
{
    // The visits here come faster than one a second, the bound of lines
    // outside input causes (which has tests of its own).
    outsideLines().WindowMs = 0;
    cPort* port = mailPort("BindSocketToAddress=192.0.2.1\r\nPOP3ConnectionTimeout=300\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(visit(port));  // the address is not this machine's: no connection
    EXPECT_EQ(count(logText(), text(1154) + " 127.0.0.1:" + std::to_string(server->port()) + " '"), 1u);
    ASSERT_TRUE(visit(port));
    EXPECT_EQ(count(logText(), text(1154)), 2u);

    server->stop();
    cPort* refused = mailPort();
    ASSERT_NE(refused, nullptr);
    ASSERT_TRUE(visit(refused));
    EXPECT_EQ(count(logText(), text(1062) + " Mail: 'Mailbox' "), 1u);
    EXPECT_TRUE(events.empty());
}

} // namespace
} // namespace orvane::test
