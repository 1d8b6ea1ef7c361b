// The real program on a store of alarms: its receivers are answered while
// the stored alarms still load; what they send meanwhile is noted on disk
// and presented once the store is whole, after the stored alarms and in the
// order it came; and a stop or a kill wherever it lands (in the load, while
// the noted events are presented, after) leaves every acknowledged event
// presented exactly once after the next start, with every stored alarm kept.
#include "ExampleStation.h"

#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"

#include <QThread>

#include <csignal>
#include <map>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int StoredCount = 300;
constexpr int Sent = 6;

class ArrivalsDuringTheLoad : public ExampleStationTest {
protected:
    void SetUp() override
    {
        ExampleStationTest::SetUp();
        writeStoredAlarms(StoredCount, 2000, 7);
    }

    std::string release() const { return dir.path() + "release"; }
    void letGo() const { ASSERT_TRUE(WriteFileAtomic(release(), "go")); }
    static std::string zone(int i)
    {
        char text[16];
        std::snprintf(text, sizeof text, "NBA%02d", i + 1);
        return text;
    }
    // Sends the i-th event; its receiver's answer.
    std::string send(QTcpSocket& receiver, int i) { return record("S011[#1234|" + zone(i) + "]", receiver); }
    // How often each sent event (of the first `events`) and each stored
    // alarm is stored now, and the alarm numbers of the sent ones.
    struct Seen {
        explicit Seen(int events) : times(size_t(events), 0), ids(size_t(events), 0), arrived(size_t(events), 0) {}
        std::vector<int> times;
        int stored = 0;
        int storedTwice = 0;
        std::vector<int32_t> ids;
        std::vector<VbDate> arrived;
        int32_t highestStoredId = 0;
    };
    Seen seen(int events = Sent) const
    {
        Seen s(events);
        std::map<std::string, int> storedTimes;
        for (const StoredAlarm& a : storedAlarms()) {
            const std::string& raw = a.alarm.m_RawAlarmCode;
            if (raw.starts_with("Stored ")) {
                storedTimes[raw]++;
                s.highestStoredId = std::max(s.highestStoredId, a.alarm.m_AlarmId);
                continue;
            }
            for (int i = 0; i < events; ++i)
                if (raw.find(zone(i)) != std::string::npos) {
                    ++s.times[size_t(i)];
                    s.ids[size_t(i)] = a.alarm.m_AlarmId;
                    s.arrived[size_t(i)] = a.alarm.m_ArrivedTime;
                }
        }
        s.stored = int(storedTimes.size());
        for (const auto& [raw, n] : storedTimes)
            s.storedTwice += n > 1 ? 1 : 0;
        return s;
    }
    int presented() const
    {
        int n = 0;
        for (const int t : seen().times)
            n += t > 0 ? 1 : 0;
        return n;
    }
    std::string note() const
    {
        std::string text;
        ReadWholeFile(data + "Data/Arrivals.Noted", text);
        return text;
    }
    // Every event sent, acknowledged while the load is held: noted, none
    // presented yet.
    void sendWhileLoading(std::unique_ptr<StationProcess>& station)
    {
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort)) << station->standardError();
        for (int i = 0; i < Sent; ++i)
            ASSERT_EQ(send(receiver, i), std::string(1, ACK)) << "event " << i << " answered during the load";
        EXPECT_EQ(presented(), 0) << "nothing is presented before the stored alarms are loaded";
        const std::string noted = note();
        for (int i = 0; i < Sent; ++i)
            EXPECT_NE(noted.find(zone(i)), std::string::npos) << "event " << i << " is noted on disk";
    }
    void expectEachOnceAfterTheNextStart()
    {
        auto station = StartServiceStation(program, data);
        const Seen s = seen();
        for (int i = 0; i < Sent; ++i)
            EXPECT_EQ(s.times[size_t(i)], 1) << "event " << i;
        EXPECT_EQ(s.stored, StoredCount) << "every stored alarm is kept";
        EXPECT_EQ(s.storedTwice, 0);
        EXPECT_FALSE(FileExists(data + "Data/Arrivals.Noted")) << "the note goes once played";
        EXPECT_EQ(station->stop(), 0);
    }
};

// Acknowledged during the load, presented after it: after the stored alarms
// (their numbers follow the stored ones') and in the order they came.
TEST_F(ArrivalsDuringTheLoad, AreAnsweredAtOnceAndPresentedInTheirOrderAfterTheStoredAlarms)
{
    auto station = launch({{"ORVANE_TEST_HOLD_LOAD", "0:" + release()}});
    sendWhileLoading(station);
    // A receiver whose answer says whether the alarm was kept (SOS Access)
    // is told it was: noted is kept.
    {
        QTcpSocket sender;
        ASSERT_TRUE(ConnectWhenListening(sender, xmlPort));
        sender.write("<AlarmRequest><Authentication>demo</Authentication><TransmitterCode>990001</TransmitterCode>"
                     "<EventCode>10</EventCode><EventText>Help</EventText><Reference>R-1</Reference></AlarmRequest>");
        EXPECT_EQ(readBytes(sender, 1000), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><alarmresponse><reference>R-1"
                                           "</reference><status>0</status><info>OK</info></alarmresponse>");
    }
    EXPECT_FALSE(storedByCode("990001 Help")) << "presented only after the load";
    // Every event has come by now; the load goes on once the clock has moved
    // on from it.
    const VbDate answered = Now();
    while (Now() <= answered)
        QThread::msleep(1);
    letGo();
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    EXPECT_TRUE(storedByCode("990001 Help"));
    const Seen s = seen();
    for (int i = 0; i < Sent; ++i) {
        EXPECT_EQ(s.times[size_t(i)], 1) << "event " << i;
        EXPECT_LE(s.arrived[size_t(i)], answered) << "event " << i << " arrived when it came, not when presented";
        EXPECT_GT(s.ids[size_t(i)], s.highestStoredId) << "event " << i << " after the stored alarms";
        if (i > 0) {
            EXPECT_GT(s.ids[size_t(i)], s.ids[size_t(i - 1)]) << "event " << i << " after the one before it";
        }
    }
    EXPECT_EQ(s.stored, StoredCount);
    EXPECT_FALSE(FileExists(data + "Data/Arrivals.Noted"));
    EXPECT_EQ(station->stop(), 0);
}

// Where a stop or a kill lands: in the load with events noted, while the
// noted events are presented (two of them presented), after the start.
struct CutCase {
    const char* name;
    int signal;
    bool inTheLoad;
    bool whilePlaying;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class ArrivalsCut : public ArrivalsDuringTheLoad, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ArrivalsCut, EveryAcknowledgedEventIsPresentedOnceAfterTheNextStart)
{
    const CutCase& c = GetParam();
    std::map<std::string, std::string> env{{"ORVANE_TEST_HOLD_LOAD", "0:" + release()}};
    if (c.whilePlaying)
        env["ORVANE_TEST_HOLD_PLAYING"] = "2:" + dir.path() + "never";
    auto station = launch(env);
    sendWhileLoading(station);
    if (!c.inTheLoad) {
        letGo();
        if (c.whilePlaying)
            ASSERT_TRUE(WaitFor([&] { return presented() == 2; }, PatientMs)) << presented();
        else
            ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    }
    if (c.signal == SIGTERM) {
        // Honoured at once, in the load too: the note stays.
        EXPECT_EQ(station->stop(), 0) << station->standardError();
    } else {
        ::kill(pid_t(station->pid()), SIGKILL);
        station->waitForExit();
    }
    const Seen s = seen();
    EXPECT_EQ(s.stored, StoredCount) << "the cut keeps every stored alarm";
    if (c.inTheLoad || c.whilePlaying) {
        EXPECT_FALSE(note().empty()) << "the events not presented are still noted";
    }
    if (c.inTheLoad) {
        EXPECT_EQ(presented(), 0);
    }
    expectEachOnceAfterTheNextStart();
}

INSTANTIATE_TEST_SUITE_P(Points, ArrivalsCut,
                         ::testing::Values(CutCase{"StoppedInTheLoad", SIGTERM, true, false},
                                           CutCase{"KilledInTheLoad", SIGKILL, true, false},
                                           CutCase{"StoppedWhilePlaying", SIGTERM, false, true},
                                           CutCase{"KilledWhilePlaying", SIGKILL, false, true},
                                           CutCase{"KilledAfterTheStart", SIGKILL, false, false}),
                         [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.name); });

// An event that comes while the noted events are presented waits behind
// them: its alarm follows all of theirs, however the presentation goes on
// (here it stands after two of them while three more events come).
TEST_F(ArrivalsDuringTheLoad, AnEventThatComesWhileTheNotePlaysIsPresentedBehindIt)
{
    const std::string played = dir.path() + "played";
    auto station = launch({{"ORVANE_TEST_HOLD_LOAD", "0:" + release()}, {"ORVANE_TEST_HOLD_PLAYING", "2:" + played}});
    sendWhileLoading(station);
    letGo();
    ASSERT_TRUE(WaitFor([&] { return presented() == 2; }, PatientMs)) << presented();
    constexpr int More = 3;
    {
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
        for (int i = Sent; i < Sent + More; ++i)
            ASSERT_EQ(send(receiver, i), std::string(1, ACK)) << "event " << i << " while the note plays";
    }
    ASSERT_TRUE(WriteFileAtomic(played, "go"));
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    const Seen s = seen(Sent + More);
    for (int i = 0; i < Sent + More; ++i) {
        EXPECT_EQ(s.times[size_t(i)], 1) << "event " << i;
        if (i > 0) {
            EXPECT_GT(s.ids[size_t(i)], s.ids[size_t(i - 1)]) << "event " << i << " after the one before it";
        }
    }
    EXPECT_EQ(station->stop(), 0);
}

// A kill in the write of the note's last record leaves it cut short (its
// sender had no answer): the next start cuts it off and notes what comes
// during its own load after the whole records, so that the start after that
// presents every whole record and every event noted since, each once.
TEST_F(ArrivalsDuringTheLoad, ARecordAKillCutShortAtTheNotesEndIsCutOffAndTheNoteGoesOnWhole)
{
    const auto killed = [](std::unique_ptr<StationProcess>& station) {
        ::kill(pid_t(station->pid()), SIGKILL);
        station->waitForExit();
    };
    {
        auto station = launch({{"ORVANE_TEST_HOLD_LOAD", "0:" + release()}});
        sendWhileLoading(station);
        killed(station);
    }
    // The last event's record lost its last bytes.
    const std::string whole = note();
    ASSERT_GT(whole.size(), 5u);
    ASSERT_TRUE(WriteFileAtomic(data + "Data/Arrivals.Noted", whole.substr(0, whole.size() - 5)));
    constexpr int More = 2;
    {
        auto station = launch({{"ORVANE_TEST_HOLD_LOAD", "0:" + release()}});
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort)) << station->standardError();
        for (int i = Sent; i < Sent + More; ++i)
            ASSERT_EQ(send(receiver, i), std::string(1, ACK)) << "event " << i;
        killed(station);
    }
    auto station = StartServiceStation(program, data);
    const Seen s = seen(Sent + More);
    for (int i = 0; i < Sent + More; ++i)
        EXPECT_EQ(s.times[size_t(i)], i == Sent - 1 ? 0 : 1) << "event " << i;
    EXPECT_EQ(s.stored, StoredCount);
    EXPECT_FALSE(FileExists(data + "Data/Arrivals.Noted"));
    EXPECT_EQ(station->stop(), 0);
}

// A kill in the presentation of the noted events, between an alarm's file
// and its day-file line: after the next start every event is stored once,
// and each with its line in the day file.
TEST_F(ArrivalsDuringTheLoad, AKillBetweenAnAlarmFileAndItsDayLineLeavesEachEventOnceWithItsLine)
{
    auto station = launch({{"ORVANE_TEST_HOLD_LOAD", "0:" + release()},
                           {"ORVANE_TEST_STAND_BEFORE_LINES", "2:" + dir.path() + "never"}});
    sendWhileLoading(station);
    letGo();
    // The second event's alarm file is written, and the station stands
    // before its line.
    ASSERT_TRUE(WaitFor([&] { return presented() == 2; }, PatientMs)) << presented();
    EXPECT_EQ(occurrences(dayFileText(), zone(0)), 1u);
    EXPECT_EQ(occurrences(dayFileText(), zone(1)), 0u) << "killed with its file but not its line";
    ::kill(pid_t(station->pid()), SIGKILL);
    station->waitForExit();

    station = StartServiceStation(program, data);
    const Seen s = seen();
    const std::string day = dayFileText();
    for (int i = 0; i < Sent; ++i) {
        EXPECT_EQ(s.times[size_t(i)], 1) << "event " << i;
        EXPECT_EQ(occurrences(day, zone(i)), 1u) << "event " << i << " in the day file";
    }
    EXPECT_EQ(s.stored, StoredCount);
    EXPECT_EQ(station->stop(), 0);
}

} // namespace
