// The system log under a flood of refused datagrams from thousands of
// addresses: the real program as a network server with its receivers (text
// lines on UDP, SOS Access v4 on TCP), an HTTP event queue, a mail box and
// its paging link. Per kind of line, a row: every change a client's operator
// makes is on record in a line of its own, and so is every login accepted
// and ended; every address whose login was refused is named with its
// number; the flood itself stays bounded; and a line that quotes what came
// from outside (an HTTP queue's answer, a mail's headers, a receiver's text
// in the printer's and the paging link's lines) quotes no more of it than
// the log's limit. One station serves every row.
#include "StationProcess.h"

#include "foundation/Log.h"
#include "network/WireTestClient.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "ports/HttpQueueServer.h"
#include "ports/Pop3Dovecot.h"

#include <QTimer>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>

using namespace orvane;
using namespace orvane::test;
using wire::Client;

namespace {

// How long a row's lines may take to be on record (the counts of a second
// come once it is over).
constexpr int kRowMs = 15000;
// The longest line the log may hold: a count names eight lines, each
// quoted at most 256 characters.
constexpr size_t kLongestLine = 4096;
// What outsiders send where a line would quote it: runs of this letter.
constexpr char kQuoted = 'Q';
const std::string kLongText(3000, kQuoted);

constexpr const char* kTextSender = "127.0.0.9";
constexpr const char* kOperator = "operator Erik Dahl (ED) of the client station 127.0.0.1";
// The addresses whose logins are refused, twice each (every check costs
// the full key derivation, a good part of a second under a sanitizer).
constexpr int kRefusedAddresses = 6;
constexpr int kGuesses = 2;
// The alarms the operator closes (40), comments (21) and archives (21).
constexpr int kAlarms = 82;
std::string refusedAddress(int i) { return "127.0.2." + std::to_string(i + 1); }

// The text of each system-log line ("category;YY-MM-DD;HH:NN:SS ;text").
std::vector<std::string> messagesOf(const std::string& log)
{
    std::vector<std::string> messages;
    for (const std::string& line : SplitLines(log)) {
        size_t at = line.find(';');
        for (int field = 1; field < 3 && at != std::string::npos; ++field)
            at = line.find(';', at + 1);
        messages.push_back(at == std::string::npos ? std::string() : line.substr(at + 1));
    }
    return messages;
}

// Lines whose text is that, or (Prefix) begins so.
size_t linesOf(const std::string& log, const std::string& text, bool prefix = false)
{
    size_t n = 0;
    for (const std::string& m : messagesOf(log))
        n += prefix ? m.starts_with(text) : m == text;
    return n;
}

size_t longestRun(const std::string& line, char c)
{
    size_t longest = 0, run = 0;
    for (const char x : line) {
        run = x == c ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Datagrams from 2,400 loopback addresses, one after the other, some 500 a
// second (the bound of all lets 20 lines a second through), to a port that
// takes one sender only: each is refused.
class RefusedDatagrams {
public:
    explicit RefusedDatagrams(int32_t port) : m_port(port)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (int k = 0; k < 5; ++k)
                sendFrom(m_next++ % 2400);
        });
    }
    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }

private:
    void sendFrom(int i)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        ::inet_pton(AF_INET, ("127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250)).c_str(),
                    &from.sin_addr);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(uint16_t(m_port));
        static const std::string text = "4711001 Door forced\n";
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0)
            ::sendto(fd, text.data(), text.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::close(fd);
    }

    int32_t m_port;
    int m_next = 0;
    QTimer m_timer;
};

// One kind of line: what brings it about, and what is missing of what the
// log must tell of it (nothing: all there). The flood runs through the rows
// of the record and of the refusals; an outsider's line that quotes a text
// is looked at once it is over, since under it such a line may rightly be
// only counted (the lines of all rows are measured at the end).
struct Row {
    const char* name;
    bool flooded;
    std::function<void()> act;
    std::function<std::string(const std::string& log)> missing;
};

class LogLineKinds : public HeadlessStationTest {
protected:
    void SetUp() override
    {
        const ExampleServerPorts ports = PrepareExampleServer(data);
        textPort = ports.textPort;
        networkPort = ports.networkPort;
        sosPort = FreeTcpPort();
        ASSERT_TRUE(sosPort);
        setKey("PortSOSAccess.ini", "General", "PortNumber", std::to_string(sosPort));
        // The text receiver takes datagrams of one host only.
        setKey("PortTextLines.ini", "General", "PortSetting", kTextSender);
        std::string clients = "127.0.0.1";
        for (int i = 0; i < kRefusedAddresses; ++i)
            clients += "," + refusedAddress(i);
        setKey("Orvane.INI", "NetWork", "ClientAddresses", clients);
        // A line printer that cannot be opened: its line quotes each alarm.
        setKey("Orvane.INI", "General", "PrinterPort", "1");
        setKey("Orvane.INI", "General", "ContinousPrinterFormat", "[AlarmCodeToStore][13][10]");
        setKey("Orvane.INI", "SerialDevices", "COM1", data + "no-printer-here");
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Users.INI", "[Users]\r\nerik=Erik Dahl,ED,secret,2\r\n"));

        // An event queue whose every answer is an error with a long reason.
        queue.override = [](const QueueRequest&) {
            return std::optional<std::string>("ERROR: " + std::string(1 << 20, kQuoted));
        };
        queue.addAccount("A1", "pw");
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortQueue.ini",
                                    "[General]\r\nPortType=HTTP\r\nMessageFormat=10\r\nPortDescription=Event queue\r\n"
                                    "PortSetting=" + queue.url() +
                                        "\r\nHTTPGetInterval&=1\r\nHTTPTimeout=30\r\n"
                                        "[VirtualReceivers]\r\nA1=pw,Queue account\r\n"));
        // A mail box; the port takes mails of one subject only.
        ASSERT_TRUE(Pop3Dovecot::installed()) << Pop3Dovecot::Missing;
        ASSERT_TRUE(mailBox.start()) << "dovecot did not start: " << mailBox.output();
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortMail.ini",
                                    "[General]\r\nPortType=POP3\r\nMessageFormat=11\r\nPortDescription=Mailbox\r\n"
                                    "PortSetting=127.0.0.1\r\nPortNumber=" + std::to_string(mailBox.port()) +
                                        "\r\nPOP3User=" + mailBox.user + "\r\nPOP3Password=" + mailBox.password +
                                        "\r\nPOP3Interval=300\r\nPOP3ConnectionTimeout=15000\r\n"
                                        "SubjectFilter=ALARM*\r\n"));
    }

    std::string log() const { return SystemLogText(data); }

    void telegram(const std::string& line)
    {
        QUdpSocket sender;
        sender.bind(QHostAddress(QString::fromStdString(kTextSender)), 0);
        sender.writeDatagram(line.data(), qint64(line.size()), QHostAddress::LocalHost, quint16(textPort));
    }

    // The operator's records of the alarms "4711001 Door forced n<i>", by i.
    std::map<int, std::string> records(Client& c)
    {
        std::map<int, std::string> found;
        c.send(wire::ALLEVENTS);
        for (const auto& f : c.until(wire::CLOSEPENDING)) {
            if (f.type != wire::INITIALEVENT)
                continue;
            const std::string code = wire::readAlarm(f.payload).alarmCodeToStore;
            const size_t at = code.find("Door forced n");
            if (at != std::string::npos)
                found[std::stoi(code.substr(at + 13))] = f.payload;
        }
        return found;
    }

    // Each alarm i of [From, To) given the status: the lines the server
    // must write for them, by the word it uses.
    std::vector<std::string> change(Client& c, std::map<int, std::string>& alarms, int from, int to, int status,
                                    const char* word)
    {
        std::vector<std::string> lines;
        for (int i = from; i < to; ++i) {
            const wire::Alarm a = wire::readAlarm(alarms[i]);
            c.send(wire::OLDEVENT, wire::withStatusCommentAndUser(alarms[i], status, {2020, 1, 1, 0, 0, 0},
                                                                   status == 1 ? "seen" : "", "ED "));
            std::string line = "Alarm " + std::to_string(a.filePointer) + " '" + a.alarmCodeToStore + "' " + word +
                               " by " + kOperator;
            if (status == 5)
                line += " (the client gave the time 2020-01-01 00:00:00)";
            lines.push_back(line);
        }
        return lines;
    }

    static std::string eachOnce(const std::string& log, const std::vector<std::string>& lines)
    {
        std::string missing;
        for (const std::string& line : lines)
            if (const size_t n = linesOf(log, line); n != 1)
                missing += line + " (" + std::to_string(n) + " times)\n";
        return missing;
    }
    static std::string atLeast(const std::string& log, const std::string& text, size_t n, bool prefix = false)
    {
        const size_t have = linesOf(log, text, prefix);
        return have >= n ? std::string() : text + ": " + std::to_string(have) + " of " + std::to_string(n) + " lines\n";
    }
    // A line that holds each of the pieces, in that order.
    static std::string lineWith(const std::string& log, const std::vector<std::string>& pieces)
    {
        for (const std::string& m : messagesOf(log)) {
            size_t at = 0;
            for (const std::string& piece : pieces)
                if (at != std::string::npos)
                    at = m.find(piece, at);
            if (at != std::string::npos)
                return {};
        }
        std::string missing = "no line with";
        for (const std::string& piece : pieces)
            missing += " [" + piece.substr(0, 60) + "]";
        return missing + "\n";
    }

    HttpQueueServer queue;
    Pop3Dovecot mailBox;
    int32_t textPort = 0, networkPort = 0, sosPort = 0;
};

TEST_F(LogLineKinds, UnderAFloodOfRefusalsTheRecordIsWholeRefusedLoginsNamedAndQuotesCut)
{
    auto station = start();
    ASSERT_TRUE(station->running());
    // The receivers are open once the port timer has run.
    ASSERT_TRUE(WaitFor([&] { return Occurrences(log(), ":" + std::to_string(textPort)) > 0; }, PatientMs)) << log();

    RefusedDatagrams flood(textPort);

    Client op;
    ASSERT_TRUE(op.connectTo(networkPort));
    ASSERT_TRUE(op.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    ASSERT_EQ(op.login("erik", "secret").type, wire::LOGIN);
    // Each change row has more lines than the bound of all would let
    // through in a second: none of them may be counted.
    for (int i = 0; i < kAlarms; ++i)
        telegram("4711001 Door forced n" + std::to_string(i) + "\n");
    std::map<int, std::string> alarms;
    ASSERT_TRUE(WaitFor([&] { return (alarms = records(op)).size() >= kAlarms; }, PatientMs)) << alarms.size();

    const std::string accepted = "127.0.0.1 " + LanguageText(1091) + " 'erik'";
    const std::string loggedOut = "127.0.0.1 " + LanguageText(1092) + " ''";
    const std::string restarted = std::string("Alive tests of Textsenders/4712 restarted by ") + kOperator;
    const std::string written = std::string("Comments/Textsenders/F0/Note.TXT written by ") + kOperator;
    const std::string printer = LanguageText(1047) + " ";
    // The end of a quote cut to the log's limit, and its start.
    const std::string cut = std::string(100, kQuoted) + "... (";
    const std::string quoted(1, kQuoted);
    std::vector<std::string> expected;
    size_t before = 0;
    int64_t began = 0;
    // A request the operator sends ten times (the time's number given),
    // each answered with a line that begins with Line.
    const auto tenTimes = [&](const char* name, const std::string& line, std::function<void(int)> send) {
        return Row{name, true,
                   [&, line, send] {
                       before = linesOf(log(), line, true);
                       for (int i = 0; i < 10; ++i)
                           send(i);
                   },
                   [&, line](const std::string& l) { return atLeast(l, line, before + 10, true); }};
    };
    const std::vector<Row> rows = {
        {"AlarmsClosedByAnOperator", true, [&] { expected = change(op, alarms, 0, 40, 5, "closed"); },
         [&](const std::string& l) { return eachOnce(l, expected); }},
        {"AlarmsCommentedByAnOperator", true, [&] { expected = change(op, alarms, 40, 61, 1, "commented"); },
         [&](const std::string& l) { return eachOnce(l, expected); }},
        {"AlarmsArchivedByAnOperator", true, [&] { expected = change(op, alarms, 61, 82, -1, "archived"); },
         [&](const std::string& l) { return eachOnce(l, expected); }},
        tenTimes("AliveTestsRestartedByAnOperator", restarted,
                 [&](int) { op.send(wire::RESETALIVETESTTIMER, wire::s16("Textsenders") + wire::s16("4712")); }),
        tenTimes("ServiceModesSetByAnOperator", "Service mode of Textsenders/4711 set to ",
                 [&](int i) {
                     op.send(wire::SETSERVICEMODE, wire::s16("Textsenders") + wire::s16("4711") +
                                                       wire::i16(i % 2 ? 0 : 3) + wire::dt(2020, 1, 1, 0, 0, 0) +
                                                       wire::dt(2020, 1, 2, 0, 0, 0));
                 }),
        tenTimes("PagesOfAnOperator", std::string("A paging line of ") + kOperator,
                 [&](int) { op.send(wire::SENDTONIMBUS, wire::s16("page\tone\n")); }),
        {"FoldersMadeForAnOperator", true,
         [&] {
             op.send(wire::NETWORK_MAKEDIR, wire::s16("Comments\\Textsenders"));
             expected = {std::string("Folder Comments/Textsenders made for ") + kOperator};
             for (int i = 0; i < 20; ++i) {
                 op.send(wire::NETWORK_MAKEDIR, wire::s16("Comments\\Textsenders\\F" + std::to_string(i)));
                 expected.push_back("Folder Comments/Textsenders/F" + std::to_string(i) + " made for " + kOperator);
             }
         },
         [&](const std::string& l) { return eachOnce(l, expected); }},
        tenTimes("FilesWrittenByAnOperator", written,
                 [&](int) {
                     op.send(wire::WRITETEXTFILE, wire::s16("Comments\\Textsenders\\F0\\Note.TXT") + wire::s32("note"));
                 }),
        {"LoginsAcceptedAndEnded", true,
         [&] {
             before = linesOf(log(), accepted) + linesOf(log(), loggedOut);
             for (int i = 0; i < 2; ++i) {
                 op.send(wire::LOGOUT);
                 EXPECT_FALSE(op.until(wire::LOGOUT).empty());
                 EXPECT_EQ(op.login("erik", "secret").type, wire::LOGIN);
             }
         },
         [&](const std::string& l) {
             const size_t n = linesOf(l, accepted) + linesOf(l, loggedOut) - before;
             return n >= 4 ? std::string() : std::to_string(n) + " of 4 lines of logins and logouts\n";
         }},
        {"LoginsRefusedFromManyAddresses", true,
         [&] {
             for (int i = 0; i < kRefusedAddresses; ++i) {
                 Client guesser;
                 ASSERT_TRUE(guesser.connectFrom(refusedAddress(i), networkPort));
                 for (int guess = 0; guess < kGuesses; ++guess)
                     EXPECT_EQ(guesser.login("erik", "guess" + std::to_string(guess)).type, wire::LOGOUT);
                 guesser.close();
             }
         },
         [&](const std::string& l) {
             std::string missing;
             for (int i = 0; i < kRefusedAddresses; ++i)
                 if (const size_t n = RefusedLoginsTold(l, refusedAddress(i), "erik"); n != kGuesses)
                     missing += refusedAddress(i) + ": " + std::to_string(n) + " of " + std::to_string(kGuesses) +
                                " refused logins told\n";
             return missing;
         }},
        // The flood's own refusals, over three seconds: the bound of all,
        // the rest in counts.
        {"RefusedSendersBounded", true,
         [&] {
             before = SplitLines(log()).size();
             began = QDateTime::currentMSecsSinceEpoch();
         },
         [&](const std::string& l) {
             const int64_t tookMs = QDateTime::currentMSecsSinceEpoch() - began;
             if (tookMs < 3000)
                 return std::string("still counting\n");
             const size_t lines = SplitLines(l).size() - before;
             std::string missing;
             if (lines > 30 * size_t(tookMs / 1000 + 2))
                 missing += std::to_string(lines) + " lines in " + std::to_string(tookMs) + " ms\n";
             if (l.find(" more lines within a second, past the limit of 20 a second: ") == std::string::npos)
                 missing += "no count past the limit\n";
             return missing;
         }},
        {"QuotedFromAnHttpQueue", false, [] {},
         [&](const std::string& l) { return lineWith(l, {LanguageText(1133), "(CSID=A1)", cut}); }},
        {"QuotedFromAMailBox", false,
         [&] {
             mailBox.addMail("From: " + std::string(200000, kQuoted) +
                             "@example.org\nTo: alarm@example.org\nSubject: Hello\n\nnothing\n");
         },
         [&](const std::string& l) {
             return lineWith(l, {LanguageText(1157) + ": '" + quoted, cut, LanguageText(1159) + ": 'Hello'"});
         }},
        {"QuotedFromAnUdpReceiver", false, [&] { telegram("4711001 " + kLongText + "\n"); },
         [&](const std::string& l) { return lineWith(l, {printer + "4711001 " + quoted, cut}); }},
        {"QuotedFromATcpReceiver", false,
         [&] {
             QTcpSocket sender;
             ASSERT_TRUE(ConnectWhenListening(sender, sosPort));
             sender.write(QByteArray::fromStdString("<AlarmRequest><TransmitterCode>990002</TransmitterCode>"
                                                    "<EventCode>10</EventCode><EventText>" +
                                                    kLongText +
                                                    "</EventText><Reference>R1</Reference></AlarmRequest>"));
             // The station answers the request and closes the connection.
             WaitFor(
                 [&] {
                     sender.readAll();
                     return sender.state() == QAbstractSocket::UnconnectedState;
                 },
                 PatientMs);
         },
         [&](const std::string& l) { return lineWith(l, {printer + "990002 " + quoted, cut}); }},
        {"QuotedByThePagingLink", false, [] {},
         [&](const std::string& l) {
             return lineWith(l, {"Paging link: the alarm 4711001 " + quoted, cut, "could not be sent"});
         }},
    };

    // The flood is over once the station has taken what the system held of
    // it: no line tells of a refused datagram for a second and a half.
    const auto floodOver = [&] {
        const std::string refused = LanguageText(3601);
        size_t told = Occurrences(log(), refused);
        int64_t since = QDateTime::currentMSecsSinceEpoch();
        return WaitFor(
            [&] {
                const size_t now = Occurrences(log(), refused);
                if (now != told) {
                    told = now;
                    since = QDateTime::currentMSecsSinceEpoch();
                }
                return QDateTime::currentMSecsSinceEpoch() - since > 1500;
            },
            PatientMs);
    };
    bool flooded = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.flooded) {
            flood.start();
        } else if (flooded) {
            flood.stop();
            ASSERT_TRUE(floodOver());
        }
        flooded = row.flooded;
        row.act();
        if (HasFatalFailure())
            return;
        std::string missing;
        WaitFor([&] { return (missing = row.missing(log())).empty(); }, kRowMs);
        EXPECT_EQ(missing, "");
        ASSERT_TRUE(station->running()) << station->standardError();
    }
    flood.stop();

    // No line quotes more of what came from outside than the log's limit,
    // nor is longer than a count of eight lines.
    size_t tooLong = 0;
    for (const std::string& line : SplitLines(log()))
        if (longestRun(line, kQuoted) > LogQuoteLimit || line.size() > kLongestLine) {
            if (++tooLong <= 3)
                ADD_FAILURE() << line.size() << " characters, " << longestRun(line, kQuoted) << " quoted: "
                              << line.substr(0, 300);
        }
    EXPECT_EQ(tooLong, 0u);
    EXPECT_EQ(station->stop(), 0);
}

} // namespace
