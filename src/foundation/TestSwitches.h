#pragma once
// The switches the end-to-end tests set in the program's environment to stand
// in for a kill at a chosen moment or a slow disk: each holds a job (or the
// one thread) at a named point until a file appears, or slows the deleting
// thread down. They are read from the environment once, here and nowhere
// else, and never set in use.
//
//   ORVANE_TEST_HOLD_START "<step>:<path>"      the start waits at that step
//   ORVANE_TEST_HOLD_LOAD "<alarms>:<path>"     the load of the stored alarms
//                                               waits after that many
//   ORVANE_TEST_HOLD_READING_NOTE "<n>:<path>"  the reading of the note of
//                                               arrivals waits after n records
//   ORVANE_TEST_HOLD_PLAYING "<n>:<path>"       its play-back waits after n
//   ORVANE_TEST_STAND_BEFORE_LINES "<n>:<path>" the n-th stored alarm stands
//                                               still between its file and
//                                               its lines (the thread waits)
//   ORVANE_TEST_STAND_IN_STORING "<point>[#<n>]:<path>" a new alarm's
//                                               storing (the n-th to pass,
//                                               the first without n) stands
//                                               still at the point (record:
//                                               its record in the reserve
//                                               written; file: its file;
//                                               dayline, alarmlog, typelog:
//                                               that line written) until a
//                                               file is at the path
//                                               ("<path>.held" tells it
//                                               stands)
//   ORVANE_TEST_STAND_IN_KEEPING "<point>:<n>:<path>" the n-th time a port
//                                               puts what it read on disk
//                                               (made: a new kept input
//                                               written; appended: what
//                                               came appended to it) the
//                                               program stands still there
//                                               until a file is at the path
//   ORVANE_TEST_SLOW_DELETES_US "<us>"          each file deletion takes that
//                                               much longer, one at a time
//   ORVANE_TEST_DELETES_WAIT_US "<us>"          each file deletion waits that
//                                               long for the disk, as a disk
//                                               that discards freed blocks
//                                               makes it wait (deletions
//                                               under way at once overlap)
//   ORVANE_TEST_HOLD_DELETES_AFTER "<n>"        the deleting thread stops
//                                               after n files
//   ORVANE_TEST_REMOVERS "<n>"                  the deleting threads working
//                                               at once (benchmarks compare
//                                               counts on one disk)
//   ORVANE_DUMP_SETTINGS "<path>"               the settings the start
//                                               ended with are written there
//                                               (tests and benchmarks read
//                                               them; named so before the
//                                               other switches)

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

struct TestSwitches {
    std::string holdStart;
    std::string holdLoad;
    std::string holdReadingNote;
    std::string holdPlaying;
    std::string standBeforeLines;
    std::string standInStoring;
    std::string standInKeeping;
    std::optional<int64_t> slowDeletesUs;
    std::optional<int64_t> deletesWaitUs;
    std::optional<int64_t> holdDeletesAfter;
    std::optional<int64_t> removers;
    std::string dumpSettings;

    // The switches as the environment sets them now.
    static TestSwitches FromEnvironment();
};

// The switches of this run, read from the environment at the first call.
const TestSwitches& TestSwitchesOfTheRun();

} // namespace orvane
