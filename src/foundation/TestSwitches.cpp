/*
 * Turns environment variables into a TestSwitches value, with texts kept unparsed and numbers
 * converted, and keeps one such value for the whole run.
 */
#include "foundation/TestSwitches.h"

#include <cstdlib>

namespace orvane {

namespace {

// An unset variable and an empty one both give "".
std::string textOf(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::optional<int64_t> numberOf(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    // Unset stays distinct from zero: "250" gives 250, while "0" and text with no leading number
    // both give 0, not nullopt.
    return int64_t(std::atoll(value));
}

} // namespace

TestSwitches TestSwitches::FromEnvironment()
{
    TestSwitches s;
    s.holdStart = textOf("ORVANE_TEST_HOLD_START");
    s.holdLoad = textOf("ORVANE_TEST_HOLD_LOAD");
    s.holdReadingNote = textOf("ORVANE_TEST_HOLD_READING_NOTE");
    s.holdPlaying = textOf("ORVANE_TEST_HOLD_PLAYING");
    s.standBeforeLines = textOf("ORVANE_TEST_STAND_BEFORE_LINES");
    s.standInStoring = textOf("ORVANE_TEST_STAND_IN_STORING");
    s.standInKeeping = textOf("ORVANE_TEST_STAND_IN_KEEPING");
    s.slowDeletesUs = numberOf("ORVANE_TEST_SLOW_DELETES_US");
    s.deletesWaitUs = numberOf("ORVANE_TEST_DELETES_WAIT_US");
    s.holdDeletesAfter = numberOf("ORVANE_TEST_HOLD_DELETES_AFTER");
    s.removers = numberOf("ORVANE_TEST_REMOVERS");
    s.dumpSettings = textOf("ORVANE_DUMP_SETTINGS");
    return s;
}

const TestSwitches& TestSwitchesOfTheRun()
{
    // Initialised once even if several threads call first together; later changes to the
    // environment are seen only by calling FromEnvironment directly.
    static const TestSwitches read = TestSwitches::FromEnvironment();
    return read;
}

} // namespace orvane
