// The alarm log file: where its lines go, and the outside copier the port
// timer starts.
#include "TimerFixture.h"

#include "alarms/store/AlarmLogLine.h"
#include "app/AlarmLogFile.h"

#include <QFile>

using namespace orvane;
using namespace orvane::test;

namespace {

// Checks the choice between direct writing and the spool on names alone first, then writes real
// lines in the fixture's folder. Writing a line sets the copy countdown to 0, so the next timer
// tick starts the copier and puts the countdown back to 30000 ms. A shell script takes the
// copier's place and appends one line per run. The copier is a process of its own, so tests pump
// the event loop until its line appears before they count runs.
TEST(AlarmLogTarget, OnlyAFileOfThisMachineIsWrittenDirectly)
{
    // In these cases a name is written directly when it starts with a single slash and has no
    // doubled slash later. A drive letter, a relative name or an empty one goes to the spool.
    struct Case {
        const char* name;
        bool spool;
    } cases[] = {
        {"/var/log/orvane/Alarm.LOG", false},
        {"/srv/station/Alarm.LOG", false},
        {"C:/Logs/Alarm.LOG", true},   // "C:\Logs\Alarm.LOG" of a Windows setting
        {"E:/Alarm.LOG", true},
        {"//server/share/Alarm.LOG", true},  // "\\server\share\Alarm.LOG"
        {"D:/x//y", true},             // "D:\x\\y"
        {"/data//Alarm.LOG", true},
        {"Alarm.LOG", true},
        {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlarmLogLineGoesToSpool(c.name), c.spool) << c.name;
}

class AlarmLog : public TimerFixture {
protected:
    void SetUp() override
    {
        TimerFixture::SetUp();
        s().CreateLogFile = true;
        s().AlarmLogFileName = dir.path() + "Alarm.LOG";
    }
    // An ORCopy.exe that appends its argument count and first argument to
    // copier.txt in the data folder.
    void installCopier()
    {
        // The argument count shows whether the name arrived whole, and appending keeps one line
        // per run.
        dir.write("ORCopy.exe", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$(dirname \"$0\")/copier.txt\"\n");
        // Without the execute permission the script could not be started.
        QFile::setPermissions(QString::fromStdString(dir.path() + "ORCopy.exe"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    size_t copierRuns() const { return dir.exists("copier.txt") ? count(dir.read("copier.txt"), "\n") : 0; }
    void tick() { Timer_Open_Timer(); }
};

TEST_F(AlarmLog, LinesAreAppendedWithCrLf)
{
    WriteAlarmLogLine("first");
    WriteAlarmLogLine("second");
    EXPECT_EQ(dir.read("Alarm.LOG"), "first\r\nsecond\r\n");
    EXPECT_FALSE(dir.exists("AlarmLogFile.spl"));
}

TEST_F(AlarmLog, NamesOffThisMachineGoToTheSpool)
{
    s().AlarmLogFileName = "//server/share/Alarm.LOG";
    WriteAlarmLogLine("spooled");
    EXPECT_EQ(dir.read("AlarmLogFile.spl"), "spooled\r\n");
}

TEST_F(AlarmLog, NothingWhileOff)
{
    s().CreateLogFile = false;
    // An arbitrary value that must survive: a countdown of 0 would mean that the copier was asked
    // for.
    loop().AlarmLogCopyCountdown = 5000;
    WriteAlarmLogLine("line");
    EXPECT_FALSE(dir.exists("Alarm.LOG"));
    EXPECT_EQ(loop().AlarmLogCopyCountdown, 5000);
}

TEST_F(AlarmLog, LineForAMissingFolderIsLostQuietly)
{
    s().AlarmLogFileName = dir.path() + "missing/Alarm.LOG";
    loop().AlarmLogCopyCountdown = 5000;
    WriteAlarmLogLine("lost");
    EXPECT_FALSE(dir.exists("missing"));
    EXPECT_EQ(loop().AlarmLogCopyCountdown, 0) << "the copier runs all the same";
    EXPECT_EQ(logText(), "");
}

TEST_F(AlarmLog, EveryPresentedAlarmWritesItsLine)
{
    s().AlarmLogFileFileFormat = "[Date]|[Time]|[AlarmCodeToStore]|[ProtocolType]";
    AppendAlarmArgs a;
    a.AlarmTime = Now();
    a.ProtocolType = "Text";
    a.DefaultAlarmCode = "4711001";
    a.ExtraText = "Door forced";
    AppendAlarm(a);
    EXPECT_EQ(dir.read("Alarm.LOG"), "2024-03-15|10:00:00|4711001 Door forced|Text\r\n");
}

TEST_F(AlarmLog, CopierStartsOnTheFirstTickAfterEachLineAndEveryThirtySeconds)
{
    installCopier();
    // Each tick now takes 1000 ms off the countdown, so 30 ticks make up the 30 seconds.
    s().Timers->Timer_Open.setInterval(1000);
    tick();
    ASSERT_TRUE(pump([&] { return copierRuns() == 1; }, PatientMs));
    for (int i = 0; i < 10; ++i)
        tick();
    // Two lines in the same second: one start on the next tick.
    WriteAlarmLogLine("one");
    WriteAlarmLogLine("two");
    tick();
    ASSERT_TRUE(pump([&] { return copierRuns() == 2; }, PatientMs));
    // The start on the tick after the two lines set 30000 ms again. These 29 ticks leave 1000 ms,
    // and the next one starts the third run.
    for (int i = 0; i < 29; ++i)
        tick();
    // The condition never holds: this just gives a copier started too early 200 ms to leave its
    // line.
    pump([] { return false; }, 200);
    EXPECT_EQ(copierRuns(), 2u);
    tick();
    ASSERT_TRUE(pump([&] { return copierRuns() == 3; }, PatientMs));
    EXPECT_EQ(dir.read("copier.txt").substr(0, 2), "1|");
}

TEST_F(AlarmLog, CopierGetsTheNameAsOneArgumentAndNoShell)
{
    installCopier();
    // A shell would split this name at its blanks and replace $(id), so a count of 1 with the text
    // unchanged shows that none was used.
    const std::string name = dir.path() + "Alarm log; touch " + dir.path() + "escaped $(id)";
    s().AlarmLogFileName = name;
    tick();
    ASSERT_TRUE(pump([&] { return copierRuns() == 1; }, PatientMs));
    EXPECT_EQ(dir.read("copier.txt"), "1|" + name + "\n");
    EXPECT_FALSE(dir.exists("escaped $(id)"));
}

TEST_F(AlarmLog, MissingCopierIsIgnored)
{
    tick();
    // A failed start still sets the full interval, so it is not tried again on the next tick.
    EXPECT_EQ(loop().AlarmLogCopyCountdown, 30000);
    EXPECT_EQ(logText(), "");
}

} // namespace
