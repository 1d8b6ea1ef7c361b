// Long work of the real program ended halfway, by a stop (SIGTERM) or a
// kill (SIGKILL), and the program started again on the same data folder:
// the supervision pass over many silent objects, the service-mode import of
// a long file and the purge of many aged alarms each end having done every
// item once, none lost and none twice.
#include "StationProcess.h"

#include "alarms/AlarmFiles.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "foundation/Helpers.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct Ending {
    const char* name;
    int signal;
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class LongJobs : public HeadlessStationTest, public ::testing::WithParamInterface<Ending> {
protected:
    void SetUp() override
    {
        // A text port on loopback names the translation of the objects.
        textPort = PrepareTextPortStation(data, "Objects");
        ASSERT_NE(textPort, 0);
    }
    void write(const std::string& relative, const std::string& text)
    {
        ASSERT_TRUE(WriteFileAtomic(data + relative, text)) << relative;
    }
    void settings(const std::string& more)
    {
        write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\nWidthForNumber=9\r\nMaxAlarms=100000\r\n"
                                     "MaxTestAlarms=100000\r\n" + more);
    }
    // The station ends as the case says.
    void end(StationProcess& station)
    {
        if (GetParam().signal == SIGKILL) {
            ::kill(pid_t(station.pid()), SIGKILL);
            station.waitForExit();
        } else {
            EXPECT_EQ(station.stop(), 0);
        }
    }
    int64_t fileSize(const std::string& relative) const
    {
        struct stat info {};
        return ::stat((data + relative).c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
    }
    size_t alarmFiles() const { return ListFiles(data + "Data/Events", "*.eve").size(); }
    static std::string stamp(const QDateTime& t) { return t.toString("yyyyMMddHHmmss").toStdString(); }
    // How often each text occurs in the system log.
    std::map<std::string, int> logCounts(const std::vector<std::string>& texts) const
    {
        const std::string log = SystemLogText(data);
        std::map<std::string, int> n;
        for (const std::string& t : texts)
            for (size_t at = log.find(t); at != std::string::npos; at = log.find(t, at + 1))
                ++n[t];
        return n;
    }

    int32_t textPort = 0;
};

TEST_P(LongJobs, SupervisionPassEndedHalfwayRaisesEveryExpiredAliveTestOnce)
{
    // 5000 objects heard an hour ago, each alive test expired half an hour
    // ago: the first pass raises 5000 alarms. With /SPEEDUPALIVETEST the
    // pass comes every second and the interval of 600 counts seconds, so
    // no object is due again while the test runs.
    settings("");
    constexpr int kObjects = 5000;
    const QDateTime now = QDateTime::currentDateTime();
    std::string objects = "FORMAT=1,5\r\n", lastEvents;
    for (int i = 0; i < kObjects; ++i) {
        const std::string id = std::to_string(10000 + i);
        objects += id + ";Object " + id + ";600\r\n";
        lastEvents += id + ";" + stamp(now.addSecs(-3600)) + ";" + stamp(now.addSecs(-1800)) +
                      ";0;0;18991230000000;18991230000000;18991230000000;0\r\n";
    }
    write("Settings/Objects.IDCode", objects);
    write("Settings/Objects.TypeCode", "");
    write("Data/Objects.LastEvents", lastEvents);

    auto station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return alarmFiles() >= 300; }));
    end(*station);
    const size_t atTheEnd = alarmFiles();
    ASSERT_LT(atTheEnd, size_t(kObjects)) << "the pass was over before it was ended";

    station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return alarmFiles() >= size_t(kObjects); }))
        << alarmFiles() << " alarms";
    EXPECT_EQ(station->stop(), 0);

    std::map<std::string, int> perObject;
    for (const StoredAlarm& a : StoredAlarms(data))
        ++perObject[a.alarm.m_IdCode];
    for (int i = 0; i < kObjects; ++i) {
        const std::string id = std::to_string(10000 + i);
        EXPECT_EQ(perObject.count(id) ? perObject[id] : 0, 1) << "object " << id << " (ended after " << atTheEnd
                                                               << " alarms)";
    }
    EXPECT_EQ(perObject.size(), size_t(kObjects));
    // Every object is kept as reported.
    size_t reported = 0;
    for (const auto& [id, line] : KeptObjectLines(data, "Objects"))
        reported += GetField(line, 3, ";") == "-1";
    EXPECT_EQ(reported, size_t(kObjects));
}

TEST_P(LongJobs, ServiceModeImportEndedHalfwayAppliesEveryLine)
{
    settings("AutoExchangeServiceInfo=1\r\n");
    constexpr int kObjects = 20000;
    std::string objects = "FORMAT=1,5\r\n", lines;
    const QDateTime end0(QDate(2030, 1, 1), QTime(0, 0));
    std::vector<std::string> logged;
    for (int i = 0; i < kObjects; ++i) {
        const std::string id = std::to_string(10000 + i);
        objects += id + ";Object " + id + ";\r\n";
        lines += id + ";3;20240101000000;" + stamp(end0.addSecs(i)) + "\r\n";
        logged.push_back("Service mode of Objects/" + id + " set to 3 ");
    }
    write("Settings/Objects.IDCode", objects);
    write("Settings/Objects.TypeCode", "");

    auto station = start();
    const int64_t logBefore = fileSize("LogFiles/" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".LOG");
    write("Data/Objects.ServiceIn", lines);
    // Ended once a few hundred lines have been applied (each leaves a line
    // in the system log).
    ASSERT_TRUE(WaitFor(
        [&] {
            return fileSize("LogFiles/" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".LOG") >
                   logBefore + 60000;
        },
        PatientMs));
    end(*station);
    ASSERT_TRUE(FileExists(data + "Data/Objects.ServiceIn$$$")) << "the import was over before it was ended";

    station = start();
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return !FileExists(data + "Data/Objects.ServiceIn$$$"); }));
    EXPECT_EQ(station->stop(), 0);

    std::map<std::string, std::string> ends;
    for (const auto& [id, line] : KeptObjectLines(data, "Objects"))
        if (GetField(line, 4, ";") == "3")
            ends[id] = GetField(line, 6, ";");
    ASSERT_EQ(ends.size(), size_t(kObjects));
    for (int i = 0; i < kObjects; ++i)
        EXPECT_EQ(ends[std::to_string(10000 + i)], stamp(end0.addSecs(i))) << i;

    // Each line is logged as applied once. After a kill, the one line being
    // applied at that moment may be logged twice: the log line and the
    // journal line are two writes.
    const std::map<std::string, int> n = logCounts(logged);
    int twice = 0;
    for (const std::string& text : logged) {
        const int times = n.count(text) ? n.at(text) : 0;
        EXPECT_GE(times, 1) << text;
        EXPECT_LE(times, 2) << text;
        twice += times == 2;
    }
    EXPECT_LE(twice, GetParam().signal == SIGKILL ? 1 : 0);
}

TEST_P(LongJobs, PurgeEndedHalfwayArchivesEveryAgedAlarmOnce)
{
    // Alarms that are not aged yet when the station loads them and are a
    // minute later, when the day timer first purges.
    settings("MaxAlarmDays=1\r\n");
    write("Settings/Objects.IDCode", "FORMAT=1,5\r\n");
    write("Settings/Objects.TypeCode", "");
    constexpr int kAlarms = 6000;
    const VbDate arrived = ToVbDate(QDateTime::currentDateTime()) - 1.0 + 40.0 / 86400.0;
    {
        ScopedStation writer(data);  // the record's layout follows the settings of a station
        for (int i = 0; i < kAlarms; ++i) {
            cAlarm a;
            a.m_AlarmId = i;
            a.m_Status = Closed;
            a.m_TimeStamp = arrived + i / 86400000.0;
            a.m_ArrivedTime = arrived;
            a.m_AckedTime = arrived;
            a.m_AlarmCode = "Alarm" + std::to_string(100000 + i);
            a.m_AlarmCodeToStore = a.m_AlarmCode;
            a.m_TranslatedPrio = "1";
            std::string bytes;
            a.WriteToDisk(bytes, 0);
            write("Data/Events/" + EventFileName(1000 + i), bytes);
        }
    }
    const auto archived = [&] {
        std::string text;
        ReadWholeFile(data + "Data/Archive.TXT", text);
        return SplitLines(text);
    };

    // The station waits idle for its day timer's first tick: it stands
    // still for that minute before the purge.
    auto station = start();
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return archived().size() >= 300; }, 2 * 60000));
    end(*station);
    ASSERT_LT(archived().size(), size_t(kAlarms)) << "the purge was over before it was ended";

    // The start archives what is left as it loads the alarms. The files of
    // those a kill left under the archiving note go after the start, on
    // the deleting thread, and the note is emptied with the last of them.
    station = start();
    EXPECT_TRUE(WaitWhileWorking(
        station->pid(), [&] { return alarmFiles() == 0 && fileSize("Data/Archive.TXT.pending") == 0; }, PatientMs))
        << alarmFiles() << " alarm files left";
    EXPECT_EQ(station->stop(), 0);
    EXPECT_EQ(alarmFiles(), 0u);
    std::map<std::string, int> perAlarm;
    for (const std::string& line : archived())
        ++perAlarm[GetField(line, 6, ";")];
    for (int i = 0; i < kAlarms; ++i) {
        const std::string code = "Alarm" + std::to_string(100000 + i);
        EXPECT_EQ(perAlarm.count(code) ? perAlarm[code] : 0, 1) << code;
    }
    EXPECT_FALSE(FileExists(data + "Data/Archive.TXT.pending"));
}

INSTANTIATE_TEST_SUITE_P(Endings, LongJobs,
                         ::testing::Values(Ending{"Stopped", SIGTERM}, Ending{"Killed", SIGKILL}),
                         [](const ::testing::TestParamInfo<Ending>& i) { return std::string(i.param.name); });

} // namespace
