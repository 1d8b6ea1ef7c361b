// The receive and send path: framed dispatch, whole chunks, the line
// reader with its expected answers, the fixed receive buffer, the debug
// panel's ignore choice and sends on unusable controls.
#include "PortsFixture.h"
#include "foundation/OutsideLines.h"
#include "PtyPair.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>

namespace orvane::test {
namespace {

class ReceivePathTest : public PortsFixture {
protected:
    // A TCP server port with a connected peer.
    cPort* serverPort(const std::string& name, int format, std::unique_ptr<QTcpSocket>& peer)
    {
        const quint16 tcpPort = quint16(FreeTcpPort());
        writePort(name, "PortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" + std::to_string(tcpPort) +
                            "\r\nMessageFormat=" + std::to_string(format) + "\r\n");
        cPort* port = addPort(name);
        if (!port)
            return nullptr;
        port->OpenPort();
        peer = std::make_unique<QTcpSocket>();
        peer->connectToHost(QHostAddress::LocalHost, tcpPort);
        if (!peer->waitForConnected(PatientMs))
            return nullptr;
        int16_t idx = port->m_CommObjectIndex;
        if (!pump([&] { return portControls().server(idx)->State() == SocketControl::sckConnected; }))
            return nullptr;
        return port;
    }
    // A modem port on a serial line, open; its set-up and poll stay off:
    // this line never answers them.
    cPort* serialModemPort(const PtyPair& line)
    {
        cPort* port = addSerialPort("S", 1, line.device(),
                                    "PortSetting=9600,N,8,1\r\nMessageFormat=3\r\nInitInterval=0\r\nPollInterval=0\r\n");
        return port && port->OpenPort() ? port : nullptr;
    }
};

TEST_F(ReceivePathTest, FramedDispatchAppendsReplacesOrLeavesTheBuffer)
{
    struct Case {
        int format;
        const char* expected;  // buffer after "old" then "new"
        bool decoded;
    } cases[] = {{0, "oldnew", true},  {1, "oldnew", true},  {2, "oldnew", true},  {3, "", false},
                 {4, "oldnew", true},  {5, "new", true},     {6, "oldnew", true},  {7, "oldnew", true},
                 {8, "", false},       {9, "oldnew", true},  {10, "", false},      {11, "", false},
                 {12, "", false},      {13, "oldnew", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        cPort port;
        port.m_MessageFormat = static_cast<int16_t>(c.format);
        chunks.clear();
        port.ParseAlarmBuffer("old");
        port.ParseAlarmBuffer("new");
        EXPECT_EQ(port.m_AlarmBuffer.str(), c.expected);
        EXPECT_EQ(chunks.size(), c.decoded ? 2u : 0u);
    }
    cPort odd;
    odd.m_MessageFormat = 14;
    odd.m_AlarmBuffer = "keep";
    odd.ParseAlarmBuffer("x");
    EXPECT_EQ(odd.m_AlarmBuffer.str(), "keep");
}

TEST_F(ReceivePathTest, LargeSocketChunkReachesTheDecoderWhole)
{
    std::unique_ptr<QTcpSocket> peer;
    cPort* port = serverPort("L", 2, peer);
    ASSERT_NE(port, nullptr);
    std::string big(10000, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    peer->write(big.data(), qint64(big.size()));
    ASSERT_TRUE(pump([&] { return port->m_AlarmBuffer.size() >= big.size(); }));
    EXPECT_EQ(port->m_AlarmBuffer.str(), big);
    EXPECT_EQ(count(logText(), text(1043)), 0u);
    EXPECT_EQ(port->m_ReceiveBufferLength, 0);
}

TEST_F(ReceivePathTest, LargeSerialReadReachesTheDecoderWhole)
{
    PtyPair line;
    ASSERT_TRUE(line.ok());
    cPort* port = addSerialPort("S", 1, line.device(), "PortSetting=9600,N,8,1\r\nMessageFormat=2\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->OpenPort());
    std::string big;
    for (int i = 0; i < 9000; ++i)
        big += char('0' + i % 10);
    ASSERT_TRUE(line.send(big, [] { pump([] { return false; }, 2); }));
    ASSERT_TRUE(pump([&] { return port->m_AlarmBuffer.size() >= big.size(); }));
    EXPECT_EQ(port->m_AlarmBuffer.str(), big);
    EXPECT_EQ(count(logText(), text(1043)), 0u);
}

TEST_F(ReceivePathTest, LineReaderMatchesExpectedAnswersPerLine)
{
    std::unique_ptr<QTcpSocket> peer;
    cPort* port = serverPort("G", 3, peer);
    ASSERT_NE(port, nullptr);
    // The port stamps each read anew: the bytes have been read once the
    // stamp is back.
    auto feed = [&](const std::string& bytes) {
        port->m_LastReceiveMonotonicMs = 0;
        peer->write(bytes.data(), qint64(bytes.size()));
        peer->flush();
        EXPECT_TRUE(pump([&] { return port->m_LastReceiveMonotonicMs != 0; })) << "not read: " << bytes;
        pump([] { return false; }, 20);
    };

    port->m_ExpectedResponse = {"OK\r", "ERROR", "", ""};
    feed("O");
    EXPECT_EQ(port->m_ResponseMask, 0);
    feed("K\r");
    EXPECT_EQ(port->m_ResponseMask, 0);  // no line end yet
    feed("\n");
    EXPECT_EQ(port->m_ResponseMask, 1);
    EXPECT_EQ(port->m_ReceiveBufferLength, 0);

    port->m_ResponseMask = 0;
    feed("+CMTI: \"SM\",3\r\nOK now\r\nERROR\r\n");  // "OK" followed by CR matches only at the line end
    EXPECT_EQ(port->m_ResponseMask, 2);

    port->m_ResponseMask = 0;
    port->m_ExpectedResponse = {"OK", "", "", ""};
    port->m_CancelResponse = "RING";
    feed("ok\r\nring\r\n");
    EXPECT_EQ(port->m_ResponseMask, 0);  // the cancel line came after
    feed("partial");
    EXPECT_EQ(port->m_ReceiveBufferLength, 7);

    // While an SMS read collects, every chunk also lands in m_AlarmBuffer.
    port->m_CollectModemResponse = true;
    feed(" rest\r\n");
    EXPECT_EQ(port->m_AlarmBuffer.str(), " rest\r\n");
    EXPECT_EQ(port->m_ReceiveBufferLength, 0);
}

TEST_F(ReceivePathTest, LineBufferOverflowGivesUpTheOldLine)
{
    std::unique_ptr<QTcpSocket> peer;
    cPort* port = serverPort("G", 3, peer);
    ASSERT_NE(port, nullptr);
    std::string partial(4000, 'p');
    peer->write(partial.data(), qint64(partial.size()));
    ASSERT_TRUE(pump([&] { return port->m_ReceiveBufferLength == 4000; }));
    std::string more(200, 'm');
    peer->write(more.data(), qint64(more.size()));
    ASSERT_TRUE(pump([&] { return count(logText(), text(1043)) == 1; }));
    EXPECT_EQ(port->m_ReceiveBufferLength, 200);
    EXPECT_EQ(port->m_ReceiveBuffer.substr(0, 200), more);
}

// Lines far more than the receive buffer holds, in one write: a stream is
// read a receive buffer at a time, and a piece that would not fit behind
// an unfinished line goes in as far as there is room (the line ends there),
// its rest after: every line is taken, none is given up for want of room.
TEST_F(ReceivePathTest, ModemLinesOfOneLongWriteAreAllTaken)
{
    SetFramedDecoderForTests({});
    const quint16 tcpPort = quint16(FreeTcpPort());
    writePort("G", "PortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" + std::to_string(tcpPort) +
                       "\r\nMessageFormat=3\r\nInitInterval=0\r\nPollInterval=0\r\n");
    cPort* port = addPort("G");
    ASSERT_NE(port, nullptr);
    port->OpenPort();
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, tcpPort);
    ASSERT_TRUE(peer.waitForConnected(PatientMs));
    std::string lines;
    for (int i = 0; i < 400; ++i)
        lines += "+CLIP: \"0701" + std::to_string(100000 + i) + "\",129,,,,0\r\n";
    ASSERT_GT(lines.size(), 2u * size_t(cPort::ReceiveBufferSize));
    peer.write(lines.data(), qint64(lines.size()));
    ASSERT_TRUE(pump([&] { return events.size() >= 400u; })) << events.size() << " caller ids";
    pump([&] { return !port->ReceivingInTurns(); });
    ASSERT_EQ(events.size(), 400u);
    EXPECT_EQ(events.front().DefaultAlarmCode, "0046701" + std::to_string(100000));
    EXPECT_EQ(events.back().DefaultAlarmCode, "0046701" + std::to_string(100399));
    EXPECT_EQ(count(logText(), text(1043)), 0u);
}

// A serial line that holds more than a receive buffer while the port's
// buffer holds an unfinished line: the port takes what fits behind it, and
// no line is given up (only a line longer than the buffer is).
TEST_F(ReceivePathTest, SerialModemLinesBeyondABufferAreAllTaken)
{
    PtyPair line;
    ASSERT_TRUE(line.ok());
    cPort* port = serialModemPort(line);
    ASSERT_NE(port, nullptr);
    std::string lines;
    for (int i = 0; i < 400; ++i)
        lines += "+CLIP: \"0701" + std::to_string(100000 + i) + "\",129,,,,0\r\n";
    // Every turn one line: what the line brings meanwhile waits in it.
    SetReceiveTurnShareForTests(1, 0);
    const bool sent = line.send(lines, [] { pump([] { return false; }, 2); });
    const bool all = pump([&] { return events.size() >= 400u || count(logText(), text(1043)) > 0; });
    SetReceiveTurnShareForTests(0, 0);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(all) << events.size() << " caller ids";
    EXPECT_EQ(events.back().DefaultAlarmCode, "0046701" + std::to_string(100399));
    EXPECT_EQ(count(logText(), text(1043)), 0u);
}

// A modem's command goes out while lines the port has read wait to be
// decoded: caller ids, among them a late OK the modem gave to an earlier
// command, and many more caller ids behind them. None is dropped; neither
// the late OK nor what the earlier command saw is an answer to this one
// (the modem's own answer, ERROR, is); and the command waits only for what
// the port had read, not for all that the modem sent before it.
TEST_F(ReceivePathTest, AModemCommandWaitsForTheLinesReadBeforeItAndTakesOnlyItsOwnAnswer)
{
    constexpr int Lines = 300;
    std::unique_ptr<QTcpSocket> modem;
    cPort* port = serverPort("G", 3, modem);
    ASSERT_NE(port, nullptr);
    // The modem answers each command as soon as it comes, behind what it
    // has sent before: the first with OK, the next with ERROR.
    size_t decodedWhenAsked = 0;
    std::string commands;
    QObject::connect(modem.get(), &QTcpSocket::readyRead, [&] {
        const bool first = commands.empty();
        commands += modem->readAll().toStdString();
        decodedWhenAsked = events.size();
        modem->write(first ? "\r\nOK\r\n" : "\r\nERROR\r\n");
    });
    // An earlier command, answered: what it saw is no answer to the next.
    int16_t earlier = -1;
    port->CommResponse("ATE0\r", "OK\r", "ERROR\r", "", "", 30, "", true, [&](int16_t m) { earlier = m; });
    ASSERT_TRUE(pump([&] { return earlier != -1; }));
    ASSERT_EQ(earlier, 1);
    // The first turn a few dozen lines, every later turn one; the command
    // goes out from the loop, as the dialogue's steps do, once the first
    // turn is over.
    SetReceiveTurnShareForTests(50, 0);
    int16_t mask = -1;
    bool linesWaited = false;
    SetAppendAlarmHookForTests([&](const AppendAlarmArgs& a) {
        events.push_back(a);
        if (events.size() == 1)
            QTimer::singleShot(0, [&] {
                linesWaited = port->ReceivingInTurns();
                port->CommResponse("AT\r", "OK\r", "ERROR\r", "", "", 30, "", true, [&](int16_t m) { mask = m; });
            });
    });
    // The late OK stands behind what the first turn decodes, within the
    // first receive buffer's worth.
    std::string lines;
    for (int i = 0; i < Lines; ++i) {
        lines += "+CLIP: \"0701" + std::to_string(100000 + i) + "\",129,,,,0\r\n";
        if (i == 70)
            lines += "\r\nOK\r\n";
    }
    ASSERT_LT(lines.find("OK"), size_t(cPort::ReceiveBufferSize));
    // All of it reaches the station's host before the port reads any.
    modem->write(lines.data(), qint64(lines.size()));
    ASSERT_TRUE(modem->waitForBytesWritten(PatientMs));
    const bool answered = pump([&] { return mask != -1 && events.size() >= size_t(Lines); });
    SetReceiveTurnShareForTests(0, 0);
    SetAppendAlarmHookForTests([this](const AppendAlarmArgs& a) { events.push_back(a); });
    ASSERT_TRUE(linesWaited) << "the lines were decoded before the command";
    ASSERT_TRUE(answered) << events.size() << " caller ids, answer " << mask;
    EXPECT_EQ(mask, 2) << "the modem's ERROR, and not the OK that came before the command";
    EXPECT_EQ(events.size(), size_t(Lines));
    EXPECT_EQ(events.back().DefaultAlarmCode, "0046701" + std::to_string(100000 + Lines - 1));
    EXPECT_EQ(commands, "ATE0\rAT\r");
    EXPECT_LT(decodedWhenAsked, size_t(Lines)) << "the command waited for lines that came after what was read";
}

TEST_F(ReceivePathTest, SerialOverflowOnALineFormatPort)
{
    PtyPair line;
    ASSERT_TRUE(line.ok());
    cPort* port = serialModemPort(line);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(line.send(std::string(4097, 'z'), [] { pump([] { return false; }, 2); }));
    ASSERT_TRUE(pump([&] { return count(logText(), text(1043)) == 1; }));
    pump([] { return false; }, 50);
    EXPECT_EQ(count(logText(), text(1043)), 1u);
    EXPECT_EQ(port->m_ReceiveBufferLength, 0);  // the byte that did not fit is lost
}

// A peer that never ends its record, on each kind of port that receives
// bytes: what waits for the end is kept up to the limit and dropped past it,
// memory and all, with one line naming the port; the connection stays.
struct LimitCase {
    const char* name;
    const char* kind;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class ReceiveLimit : public ReceivePathTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ReceiveLimit, TextWithoutItsEndIsDroppedPastTheLimit)
{
    const std::string kind = GetParam().kind;
    std::unique_ptr<QTcpSocket> peer;
    QTcpServer listener;
    std::unique_ptr<QTcpSocket> far;
    QUdpSocket udp;
    PtyPair line;
    cPort* port = nullptr;
    std::function<bool(const std::string&)> send;
    size_t block = 64 * 1024;
    if (kind == "TcpServer" || kind == "ModemAnswer") {
        port = serverPort("P", kind == "TcpServer" ? 13 : 3, peer);
        ASSERT_NE(port, nullptr);
        send = [&](const std::string& b) { return peer->write(b.data(), qint64(b.size())) == qint64(b.size()); };
        // A modem answer being read collects every chunk of the line port.
        port->m_CollectModemResponse = kind == "ModemAnswer";
    } else if (kind == "TcpClient") {
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        writePort("P", "PortType=TCPC\r\nPortSetting=127.0.0.1\r\nPortNumber=" +
                           std::to_string(listener.serverPort()) + "\r\nMessageFormat=13\r\n");
        port = addPort("P");
        ASSERT_NE(port, nullptr);
        port->OpenPort();
        ASSERT_TRUE(pump([&] { return listener.hasPendingConnections(); }));
        far.reset(listener.nextPendingConnection());
        ASSERT_TRUE(pump([&] { return port->OpenPort(); }));
        send = [&](const std::string& b) { return far->write(b.data(), qint64(b.size())) == qint64(b.size()); };
    } else if (kind == "Udp") {
        const quint16 udpPort = freeUdpPort();
        ASSERT_NE(udpPort, 0);
        writePort("P", "PortType=UDP\r\nPortSetting=0\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                           std::to_string(udpPort) + "\r\nMessageFormat=13\r\n");
        port = addPort("P");
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->OpenPort());
        block = 60000;
        send = [&, udpPort](const std::string& b) {
            return udp.writeDatagram(b.data(), qint64(b.size()), QHostAddress::LocalHost, udpPort) == qint64(b.size());
        };
    } else {
        ASSERT_TRUE(line.ok());
        port = addSerialPort("P", 1, line.device(), "PortSetting=9600,N,8,1\r\nMessageFormat=13\r\n");
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->OpenPort());
        block = 4096;
        send = [&](const std::string& b) { return line.send(b, [] { pump([] { return false; }, 2); }); };
    }

    // The report is a line outside input causes, one a second at most: the
    // bound's second lasts the whole test.
    outsideLines().WindowMs = 1'000'000'000;
    // Between any two events the text kept stays within the limit, and its
    // memory within twice the limit (a string grows by doubling).
    size_t largest = 0, largestCapacity = 0;
    auto watch = [&] {
        largest = std::max(largest, port->m_AlarmBuffer.size());
        largestCapacity = std::max(largestCapacity, port->m_AlarmBuffer.capacity());
        return false;
    };
    const std::string junk(block, 'j');
    size_t sent = 0;
    while (sent < 3 * cPort::ReceiveLimit + block) {
        ASSERT_TRUE(send(junk));
        sent += junk.size();
        pump(watch, 2);
    }
    pump(watch, 300);
    const std::string over = "P: 'P' received more than " + std::to_string(cPort::ReceiveLimit);
    ASSERT_TRUE(pump([&] { return count(logText(), over) > 0; })) << logText();
    pump(watch, 200);
    EXPECT_LE(largest, cPort::ReceiveLimit);
    EXPECT_LE(largestCapacity, 2 * cPort::ReceiveLimit);
    EXPECT_EQ(count(logText(), over), 1u) << "said once a second while the text goes on without its end";
    if (peer) {
        EXPECT_EQ(peer->state(), QAbstractSocket::ConnectedState);
    }
    if (far) {
        EXPECT_EQ(far->state(), QAbstractSocket::ConnectedState);
    }
}

INSTANTIATE_TEST_SUITE_P(PortKinds, ReceiveLimit,
                         ::testing::Values(LimitCase{"TcpServer", "TcpServer"}, LimitCase{"TcpClient", "TcpClient"},
                                           LimitCase{"Udp", "Udp"}, LimitCase{"Serial", "Serial"},
                                           LimitCase{"ModemAnswerOnALinePort", "ModemAnswer"}),
                         [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

TEST_F(ReceivePathTest, NewConnectionOfAServerPortGivesTheOldTextsMemoryBack)
{
    std::unique_ptr<QTcpSocket> peer;
    cPort* port = serverPort("P", 13, peer);
    ASSERT_NE(port, nullptr);
    const std::string junk(512 * 1024, 'j');
    peer->write(junk.data(), qint64(junk.size()));
    ASSERT_TRUE(pump([&] { return port->m_AlarmBuffer.size() == junk.size(); }));

    QTcpSocket next;
    next.connectToHost(QHostAddress::LocalHost, quint16(port->m_PortNumber));
    ASSERT_TRUE(next.waitForConnected(PatientMs));
    ASSERT_TRUE(pump([&] { return port->m_AlarmBuffer.capacity() < 1024; }));
    next.write("5011 181234E13001015");
    ASSERT_TRUE(pump([&] { return port->m_AlarmBuffer == "5011 181234E13001015"; }));
}

TEST_F(ReceivePathTest, IgnoredPortIsTracedButNotDecoded)
{
    std::unique_ptr<QTcpSocket> peerA, peerB;
    cPort* a = serverPort("P1", 2, peerA);
    cPort* b = serverPort("P2", 2, peerB);
    ASSERT_TRUE(a && b);
    PortControls& panel = portControls();
    panel.Check_Debug_IgnoreResponse = true;
    panel.Combo_Debug_Ports = "2/P2/P2";
    panel.Combo_Debug_Message = "<STX>test<ETX>";

    peerA->write("alpha");
    peerB->write("bravo");
    ASSERT_TRUE(pump([&] { return a->m_AlarmBuffer == "alpha" && count(traceText(), "bravo") == 1; }));
    pump([] { return false; }, 30);
    EXPECT_TRUE(b->m_AlarmBuffer.empty());
    EXPECT_EQ(chunks, std::vector<std::string>{"alpha"});

    panel.Combo_Debug_Message.clear();  // no message to send: nothing is ignored
    peerB->write("charlie");
    ASSERT_TRUE(pump([&] { return b->m_AlarmBuffer == "charlie"; }));
}

TEST_F(ReceivePathTest, SendsNothingOnUnusableControls)
{
    writePort("C", "PortType=TCPC\r\nPortSetting=127.0.0.1\r\nPortNumber=1\r\n");
    writePort("U", "PortType=UDP\r\nPortSetting=127.0.0.1\r\nPortNumber=1\r\n");
    writePort("S", "PortType=RS232\r\nPortNumber=1\r\n");
    writePort("F", "PortType=FILE\r\nPortSetting=a.txt\r\n");
    for (const char* name : {"C", "U", "S", "F"}) {
        cPort* port = addPort(name);
        ASSERT_NE(port, nullptr) << name;
        port->SendBytes("unsent");
        port->SendBytes("");
    }
    EXPECT_EQ(traceText(), "");
}

} // namespace
} // namespace orvane::test
