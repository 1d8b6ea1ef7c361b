// A datagram port decodes each sender (address and port) on its own: a line
// or message one sender leaves unfinished waits for that sender's next
// datagram and never joins another sender's bytes, however many senders
// leave theirs unfinished; and a stop keeps each sender's text apart for the
// next start.
#include "PortsFixture.h"

#include "foundation/SlicedJob.h"

#include <QNetworkDatagram>
#include <QTimer>

#include <map>
#include <ostream>

namespace orvane::test {
namespace {

// Senders are numbered; a flood is many senders of their own, each sending
// the same bytes once.
struct Datagram {
    int sender;
    std::string bytes;
    int flood = 0;  // this many senders of their own instead of one
};

struct SendersCase {
    const char* name;
    std::string more;  // further [General] lines of the port
    std::vector<Datagram> datagrams;
    std::vector<std::string> events;  // code|free text of each event, in order
};
void PrintTo(const SendersCase& c, std::ostream* os) { *os << c.name; }

const std::string kLines = "WrapWithSTXETX=0\r\n";
const std::string kStxEtx = "WrapWithSTXETX=1\r\n";
const int kPastTheBound = int(SenderRests::SenderRestsKept) + 100;

class DatagramSenders : public PortsFixture {
protected:
    void SetUp() override
    {
        PortsFixture::SetUp();
        SetFramedDecoderForTests({});  // the real decoders
    }

    // A text port on loopback that names the host the senders send from.
    cPort* openPort(const std::string& more)
    {
        number = freeUdpPort();
        writePort("P", "PortType=UDP\r\nBindSocketToAddress=127.0.0.1\r\nPortSetting=127.0.0.2\r\nPortNumber=" +
                           std::to_string(number) + "\r\nMessageFormat=2\r\n" + more);
        cPort* port = addPort("P");
        if (port && !port->OpenPort())
            return nullptr;
        return port;
    }

    // From sender n, each on a port of its own on the port's remote host.
    void bindSender(int n)
    {
        std::unique_ptr<QUdpSocket>& socket = senders[n];
        if (!socket) {
            socket = std::make_unique<QUdpSocket>();
            ASSERT_TRUE(socket->bind(QHostAddress("127.0.0.2"), 0));
        }
    }
    void send(int n, const std::string& bytes)
    {
        ASSERT_NO_FATAL_FAILURE(bindSender(n));
        const std::unique_ptr<QUdpSocket>& socket = senders[n];
        ASSERT_EQ(socket->writeDatagram(bytes.data(), qint64(bytes.size()), QHostAddress::LocalHost, number),
                  qint64(bytes.size()));
    }
    // Each from a sender that sends once.
    void flood(int senders, const std::string& bytes)
    {
        for (int i = 0; i < senders; ++i) {
            QUdpSocket once;
            ASSERT_TRUE(once.bind(QHostAddress("127.0.0.2"), 0));
            ASSERT_EQ(once.writeDatagram(bytes.data(), qint64(bytes.size()), QHostAddress::LocalHost, number),
                      qint64(bytes.size()));
            // The system holds a bounded number of datagrams for the port:
            // the station takes them before more come.
            if (i % 50 == 49) {
                ASSERT_TRUE(allTaken());
            }
        }
    }
    // Every datagram sent so far is taken from the system and decoded.
    bool allTaken()
    {
        return pump([&] {
            SocketControl* socket = portControls().udp(port->m_CommObjectIndex);
            return socket && !socket->DataWaiting() && !port->ReceivingInTurns() && !port->m_ReceiveTurns.Running();
        });
    }
    void sendAll(const std::vector<Datagram>& datagrams)
    {
        // The named senders take their ports before any flood sender does:
        // a port let go by a flood sender could otherwise be given to a
        // named one, which would then be heard as that flood sender.
        for (const Datagram& d : datagrams)
            if (d.flood == 0) {
                ASSERT_NO_FATAL_FAILURE(bindSender(d.sender));
            }
        for (const Datagram& d : datagrams) {
            if (d.flood > 0) {
                ASSERT_NO_FATAL_FAILURE(flood(d.flood, d.bytes));
            } else {
                ASSERT_NO_FATAL_FAILURE(send(d.sender, d.bytes));
            }
            // Each datagram is decoded before the next is sent: the order
            // of senders is the order of the case.
            ASSERT_TRUE(allTaken());
        }
    }
    std::vector<std::string> eventTexts() const
    {
        std::vector<std::string> out;
        for (const AppendAlarmArgs& a : events) {
            std::string text = a.DefaultAlarmCode + "|" + a.ExtraText;
            // A line joined from a flood's bytes is shown by its ends.
            if (text.size() > 80)
                text = text.substr(0, 40) + "... (" + std::to_string(text.size()) + " bytes) ..." +
                       text.substr(text.size() - 30);
            out.push_back(text);
        }
        return out;
    }

    quint16 number = 0;
    cPort* port = nullptr;
    std::map<int, std::unique_ptr<QUdpSocket>> senders;
};

class DatagramSendersCase : public DatagramSenders, public ::testing::WithParamInterface<SendersCase> {};

TEST_P(DatagramSendersCase, EachSendersLineIsMadeOfItsOwnBytes)
{
    const SendersCase& c = GetParam();
    port = openPort(c.more);
    ASSERT_NE(port, nullptr);
    ASSERT_NO_FATAL_FAILURE(sendAll(c.datagrams));
    EXPECT_EQ(eventTexts(), c.events);
    EXPECT_LE(port->m_SenderRests.Count(), SenderRests::SenderRestsKept);
    EXPECT_LE(port->m_SenderRests.Bytes(), SenderRests::SenderRestBytesKept);
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, DatagramSendersCase,
    ::testing::Values(
        SendersCase{"AnotherSendersLineBetweenTheTwoHalvesOfALine",
                    kLines,
                    {{1, "4711 Do"}, {2, "4712 Window open\n"}, {1, "or open\n"}},
                    {"4712|Window open", "4711|Door open"}},
        SendersCase{"TwoSendersEachEndTheirLineInTheirNextDatagram",
                    kLines,
                    {{1, "4711 Do"}, {2, "4712 Win"}, {1, "or open\n4713 Fire\n"}, {2, "dow\n"}},
                    {"4711|Door open", "4713|Fire", "4712|Window"}},
        SendersCase{"MessagesBetweenStxAndEtx",
                    kStxEtx,
                    {{1, "\x02" "4711 Do"}, {2, "\x02" "4712 Window\x03"}, {1, "or\x03"}},
                    {"4712|Window", "4711|Door"}},
        SendersCase{"AFloodOfUnfinishedDatagramsThenARealLine",
                    kLines,
                    {{0, "98765 never ends ", 300}, {1, "4711001 Door open\n"}},
                    {"4711001|Door open"}},
        SendersCase{"AFloodPastTheBoundThenARealLine",
                    kLines,
                    {{0, "98765 never ends ", kPastTheBound}, {1, "4711001 Door open\n"}},
                    {"4711001|Door open"}},
        SendersCase{"ALineWaitsForItsEndThroughAFlood",
                    kLines,
                    {{1, "4711 Do"}, {0, "98765 never ends ", 300}, {1, "or open\n"}},
                    {"4711|Door open"}},
        // Past the bound the rest heard from longest ago is forgotten whole:
        // its end comes out alone, not joined to a flood sender's bytes.
        SendersCase{"ALineForgottenPastTheBoundEndsAlone",
                    kLines,
                    {{1, "4711 Do"}, {0, "98765 never ends ", kPastTheBound}, {1, "or open\n"}},
                    {"|or open"}}),
    [](const ::testing::TestParamInfo<SendersCase>& i) { return std::string(i.param.name); });

TEST_F(DatagramSenders, AStopKeepsEachSendersUnfinishedTextApartForTheNextStart)
{
    SetReceiveTurnShareForTests(1, 0);  // every turn one piece
    port = openPort(kLines);
    ASSERT_NE(port, nullptr);
    // Stop between two turns, after the first event: what follows it is
    // still to be decoded.
    bool stopped = false;
    SetAppendAlarmHookForTests([&](const AppendAlarmArgs& a) {
        events.push_back(a);
        if (events.size() == 1)
            QTimer::singleShot(0, [&] {
                s().ShuttingDown = true;
                StopSlicedJobs();
                port->ClosePort();
                port->KeepUndecodedInput();
                stopped = true;
            });
    });
    send(1, "4711 Do");
    send(2, "4712 Win");
    send(3, "4713 Fire\n");
    send(1, "or open\n");
    send(2, "dow\n");
    ASSERT_TRUE(pump([&] { return stopped; }));
    SetReceiveTurnShareForTests(0, 0);
    ASSERT_EQ(eventTexts(), (std::vector<std::string>{"4713|Fire"}));
    ASSERT_TRUE(dir.exists("Data/P.Received"));

    // The next start decodes what was kept, each sender's text on its own.
    s().ShuttingDown = false;
    s().PortCollection.clear();
    port = addPort("P");
    ASSERT_NE(port, nullptr);
    port->OpenPort();
    ASSERT_TRUE(pump([&] { return events.size() >= 3 && !port->ReceivingInTurns(); }));
    EXPECT_EQ(eventTexts(), (std::vector<std::string>{"4713|Fire", "4711|Door open", "4712|Window"}));
    EXPECT_FALSE(dir.exists("Data/P.Received"));
}

// Nothing waits but the senders' rests, one of them the text the port
// decoded last: each is kept across the stop and ended by its own sender's
// next datagram, for many senders as for two.
TEST_F(DatagramSenders, EachSendersRestIsKeptAcrossAStopWhenNothingElseWaits)
{
    for (const int many : {2, 300}) {
        SCOPED_TRACE(many);
        events.clear();
        senders.clear();
        s().ShuttingDown = false;
        s().PortCollection.clear();
        DeleteFile(s().DataPath + "Data/P.Received");
        port = openPort(kLines);
        ASSERT_NE(port, nullptr);
        for (int n = 0; n < many; ++n)
            send(n, std::to_string(5000 + n) + " Do");
        // A whole line after them: once it is decoded, so are they.
        send(many, "4713 Fire\n");
        ASSERT_TRUE(pump([&] { return events.size() == 1 && !port->ReceivingInTurns(); }));
        s().ShuttingDown = true;
        StopSlicedJobs();
        port->ClosePort();
        port->KeepUndecodedInput();
        ASSERT_TRUE(dir.exists("Data/P.Received"));

        s().ShuttingDown = false;
        s().PortCollection.clear();
        port = addPort("P");
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->OpenPort());
        for (int n = many - 1; n >= 0; --n)
            send(n, "or open\n");
        ASSERT_TRUE(pump([&] { return events.size() >= size_t(many) + 1 && !port->ReceivingInTurns(); }));
        std::vector<std::string> expected{"4713|Fire"};
        for (int n = many - 1; n >= 0; --n)
            expected.push_back(std::to_string(5000 + n) + "|Door open");
        EXPECT_EQ(eventTexts(), expected);
        port->ClosePort();
    }
}

} // namespace
} // namespace orvane::test
