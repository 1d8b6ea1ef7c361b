// The receive and send path: framed dispatch, whole chunks, the line
// reader with its expected answers, the fixed receive buffer, the debug
// panel's ignore choice and sends on unusable controls.
#include "PortsFixture.h"
#include "PtyPair.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace orvane::test {
namespace {

class ReceivePathTest : public PortsFixture {
protected:
    // A TCP server port with a connected peer.
    cPort* serverPort(const std::string& name, int format, std::unique_ptr<QTcpSocket>& peer)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        quint16 tcpPort = probe.serverPort();
        probe.close();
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

TEST_F(ReceivePathTest, SerialOverflowOnALineFormatPort)
{
    PtyPair line;
    ASSERT_TRUE(line.ok());
    // The modem set-up and poll stay off: this line never answers them.
    cPort* port = addSerialPort("S", 1, line.device(),
                                "PortSetting=9600,N,8,1\r\nMessageFormat=3\r\nInitInterval=0\r\nPollInterval=0\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->OpenPort());
    ASSERT_TRUE(line.send(std::string(4097, 'z'), [] { pump([] { return false; }, 2); }));
    ASSERT_TRUE(pump([&] { return count(logText(), text(1043)) == 1; }));
    pump([] { return false; }, 50);
    EXPECT_EQ(count(logText(), text(1043)), 1u);
    EXPECT_EQ(port->m_ReceiveBufferLength, 0);  // the byte that did not fit is lost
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
