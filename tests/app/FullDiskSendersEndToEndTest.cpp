// The real program on a full disk: records and events of every kind of
// source each become one alarm once there is room again.
#include "EndToEndFixture.h"
#include "SmallDiskStation.h"

using namespace orvane;
using namespace orvane::test;

namespace {

class EndToEndOnAFullDisk : public OnASmallDisk<EndToEnd> {};

TEST_F(EndToEndOnAFullDisk, RecordsRefusedOnAFullDiskBecomeOneAlarmEachWhenSentAgain)
{
    // No room set aside for the full disk: the senders are refused.
    setKey("Orvane.INI", "General", "FullDiskReserveKB", "0");
    copyStationToTheDisk();
    auto station = StartServiceStation(program, full);
    QTcpSocket pager;
    ASSERT_TRUE(ConnectWhenListening(pager, pagingPort));
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    EXPECT_EQ(record("1011           @", receiver), std::string(1, ACK));

    // The disk fills up. The counter's key is not in the settings file yet:
    // adding it needs room as well.
    ASSERT_TRUE(fillTheDisk());
    std::vector<std::string> records;
    for (int zone = 1; zone <= 5; ++zone)
        records.push_back("5011 18123" + std::to_string(zone) + "E13001015");
    for (const std::string& r : records)
        EXPECT_EQ(record(r, receiver), std::string(1, char(0x15))) << r << " is refused while it cannot be stored";
    EXPECT_TRUE(StoredAlarms(full).empty());
    // An SIA record is refused the same way.
    const std::string sia = "S011[#4321|NBA01]";
    EXPECT_EQ(record(sia, receiver), std::string(1, char(0x15)));
    EXPECT_TRUE(StoredAlarms(full).empty());

    // Room again: the receiver sends the same records once more.
    ASSERT_TRUE(freeTheDisk());
    EXPECT_EQ(record(sia, receiver), std::string(1, ACK));
    for (const std::string& r : records)
        EXPECT_EQ(record(r, receiver), std::string(1, ACK)) << r;
    // The paging system got each record once: the refused copies never
    // left the station.
    const auto pagedCode = [](const std::string& r) { return "|123" + r.substr(10, 1) + "18113001015|"; };
    std::string paging;
    EXPECT_TRUE(WaitFor(
        [&] {
            paging += pager.readAll().toStdString();
            return paging.find(pagedCode(records.back())) != std::string::npos;
        },
        PatientMs))
        << paging;
    EXPECT_EQ(station->stop(), 0);
    paging += pager.readAll().toStdString();
    for (const std::string& r : records)
        EXPECT_EQ(occurrences(paging, pagedCode(r)), 1u) << r << "\n" << paging;

    const std::vector<StoredAlarm> stored = StoredAlarms(full);
    ASSERT_EQ(stored.size(), records.size() + 1) << "one alarm per record, none left from the refused ones";
    std::set<int32_t> numbers;
    std::set<std::string> raw;
    size_t siaAlarms = 0;
    for (const StoredAlarm& a : stored) {
        numbers.insert(a.alarm.m_AlarmId);
        if (a.alarm.m_RawAlarmCode.find("4321") != std::string::npos)
            ++siaAlarms;
        else
            raw.insert(a.alarm.m_RawAlarmCode);
    }
    EXPECT_EQ(siaAlarms, 1u) << "the SIA record sent again, written once";
    EXPECT_EQ(numbers.size(), stored.size()) << "numbers all different";
    EXPECT_EQ(raw, std::set<std::string>(records.begin(), records.end()));
    const std::string counter =
        GetPrivateProfileString("General", "NextAlarmId", "", full + "Settings/Orvane.INI");
    EXPECT_GT(Val(counter), double(*numbers.rbegin())) << "counter " << counter << " above every number in use";
}

// ---------------------------------------------------------------------------
// A full disk with the sources that are not answered. One that keeps an
// event until it is taken (a mail box, a modem's SIM, an HTTP event queue)
// gives it again; one that cannot (a datagram, a caller id) has it kept by
// the station and written once there is room.

// One kind of source, as the real station meets it.
class FullDiskSender {
public:
    virtual ~FullDiskSender() = default;
    // Why this source cannot run here; empty when it can.
    virtual std::string unavailable() { return {}; }
    // Its port in the settings of the data folder (textPort: the example's
    // text port), and the name of that port's settings file.
    virtual void configure(const std::string& data, int32_t textPort) = 0;
    virtual std::string portName() const = 0;
    // Event i from the source, and the code its alarm is stored with.
    virtual void send(int i) = 0;
    virtual std::string code(int i) const = 0;
    // The source keeps its events until the station takes them.
    virtual bool keepsItsEvents() const { return false; }
    // Such a source has been asked again since the last send (its events
    // met the full disk), and how many events it still keeps.
    virtual bool askedAgain() { return true; }
    virtual int kept() const { return 0; }
};

class TextDatagrams : public FullDiskSender {
public:
    void configure(const std::string&, int32_t textPort) override { m_port = textPort; }
    std::string portName() const override { return "PortTextLines"; }
    void send(int i) override
    {
        m_socket.writeDatagram(QByteArray::fromStdString(code(i) + "\n"), QHostAddress::LocalHost, quint16(m_port));
    }
    std::string code(int i) const override { return "8" + std::to_string(i) + "00001 Full disk " + std::to_string(i); }

private:
    QUdpSocket m_socket;
    int32_t m_port = 0;
};

class HttpQueueEvents : public FullDiskSender {
public:
    void configure(const std::string& data, int32_t) override
    {
        m_server.addAccount("A1", "pw");
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortQueue.ini",
                                    "[General]\r\nPortType=HTTP\r\nMessageFormat=10\r\nPortDescription=Event queue\r\n"
                                    "PortSetting=" + m_server.url() +
                                        "\r\nHTTPGetInterval&=1\r\nHTTPTimeout=5\r\nHTTPPolls=5\r\n"
                                        "[VirtualReceivers]\r\nA1=pw,Queue account\r\n"));
    }
    std::string portName() const override { return "PortQueue"; }
    void send(int i) override
    {
        m_server.addEvent("A1", {"130", "50" + std::to_string(i), "Queue " + std::to_string(i)});
        ++m_events;
        m_requestsAtSend = m_server.requests.size();
    }
    std::string code(int i) const override { return "50" + std::to_string(i) + " Queue " + std::to_string(i); }
    bool keepsItsEvents() const override { return true; }
    bool askedAgain() override { return m_server.requests.size() >= m_requestsAtSend + 2; }
    // The events after the position the station last asked from.
    int kept() const override
    {
        return m_server.requests.empty() ? m_events : m_events - std::atoi(m_server.requests.back().event.c_str());
    }

private:
    HttpQueueServer m_server;
    int m_events = 0;
    size_t m_requestsAtSend = 0;
};

class Pop3Mails : public FullDiskSender {
public:
    std::string unavailable() override
    {
        // A mail box that is missing or does not start fails the row.
        if (!Pop3Dovecot::installed()) {
            ADD_FAILURE() << Pop3Dovecot::Missing;
            return Pop3Dovecot::Missing;
        }
        if (!m_server.start()) {
            ADD_FAILURE() << "dovecot did not start: " << m_server.output();
            return "dovecot did not start";
        }
        return {};
    }
    void configure(const std::string& data, int32_t) override
    {
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortMail.ini",
                                    "[General]\r\nPortType=POP3\r\nMessageFormat=11\r\nPortDescription=Mailbox\r\n"
                                    "PortSetting=127.0.0.1\r\nPortNumber=" + std::to_string(m_server.port()) +
                                        "\r\nPOP3User=" + m_server.user + "\r\nPOP3Password=" + m_server.password +
                                        "\r\nPOP3Interval=300\r\nPOP3ConnectionTimeout=15000\r\n"));
    }
    std::string portName() const override { return "PortMail"; }
    void send(int i) override
    {
        m_server.addMail("From: panel@example.org\nTo: alarm@example.org\nSubject: Alarm " + std::to_string(i) +
                         "\n\n" + code(i) + "\n");
        m_sessionsAtSend = m_server.sessions();
    }
    std::string code(int i) const override { return "7" + std::to_string(i) + "00 Mail alarm " + std::to_string(i); }
    bool keepsItsEvents() const override { return true; }
    // The first visit after the send may have begun before it: a second
    // one has begun once the first ended.
    bool askedAgain() override { return m_server.sessions() >= m_sessionsAtSend + 2; }
    int kept() const override { return m_server.mailCount(); }

private:
    Pop3Dovecot m_server;
    int m_sessionsAtSend = 0;
};

// A GSM modem on COM5, polled every second over SIM locations 1 to 4.
class GsmModemSender : public FullDiskSender {
public:
    std::string unavailable() override { return m_modem.ok() ? std::string() : "no pseudo-terminal"; }
    void configure(const std::string& data, int32_t) override
    {
        SetStationKey(data, "Orvane.INI", "SerialDevices", "COM5", m_modem.device());
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortModem.ini",
                                    "[General]\r\nPortType=RS232\r\nPortNumber=5\r\nPortSetting=9600,N,8,1\r\n"
                                    "MessageFormat=3\r\nPortDescription=Modem\r\nCommandTimeout=2\r\n"
                                    "PauseBetweenEachPoll=0\r\nInitInterval=0\r\nPollInterval=1\r\n"
                                    "MinSIMIndex=1\r\nMaxSIMIndex=4\r\n"));
    }
    std::string portName() const override { return "PortModem"; }

protected:
    GsmModem m_modem;
};

class GsmMessages : public GsmModemSender {
public:
    void send(int i) override
    {
        m_modem.sim[i + 1] = {"+4670000000" + std::to_string(i), code(i)};
        m_readsAtSend = m_modem.commandsStartingWith("AT+CMGR=4").size();
    }
    std::string code(int i) const override { return "6" + std::to_string(i) + "00 SMS alarm " + std::to_string(i); }
    bool keepsItsEvents() const override { return true; }
    bool askedAgain() override { return m_modem.commandsStartingWith("AT+CMGR=4").size() >= m_readsAtSend + 2; }
    int kept() const override { return int(m_modem.sim.size()); }

private:
    size_t m_readsAtSend = 0;
};

class GsmCallerIds : public GsmModemSender {
public:
    void send(int i) override { m_modem.unsolicited("+CLIP: \"+4670123450" + std::to_string(i) + "\",145"); }
    std::string code(int i) const override { return "004670123450" + std::to_string(i); }
};

struct FullDiskCase {
    const char* name;
    std::function<std::unique_ptr<FullDiskSender>()> make;
};
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDiskSenders : public EndToEndOnAFullDisk, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskSenders, EveryEventBecomesOneAlarmWhenThereIsRoomAgain)
{
    const std::unique_ptr<FullDiskSender> sender = GetParam().make();
    if (const std::string why = sender->unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(sender->configure(data, textPort));
    // No room set aside for the full disk: what a source keeps, it keeps.
    setKey("Orvane.INI", "General", "FullDiskReserveKB", "0");
    copyStationToTheDisk();
    auto station = StartServiceStation(program, full);
    QTcpSocket pager;
    ASSERT_TRUE(ConnectWhenListening(pager, pagingPort));
    std::string paging;
    const auto paged = [&](int i) {
        paging += pager.readAll().toStdString();
        return occurrences(paging, "|" + sender->code(i) + "|");
    };
    const auto storedCodes = [&] {
        std::map<std::string, int> n;
        for (const StoredAlarm& a : StoredAlarms(full))
            ++n[a.alarm.m_AlarmCodeToStore];
        return n;
    };
    constexpr int kEvents = 3;
    const auto allStoredAndPaged = [&] {
        const std::map<std::string, int> n = storedCodes();
        for (int i = 0; i <= kEvents; ++i)
            if (!n.count(sender->code(i)) || paged(i) == 0)
                return false;
        return true;
    };

    // The way in works, and what the station does after an alarm (the
    // source told, its notes kept) is over before the disk fills up.
    ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(full), sender->portName()); }, PatientMs));
    sender->send(0);
    ASSERT_TRUE(WaitFor([&] { return storedCodes().count(sender->code(0)) != 0 && sender->kept() == 0; }, PatientMs));
    WaitFor([] { return false; }, 1000);

    ASSERT_TRUE(fillTheDisk());
    for (int i = 1; i <= kEvents; ++i) {
        ASSERT_TRUE(fillTheDisk());
        sender->send(i);
    }
    if (sender->keepsItsEvents()) {
        // Not taken: the source keeps them and gives them again.
        ASSERT_TRUE(WaitFor([&] { return sender->askedAgain(); }, PatientMs));
        EXPECT_EQ(sender->kept(), kEvents);
        for (int i = 1; i <= kEvents; ++i)
            EXPECT_EQ(paged(i), 0u) << sender->code(i) << " left the station before it was stored";
    } else {
        // Kept by the station: listed and passed on as usual.
        ASSERT_TRUE(WaitFor([&] { return paged(kEvents) != 0; }, PatientMs)) << paging;
    }
    const std::map<std::string, int> whileFull = storedCodes();
    for (int i = 1; i <= kEvents; ++i)
        EXPECT_EQ(whileFull.count(sender->code(i)), 0u);

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    ASSERT_TRUE(WaitFor(allStoredAndPaged, PatientMs)) << paging;
    EXPECT_TRUE(WaitFor([&] { return sender->kept() == 0; }, PatientMs)) << "taken from the source once stored";
    EXPECT_EQ(station->stop(), 0);
    paging += pager.readAll().toStdString();

    const std::vector<StoredAlarm> stored = StoredAlarms(full);
    std::map<std::string, int> perCode;
    std::set<int32_t> numbers;
    for (const StoredAlarm& a : stored) {
        ++perCode[a.alarm.m_AlarmCodeToStore];
        numbers.insert(a.alarm.m_AlarmId);
    }
    EXPECT_EQ(numbers.size(), stored.size()) << "no number repeats";
    for (int i = 0; i <= kEvents; ++i) {
        EXPECT_EQ(perCode[sender->code(i)], 1) << sender->code(i);
        EXPECT_EQ(paged(i), 1u) << sender->code(i) << "\n" << paging;
    }
    if (!sender->keepsItsEvents()) {
        EXPECT_NE(SystemLogText(full).find("Held to be written while alarms could not be stored, now written: alarm"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, FullDiskSenders,
    ::testing::Values(FullDiskCase{"TextOverUdp", [] { return std::make_unique<TextDatagrams>(); }},
                      FullDiskCase{"HttpEventQueue", [] { return std::make_unique<HttpQueueEvents>(); }},
                      FullDiskCase{"Pop3MailBox", [] { return std::make_unique<Pop3Mails>(); }},
                      FullDiskCase{"GsmMessages", [] { return std::make_unique<GsmMessages>(); }},
                      FullDiskCase{"GsmCallerIds", [] { return std::make_unique<GsmCallerIds>(); }}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

} // namespace
