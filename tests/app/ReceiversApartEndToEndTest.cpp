// The real program on a copy of the example data folder: what one sender or
// device does stays its own. A flood of datagrams without line ends from
// many senders does not spoil another sender's line, and a modem that never
// answers, listed ahead of the Sur-Gard port, does not hold that port's
// receiver.
#include "ExampleStation.h"
#include "ports/GsmModem.h"

#include "platform/files/WriteFileAtomic.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::test {
namespace {

class ReceiversApart : public ExampleStationTest {
protected:
    // A datagram to the text port from a sender of its own at that address.
    void datagramFrom(const std::string& address, const std::string& text)
    {
        QUdpSocket once;
        ASSERT_TRUE(once.bind(QHostAddress(QString::fromStdString(address)), 0));
        ASSERT_EQ(once.writeDatagram(text.data(), qint64(text.size()), QHostAddress::LocalHost, quint16(textPort)),
                  qint64(text.size()));
    }
    // A whole line from a sender of its own, and its alarm stored: what was
    // sent before it has been taken.
    void taken(int n)
    {
        const std::string code = "55" + std::to_string(n) + " Marker";
        ASSERT_NO_FATAL_FAILURE(datagramFrom("127.0.0.2", code + "\n"));
        ASSERT_TRUE(WaitFor([&] { return storedByCode(code).has_value(); }, PatientMs)) << code;
    }
};

TEST_F(ReceiversApart, AFloodOfDatagramsWithoutLineEndsLeavesTheLinesOfRealSendersWhole)
{
    auto station = start();
    ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(data), "PortTextLines"); }, PatientMs));

    // A sender leaves its line unfinished while others send: one host many
    // times, many hosts once each, all without a line end, and a second
    // sender a whole line; each batch is taken before the next is sent.
    QUdpSocket real;
    ASSERT_TRUE(real.bind(QHostAddress("127.0.0.1"), 0));
    const std::string head = "4711 Door ";
    real.writeDatagram(head.data(), qint64(head.size()), QHostAddress::LocalHost, quint16(textPort));
    QUdpSocket oneHost;
    ASSERT_TRUE(oneHost.bind(QHostAddress("127.0.0.3"), 0));
    const std::string garbage = "98765 never ends ";
    for (int batch = 0; batch < 3; ++batch) {
        for (int i = 0; i < 100; ++i)
            oneHost.writeDatagram(garbage.data(), qint64(garbage.size()), QHostAddress::LocalHost, quint16(textPort));
        ASSERT_NO_FATAL_FAILURE(taken(batch));
    }
    for (int batch = 0; batch < 3; ++batch) {
        for (int i = 1; i <= 100; ++i)
            ASSERT_NO_FATAL_FAILURE(datagramFrom("127.0." + std::to_string(10 + batch) + "." + std::to_string(i), garbage));
        ASSERT_NO_FATAL_FAILURE(taken(10 + batch));
    }
    ASSERT_NO_FATAL_FAILURE(datagramFrom("127.0.0.4", "4712 Window open\n"));
    const std::string tail = "open\n";
    real.writeDatagram(tail.data(), qint64(tail.size()), QHostAddress::LocalHost, quint16(textPort));

    // Both lines are their senders' own, and their objects are found.
    const std::vector<std::pair<std::string, std::string>> lines = {{"4711 Door open", "Care home, room 12"},
                                                                   {"4712 Window open", "Care home, room 14"}};
    for (const auto& [line, object] : lines) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(WaitFor([&] { return storedByCode(line).has_value(); }, PatientMs));
        EXPECT_EQ(storedByCode(line)->m_TranslatedIDCode, object);
    }
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(ReceiversApart, ASilentModemListedAheadOfTheSurGardPortHoldsBackNoAcknowledgement)
{
    GsmModem modem;
    if (!modem.ok())
        GTEST_SKIP() << "no pseudo-terminal";
    modem.silent = true;
    setKey("Orvane.INI", "SerialDevices", "COM5", modem.device());
    // Ports are made in the order of their files' names: the modem comes
    // first. Its commands may take long, so it is still awaited when the
    // receiver's record comes, however busy the machine.
    ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortAModem.ini",
                                "[General]\r\nPortType=RS232\r\nPortNumber=5\r\nPortSetting=9600,N,8,1\r\n"
                                "MessageFormat=3\r\nPortDescription=Modem\r\nCommandTimeout=600\r\n"
                                "InitInterval=600\r\nPollInterval=10\r\n"));
    auto station = start();

    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    EXPECT_EQ(record("5011 181234E13001015", receiver), std::string(1, ACK));
    ASSERT_TRUE(WaitFor([&] { return !modem.commands.empty(); }, PatientMs));
    EXPECT_EQ(modem.commands, (std::vector<std::string>{"AT+CMGF=1"})) << "the modem's first command is unanswered";
    EXPECT_TRUE(WaitFor([&] { return storedByCode("123418113001015").has_value(); }, PatientMs));
    EXPECT_TRUE(portOpened(SystemLogText(data), "PortAModem"));

    // The stop does not wait for the modem either.
    EXPECT_EQ(station->stop(), 0);
    EXPECT_EQ(modem.commands.size(), 1u);
}

} // namespace
} // namespace orvane::test
