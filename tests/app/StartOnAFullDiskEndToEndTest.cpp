// The real program started on a disk that is full, watched from outside:
// after a stop or a kill, with the reserve for a full disk empty or holding
// alarms, the start runs, lists what the reserve held, takes in what comes
// and holds it, and once there is room every alarm is stored once. And the
// system log across a full-disk episode: its lines wait for room as the
// alarms' lines do, so the episode's notice and every held alarm are in it,
// and an episode that ends after a restart is told to end.
#include "SmallDiskStation.h"

#include <QUdpSocket>

#include <csignal>
#include <map>

using namespace orvane;
using namespace orvane::test;

namespace {

class FullDiskStation : public SmallDiskStationTest {
protected:
    void SetUp() override
    {
        SmallDiskStationTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Every alarm stays listed; each is passed on to the paging link by
        // its code, so the test sees it taken in, held or stored.
        setKey("Orvane.INI", "General", "MaxAlarms", "100000");
        setKey("Orvane.INI", "General", "MaxTestAlarms", "100000");
        setKey("Orvane.INI", "General", "FullDiskReserveKB", "2048");
        setKey("Orvane.INI", "Nimbus", "Format", "[AlarmCodeToStore]");
        copyStationToTheDisk();
    }

    // The station's start on the small disk, without looking at its system
    // log (whose lines may wait for room): once the text port and the paging
    // link are open.
    std::unique_ptr<StationProcess> startOnTheDisk()
    {
        auto station = StartServiceStation(program, full);
        if (!station)
            return station;
        EXPECT_TRUE(WaitFor([&] { return UdpBytesWaiting(textPort) >= 0; }, PatientMs));
        pager = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(ConnectWhenListening(*pager, pagingPort));
        paging.clear();
        return station;
    }
    // Sends the lines and waits until the paging link has passed each on.
    void sendAndWait(const std::string& tag, int from, int to)
    {
        for (int i = from; i < to; ++i) {
            ASSERT_TRUE(WaitFor([&] { return passedOn(tag) + 50 > size_t(i - from); }, PatientMs));
            udp.writeDatagram(QByteArray::fromStdString(code(tag, i) + "\n"), QHostAddress::LocalHost,
                              quint16(textPort));
        }
        ASSERT_TRUE(WaitFor([&] { return passedOn(tag) >= size_t(to - from); }, PatientMs)) << passedOn(tag);
    }
    size_t passedOn(const std::string& tag)
    {
        paging += pager->readAll().toStdString();
        return occurrences(paging, " " + tag + " ");
    }
    static std::string code(const std::string& tag, int i)
    {
        char text[48];
        std::snprintf(text, sizeof text, "7%06d %s %d", i, tag.c_str(), i);
        return text;
    }
    // How often each code is stored.
    std::map<std::string, int> storedCodes() const
    {
        std::map<std::string, int> stored;
        for (const StoredAlarm& a : StoredAlarms(full))
            ++stored[a.alarm.m_AlarmCodeToStore];
        return stored;
    }
    // Waits until the alarm files of all these codes are written; then each
    // must be there once.
    void expectStoredOnce(const std::vector<std::string>& codes, const std::string& errors)
    {
        std::map<std::string, int> stored;
        EXPECT_TRUE(WaitFor(
            [&] {
                stored = storedCodes();
                for (const std::string& c : codes)
                    if (stored.count(c) == 0)
                        return false;
                return true;
            },
            PatientMs))
            << stored.size() << " stored\n"
            << errors;
        for (const std::string& c : codes)
            EXPECT_EQ(stored[c], 1) << c;
    }
    std::vector<std::string> codes(const std::string& tag, int n) const
    {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(code(tag, i));
        return out;
    }
    // A first run: one alarm stored while there is room, the disk filled,
    // then `held` alarms held to be written (kept in the reserve).
    std::unique_ptr<StationProcess> firstRunFillsTheDisk(int held)
    {
        auto station = startOnTheDisk();
        if (!station)
            return station;
        sendAndWait("Room", 0, 1);
        EXPECT_TRUE(WaitFor([&] { return storedCodes().count(code("Room", 0)) == 1; }, PatientMs));
        EXPECT_TRUE(fillTheDisk());
        sendAndWait("Before", 0, held);
        return station;
    }

    QUdpSocket udp;
    std::unique_ptr<QTcpSocket> pager;
    std::string paging;
};

// ---- a start on a full disk ------------------------------------------------------

struct FullStartCase {
    const char* name;
    int signal;  // how the run before ended
    int held;    // alarms the reserve holds at its end
};
void PrintTo(const FullStartCase& c, std::ostream* os) { *os << c.name; }

class StartOnAFullDisk : public FullDiskStation, public ::testing::WithParamInterface<FullStartCase> {};

TEST_P(StartOnAFullDisk, RunsHoldsWhatComesAndStoresEveryAlarmOnceThereIsRoom)
{
    const FullStartCase& c = GetParam();
    auto station = firstRunFillsTheDisk(c.held);
    ASSERT_TRUE(station);
    if (HasFatalFailure())
        return;
    StopStationBy(station, c.signal);
    // The disk is still full: what the stop let go (its own files) is
    // taken too.
    ASSERT_TRUE(fillTheDisk());

    station = startOnTheDisk();
    ASSERT_TRUE(station) << "the start on a full disk ran";
    if (HasFatalFailure())
        return;
    sendAndWait("After", 0, 20);
    const std::string whileFull = station->standardError();
    EXPECT_NE(whileFull.find("held to be written"), std::string::npos) << whileFull;

    ASSERT_TRUE(freeTheDisk());
    std::vector<std::string> all = codes("Before", c.held);
    for (const std::string& a : codes("After", 20))
        all.push_back(a);
    all.push_back(code("Room", 0));
    expectStoredOnce(all, station->standardError());
    EXPECT_EQ(station->stop(), 0) << station->standardError();
    // The alarm numbers went on from where the run before left them.
    std::map<int32_t, int> ids;
    for (const StoredAlarm& a : StoredAlarms(full))
        EXPECT_EQ(++ids[a.alarm.m_AlarmId], 1) << "alarm number " << a.alarm.m_AlarmId << " given twice";
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, StartOnAFullDisk,
                         ::testing::Values(FullStartCase{"AfterAStopReserveEmpty", SIGTERM, 0},
                                           FullStartCase{"AfterAStopReserveHoldingAlarms", SIGTERM, 40},
                                           FullStartCase{"AfterAKillReserveEmpty", SIGKILL, 0},
                                           FullStartCase{"AfterAKillReserveHoldingAlarms", SIGKILL, 40}),
                         [](const ::testing::TestParamInfo<FullStartCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the system log across a full-disk episode -----------------------------------

struct EpisodeCase {
    const char* name;
    int restartSignal;  // 0: the episode ends while the station runs
};
void PrintTo(const EpisodeCase& c, std::ostream* os) { *os << c.name; }

class SystemLogOnAFullDisk : public FullDiskStation, public ::testing::WithParamInterface<EpisodeCase> {};

TEST_P(SystemLogOnAFullDisk, KeepsTheEpisodeEveryHeldAlarmAndItsEnd)
{
    const EpisodeCase& c = GetParam();
    constexpr int Held = 30;
    auto station = firstRunFillsTheDisk(Held);
    ASSERT_TRUE(station);
    if (HasFatalFailure())
        return;
    std::string errors = station->standardError();
    if (c.restartSignal != 0) {
        StopStationBy(station, c.restartSignal);
        errors += station->standardError();
        ASSERT_TRUE(fillTheDisk());
        station = startOnTheDisk();
        ASSERT_TRUE(station) << errors;
    }
    ASSERT_TRUE(freeTheDisk());
    std::vector<std::string> all = codes("Before", Held);
    expectStoredOnce(all, errors);
    const std::string ended = "New alarms are stored again";
    // The end is told in the system log and outside.
    EXPECT_TRUE(WaitFor([&] { return station->standardError().find(ended) != std::string::npos; }, PatientMs))
        << station->standardError();
    ASSERT_TRUE(WaitFor([&] { return SystemLogText(full).find(ended) != std::string::npos; }, PatientMs))
        << SystemLogText(full);
    const std::string log = SystemLogText(full);
    EXPECT_EQ(station->stop(), 0);
    EXPECT_EQ(occurrences(log, ended), 1u) << log;
    // Every held alarm is named as written.
    for (int i = 0; i < Held; ++i) {
        const std::string named = "'" + code("Before", i) + "'";
        const size_t written = log.find(named, log.find("now written:"));
        EXPECT_NE(written, std::string::npos) << named << " is named as written\n" << log;
    }
    if (c.restartSignal == 0) {
        // The episode's notice and each alarm as it was held, in their order,
        // although the log's disk was full when they were made.
        const size_t notice = log.find("New alarms cannot be stored: files cannot be written to");
        EXPECT_NE(notice, std::string::npos) << log;
        size_t at = notice;
        for (int i = 0; i < Held; ++i) {
            const size_t held = log.find("'" + code("Before", i) + "' from", at);
            EXPECT_NE(held, std::string::npos) << code("Before", i) << " is named as held\n" << log;
            if (held != std::string::npos)
                at = held;
        }
        EXPECT_LT(at, log.find(ended));
    } else if (c.restartSignal == SIGTERM) {
        // What could not wait through the stop is told where the notices
        // went.
        EXPECT_NE(errors.find("lines of the system log (from"), std::string::npos) << errors;
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SystemLogOnAFullDisk,
                         ::testing::Values(EpisodeCase{"EndsWhileTheStationRuns", 0},
                                           EpisodeCase{"EndsAfterAStopAndAStart", SIGTERM},
                                           EpisodeCase{"EndsAfterAKillAndAStart", SIGKILL}),
                         [](const ::testing::TestParamInfo<EpisodeCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
