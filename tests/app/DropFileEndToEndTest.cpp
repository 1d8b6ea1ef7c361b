// A drop file read by the real station: a line that makes two alarms (its
// own and the reset of its object's missed alive test) and a kill between
// them leave each alarm stored once after the next start.
#include "LineAlarms.h"

#include "platform/Paths.h"
#include "platform/files/FileEntries.h"

#include <sys/time.h>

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
        ASSERT_TRUE(MakeDir(folder + "Drop"));
        ASSERT_TRUE(WriteFileAtomic(folder + "Settings/PortDrop.ini",
                                    "[General]\r\nPortType=FILE\r\nMessageFormat=12\r\nPortSetting=" + folder +
                                        "Drop/Events.txt\r\nPortDescription=Drop file\r\nReopenInterval=0\r\n"
                                        "[Translate]\r\nFILE=Objects\r\n"));
        const std::string file = folder + "Drop/Events.txt";
        ASSERT_TRUE(WriteFileAtomic(file, lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n"));
        // Written a while ago: its writer is done with it.
        const timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimes(file.c_str(), past), 0);
        ASSERT_NO_FATAL_FAILURE(KillWhenStored(program, folder, killAfter));
        auto station = StartServiceStation(program, folder);
        ASSERT_TRUE(WaitFor(
            [&] { return !EntryExists(folder + "Drop/OrvaneFile.$$$") && StoredAlarms(folder).size() > lines.size(); },
            PatientMs));
        EXPECT_EQ(station->stop(), 0);
        ExpectEachLineAndTheResetOnce(folder, lines);
    }
}

} // namespace
