// The real program, started headless on a copy of the example data folder
// and watched from outside only: receivers and senders on loopback, the
// paging system as a connected client, the files the station leaves, the
// stop by SIGTERM and a second start on the same folder.
#include "StationProcess.h"

#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <random>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr char DC4 = 0x14;
constexpr char ACK = 0x06;

class EndToEnd : public HeadlessStationTest {
protected:
    void SetUp() override
    {
        CopyFolder(sourceDir() + "examples/station", data);
        ASSERT_TRUE(FileExists(data + "Settings/Orvane.INI"));
        surGardPort = FreeTcpPort();
        xmlPort = FreeTcpPort();
        textPort = FreeUdpPort();
        pagingPort = FreeTcpPort();
        ASSERT_TRUE(surGardPort && xmlPort && textPort && pagingPort);
        setKey("PortSurGard.ini", "General", "PortNumber", std::to_string(surGardPort));
        setKey("PortSOSAccess.ini", "General", "PortNumber", std::to_string(xmlPort));
        setKey("PortTextLines.ini", "General", "PortNumber", std::to_string(textPort));
        setKey("Orvane.INI", "Nimbus", "Port", std::to_string(pagingPort));
    }

    // Reads until n bytes have arrived or the peer closed the connection.
    static std::string readBytes(QTcpSocket& socket, size_t n, int ms = 5000)
    {
        std::string got;
        WaitFor(
            [&] {
                got += socket.readAll().toStdString();
                return got.size() >= n || socket.state() == QAbstractSocket::UnconnectedState;
            },
            ms);
        got += socket.readAll().toStdString();
        return got;
    }

    std::string record(const std::string& text, QTcpSocket& receiver)
    {
        receiver.write(QByteArray::fromStdString(text + DC4));
        return readBytes(receiver, 1);
    }

    std::vector<StoredAlarm> storedAlarms() const { return StoredAlarms(data); }
    // The first stored alarm with that code, read now.
    std::optional<cAlarm> storedByCode(const std::string& code) const
    {
        for (const auto& s : storedAlarms())
            if (s.alarm.m_AlarmCodeToStore == code)
                return s.alarm;
        return std::nullopt;
    }
    std::string dayFileText() const
    {
        std::string all, text;
        for (const std::string& f : ListFiles(data + "AlarmFiles", "*.ALM"))
            if (ReadWholeFile(data + "AlarmFiles/" + f, text))
                all += text;
        return all;
    }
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
    static std::string stamp(const QDateTime& t) { return t.toString("yyyyMMddHHmmss").toStdString(); }

    int32_t surGardPort = 0, xmlPort = 0, textPort = 0, pagingPort = 0;
};

TEST_F(EndToEnd, TelegramsAreAnsweredStoredLoggedForwardedAndLoadedAgainAfterARestart)
{
    auto station = start();
    ASSERT_TRUE(station->running());

    QTcpSocket pager;
    pager.connectToHost(QHostAddress::LocalHost, quint16(pagingPort));
    ASSERT_TRUE(pager.waitForConnected(3000));
    ASSERT_TRUE(WaitFor([&] { return SystemLogText(data).find(LanguageText(1031)) != std::string::npos; }, 5000));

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
    ASSERT_TRUE(WaitFor([&] { return storedAlarms().size() == objects.size(); }, 5000)) << storedAlarms().size();
    std::string paging;
    ASSERT_TRUE(WaitFor(
        [&] {
            paging += pager.readAll().toStdString();
            return std::count(paging.begin(), paging.end(), '\n') >= long(objects.size());
        },
        5000))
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
        5000))
        << "the new burglary is a repeat of the stored one";
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::optional<cAlarm> fire = storedByCode("567818111002003");
            return fire && fire->m_Status == Closed;
        },
        5000))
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
            5000);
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
    // The paging link listens, but no paging system reads it: each alarm
    // logs that it could not be sent, with its whole code.
    auto station = start();
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    const std::string longRecord = "5011 18" + std::string(8 * 1024 * 1024, '7') + "E13001015";
    const std::string ordinary = "5011 181234E13001015";
    receiver.write(QByteArray::fromStdString(longRecord + DC4 + ordinary + DC4));
    while (receiver.bytesToWrite() > 0)
        ASSERT_TRUE(receiver.waitForBytesWritten(10000));
    QElapsedTimer sent;
    sent.start();
    const std::string answers = readBytes(receiver, 2, 10000);
    const qint64 ms = sent.elapsed();
    EXPECT_EQ(answers, std::string(2, ACK));
    EXPECT_LT(ms, 1000) << "the ordinary record waited " << ms << " ms for its answer";

    bool longStored = false, ordinaryStored = false;
    for (const auto& stored : storedAlarms()) {
        longStored = longStored || stored.alarm.m_RawAlarmCode.starts_with("5011 187777777");
        ordinaryStored = ordinaryStored || stored.alarm.m_RawAlarmCode == ordinary;
    }
    EXPECT_TRUE(longStored);
    EXPECT_TRUE(ordinaryStored);
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(EndToEnd, SilentObjectRaisesItsAliveTestAlarmAndItsNextMessageResetsIt)
{
    ASSERT_NO_FATAL_FAILURE(hearObject4712EveryThreeSeconds());

    auto station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitFor([&] { return storedByCode("4712999").has_value(); }, 15000)) << dayFileText();
    const std::optional<cAlarm> missing = storedByCode("4712999");
    EXPECT_EQ(missing->m_TranslatedTypeCode, "Alive test missing");
    EXPECT_EQ(missing->m_Status, WaitingForReset);
    WaitFor([] { return false; }, 4000);
    EXPECT_EQ(storedAlarms().size(), 1u) << "reported once while the object stays silent";

    QUdpSocket sender;
    sender.writeDatagram("4712001 Door forced\n", QHostAddress::LocalHost, quint16(textPort));
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::optional<cAlarm> a = storedByCode("4712999");
            return a && a->m_Status == Closed;
        },
        5000))
        << "the restore closes the alive-test alarm";
    ASSERT_TRUE(WaitFor([&] { return storedByCode("471299").has_value(); }, 5000));
    const std::optional<cAlarm> restored = storedByCode("471299");
    EXPECT_EQ(restored->m_TranslatedTypeCode, "Alive test restored");
    EXPECT_TRUE(WaitFor([&] { return storedByCode("4712001 Door forced").has_value(); }, 5000));
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(EndToEnd, SilentObjectsMissingAlarmIsNotRaisedAgainAfterARestart)
{
    // The example station reports a failed alive test once until the object
    // is heard again.
    ASSERT_NO_FATAL_FAILURE(hearObject4712EveryThreeSeconds());
    const auto missingAlarms = [&] {
        size_t n = 0;
        for (const auto& s : storedAlarms())
            n += s.alarm.m_AlarmCodeToStore == "4712999";
        return n;
    };

    auto station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitFor([&] { return missingAlarms() == 1; }, 15000)) << dayFileText();
    EXPECT_EQ(station->stop(), 0);

    // Never heard, yet its failed test is kept over the restart.
    station = start({"/SPEEDUPALIVETEST"});
    WaitFor([] { return false; }, 5000);  // more than one interval
    EXPECT_EQ(missingAlarms(), 1u) << dayFileText();
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(EndToEnd, ServicePeriodEndsByTheClock)
{
    setKey("Orvane.INI", "General", "AutoExchangeServiceInfo", "1");
    MakeDir(data + "Data");
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime end = now.addSecs(12);
    // 4711 only while its period runs, 4712 without end. The import runs
    // within 5 s of the start, well before the end.
    ASSERT_TRUE(WriteFileAtomic(data + "Data/Textsenders.ServiceIn",
                                "4711;2;" + stamp(now.addSecs(-3600)) + ";" + stamp(end) + "\r\n" +
                                    "4712;3;" + stamp(now.addSecs(-3600)) + ";" + stamp(end) + "\r\n"));
    auto station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitFor([&] { return !FileExists(data + "Data/Textsenders.ServiceIn"); }, 10000))
        << "the service-mode file is taken over";

    QUdpSocket sender;
    sender.writeDatagram("4711001 Door forced\n", QHostAddress::LocalHost, quint16(textPort));
    ASSERT_TRUE(WaitFor([&] { return storedByCode("4711001 Door forced").has_value(); }, 5000));
    EXPECT_EQ(storedByCode("4711001 Door forced")->m_Status, Closed) << "in service: only logged";

    // The period's end passes; the supervision ends it, mode 3 stays.
    WaitFor([&] { return QDateTime::currentDateTime() > end.addSecs(2); }, 20000);
    EXPECT_EQ(station->stop(), 0);
    std::string lastEvents;
    ASSERT_TRUE(ReadWholeFile(data + "Data/Textsenders.LastEvents", lastEvents));
    EXPECT_EQ(lastEvents.find("4711;"), std::string::npos) << lastEvents;
    const size_t line = lastEvents.find("4712;");
    ASSERT_NE(line, std::string::npos) << lastEvents;
    EXPECT_EQ(GetField(lastEvents.substr(line), 4, ";"), "3");
}

} // namespace
