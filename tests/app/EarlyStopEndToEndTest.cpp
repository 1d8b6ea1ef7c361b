// A stop (SIGTERM) that comes early in the real program's start, at the
// first instant of the process, before Qt exists, while the start stands
// before the settings are read, and as the receiver ports open: the station
// ends in order, with exit code 0, and loses nothing (the input a stop kept
// is played back whole at the next start).
#include "StationProcess.h"
#include "LineAlarms.h"
#include "common/KeptInputBytes.h"

#include "platform/files/FileEntries.h"
#include "platform/files/WriteFileAtomic.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>

using namespace orvane;
using namespace orvane::test;

namespace {

struct EarlyStopCase {
    const char* name;
    // Where the start is held for the stop (ORVANE_TEST_HOLD_START); none:
    // the signal comes at the exec.
    const char* held;
};
void PrintTo(const EarlyStopCase& c, std::ostream* os) { *os << c.name; }

class EarlyStop : public HeadlessStationTest, public ::testing::WithParamInterface<EarlyStopCase> {
protected:
    static constexpr int Lines = 300;
    void SetUp() override
    {
        ASSERT_NE(PrepareTextLineStation(data), 0);
        std::string all;
        for (int n = 0; n < Lines; ++n)
            all += KeptLine(n);
        ASSERT_TRUE(WriteFileAtomic(keptPath(), KeptRecord('S', "127.0.0.1:40000") + KeptRecord('D', all)));
    }
    std::string keptPath() const { return data + "Data/PortText.Received"; }
    std::string release() const { return data + "release"; }
};

} // namespace

TEST_P(EarlyStop, EndsInOrderAndLosesNothing)
{
    const EarlyStopCase& c = GetParam();
    StationProcess station(program, {"/PATH:" + data, "/RunAsService"});
    if (*c.held)
        station.setEnv("ORVANE_TEST_HOLD_START", std::string(c.held) + ":" + release());
    else
        station.stoppedAtExec();
    ASSERT_TRUE(station.start());
    if (*c.held) {
        ASSERT_TRUE(WaitWhileWorking(station.pid(), [&] { return FileExists(release() + ".held") || !station.running(); }));
        ASSERT_TRUE(station.running()) << station.standardError();
        ASSERT_EQ(::kill(pid_t(station.pid()), SIGTERM), 0);
        ASSERT_TRUE(WriteFileAtomic(release(), "go"));
    }
    EXPECT_EQ(station.waitForExit(), 0) << station.standardError();

    // The next start plays the kept lines back, each once.
    auto next = start();
    ASSERT_TRUE(WaitFor([&] { return !EntryExists(keptPath()) && StoredAlarms(data).size() >= size_t(Lines); },
                        PatientMs))
        << StoredAlarms(data).size();
    EXPECT_EQ(next->stop(), 0);
    std::map<std::string, int> seen;
    for (const StoredAlarm& a : StoredAlarms(data))
        ++seen[a.alarm.m_RawAlarmCode];
    EXPECT_EQ(seen.size(), size_t(Lines));
    for (int n = 0; n < Lines; ++n) {
        std::string line = KeptLine(n);
        line.pop_back();
        EXPECT_EQ(seen[line], 1) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, EarlyStop,
                         ::testing::Values(EarlyStopCase{"AtTheFirstInstant", ""},
                                           EarlyStopCase{"BeforeQtExists", "application"},
                                           EarlyStopCase{"BeforeTheSettingsAreRead", "held"},
                                           EarlyStopCase{"AsThePortsOpen", "loading"}),
                         [](const ::testing::TestParamInfo<EarlyStopCase>& info) { return std::string(info.param.name); });
