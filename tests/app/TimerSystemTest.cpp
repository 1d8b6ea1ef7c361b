// The system timer's tick: the sound state machine, the relay output on a
// real (pseudo-terminal) serial line, the watch on the translation files and
// the import of service-mode files.
#include "TimerFixture.h"

#include "alarms/translation/LastEvents.h"
#include "alarms/translation/cIDCode.h"
#include "app/SettingsLoad.h"
#include "app/SoundDevice.h"
#include "app/TranslationReload.h"
#include "foundation/SlicedJob.h"
#include "platform/SerialControl.h"
#include "platform/SoundPlayer.h"
#include "ports/PtyPair.h"
#include "platform/files/TextLines.h"

#include <QFile>
#include <QTimer>

#include <map>

using namespace orvane;
using namespace orvane::test;

namespace {

// A sound device whose plays end when the test says so.
class ScriptedPlayer : public SoundPlayer {
public:
    // The player writes each command it gets to a list and otherwise only keeps the playing flag.
    // A play goes on until it is stopped, until a test calls end(), which also sends the notice,
    // or until the test clears the flag itself, which ends it silently. Opening always succeeds.
    bool Open() override
    {
        commands.push_back("Open " + FileName);
        return true;
    }
    void Close() override { commands.push_back("Close"); }
    void Stop() override
    {
        commands.push_back("Stop");
        playing = false;
    }
    void Prev() override { commands.push_back("Prev"); }
    void Play() override
    {
        commands.push_back(std::string("Play") + (Notify ? " notify" : "") + (Wait ? " wait" : ""));
        playing = true;
    }
    int16_t Mode() const override { return playing ? ModePlaying : ModeStopped; }

    // The play ends and the device sends its notice.
    void end()
    {
        // The flag falls first, so the handler of the notice already finds a stopped device.
        playing = false;
        MMControl_Done(1);
    }
    // Reading empties the list, so each call gives only the commands since the one before; an
    // empty string means the ticks in between sent none.
    std::string take()
    {
        std::string all;
        for (const auto& c : commands)
            all += (all.empty() ? "" : ",") + c;
        commands.clear();
        return all;
    }

    std::vector<std::string> commands;
    bool playing = false;
};

class SystemTimer : public TimerFixture {
protected:
    void TearDown() override
    {
        InstallSoundPlayer(nullptr);
        TimerFixture::TearDown();
    }
    void tick() { Timer_System_Timer(); }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }
    // Ownership passes on with the installation, and the reference holds only until another player
    // is installed.
    ScriptedPlayer& scripted()
    {
        auto p = std::make_unique<ScriptedPlayer>();
        ScriptedPlayer& ref = *p;
        InstallSoundPlayer(std::move(p));
        return ref;
    }
    int16_t& state() { return s().AlarmSoundState; }
};

// The state both asks and tells: 1 requests a single play and 3 a repeated one, a tick turns them
// into 2 and 4 while playing, and the completion turns 2 into 0 and 4 into 3. SoundPlaying follows
// the device apart from the state.
TEST_F(SystemTimer, SinglePlayRunsToItsEnd)
{
    ScriptedPlayer& mm = scripted();
    state() = 1;
    tick();
    EXPECT_EQ(mm.take(), "Prev,Play notify");
    EXPECT_EQ(state(), 2);
    EXPECT_TRUE(loop().SoundPlaying);
    ticks(3);
    EXPECT_EQ(mm.take(), "") << "state 2 is left to the completion";
    mm.end();
    EXPECT_EQ(state(), 0);
    EXPECT_FALSE(loop().SoundPlaying);
    ticks(2);
    EXPECT_EQ(mm.take(), "");
}

TEST_F(SystemTimer, SinglePlayRequestedDuringAPlayFollowsItsEnd)
{
    ScriptedPlayer& mm = scripted();
    state() = 1;
    tick();
    mm.take();
    state() = 1;  // a new alarm while the first play runs
    // SoundPlaying is still set, so the tick leaves the request at 1 and sends no command. The
    // completion keeps the 1 too, where it would have turned a 2 into 0.
    tick();
    EXPECT_EQ(mm.take(), "");
    mm.end();
    EXPECT_EQ(state(), 1);
    tick();
    EXPECT_EQ(mm.take(), "Prev,Play notify");
    EXPECT_EQ(state(), 2);
}

TEST_F(SystemTimer, RepeatedPlayStartsAgainFromTheStartUntilStopped)
{
    ScriptedPlayer& mm = scripted();
    state() = 3;
    tick();
    EXPECT_EQ(mm.take(), "Prev,Play notify");
    EXPECT_EQ(state(), 4);
    mm.end();
    EXPECT_EQ(state(), 3);
    tick();
    EXPECT_EQ(mm.take(), "Prev,Play notify");
    EXPECT_EQ(state(), 4);

    state() = 0;  // the operator stops the sound
    tick();
    EXPECT_EQ(mm.take(), "Stop");
    EXPECT_FALSE(loop().SoundPlaying);
    // Stop was sent because a play was running; with SoundPlaying cleared, state 0 sends nothing
    // more.
    tick();
    EXPECT_EQ(mm.take(), "");
}

TEST_F(SystemTimer, PlayThatEndedWithoutNoticeIsStartedAgain)
{
    ScriptedPlayer& mm = scripted();
    state() = 3;
    tick();
    mm.take();
    mm.playing = false;  // ended, no notice
    // Recovery takes two ticks: this one sees that Mode no longer reports playing and clears
    // SoundPlaying, the next one starts the play anew. Without it a lost notice would leave a
    // repeated alarm silent.
    tick();
    EXPECT_FALSE(loop().SoundPlaying);
    EXPECT_EQ(mm.take(), "");
    tick();
    EXPECT_EQ(mm.take(), "Prev,Play notify");
    EXPECT_EQ(state(), 4);
}

TEST_F(SystemTimer, DeviceWithoutAudioOutputCompletesItsPlaysAndSaysSoOnce)
{
    InstallSoundPlayer(nullptr);  // the headless device
    s().AlarmSoundFile = dir.path() + "Sound/alarm.wav";
    PrepareSoundDevice();
    OpenAlarmSoundFile();
    OpenAlarmSoundFile();
    EXPECT_EQ(count(logText(), text(3801)), 1u);
    EXPECT_NE(logText().find("Sound/alarm.wav"), std::string::npos);

    state() = 1;
    tick();
    // The state is still 2 here because the headless device ends its play through the event loop,
    // not inside the Play call; hence the bounded wait.
    EXPECT_EQ(state(), 2);
    ASSERT_TRUE(pump([&] { return state() == 0; }, PatientMs)) << "the completion arrives from the event loop";
    EXPECT_FALSE(loop().SoundPlaying);

    state() = 3;
    tick();
    ASSERT_TRUE(pump([&] { return state() == 3; }, PatientMs));
    tick();
    EXPECT_EQ(state(), 4);
    CloseSoundDevice();
}

class Relay : public SystemTimer {
protected:
    void SetUp() override
    {
        SystemTimer::SetUp();
        ASSERT_TRUE(pty.ok());
        // The INI maps port numbers to devices: COM5 to the pseudo-terminal, COM9 to a path that
        // cannot be opened, for the failure test.
        dir.write("Settings/Orvane.INI", "[SerialDevices]\r\nCOM5=" + pty.device() +
                                             "\r\nCOM9=/nonexistent/ttyRelay\r\n");
        s().RelayPort = 5;
        s().RelayDelay = 10;
        // The tick length turns seconds into ticks: a RelayDelay of 10 s at 100 ms makes 100
        // ticks.
        s().Timers->Timer_System.setInterval(100);
    }
    void TearDown() override
    {
        // The port is closed while the station still holds it and before the pseudo-terminal, a
        // member of this class, is destroyed.
        if (s().MSComm_Relay)
            s().MSComm_Relay->SetPortOpen(false);
        SystemTimer::TearDown();
    }
    bool relayOpen() { return s().MSComm_Relay && s().MSComm_Relay->PortOpen(); }
    void alarm() { s().RelayTriggered = true; }

    PtyPair pty;
};

TEST_F(Relay, ActiveForRelayDelaySecondsOfTicks)
{
    // Behaviour 1 holds the port open at rest and closes it for an alarm; 0 is the reverse.
    s().RelayBehaviour = 1;
    OpenRelayPort();
    ASSERT_TRUE(relayOpen()) << "open at rest";
    alarm();
    tick();
    EXPECT_FALSE(relayOpen()) << "closed while active";
    EXPECT_FALSE(s().RelayTriggered);
    // The alarm's tick sets the countdown to 100 and each later one takes 1 off: 99 ticks leave 1,
    // and the next reaches 0 and switches back.
    ticks(99);
    EXPECT_FALSE(relayOpen()) << "still active after 100 ticks";
    tick();
    EXPECT_TRUE(relayOpen()) << "at rest again on the 100th tick after the alarm";
    EXPECT_EQ(logText().find(text(1046)), std::string::npos);
}

TEST_F(Relay, AFurtherAlarmRestartsTheCountdown)
{
    s().RelayBehaviour = 0;
    s().RelayDelay = 1;  // 10 ticks
    OpenRelayPort();
    ASSERT_FALSE(relayOpen()) << "closed at rest";
    alarm();
    tick();
    EXPECT_TRUE(relayOpen());
    ticks(5);
    // The countdown stands at 5 here and goes back to 10. Without the restart the relay would drop
    // within the 9 ticks that follow.
    alarm();
    tick();
    ticks(9);
    EXPECT_TRUE(relayOpen());
    tick();
    EXPECT_FALSE(relayOpen());
}

TEST_F(Relay, DelayZeroKeepsItActiveForOneTick)
{
    s().RelayBehaviour = 1;
    s().RelayDelay = 0;
    OpenRelayPort();
    alarm();
    tick();
    EXPECT_FALSE(relayOpen());
    tick();
    EXPECT_TRUE(relayOpen());
}

TEST_F(Relay, NoRelayPortOnlyClearsTheRequest)
{
    s().RelayPort = 0;
    alarm();
    // With port number 0 there is nothing to switch: the request is used up, but no port object is
    // made and no countdown starts.
    tick();
    EXPECT_FALSE(s().RelayTriggered);
    EXPECT_FALSE(s().MSComm_Relay);
    EXPECT_EQ(loop().RelayCountdown, 0);
}

TEST_F(Relay, AFailingSwitchIsLoggedAndNotRetriedUntilTheCountdownEnds)
{
    s().RelayPort = 9;
    // The port is closed at rest, so OpenRelayPort has nothing to open and the first failure comes
    // with the alarm's tick.
    s().RelayBehaviour = 0;
    s().RelayDelay = 1;
    OpenRelayPort();
    alarm();
    tick();
    EXPECT_EQ(count(logText(), "1;"), 1u);
    EXPECT_NE(logText().find(text(1046) + " (COM9)"), std::string::npos) << logText();
    ticks(9);
    EXPECT_EQ(count(logText(), text(1046)), 1u);
    // The alarm's tick set 10 and 9 ticks followed: one is left, so all of them lay within the
    // countdown and logged nothing further.
    EXPECT_EQ(loop().RelayCountdown, 1);
}

class TranslationWatch : public SystemTimer {
protected:
    void SetUp() override
    {
        SystemTimer::SetUp();
        s().Timers->Timer_System.setInterval(100);
        writePort("PortText", "PortType=UDP\r\nPortNumber=0\r\nMessageFormat=2\r\n",
                  "[Translate]\r\nText=Demo,Zero\r\n");
        // The port's settings name both translations, so it must be in the collection before the
        // tree is rebuilt.
        ASSERT_TRUE(addPort("PortText"));
        dir.write("Settings/Demo.IDCode", "FORMAT=1,4\r\nABC1;First name;;;;;;;;;\r\n0012;Padded;;;;;;;;;\r\n");
        dir.write("Settings/Demo.TypeCode", "");
        // Zero trims leading zeros from its ID codes and Demo does not, so the same 0012 is
        // matched differently in each.
        dir.write("Settings/Zero.IDCode", "ZEROTRIM=1\r\nFORMAT=1,4\r\n0012;Trimmed;;;;;;;;;\r\n");
        dir.write("Settings/Zero.TypeCode", "");
        RebuildTranslationTree(true);
        ASSERT_EQ(s().TranslationCollection.size(), 2u);
    }
    std::shared_ptr<cTranslate> demo() { return s().TranslationCollection[0]; }
    std::shared_ptr<cTranslate> zero() { return s().TranslationCollection[1]; }
    // Gives the file a modification time an hour away from its present one.
    void touch(const std::string& relative)
    {
        QFile f(QString::fromStdString(dir.path() + relative));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
};

TEST_F(TranslationWatch, ChangedFileIsReloadedAfterTheCheckPeriod)
{
    s().AutoReloadTranslations = 5;
    dir.write("Settings/Demo.IDCode", "FORMAT=1,4\r\nABC1;Second name;;;;;;;;;\r\n");
    // The rewrite alone could carry a time too close to the first one to be seen as a change.
    touch("Settings/Demo.IDCode");
    // The watch waits for more than its period: 50 ticks make 5000 ms, not yet over 5 s, and the
    // 51st makes 5100.
    ticks(50);
    EXPECT_EQ(demo()->FindIdCode("ABC1")->m_ObjectName, "First name") << "5000 ms do not exceed 5 s";
    tick();
    EXPECT_EQ(demo()->FindIdCode("ABC1")->m_ObjectName, "Second name");
    EXPECT_EQ(count(logText(), text(1048)), 1u);

    ticks(51);
    EXPECT_EQ(count(logText(), text(1048)), 1u) << "unchanged files are not reloaded";

    touch("Settings/Zero.TypeCode");  // only the time changes
    ticks(51);
    EXPECT_EQ(count(logText(), text(1048)), 2u);
}

TEST_F(TranslationWatch, NoWatchWhileAutoReloadIsOff)
{
    // 0 and negative values both switch the watch off.
    for (int16_t off : {int16_t(0), int16_t(-5)}) {
        s().AutoReloadTranslations = off;
        touch("Settings/Demo.IDCode");
        ticks(1000);
        EXPECT_EQ(count(logText(), text(1048)), 0u) << off;
    }
}

TEST_F(TranslationWatch, ServiceModeFilesAreImportedOnTheirOwnSchedule)
{
    s().AutoReloadTranslations = 0;  // the import runs all the same
    s().AutoExchangeServiceInfo = true;
    dir.write("Data/Demo.ServiceIn",
              "abc1;3;20240315100000;20240315120000\r\n"
              "NOPE;3;20240315100000;20240315120000\r\n"
              "ABC1;1;20240315100000;20240315110000\r\n"
              "0012;2;20240316080000;20240316090000;more fields\r\n");
    dir.write("Data/Zero.ServiceIn", "12;3;20240315100000;20240315120000\r\n");
    // A file with the $$$ ending and no translation of its name; the import clears it away as
    // well.
    dir.write("Data/Old.ServiceIn$$$", "ABC1;3;20240315100000;20240315120000\r\n");
    const std::string logBefore = logText();

    // The import is due when 5000 ms are reached, not exceeded: 49 ticks do nothing and the 50th
    // reads the files.
    ticks(49);
    EXPECT_EQ(demo()->FindIdCode("ABC1")->m_ServiceMode, InUse);
    tick();
    const auto abc = demo()->FindIdCode("ABC1");
    EXPECT_EQ(abc->m_ServiceMode, LoggingOnlyUntilEnd) << "the later line wins; lower case matches";
    EXPECT_EQ(ms(abc->m_ServicePeriodBegin), ms(at(10, 0)));
    EXPECT_EQ(ms(abc->m_ServicePeriodEnd), ms(at(11, 0)));
    EXPECT_EQ(demo()->FindIdCode("0012")->m_ServiceMode, LoggingOnlyPeriod);
    EXPECT_EQ(zero()->FindIdCode("0012")->m_ServiceMode, LoggingOnly) << "leading zeros as the translation trims them";

    EXPECT_FALSE(dir.exists("Data/Demo.ServiceIn"));
    EXPECT_FALSE(dir.exists("Data/Zero.ServiceIn"));
    EXPECT_TRUE(ListFiles(dir.path() + "Data", "*.ServiceIn$$$").empty());
    EXPECT_FALSE(FileExists(ServiceOutFilePath("Demo")));
    // Every applied line leaves a warning line naming the object, its mode
    // and period and the file; the unknown object leaves none.
    const std::string imported = logText().substr(logBefore.size());
    // abc1, ABC1 and 0012 each count: a line that a later one overrides was still applied. NOPE
    // has no object.
    EXPECT_EQ(count(imported, "by the file Demo.ServiceIn"), 3u) << imported;
    EXPECT_EQ(count(imported, "by the file Zero.ServiceIn"), 1u) << imported;
    for (const std::string& line : SplitLines(imported))
        EXPECT_EQ(line.rfind("3;", 0), 0u) << "a warning: " << line;
    EXPECT_NE(imported.find("Demo/ABC1 set to 1 (logging only until the end of the period), period "), std::string::npos)
        << imported;
    EXPECT_EQ(imported.find("NOPE"), std::string::npos) << imported;
}

// A service-mode file of many lines: the objects, the file and what one go
// over the file gives (a later line for an object wins).
struct LongServiceIn {
    std::string objects = "FORMAT=1,4\r\n";
    std::string lines;
    std::map<std::string, std::string> endOf;  // ID code -> end of its period
    size_t applied = 0;                          // lines that name an object
    explicit LongServiceIn(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(5000 + i);
            objects += id + ";Object " + id + ";;;;;;;;;\r\n";
            // Each object gets an end minute of i % 60, padded to keep the stamp at 14 digits: i =
            // 7 gives ID 5007 and the end 20240316120700.
            const std::string end = "2024031612" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + "00";
            lines += id + ";3;20240315100000;" + end + "\r\n";
            endOf[id] = end;
            ++applied;
        }
        // An unknown object, and a second line for the first one.
        lines += "NOPE;3;20240315100000;20240315120000\r\n5000;1;20240315100000;20240317000000\r\n";
        // The second line for 5000 replaces its expected end but still adds to applied, so a count
        // of 8000 gives 8001 applied lines.
        endOf["5000"] = "20240317000000";
        ++applied;
    }
};

// A station whose translation Demo has the file's objects and whose import
// is on, with the file dropped and the import one tick away. The file is
// longer than the piece the import reads at once.
class LongImport : public TranslationWatch {
protected:
    void SetUp() override
    {
        TranslationWatch::SetUp();
        s().AutoExchangeServiceInfo = true;
        dir.write("Settings/Demo.IDCode", file.objects);
        // The base set-up loaded the short Demo file; the long one takes effect through this
        // rebuild.
        RebuildTranslationTree(true);
        dir.write("Data/Demo.ServiceIn", file.lines);
        logBefore = logText();
        // 49 ticks stop one short of the import, so a test can post its own event before the tick
        // that starts it.
        ticks(49);
    }
    size_t appliedLines() { return count(logText().substr(logBefore.size()), "by the file Demo.ServiceIn"); }

    const LongServiceIn file{8000};
    std::string logBefore;
};

TEST_F(LongImport, GoesOnBetweenOtherEventsWithTheResultOfOneGo)
{
    // Posted before the import starts: it runs while the import is under way.
    bool servedBetween = false;
    QTimer::singleShot(0, [&] { servedBetween = loop().ServiceImportJob.Running(); });
    // This tick starts the job, and the posted event gets its turn in the pump below; it finds the
    // job running only if the job gave the loop back in between.
    tick();
    ASSERT_TRUE(pump([&] { return !loop().ServiceImportJob.Running(); }));
    EXPECT_TRUE(servedBetween) << "the import held the loop to its end";

    for (const auto& [id, end] : file.endOf) {
        const auto obj = demo()->FindIdCode(id);
        ASSERT_TRUE(obj) << id;
        EXPECT_EQ(obj->m_ServiceMode, id == "5000" ? LoggingOnlyUntilEnd : LoggingOnly) << id;
        EXPECT_EQ(FormatStamp14(obj->m_ServicePeriodEnd), end) << id;
    }
    EXPECT_EQ(appliedLines(), file.applied);
    EXPECT_FALSE(dir.exists("Data/Demo.ServiceIn"));
    EXPECT_TRUE(ListFiles(dir.path() + "Data", "*.ServiceIn$$$").empty());
}

TEST_F(LongImport, StoppedHalfwayItGoesOnAfterTheStartWithoutRepeatingALine)
{
    // The stop comes between two slices of the import, as the shut-down
    // ends every long job; then the shut-down saves the objects' state.
    QTimer::singleShot(0, [] { StopSlicedJobs(); });
    tick();
    ASSERT_TRUE(pump([&] { return !loop().ServiceImportJob.Running(); }));
    // Lines applied before the stop are not read again, so their effect on the objects has to be
    // saved here.
    ASSERT_TRUE(SaveLastEvents());
    // The import works on the file under its $$$ name, which stays while lines are left over.
    ASSERT_TRUE(dir.exists("Data/Demo.ServiceIn$$$")) << "the import was over before the stop";
    const size_t beforeTheStop = appliedLines();
    ASSERT_LT(beforeTheStop, file.applied);

    // The next start goes on where the import stopped.
    st.reset();
    st = std::make_unique<ScopedStation>(dir.path(), dir.path());
    s().Timers = std::make_shared<MainTimers>();
    s().Timers->Timer_Timer.stop();
    s().Timers->Timer_HTTP.stop();
    s().Timers->Timer_System.setInterval(100);
    InstallAlarmListViews(s());
    s().AutoExchangeServiceInfo = true;
    ASSERT_TRUE(addPort("PortText"));
    RebuildTranslationTree(true);
    ticks(50);
    ASSERT_TRUE(pump([&] { return !loop().ServiceImportJob.Running(); }));

    // Ends applied before the stop come back from the saved state, the others from the rest of the
    // file.
    for (const auto& [id, end] : file.endOf)
        EXPECT_EQ(FormatStamp14(demo()->FindIdCode(id)->m_ServicePeriodEnd), end) << id;
    // The log on disk covers both runs, so an equal count shows that no line was skipped or
    // applied twice.
    EXPECT_EQ(appliedLines(), file.applied) << beforeTheStop << " lines before the stop";
    EXPECT_TRUE(ListFiles(dir.path() + "Data", "*.ServiceIn$$$").empty());
}

TEST_F(TranslationWatch, ServerPassesImportedModesToItsClients)
{
    s().IsNetworkServer = true;
    s().AutoExchangeServiceInfo = true;
    std::vector<std::string> sent;
    loop().SendServiceModeToClients = [&](const std::shared_ptr<cTranslate>& tr, const std::shared_ptr<cIDCode>& obj) {
        sent.push_back(tr->m_FileName + "/" + obj->m_IdCode + "=" + std::to_string(obj->m_ServiceMode));
    };
    // XYZ has no object in Demo, so only ABC1 is passed on.
    dir.write("Data/Demo.ServiceIn", "ABC1;3;20240315100000;20240315120000\r\nXYZ;3;;\r\n");
    ticks(50);
    EXPECT_EQ(sent, (std::vector<std::string>{"Demo/ABC1=3"}));
    EXPECT_FALSE(FileExists(ServiceOutFilePath("Demo")));
}

} // namespace
