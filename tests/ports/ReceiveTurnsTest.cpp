// A port decodes what it receives a turn of the event loop at a time: many
// records in one write become the same events, in the same order and with
// the same answers as in one go, whatever the transport; what waits stays
// in the socket or, read, on disk; a stop between turns loses and repeats
// nothing.
#include "GoogolFrames.h"
#include "PortsFixture.h"
#include "PtyPair.h"

#include "foundation/SlicedJob.h"
#include "platform/files/FileEntries.h"
#include "platform/files/TextLines.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <csignal>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>

namespace orvane::test {
namespace {

enum class Transport { TcpServer, Udp, Serial };

struct TurnCase {
    const char* name;
    Transport transport;
    int format;
    std::string more;  // further [General] lines of the port
    std::string bytes;
    int answers;  // answer bytes the sender gets back
};
void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

std::string textLines(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += std::to_string(4700000 + i) + " Door " + std::to_string(i) + "\n";
    return text;
}

std::string surGardRecords(int n)
{
    std::string text;
    char record[48];
    for (int i = 0; i < n; ++i) {
        std::snprintf(record, sizeof record, "5011 18%06dE13001%03d\x14", 100000 + i, i);
        text += record;
    }
    return text;
}

// Googol event frames (answered) and text telegrams (never answered), one
// after the other.
std::string googolRecords(int n)
{
    std::string bytes;
    for (int i = 0; i < n; ++i)
        bytes += i % 2 == 0 ? frame(eventData(0x12, std::to_string(4700000 + i) + " Fire"))
                            : "\x02" + std::to_string(4700000 + i) + " Smoke\x03";
    return bytes;
}

// Which of those records get no answer.
bool textTelegrams(size_t record) { return record % 2 == 1; }
bool none(size_t) { return false; }
bool every(size_t) { return true; }

std::string modemLines(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "+CLIP: \"07012345" + std::to_string(10 + i) + "\",129,,,,0\r\n";
    return text;
}

// A look at each event that uses a test's own variables goes with them (the
// port may decode on after the test).
struct LookGoes {
    std::function<void(size_t)>& look;
    ~LookGoes() { look = {}; }
};

class ReceiveTurnsTest : public PortsFixture {
protected:
    void SetUp() override
    {
        PortsFixture::SetUp();
        // The real decoders, and every turn one record.
        SetFramedDecoderForTests({});
        SetReceiveTurnShareForTests(1, 0);
        // What the hook posts while an event is handed on runs before the
        // port's next turn: a look between two turns.
        SetAppendAlarmHookForTests([this](const AppendAlarmArgs& a) {
            events.push_back(a);
            if (onEvent)
                onEvent(events.size());
        });
    }
    void TearDown() override
    {
        SetReceiveTurnShareForTests(0, 0);
        PortsFixture::TearDown();
    }

    // The events of the bytes decoded in one go by a port of that format.
    std::vector<std::string> inOneGo(int format, const std::string& more, const std::string& bytes)
    {
        writePort("OneGo", "PortType=TCPS\r\nPortNumber=1\r\nMessageFormat=" + std::to_string(format) + "\r\n" + more);
        auto port = std::make_shared<cPort>();
        EXPECT_TRUE(port->InitializePort("OneGo"));
        events.clear();
        if (port->m_IsFramedFormat) {
            port->ParseAlarmBuffer(bytes);
        } else {
            for (const std::string& line : SplitLines(bytes))
                port->ParseGSMLine(line);
        }
        std::vector<std::string> codes = codesOfEvents();
        events.clear();
        return codes;
    }
    std::vector<std::string> codesOfEvents() const
    {
        std::vector<std::string> codes;
        for (const AppendAlarmArgs& a : events)
            codes.push_back(a.DefaultAlarmCode + "|" + a.ExtraText + "|" + a.LineCardNumber);
        return codes;
    }

    // A port of the case's transport and format, open, with its sender.
    cPort* openPort(const TurnCase& c)
    {
        const std::string format = "MessageFormat=" + std::to_string(c.format) + "\r\n" + c.more;
        switch (c.transport) {
        case Transport::TcpServer: {
            const quint16 number = quint16(FreeTcpPort());
            writePort("P", "PortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" + std::to_string(number) +
                               "\r\n" + format);
            cPort* port = addPort("P");
            port->OpenPort();
            tcp = std::make_unique<QTcpSocket>();
            tcp->connectToHost(QHostAddress::LocalHost, number);
            if (!tcp->waitForConnected(PatientMs))
                return nullptr;
            const int16_t index = port->m_CommObjectIndex;
            if (!pump([&] { return portControls().server(index)->State() == SocketControl::sckConnected; }))
                return nullptr;
            return port;
        }
        case Transport::Udp: {
            udpNumber = freeUdpPort();
            // The port's remote host sends from the port's number and gets
            // the answers there.
            writePort("P", "PortType=UDP\r\nBindSocketToAddress=127.0.0.1\r\nPortSetting=127.0.0.2\r\nPortNumber=" +
                               std::to_string(udpNumber) + "\r\n" + format);
            cPort* port = addPort("P");
            port->OpenPort();
            udp = std::make_unique<QUdpSocket>();
            if (!udp->bind(QHostAddress("127.0.0.2"), udpNumber))
                return nullptr;
            return port;
        }
        case Transport::Serial:
            line = std::make_unique<PtyPair>();
            if (!line->ok())
                return nullptr;
            cPort* port = addSerialPort("P", 1, line->device(), "PortSetting=9600,N,8,1\r\n" + format);
            if (port && !port->OpenPort())
                return nullptr;
            return port;
        }
        return nullptr;
    }
    void send(Transport transport, const std::string& bytes)
    {
        switch (transport) {
        case Transport::TcpServer:
            tcp->write(bytes.data(), qint64(bytes.size()));
            tcp->flush();
            break;
        case Transport::Udp:
            udp->writeDatagram(bytes.data(), qint64(bytes.size()), QHostAddress::LocalHost, udpNumber);
            break;
        case Transport::Serial:
            line->send(bytes, [] { pumpUntil([] { return false; }, 2); });
            break;
        }
    }
    std::string answers(Transport transport)
    {
        if (transport == Transport::TcpServer) {
            tcp->waitForReadyRead(0);
            received += tcp->readAll().toStdString();
        } else if (transport == Transport::Udp) {
            while (udp->hasPendingDatagrams())
                received += udp->receiveDatagram().data().toStdString();
        } else {
            received += line->receive();
        }
        return received;
    }

    // Between two turns, after the event numbered n (from 1) was handed on.
    void betweenTurnsAfter(size_t n, std::function<void()> look)
    {
        onEvent = [n, look = std::move(look)](size_t count) {
            if (count == n)
                QTimer::singleShot(0, look);
        };
    }
    // What the stop does with a port.
    void stop(cPort& port)
    {
        s().ShuttingDown = true;
        StopSlicedJobs();
        port.ClosePort();
        port.KeepUndecodedInput();
    }

    // Sends the case's bytes and stops between two turns, after the event
    // numbered n; false when the stop did not come.
    bool sendAndStopAfter(cPort& port, const TurnCase& c, size_t n)
    {
        bool stopped = false;
        betweenTurnsAfter(n, [&] {
            stop(port);
            stopped = true;
        });
        send(c.transport, c.bytes);
        return pump([&] { return stopped; });
    }

    // The next start's port plays back what the stop kept, from its opening
    // on, as a whole: true once it is read to its end and decoded, however
    // much of it was taken (what it took is the caller's check).
    bool playedBack(cPort& port)
    {
        EXPECT_TRUE(port.ReceivingInTurns()) << "the port did not begin with the input kept at the stop";
        return pump([&] { return !port.ReceivingInTurns(); });
    }

    std::function<void(size_t)> onEvent;
    std::unique_ptr<QTcpSocket> tcp;
    std::unique_ptr<QUdpSocket> udp;
    quint16 udpNumber = 0;
    std::unique_ptr<PtyPair> line;
    std::string received;
};

class ReceiveTurnsCase : public ReceiveTurnsTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(ReceiveTurnsCase, ManyRecordsInOneWriteBecomeTheEventsOfOneGoTurnByTurn)
{
    const TurnCase& c = GetParam();
    const std::vector<std::string> expected = inOneGo(c.format, c.more, c.bytes);
    ASSERT_GT(expected.size(), 10u);

    cPort* port = openPort(c);
    ASSERT_NE(port, nullptr);
    size_t afterTheFirstTurn = 0;
    betweenTurnsAfter(1, [&] { afterTheFirstTurn = events.size(); });
    send(c.transport, c.bytes);
    // The first turn comes with the data; the rest follow turn by turn.
    ASSERT_TRUE(pump([&] { return events.size() >= expected.size(); })) << events.size() << " events";
    EXPECT_EQ(afterTheFirstTurn, 1u) << "one record a turn";
    pump([&] { return !port->ReceivingInTurns() && !port->m_ReceiveTurns.Running(); });
    EXPECT_EQ(codesOfEvents(), expected);
    ASSERT_TRUE(pump([&] { return answers(c.transport).size() >= size_t(c.answers); }));
    EXPECT_EQ(answers(c.transport), std::string(size_t(c.answers), '\x06'));
}

INSTANTIATE_TEST_SUITE_P(
    Transports, ReceiveTurnsCase,
    ::testing::Values(
        TurnCase{"TextLinesOverTcp", Transport::TcpServer, 2, "WrapWithSTXETX=0\r\n", textLines(60), 0},
        TurnCase{"TextLinesInOneDatagram", Transport::Udp, 2, "WrapWithSTXETX=0\r\n", textLines(60), 0},
        TurnCase{"TextLinesOverASerialLine", Transport::Serial, 2, "WrapWithSTXETX=0\r\n", textLines(60), 0},
        TurnCase{"SurGardRecordsOverTcp", Transport::TcpServer, 13, "", surGardRecords(40), 40},
        TurnCase{"SurGardRecordsInOneDatagram", Transport::Udp, 13, "", surGardRecords(40), 40},
        TurnCase{"SurGardRecordsOverASerialLine", Transport::Serial, 13, "", surGardRecords(40), 40},
        TurnCase{"ModemLinesOverTcp", Transport::TcpServer, 3, "", modemLines(30), 0}),
    [](const ::testing::TestParamInfo<TurnCase>& i) { return std::string(i.param.name); });

// Between two turns, what the port has not decoded waits outside its
// memory, and it holds a receive buffer of it at most: an answered kind's
// waits in the socket (its sender gives again what got no answer), what a
// kind without answers has read is on disk in its kept input, which goes
// once it is decoded.
struct WaitCase {
    const char* name;
    Transport transport;
    int format;
    std::string more;
    std::string bytes;
    size_t events;
    bool kept;  // on disk; else in the socket
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WhatWaits : public ReceiveTurnsTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WhatWaits, IsInTheSocketOrOnDiskNotInThePortsMemory)
{
    const WaitCase& c = GetParam();
    cPort* port = openPort(TurnCase{c.name, c.transport, c.format, c.more, c.bytes, 0});
    ASSERT_NE(port, nullptr);
    bool looked = false;
    bool inTheSocket = false;
    size_t inTheDecoder = 0;
    size_t inTheQueue = 0;
    int64_t onDisk = -1;
    betweenTurnsAfter(1, [&] {
        looked = true;
        inTheSocket = c.transport == Transport::TcpServer && portControls().server(port->m_CommObjectIndex)->DataWaiting();
        inTheDecoder = port->UnfinishedText().size();
        inTheQueue = port->m_ReceivedPiecesBytes;
        onDisk = FileSize(dir.path() + "Data/P.Received");
    });
    send(c.transport, c.bytes);
    ASSERT_TRUE(pump([&] { return events.size() >= c.events; })) << events.size();
    ASSERT_TRUE(looked);
    EXPECT_LE(inTheDecoder, size_t(cPort::ReceiveBufferSize));
    EXPECT_EQ(inTheQueue, 0u);
    if (c.kept) {
        EXPECT_FALSE(inTheSocket) << "what the port read is kept as it is read";
        EXPECT_GT(onDisk, 0) << "what the port read and did not decode is on disk";
    } else {
        EXPECT_TRUE(inTheSocket);
        EXPECT_LT(onDisk, 0) << "an answered sender gives again what got no answer: nothing is kept";
    }
    EXPECT_TRUE(pump([&] { return !port->ReceivingInTurns() && !port->m_ReceiveTurns.Running(); }));
    EXPECT_EQ(events.size(), c.events);
    EXPECT_FALSE(dir.exists("Data/P.Received")) << "kept until decoded, then gone";
}

INSTANTIATE_TEST_SUITE_P(
    Transports, WhatWaits,
    ::testing::Values(WaitCase{"TextLinesOverTcp", Transport::TcpServer, 2, "WrapWithSTXETX=0\r\n", textLines(2000), 2000, true},
                      WaitCase{"TextLinesInOneDatagram", Transport::Udp, 2, "WrapWithSTXETX=0\r\n", textLines(2000), 2000, true},
                      WaitCase{"SurGardRecordsOverTcp", Transport::TcpServer, 13, "", surGardRecords(400), 400, false}),
    [](const ::testing::TestParamInfo<WaitCase>& i) { return std::string(i.param.name); });

// A connection is read ahead of the decoding only so far: past that the
// rest waits in the system, and the sender is held back.
TEST_F(ReceiveTurnsTest, AConnectionIsReadAheadOnlySoFar)
{
    const TurnCase c{"", Transport::TcpServer, 2, "WrapWithSTXETX=0\r\n", textLines(150000), 0};
    ASSERT_GT(c.bytes.size(), 2 * cPort::KeptReadAhead);
    cPort* port = openPort(c);
    ASSERT_NE(port, nullptr);
    size_t most = 0;
    size_t reached = 0;  // events when the read-ahead came to its bound
    const LookGoes goes(onEvent);
    onEvent = [&](size_t n) {
        most = std::max(most, port->KeptInputWaiting() + port->m_ReceivedPiecesBytes);
        if (reached == 0 && most >= cPort::KeptReadAhead - size_t(cPort::ReceiveBufferSize))
            reached = n;
    };
    send(c.transport, c.bytes);
    // Two thousand lines later (a receive buffer a turn would have read
    // megabytes more by then), the sender is still held back.
    ASSERT_TRUE(pump([&] { return reached > 0 && events.size() >= reached + 2000; }))
        << events.size() << " lines, " << most << " bytes ahead";
    int unacknowledged = 0;
    ASSERT_EQ(::ioctl(int(tcp->socketDescriptor()), SIOCOUTQ, &unacknowledged), 0);
    EXPECT_GT(unacknowledged, 0) << "the sender is held back";
    EXPECT_LE(most, cPort::KeptReadAhead + size_t(cPort::ReceiveBufferSize));
}

// A disk that takes nothing more: what the port read waits in memory,
// bounded, the connection is read no further ahead than the decoding goes,
// every line is decoded once and in order, and the system log says so once.
TEST_F(ReceiveTurnsTest, WhatCannotBeKeptOnDiskWaitsInMemoryAndIsDecodedOnce)
{
    const TurnCase c{"", Transport::TcpServer, 2, "WrapWithSTXETX=0\r\n", textLines(6000), 0};
    const std::vector<std::string> expected = inOneGo(c.format, c.more, c.bytes);
    cPort* port = openPort(c);
    ASSERT_NE(port, nullptr);
    // No file grows past a line or two more than the system log holds now:
    // a kept input of a receive buffer cannot be written.
    int64_t largest = 0;
    for (const std::string& f : ListFiles(dir.path() + "LogFiles", "*"))
        largest = std::max(largest, FileSize(dir.path() + "LogFiles/" + f));
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{rlim_t(largest + 512), before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    size_t most = 0;
    const LookGoes goes(onEvent);
    onEvent = [&](size_t) { most = std::max(most, port->m_ReceivedPiecesBytes + port->UnfinishedText().size()); };
    send(c.transport, c.bytes);
    const bool all = pump([&] { return events.size() >= expected.size(); });
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    ASSERT_TRUE(all) << events.size();
    EXPECT_FALSE(dir.exists("Data/P.Received"));
    EXPECT_EQ(codesOfEvents(), expected);
    EXPECT_LE(most, 2 * size_t(cPort::ReceiveBufferSize)) << "read no further ahead than it decodes";
    EXPECT_EQ(count(logText(), "could not keep what it read and has not decoded"), 1u) << logText();
}

// A modem's answer collected while its lines wait on disk holds each byte
// the modem sent once: what the decoder held as the file was made is not
// collected again as it comes back from the file.
TEST_F(ReceiveTurnsTest, AModemAnswerCollectedThroughTheKeptInputHoldsEachByteOnce)
{
    const TurnCase c{"", Transport::TcpServer, 3, "", modemLines(400), 0};
    const size_t expected = inOneGo(c.format, c.more, c.bytes).size();
    cPort* port = openPort(c);
    ASSERT_NE(port, nullptr);
    port->m_CollectModemResponse = true;
    bool kept = false;
    betweenTurnsAfter(2, [&] { kept = dir.exists("Data/P.Received"); });
    send(c.transport, c.bytes);
    ASSERT_TRUE(pump([&] { return events.size() >= expected; })) << events.size();
    EXPECT_TRUE(pump([&] { return !port->ReceivingInTurns() && !port->m_ReceiveTurns.Running(); }));
    EXPECT_TRUE(kept) << "the lines waited on disk";
    EXPECT_EQ(port->m_AlarmBuffer.str(), c.bytes);
    port->m_CollectModemResponse = false;
}

// More than a turn reads: the stop reads the connection to its end.
TEST_F(ReceiveTurnsTest, AStopBetweenTurnsKeepsUnansweredTextForTheNextStart)
{
    const TurnCase c{"", Transport::TcpServer, 2, "WrapWithSTXETX=0\r\n", textLines(500), 0};
    ASSERT_GT(c.bytes.size(), 2u * size_t(cPort::ReceiveBufferSize));
    const std::vector<std::string> expected = inOneGo(c.format, c.more, c.bytes);
    cPort* port = openPort(c);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(sendAndStopAfter(*port, c, 5));
    const size_t before = events.size();
    ASSERT_LT(before, expected.size()) << "the decoding was over before the stop";
    EXPECT_TRUE(dir.exists("Data/P.Received"));

    // The next start: the port decodes what was kept before anything else.
    s().ShuttingDown = false;
    s().PortCollection.clear();
    cPort* again = addPort("P");
    ASSERT_NE(again, nullptr);
    again->OpenPort();
    ASSERT_TRUE(playedBack(*again));
    EXPECT_EQ(codesOfEvents(), expected) << "the lines kept at the stop, which get no answer, are all taken";
    EXPECT_FALSE(dir.exists("Data/P.Received")) << "kept until decoded, then gone";
}

TEST_F(ReceiveTurnsTest, AStopBetweenTurnsLeavesAnsweredRecordsToTheirSender)
{
    const TurnCase c{"", Transport::TcpServer, 13, "", surGardRecords(40), 40};
    cPort* port = openPort(c);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(sendAndStopAfter(*port, c, 5));
    // Each record decoded was answered; the others get no answer and come
    // again from the receiver.
    EXPECT_FALSE(dir.exists("Data/P.Received"));
    pump([&] { return answers(c.transport).size() >= events.size(); });
    EXPECT_EQ(answers(c.transport), std::string(events.size(), '\x06'));
    EXPECT_LT(events.size(), 40u);
}

// Googol's text telegrams get no answer, its frames do: a stop keeps what
// was not decoded, and the next start takes the text telegrams of it and
// leaves the frames, whose answer could not reach their receiver, to be
// sent again.
TEST_F(ReceiveTurnsTest, AStopBetweenTurnsKeepsGoogolTextTelegramsAndLeavesItsFramesToTheReceiver)
{
    const TurnCase c{"", Transport::TcpServer, 1, "", googolRecords(40), 0};
    const std::vector<std::string> all = inOneGo(c.format, c.more, c.bytes);
    ASSERT_EQ(all.size(), 40u);
    cPort* port = openPort(c);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(sendAndStopAfter(*port, c, 5));
    const size_t before = events.size();
    ASSERT_LT(before, all.size()) << "the decoding was over before the stop";
    EXPECT_TRUE(dir.exists("Data/P.Received"));
    pump([&] { return answers(c.transport).size() >= (before + 1) / 2; });
    EXPECT_EQ(answers(c.transport), std::string((before + 1) / 2, '\x06')) << "each frame decoded was answered";

    s().ShuttingDown = false;
    s().PortCollection.clear();
    cPort* again = addPort("P");
    ASSERT_NE(again, nullptr);
    again->OpenPort();
    std::vector<std::string> expected(all.begin(), all.begin() + std::ptrdiff_t(before));
    for (size_t i = before; i < all.size(); ++i)
        if (textTelegrams(i))
            expected.push_back(all[i]);
    ASSERT_TRUE(playedBack(*again));
    EXPECT_EQ(codesOfEvents(), expected) << "the text telegrams kept at the stop, which get no answer, are all taken";
    EXPECT_FALSE(dir.exists("Data/P.Received"));
}

// A newer connection takes a Googol port over while what the older one
// brought waits on disk: the older's text is decoded to its end first (its
// frames, whose answers can no longer reach their receiver, are not taken),
// then the newer's frame, answered on the newer connection.
TEST_F(ReceiveTurnsTest, WhatWaitsOnDiskIsAnsweredOnTheConnectionThatBroughtIt)
{
    // More than the first receive buffer: the rest is read after the file
    // was made.
    const TurnCase c{"", Transport::TcpServer, 1, "", googolRecords(400), 0};
    ASSERT_GT(c.bytes.size(), 2 * size_t(cPort::ReceiveBufferSize));
    const std::vector<std::string> older = inOneGo(c.format, c.more, c.bytes);
    ASSERT_EQ(older.size(), 400u);
    const std::string record = frame(eventData(0x12, "4799999 Fire"));
    const std::string newerEvent = inOneGo(c.format, c.more, record).front();
    cPort* port = openPort(c);
    ASSERT_NE(port, nullptr);
    SocketControl* server = portControls().server(port->m_CommObjectIndex);
    QTcpSocket newer;
    bool tookOver = false;
    betweenTurnsAfter(3, [&] {
        EXPECT_TRUE(dir.exists("Data/P.Received")) << "what the older connection brought waits on disk";
        newer.connectToHost(QHostAddress::LocalHost, quint16(port->m_PortNumber));
        pump([&] {
            return newer.state() == QAbstractSocket::ConnectedState && server->RemotePortOfLastData() == newer.localPort();
        });
        newer.write(record.data(), qint64(record.size()));
        newer.flush();
        tookOver = true;
    });
    send(c.transport, c.bytes);
    std::vector<std::string> expected(older.begin(), older.begin() + 3);
    for (size_t i = 3; i < older.size(); ++i)
        if (textTelegrams(i))
            expected.push_back(older[i]);
    expected.push_back(newerEvent);
    ASSERT_TRUE(pump([&] { return tookOver && events.size() >= expected.size(); })) << events.size();
    std::string newerGot;
    ASSERT_TRUE(pump([&] {
        newerGot += newer.readAll().toStdString();
        return !newerGot.empty();
    }));
    EXPECT_EQ(newerGot, std::string(1, '\x06'));
    EXPECT_EQ(codesOfEvents(), expected);
}

// How a connection ends while its records are being decoded, and what of
// them the port decodes then.
struct EndCase {
    const char* name;
    int format;
    std::string more;
    std::string bytes;  // twenty records
    std::string newer;  // the record of a newer connection
    bool newerTakesOver;  // else the sender closes the connection
    size_t olderAnswers;  // the answers the older connection gets
    bool newerAnswered;
    bool (*takenAfterTheEnd)(size_t record);
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ConnectionEnd : public ReceiveTurnsTest, public ::testing::WithParamInterface<EndCase> {};

// A connection ends while its third record is handed on (in a wait of its
// own, as a message box waits), its other records still to be decoded. Each
// record is answered on the connection that brought it or not at all: a
// sender that is answered gets its answers up to there, and what it sent and
// was not answered is not taken (it sends it again); what gets no answer
// cannot be sent again, and what the connection brought is decoded to its
// end for it (its unfinished end dropped). A newer connection gets its own
// answers only.
TEST_P(ConnectionEnd, EachRecordIsAnsweredOnItsOwnConnectionOrNotAtAll)
{
    const EndCase& c = GetParam();
    // The program's share: the first turn would decode all twenty.
    SetReceiveTurnShareForTests(0, 0);
    const TurnCase t{"", Transport::TcpServer, c.format, c.more, c.bytes, 0};
    const std::vector<std::string> older = inOneGo(c.format, c.more, c.bytes);
    ASSERT_EQ(older.size(), 20u);
    const std::string& record = c.newer;
    const std::string newerEvent = inOneGo(c.format, c.more, record).front();
    cPort* port = openPort(t);
    ASSERT_NE(port, nullptr);
    SocketControl* server = portControls().server(port->m_CommObjectIndex);
    QTcpSocket newer;
    size_t atTheEnd = 0;
    onEvent = [&](size_t count) {
        if (count != 3)
            return;
        if (c.newerTakesOver) {
            newer.connectToHost(QHostAddress::LocalHost, quint16(port->m_PortNumber));
            pump([&] {
                return newer.state() == QAbstractSocket::ConnectedState &&
                       server->RemotePortOfLastData() == newer.localPort();
            });
            newer.write(record.data(), qint64(record.size()));
            newer.flush();
        } else {
            // The sender ends its side and reads on until the station has
            // closed the connection.
            ::shutdown(int(tcp->socketDescriptor()), SHUT_WR);
            pump([&] { return server->State() == SocketControl::sckClosed; });
        }
        atTheEnd = events.size();
    };
    // The older connection's records and the start of one more that never
    // ends.
    send(t.transport, c.bytes + c.bytes.substr(0, 7));
    std::vector<std::string> expected(older.begin(), older.begin() + 3);
    for (size_t i = 3; i < older.size(); ++i)
        if (c.takenAfterTheEnd(i))
            expected.push_back(older[i]);
    if (c.newerTakesOver)
        expected.push_back(newerEvent);
    ASSERT_TRUE(pump([&] { return events.size() >= expected.size(); }));
    EXPECT_EQ(atTheEnd, 3u);
    // The older connection is closed: all it got is there.
    ASSERT_TRUE(pump([&] {
        answers(t.transport);
        return tcp->state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_EQ(answers(t.transport), std::string(c.olderAnswers, '\x06'))
        << "the third record's answer had no connection to go to";
    // The port closes once it has decoded what it would: all the newer
    // connection got is there too.
    pump([&] { return !port->ReceivingInTurns() && !port->m_ReceiveTurns.Running(); });
    port->ClosePort();
    std::string newerGot;
    if (c.newerTakesOver) {
        ASSERT_TRUE(pump([&] {
            newerGot += newer.readAll().toStdString();
            return newer.state() == QAbstractSocket::UnconnectedState;
        }));
    }
    EXPECT_EQ(newerGot, std::string(c.newerTakesOver && c.newerAnswered ? 1 : 0, '\x06'));
    EXPECT_EQ(codesOfEvents(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    OlderRecordsUnderWay, ConnectionEnd,
    ::testing::Values(
        EndCase{"SurGardTakenOverByANewerConnection", 13, "", surGardRecords(20), surGardRecords(1), true, 2, true,
                none},
        EndCase{"SurGardClosedByItsSender", 13, "", surGardRecords(20), surGardRecords(1), false, 2, true, none},
        EndCase{"TextLinesTakenOverByANewerConnection", 2, "WrapWithSTXETX=0\r\n", textLines(20), "4711 Newer\n",
                true, 0, false, every},
        EndCase{"TextLinesClosedByTheirSender", 2, "WrapWithSTXETX=0\r\n", textLines(20), "4711 Newer\n", false, 0,
                false, every},
        // The first frame answered, the second one's answer had no
        // connection to go to; the text telegrams after it are still taken.
        EndCase{"GoogolTakenOverByANewerConnection", 1, "", googolRecords(20),
                frame(eventData(0x12, "4711 Newer")), true, 1, true, textTelegrams},
        EndCase{"GoogolClosedByItsSender", 1, "", googolRecords(20), frame(eventData(0x12, "4711 Newer")), false, 1,
                true, textTelegrams}),
    [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

TEST_F(ReceiveTurnsTest, XmlRequestsOfOneConnectionAreAllAnsweredBeforeItCloses)
{
    const std::string request = "<LarmTelegram><LarmId>1</LarmId><TillaggsInfo>x</TillaggsInfo></LarmTelegram>";
    const TurnCase c{"", Transport::TcpServer, 6, "", request + request + request, 0};
    cPort* port = openPort(c);
    ASSERT_NE(port, nullptr);
    send(c.transport, c.bytes);
    ASSERT_TRUE(pump([&] { return tcp->state() == QAbstractSocket::UnconnectedState; }));
    const std::string reply = answers(c.transport);
    EXPECT_EQ(count(reply, "<larmtelegramkvittens>"), 3u) << reply;
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(ReceiveTurnsTest, AUdpPortAsksForRoomForABurstAndLogsWhatItGot)
{
    const TurnCase c{"", Transport::Udp, 2, "", "", 0};
    ASSERT_NE(openPort(c), nullptr);
    EXPECT_EQ(count(logText(), "P: 'P' UDP receive buffer of "), 1u) << logText();
    EXPECT_EQ(count(logText(), " bytes (" + std::to_string(SocketControl::UdpReceiveBufferSize) + " asked for)"), 1u);
}

// A burst of datagrams far larger than the system keeps for a program by
// default, sent while the station is busy elsewhere, waits whole until the
// port reads it: a station allowed to manage the network (as a service
// running as root is) gets the room it asks for.
TEST_F(ReceiveTurnsTest, ABurstSentWhileTheStationIsBusyWaitsWholeForIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a program allowed to manage the network gets more room than the system's limit";
    SetReceiveTurnShareForTests(0, 0);
    const TurnCase c{"", Transport::Udp, 2, "WrapWithSTXETX=0\r\n", "", 0};
    ASSERT_NE(openPort(c), nullptr);
    constexpr int Burst = 25000;
    const auto line = [](int i) { return std::to_string(4700000 + i) + " Door " + std::to_string(i) + "\n"; };
    const std::string first = inOneGo(c.format, c.more, line(0)).front();
    const std::string last = inOneGo(c.format, c.more, line(Burst - 1)).front();
    for (int i = 0; i < Burst; ++i)
        send(c.transport, line(i));
    ASSERT_TRUE(pump([&] { return events.size() >= size_t(Burst); })) << events.size() << " of " << Burst;
    const std::vector<std::string> codes = codesOfEvents();
    ASSERT_EQ(codes.size(), size_t(Burst));
    EXPECT_EQ(codes.front(), first);
    EXPECT_EQ(codes.back(), last);
}

} // namespace
} // namespace orvane::test
