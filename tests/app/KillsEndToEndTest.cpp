// The real program killed while records stream in, or while a reset event
// is held for its alarm: nothing acknowledged is lost, nothing done twice.
#include "EndToEndFixture.h"

using namespace orvane;
using namespace orvane::test;

namespace {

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

} // namespace
