// Each message format through a real port: a pseudo-terminal for the serial
// formats, loopback TCP (both directions) and UDP for the others. The peer
// sends telegrams, reads the replies the decoder sent through the port, and
// the events arrive at the intake.
#include "PortsFixture.h"
#include "PtyPair.h"

#include "alarms/AlarmFiles.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/RoomState.h"
#include "alarms/cAlarm.h"
#include "foundation/Charsets.h"
#include "lists/AlarmListViews.h"
#include "platform/Companion.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace orvane::test {
namespace {

// Builds a one-character string from a number. Zero bytes survive this way, whereas a string
// literal holding \x00 would end there when it is turned into a std::string.
std::string byte(int c) { return std::string(1, static_cast<char>(c)); }

// The port helpers return nullptr when a step fails, so a test must check the port with ASSERT_NE
// before it uses it. The read helpers return whatever has arrived, so a missing or wrong reply
// shows up in the comparison of the bytes.
class DecodersEndToEnd : public PortsFixture {
protected:
    void SetUp() override
    {
        PortsFixture::SetUp();
        SetFramedDecoderForTests({});  // the real decoders
        // Expected replies depend on this fixed time: the clock telegram of format 1, the time
        // reply of format 4 and the arrival time in the ping response of format 9. Changing it
        // means changing those strings too.
        setNow(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)));
    }

    // A serial port of the format on a pseudo-terminal.
    cPort* serialPort(PtyPair& line, int format, const std::string& more = {})
    {
        // The text in more is appended to the settings as it stands, so a caller has to pass whole
        // lines, each ending in \r\n.
        cPort* port = addSerialPort("S", 3, line.device(),
                                    "PortSetting=9600,N,8,1\r\nMessageFormat=" + std::to_string(format) + "\r\n" + more);
        if (!port || !port->OpenPort())
            return nullptr;
        return port;
    }

    // A TCP server port of the format with a connected peer.
    cPort* tcpServerPort(int format, QTcpSocket& peer, const std::string& more = {})
    {
        const quint16 tcpPort = quint16(FreeTcpPort());
        writePort("T", "PortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" + std::to_string(tcpPort) +
                           "\r\nMessageFormat=" + std::to_string(format) + "\r\n" + more);
        cPort* port = addPort("T");
        if (!port)
            return nullptr;
        // The result is not checked here. Whether the port really listens is settled by the peer's
        // connection and by the state of the server control below.
        port->OpenPort();
        peer.connectToHost(QHostAddress::LocalHost, tcpPort);
        if (!peer.waitForConnected(PatientMs))
            return nullptr;
        const int16_t idx = port->m_CommObjectIndex;
        // waitForConnected only proves that the operating system completed the handshake. The port
        // takes the connection over in the event loop, so the helper pumps until its own control
        // reports the connection; otherwise a test could go on before the port has a peer.
        if (!pump([&] { return portControls().server(idx)->State() == SocketControl::sckConnected; }))
            return nullptr;
        return port;
    }

    // Collects bytes while the event loop runs, so the port can work in the same thread. The
    // result of pump is ignored: if too little arrives, the short text is returned. It may also be
    // longer than atLeast, so surplus bytes that came along make an exact comparison fail.
    static std::string readFrom(QTcpSocket& peer, size_t atLeast)
    {
        std::string got;
        pump([&] {
            got += peer.readAll().toStdString();
            return got.size() >= atLeast;
        });
        return got;
    }
    // Same contract as for the socket, but the bytes come from the test's end of the
    // pseudo-terminal.
    static std::string readFrom(const PtyPair& line, size_t atLeast)
    {
        std::string got;
        pump([&] {
            got += line.receive();
            return got.size() >= atLeast;
        });
        return got;
    }
};

TEST_F(DecodersEndToEnd, RobofonOverASerialLine)
{
    PtyPair line;
    ASSERT_TRUE(line.ok());
    cPort* port = serialPort(line, 0);
    ASSERT_NE(port, nullptr);
    // The literal is cut after \x02 because a hex escape takes in every hex digit that follows;
    // "\x0200" would be read as one escape.
    std::string t = "\x02" "00P2403151000" "\x35" "0 1234AB \x03";
    // The checksum is the XOR of everything after the leading \x02, up to and including the
    // closing \x03. It is appended last and makes the telegram 26 bytes long.
    t += static_cast<char>(XorChecksum(std::string_view(t).substr(1)));
    std::string bad = t;
    // Index 20 is the '4' of "1234AB", which becomes '5'. The copy was taken after the checksum
    // was appended, so it still carries the old checksum and no longer matches it.
    bad[20] ^= 0x01;
    // The \x07 in front is answered by itself, which is why two \x06 are expected for a single
    // telegram.
    ASSERT_TRUE(line.send("\x07" + t));
    EXPECT_EQ(readFrom(line, 2), "\x06\x06");
    ASSERT_TRUE(pump([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0].DefaultAlarmCode, "1234AB");
    EXPECT_EQ(events[0].LineCardNumber, "3:5");
    EXPECT_EQ(events[0].PortObject, port);
    ASSERT_TRUE(line.send(bad));
    EXPECT_EQ(readFrom(line, 1), "\x15");
}

TEST_F(DecodersEndToEnd, RobofonExportAcknowledgedOverASerialLine)
{
    PtyPair line;
    ASSERT_TRUE(line.ok());
    cPort* port = serialPort(line, 5);
    ASSERT_NE(port, nullptr);
    c26ByteTelegram sent;
    sent.m_AlarmCode = "A";
    sent.m_NumberOfTransmissions = 1;
    // Two telegrams are queued that differ in m_NumberOfTransmissions: 1 in the first, the default
    // in the second. That difference later shows which of them was removed.
    port->m_26ByteTelegramsToSend.push_back(sent);
    port->m_26ByteTelegramsToSend.push_back(c26ByteTelegram{});
    // Of these two answers only one may take a telegram off the queue. With \x15 counted as a
    // confirmation too, the queue would end up empty instead of holding one entry.
    ASSERT_TRUE(line.send("\x15\x06"));
    ASSERT_TRUE(pump([&] { return port->m_26ByteTelegramsToSend.size() == 1; }));
    // A count of 0 identifies the second telegram, so the removal took place at the front of the
    // queue.
    EXPECT_EQ(port->m_26ByteTelegramsToSend.front().m_NumberOfTransmissions, 0);
}

// A record whose SIA text holds a million letters, as a faulty receiver or
// a hostile sender on the link can send: it was answered after 43 s, and
// each piece of the text that its length character cut off raised an alarm
// of its own (11,600). It is answered, it raises one decode-error alarm
// that holds the start of the text and its length, and the next record is
// decoded as ever.
TEST_F(DecodersEndToEnd, SurGardRecordWithAMillionLetterTextIsOneDecodeError)
{
    // A recognisable value that has to come back as DefaultType of the error alarm.
    s().SIADecodeErrorType = 77;
    QTcpSocket peer;
    cPort* port = tcpServerPort(13, peer);
    ASSERT_NE(port, nullptr);
    std::string text;
    // The letters run from A to Z and start again, so the beginning of the text is known and can
    // be compared below.
    for (size_t i = 0; i < 1000000; ++i)
        text += static_cast<char>('A' + i % 26);
    const std::string record = "S011[#1234|A" + text + "]\x14";
    peer.write(record.data(), qint64(record.size()));
    EXPECT_EQ(readFrom(peer, 1), "\x06");
    const std::string next = "S011[#1234|NBA01]\x14";
    peer.write(next.data(), qint64(next.size()));
    EXPECT_EQ(readFrom(peer, 1), "\x06");
    // Waits for the code of the second record rather than for a number of events. Surplus alarms
    // from the long text would be in the list before it, and the exact count that follows would
    // expose them.
    ASSERT_TRUE(pump([&] { return !events.empty() && events.back().DefaultAlarmCode == "BA01"; }));

    ASSERT_EQ(events.size(), 2u);
    // This reference points into the events vector and would dangle if another event made it grow.
    // Nothing below pumps the event loop, so no event can be added while it is in use.
    const AppendAlarmArgs& error = events[0];
    EXPECT_EQ(error.PortObject, port);
    EXPECT_EQ(error.ProtocolType, "Orvane");
    EXPECT_EQ(error.DefaultType, 77);
    EXPECT_EQ(error.SIABlockType, "A");
    EXPECT_EQ(error.SIASuffixText, "Invalid SIA format!");
    EXPECT_EQ(error.LineCardNumber, "1:1");
    // The raw code holds each part with its length in front: [4] for the four digits of 1234,
    // [1000000] for the letters. This prefix is 18 characters long with the block letter A, and 18
    // + 1000000 gives the 1000018 named at the end of the shortened text.
    const std::string start = "[4]#1234[1000000]A" + text.substr(0, 100);
    EXPECT_EQ(error.RawAlarmCode.substr(0, start.size()), start);
    EXPECT_TRUE(error.RawAlarmCode.ends_with("... (1000018 characters)")) << error.RawAlarmCode.substr(0, 100);
    // The account 1234 from the record is filled up with zeros to six digits.
    EXPECT_EQ(events[1].ObjectID, "001234");
    EXPECT_EQ(events[1].SIABlockType, "N");
}

TEST_F(DecodersEndToEnd, SurGardOverASerialLine)
{
    PtyPair line;
    ASSERT_TRUE(line.ok());
    cPort* port = serialPort(line, 13);
    ASSERT_NE(port, nullptr);
    // Four records, each ended by \x14, go out in one write, so the decoder has to split them
    // itself. Each gets its own answer in order: three \x06, then \x15 for the junk.
    ASSERT_TRUE(line.send("1013           @\x14" "50A3x181234R13001007\x14" "0000A05\x14" "Zjunk\x14"));
    EXPECT_EQ(readFrom(line, 4), "\x06\x06\x06\x15");
    ASSERT_TRUE(pump([&] { return events.size() == 3; }));
    // The code is put together from the second record in a new order: the account 1234, then 18,
    // then 3 for the letter R, then 13001007.
    EXPECT_EQ(events[0].DefaultAlarmCode, "1234183" "13001007");
    EXPECT_EQ(events[0].DefaultPrio, 3);
    EXPECT_EQ(events[1].ExtraText, "COM#1 Absent");
    EXPECT_EQ(events[2].DefaultAlarmCode, "00000000");
}

TEST_F(DecodersEndToEnd, GoogolOverATcpServerPortWithItsClock)
{
    QTcpSocket peer;
    cPort* port = tcpServerPort(1, peer);
    ASSERT_NE(port, nullptr);
    // The first five bytes are year, month, day, hour and minute as plain numbers: 15 March 2024,
    // 09:30. With the six bytes after them and the nine characters of text, the data is 20 bytes
    // long.
    const std::string data = byte(24) + byte(3) + byte(15) + byte(9) + byte(30) + byte(0) + byte(0) + byte(0) + byte(0) +
                             byte(0x15) + byte(0) + "4711 Fire";
    // The third byte, 0x85, is expected back after the \x06. googolFrame() sends 0 in that place,
    // and there the answer is \x06 alone. The last byte before the data is the data's length, here
    // 20.
    std::string f = "\x01" "0" + byte(0x85) + byte(0) + byte(0) + byte(static_cast<int>(data.size())) + data;
    // The CRC covers the whole frame so far, including the leading \x01, and is appended with the
    // high byte first.
    const int32_t crc = CRC16(f, static_cast<int32_t>(f.size()));
    f += byte((crc >> 8) & 0xFF) + byte(crc & 0xFF);
    peer.write(f.data(), qint64(f.size()));
    EXPECT_EQ(readFrom(peer, 2), "\x06\x85");
    ASSERT_TRUE(pump([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0].DefaultAlarmCode, "4711");
    EXPECT_EQ(events[0].ExtraText, "Fire");
    EXPECT_EQ(events[0].TranslationNumberToUse, 12);

    port->SetClockInGoogolT1();
    // After the T come date and time in two-digit groups, 24 03 15 10 00 00, and then 04 for the
    // weekday, counted from Monday as 0. With \x02, T and \x03 that makes 17 bytes.
    EXPECT_EQ(readFrom(peer, 17), "\x02T24031510000004\x03");  // a Friday
}

TEST_F(DecodersEndToEnd, Ded02OverATcpClientPort)
{
    QTcpServer receiver;
    // Port 0 lets the system choose a free port. The server must listen before the settings are
    // written, because they need the number chosen.
    ASSERT_TRUE(receiver.listen(QHostAddress::LocalHost, 0));
    writePort("C", "PortType=TCPC\r\nPortSetting=127.0.0.1\r\nPortNumber=" + std::to_string(receiver.serverPort()) +
                       "\r\nMessageFormat=4\r\n");
    cPort* port = addPort("C");
    ASSERT_NE(port, nullptr);
    port->OpenPort();
    ASSERT_TRUE(pump([&] { return receiver.hasPendingConnections(); }));
    // Qt makes the socket a child of the server. The unique_ptr is declared after receiver and so
    // is destroyed first, which takes the socket off its parent before the server deletes its
    // children.
    std::unique_ptr<QTcpSocket> peer(receiver.nextPendingConnection());
    // For an outgoing connection, OpenPort is called again and again until it returns true, so it
    // has to tolerate repeated calls while the connection is being set up.
    ASSERT_TRUE(pump([&] { return port->OpenPort(); }));

    // The third byte counts the body and its two checksum bytes: 13 bytes before the text, 4 of
    // text and 2 of checksum make 19, written as 15 + 4. A longer text must raise this number.
    const std::string body = byte(0) + byte(0) + byte(15 + 4) + "P" + byte(24) + byte(3) + byte(15) + byte(9) +
                             byte(59) + "1" + "5" + byte(0x20) + byte(0) + "1234";
    const std::string t = "\x02" + body + Sum16Checksum(body) + "\x03";
    const std::string sent = "\x02VAVIZEROZ\x03\x05" + t;
    peer->write(sent.data(), qint64(sent.size()));
    // The last two bytes before \x03 are the checksum, high byte first: 12 + 73 for the I + 24 + 3
    // + 15 + 10 = 137. The 12 is again the body of 10 bytes plus the checksum. This reply has 14
    // bytes, and the \x06 for the alarm makes 15.
    const std::string timeReply = "\x02" + byte(0) + byte(0) + byte(12) + "I" + byte(24) + byte(3) + byte(15) +
                                  byte(10) + byte(0) + byte(0) + byte(0) + byte(137) + "\x03";
    EXPECT_EQ(readFrom(*peer, 15), timeReply + "\x06");
    ASSERT_TRUE(pump([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0].DefaultAlarmCode, "1234");
    EXPECT_EQ(events[0].LineCardNumber, "1");
    EXPECT_TRUE(port->m_ThisPortIsConnectedToVAVizeroz);
}

TEST_F(DecodersEndToEnd, TextOverUdp)
{
    const quint16 udpPort = freeUdpPort();
    ASSERT_NE(udpPort, 0);
    writePort("U", "PortType=UDP\r\nPortSetting=127.0.0.1\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                       std::to_string(udpPort) + "\r\nMessageFormat=2\r\n");
    cPort* port = addPort("U");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->OpenPort());
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress::LocalHost, 0));
    sender.writeDatagram("\x02" "123 Door open\x03", QHostAddress::LocalHost, udpPort);
    // The second telegram is spread over two datagrams, so the decoder has to keep the unfinished
    // part until \x03 arrives.
    sender.writeDatagram("\x02" "124 ", QHostAddress::LocalHost, udpPort);
    sender.writeDatagram("Window\x03", QHostAddress::LocalHost, udpPort);
    ASSERT_TRUE(pump([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0].DefaultAlarmCode, "123");
    EXPECT_EQ(events[0].ExtraText, "Door open");
    EXPECT_EQ(events[1].ExtraText, "Window");
    // The condition is never true, so this simply runs the event loop for 50 ms and gives an
    // unwanted answer time to arrive.
    pump([] { return false; }, 50);
    EXPECT_FALSE(sender.hasPendingDatagrams());  // the format answers nothing
}

TEST_F(DecodersEndToEnd, SosAccessAndAptusMiniOverATcpServerPort)
{
    // The intake stores every alarm here.
    SetAppendAlarmHookForTests([this](const AppendAlarmArgs& a) {
        events.push_back(a);
        auto alarm = std::make_shared<cAlarm>();
        // No file is written by this hook, so it sets the stored mark itself.
        alarm->m_IsStored = true;
        s().AlarmCollection.push_back(alarm);
    });
    for (const int format : {6, 7}) {
        SCOPED_TRACE(format);
        const bool aptus = format == 7;
        // Both formats share the events list, and the checks below expect exactly one entry at
        // index 0.
        events.clear();
        QTcpSocket peer;
        cPort* port = tcpServerPort(format, peer);
        ASSERT_NE(port, nullptr);
        const std::string request = "<LarmTelegram><Anvandare>U</Anvandare><LarmTyp>3</LarmTyp><LarmId>77</LarmId>"
                                    "<TillaggsInfo>Fall</TillaggsInfo></LarmTelegram>";
        peer.write(request.data(), qint64(request.size()));
        // The port closes the connection after its answer. Waiting for that means the whole reply
        // has arrived, and Qt still lets it be read from the closed socket.
        ASSERT_TRUE(pump([&] { return peer.state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_EQ(peer.readAll().toStdString(),
                  "<larmtelegramkvittens><larmid>77</larmid><status>0</status></larmtelegramkvittens>");
        ASSERT_EQ(events.size(), 1u);
        // The two formats use the same request with the fields swapped: format 6 takes LarmId as
        // the code and TillaggsInfo as the text, format 7 the other way round.
        EXPECT_EQ(events[0].DefaultAlarmCode, aptus ? "Fall" : "77");
        EXPECT_EQ(events[0].ExtraText, aptus ? "77" : "Fall");
        EXPECT_EQ(events[0].TranslationNumberToUse, aptus ? 30 : 24);
        EXPECT_EQ(events[0].Originator, "U");
        EXPECT_EQ(events[0].DefaultType, 3);
        EXPECT_EQ(events[0].PortObject, port);
    }
}

TEST_F(DecodersEndToEnd, SosAccessV4ThroughTheRealIntake)
{
    // No hook: the alarm goes all the way to its file, and only then is it
    // answered with status 0.
    SetAppendAlarmHookForTests({});
    MakeDir(dir.path() + "Data/Events");
    MakeDir(dir.path() + "AlarmFiles");
    InstallAlarmListViews(s());
    QTcpSocket peer;
    cPort* port = tcpServerPort(9, peer, "XMLPassword=letmein\r\n");
    ASSERT_NE(port, nullptr);
    // A ping and an alarm travel in one write. Both must be answered, in this order and each with
    // its own XML declaration, before the connection closes.
    const std::string request =
        "<?xml version=\"1.0\"?><PingRequest><Reference>P</Reference><Authentication>letmein</Authentication>"
        "</PingRequest><AlarmRequest><Reference>R7</Reference><Authentication>letmein</Authentication>"
        "<TransmitterCode>123456</TransmitterCode><EventCode>10</EventCode><EventText>Help</EventText></AlarmRequest>";
    peer.write(request.data(), qint64(request.size()));
    ASSERT_TRUE(pump([&] { return peer.state() == QAbstractSocket::UnconnectedState; }));
    const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    EXPECT_EQ(peer.readAll().toStdString(),
              head + "<pingresponse><reference>P</reference><status>0</status><info>OK</info>"
                     "<arrivaltime>2024-03-15 10:00:00.666</arrivaltime></pingresponse>" +
                  head + "<alarmresponse><reference>R7</reference><status>0</status><info>OK</info></alarmresponse>");
    ASSERT_FALSE(s().AlarmCollection.empty());
    const cAlarm& stored = *s().AlarmCollection.back();
    EXPECT_TRUE(stored.m_IsStored);
    // The password sent with the request must not end up in the stored alarm: the originator is
    // masked, and the extra text must not contain it.
    EXPECT_EQ(stored.m_Originator, "****");
    EXPECT_EQ(stored.m_ExtraText.find("letmein"), std::string::npos);

    // A wrong credential on a new connection: refused, nothing stored.
    const size_t before = s().AlarmCollection.size();
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, quint16(port->m_PortNumber));
    ASSERT_TRUE(second.waitForConnected(PatientMs));
    // The same port object serves the second connection, so the index is read again and the
    // control's state is awaited before anything is written.
    const int16_t idx = port->m_CommObjectIndex;
    ASSERT_TRUE(pump([&] { return portControls().server(idx)->State() == SocketControl::sckConnected; }));
    const std::string wrong = "<AlarmRequest><Reference>R8</Reference><Authentication>guess</Authentication>"
                              "<TransmitterCode>123456</TransmitterCode></AlarmRequest>";
    second.write(wrong.data(), qint64(wrong.size()));
    ASSERT_TRUE(pump([&] { return second.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(second.readAll().toStdString(),
              head + "<alarmresponse><reference>R8</reference><status>3</status><info>Not authorized</info></alarmresponse>");
    EXPECT_EQ(s().AlarmCollection.size(), before);
}


// A telegram whose alarm cannot be written to its file is not confirmed, so
// the receiver keeps it and sends it again; once the file can be written,
// the same telegram is confirmed.
struct UnstoredCase {
    const char* name;
    int format;
    std::string telegram;
    std::string confirmed;  // the positive answer
    std::string refused;    // the answer while the file cannot be written
};
// GoogleTest finds this function through the namespace of its argument and prints the case's name
// instead of the raw bytes of the struct.
void PrintTo(const UnstoredCase& c, std::ostream* os) { *os << c.name; }

std::string robofonTelegram()
{
    std::string t = "\x02" "00P2403151000" "\x35" "0 1234AB \x03";
    return t + static_cast<char>(XorChecksum(std::string_view(t).substr(1)));
}
std::string ded02Telegram()
{
    // Thirteen characters of data give a length byte of 13 + 15 = 28, by the same rule as in the
    // Ded02OverATcpClientPort test.
    const std::string data = "1234E13001003";
    const std::string body = byte(0) + byte(0) + byte(static_cast<int>(data.size()) + 15) + "P" + byte(24) + byte(3) +
                             byte(14) + byte(8) + byte(30) + "35" + byte(0x20) + byte(0) + data;
    return "\x02" + body + Sum16Checksum(body) + "\x03";
}
std::string googolFrame()
{
    const std::string data = byte(24) + byte(3) + byte(15) + byte(9) + byte(30) + byte(15) + byte(0) + byte(0) +
                             byte(0) + byte(0x15) + byte(0) + "42 Door";
    std::string f = "\x01" "0" + byte(0) + byte(0) + byte(0) + byte(static_cast<int>(data.size())) + data;
    const int32_t crc = CRC16(f, static_cast<int32_t>(f.size()));
    return f + byte((crc >> 8) & 0xFF) + byte(crc & 0xFF);
}

class UnstoredAlarm : public DecodersEndToEnd, public ::testing::WithParamInterface<UnstoredCase> {};

TEST_P(UnstoredAlarm, IsNotConfirmedUntilItsFileIsWritten)
{
    const UnstoredCase& c = GetParam();
    SetAppendAlarmHookForTests({});
    MakeDir(dir.path() + "AlarmFiles");
    InstallAlarmListViews(s());
    // A file where the alarm files' folder belongs: no alarm file can be
    // written, whoever runs the test.
    dir.write("Data/Events", "not a folder");

    QTcpSocket peer;
    cPort* port = tcpServerPort(c.format, peer);
    ASSERT_NE(port, nullptr);
    // The notice is a running count that may already be above zero, so only its rise is judged.
    const uint64_t refusedBefore = AlarmRoomNotice().refused;
    peer.write(c.telegram.data(), qint64(c.telegram.size()));
    // Counted in the operator's notice as it is refused.
    ASSERT_TRUE(pump([&] { return AlarmRoomNotice().refused > refusedBefore; }));
    // For a format without a negative answer the expected size is 0 and this returns at once. The
    // wait of 200 ms that follows is then what would catch an answer that should not come.
    std::string refused = readFrom(peer, c.refused.size());
    pump([] { return false; }, 200);  // nothing more follows
    refused += peer.readAll().toStdString();
    EXPECT_EQ(refused, c.refused);
    // Nothing of the refused alarm stays: a copy kept in the lists would be
    // written by its next change, beside the copy the repetition brings.
    EXPECT_TRUE(s().AlarmCollection.empty());

    // The file has to go first, because a folder cannot be created at a path that a file occupies.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir.path() + "Data/Events")));
    MakeDir(dir.path() + "Data/Events");
    // The XML formats close the connection after each answer.
    QTcpSocket again;
    QTcpSocket* sender = &peer;
    // The wait above also gave a disconnection time to be noticed, so the state is reliable here.
    // Formats that keep the connection repeat the telegram on the same socket.
    if (peer.state() != QAbstractSocket::ConnectedState) {
        again.connectToHost(QHostAddress::LocalHost, quint16(port->m_PortNumber));
        ASSERT_TRUE(again.waitForConnected(PatientMs));
        const int16_t idx = port->m_CommObjectIndex;
        ASSERT_TRUE(pump([&] { return portControls().server(idx)->State() == SocketControl::sckConnected; }));
        sender = &again;
    }
    sender->write(c.telegram.data(), qint64(c.telegram.size()));
    EXPECT_EQ(readFrom(*sender, c.confirmed.size()), c.confirmed);
    ASSERT_EQ(s().AlarmCollection.size(), 1u) << "the telegram sent again is the only alarm";
    const cAlarm& last = *s().AlarmCollection.back();
    EXPECT_TRUE(last.m_IsStored);
    EXPECT_TRUE(FileExists(EventFilePath(last.m_FilePointer)));
    // Exactly one file shows that the refused attempt left nothing behind that was written later.
    EXPECT_EQ(ListFiles(dir.path() + "Data/Events", "*.eve").size(), 1u);
}

// Each case gives the telegram, the positive answer and the answer on failure. The SosAccessV4
// request carries no Authentication because this test sets no XMLPassword. The names become part
// of the test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, UnstoredAlarm,
    ::testing::Values(UnstoredCase{"SurGardContactId", 13, "5011 181234E13001015\x14", "\x06", "\x15"},
                      UnstoredCase{"Robofon", 0, robofonTelegram(), "\x06", "\x15"},
                      UnstoredCase{"Ded02", 4, ded02Telegram(), "\x06", "\x15"},
                      // The format has no negative answer: the frame stays unanswered.
                      UnstoredCase{"GoogolT1", 1, googolFrame(), "\x06", ""},
                      UnstoredCase{"SosAccessV4", 9,
                                   "<AlarmRequest><Reference>R1</Reference><TransmitterCode>1</TransmitterCode>"
                                   "</AlarmRequest>",
                                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><alarmresponse><reference>R1"
                                   "</reference><status>0</status><info>OK</info></alarmresponse>",
                                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><alarmresponse><reference>R1"
                                   "</reference><status>99</status><info>Not stored</info></alarmresponse>"}),
    [](const ::testing::TestParamInfo<UnstoredCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::test
