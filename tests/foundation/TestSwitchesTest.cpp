// The switches the end-to-end tests set in the program's environment are
// each read from their own variable, and a program started without them has
// none set.
#include "foundation/TestSwitches.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace orvane;

namespace {

// Ties a variable to the one switch it should set. read is a plain function pointer, which the
// lambdas in the table convert to because they capture nothing.
struct SwitchCase {
    const char* variable;
    const char* value;
    // The switch's value as read, as text.
    std::string (*read)(const TestSwitches&);
};

// Keeps a number that was not given apart from a given 0, which the table uses for
// holdDeletesAfter.
std::string numberText(const std::optional<int64_t>& n) { return n ? std::to_string(*n) : "unset"; }

// The values have the form their switch expects and are compared as text after reading, so a
// number must come back as it was written, without signs or zeros added.
const std::vector<SwitchCase> cases = {
    {"ORVANE_TEST_HOLD_START", "index:/r/start", [](const TestSwitches& s) { return s.holdStart; }},
    {"ORVANE_TEST_HOLD_LOAD", "7:/r/load", [](const TestSwitches& s) { return s.holdLoad; }},
    {"ORVANE_TEST_HOLD_READING_NOTE", "3:/r/note", [](const TestSwitches& s) { return s.holdReadingNote; }},
    {"ORVANE_TEST_HOLD_PLAYING", "2:/r/play", [](const TestSwitches& s) { return s.holdPlaying; }},
    {"ORVANE_TEST_STAND_BEFORE_LINES", "5:/r/lines", [](const TestSwitches& s) { return s.standBeforeLines; }},
    {"ORVANE_TEST_STAND_IN_STORING", "dayline:/r/store", [](const TestSwitches& s) { return s.standInStoring; }},
    {"ORVANE_TEST_STAND_IN_KEEPING", "made:1:/r/keep", [](const TestSwitches& s) { return s.standInKeeping; }},
    {"ORVANE_TEST_SLOW_DELETES_US", "2000", [](const TestSwitches& s) { return numberText(s.slowDeletesUs); }},
    {"ORVANE_TEST_DELETES_WAIT_US", "1500", [](const TestSwitches& s) { return numberText(s.deletesWaitUs); }},
    {"ORVANE_TEST_HOLD_DELETES_AFTER", "0", [](const TestSwitches& s) { return numberText(s.holdDeletesAfter); }},
    {"ORVANE_TEST_REMOVERS", "4", [](const TestSwitches& s) { return numberText(s.removers); }},
    {"ORVANE_DUMP_SETTINGS", "/r/settings.txt", [](const TestSwitches& s) { return s.dumpSettings; }},
};

TEST(TestSwitches, EachIsReadFromItsOwnVariableAndNoneIsSetWithout)
{
    // Clears whatever the test process was started with, which would otherwise show up in the
    // first check and in each round after it.
    for (const SwitchCase& c : cases)
        ::unsetenv(c.variable);
    const TestSwitches none = TestSwitches::FromEnvironment();
    for (const SwitchCase& c : cases) {
        const std::string read = c.read(none);
        EXPECT_TRUE(read.empty() || read == "unset") << c.variable << " read as '" << read << "'";
    }
    // One set at a time: only its own switch takes its value.
    for (const SwitchCase& c : cases) {
        ::setenv(c.variable, c.value, 1);
        // The environment is read during this call. The variable can be removed straight after it
        // because the checks below look only at the values held in one.
        const TestSwitches one = TestSwitches::FromEnvironment();
        ::unsetenv(c.variable);
        for (const SwitchCase& other : cases) {
            const std::string read = other.read(one);
            // Compares addresses, which works because both loops take references into the same
            // vector; a copy in either loop would never match.
            if (&other == &c)
                EXPECT_EQ(read, c.value) << c.variable;
            else
                EXPECT_TRUE(read.empty() || read == "unset") << other.variable << " took " << c.variable;
        }
    }
}

} // namespace
