// Every form of an alive-test setting: intervals, deadlines and windows,
// across midnight and days.
#include "AlarmsFixture.h"

#include "alarms/translation/cIDCode.h"
#include "foundation/Language.h"

using namespace orvane;
using namespace orvane::test;

// Checks how an alive-test setting becomes the moment at which the test expires. Each test puts a
// setting text into a cIDCode, calls CalculateNextAliveTestTime() with a test number and a time T,
// and reads the result with GetNextAliveTestExpirationTime(), or asks the object about the setting
// directly. A text without a colon is an interval in minutes; one with a colon is a list of times
// of day and windows. Tests 1 and 2 have separate settings and expiry times, and other test
// numbers have neither.
class AliveTestTest : public AlarmsFixture {};

namespace {

struct NextCase {
    const char* name;
    std::string setting;
    int hour, minute;           // T on 2024-03-15
    int dayOffset, eh, em, es;  // expected: days after 2024-03-15, time
};

} // namespace

TEST_F(AliveTestTest, NextExpiryOfEveryForm)
{
    // With plain deadlines, the first one at or after T is passed over and the next one is the
    // expiry. For 08:00,12:00 at 07:00, 08:00 is passed over and 12:00 is the result; at 10:00 it
    // is 08:00 of the next day. A window expires at its end: 08:00-10:00 gives 10:00 the same day
    // when T is 07:00, but 10:00 the next day when T is 09:00.
    const NextCase cases[] = {
        {"interval 60 min", "60", 10, 15, 0, 11, 15, 0},
        {"interval across midnight", "120", 23, 30, 1, 1, 30, 0},
        {"two deadlines, before first", "08:00,12:00", 7, 0, 0, 12, 0, 0},
        {"two deadlines, between", "08:00,12:00", 10, 0, 1, 8, 0, 0},
        {"two deadlines, after both", "08:00,12:00", 13, 0, 1, 12, 0, 0},
        {"unsorted list sorts by time", "12:00,08:00", 7, 0, 0, 12, 0, 0},
        {"unsorted list, between", "12:00,08:00", 10, 0, 1, 8, 0, 0},
        {"unsorted list, after", "12:00,08:00", 13, 0, 1, 12, 0, 0},
        {"one deadline, before", "08:00", 7, 0, 1, 8, 0, 0},
        {"one deadline, after", "08:00", 9, 0, 2, 8, 0, 0},
        {"one deadline, exactly at it", "08:00", 8, 0, 1, 8, 0, 0},
        {"window, before it", "08:00-10:00", 7, 0, 0, 10, 0, 0},
        {"window, inside", "08:00-10:00", 9, 0, 1, 10, 0, 0},
        {"window, after", "08:00-10:00", 11, 0, 2, 10, 0, 0},
        {"window over midnight, late", "22:00-02:00", 23, 0, 2, 2, 0, 0},
        {"window over midnight, early", "22:00-02:00", 1, 0, 0, 2, 0, 0},
        {"empty entry ends the list", "08:00,,12:00", 9, 0, 2, 8, 0, 0},
        {"entry without colon skipped", "abc,08:00,12:00", 7, 0, 0, 12, 0, 0},
        {"short parts", "7:5:30", 7, 0, 1, 7, 5, 30},
        {"deadline beyond a day", "25:00", 10, 0, 2, 1, 0, 0},
        {"spaces around entries", " 08:00 , 12:00 ", 7, 0, 0, 12, 0, 0},
        {"window with spaces", "08:00 - 10:00", 7, 0, 0, 10, 0, 0},
        {"deadline and window", "06:00,08:00-10:00", 7, 0, 0, 10, 0, 0},
        {"deadline and window, inside", "06:00,08:00-10:00", 9, 0, 1, 6, 0, 0},
    };
    for (const NextCase& c : cases) {
        const double T = At(2024, 3, 15, c.hour, c.minute);
        const double expected = At(2024, 3, 15 + c.dayOffset, c.eh, c.em, c.es);
        cIDCode o;
        o.m_AliveTestIntervalOrTimeStamps = c.setting;
        o.CalculateNextAliveTestTime(1, T);
        // Dates are doubles counting days, so sums of day fractions are compared with a tolerance;
        // 1e-8 of a day is under a millisecond.
        EXPECT_NEAR(o.GetNextAliveTestExpirationTime(1), expected, 1e-8)
            << c.name << ": " << FormatVbDate(o.GetNextAliveTestExpirationTime(1), "YYYY-MM-DD HH:NN:SS");
        // Test 2 computes the same from its own setting.
        cIDCode o2;
        // Only the second setting is filled, so the zero expected for test 1 shows that
        // calculating one test leaves the other alone.
        o2.m_AliveTest2IntervalOrTimeStamps = c.setting;
        o2.CalculateNextAliveTestTime(2, T);
        EXPECT_NEAR(o2.GetNextAliveTestExpirationTime(2), expected, 1e-8) << c.name;
        EXPECT_EQ(o2.GetNextAliveTestExpirationTime(1), 0) << c.name;
    }
}

TEST_F(AliveTestTest, ListWithoutEntriesGivesZero)
{
    // A true zero accepts either 0 or T itself, since an interval of 0 may end at T. For the
    // others the deadline is midnight: from 10:00 on the 15th, midnight of the 16th is passed over
    // and that of the 17th is the expiry.
    struct Case {
        std::string setting;
        bool zero;
    } cases[] = {
        {",08:00", true},     // the first entry is empty: the list ends at once
        {"abc,08", true},     // has no ":" at all: an interval of 0
        {"x,y:", false},      // "y:" is a deadline at midnight
        {"abc:", false},
    };
    for (const Case& c : cases) {
        cIDCode o;
        o.m_AliveTestIntervalOrTimeStamps = c.setting;
        // The preset 123 must be overwritten; a calculation that left the old value in place would
        // fail every case.
        o.SetNextAliveTestExpirationTime(1, 123);
        const double T = At(2024, 3, 15, 10);
        o.CalculateNextAliveTestTime(1, T);
        if (c.zero)
            EXPECT_TRUE(o.GetNextAliveTestExpirationTime(1) == 0 || o.GetNextAliveTestExpirationTime(1) == T)
                << c.setting;
        else
            EXPECT_NEAR(o.GetNextAliveTestExpirationTime(1), At(2024, 3, 17), 1e-8) << c.setting;
    }
    // For a list that ends at once the result is pinned to exactly 0, without the choice of T that
    // the loop allows.
    cIDCode o;
    o.m_AliveTestIntervalOrTimeStamps = ",08:00";
    o.CalculateNextAliveTestTime(1, At(2024, 3, 15, 10));
    EXPECT_EQ(o.GetNextAliveTestExpirationTime(1), 0);
}

TEST_F(AliveTestTest, SpeedUpCountsIntervalsInSeconds)
{
    // The 60 now means 60 seconds, so from 10:15 the expiry is 10:16 and not 11:15.
    s().SpeedUpAliveTest = true;
    cIDCode o;
    o.m_AliveTestIntervalOrTimeStamps = "60";
    o.CalculateNextAliveTestTime(1, At(2024, 3, 15, 10, 15));
    EXPECT_NEAR(o.GetNextAliveTestExpirationTime(1), At(2024, 3, 15, 10, 16), 1e-8);
    // Times of day are not affected.
    o.m_AliveTestIntervalOrTimeStamps = "12:00";
    o.CalculateNextAliveTestTime(1, At(2024, 3, 15, 10, 15));
    EXPECT_NEAR(o.GetNextAliveTestExpirationTime(1), At(2024, 3, 16, 12, 0), 1e-8);
}

TEST_F(AliveTestTest, WhichSettingsSwitchTheTestOn)
{
    // A colon anywhere switches the test on, even in xx:yy. Otherwise the number must differ from
    // 0, so -5 and 0.4 count as on, and a text that is no number counts as off.
    struct Case {
        std::string setting;
        bool on;
    } cases[] = {{"0", false},       {"abc", false}, {"   ", false}, {"", false},
                 {"-5", true},       {"60", true},   {"0.4", true}, {"08:00", true},
                 {"xx:yy", true},    {" 5 ", true},  {"99999999999", false}};
    for (const Case& c : cases) {
        cIDCode o;
        o.m_AliveTestIntervalOrTimeStamps = c.setting;
        o.m_AliveTest2IntervalOrTimeStamps = c.setting;
        EXPECT_EQ(o.AliveTestIsToBeUsed(1), c.on) << "'" << c.setting << "'";
        EXPECT_EQ(o.AliveTestIsToBeUsed(2), c.on) << "'" << c.setting << "'";
        EXPECT_FALSE(o.AliveTestIsToBeUsed(3)) << c.setting;
    }
}

TEST_F(AliveTestTest, ExpiryIsStrictlyBeforeTheTimeAndOnlyForTestsOneAndTwo)
{
    cIDCode o;
    const double T = At(2024, 3, 15, 10);
    o.SetNextAliveTestExpirationTime(1, T);
    // 0.001 of a day is about 86 seconds, so test 2 is already overdue at T while test 1, due
    // exactly at T, is not.
    o.SetNextAliveTestExpirationTime(2, T - 0.001);
    // Storing under number 3 has no effect: reading it back gives 0, and test 1 keeps its T.
    o.SetNextAliveTestExpirationTime(3, 5);
    EXPECT_FALSE(o.AliveTestHasExpired(1, T));
    EXPECT_TRUE(o.AliveTestHasExpired(1, T + 1.0 / 86400));
    EXPECT_TRUE(o.AliveTestHasExpired(2, T));
    EXPECT_FALSE(o.AliveTestHasExpired(0, T));
    EXPECT_FALSE(o.AliveTestHasExpired(3, T));
    EXPECT_EQ(o.GetNextAliveTestExpirationTime(3), 0);
    EXPECT_EQ(o.GetNextAliveTestExpirationTime(1), T);
}

TEST_F(AliveTestTest, ReadableSetting)
{
    // The unit word comes from the language texts, so the expected strings follow whichever
    // language is loaded.
    const std::string minutes = GetLanguageText(609);
    // An interval is shown as days/hours:minutes with the trimmed setting in brackets: 1500
    // minutes are one day of 1440 plus 60, hence 1/01:00. An empty setting leaves just a space
    // before the unit, and a list of times is returned as it stands.
    struct Case {
        std::string setting, text;
    } cases[] = {
        {"90", "0/01:30 (90 " + minutes + ")"},
        {"1500", "1/01:00 (1500 " + minutes + ")"},
        {"", "0/00:00 ( " + minutes + ")"},
        {" 45 ", "0/00:45 (45 " + minutes + ")"},
        {"08:00, 12:00", "08:00, 12:00"},
    };
    for (const Case& c : cases) {
        cIDCode o;
        o.m_AliveTestIntervalOrTimeStamps = c.setting;
        EXPECT_EQ(o.ReadableAliveTestIntervalOrTime(1), c.text) << c.setting;
    }
    cIDCode o;
    // An unknown test number reads like an empty setting.
    EXPECT_EQ(o.ReadableAliveTestIntervalOrTime(7), "0/00:00 ( " + minutes + ")");
}

TEST_F(AliveTestTest, IntervalTooLargeForALongCountsAsSwitchedOff)
{
    cIDCode o;
    // The value is above 2147483647, the largest 32-bit Long. It must neither switch the test on
    // nor give an expiry time.
    o.m_AliveTestIntervalOrTimeStamps = "99999999999";
    EXPECT_FALSE(o.AliveTestIsToBeUsed(1));
    o.CalculateNextAliveTestTime(1, At(2024, 3, 15));
    EXPECT_EQ(o.GetNextAliveTestExpirationTime(1), 0);
}
