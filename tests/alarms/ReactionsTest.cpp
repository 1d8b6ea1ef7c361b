// Reactions to a new alarm: window requests, the picture window, the sound
// and relay requests for the system timer, by priority range and status.
#include "ReactionsFixture.h"

namespace orvane::test {
namespace {

class ReactionsTest : public ReactionsFixture {};

TEST_F(ReactionsTest, ActiveAlarmRaisesTheWindowsWithItsParameters)
{
    s().AlarmPopup = true;
    s().AutoViewComment = true;
    s().AutoViewMap = true;
    auto a = present(alarm("A1"));
    // The whole list is compared, so both the order of the requests and the absence of others are
    // checked.
    EXPECT_EQ(windows().Names(), (std::vector<std::string>{"RaiseMainWindow", "OpenCommentBox", "OpenMapBox"}));
    for (const auto& r : windows().Requests) {
        EXPECT_EQ(r.Alarm, a) << r.What;
        EXPECT_EQ(r.MapName, "Shops/plan.png/10/20") << r.What;
    }
    EXPECT_EQ(windows().Requests[1].Argument, "-1");  // with a new-comment box

    // Requests pile up from alarm to alarm; without this the second list would begin with the
    // first alarm's three.
    windows().Clear();
    s().AlarmPopup = false;
    s().AutoViewComment = false;
    present(alarm("A2"));
    EXPECT_EQ(windows().Names(), (std::vector<std::string>{"OpenMapBox"}));
}

TEST_F(ReactionsTest, ResetAndClosedAlarmsGetNoReactionAtAll)
{
    // The reactions are switched on first, so that silence below can only come from the status or
    // the priority.
    s().AlarmPopup = true;
    s().AutoViewComment = true;
    s().AlarmPictureTime = 0;
    s().AlarmSound = 3;
    s().RelayPort = 1;
    s().PrinterPort = 1;  // a device that does not exist: a print would be logged
    ini("[SerialDevices]\r\nCOM1=" + dir.path() + "no-such-printer\r\n");
    for (int16_t status : {Reset, Closed}) {
        auto a = present(alarm("S" + std::to_string(status), "3", status));
        EXPECT_EQ(a->m_Status, status);
    }
    present(alarm("LOG", "-1"));  // log-only priority closes it
    EXPECT_TRUE(windows().Requests.empty());
    EXPECT_EQ(s().AlarmSoundState, 0);
    EXPECT_FALSE(s().RelayTriggered);
    // The port points to a missing device, so an attempt to print would leave this log text.
    EXPECT_EQ(count(logText(), lang(1047)), 0u);

    // The control for the checks above: with the settings unchanged, an active alarm does set off
    // sound and relay.
    present(alarm("W", "3", WaitingForResetCommented));  // status 3 is still active
    EXPECT_EQ(s().AlarmSoundState, 3);
    EXPECT_TRUE(s().RelayTriggered);
}

// Each range is parsed into both the sound and the relay limits, so one table covers both.
// Priorities compare as numbers with fractions: 5.5 is above 3-5, where cutting it to 5 would let
// it in. Text that is no number counts as 0, yet the range -1 takes it as well.
TEST_F(ReactionsTest, SoundAndRelayFollowTheirPriorityRanges)
{
    struct Case {
        const char* name;
        const char* range;
        const char* prio;
        bool in;
    } cases[] = {
        {"every priority", "-1", "7", true},
        {"every priority, no number", "-1", "abc", true},
        {"inside 3-5", "3-5", "4", true},
        {"lower bound", "3-5", "3", true},
        {"upper bound", "3-5", "5", true},
        {"above", "3-5", "6", false},
        {"below", "3-5", "2", false},
        {"leading blanks", "3-5", "  4", true},
        {"fraction inside", "3-5", "4.5", true},
        {"fraction above", "3-5", "5.5", false},
        {"upside down 5-3 is 5 only", "5-3", "5", true},
        {"upside down 5-3, 4", "5-3", "4", false},
        {"no number is 0", "0-1", "x", true},
    };
    s().AlarmSound = 2;
    s().RelayPort = 2;
    int n = 0;
    for (const Case& c : cases) {
        Station::ParsePrioRange(c.range, s().SoundPrioFrom, s().SoundPrioTo);
        Station::ParsePrioRange(c.range, s().RelayPrioFrom, s().RelayPrioTo);
        // Cleared for each case, since a state left by a case inside its range would make the next
        // one outside it look triggered.
        s().AlarmSoundState = 0;
        s().RelayTriggered = false;
        present(alarm("P" + std::to_string(n++), c.prio));
        // Mode 2 asks for a single sound, which moves the state from 0 to 1.
        EXPECT_EQ(s().AlarmSoundState, c.in ? 1 : 0) << c.name;
        EXPECT_EQ(s().RelayTriggered, c.in) << c.name;
    }
}

// The states, as the cases use them: 0 off, 1 single sound requested, 2 single sound playing, 3
// repeat requested, 4 repeat playing. A repeat outranks a single sound, so mode 2 leaves 3 and 4
// alone, while mode 3 turns 2 into 3. A beep does not touch the state.
TEST_F(ReactionsTest, SoundModesMoveTheSoundStateAsRequested)
{
    struct Case {
        const char* name;
        int16_t mode;
        int16_t before;
        int16_t after;
        // CalcToolBar is expected whenever the mode requests a sound through the state, even where
        // 4 goes back to 3; a beep is a request of its own.
        std::vector<std::string> requests;
    } cases[] = {
        {"no sound", 0, 0, 0, {}},
        {"beep", 1, 0, 0, {"Beep"}},
        {"beep leaves a repeat", 1, 4, 4, {"Beep"}},
        {"once from off", 2, 0, 1, {"CalcToolBar"}},
        {"once while playing once", 2, 2, 1, {"CalcToolBar"}},
        {"once never replaces a requested repeat", 2, 3, 3, {}},
        {"once never replaces a playing repeat", 2, 4, 4, {}},
        {"repeat from off", 3, 0, 3, {"CalcToolBar"}},
        {"repeat turns a single sound into a repeat", 3, 2, 3, {"CalcToolBar"}},
        {"repeat while repeating", 3, 4, 3, {"CalcToolBar"}},
        {"unknown mode", 7, 0, 0, {}},
    };
    // Keeps RaiseMainWindow out of the lists, which are compared whole.
    s().AlarmPopup = false;
    int n = 0;
    for (const Case& c : cases) {
        s().AlarmSound = c.mode;
        s().AlarmSoundState = c.before;
        windows().Clear();
        present(alarm("M" + std::to_string(n++)));
        EXPECT_EQ(s().AlarmSoundState, c.after) << c.name;
        EXPECT_EQ(windows().Names(), c.requests) << c.name;
    }

    // Outside the sound range nothing sounds.
    Station::ParsePrioRange("1-2", s().SoundPrioFrom, s().SoundPrioTo);
    // Mode 3 would move the state from 0 to 3, so a state still 0 shows that priority 3 was held
    // back by the range 1-2.
    s().AlarmSound = 3;
    s().AlarmSoundState = 0;
    windows().Clear();
    present(alarm("OUT", "3"));
    EXPECT_EQ(s().AlarmSoundState, 0);
    EXPECT_TRUE(windows().Requests.empty());
}

TEST_F(ReactionsTest, RelayNeedsARelayPort)
{
    for (int16_t port : {int16_t(-1), int16_t(0), int16_t(1), int16_t(4)}) {
        s().RelayPort = port;
        s().RelayTriggered = false;
        // One is added so that port -1 gives the code "R0", without a minus sign.
        present(alarm("R" + std::to_string(port + 1)));
        EXPECT_EQ(s().RelayTriggered, port >= 1) << "RelayPort " << port;
    }
}

// In these cases a picture needs a picture time of 0 rather than -1. If the sound range is also
// required, the alarm must lie within it or be followed by speech while the speech picture time is
// not -1. So priority 5 against 1-2 is shown with speech time 0 but not with -1.
TEST_F(ReactionsTest, PictureWindowFollowsPictureTimesSoundRangeAndSpeech)
{
    struct Case {
        const char* name;
        int32_t pictureTime;
        int32_t speechTime;
        bool useSoundPrio;
        const char* prio;  // sound range is 1-2
        bool speech;
        bool shown;
        // Expected true only when the alarm is followed by speech and the speech picture time is
        // not -1.
        bool speechPictures;
    } cases[] = {
        {"pictures on", 0, -1, false, "5", false, true, false},
        {"pictures off", -1, -1, false, "1", false, false, false},
        {"off even for speech", -1, 0, false, "1", true, false, true},
        {"sound range needed, outside", 0, -1, true, "5", false, false, false},
        {"sound range needed, inside", 0, -1, true, "2", false, true, false},
        {"outside but followed by speech", 0, 0, true, "5", true, true, true},
        {"speech without speech pictures", 0, -1, true, "5", true, false, false},
    };
    s().AlarmPopup = false;
    Station::ParsePrioRange("1-2", s().SoundPrioFrom, s().SoundPrioTo);
    int n = 0;
    for (const Case& c : cases) {
        s().AlarmPictureTime = c.pictureTime;
        s().SpeechPictureTime = c.speechTime;
        s().AlarmPictureUseSoundPrio = c.useSoundPrio;
        windows().Clear();
        auto a = alarm("PIC" + std::to_string(n++), c.prio);
        // Set before presenting, as the picture is decided during that call.
        a->m_MessageIsFollowedBySpeech = c.speech;
        present(a);
        // Has to be an ASSERT: Requests[0] is read below and must exist.
        ASSERT_EQ(windows().Requests.size(), c.shown ? 1u : 0u) << c.name;
        // Checked for every case, because the flag is set even when no picture is shown, as in
        // "off even for speech".
        EXPECT_EQ(windowServices().CurrentAlarmFollowedBySpeech, c.speechPictures) << c.name;
        if (c.shown) {
            EXPECT_EQ(windows().Requests[0].What, "ShowAlarmPicture") << c.name;
            // The object text and the type text joined by a blank: the first case gives "Shop PIC0
            // Fire".
            EXPECT_EQ(windows().Requests[0].Argument, a->m_TranslatedIDCode + " Fire") << c.name;
            EXPECT_EQ(windows().Requests[0].FollowedBySpeech, c.speechPictures) << c.name;
        }
    }
}

// A window layer whose comment window fails to open: the sound, relay and
// the rest of the presentation still happen.
class FailingCommentWindow : public RecordingWindowServices {
public:
    // Throws without recording, so OpenCommentBox never appears in Names(); the other requests are
    // recorded by the base class.
    void OpenCommentBox(bool) override { throw std::runtime_error("no comment file"); }
};

TEST_F(ReactionsTest, AFailingWindowDoesNotStopTheOtherReactions)
{
    // Must come before present(); windows() then reads this layer's requests, and TearDown removes
    // it.
    SetWindowServices(std::make_shared<FailingCommentWindow>());
    s().AutoViewComment = true;
    s().AutoViewMap = true;
    s().AlarmSound = 3;
    s().RelayPort = 1;
    auto a = present(alarm("F1"));
    // The map box and the toolbar come after the comment box in the order of reactions, so their
    // presence shows that the exception did not end the sequence.
    EXPECT_EQ(windows().Names(), (std::vector<std::string>{"RaiseMainWindow", "OpenMapBox", "CalcToolBar"}));
    EXPECT_EQ(s().AlarmSoundState, 3);
    EXPECT_TRUE(s().RelayTriggered);
    // The exception's own text is logged in the parentheses, once for the alarm.
    EXPECT_EQ(count(logText(), "comment window failed (no comment file)"), 1u);
    EXPECT_EQ(unacked().rowCount(), 1);
}

} // namespace
} // namespace orvane::test
