/*
 * Checks the conversion between calendar times and a date held as one number, whole days from
 * 1899-12-30 with the time of day as the fraction, and the texts written from such numbers and
 * read back into them. Many of the tests share one sample moment, so the numbers, the parts, the
 * formatted texts and the parsed values are all held against the same date. Where the expected
 * text depends on regional settings, LocaleGuard sets Qt's default locale for that scope. The
 * clock tests change state of the whole process, an injected clock and the TZ variable, and put it
 * back before they end.
 */
#include <gtest/gtest.h>

#include "platform/OleDate.h"

#include <QLocale>
#include <QThread>

#include <chrono>
#include <cmath>

using namespace orvane;

namespace {

// Fixes the regional formats for one test and puts the old ones back.
class LocaleGuard {
public:
    // The members are built before this body runs, and a default-built QLocale takes the default
    // of that moment, so m_saved already holds the old locale when it is replaced here.
    explicit LocaleGuard(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    // Runs also when a failed ASSERT leaves the test early, so the locale does not leak into the
    // next test.
    ~LocaleGuard() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

// 2024-03-01 14:05:09, a Friday in a leap year
VbDate sample() { return DateSerial(2024, 3, 1) + TimeSerial(14, 5, 9); }

} // namespace

TEST(OleDate, KnownDayCounts)
{
    EXPECT_EQ(DateSerial(1899, 12, 30), 0);
    EXPECT_EQ(DateSerial(1900, 1, 1), 2);
    // From 1900 to 1999 there are 100 * 365 days and 24 leap days (1900 has none), 36524 in all,
    // on top of the 2 for 1900-01-01.
    EXPECT_EQ(DateSerial(2000, 1, 1), 36526);
    EXPECT_EQ(DateSerial(1899, 12, 29), -1);
    EXPECT_EQ(ToVbDate(QDateTime(QDate(2000, 1, 1), QTime(12, 0))), 36526.5);
    EXPECT_EQ(FromVbDate(36526.5), QDateTime(QDate(2000, 1, 1), QTime(12, 0)));
    EXPECT_EQ(FromVbDate(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
}

TEST(OleDate, BeforeTheEpochTheTimeIsAPositiveFraction)
{
    // -1.25 is one day back, then 6 hours forward.
    const QDateTime early(QDate(1899, 12, 29), QTime(6, 0));
    // The day is -1 and six hours are 0.25, taken away rather than added: the plain sum, -0.75,
    // would mean 18:00 on 1899-12-30.
    EXPECT_EQ(ToVbDate(early), -1.25);
    EXPECT_EQ(FromVbDate(-1.25), early);
    // The whole part is zero here, so -0.5 names the same moment as 0.5.
    EXPECT_EQ(FromVbDate(-0.5), QDateTime(QDate(1899, 12, 30), QTime(12, 0)));
    EXPECT_EQ(Hour(-1.25), 6);
    EXPECT_EQ(Day(-1.25), 29);
    EXPECT_EQ(FormatVbDate(-2.75, "yyyy-mm-dd hh:nn"), "1899-12-28 18:00");
    EXPECT_EQ(ToVbDate(QDateTime(QDate(1800, 1, 1), QTime(18, 0))), double(DateSerial(1800, 1, 1)) - 0.75);
}

TEST(OleDate, RoundTripKeepsMilliseconds)
{
    // The last millisecond of a day: an error of one upwards would show as the next day, not only
    // as another time.
    const QDateTime dt(QDate(2024, 3, 1), QTime(23, 59, 59, 999));
    EXPECT_EQ(FromVbDate(ToVbDate(dt)), dt);
}

// Parts out of range carry into the next larger one: month 13 is January of the next year, day 0
// the last day of the month before, and day -1 the day before that. Years 99 and 29 are taken as
// 1999 and 2029.
TEST(OleDate, SerialsRollOverLikeVb)
{
    EXPECT_EQ(DateSerial(2000, 13, 1), DateSerial(2001, 1, 1));
    EXPECT_EQ(DateSerial(2000, 3, 0), DateSerial(2000, 2, 29));
    EXPECT_EQ(DateSerial(2000, 0, 1), DateSerial(1999, 12, 1));
    EXPECT_EQ(DateSerial(2024, 1, -1), DateSerial(2023, 12, 30));
    EXPECT_EQ(DateSerial(99, 1, 1), DateSerial(1999, 1, 1));
    EXPECT_EQ(DateSerial(29, 1, 1), DateSerial(2029, 1, 1));
    EXPECT_EQ(TimeSerial(12, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(TimeSerial(0, 90, 0), 0.0625);
    // A time past 24 hours keeps its whole day instead of wrapping round to 1:00.
    EXPECT_DOUBLE_EQ(TimeSerial(25, 0, 0), 1 + 1.0 / 24);
}

TEST(OleDate, PartsAndWeekday)
{
    const VbDate d = sample();
    EXPECT_EQ(Year(d), 2024);
    EXPECT_EQ(Month(d), 3);
    EXPECT_EQ(Day(d), 1);
    EXPECT_EQ(Hour(d), 14);
    EXPECT_EQ(Minute(d), 5);
    // 14:05:09 is 50709/86400 of a day, which has no exact binary fraction, so a plain cut to
    // whole seconds could give 8.
    EXPECT_EQ(Second(d), 9);
    EXPECT_EQ(Weekday(d), 6);                      // Friday
    EXPECT_EQ(Weekday(DateSerial(2024, 3, 10)), 1); // Sunday
    EXPECT_EQ(Weekday(DateSerial(2024, 3, 11)), 2); // Monday
    EXPECT_EQ(Weekday(0), 7);                      // 1899-12-30 was a Saturday
}

TEST(OleDate, ClockIsInjectable)
{
    // The 750 milliseconds tell the readers apart: Now() and Time() drop them, Timer() keeps them.
    SetClockForTests([] { return QDateTime(QDate(2024, 3, 1), QTime(14, 5, 9, 750)); });
    EXPECT_EQ(Now(), sample()); // whole seconds
    EXPECT_EQ(Date(), DateSerial(2024, 3, 1));
    EXPECT_EQ(Time(), TimeSerial(14, 5, 9));
    EXPECT_DOUBLE_EQ(Timer(), 14 * 3600 + 5 * 60 + 9.75);
    // Without this the tests run later in the same process would still read the fixed clock.
    ClearClockForTests();
    const VbDate real = ToVbDate(QDateTime::currentDateTime());
    EXPECT_NEAR(Now(), real, 2.0 / 86400);
}

TEST(OleDate, MonotonicClockAdvances)
{
    const int64_t a = MonotonicMs();
    QThread::msleep(20);
    const int64_t b = MonotonicMs();
    EXPECT_GE(b - a, 19);
    // Wide enough for a busy machine, yet a clock counting microseconds would show about 20000
    // here and fail.
    EXPECT_LT(b - a, 5000);
}

// Letters count in either case, and "m" is the month unless it follows an hour. Day 61 is 31 + 29
// + 1. Week 1 is the short one from Monday 1 January to Saturday the 6th, so the week starting
// Sunday 25 February is the ninth.
TEST(FormatVbDate, Patterns)
{
    LocaleGuard locale("en_US");
    struct Case { const char* format; const char* text; };
    const Case cases[] = {
        {"YYYY-MM-DD", "2024-03-01"},
        {"HH:NN:SS ", "14:05:09 "},
        {"HH:nn:SS", "14:05:09"},
        {"YY-MM-DD", "24-03-01"},
        {"YYYYMMDDHHNNSS", "20240301140509"},
        {"YYYYMMDD_HHNNSS", "20240301_140509"},
        {"YYMMDDHHNN", "2403011405"},
        {"yyyy-mm-dd hh:nn:ss", "2024-03-01 14:05:09"},
        {"d.m.yy", "1.3.24"},
        {"h:n:s", "14:5:9"},
        {"hh:mm", "14:05"},               // "mm" after an hour is the minute
        {"hh:mm:ss dd/mm/yyyy", "14:05:09 01/03/2024"},
        {"mm/dd/yyyy", "03/01/2024"},
        {"hh:mm AM/PM", "02:05 PM"},
        {"h am/pm", "2 pm"},
        {"h A/P", "2 P"},
        {"h AMPM", "2 PM"},
        {"dddd, mmmm d", "Friday, March 1"},
        {"ddd mmm", "Fri Mar"},
        {"y", "61"},                      // day of the year
        {"q w ww", "1 6 9"},               // quarter, weekday, week (weeks from Sunday)
        {"\\Y yyyy", "Y 2024"},
        {"\"at\" hh", "at 14"},
        {"[hh] #", "[14] #"},
        {"ddddd", "3/1/24"},
        {"ttttt", "2:05:09 PM"},
        {"c", "3/1/24 2:05:09 PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatVbDate(sample(), c.format), c.text) << c.format;
}

// Hours 0 and 12 both leave 0 when divided by 12, and both must be written as 12.
TEST(FormatVbDate, MidnightAndNoonInTwelveHourForm)
{
    LocaleGuard locale("en_US");
    EXPECT_EQ(FormatVbDate(DateSerial(2024, 3, 1), "h:nn AM/PM"), "12:00 AM");
    EXPECT_EQ(FormatVbDate(DateSerial(2024, 3, 1) + 0.5, "h:nn AM/PM"), "12:00 PM");
}

TEST(FormatVbDate, RoundsToTheSecond)
{
    // 23:59:59.6 rounds up to 24:00:00, so the rounding has to carry into the date as well:
    // rounding the time alone would give midnight of the wrong day.
    const VbDate justBeforeMidnight = DateSerial(2000, 1, 1) + 86399.6 / 86400;
    EXPECT_EQ(FormatVbDate(justBeforeMidnight, "yyyy-mm-dd hh:nn:ss"), "2000-01-02 00:00:00");
    EXPECT_EQ(FormatVbDate(DateSerial(2000, 1, 1) + 86399.4 / 86400, "hh:nn:ss"), "23:59:59");
}

TEST(FormatVbDate, NamedFormatsFollowTheLocale)
{
    struct Case {
        const char* locale;
        const char* format;
        const char* text;
    };
    // Names match in any letter case, and "Short Time" stays in 24 hours even where "Long Time"
    // has AM and PM. The escape in the German month ends before the "r", which is no hex digit.
    const Case cases[] = {
        {"en_US", "Short Date", "3/1/24"},
        {"en_US", "short date", "3/1/24"},
        {"en_US", "Long Time", "2:05:09 PM"},
        {"en_US", "LONG TIME", "2:05:09 PM"},
        {"en_US", "Short Time", "14:05"},
        {"en_US", "Long Date", "Friday, March 1, 2024"},
        {"en_US", "General Date", "3/1/24 2:05:09 PM"},
        {"sv_SE", "Short Date", "2024-03-01"},
        {"sv_SE", "Long Time", "14:05:09"},
        {"sv_SE", "General Date", "2024-03-01 14:05:09"},
        {"de_DE", "Short Date", "01.03.24"},
        {"de_DE", "Long Time", "14:05:09"},
        {"en_GB", "Short Date", "01/03/2024"},
        {"de_DE", "Long Date", "Freitag, 1. M\xE4rz 2024"}, // month name in Windows-1252
    };
    for (const auto& c : cases) {
        // Made anew for each row, so the default locale is back before the next row sets its own.
        LocaleGuard locale(c.locale);
        EXPECT_EQ(FormatVbDate(sample(), c.format), c.text) << c.locale << " " << c.format;
    }
}

// Alarms of one second show it several ways in a row: each text is still
// that of its own day, second and format.
TEST(FormatVbDate, OneSecondShownManyWaysAmongOthers)
{
    struct Case {
        VbDate date;
        const char* format;
        const char* text;
    };
    // One second as a fraction of a day; 0.3 of it is rounded away, so that row shows the same
    // text as the sample.
    const VbDate second = TimeSerial(0, 0, 1);
    const Case cases[] = {
        {sample(), "yyyy-mm-dd hh:nn:ss", "2024-03-01 14:05:09"},
        {sample() + 1, "yyyy-mm-dd hh:nn:ss", "2024-03-02 14:05:09"},
        {sample() + second, "yyyy-mm-dd hh:nn:ss", "2024-03-01 14:05:10"},
        {sample() + 0.3 * second, "yyyy-mm-dd hh:nn:ss", "2024-03-01 14:05:09"},
        {sample(), "hh:nn", "14:05"},
        {sample(), "yyyy-mm-dd", "2024-03-01"},
        {sample() + 1, "hh:nn:ss", "14:05:09"},
        {sample() + 1, "yyyy-mm-dd", "2024-03-02"},
    };
    // The second pass asks for each text again after other days, seconds and formats have been
    // written in between.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases)
            EXPECT_EQ(FormatVbDate(c.date, c.format), c.text) << c.format << " pass " << pass;
}

// A time of midnight is left out, and so is day zero; when both are zero the time is still
// written, so the text is not blank.
TEST(FormatVbDate, GeneralDateLeavesOutAZeroPart)
{
    LocaleGuard locale("sv_SE");
    EXPECT_EQ(FormatVbDate(DateSerial(2024, 3, 1), "General Date"), "2024-03-01");
    EXPECT_EQ(FormatVbDate(TimeSerial(14, 5, 9), "General Date"), "14:05:09");
    EXPECT_EQ(FormatVbDate(0, "General Date"), "00:00:00");
    EXPECT_EQ(FormatVbDate(sample(), ""), "2024-03-01 14:05:09");
}

TEST(ParseVbDate, ReadsWhatFormatWrites)
{
    for (const char* name : {"en_US", "sv_SE", "de_DE", "en_GB", "fi_FI"}) {
        LocaleGuard locale(name);
        for (const char* format : {"General Date", "Short Date", "Long Time"}) {
            const std::string text = FormatVbDate(sample(), format);
            VbDate back = -99;
            ASSERT_TRUE(ParseVbDate(text, back)) << name << " " << format << " '" << text << "'";
            // Texts are compared, not values, since a short date has lost the time and a long time
            // the date.
            EXPECT_EQ(FormatVbDate(back, format), text) << name << " " << format;
        }
        VbDate back = -99;
        ASSERT_TRUE(ParseVbDate(FormatVbDate(sample(), "General Date"), back)) << name;
        // Only this format carries both parts, so the very same number must come back.
        EXPECT_EQ(back, sample()) << name;
    }
}

// What the text leaves out is zero: no seconds means :00, and a time alone falls on day zero. With
// this locale "3/1" is month first, and the two-digit years 24 and 45 become 2024 and 1945.
TEST(ParseVbDate, FixedForms)
{
    LocaleGuard locale("en_US");
    struct Case { const char* text; VbDate value; };
    const Case cases[] = {
        {"2024-03-01 14:05:09", sample()},
        {"2024-03-01T14:05:09", sample()},
        {"  2024-03-01 14:05:09 ", sample()},
        {"20240301140509", sample()},
        {"2024-03-01", DateSerial(2024, 3, 1)},
        {"2024-03-01 14:05", DateSerial(2024, 3, 1) + TimeSerial(14, 5, 0)},
        {"14:05:09", TimeSerial(14, 5, 9)},
        {"14:05", TimeSerial(14, 5, 0)},
        {"3/1/24", DateSerial(2024, 3, 1)},
        {"3/1/1999", DateSerial(1999, 3, 1)},
        {"3/1/45", DateSerial(1945, 3, 1)},
        {"2:05:09 pm", TimeSerial(14, 5, 9)},
        {"12:00:00 AM", 0},
    };
    for (const auto& c : cases) {
        VbDate v = -99;
        EXPECT_TRUE(ParseVbDate(c.text, v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// Well-formed texts with impossible parts fail rather than roll over as DateSerial does. Bare
// numbers are not taken as day counts, and 13 digits are one short of the full date and time.
TEST(ParseVbDate, RejectsWhatIsNoDate)
{
    LocaleGuard locale("sv_SE");
    for (const char* text : {"", "   ", "abc", "2024-02-30", "2024-13-01", "25:00:00", "14:60",
                             "2024-03-01 14:05:09 x", "0", "2024030114050", "1e5"}) {
        // A value no row could produce by chance, to show that a failed parse leaves the caller's
        // variable alone.
        VbDate v = 123;
        EXPECT_FALSE(ParseVbDate(text, v)) << text;
        EXPECT_EQ(v, 123) << text;
    }
}

// The station's clock reads the local time itself (without asking Qt, which
// looks at the system's zone file on every call): it must give what Qt gives,
// in any zone, and follow a change of the zone within about a second (given
// ten here, since a busy machine may hold the test up).
TEST(OleDate, NowIsTheLocalTimeAndFollowsAChangeOfTheTimeZone)
{
    const QByteArray saved = qgetenv("TZ");
    // Kept apart from the value, since an unset variable and an empty one both read as empty but
    // must be put back differently.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // POSIX zone rules, which need no zone file. Their sign counts west of Greenwich, so -5:30 is
    // five and a half hours ahead of UTC and 11 is eleven behind.
    for (const char* zone : {"UTC0", "<+0530>-5:30", "EST5EDT,M3.2.0,M11.1.0", "<-11>11"}) {
        qputenv("TZ", zone);
        // Measured on the steady clock, which a change of zone or of the system time does not
        // move.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool agrees = false;
        while (!agrees && std::chrono::steady_clock::now() < deadline) {
            const VbDate expected = ToVbDate(QDateTime::currentDateTime());
            const VbDate now = Now();
            // Time of day apart by at most a second and a half, also across midnight.
            double apart = std::abs(Time() - (now - std::floor(now)));
            // 23:59:59 against 00:00:00 is 86399/86400 of a day apart, which this turns into one
            // second.
            apart = std::min(apart, 1.0 - apart);
            // The second and a half covers the part of a second Now() drops and the time between
            // the readings. The date may differ by one day, as midnight can pass between the
            // calls.
            agrees = std::abs(now - expected) * 86400.0 <= 1.5 && std::abs(Date() - std::floor(now)) <= 1 &&
                     apart * 86400.0 <= 1.5;
            if (!agrees)
                QThread::msleep(50);
        }
        // Does not stop the test on failure, so the zone below is put back in any case.
        EXPECT_TRUE(agrees) << zone;
    }
    if (hadZone)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
}
