// The system log under a flood of refused datagrams from thousands of
// addresses: the real program as a network server with its receivers (text
// lines on UDP, SOS Access v4 on TCP), an HTTP event queue, a mail box and
// its paging link. Per kind of line, a row: every change a client's operator
// makes is on record in a line of its own (pages included), and so is every
// login accepted and ended, by LOGOUT, a closed connection or the network
// time-out; an operator's login is answered under a flood of wrong logins
// from thousands of addresses; every address whose login was refused is
// named with its number; the paging link says once that no paging system is
// connected and counts the alarms when one comes; the flood itself stays
// bounded; and a line that quotes what came from outside (an HTTP queue's
// answer, a mail's headers, a receiver's text in the printer's line) quotes
// no more of it than the log's limit. One station serves every row. Beside it, the rests of
// datagram senders across a stop.
#include "StationProcess.h"

#include "foundation/Log.h"
#include "network/WireTestClient.h"
#include "platform/Paths.h"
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

// A row's lines are waited for while the station works at them, and once
// it has stood still this long (the counts of a second come once it is
// over, a queue's answer and a mail at their next poll).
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
// the full key derivation).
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

// Address i of a loopback block: "127.<block>.<i / 250>.<1 + i % 250>".
std::string loopbackAddress(int block, int i)
{
    return "127." + std::to_string(block) + "." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}
sockaddr_in socketAddress(const std::string& address, int port = 0)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    a.sin_port = htons(uint16_t(port));
    return a;
}
// A socket of the type bound to the address; -1 when that failed.
int socketFrom(const std::string& address, int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const sockaddr_in from = socketAddress(address);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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
        const int fd = socketFrom(loopbackAddress(1, i), SOCK_DGRAM);
        if (fd < 0)
            return;
        const sockaddr_in to = socketAddress("127.0.0.1", m_port);
        static const std::string text = "4711001 Door forced\n";
        ::sendto(fd, text.data(), text.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::close(fd);
    }

    int32_t m_port;
    int m_next = 0;
    QTimer m_timer;
};

// The addresses the flood of wrong logins comes from.
constexpr int kFloodAddresses = 2000;

// Wrong LOGINs from 2,000 loopback addresses, one connection after the
// other, some 500 a second: each connection sends three and closes at the
// next tick, before any answer could come.
class LoginFlood {
public:
    explicit LoginFlood(int32_t port) : m_port(port)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (const int fd : m_open) {
                static const std::string logins = [] {
                    std::string three;
                    for (int i = 0; i < 3; ++i)
                        three += wire::frame(wire::LOGIN, wire::s16("erik") + wire::s16("guess"));
                    return three;
                }();
                ::send(fd, logins.data(), logins.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                ::close(fd);
            }
            m_open.clear();
            for (int k = 0; k < 5; ++k)
                connectFrom(m_next++ % kFloodAddresses);
        });
    }
    ~LoginFlood()
    {
        for (const int fd : m_open)
            ::close(fd);
    }
    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    int connections() const { return m_next; }

private:
    void connectFrom(int i)
    {
        const int fd = socketFrom(loopbackAddress(3, i), SOCK_STREAM | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        const sockaddr_in to = socketAddress("127.0.0.1", m_port);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        m_open.push_back(fd);
    }

    int32_t m_port;
    int m_next = 0;
    std::vector<int> m_open;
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
        // Every address is admitted, as for the flood of wrong logins.
        setKey("Orvane.INI", "NetWork", "ClientAddresses", "*");
        pagingPort = ports.pagingPort;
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
    int32_t textPort = 0, networkPort = 0, sosPort = 0, pagingPort = 0;
};

TEST_F(LogLineKinds, UnderAFloodOfRefusalsTheRecordIsWholeRefusedLoginsNamedAndQuotesCut)
{
    auto station = start();
    ASSERT_TRUE(station->running());
    // The receivers are open once the port timer has run.
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return Occurrences(log(), ":" + std::to_string(textPort)) > 0; }))
        << log();

    RefusedDatagrams flood(textPort);

    // Under the flood a loaded station may take long over each answer (a
    // login's key derivation alone may take seconds there):
    // each wait lasts for as long as the station works.
    Client op;
    op.servedBy(station->pid());
    ASSERT_TRUE(op.connectTo(networkPort));
    ASSERT_TRUE(op.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    ASSERT_EQ(op.login("erik", "secret").type, wire::LOGIN) << (op.closed() ? "closed\n" : "open\n") << log();
    // Each change row has more lines than the bound of all would let
    // through in a second: none of them may be counted.
    for (int i = 0; i < kAlarms; ++i)
        telegram("4711001 Door forced n" + std::to_string(i) + "\n");
    std::map<int, std::string> alarms;
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return (alarms = records(op)).size() >= kAlarms; }))
        << alarms.size();

    const std::string accepted = "127.0.0.1 " + LanguageText(1091) + " 'erik'";
    const std::string loggedOut = "127.0.0.1 " + LanguageText(1092) + " 'erik'";
    LoginFlood loginFlood(networkPort);
    std::vector<std::string> floodAddresses;
    for (int i = 0; i < kFloodAddresses; ++i)
        floodAddresses.push_back(loopbackAddress(3, i));
    int floodedLogin = -1;
    QTcpSocket pager;
    // The ends of logins other than by LOGOUT.
    const std::string closedByClient = loggedOut + ": the client station closed the connection";
    const std::string timedOut =
        loggedOut + ": A client station sent nothing more of a message for 5000 ms and was disconnected";
    const std::string pageLine =
        std::string("A paging line of ") + kOperator + " could not be sent (no paging system connected): 'page two?'";
    const std::string pagingDown = "Paging link: alarms cannot be sent (no paging system connected)";
    const std::string pagingUp = "Paging link: alarms can be sent again (a paging system connected from 127.0.0.1) after ";
    const std::string restarted = std::string("Alive tests of Textsenders/4712 restarted by ") + kOperator;
    const std::string written = std::string("Comments/Textsenders/F0/Note.TXT written by ") + kOperator;
    const std::string printer = LanguageText(1047) + " ";
    // The end of a quote cut to the log's limit, and its start.
    const std::string cut = std::string(100, kQuoted) + "... (";
    const std::string quoted(1, kQuoted);
    // The log's last lines but the datagram flood's, when a client's step
    // fails.
    const auto operatorLines = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : SplitLines(log()))
            if (line.find(LanguageText(3601)) == std::string::npos)
                lines.push_back(line);
        std::string last;
        for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i)
            last += lines[i] + "\n";
        return std::string(op.closed() ? "operator closed\n" : "operator open\n") + last;
    };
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
                 EXPECT_FALSE(op.until(wire::LOGOUT).empty()) << operatorLines();
                 EXPECT_EQ(op.login("erik", "secret").type, wire::LOGIN);
             }
         },
         [&](const std::string& l) {
             const size_t n = linesOf(l, accepted) + linesOf(l, loggedOut) - before;
             return n >= 4 ? std::string() : std::to_string(n) + " of 4 lines of logins and logouts\n";
         }},
        // An operator logs in while thousands of addresses send wrong
        // logins and close before their answer: answered, and the flood's
        // refused logins are on record though their connections have gone.
        {"LoginAnsweredUnderAFloodOfWrongLogins", true,
         [&] {
             op.send(wire::LOGOUT);
             EXPECT_FALSE(op.until(wire::LOGOUT).empty()) << operatorLines();
             loginFlood.start();
             EXPECT_TRUE(WaitFor([&] { return loginFlood.connections() >= 1500; }, PatientMs));
             floodedLogin = op.login("erik", "secret").type;
             loginFlood.stop();
         },
         [&](const std::string& l) {
             std::string missing;
             if (floodedLogin != wire::LOGIN)
                 missing += "the operator's login got " + std::to_string(floodedLogin) + " under the flood\n";
             const size_t told = RefusedLoginsTold(l, floodAddresses);
             if (told < 10)
                 missing += std::to_string(told) + " refused logins of the flood told\n";
             return missing;
         }},
        // A login ended by LOGOUT, by a closed connection and by the
        // network time-out: each on record, naming address and user.
        {"LoginsEndedByLogoutCloseAndTimeOut", true,
         [&] {
             before = linesOf(log(), loggedOut) + linesOf(log(), closedByClient) + linesOf(log(), timedOut);
             op.send(wire::LOGOUT);
             EXPECT_FALSE(op.until(wire::LOGOUT).empty()) << operatorLines();
             EXPECT_EQ(op.login("erik", "secret").type, wire::LOGIN);
             // The station may still be taking in the connections of the
             // flood before, each of which holds a client place until it is
             // seen closed.
             std::unique_ptr<Client> closing, silent;
             for (std::unique_ptr<Client>* c : {&closing, &silent}) {
                 *c = wire::LetIn(station->pid(), networkPort, [](Client& joining) {
                     return joining.request(wire::NETWORK_PROTOCOLVERSION).has_value() &&
                            joining.login("erik", "secret").type == wire::LOGIN;
                 });
                 ASSERT_TRUE(*c) << operatorLines();
             }
             closing->close();
             // A message begun and never ended.
             silent->sendRaw(std::string(1, char(wire::READTEXTFILE)) + wire::i32(100) + "x");
             EXPECT_TRUE(silent->waitClosed());
         },
         [&](const std::string& l) {
             std::string missing;
             for (const std::string& line : {loggedOut, closedByClient, timedOut})
                 if (linesOf(l, line) == 0)
                     missing += "no line '" + line + "'\n";
             const size_t n = linesOf(l, loggedOut) + linesOf(l, closedByClient) + linesOf(l, timedOut);
             if (n < before + 3)
                 missing += std::to_string(n - before) + " of 3 ends of logins\n";
             return missing;
         }},
        tenTimes("PlainPagesOfAnOperator", pageLine, [&](int) { op.send(wire::SENDTONIMBUS, wire::s16("page two\n")); }),
        {"LoginsRefusedFromManyAddresses", true,
         [&] {
             for (int i = 0; i < kRefusedAddresses; ++i) {
                 Client guesser;
                 guesser.servedBy(station->pid());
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
             WaitWhileWorking(station->pid(), [&] {
                 sender.readAll();
                 return sender.state() == QAbstractSocket::UnconnectedState;
             });
         },
         [&](const std::string& l) { return lineWith(l, {printer + "990002 " + quoted, cut}); }},
        // Every alarm of the run went without a paging system: one line
        // said so, none per alarm; its end gives the count.
        {"PagingLinkDownSaidOnce", false, [] {},
         [&](const std::string& l) {
             std::string missing;
             if (const size_t n = linesOf(l, pagingDown, true); n != 1)
                 missing += std::to_string(n) + " lines '" + pagingDown + "'\n";
             if (const size_t n = linesOf(l, "Paging link: the alarm ", true); n != 0)
                 missing += std::to_string(n) + " lines of single alarms\n";
             return missing;
         }},
        {"PagingLinkUpAgainWithItsCounts", false,
         [&] { pager.connectToHost(QHostAddress::LocalHost, quint16(pagingPort)); },
         [&](const std::string& l) {
             for (const std::string& m : messagesOf(l)) {
                 const size_t at = m.find(" s (no paging system connected): ");
                 if (!m.starts_with(pagingUp) || at == std::string::npos)
                     continue;
                 const int notSent = std::atoi(m.c_str() + at + 33);
                 return notSent >= kAlarms ? std::string() : "only " + std::to_string(notSent) + " alarms counted\n";
             }
             return std::string("no line '") + pagingUp + "...'\n";
         }},
    };

    // The flood is over once the station has taken what the system held of
    // it: no line tells of a refused datagram for a second and a half.
    const auto floodOver = [&] {
        const std::string refused = LanguageText(3601);
        size_t told = Occurrences(log(), refused);
        int64_t since = QDateTime::currentMSecsSinceEpoch();
        return WaitWhileWorking(station->pid(), [&] {
            const size_t now = Occurrences(log(), refused);
            if (now != told) {
                told = now;
                since = QDateTime::currentMSecsSinceEpoch();
            }
            return QDateTime::currentMSecsSinceEpoch() - since > 1500;
        });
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
        WaitWhileWorking(station->pid(), [&] { return (missing = row.missing(log())).empty(); }, kRowMs);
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
    EXPECT_EQ(station->stop(), 0) << station->standardError();
}

// Many datagram senders each leave a line unfinished, and nothing else
// waits: the stop keeps every sender's rest, and after the next start each
// sender's next datagram ends the line it began.
class DatagramRestsAtAStop : public HeadlessStationTest {
protected:
    void SetUp() override
    {
        textPort = PrepareTextPortStation(data, "Objects");
        ASSERT_NE(textPort, 0);
        setKey("PortText.ini", "General", "PortSetting", "0.0.0.0");
        // No purge of a silent port's rests while the test waits.
        setKey("PortText.ini", "General", "AutoPurgeBufferTime", "0");
        setKey("PortText.ini", "General", "WrapWithSTXETX", "0");
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Objects.IDCode", "FORMAT=1,4,0,0,5,3\r\n4711;Room 12;;;;;;;;;\r\n"));
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Objects.TypeCode", "001;1;Door forced;\r\n"));
    }
    void TearDown() override
    {
        for (const int fd : senders)
            ::close(fd);
    }
    // Sender i: a socket of its own on an address of its own, kept for the
    // whole test (a sender is its address and port).
    int sender(int i)
    {
        while (int(senders.size()) <= i) {
            senders.push_back(socketFrom(loopbackAddress(4, int(senders.size())), SOCK_DGRAM));
            EXPECT_GE(senders.back(), 0);
        }
        return senders[size_t(i)];
    }
    void send(int i, const std::string& text)
    {
        const sockaddr_in to = socketAddress("127.0.0.1", textPort);
        EXPECT_EQ(::sendto(sender(i), text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  ssize_t(text.size()));
    }
    std::vector<std::string> codes() const
    {
        std::vector<std::string> all;
        for (const StoredAlarm& a : StoredAlarms(data))
            all.push_back(a.alarm.m_AlarmCodeToStore);
        return all;
    }
    bool listening(size_t times) const
    {
        return Occurrences(SystemLogText(data), ":" + std::to_string(textPort)) >= times;
    }

    int32_t textPort = 0;
    std::vector<int> senders;
};

TEST_F(DatagramRestsAtAStop, EachSendersRestIsKeptAndEndedByItsNextDatagram)
{
    constexpr int kSenders = 300;
    auto station = start();
    ASSERT_TRUE(WaitFor([&] { return listening(1); }, PatientMs)) << SystemLogText(data);
    const size_t opened = Occurrences(SystemLogText(data), ":" + std::to_string(textPort));
    for (int i = 0; i < kSenders; ++i)
        send(i, "4711001 S" + std::to_string(i) + " Do");
    // A whole line after them: once its alarm is stored, the rests before it
    // have been taken.
    send(kSenders, "4711001 Fire\n");
    ASSERT_TRUE(WaitFor([&] { return codes().size() == 1; }, PatientMs)) << SystemLogText(data).substr(0, 4000);
    ASSERT_EQ(station->stop(), 0);
    EXPECT_EQ(ListFiles(data + "Data", "*.Received").size(), 1u);

    station = start();
    ASSERT_TRUE(WaitFor([&] { return listening(opened + 1); }, PatientMs)) << SystemLogText(data);
    for (int i = kSenders - 1; i >= 0; --i)
        send(i, "or open\n");
    ASSERT_TRUE(WaitFor([&] { return codes().size() >= kSenders + 1; }, PatientMs)) << codes().size();
    EXPECT_EQ(station->stop(), 0);
    std::string all;
    for (const std::string& c : codes())
        all += c + "\n";
    for (int i = 0; i < kSenders; ++i)
        EXPECT_EQ(Occurrences(all, " S" + std::to_string(i) + " Door open\n"), 1u) << all.substr(0, 2000);
}

} // namespace
