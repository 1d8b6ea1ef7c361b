// The real program, started headless on a copy of the example data folder
// and watched from outside only: receivers and senders on loopback, the
// paging system as a connected client, the files the station leaves, the
// stop by SIGTERM and a second start on the same folder; kills, a full disk,
// a record that never ends and a drop file read halfway.
#include "ExampleStation.h"
#include "ports/GsmModem.h"
#include "ports/HttpQueueServer.h"
#include "ports/Pop3Dovecot.h"

#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/IniFile.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <random>
#include <set>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// The lines of /proc/<pid>/status (none when the process is gone).
QList<QByteArray> statusLines(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    return status.open(QIODevice::ReadOnly) ? status.readAll().split('\n') : QList<QByteArray>();
}

// The station's own memory in kB: its anonymous resident pages (heap and
// stacks). Pages of files and shared libraries are left out; they follow
// the machine's page cache, not what the station keeps.
long anonymousKb(qint64 pid)
{
    for (const QByteArray& line : statusLines(pid))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The memory lines of /proc/<pid>/status, for a failure message.
std::string memoryLines(qint64 pid)
{
    std::string lines;
    for (const QByteArray& line : statusLines(pid))
        if (line.startsWith("Vm") || line.startsWith("Rss"))
            lines += line.simplified().toStdString() + "; ";
    return lines;
}

class EndToEnd : public ExampleStationTest {
protected:
    // Object 4712 of the example must be heard every 3 (seconds, with
    // /SPEEDUPALIVETEST) instead of 60.
    void hearObject4712EveryThreeSeconds() const
    {
        std::string idCodes;
        ASSERT_TRUE(ReadWholeFile(data + "Settings/Textsenders.IDCode", idCodes));
        const size_t at = idCodes.find("4712;Care home, room 14;60;");
        ASSERT_NE(at, std::string::npos);
        idCodes.replace(at, 27, "4712;Care home, room 14;3;");
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Textsenders.IDCode", idCodes));
    }
    // A second object, 4713, after 4712 and also to be heard every 3, never
    // heard so far. A pass looks at the objects in their order, so a pass
    // that reports 4713 missing has looked at 4712 before: its alarm is
    // the end of a pass that would have reported 4712 again, the thing a
    // check of "reported once" waits for (a pause would check nothing on a
    // slow machine).
    void addObject4713HeardEveryThreeSeconds() const
    {
        std::string idCodes;
        ASSERT_TRUE(ReadWholeFile(data + "Settings/Textsenders.IDCode", idCodes));
        const size_t at = idCodes.find("4712;Care home, room 14;");
        ASSERT_NE(at, std::string::npos);
        const size_t end = idCodes.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        idCodes.insert(end + 2, "4713;Care home, room 15;3;;;;Customer 400;;;;\r\n");
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Textsenders.IDCode", idCodes));
    }
    static std::string stamp(const QDateTime& t) { return t.toString("yyyyMMddHHmmss").toStdString(); }
    // How often a silent object of the example (4712 unless said) has been
    // reported missing.
    size_t missingAlarms(const std::string& object = "4712") const
    {
        size_t n = 0;
        for (const auto& s : storedAlarms())
            n += s.alarm.m_AlarmCodeToStore == object + "999";
        return n;
    }
};

TEST_F(EndToEnd, TelegramsAreAnsweredStoredLoggedForwardedAndLoadedAgainAfterARestart)
{
    auto station = start();
    ASSERT_TRUE(station->running());

    QTcpSocket pager;
    pager.connectToHost(QHostAddress::LocalHost, quint16(pagingPort));
    ASSERT_TRUE(pager.waitForConnected(PatientMs));
    ASSERT_TRUE(WaitFor([&] { return SystemLogText(data).find(LanguageText(1031)) != std::string::npos; }, PatientMs));

    // The Sur-Gard receiver: a heartbeat and three Contact ID records, each
    // acknowledged before the next is sent.
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    EXPECT_EQ(record("1011           @", receiver), std::string(1, ACK));
    const std::map<std::string, std::string> contactId = {
        {"5011 181234E13001015", "123418113001015"},
        {"5011 185678E11002003", "567818111002003"},
        {"5011 184321E30100000", "432118130100000"},
    };
    for (const auto& [rec, code] : contactId)
        EXPECT_EQ(record(rec, receiver), std::string(1, ACK)) << rec;

    // Two SOS Access v4 requests, each on its own connection, which the
    // station closes after its answer.
    for (const char* reference : {"R-1", "R-2"}) {
        QTcpSocket sender;
        ASSERT_TRUE(ConnectWhenListening(sender, xmlPort));
        const std::string transmitter = std::string(reference) == "R-1" ? "990001" : "990002";
        sender.write(QByteArray::fromStdString(
            "<AlarmRequest><Authentication>demo</Authentication><TransmitterCode>" + transmitter +
            "</TransmitterCode><EventCode>10</EventCode><EventText>Help</EventText><Reference>" + reference +
            "</Reference></AlarmRequest>"));
        EXPECT_EQ(readBytes(sender, 1000),
                  std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><alarmresponse><reference>") + reference +
                      "</reference><status>0</status><info>OK</info></alarmresponse>");
    }

    // Every alarm: its file, its day-file line, its paging line.
    const std::map<std::string, std::string> objects = {
        {"123418113001015", "Bank branch, Main Street 12"}, {"567818111002003", "Warehouse north gate"},
        {"432118130100000", "Pharmacy, Station Road 3"},    {"990001 Help", "Social alarm, Elm Lane 7"},
        {"990002 Help", "Social alarm, Oak Lane 2"},
    };
    ASSERT_TRUE(WaitFor([&] { return storedAlarms().size() == objects.size(); }, PatientMs)) << storedAlarms().size();
    std::string paging;
    ASSERT_TRUE(WaitFor(
        [&] {
            paging += pager.readAll().toStdString();
            return std::count(paging.begin(), paging.end(), '\n') >= long(objects.size());
        },
        PatientMs))
        << paging;
    const std::string dayFile = dayFileText();
    const std::string today = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    for (const auto& [code, object] : objects) {
        SCOPED_TRACE(code);
        const std::optional<cAlarm> a = storedByCode(code);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->m_TranslatedIDCode, object);
        EXPECT_NE(dayFile.find(";" + object + ";"), std::string::npos) << dayFile;
        EXPECT_NE(dayFile.find(";" + code + ";"), std::string::npos);
        const size_t line = paging.find("|" + code + "|");
        ASSERT_NE(line, std::string::npos) << paging;
        EXPECT_EQ(paging.rfind("1|" + today + "|", line), paging.rfind('\n', line) + 1);
        EXPECT_NE(paging.find("|" + object + "\n", line), std::string::npos);
    }
    EXPECT_EQ(storedByCode("123418113001015")->m_TranslatedTypeCode, "Burglary");
    EXPECT_EQ(storedByCode("123418113001015")->m_ProtocolType, "Contact ID");
    EXPECT_EQ(storedByCode("990001 Help")->m_TranslatedTypeCode, "Assistance call");

    // The service manager's stop.
    EXPECT_EQ(station->stop(), 0);
    EXPECT_NE(SystemLogText(data).find(LanguageText(1019)), std::string::npos);
    const std::string burglaryFile = [&] {
        for (const auto& s : storedAlarms())
            if (s.alarm.m_AlarmCodeToStore == "123418113001015")
                return s.file;
        return std::string();
    }();
    ASSERT_FALSE(burglaryFile.empty());
    EXPECT_EQ(storedByCode("123418113001015")->m_Repeated, 0);

    // A second start finds the alarms again: the same burglary arrives as a
    // repeat of the stored one, and a restore ends the stored fire alarm.
    auto again = start();
    QTcpSocket receiver2;
    ASSERT_TRUE(ConnectWhenListening(receiver2, surGardPort));
    EXPECT_EQ(record("5011 181234E13001015", receiver2), std::string(1, ACK));
    EXPECT_EQ(record("5011 185678R11002003", receiver2), std::string(1, ACK));
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const auto& s : storedAlarms())
                if (s.alarm.m_AlarmCodeToStore == "123418113001015" && s.file != burglaryFile)
                    return s.alarm.m_Repeated != 0;
            return false;
        },
        PatientMs))
        << "the new burglary is a repeat of the stored one";
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::optional<cAlarm> fire = storedByCode("567818111002003");
            return fire && fire->m_Status == Closed;
        },
        PatientMs))
        << "the restore closes the stored fire alarm";
    EXPECT_EQ(again->stop(), 0);
}

// A receiver that waits for no answer before its next record: up to
// `window` records on the way, each answer byte taken in order.
struct StreamedRecord {
    std::string text;
    char answer = 0;  // ACK, NAK, or 0 while none came
};

TEST_F(EndToEnd, KilledAtRandomWhileRecordsStreamInTheStationKeepsEveryAcknowledgedRecord)
{
    // Numbers do not wrap during the test, and no alarm is trimmed away.
    setKey("Orvane.INI", "General", "WidthForNumber", "9");
    setKey("Orvane.INI", "General", "MaxAlarms", "100000");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMs(30, 600);

    std::vector<StreamedRecord> records;
    constexpr int kKills = 8;
    constexpr size_t kWindow = 8;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill + 1));
        auto station = start();
        ASSERT_TRUE(station->running());
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
        const size_t first = records.size();
        size_t answered = first;
        const auto takeAnswers = [&] {
            const QByteArray bytes = receiver.readAll();
            for (char b : bytes)
                if (answered < records.size())
                    records[answered++].answer = b;
        };
        // The kill time counts from the first answer: on a loaded machine the
        // station may take longer than the shortest kill time to answer at
        // all, and a kill before any answer tests nothing.
        QElapsedTimer sinceConnect;
        sinceConnect.start();
        QElapsedTimer clock;
        const int killAt = killAfterMs(random);
        while (clock.isValid() ? clock.elapsed() < killAt : sinceConnect.elapsed() < 10000) {
            while (records.size() - answered < kWindow) {
                // Distinct accounts and zones: 20 characters, the qualifier at 12.
                const size_t n = records.size();
                char text[48];
                std::snprintf(text, sizeof text, "5011 18%04zuE13001%03zu", 1000 + n / 1000, n % 1000);
                records.push_back({text});
                receiver.write(QByteArray::fromStdString(text + std::string(1, DC4)));
            }
            receiver.waitForReadyRead(5);
            takeAnswers();
            if (!clock.isValid() && answered > first)
                clock.start();
        }
        ::kill(pid_t(station->pid()), SIGKILL);
        station->waitForExit();
        // Answers that left before the end still count.
        WaitFor(
            [&] {
                takeAnswers();
                return receiver.state() == QAbstractSocket::UnconnectedState;
            },
            PatientMs);
        takeAnswers();
        ASSERT_GT(answered, first) << "the station answered nothing before the kill";
    }

    // The last start finds every file and leaves nothing half-written.
    auto station = start();
    EXPECT_EQ(station->stop(), 0);
    const std::string log = SystemLogText(data);
    EXPECT_EQ(log.find("could not be read"), std::string::npos) << "no alarm file is cut off";
    std::map<std::string, int> storedRecords;
    std::map<int32_t, std::string> numbers;
    for (const auto& stored : storedAlarms()) {
        ++storedRecords[stored.alarm.m_RawAlarmCode];
        const auto [at, fresh] = numbers.emplace(stored.alarm.m_AlarmId, stored.file);
        EXPECT_TRUE(fresh) << "alarm number " << stored.alarm.m_AlarmId << " of " << stored.file << " and " << at->second;
    }
    EXPECT_EQ(storedAlarms().size(), ListFiles(data + "Data/Events", "*.eve").size()) << "every file reads whole";
    size_t acknowledged = 0;
    for (const StreamedRecord& r : records) {
        EXPECT_NE(r.answer, char(0x15)) << r.text;
        if (r.answer != ACK)
            continue;
        ++acknowledged;
        EXPECT_EQ(storedRecords.count(r.text), 1u) << r.text << " was acknowledged but is not stored";
    }
    EXPECT_GT(acknowledged, size_t(kKills));
    QDirIterator it(QString::fromStdString(data), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        EXPECT_FALSE(name.contains(".writing-")) << name.toStdString();
    }
    std::printf("[          ] %zu records sent, %zu acknowledged, %zu alarm files, seed %u\n", records.size(),
                acknowledged, storedAlarms().size(), seed);
}

TEST_F(EndToEnd, LongRecordWithThePagingLinkUnreadDoesNotHoldBackTheNextRecord)
{
    // A paging system is connected but reads nothing: its socket takes a
    // few kilobytes from the connect on, the sender's system buffer a few
    // megabytes, so 8 MB of paging lines cannot leave the station before the
    // pager reads. Every record is answered all the same, and only then does
    // the pager read: its lines come whole and in order. (How long the
    // answer takes is measured by bench_station.)
    auto station = start();
    const int pagerSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(pagerSocket, 0);
    const int smallBuffer = 4096;
    ::setsockopt(pagerSocket, SOL_SOCKET, SO_RCVBUF, &smallBuffer, sizeof smallBuffer);
    sockaddr_in link{};
    link.sin_family = AF_INET;
    link.sin_port = htons(quint16(pagingPort));
    link.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QTcpSocket pager;
    pager.setReadBufferSize(1);
    const bool connected = ::connect(pagerSocket, reinterpret_cast<const sockaddr*>(&link), sizeof link) == 0;
    ASSERT_TRUE(pager.setSocketDescriptor(pagerSocket)) << "the socket is the pager's, and closed with it";
    ASSERT_TRUE(connected);
    ASSERT_TRUE(WaitFor([&] { return SystemLogText(data).find(LanguageText(1031)) != std::string::npos; }, PatientMs));

    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    // Long records, then an ordinary one. A paging line carries what its
    // alarm keeps of the code (as its file does), so it takes some 250 of
    // them, each longer than that, to make the 8 MB of paging lines.
    constexpr size_t kLong = MaxAlarmText + 16 * 1024;
    constexpr size_t kRecords = 250;
    auto digitOf = [](size_t i) { return char('1' + i % 8); };
    std::string stream;
    for (size_t i = 0; i < kRecords; ++i)
        stream += "5011 18" + std::string(kLong, digitOf(i)) + "E13001015" + DC4;
    const std::string ordinary = "5011 181234E13001015";
    receiver.write(QByteArray::fromStdString(stream + ordinary + DC4));
    EXPECT_EQ(readBytes(receiver, kRecords + 1, 4 * PatientMs), std::string(kRecords + 1, ACK))
        << "every record is answered while the paging system reads nothing";

    pager.setReadBufferSize(0);
    std::string paging;
    size_t pagedLines = 0;  // counted as they come: the text grows to megabytes
    ASSERT_TRUE(WaitFor(
        [&] {
            const QByteArray more = pager.readAll();
            pagedLines += size_t(more.count('\n'));
            paging += more.toStdString();
            return pagedLines >= kRecords + 1;
        },
        4 * PatientMs))
        << paging.size() << " bytes paged";
    EXPECT_GT(paging.size(), size_t(8 * 1000 * 1000));
    const std::vector<std::string> lines = SplitLines(paging);
    ASSERT_GE(lines.size(), kRecords + 1);
    for (size_t i = 0; i < kRecords; ++i) {
        EXPECT_NE(lines[i].find("|" + std::string(MaxAlarmText, digitOf(i))), std::string::npos)
            << "paging line " << i + 1 << " whole and in its place";
        EXPECT_EQ(lines[i].find(std::string(MaxAlarmText + 1, digitOf(i))), std::string::npos)
            << "paging line " << i + 1 << " holds no more than its alarm keeps";
    }
    EXPECT_NE(lines[kRecords].find("|123418113001015|"), std::string::npos) << "then the ordinary one's";

    std::set<char> longStored;
    bool ordinaryStored = false;
    for (const auto& stored : storedAlarms()) {
        const std::string& raw = stored.alarm.m_RawAlarmCode;
        if (raw.size() > 1000 && raw.starts_with("5011 18"))
            longStored.insert(raw[7]);
        ordinaryStored = ordinaryStored || raw == ordinary;
    }
    EXPECT_EQ(longStored.size(), 8u);
    EXPECT_TRUE(ordinaryStored);
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(EndToEnd, SilentObjectRaisesItsAliveTestAlarmAndItsNextMessageResetsIt)
{
    ASSERT_NO_FATAL_FAILURE(hearObject4712EveryThreeSeconds());
    ASSERT_NO_FATAL_FAILURE(addObject4713HeardEveryThreeSeconds());

    auto station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitFor([&] { return storedByCode("4712999").has_value(); }, PatientMs)) << dayFileText();
    const std::optional<cAlarm> missing = storedByCode("4712999");
    EXPECT_EQ(missing->m_TranslatedTypeCode, "Alive test missing");
    EXPECT_EQ(missing->m_Status, WaitingForReset);
    // 4713 heard after 4712 was reported, and silent again: the pass that
    // reports it comes after the one that reported 4712.
    ASSERT_TRUE(WaitFor([&] { return missingAlarms("4713") == 1; }, PatientMs)) << dayFileText();
    QUdpSocket sender;
    sender.writeDatagram("4713001 Door forced\n", QHostAddress::LocalHost, quint16(textPort));
    ASSERT_TRUE(WaitFor([&] { return missingAlarms("4713") == 2; }, PatientMs)) << dayFileText();
    EXPECT_EQ(missingAlarms(), 1u) << "reported once while the object stays silent\n" << dayFileText();

    sender.writeDatagram("4712001 Door forced\n", QHostAddress::LocalHost, quint16(textPort));
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::optional<cAlarm> a = storedByCode("4712999");
            return a && a->m_Status == Closed;
        },
        PatientMs))
        << "the restore closes the alive-test alarm";
    ASSERT_TRUE(WaitFor([&] { return storedByCode("471299").has_value(); }, PatientMs));
    const std::optional<cAlarm> restored = storedByCode("471299");
    EXPECT_EQ(restored->m_TranslatedTypeCode, "Alive test restored");
    EXPECT_TRUE(WaitFor([&] { return storedByCode("4712001 Door forced").has_value(); }, PatientMs));
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(EndToEnd, SilentObjectsMissingAlarmIsNotRaisedAgainAfterARestart)
{
    // The example station reports a failed alive test once until the object
    // is heard again.
    ASSERT_NO_FATAL_FAILURE(hearObject4712EveryThreeSeconds());

    auto station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitFor([&] { return missingAlarms() == 1; }, PatientMs)) << dayFileText();
    EXPECT_EQ(station->stop(), 0);

    // Never heard, yet its failed test is kept over the restart: the pass
    // that reports the object added meanwhile has passed over it.
    ASSERT_NO_FATAL_FAILURE(addObject4713HeardEveryThreeSeconds());
    station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitFor([&] { return missingAlarms("4713") == 1; }, PatientMs)) << dayFileText();
    EXPECT_EQ(station->stop(), 0);
    EXPECT_EQ(missingAlarms(), 1u) << dayFileText();
}

TEST_F(EndToEnd, ServicePeriodEndsByTheClock)
{
    setKey("Orvane.INI", "General", "AutoExchangeServiceInfo", "1");
    MakeDir(data + "Data");
    // 4711 only while its period runs, 4712 without end. The station takes
    // the file over at its next import, within 5 s.
    const auto exchange = [&](const QDateTime& end) {
        const QDateTime begin = QDateTime::currentDateTime().addSecs(-3600);
        ASSERT_TRUE(WriteFileAtomic(data + "Data/Textsenders.ServiceIn",
                                    "4711;2;" + stamp(begin) + ";" + stamp(end) + "\r\n" + "4712;3;" + stamp(begin) +
                                        ";" + stamp(end) + "\r\n"));
        ASSERT_TRUE(WaitFor([&] { return !FileExists(data + "Data/Textsenders.ServiceIn"); }, PatientMs))
            << "the service-mode file is taken over";
    };
    // First a period of an hour, which a busy machine cannot outlast.
    auto station = start({"/SPEEDUPALIVETEST"});
    ASSERT_NO_FATAL_FAILURE(exchange(QDateTime::currentDateTime().addSecs(3600)));
    QUdpSocket sender;
    sender.writeDatagram("4711001 Door forced\n", QHostAddress::LocalHost, quint16(textPort));
    ASSERT_TRUE(WaitFor([&] { return storedByCode("4711001 Door forced").has_value(); }, PatientMs));
    EXPECT_EQ(storedByCode("4711001 Door forced")->m_Status, Closed) << "in service: only logged";

    // Then the end two seconds ahead: it passes, and the supervision ends
    // the period (no sooner, by the station's own clock); mode 3 stays.
    const QDateTime end = QDateTime::currentDateTime().addSecs(2);
    ASSERT_NO_FATAL_FAILURE(exchange(end));
    const auto endedAt = [&] {
        const std::string log = SystemLogText(data);
        const std::string change = "Service mode of Textsenders/4711 set to 0 (in use)";
        for (size_t at = log.find(change); at != std::string::npos; at = log.find(change, at + 1))
            if (log.substr(at, log.find('\r', at) - at).ends_with("by the end of its service period"))
                return LoggedAt(log, at);
        return QDateTime();
    };
    ASSERT_TRUE(WaitFor([&] { return endedAt().isValid(); }, PatientMs)) << SystemLogText(data);
    const QDateTime endSecond = QDateTime::fromString(QString::fromStdString(stamp(end)), "yyyyMMddHHmmss");
    EXPECT_GE(endedAt(), endSecond) << "ended at " << endedAt().toString().toStdString() << ", before "
                                    << endSecond.toString().toStdString();
    EXPECT_EQ(station->stop(), 0);
    EXPECT_EQ(keptLine("Textsenders", "4711"), "");
    const std::string line = keptLine("Textsenders", "4712");
    ASSERT_NE(line, "");
    EXPECT_EQ(GetField(line, 4, ";"), "3");
}

TEST_F(EndToEnd, ObjectsKeepTheirServiceModeAndFailedAliveTestThroughAKill)
{
    // 4711 in service without end, from a service-mode file; 4712 silent for
    // longer than its alive test.
    ASSERT_NO_FATAL_FAILURE(hearObject4712EveryThreeSeconds());
    setKey("Orvane.INI", "General", "AutoExchangeServiceInfo", "1");
    MakeDir(data + "Data");
    ASSERT_TRUE(WriteFileAtomic(data + "Data/Textsenders.ServiceIn", "4711;3;18991230000000;18991230000000\r\n"));
    auto station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitFor([&] { return missingAlarms() == 1; }, PatientMs)) << dayFileText();
    // Within a second of each change the state is kept: the last-events
    // file is not written again, its journal takes the change.
    ASSERT_TRUE(WaitFor(
        [&] {
            return GetField(keptLine("Textsenders", "4711"), 4, ";") == "3" &&
                   GetField(keptLine("Textsenders", "4712"), 3, ";") == "-1";
        },
        PatientMs))
        << keptLine("Textsenders", "4711") << " / " << keptLine("Textsenders", "4712");
    EXPECT_TRUE(FileExists(data + "Data/Textsenders.LastEvents.journal"));
    ::kill(pid_t(station->pid()), SIGKILL);
    station->waitForExit();

    ASSERT_NO_FATAL_FAILURE(addObject4713HeardEveryThreeSeconds());
    station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitFor([&] { return missingAlarms("4713") == 1; }, PatientMs)) << dayFileText();
    EXPECT_EQ(missingAlarms(), 1u) << "the test had failed before the kill: not reported again\n" << dayFileText();
    QUdpSocket sender;
    sender.writeDatagram("4711001 Door forced\n", QHostAddress::LocalHost, quint16(textPort));
    ASSERT_TRUE(WaitFor([&] { return storedByCode("4711001 Door forced").has_value(); }, PatientMs));
    EXPECT_EQ(storedByCode("4711001 Door forced")->m_Status, Closed) << "still in service: only logged";
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(EndToEnd, RecordsRefusedOnAFullDiskBecomeOneAlarmEachWhenSentAgain)
{
    SmallFileSystem disk(dir.path() + "disk", "8m");
    if (!disk.mounted())
        GTEST_SKIP() << "a small file system for the data folder cannot be mounted here (" << disk.error()
                     << "); the test needs to run as root";
    // No room set aside for the full disk: the senders are refused.
    setKey("Orvane.INI", "General", "FullDiskReserveKB", "0");
    const std::string full = dir.path() + "disk/station/";
    CopyFolder(data, full);
    auto station = StartServiceStation(program, full);
    QTcpSocket pager;
    ASSERT_TRUE(ConnectWhenListening(pager, pagingPort));
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    EXPECT_EQ(record("1011           @", receiver), std::string(1, ACK));

    // The disk fills up. The counter's key is not in the settings file yet:
    // adding it needs room as well.
    ASSERT_TRUE(disk.fill(dir.path() + "disk/filler"));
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
    ASSERT_EQ(::unlink((dir.path() + "disk/filler").c_str()), 0);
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

class FullDiskSenders : public EndToEnd, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskSenders, EveryEventBecomesOneAlarmWhenThereIsRoomAgain)
{
    const std::unique_ptr<FullDiskSender> sender = GetParam().make();
    if (const std::string why = sender->unavailable(); !why.empty())
        GTEST_SKIP() << why;
    SmallFileSystem disk(dir.path() + "disk", "8m");
    if (!disk.mounted())
        GTEST_SKIP() << "a small file system for the data folder cannot be mounted here (" << disk.error()
                     << "); the test needs to run as root";
    ASSERT_NO_FATAL_FAILURE(sender->configure(data, textPort));
    // No room set aside for the full disk: what a source keeps, it keeps.
    setKey("Orvane.INI", "General", "FullDiskReserveKB", "0");
    const std::string full = dir.path() + "disk/station/";
    CopyFolder(data, full);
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

    const std::string filler = dir.path() + "disk/filler";
    ASSERT_TRUE(disk.fill(filler));
    for (int i = 1; i <= kEvents; ++i) {
        ASSERT_TRUE(disk.fill(filler));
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

TEST_F(EndToEnd, ResetEventHeldForItsAlarmOutlivesAKillAndResetsItOnce)
{
    setKey("Orvane.INI", "General", "UnAssociatedResetEventsTimeout", "600");
    // The events of 990004 reset the alarms of 990003.
    std::string objects;
    ASSERT_TRUE(ReadWholeFile(data + "Settings/SOSv4.IDCode", objects));
    ASSERT_TRUE(WriteFileAtomic(data + "Settings/SOSv4.IDCode",
                                objects + "990003;Door, Elm Lane 7;;;;;Customer 500;;;990004;\r\n"));
    const auto request = [&](const std::string& transmitter, const std::string& reference) {
        QTcpSocket sender;
        if (!ConnectWhenListening(sender, xmlPort))
            return std::string("no connection");
        sender.write(QByteArray::fromStdString("<AlarmRequest><TransmitterCode>" + transmitter +
                                               "</TransmitterCode><EventCode>10</EventCode><EventText>Help"
                                               "</EventText><Reference>" + reference + "</Reference></AlarmRequest>"));
        return readBytes(sender, 1000);
    };
    const auto kept = [](const std::string& reference) {
        return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><alarmresponse><reference>" + reference +
               "</reference><status>0</status><info>OK</info></alarmresponse>";
    };

    // The reset comes first and waits for its alarm; the station dies.
    auto station = start();
    EXPECT_EQ(request("990004", "R-1"), kept("R-1"));
    ::kill(pid_t(station->pid()), SIGKILL);
    station->waitForExit();
    EXPECT_TRUE(storedAlarms().empty()) << "held, not presented";

    // Started again, its alarm comes: the alarm is presented and reset.
    station = start();
    QTcpSocket pager;
    ASSERT_TRUE(ConnectWhenListening(pager, pagingPort));
    EXPECT_EQ(request("990003", "R-2"), kept("R-2"));
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::optional<cAlarm> alarm = storedByCode("990003 Help");
            return alarm && alarm->m_Status == Closed && storedByCode("990004 Help");
        },
        PatientMs))
        << "the held reset event resets its alarm";
    EXPECT_EQ(storedByCode("990004 Help")->m_Status, Reset);
    std::string paging;
    EXPECT_TRUE(WaitFor(
        [&] {
            paging += pager.readAll().toStdString();
            return paging.find("|990004 Help|") != std::string::npos;
        },
        PatientMs))
        << paging;
    EXPECT_EQ(station->stop(), 0);
    paging += pager.readAll().toStdString();

    std::map<std::string, int> perCode;
    for (const StoredAlarm& a : storedAlarms())
        ++perCode[a.alarm.m_AlarmCodeToStore];
    EXPECT_EQ(perCode["990003 Help"], 1);
    EXPECT_EQ(perCode["990004 Help"], 1) << "presented once";
    EXPECT_EQ(occurrences(paging, "|990004 Help|"), 1u) << paging;
    EXPECT_TRUE(ListFiles(data + "Data/HeldResetEvents", "*.eve").empty()) << "nothing left to hold again";
}

TEST_F(EndToEnd, RecordWithoutItsEndDoesNotGrowTheStationAndOthersAreStillAnswered)
{
    // Under AddressSanitizer freed memory waits in a quarantine of 256 MB
    // before it is used again; a small one lets the station's own memory
    // show. The variable means nothing to a plain build.
    const bool sanitizerSet = qEnvironmentVariableIsSet("ASAN_OPTIONS");
    const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "quarantine_size_mb=1");
    auto station = start();
    if (sanitizerSet)
        qputenv("ASAN_OPTIONS", sanitizer);
    else
        qunsetenv("ASAN_OPTIONS");
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    EXPECT_EQ(record("1011           @", receiver), std::string(1, ACK));
    const long before = anonymousKb(station->pid());
    ASSERT_GT(before, 0);

    // 300 MB without the DC4 that would end the record.
    const std::string junk(1024 * 1024, '7');
    long largest = before;
    for (int mb = 0; mb < 300; ++mb) {
        receiver.write(junk.data(), qint64(junk.size()));
        while (receiver.bytesToWrite() > 0)
            ASSERT_TRUE(receiver.waitForBytesWritten(30000)) << "the station stopped reading after " << mb << " MB";
        if (mb % 10 == 0)
            largest = std::max(largest, anonymousKb(station->pid()));
    }
    WaitFor([] { return false; }, 500);
    largest = std::max(largest, anonymousKb(station->pid()));
    EXPECT_LT(largest - before, 64 * 1024) << "the station's own memory grew from " << before << " kB to " << largest
                                           << " kB; " << memoryLines(station->pid());
    EXPECT_EQ(receiver.state(), QAbstractSocket::ConnectedState) << "the connection stays";

    // The receiver connects anew; its next record is answered.
    QTcpSocket next;
    ASSERT_TRUE(ConnectWhenListening(next, surGardPort));
    EXPECT_EQ(record("5011 181234E13001015", next), std::string(1, ACK));
    EXPECT_LT(anonymousKb(station->pid()) - before, 64 * 1024) << memoryLines(station->pid());
    EXPECT_EQ(station->stop(), 0);
    // Said as a line outside input causes: at most once a second, the
    // drops after it counted.
    const std::string log = SystemLogText(data);
    std::vector<std::string> said;
    for (const std::string& line : SplitLines(log))
        if (line.find("received more than") != std::string::npos &&
            line.find(" more lines within a second") == std::string::npos)
            said.push_back(line);
    EXPECT_FALSE(said.empty());
    EXPECT_TRUE(AtMostOneASecond(said)) << log;
}

// A drop file half read when the station is stopped or killed: the next
// start goes on where the note says, and no line becomes two alarms.
struct StationEnding {
    const char* name;
    int signal;
};
void PrintTo(const StationEnding& e, std::ostream* os) { *os << e.name; }

class EndToEndEnding : public EndToEnd, public ::testing::WithParamInterface<StationEnding> {};

TEST_P(EndToEndEnding, DropFileHalfReadWhenTheStationEndsIsNotReadTwice)
{
    setKey("Orvane.INI", "General", "WidthForNumber", "9");
    setKey("Orvane.INI", "General", "MaxAlarms", "100000");
    MakeDir(data + "Drop");
    ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortDrop.ini",
                                "[General]\r\nPortType=FILE\r\nMessageFormat=12\r\nPortSetting=" + data +
                                    "Drop/Events.txt\r\nPortDescription=Drop file\r\nReopenInterval=0\r\n"
                                    "[Translate]\r\nFILE=Textsenders\r\n"));
    constexpr int kLines = 8000;
    std::string lines;
    for (int i = 0; i < kLines; ++i)
        lines += "|2024-03-05|14:07:09|" + std::to_string(100000 + i) + "|||3|Line " + std::to_string(i) + "|\r\n";
    ASSERT_TRUE(WriteFileAtomic(data + "Drop/Events.txt", lines));

    // Stopped or killed once some of the lines have become alarms.
    auto station = start();
    const auto alarmFiles = [&] { return ListFiles(data + "Data/Events", "*.eve").size(); };
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return alarmFiles() >= 500; }));
    if (GetParam().signal == SIGKILL) {
        ::kill(pid_t(station->pid()), SIGKILL);
        station->waitForExit();
    } else {
        EXPECT_EQ(station->stop(), 0);
    }
    const size_t atTheKill = alarmFiles();
    ASSERT_LT(atTheKill, size_t(kLines)) << "the file was read to its end before the station ended";

    station = start();
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return !FileExists(data + "Drop/OrvaneFile.$$$"); }))
        << alarmFiles() << " alarm files";
    EXPECT_EQ(station->stop(), 0);
    std::map<std::string, int> perLine;
    std::set<int32_t> numbers;
    for (const StoredAlarm& a : storedAlarms()) {
        ++perLine[a.alarm.m_RawAlarmCode];
        numbers.insert(a.alarm.m_AlarmId);
    }
    size_t once = 0;
    for (int i = 0; i < kLines; ++i) {
        const std::string line =
            "|2024-03-05|14:07:09|" + std::to_string(100000 + i) + "|||3|Line " + std::to_string(i) + "|";
        const int n = perLine.count(line) ? perLine[line] : 0;
        EXPECT_EQ(n, 1) << "line " << i << " (killed after " << atTheKill << " alarms)";
        once += n == 1;
    }
    EXPECT_EQ(once, size_t(kLines));
    EXPECT_EQ(numbers.size(), storedAlarms().size()) << "numbers all different";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndToEndEnding,
                         ::testing::Values(StationEnding{"Stopped", SIGTERM}, StationEnding{"Killed", SIGKILL}),
                         [](const ::testing::TestParamInfo<StationEnding>& i) { return std::string(i.param.name); });

} // namespace
