// A Sur-Gard SIA record that waits for its text block, sent to the real
// program while its stored alarms still load: it waits as it would after
// the load, so its text block joins it, whether the block comes during the
// load, after it, or after a kill and a start; and a record of the last run
// that waited at the stop comes before it in its account, let go as soon as
// the load is whole by any record of its account that came meanwhile, or
// joined by its text block when that came meanwhile on its own.
#include "ExampleStation.h"

#include "platform/files/WriteFileAtomic.h"

#include <csignal>

using namespace orvane;
using namespace orvane::test;

namespace {

struct DuringTheLoadCase {
    const char* name;
    bool earlierRecord;     // a record of the same account waited at the last stop
    bool textDuringTheLoad; // the text block comes while the load is still held
    int cut;                // SIGKILL or SIGTERM: the station is ended so during the load, then started again
    // What comes during the load before the text block: a record that waits
    // for it, or one that brings its own text, or nothing.
    const char* recordDuringTheLoad = "S011[#1234|NBA02]";
    // The record the text block joins (none: it is raised alone), and how
    // many alarms the account has in the end.
    const char* joined = "NBA02";
    size_t alarms = 0;
};
void PrintTo(const DuringTheLoadCase& c, std::ostream* os) { *os << c.name; }

class SiaRecordDuringTheLoad : public ExampleStationTest, public ::testing::WithParamInterface<DuringTheLoadCase> {
protected:
    void SetUp() override
    {
        ExampleStationTest::SetUp();
        if (HasFatalFailure())
            return;
        // Long enough that no record's time runs out in the test.
        setKey("Orvane.INI", "General", "WaitForMLR2SIAASCIIBlockTimeout", "600");
        writeStoredAlarms(200, 3000, 7);
    }
    std::string release() const { return dir.path() + "release"; }
    // The alarms of the account's SIA records (each record's message once).
    std::vector<std::string> raisedOf(const std::string& account) const
    {
        std::vector<std::string> raw;
        for (const StoredAlarm& a : storedAlarms())
            if (!a.alarm.m_RawAlarmCode.starts_with("::") && a.alarm.m_RawAlarmCode.find(account) != std::string::npos)
                raw.push_back(a.alarm.m_RawAlarmCode);
        return raw;
    }
    // How many of the alarms' raw texts hold what (and also, when given).
    static size_t with(const std::vector<std::string>& raw, const std::string& what, const std::string& also = "")
    {
        size_t n = 0;
        for (const std::string& r : raw)
            n += r.find(what) != std::string::npos && r.find(also) != std::string::npos;
        return n;
    }
};

} // namespace

TEST_P(SiaRecordDuringTheLoad, WaitsAndItsTextBlockJoinsIt)
{
    const DuringTheLoadCase& c = GetParam();
    const std::string text = "Afront door";
    if (c.earlierRecord) {
        auto before = StartServiceStation(program, data);
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
        ASSERT_EQ(record("S011[#1234|NBA01]", receiver), std::string(1, ACK));
        EXPECT_EQ(before->stop(), 0);
    }

    // The load held: the record comes while the stored alarms load.
    auto station = launch({{"ORVANE_TEST_HOLD_LOAD", "0:" + release()}});
    {
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
        if (*c.recordDuringTheLoad) {
            ASSERT_EQ(record(c.recordDuringTheLoad, receiver), std::string(1, ACK));
        }
        if (c.textDuringTheLoad) {
            ASSERT_EQ(record("S012[#1234|" + text + "]", receiver), std::string(1, ACK));
        }
    }
    if (c.cut == SIGTERM) {
        ASSERT_EQ(station->stop(), 0) << station->standardError();
        station = StartServiceStation(program, data);
    } else if (c.cut == SIGKILL) {
        ::kill(pid_t(station->pid()), SIGKILL);
        station->waitForExit();
        station = StartServiceStation(program, data);
    } else {
        ASSERT_TRUE(WriteFileAtomic(release(), "go"));
        ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    }
    if (!c.textDuringTheLoad) {
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
        ASSERT_EQ(record("S012[#1234|" + text + "]", receiver), std::string(1, ACK));
    }

    // One alarm of the record with its text; the record of the last run on
    // its own before it, without the text. With no record during the load,
    // the text joins the last run's; one that brings its own text lets the
    // last run's go without it.
    const size_t expected = c.alarms > 0 ? c.alarms : c.earlierRecord ? 2 : 1;
    const std::string joined = c.joined;
    std::vector<std::string> raised;
    EXPECT_TRUE(WaitFor(
        [&] {
            raised = raisedOf("#1234");
            return raised.size() >= expected && with(raised, "front door") >= 1;
        },
        PatientMs))
        << raised.size() << "\n"
        << SystemLogText(data);
    EXPECT_EQ(station->stop(), 0);
    raised = raisedOf("#1234");
    std::string all;
    for (const std::string& r : raised)
        all += r + "\n";
    EXPECT_EQ(raised.size(), expected) << all;
    if (!joined.empty()) {
        EXPECT_EQ(with(raised, joined, "front door"), 1u) << all;
    }
    EXPECT_EQ(with(raised, "front door"), 1u) << "the text block is no alarm of its own\n" << all;
    if (c.earlierRecord) {
        EXPECT_EQ(with(raised, "NBA01"), 1u) << all;
        EXPECT_EQ(with(raised, "NBA01", "front door"), joined == "NBA01" ? 1u : 0u) << all;
    }
    EXPECT_TRUE(ListFiles(data + "Data/WaitingSIARecords", "*").empty());
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, SiaRecordDuringTheLoad,
    ::testing::Values(DuringTheLoadCase{"TextDuringTheLoad", false, true, 0},
                      DuringTheLoadCase{"TextAfterTheLoad", false, false, 0},
                      DuringTheLoadCase{"KilledInTheLoadTextAfterTheNextStart", false, false, SIGKILL},
                      DuringTheLoadCase{"AfterARecordOfTheLastRun", true, false, 0},
                      DuringTheLoadCase{"AfterARecordOfTheLastRunTextDuringTheLoad", true, true, 0},
                      DuringTheLoadCase{"TextOfARecordOfTheLastRunDuringTheLoad", true, true, 0, "", "NBA01", 1},
                      DuringTheLoadCase{"TextOfARecordOfTheLastRunDuringTheLoadThenKilled", true, true, SIGKILL, "",
                                        "NBA01", 1},
                      DuringTheLoadCase{"ARecordWithItsTextLetsTheLastRunsGo", true, false, 0,
                                        "S011[#1234|NBA03|Aback door]", "", 3},
                      // The load that let the last run's record go never
                      // became whole: the next start lets it go all the same.
                      DuringTheLoadCase{"AfterARecordOfTheLastRunKilledInTheLoad", true, false, SIGKILL,
                                        "S011[#1234|NBA02]", "NBA02", 2},
                      DuringTheLoadCase{"ARecordWithItsTextLetsTheLastRunsGoKilledInTheLoad", true, false, SIGKILL,
                                        "S011[#1234|NBA03|Aback door]", "", 3},
                      DuringTheLoadCase{"ARecordWithItsTextLetsTheLastRunsGoStoppedInTheLoad", true, false, SIGTERM,
                                        "S011[#1234|NBA03|Aback door]", "", 3}),
    [](const ::testing::TestParamInfo<DuringTheLoadCase>& info) { return std::string(info.param.name); });
