// A new alarm's file and its lines (the alarm day file, Alarm.LOG, the
// object log) across a kill of the real program anywhere in its storing,
// whatever brought the alarm, the first of a run or one after others whose
// lines went into the same files: after the next start the alarm is stored
// once and each of its lines is there exactly once.
#include "ExampleStation.h"
#include "LineAlarms.h"
#include "common/KeptInputBytes.h"

#include "platform/Paths.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QUdpSocket>

using namespace orvane;
using namespace orvane::test;

namespace {

enum class Source { TcpLine, TcpLines, UdpLine, DropFile, KeptInput, AliveTest, SetOffReset };

struct Row {
    Source source;
    const char* name;
    int nth = 1;  // the alarm killed in its storing: the first of the run, or a later one
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Row rows[] = {
    {Source::TcpLine, "TextLineOverTcp"},  {Source::TcpLines, "SecondTextLineOverTcp", 2},
    {Source::UdpLine, "TextLineOverUdp"},  {Source::DropFile, "DropFile"},
    {Source::KeptInput, "KeptInputPlayBack"}, {Source::AliveTest, "AliveTestEvent"},
    {Source::SetOffReset, "SetOffResetEvent"},
};

// Where the storing of the new alarm stands when it is killed: its record
// written ahead, its file written, and before each of its lines.
const std::string points[] = {"record", "file", "dayline", "alarmlog"};

class AlarmLinesAcrossKills : public HeadlessStationTest,
                              public ::testing::WithParamInterface<std::tuple<Row, std::string>> {
protected:
    void SetUp() override
    {
        textPort = PrepareTextLineStation(data);
        ASSERT_NE(textPort, 0);
        // The station's settings as a new station has them, and every line
        // of an alarm names it by its number; the object log
        // comes after Alarm.LOG, so that a kill after Alarm.LOG falls before
        // the alarm's last line.
        std::string defaults;
        ASSERT_TRUE(ReadWholeFile(program.path() + "Orvane.Default_INI", defaults));
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Orvane.INI", defaults));
        setKey("Orvane.INI", "General", "CreateLogFile", "1");
        setKey("Orvane.INI", "General", "CreateObjectLogFiles", "1");
        setKey("Orvane.INI", "General", "AlarmFileFormat", "#[AlarmID]#;[AlarmCodeToStore]");
        setKey("Orvane.INI", "General", "AlarmLogFileFileFormat", "#[AlarmID]#|[AlarmCodeToStore]");
        setKey("Orvane.INI", "General", "ObjectLogFileFormat", "#[AlarmID]#|[AlarmCodeToStore]");
    }

    // The source made ready before the first start; what names the alarms it
    // brings (their received text, or "reset <code>" for one the station
    // made), and the switches of the start.
    std::vector<std::string> prepare(Source source, std::vector<std::string>& extra)
    {
        switch (source) {
        case Source::TcpLine:
        case Source::TcpLines:
            tcpPort = FreeTcpPort();
            EXPECT_TRUE(WriteFileAtomic(data + "Settings/PortText.ini",
                                        "[General]\r\nPortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                                            std::to_string(tcpPort) +
                                            "\r\nMessageFormat=2\r\nWrapWithSTXETX=0\r\n[Translate]\r\nText=Objects\r\n"));
            if (source == Source::TcpLines)
                return {"4711001 T1", "4711001 T2"};
            return {"4711001 T1"};
        case Source::UdpLine:
            return {"4711001 U1"};
        case Source::DropFile:
            PrepareDropFile(data, {"|||4711001||||D1|"});
            return {"|||4711001||||D1|"};
        case Source::KeptInput:
            EXPECT_TRUE(WriteFileAtomic(data + "Data/PortText.Received",
                                        KeptRecord('S', "127.0.0.1:40000") + KeptRecord('D', "4711001 K1\n")));
            return {"4711001 K1"};
        case Source::AliveTest: {
            // Heard an hour ago, its alive test of 600 (seconds, with
            // /SPEEDUPALIVETEST) run out half an hour ago.
            const QDateTime now = QDateTime::currentDateTime();
            const auto stamp = [](const QDateTime& t) { return t.toString("yyyyMMddHHmmss").toStdString(); };
            EXPECT_TRUE(WriteFileAtomic(data + "Settings/Objects.IDCode",
                                        "FORMAT=1,4,0,0,5,3\r\n4711;Room 12;;;;;;;;;\r\n4713;Room 15;600;;;;;;;;\r\n"));
            EXPECT_TRUE(WriteFileAtomic(data + "Data/Objects.LastEvents",
                                        "4713;" + stamp(now.addSecs(-3600)) + ";" + stamp(now.addSecs(-1800)) +
                                            ";0;0;18991230000000;18991230000000;18991230000000;0\r\n"));
            extra.push_back("/SPEEDUPALIVETEST");
            return {};
        }
        case Source::SetOffReset:
            // The line resets its object's failed alive test: the reset is
            // stored first, the line's own alarm after it.
            PrepareObjectWithFailedAliveTest(data);
            PrepareDropFile(data, {"|||4711001||||R1|"});
            return {"|||4711001||||R1|"};
        }
        return {};
    }

    // What the source sends once the station is up.
    void send(Source source)
    {
        if (source == Source::TcpLine || source == Source::TcpLines) {
            QTcpSocket sender;
            ASSERT_TRUE(ConnectWhenListening(sender, tcpPort));
            sender.write(source == Source::TcpLines ? "4711001 T1\n4711001 T2\n" : "4711001 T1\n");
            ASSERT_TRUE(sender.waitForBytesWritten(PatientMs));
            sender.disconnectFromHost();
            if (sender.state() != QAbstractSocket::UnconnectedState)
                sender.waitForDisconnected(PatientMs);
        } else if (source == Source::UdpLine) {
            ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(data), "PortText"); }, PatientMs));
            QUdpSocket sender;
            const QByteArray line("4711001 U1\n");
            ASSERT_EQ(sender.writeDatagram(line, QHostAddress::LocalHost, quint16(textPort)), qint64(line.size()));
        }
    }

    static std::string nameOf(const cAlarm& a)
    {
        return a.m_RawAlarmCode.empty() ? "reset " + a.m_AlarmCode : a.m_RawAlarmCode;
    }
    std::string allOf(const std::string& folder, const char* pattern) const
    {
        std::string all, text;
        for (const std::string& f : ListFiles(data + folder, pattern))
            if (ReadWholeFile(data + folder + "/" + f, text))
                all += text;
        return all;
    }

    int32_t textPort = 0;
    int32_t tcpPort = 0;
};

TEST_P(AlarmLinesAcrossKills, EachAlarmIsStoredOnceWithEachOfItsLinesOnce)
{
    const auto& [row, point] = GetParam();
    std::vector<std::string> extra;
    const std::vector<std::string> sent = prepare(row.source, extra);
    ASSERT_FALSE(HasFailure());
    const std::string release = dir.path() + "never";
    {
        std::vector<std::string> args{"/PATH:" + data, "/RunAsService"};
        args.insert(args.end(), extra.begin(), extra.end());
        StationProcess station(program, args);
        station.setEnv("ORVANE_TEST_STAND_IN_STORING", point + "#" + std::to_string(row.nth) + ":" + release);
        ASSERT_TRUE(station.start());
        ASSERT_NO_FATAL_FAILURE(send(row.source));
        // The new alarm stands at the point; killed there.
        ASSERT_TRUE(WaitFor([&] { return FileExists(release + ".held") || !station.running(); }, PatientMs));
        ASSERT_TRUE(station.running()) << station.standardError();
        ::kill(pid_t(station.pid()), SIGKILL);
        station.waitForExit();
    }

    // The next start finishes what the kill left (the lines still due are
    // written by the station's next pass over what waits), and the source
    // gives what it has not handed over yet.
    auto station = StartServiceStation(program, data, extra);
    const size_t expected = sent.size() + (row.source == Source::AliveTest || row.source == Source::SetOffReset);
    const auto allLinesThere = [&] {
        const std::vector<StoredAlarm> all = StoredAlarms(data);
        const std::string lines = allOf("AlarmFiles", "*.ALM") + allOf("", "Alarm.LOG") + allOf("LogFiles/Objects", "*.LOG");
        if (all.size() < expected)
            return false;
        for (const StoredAlarm& a : all)
            if (occurrences(lines, "#" + std::to_string(a.alarm.m_AlarmId) + "#") < 3)
                return false;
        return true;
    };
    ASSERT_TRUE(WaitFor(allLinesThere, PatientMs)) << SystemLogText(data);
    EXPECT_EQ(station->stop(), 0);

    std::map<std::string, int> stored;
    for (const StoredAlarm& a : StoredAlarms(data))
        ++stored[nameOf(a.alarm)];
    std::string shown;
    for (const auto& [what, times] : stored)
        shown += what + " x" + std::to_string(times) + "; ";
    for (const std::string& s : sent)
        EXPECT_EQ(stored[s], 1) << s << ": " << shown;
    // The station's own alarms: the missed alive test of object 4713, the
    // reset of 4711's failed one.
    if (row.source == Source::AliveTest) {
        EXPECT_EQ(stored["reset 47130"], 1) << shown;
    }
    if (row.source == Source::SetOffReset) {
        EXPECT_EQ(stored.size(), 2u) << "the line's alarm and its reset: " << shown;
    }

    const std::string day = allOf("AlarmFiles", "*.ALM");
    const std::string alarmLog = allOf("", "Alarm.LOG");
    const std::string objectLog = allOf("LogFiles/Objects", "*.LOG");
    for (const StoredAlarm& a : StoredAlarms(data)) {
        const std::string id = "#" + std::to_string(a.alarm.m_AlarmId) + "#";
        SCOPED_TRACE(nameOf(a.alarm) + " " + id);
        EXPECT_EQ(occurrences(day, id), 1u) << day;
        EXPECT_EQ(occurrences(alarmLog, id), 1u) << alarmLog;
        EXPECT_EQ(occurrences(objectLog, id), 1u) << objectLog;
    }
}

std::string rowName(const ::testing::TestParamInfo<std::tuple<Row, std::string>>& info)
{
    return std::string(std::get<0>(info.param).name) + "_KilledAfter_" + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(SourcesAndKillPoints, AlarmLinesAcrossKills,
                         ::testing::Combine(::testing::ValuesIn(rows), ::testing::ValuesIn(points)), rowName);

} // namespace
