// The fast timer (wait countdown, deferred list work, debug panel time-outs)
// and the day timer (purges at a change of date, the previous day's lists).
#include "TimerFixture.h"

#include "alarms/AlarmFiles.h"
#include "alarms/AlarmViews.h"
#include "platform/files/ReadFile.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// These tests call the tick routine by hand, so elapsed time is a count of calls: 300 calls stand
// for 30000 ms, which makes a tick 100 ms. Requests are flags and countdowns in the station and
// the main loop state; the outcome is read back from there or caught by a hook.
class FastTimer : public TimerFixture {
protected:
    void tick() { Timer_Timer_Timer(); }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }
};

TEST_F(FastTimer, CountdownReachesExactlyZero)
{
    // 0.25 is no multiple of a 0.1 tick: the countdown goes 0.15, 0.05 and would then pass below
    // zero, so the third tick has to stop it at 0. The exact comparison fails on any remainder,
    // negative ones included.
    s().WaitCountdown = 0.25f;
    ticks(2);
    EXPECT_GT(s().WaitCountdown, 0.0f);
    tick();
    EXPECT_EQ(s().WaitCountdown, 0.0f);
    tick();
    EXPECT_EQ(s().WaitCountdown, 0.0f);
}

TEST_F(FastTimer, DeferredListWorkWaitsForTheEndOfStartUp)
{
    std::vector<int> repaints;
    loop().RepaintAlarmList = [&](int list) { repaints.push_back(list); };
    s().RefreshUnackedList = s().RefreshAckedList = s().RefreshListNumbers = true;
    s().WaitCountdown = 1;
    tick();
    EXPECT_TRUE(repaints.empty());
    // A tick before the end of start-up leaves the requests standing, so they are served later and
    // not lost.
    EXPECT_TRUE(s().RefreshUnackedList && s().RefreshListNumbers);
    EXPECT_LT(s().WaitCountdown, 1.0f) << "the countdown runs before start-up is complete";

    s().StartupComplete = true;
    s().RefreshUnackedList = true;  // requested twice before the tick
    tick();
    // Requests are flags, so asking twice still gives one repaint per list. RefreshListNumbers is
    // cleared in the same tick without a call of this hook.
    EXPECT_EQ(repaints, (std::vector<int>{0, 1}));
    EXPECT_FALSE(s().RefreshUnackedList || s().RefreshAckedList || s().RefreshListNumbers);
    tick();
    EXPECT_EQ(repaints.size(), 2u);

    s().ShuttingDown = true;
    s().RefreshAckedList = true;
    tick();
    EXPECT_EQ(repaints.size(), 2u);
}

TEST_F(FastTimer, DebugPanelTimeOuts)
{
    s().StartupComplete = true;
    int panelChanges = 0;
    loop().DebugPanelChanged = [&] { ++panelChanges; };
    portControls().Check_Debug_IgnoreResponse = true;
    loop().DebugIgnoreResponseTime = 30000;
    ticks(299);
    EXPECT_TRUE(portControls().Check_Debug_IgnoreResponse);
    tick();
    EXPECT_FALSE(portControls().Check_Debug_IgnoreResponse) << "unticked after 30 s";
    EXPECT_EQ(panelChanges, 1) << "the panel's box follows";

    loop().DebugExtendedMode = true;
    loop().DebugPanelTimeout = 600000;
    // The box is ticked again so that the end of extended mode has something to clear. The 6000
    // ticks to 600000 ms bring one further panel notice, which covers both the mode and the box.
    portControls().Check_Debug_IgnoreResponse = true;
    ticks(5999);
    EXPECT_TRUE(loop().DebugExtendedMode);
    tick();
    EXPECT_FALSE(loop().DebugExtendedMode) << "extended mode ends after 10 minutes";
    EXPECT_FALSE(portControls().Check_Debug_IgnoreResponse);
    EXPECT_EQ(panelChanges, 2);
}

class DayTimer : public TimerFixture {
protected:
    void SetUp() override
    {
        TimerFixture::SetUp();
        s().LogFileSavePeriod = 30;
        s().MaxAlarmDays = 30;
        loop().PrintAlarmList = [this](int list, const std::string& title, VbDate from, VbDate to) {
            prints.push_back(std::to_string(list) + " " + title + " " + FormatVbDate(from, "YYYY-MM-DD HH:NN:SS") +
                             " - " + FormatVbDate(to, "YYYY-MM-DD HH:NN:SS"));
        };
    }
    void tick() { Timer_KeepAlive_Timer(); }
    // A day file and an alarm that arrived `daysAgo` days before the clock.
    void dayFiles(int daysAgo)
    {
        // The name depends on the clock at the time of the call: on 2024-03-15, 31 days ago gives
        // 2024-02-13. After setNow to another date the same daysAgo means another file.
        const std::string day = now.date().addDays(-daysAgo).toString("yyyy-MM-dd").toStdString();
        dir.write("LogFiles/" + day + ".LOG", "2;line\r\n");
        dir.write("AlarmFiles/" + day + ".ALM", "5;line\r\n");
    }
    std::shared_ptr<cAlarm> alarm(int32_t filePointer, int daysAgo)
    {
        auto a = std::make_shared<cAlarm>();
        a->m_FilePointer = filePointer;
        // A VbDate counts in days, so subtracting a whole number keeps the time of day.
        a->m_TimeStamp = a->m_ArrivedTime = Now() - daysAgo;
        a->UpdateToDisk(OLDEVENT);
        s().AlarmCollection.push_back(a);
        alarmViews().ShowAlarmInList("", a, false, false);
        return a;
    }
    bool dayFileExists(int daysAgo) const
    {
        const std::string day = now.date().addDays(-daysAgo).toString("yyyy-MM-dd").toStdString();
        return dir.exists("LogFiles/" + day + ".LOG") && dir.exists("AlarmFiles/" + day + ".ALM");
    }
    std::vector<std::string> prints;
};

TEST_F(DayTimer, FirstTickPurgesButPrintsNothing)
{
    // Printing is switched on, so the empty prints below come from the first tick having no
    // earlier date to compare with.
    s().PrintLastDayUnackedAutomatically = true;
    dayFiles(31);
    dayFiles(30);
    const auto old = alarm(1, 31);
    const auto young = alarm(2, 29);

    tick();
    EXPECT_FALSE(dayFileExists(31));
    // The period of 30 days is inclusive: a file aged 30 stays, one aged 31 goes.
    EXPECT_TRUE(dayFileExists(30));
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(s().AlarmCollection[0], young);
    // The purged alarm's file goes on the thread that deletes such files.
    EXPECT_TRUE(pumpUntil([] { return !FileExists(EventFilePath(1)); }));
    std::string archive;
    ASSERT_TRUE(ReadWholeFile(ArchiveFilePath(), archive)) << "a purged alarm is archived";
    EXPECT_TRUE(prints.empty());
    EXPECT_EQ(ms(loop().LastPurgeDate), ms(Date()));
}

TEST_F(DayTimer, AChangeOfDatePurgesAndPrintsTheDayThatEnded)
{
    s().PrintLastDayUnackedAutomatically = true;
    s().PrintLastDayAckedAutomatically = true;
    setNow(QDateTime(QDate(2024, 3, 15), QTime(23, 59, 30)));
    // This tick records 2024-03-15 as the last purge date. The old file and alarm are created
    // after it, so their removal can only come from the tick past midnight.
    tick();
    setNow(QDateTime(QDate(2024, 3, 16), QTime(0, 0, 30)));
    dayFiles(31);
    const auto old = alarm(1, 31);
    tick();
    EXPECT_EQ(prints, (std::vector<std::string>{
                          "0 " + text(900) + " 2024-03-15 00:00:00 - 2024-03-15 23:59:59",
                          "1 " + text(901) + " 2024-03-15 00:00:00 - 2024-03-15 23:59:59"}));
    EXPECT_FALSE(dayFileExists(31));
    EXPECT_TRUE(s().AlarmCollection.empty());

    // The same date again: nothing.
    dayFiles(31);
    setNow(QDateTime(QDate(2024, 3, 16), QTime(0, 1, 30)));
    tick();
    EXPECT_TRUE(dayFileExists(31));
    EXPECT_EQ(prints.size(), 2u);
}

TEST_F(DayTimer, ClockSetBackIsAChangeOfDateToo)
{
    s().PrintLastDayAckedAutomatically = true;
    tick();
    setNow(QDateTime(QDate(2024, 3, 14), QTime(10, 0, 0)));
    tick();
    // Moving back from the 15th to the 14th prints the 13th: the period is the day before the new
    // date, not the day the clock left. List 0 is absent because only the acknowledged list's
    // switch is on.
    EXPECT_EQ(prints, (std::vector<std::string>{"1 " + text(901) + " 2024-03-13 00:00:00 - 2024-03-13 23:59:59"}));
}

TEST_F(DayTimer, NegativeSavePeriodKeepsEveryDayFile)
{
    // -1 switches the purge of day files off, and 0 does the same for the age limit of alarms, so
    // even 400 days remove nothing.
    s().LogFileSavePeriod = -1;
    s().MaxAlarmDays = 0;
    dayFiles(400);
    const auto old = alarm(1, 400);
    tick();
    EXPECT_TRUE(dayFileExists(400));
    EXPECT_EQ(s().AlarmCollection.size(), 1u);
}

} // namespace
