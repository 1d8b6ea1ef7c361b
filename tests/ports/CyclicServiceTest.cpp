// The per-port work of each port-timer tick: buffer purge, missing test
// telegram and its restore, the RBM600 export queue, the POP3 poll timing
// and the release of Sur-Gard SIA records.
#include "PortsFixture.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace orvane::test {
namespace {

// Puts a fixed clock on top of the ports fixture, so that ages and time stamps come out exact. No
// timer is waited for: the tests call CyclicPortService themselves, its second argument being the
// milliseconds the tick stands for.
class CyclicServiceTest : public PortsFixture {
protected:
    void SetUp() override
    {
        PortsFixture::SetUp();
        setNow(QDateTime(QDate(2024, 5, 6), QTime(12, 30, 0)));
    }
    cPort* port(const std::string& general)
    {
        writePort("P", general);
        return addPort("P");
    }
};

TEST_F(CyclicServiceTest, SilentBufferIsPurgedOnce)
{
    cPort* p = port("PortType=TCPS\r\nAutoPurgeBufferTime=5\r\nPortDescription=Gate\r\n");
    p->m_AlarmBuffer = "\x02half";
    // The silence is in milliseconds and the setting in seconds: 4000 is short of 5 * 1000, and
    // the 6000 further down is past it.
    p->m_LastReceiveMonotonicMs = MonotonicMs() - 4000;
    p->CyclicPortService(true, 1000);
    EXPECT_EQ(p->m_AlarmBuffer.str(), "\x02half");  // not silent long enough

    p->m_LastReceiveMonotonicMs = MonotonicMs() - 6000;
    // Past midnight the wall clock starts again at 0; the silence still counts.
    setNow(QDateTime(QDate(2024, 5, 7), QTime(0, 0, 1)));
    p->CyclicPortService(true, 1000);
    EXPECT_TRUE(p->m_AlarmBuffer.empty());
    EXPECT_EQ(count(logText(), text(1135) + " 'Gate'"), 1u);
    // The buffer is empty by now, so a further tick writes no second log line.
    p->CyclicPortService(true, 1000);
    EXPECT_EQ(count(logText(), text(1135)), 1u);

    p->m_LastReceiveMonotonicMs = MonotonicMs() - 60000;  // silent, but nothing to drop
    p->CyclicPortService(true, 1000);
    EXPECT_EQ(count(logText(), text(1135)), 1u);

    // A purge time of 0 turns the purge off: the rest stays even after a minute of silence.
    p->m_AutoPurgeBufferTime = 0;
    p->m_AlarmBuffer = "rest";
    p->m_LastReceiveMonotonicMs = MonotonicMs() - 60000;
    p->CyclicPortService(true, 1000);
    EXPECT_EQ(p->m_AlarmBuffer.str(), "rest");
}

TEST_F(CyclicServiceTest, MissingTestTelegramRaisesOneAlarmAndOneRestore)
{
    cPort* p = port("PortType=TCPC\r\nMessageFormat=13\r\nTestTelegramInterval=60\r\n"
                    "TestTelegramAlarmCode=TTA\r\nTestTelegramRestoreCode=TTR\r\nPortDescription=Rx\r\n");
    // 59 is short of the interval of 60; the 2 added below make 61 and raise the alarm.
    advance(59);
    p->CyclicPortService(false, 1000);
    EXPECT_TRUE(events.empty());
    advance(2);
    p->CyclicPortService(false, 1000);  // also when the port is not open
    ASSERT_EQ(events.size(), 1u);
    const AppendAlarmArgs& alarm = events[0];
    EXPECT_EQ(alarm.DefaultAlarmCode, "TTA");
    EXPECT_EQ(alarm.ProtocolType, "Orvane");
    EXPECT_EQ(alarm.DefaultPrio, -1);
    EXPECT_EQ(alarm.DefaultType, -1);
    EXPECT_EQ(alarm.PortObject, p);
    EXPECT_EQ(alarm.TranslationNumberToUse, 0);
    EXPECT_EQ(alarm.SpecificTranslationToUse, nullptr);
    EXPECT_EQ(alarm.AlarmTime, Now());
    EXPECT_EQ(alarm.Originator, "");
    EXPECT_EQ(count(logText(), text(1035) + " 'Rx' " + text(1036) + " 60 " + text(1037)), 1u);
    // Set along with the alarm. While the silence lasts no second alarm follows, and the next test
    // telegram gives the restore.
    EXPECT_TRUE(p->m_HaventReceivedTestTelegram);

    advance(600);
    p->CyclicPortService(false, 1000);
    EXPECT_EQ(events.size(), 1u);  // once per silence

    p->TestTelegramReceived();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].DefaultAlarmCode, "TTR");
    EXPECT_EQ(events[1].ProtocolType, "Orvane");
    EXPECT_EQ(count(logText(), text(1035) + " 'Rx' " + text(1042)), 1u);
    EXPECT_EQ(p->m_LastDataTime, Now());
    // With no alarm standing, a test telegram raises no further restore.
    p->TestTelegramReceived();
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(CyclicServiceTest, TestTelegramSupervisionByFormat)
{
    for (int format = 0; format <= 13; ++format) {
        SCOPED_TRACE(format);
        writePort("P", "PortType=SMTP\r\nTestTelegramInterval=30\r\nMessageFormat=" + std::to_string(format) + "\r\n");
        // A new port each round, so that no flag or time carries over from the format before.
        cPort p;
        ASSERT_TRUE(p.InitializePort("P"));
        events.clear();
        advance(31);
        p.CyclicPortService(false, 1000);
        // Four of the 14 formats raise no alarm although 31 is past the interval of 30; the other
        // ten do.
        bool supervised = !(format == 2 || format == 5 || format == 8 || format == 12);
        EXPECT_EQ(events.size(), supervised ? 1u : 0u);
    }
    // Format 0 was supervised in the loop above, so it is the interval of 0 that switches
    // supervision off here.
    writePort("P", "PortType=SMTP\r\nTestTelegramInterval=0\r\nMessageFormat=0\r\n");
    cPort off;
    ASSERT_TRUE(off.InitializePort("P"));
    events.clear();
    advance(100000);
    off.CyclicPortService(false, 1000);
    EXPECT_TRUE(events.empty());
}

// Sends over a real loopback connection: the port listens, a client socket plays the export
// receiver, and each tick makes one service call and collects what arrived.
class ExportQueueTest : public CyclicServiceTest {
protected:
    void SetUp() override
    {
        CyclicServiceTest::SetUp();
        // Picked before the settings are written, since they carry the number and the receiver
        // connects to the same one.
        tcpPort = quint16(FreeTcpPort());
        p = port("PortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nMessageFormat=5\r\nPortDescription=Export\r\n"
                 "PortNumber=" + std::to_string(tcpPort) + "\r\n");
        ASSERT_NE(p, nullptr);
        p->OpenPort();
        receiver.connectToHost(QHostAddress::LocalHost, tcpPort);
        ASSERT_TRUE(receiver.waitForConnected(PatientMs));
        // waitForConnected proves the client's side only; the server side must have taken the
        // connection too before a tick can send.
        ASSERT_TRUE(pump([&] { return portControls().server(0)->State() == SocketControl::sckConnected; }));
    }
    // What the export receiver got during one tick.
    std::string tick()
    {
        p->CyclicPortService(true, 1000);
        // The wait is bounded because a tick may rightly send nothing; readAll then gives an empty
        // string.
        pump([&] { return receiver.bytesAvailable() > 0; }, 100);
        return receiver.readAll().toStdString();
    }
    static c26ByteTelegram telegram(const std::string& code, const std::string& protocol)
    {
        c26ByteTelegram t;
        t.m_AlarmCode = code;
        t.m_ProtocolType = protocol;
        return t;
    }

    quint16 tcpPort = 0;
    cPort* p = nullptr;
    QTcpSocket receiver;
};

TEST_F(ExportQueueTest, TelegramLayout)
{
    p->m_26ByteTelegramsToSend.push_back(telegram("AB", "41"));
    std::string sent = tick();
    ASSERT_EQ(sent.size(), 26u);
    // Start byte 02, two blanks, P, the fixed clock as yyMMddHHmm, a zero byte, the protocol
    // character, the code filled with blanks to 8 and end byte 03. The protocol text is read as
    // hex, 41 being "A". The zero byte is added on its own, as it would end a plain literal.
    std::string expected = std::string("\x02  P2405061230", 14) + std::string(1, '\0') + "AAB      \x03";
    EXPECT_EQ(sent.substr(0, 25), expected);
    unsigned char x = 0;
    // The last byte is the XOR of bytes 1 to 24: the start byte is left out, the end byte counts.
    for (size_t i = 1; i < 25; ++i)
        x ^= static_cast<unsigned char>(sent[i]);
    EXPECT_EQ(static_cast<unsigned char>(sent[25]), x);

    // A telegram stays queued after its send, to be retried; left in, it would still stand before
    // the new one.
    p->m_26ByteTelegramsToSend.clear();
    // Hex 100 is 256, too large for one byte, and the code is longer than its field, so the last
    // three letters are cut.
    p->m_26ByteTelegramsToSend.push_back(telegram("ABCDEFGHIJK", "100"));
    sent = tick();
    ASSERT_EQ(sent.size(), 26u);
    EXPECT_EQ(sent[15], '0');  // 256 is no character
    EXPECT_EQ(sent.substr(16, 8), "ABCDEFGH");
}

TEST_F(ExportQueueTest, RetriesInOrderThenDropsWithALogLine)
{
    p->m_26ByteTelegramsToSend.push_back(telegram("FIRST", "41"));
    p->m_26ByteTelegramsToSend.push_back(telegram("SECOND", "41"));
    // Defaults: 5 retries, 1 tick: six sends one tick apart, then dropped.
    for (int n = 1; n <= 6; ++n) {
        std::string sent = tick();
        ASSERT_EQ(sent.size(), 26u) << n;
        EXPECT_EQ(sent.substr(16, 5), "FIRST") << n;
    }
    std::string sent = tick();  // the seventh tick drops the first and sends the second
    EXPECT_EQ(count(logText(), text(1035) + " 'Export' " + text(1095) + " (FIRST)"), 1u);
    ASSERT_EQ(sent.size(), 26u);
    EXPECT_EQ(sent.substr(16, 6), "SECOND");
    ASSERT_EQ(p->m_26ByteTelegramsToSend.size(), 1u);
    // The count is the second telegram's own: it has been sent once and stays queued for its
    // retries.
    EXPECT_EQ(p->m_26ByteTelegramsToSend.front().m_NumberOfTransmissions, 1);
}

TEST_F(ExportQueueTest, WaitsForTheTimeoutBetweenSends)
{
    p->m_RBM600ExportTimeout = 3;
    p->m_26ByteTelegramsToSend.push_back(telegram("X", "41"));
    std::vector<size_t> sizes;
    for (int n = 0; n < 7; ++n)
        sizes.push_back(tick().size());
    // The first send goes out at once, then every third tick sends: ticks 1, 4 and 7.
    EXPECT_EQ(sizes, (std::vector<size_t>{26, 0, 0, 26, 0, 0, 26}));
}

TEST_F(ExportQueueTest, BellWhileTheQueueIsEmpty)
{
    EXPECT_EQ(tick(), "");  // off by default
    p->m_RBM600ExportTestTelegramInterval = 10;
    // Starts the interval at the present clock: at 9 of 10 nothing goes out, at 10 one bell does.
    // The bell starts the interval anew, so the tick right after it is silent.
    p->m_LastExportSendTime = Now();
    advance(9);
    EXPECT_EQ(tick(), "");
    advance(1);
    EXPECT_EQ(tick(), "\x07");
    EXPECT_EQ(tick(), "");
    advance(10);
    EXPECT_EQ(tick(), "\x07");
    EXPECT_EQ(traceText().find(" -> <7>") != std::string::npos, true);
}

TEST_F(CyclicServiceTest, Pop3PollTiming)
{
    cPort* p = port("PortType=POP3\r\nMessageFormat=11\r\nPOP3Interval=3000\r\nPOP3ConnectionTimeout=2500\r\n");
    // Each tick adds its 1000: two make 2000, and the third reaches the interval of 3000, which
    // starts the poll and sets the count back to 0.
    p->CyclicPortService(true, 1000);
    p->CyclicPortService(true, 1000);
    EXPECT_EQ(p->m_POP3PollElapsed, 2000);
    p->CyclicPortService(true, 1000);
    EXPECT_EQ(p->m_POP3PollElapsed, 0);  // the poll started

    // Set by hand, so no mail server is needed. While the state is not 0, ticks count towards the
    // connection timeout and not the next poll: 2000 is below 2500, the third tick goes past it.
    p->m_POP3State = 3;  // a dialogue runs
    p->CyclicPortService(true, 1000);
    p->CyclicPortService(true, 1000);
    EXPECT_EQ(p->m_POP3ConnectionElapsed, 2000);
    EXPECT_EQ(p->m_POP3PollElapsed, 0);
    p->CyclicPortService(true, 1000);
    EXPECT_EQ(p->m_POP3State, 0);  // timed out and closed
    EXPECT_EQ(p->m_POP3ConnectionElapsed, 0);
}

TEST_F(CyclicServiceTest, LateSurGardRecordsAreReleased)
{
    cPort* p = port("PortType=TCPS\r\nMessageFormat=13\r\n");
    auto record = [&](const std::string& packet, int secondsAgo) {
        cMRL5SIAEvent e;
        e.m_Port = p;
        e.m_Packet = packet;
        e.m_MessageFormat = 13;
        e.m_SenderNumber = "55";
        e.m_LineCardNumber = "1:2";
        e.m_MessageIsFollowedBySpeech = true;
        // Times are in days, so an age in seconds is divided by the 86400 seconds of a day.
        e.m_TimeStamp = Now() - secondsAgo / 86400.0;
        return e;
    };
    uint64_t order = 0;
    for (const auto& [packet, age] : std::vector<std::pair<std::string, int>>{
             {"[#1|NBA01]", 30}, {"[#2|NBA02]", 20}, {"[#3|NBA03]", 5}}) {
        p->m_MLR2_SIA_EventCollection.Restore(*p, record(packet, age), int32_t(order + 1), "", -1, order);
        ++order;
    }

    // A timeout of 0 releases nothing, not even the record that is 30 seconds old.
    s().WaitForMLR2SIAASCIIBlockTimeout = 0;
    p->CyclicPortService(true, 1000);
    EXPECT_TRUE(events.empty());

    // At 10 seconds the records aged 30 and 20 are released, oldest first, while the one aged 5 is
    // held back.
    s().WaitForMLR2SIAASCIIBlockTimeout = 10;
    p->CyclicPortService(true, 1000);
    ASSERT_EQ(events.size(), 2u);
    // From the packet [#1|NBA01] comes the object number 1, filled with zeros to six digits, and
    // the code BA01 without the N before it.
    EXPECT_EQ(events[0].ObjectID, "000001");
    EXPECT_EQ(events[0].DefaultAlarmCode, "BA01");
    EXPECT_EQ(events[0].Originator, "55");
    EXPECT_EQ(events[0].LineCardNumber, "1:2");
    EXPECT_TRUE(events[0].MessageIsFollowedBySpeech);
    EXPECT_EQ(events[0].URL, "");
    EXPECT_EQ(events[1].ObjectID, "000002");
    ASSERT_EQ(p->m_MLR2_SIA_EventCollection.size(), 1u);
    EXPECT_EQ(p->m_MLR2_SIA_EventCollection.InOrder()[0].m_Packet, "[#3|NBA03]");
}

} // namespace
} // namespace orvane::test
