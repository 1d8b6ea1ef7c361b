// The real program's start on a store of alarms, past its limit, with a
// reset event held for its alarm, held at each of its steps on the event
// loop from the moment the receiver ports open (a test hold that waits for
// a file never written): a receiver is answered there, a stop ends the
// program there without the rest of the start, a kill there loses nothing,
// and after the next start every acknowledged event is stored once, the
// stored alarms within their limit each once and the held event held again.
// The watch over the event loop reports from the moment the ports open.
#include "ExampleStation.h"

#include "alarms/AlarmFiles.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"

#include <csignal>
#include <map>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int StoredCount = 120;
constexpr int OverTheLimit = 8;
constexpr int Sent = 3;
constexpr int32_t HeldEventNumber = 7777;

class StartSteps : public ExampleStationTest {
protected:
    void SetUp() override
    {
        ExampleStationTest::SetUp();
        setKey("Orvane.INI", "General", "MaxAlarms", std::to_string(StoredCount - OverTheLimit));
        setKey("Orvane.INI", "General", "MaxTestAlarms", "1000");
        setKey("Orvane.INI", "General", "UnAssociatedResetEventsTimeout", "3600");
        writeStoredAlarms(StoredCount, 3000, 11);
        ASSERT_TRUE(MakeDir(data + "Data/HeldResetEvents"));
        ScopedStation st(data);
        // A reset event that waits for an alarm that never comes.
        cAlarm held;
        held.m_FilePointer = HeldEventNumber;
        held.m_AlarmId = StoredCount + 1;
        held.m_Status = Reset;
        held.m_TimeStamp = Now();
        held.m_ArrivedTime = held.m_TimeStamp;
        held.m_AlarmCode = "Held reset";
        held.m_AlarmCodeToStore = held.m_AlarmCode;
        held.m_RawAlarmCode = held.m_AlarmCode;
        held.m_IdCode = "990004";
        held.m_TranslationFile = "SOSv4";
        held.m_TranslatedPrio = "1";
        ASSERT_TRUE(WriteFileAtomic(HeldEventFilePath(HeldEventNumber), EncodeHeldEvent(held)));
    }

    // The file the hold waits for: never written.
    std::string release() const { return dir.path() + "release"; }
    // The program has come to its hold and waits there.
    bool held(StationProcess& station) const
    {
        return WaitWhileWorking(station.pid(), [&] { return FileExists(release() + ".held") || !station.running(); }) &&
               FileExists(release() + ".held");
    }
    static std::string zone(int i) { return "NBA0" + std::to_string(i + 1); }

    struct Seen {
        std::vector<int> sent = std::vector<int>(Sent, 0);
        std::map<int, int> stored;  // "Stored i" by i
        int held = 0;
    };
    Seen seen() const
    {
        Seen s;
        for (const StoredAlarm& a : storedAlarms()) {
            const std::string& raw = a.alarm.m_RawAlarmCode;
            if (raw.starts_with("Stored "))
                ++s.stored[std::stoi(raw.substr(7))];
            else if (raw == "Held reset")
                ++s.held;
            else
                for (int i = 0; i < Sent; ++i)
                    s.sent[size_t(i)] += raw.find(zone(i)) != std::string::npos ? 1 : 0;
        }
        return s;
    }
};

// Where the start is held, and whether a stop or a kill ends it there.
struct HoldCase {
    const char* name;
    const char* step;
    int signal;
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class StartHeld : public StartSteps, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(StartHeld, AnswersThereEndsThereAndKeepsEveryEventOnce)
{
    const HoldCase& c = GetParam();
    auto station = launch({{"ORVANE_TEST_HOLD_START", std::string(c.step) + ":" + release()}});
    ASSERT_TRUE(held(*station)) << "the start comes to " << c.step << "\n" << station->standardError();

    // A receiver is answered while the start is held there.
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort)) << station->standardError();
    for (int i = 0; i < Sent; ++i)
        ASSERT_EQ(record("S011[#1234|" + zone(i) + "]", receiver), std::string(1, ACK)) << "event " << i;
    EXPECT_TRUE(station->running());
    EXPECT_TRUE(station->dumpText().empty()) << "the start is not over";

    if (c.signal == SIGTERM) {
        // The hold would keep the start there for ever: the program ends
        // from there, without the rest of the start.
        EXPECT_EQ(station->stop(), 0) << station->standardError();
        EXPECT_TRUE(station->dumpText().empty()) << "the start was never over";
        EXPECT_FALSE(FileExists(release()));
    } else {
        ::kill(pid_t(station->pid()), SIGKILL);
        station->waitForExit();
    }

    auto again = StartServiceStation(program, data);
    ASSERT_TRUE(again);
    // The alarms past the limit leave after the load, by trimming's pass.
    const auto passOver = [&] {
        std::string note;
        return seen().stored.size() == size_t(StoredCount - OverTheLimit) &&
               (!ReadWholeFile(data + "Data/Archive.TXT.pending", note) || note.empty());
    };
    EXPECT_TRUE(WaitWhileWorking(again->pid(), passOver));
    const Seen s = seen();
    for (int i = 0; i < Sent; ++i)
        EXPECT_EQ(s.sent[size_t(i)], 1) << "event " << i << " acknowledged while held";
    // The newest within the limit stay, each once.
    EXPECT_EQ(s.stored.size(), size_t(StoredCount - OverTheLimit));
    for (const auto& [i, times] : s.stored) {
        EXPECT_GE(i, OverTheLimit) << "alarm " << i << " is past the limit";
        EXPECT_EQ(times, 1) << "alarm " << i;
    }
    EXPECT_EQ(s.held, 0) << "the held reset event is not presented";
    EXPECT_TRUE(FileExists(data + "Data/HeldResetEvents/" + EventFileName(HeldEventNumber))) << "it is held again";
    const std::string log = SystemLogText(data);
    EXPECT_NE(log.find("reset events held before the stop wait for their alarms again"), std::string::npos) << log;
    EXPECT_EQ(log.find("Held reset event file"), std::string::npos) << log;
    EXPECT_FALSE(FileExists(data + "Data/Arrivals.Noted"));
    EXPECT_EQ(again->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, StartHeld,
                         ::testing::Values(HoldCase{"StoppedListing", "listing", SIGTERM},
                                           HoldCase{"StoppedReading", "reading", SIGTERM},
                                           HoldCase{"KilledReading", "reading", SIGKILL},
                                           HoldCase{"StoppedOrdering", "ordering", SIGTERM},
                                           HoldCase{"StoppedTrimming", "trimming", SIGTERM},
                                           HoldCase{"KilledTrimming", "trimming", SIGKILL},
                                           HoldCase{"StoppedCollection", "collection", SIGTERM},
                                           HoldCase{"StoppedLists", "lists", SIGTERM},
                                           HoldCase{"StoppedIndex", "index", SIGTERM},
                                           HoldCase{"StoppedHeldEvents", "held-events", SIGTERM},
                                           HoldCase{"KilledHeldEvents", "held-events", SIGKILL},
                                           HoldCase{"StoppedWaitingRecords", "waiting-records", SIGTERM},
                                           HoldCase{"StoppedObjectState", "object-state", SIGTERM},
                                           HoldCase{"KilledObjectState", "object-state", SIGKILL},
                                           HoldCase{"StoppedBeforePlaying", "playing", SIGTERM}),
                         [](const ::testing::TestParamInfo<HoldCase>& i) { return std::string(i.param.name); });

// What a start does before its receiver ports open does not grow with the
// store: the leftovers of writes a stop interrupted in the alarm files'
// folder are looked for where the load lists that folder anyway, after the
// ports open, and the rest of the data folder before.
TEST_F(StartSteps, TheAlarmFilesFolderIsLookedAtOnlyOnceThePortsAreOpen)
{
    ASSERT_TRUE(WriteFileAtomic(data + "Data/Events/.A1234567.eve.Ab12Cd", "half a record"));
    ASSERT_TRUE(WriteFileAtomic(data + "Settings/.Orvane.INI.writing-x1Y2z3", "[General]\r\nLang"));
    auto station = launch({{"ORVANE_TEST_HOLD_START", "listing:" + release()}});
    ASSERT_TRUE(held(*station)) << station->standardError();
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort)) << station->standardError();
    ASSERT_EQ(record("S011[#1234|NBA01]", receiver), std::string(1, ACK));
    EXPECT_FALSE(FileExists(data + "Settings/.Orvane.INI.writing-x1Y2z3"));
    EXPECT_TRUE(FileExists(data + "Data/Events/.A1234567.eve.Ab12Cd")) << "not looked for before the ports opened";

    ASSERT_TRUE(WriteFileAtomic(release(), "go"));
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    EXPECT_FALSE(FileExists(data + "Data/Events/.A1234567.eve.Ab12Cd"));
    const std::string log = SystemLogText(data);
    EXPECT_NE(log.find("Removed 1 temporary file(s) of writes that a stop of the program interrupted "
                       "(Data/Events/.A1234567.eve.Ab12Cd)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("could not be read"), std::string::npos) << "never read as an alarm file\n" << log;
    EXPECT_EQ(station->stop(), 0);
}

// With a bound of a millisecond the watch reports the slices of the load
// (each some milliseconds of reading files): it watches from the moment the
// ports open, not only once the start is over.
TEST_F(StartSteps, TheWatchReportsTheStartsTurns)
{
    setKey("Orvane.INI", "General", "MaxAlarms", "100000");
    writeStoredAlarms(1500, 100000, 1);
    const std::string holds = dir.path() + "holds.log";
    auto station = launch({{"ORVANE_HOLD_WATCH", "1"}, {"ORVANE_HOLD_WATCH_LOG", holds}});
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    EXPECT_EQ(station->stop(), 0);
    std::string reported;
    ReadWholeFile(holds, reported);
    EXPECT_NE(reported.find("job loading the stored alarms"), std::string::npos) << reported;
}

} // namespace
