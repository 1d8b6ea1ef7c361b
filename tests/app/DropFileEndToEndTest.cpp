// A drop file read by the real station: lines that make two alarms (their
// own and the reset of their object's missed alive test) and a kill after
// any stored alarm leave each alarm stored once after the next start.
#include "LineAlarms.h"

#include "platform/Paths.h"
#include "platform/files/FileEntries.h"

using namespace orvane;
using namespace orvane::test;

namespace {

class DropFileEndToEnd : public HeadlessStationTest {};

TEST_F(DropFileEndToEnd, AKillBetweenTheAlarmsOfALineLeavesEachOfThemOnce)
{
    const std::vector<std::string> lines = {"|||4711001||||L0|", "|||4711001||||L1|", "|||4711001||||L2|"};
    for (const int killAfter : {1, 2}) {
        SCOPED_TRACE("killed after " + std::to_string(killAfter) + " alarms stored");
        TempFolder round;
        const std::string folder = round.path();
        ASSERT_NE(PrepareTextPortStation(folder, "Objects"), 0);
        ASSERT_NO_FATAL_FAILURE(PrepareObjectWithFailedAliveTest(folder));
        ASSERT_NO_FATAL_FAILURE(PrepareDropFile(folder, lines));
        ASSERT_NO_FATAL_FAILURE(KillWhenStored(program, folder, killAfter));
        auto station = StartServiceStation(program, folder);
        ASSERT_TRUE(WaitFor(
            [&] { return !EntryExists(folder + "Drop/OrvaneFile.$$$") && StoredAlarms(folder).size() > lines.size(); },
            PatientMs));
        EXPECT_EQ(station->stop(), 0);
        ExpectEachLineAndTheResetOnce(folder, lines);
    }
}

// Lines of two objects whose alive tests had failed, each heard twice: the
// first line of each ends its failed test (a reset is stored before the
// line's own alarm), the second finds it ended. A kill after any stored
// alarm must not bring a failed test back at the next start, so that a
// later line of its object would reset it again, nor lose a reset.
TEST_F(DropFileEndToEnd, AKillAfterAnyAlarmKeepsWhatTheLinesDidToTheirObjects)
{
    const std::vector<std::string> lines = {"|||4711001||||L0|", "|||4712001||||L1|", "|||4711001||||L2|",
                                            "|||4712001||||L3|"};
    // Stored in this order: reset 4711, L0, reset 4712, L1, L2, L3.
    for (const int killAfter : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE("killed after " + std::to_string(killAfter) + " alarms stored");
        TempFolder round;
        const std::string folder = round.path();
        ASSERT_NE(PrepareTextPortStation(folder, "Objects"), 0);
        ASSERT_NO_FATAL_FAILURE(PrepareTwoObjectsWithFailedAliveTests(folder));
        ASSERT_NO_FATAL_FAILURE(PrepareDropFile(folder, lines));
        ASSERT_NO_FATAL_FAILURE(KillWhenStored(program, folder, killAfter));
        auto station = StartServiceStation(program, folder);
        ASSERT_TRUE(WaitFor(
            [&] {
                return !EntryExists(folder + "Drop/OrvaneFile.$$$") && !EntryExists(folder + "Drop/Events.txt") &&
                       StoredAlarms(folder).size() >= lines.size() + 2;
            },
            PatientMs));
        EXPECT_EQ(station->stop(), 0);
        ExpectEachLineAndTheResetOnce(folder, lines, 2);
    }
}

} // namespace
