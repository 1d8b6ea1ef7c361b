// The object menu of the translation panel: service modes (applied,
// recorded in .ServiceOut and the system log, passed on, kept over a
// restart), the alive-test reset, the object texts with their outside
// editor, the code entries and the user levels of a client.
#include "TranslationPanelFixture.h"

#include "alarms/translation/LastEvents.h"
#include "app/ObjectCommands.h"
#include "editors/Openers.h"
#include "editors/TextFileEditor.h"
#include "editors/TranslationTableEditor.h"
#include "foundation/Helpers.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"

#include <QToolBar>
#include <QToolButton>

#include <ostream>

namespace orvane::test {
namespace {

class ObjectMenuTest : public TranslationPanelFixture {
public:
    // The station's own editors that a command opened close with the test.
    void TearDown() override
    {
        // The editors go first and the events of their closing are delivered while the window and
        // station still exist; the base class takes its own set-up down last.
        CloseAllEditors();
        QApplication::processEvents();
        TranslationPanelFixture::TearDown();
    }
    // The last line of a file, without its CR LF.
    static std::string lastLine(const std::string& text)
    {
        // An empty file gives an empty string, so a missing .ServiceOut line shows as a failed
        // comparison instead of a call of back() on an empty vector.
        const auto lines = SplitLines(text);
        return lines.empty() ? std::string() : lines.back();
    }
    // Builds the time fields of the expected .ServiceOut lines, and the times in the texts the
    // network callbacks collect. An unset time is written as stamp(0).
    static std::string stamp(VbDate d) { return FormatStamp14(d); }
};

TEST_F(ObjectMenuTest, ARightClickOnAnObjectOpensItsMenu)
{
    MainBox& w = start();
    clickNode(w, objectsNode());
    // The item key and the index do not count alike: K2 belongs to 4712, while index 2, checked at
    // the end, belongs to 4713.
    clickObject(w, "4712", Qt::RightButton);
    EXPECT_TRUE(w.Menu_Popup_IDCode->isVisible());
    EXPECT_EQ(s().SelectedIDCodeItem, "K2");
    EXPECT_TRUE(w.Menu_Popup_IDCode_ResetAliveTestTimer->isEnabled());
    w.Menu_Popup_IDCode->hide();

    // An object without alive test cannot have it reset.
    clickObject(w, "4711", Qt::RightButton);
    EXPECT_FALSE(w.Menu_Popup_IDCode_ResetAliveTestTimer->isEnabled());
    // Without this the menu of the right click would still be up, and the check after the left
    // click would see it.
    w.Menu_Popup_IDCode->hide();
    // A left click chooses without a menu.
    clickObject(w, "4713");
    EXPECT_FALSE(w.Menu_Popup_IDCode->isVisible());
    EXPECT_EQ(s().SelectedIDCodeIndex, 2);
}

// One service command of the menu on object 4711, from its state before to
// the state after (times of 15 March as hours and minutes), the .ServiceOut
// line and the row picture. The object starts with the period 08:00-09:00.
struct ServiceCase {
    // Also names the generated test, so it has to be unique within the table and made of letters
    // and digits.
    const char* name;
    int16_t modeBefore;
    // A plain function pointer: the lambdas of the table capture nothing and get the window as
    // their argument, which lets the table exist before any window does.
    void (*command)(MainBox&);
    // 0 is in use, 1 logging only until the end, 2 logging only within a period ahead, 3 logging
    // only without an end.
    int16_t mode;
    // Hour and minute, passed to at(): {10, 30} becomes at(10, 30).
    int begin[2];
    int end[2];
    // 0 for an object in use, 7 while logging only is in force (modes 1 and 3), 6 for a period
    // that has yet to begin.
    int16_t icon;
    const char* modeName;
};
// GoogleTest finds this overload by the argument's type and prints the case's name; without it a
// failure would show the bytes of the struct.
void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

// The period shows which times a command may touch. In use and logging only without end leave
// 08:00-09:00 alone. A duration keeps the begin and counts the end from the clock: 10:00 plus half
// an hour gives 08:00-10:30, plus an hour 08:00-11:00. A chosen period replaces both times.
const ServiceCase serviceCases[] = {
    {"InUseEndsLoggingOnly", 3, [](MainBox& w) { w.Menu_Popup_IDCode_Service_InUse->trigger(); }, 0, {8, 0},
     {9, 0}, 0, "in use"},
    {"LoggingOnlyWithoutEnd", 0, [](MainBox& w) { w.Menu_Popup_IDCode_Service_LoggingOnly.at(0)->trigger(); }, 3,
     {8, 0}, {9, 0}, 7, "logging only"},
    {"LoggingOnlyForHalfAnHour", 0,
     [](MainBox& w) { w.Menu_Popup_IDCode_Service_LoggingOnly.at(1)->trigger(); }, 1, {8, 0}, {10, 30}, 7,
     "logging only until the end of the period"},
    {"LoggingOnlyForAnHour", 3, [](MainBox& w) { w.Menu_Popup_IDCode_Service_LoggingOnly.at(2)->trigger(); }, 1,
     {8, 0}, {11, 0}, 7, "logging only until the end of the period"},
    {"LoggingOnlyForAPeriodAhead", 0,
     [](MainBox& w) {
         // The answer is laid down before the trigger, because the command asks for the period
         // while it runs.
         TranslationPanelFixture::answerPeriodPicker(w, TranslationPanelFixture::at(12, 0),
                                                     TranslationPanelFixture::at(13, 30));
         w.Menu_Popup_IDCode_Service_Period->trigger();
     },
     2, {12, 0}, {13, 30}, 6, "logging only within the period"},
};

// The parameter comes in through WithParamInterface because ObjectMenuTest already is a test
// class; TestWithParam would bring in a second testing::Test base.
class ServiceCommandTest : public ObjectMenuTest, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceCommandTest, ChangesTheModeAndLeavesItsTraces)
{
    const ServiceCase& c = GetParam();
    const VbDate begin = at(c.begin[0], c.begin[1]);
    const VbDate end = at(c.end[0], c.end[1]);
    MainBox& w = startWithObject("4711");
    const auto obj = object("4711");
    // The state before is written straight into the object, not reached by a command, so it leaves
    // no .ServiceOut or log line of its own.
    obj->m_ServiceMode = c.modeBefore;
    obj->m_ServicePeriodBegin = at(8, 0);
    obj->m_ServicePeriodEnd = at(9, 0);
    // Opening the menu is not neutral: it puts an object in mode 1 back in use once its end has
    // passed. With the end at 09:00 and the clock at 10:00 a case starting in mode 1 would change
    // here, before its command; the cases start in 0 or 3.
    openMenu(w.Menu_Popup_IDCode_Service);

    c.command(w);
    // Lets events queued by the command arrive before the row picture is read.
    QApplication::processEvents();

    EXPECT_EQ(obj->m_ServiceMode, c.mode);
    // Dates are day counts: an end reached by adding a duration may differ
    // from the written time in the last bits.
    EXPECT_NEAR(obj->m_ServicePeriodBegin, begin, 1e-8);
    // The tolerance is in days: 1e-8 of 86400 seconds is just under a millisecond. Rounding
    // passes, while an end wrong by one second, about 1.2e-5 days, fails.
    EXPECT_NEAR(obj->m_ServicePeriodEnd, end, 1e-8);
    EXPECT_EQ(icon("4711"), c.icon);
    EXPECT_EQ(lastLine(serviceOut()), "4711;" + Str(c.mode) + ";" + stamp(begin) + ";" + stamp(end));
    // The log names the mode by number and by words and shows the period in the format of the
    // object list, unlike the stamps in .ServiceOut. The half-hour case gives "set to 1 (logging
    // only until the end of the period)".
    const std::string line = "Service mode of Objects/4711 set to " + Str(c.mode) + " (" + c.modeName + "), period " +
                             ObjectListDateTime(begin) + " - " + ObjectListDateTime(end) + ", by operator " +
                             OperatorName();
    // Category 3 is that of service-mode changes; the alive-test reset further down is logged
    // under 2. The whole log is printed when the line is not as expected.
    EXPECT_EQ(findLogLine(log(), line).category, 3) << log();
}

INSTANTIATE_TEST_SUITE_P(Commands, ServiceCommandTest, ::testing::ValuesIn(serviceCases),
                         [](const ::testing::TestParamInfo<ServiceCase>& info) { return std::string(info.param.name); });

// .ServiceOut records changes of mode, the log also a moved end. The first choice at 10:00 sets
// mode 1 until 10:30; the second at 10:10 keeps mode 1 and moves the end to 10:40, which makes one
// recorded line and two logged ones.
TEST_F(ObjectMenuTest, ADurationChosenAgainMovesTheEndWithoutASecondServiceOutLine)
{
    MainBox& w = startWithObject("4711");
    openMenu(w.Menu_Popup_IDCode_Service);
    w.Menu_Popup_IDCode_Service_LoggingOnly.at(1)->trigger();
    setNow(at(10, 10));
    w.Menu_Popup_IDCode_Service_LoggingOnly.at(1)->trigger();
    EXPECT_NEAR(object("4711")->m_ServicePeriodEnd, at(10, 40), 1e-8);
    EXPECT_EQ(SplitLines(serviceOut()).size(), 1u);
    EXPECT_EQ(CountOccurrences(log(), "Service mode of Objects/4711"), 2) << "the moved end is logged";
}

TEST_F(ObjectMenuTest, ACancelledPeriodChangesNothing)
{
    MainBox& w = startWithObject("4711");
    // The last argument makes the picker answer with a cancel. It still carries times, so a
    // command that took them over despite the cancel would change the object and be noticed.
    answerPeriodPicker(scripted, at(12, 0), at(13, 0), false);
    w.Menu_Popup_IDCode_Service_Period->trigger();
    EXPECT_EQ(object("4711")->m_ServiceMode, InUse);
    EXPECT_EQ(serviceOut(), "");
}

TEST_F(ObjectMenuTest, AServiceModeSurvivesARestart)
{
    {
        // The reference lives in a block of its own, since the window it names is destroyed at the
        // end of the block.
        MainBox& w = startWithObject("4711");
        openMenu(w.Menu_Popup_IDCode_Service);
        w.Menu_Popup_IDCode_Service_LoggingOnly.at(2)->trigger();
        ASSERT_EQ(object("4711")->m_ServiceMode, LoggingOnlyUntilEnd);
        // What the shut-down of the station keeps.
        ASSERT_TRUE(SaveLastEvents());
        box.reset();
    }
    // The next start on the same data folder.
    st.reset();
    st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
    // This station is made by the test and not by the fixture's set-up, so language, list views,
    // menu setting and clock are given to it here, before its window starts.
    std::string language;
    ReadWholeFile(sourceDir() + "resources/OX_Lang.001", language);
    s().Language->parse(language);
    InstallAlarmListViews(s());
    s().Menu_Show_IdCodes = true;
    // Still ahead of the end at 11:00, so the mode must be in force. A clock past 11:00 would let
    // the run-out period end and hide whether anything had been kept.
    setNow(at(10, 20));
    MainBox& w = start();
    clickNode(w, objectsNode());
    EXPECT_EQ(object("4711")->m_ServiceMode, LoggingOnlyUntilEnd);
    EXPECT_EQ(object("4711")->m_ServicePeriodEnd, at(11, 0));
    EXPECT_EQ(icon("4711"), 7);
}

TEST_F(ObjectMenuTest, AServerAppliesFirstAndThenSendsTheResult)
{
    s().IsNetworkServer = true;
    std::vector<std::string> sent;
    // Stands in for the network and notes the object as it is at the moment of sending, together
    // with the number of .ServiceOut lines by then. That count is what proves the order:
    // "recorded:1" means the change was already applied and recorded when it was sent.
    mainLoop().SendServiceModeToClients = [&](const std::shared_ptr<cTranslate>& t, const std::shared_ptr<cIDCode>& o) {
        sent.push_back(t->m_FileName + "/" + o->m_IdCode + " " + Str(o->m_ServiceMode) + " " +
                       stamp(o->m_ServicePeriodBegin) + " " + stamp(o->m_ServicePeriodEnd) + " recorded:" +
                       Str(long(SplitLines(serviceOut()).size())));
    };
    MainBox& w = startWithObject("4711");
    // A begin that differs from the clock's 10:00, so the text sent tells the object's own begin
    // from the time of the command.
    object("4711")->m_ServicePeriodBegin = at(8, 0);
    openMenu(w.Menu_Popup_IDCode_Service);
    w.Menu_Popup_IDCode_Service_LoggingOnly.at(1)->trigger();
    // The clients get the server's own begin, not the time of the command.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "Objects/4711 1 " + stamp(at(8, 0)) + " " + stamp(at(10, 30)) + " recorded:1");
    // In use again: sent; in use once more: nothing to send.
    w.Menu_Popup_IDCode_Service_InUse->trigger();
    // The second trigger finds the mode already 0, so the count stays at two: one for logging
    // only, one for in use.
    w.Menu_Popup_IDCode_Service_InUse->trigger();
    EXPECT_EQ(sent.size(), 2u);
}

// On a client a command turns into a request and leaves the local object, its timers and
// .ServiceOut as they were. The two callbacks write into one list, so the order of the requests is
// checked as well.
TEST_F(ObjectMenuTest, AClientOnlyAsksItsServer)
{
    std::vector<std::string> asked;
    mainLoop().SendServiceModeToServer = [&](const std::string& tr, const std::string& id, int16_t mode, VbDate b,
                                             VbDate e) {
        asked.push_back(tr + "/" + id + " " + Str(mode) + " " + stamp(b) + " " + stamp(e));
        return true;
    };
    mainLoop().SendAliveTestResetToServer = [&](const std::string& tr, const std::string& id) {
        asked.push_back("reset " + tr + "/" + id);
        return true;
    };
    MainBox& w = startWithObject("4712");
    s().IsNetworkClient = true;
    // Level 1 is enough for service modes and the reset; editing needs level 2, as UserLevelTest
    // shows.
    s().UserLevel = 1;
    const auto obj = object("4712");
    // Taken before the commands, to show afterwards that the client did not restart the timer
    // itself.
    const VbDate expiry = obj->GetNextAliveTestExpirationTime(1);
    openMenu(w.Menu_Popup_IDCode_Service);
    w.Menu_Popup_IDCode_Service_InUse->trigger();
    w.Menu_Popup_IDCode_Service_LoggingOnly.at(2)->trigger();
    w.Menu_Popup_IDCode_ResetAliveTestTimer->trigger();
    // Three triggers, two requests. The object is in use, so the first asks nothing; the hour asks
    // for mode 1 until 11:00 with the begin still unset, hence stamp(0); the reset follows.
    EXPECT_EQ(asked, (std::vector<std::string>{"Objects/4712 1 " + stamp(0) + " " + stamp(at(11, 0)),
                                               "reset Objects/4712"}))
        << "in use already: nothing to ask";
    EXPECT_EQ(obj->m_ServiceMode, InUse) << "the server's answer brings the change";
    EXPECT_EQ(obj->GetNextAliveTestExpirationTime(1), expiry);
    EXPECT_EQ(serviceOut(), "");
}

TEST_F(ObjectMenuTest, TheServiceMenuEndsARunOutPeriodAndShowsTheCurrentOne)
{
    MainBox& w = startWithObject("4711");
    const auto obj = object("4711");
    obj->m_ServiceMode = LoggingOnlyUntilEnd;
    // One minute before the clock's 10:00, so the period has run out while the object still says
    // mode 1. Opening the menu is what notices it.
    obj->m_ServicePeriodEnd = at(9, 59);
    openMenu(w.Menu_Popup_IDCode_Service);
    EXPECT_EQ(obj->m_ServiceMode, InUse);
    EXPECT_TRUE(w.Menu_Popup_IDCode_Service_InUse->isChecked());
    // Ending a period clears the mode and keeps its times: the unset begin and the end at 09:59
    // are recorded with mode 0.
    EXPECT_EQ(lastLine(serviceOut()), "4711;0;" + stamp(0) + ";" + stamp(at(9, 59)));
    EXPECT_NE(log().find("set to 0 (in use)"), std::string::npos);
    openMenu(w.Menu_Popup_IDCode_Service);
    EXPECT_EQ(SplitLines(serviceOut()).size(), 1u) << "opening again records nothing";

    // A period ahead shows, checked, in the last element.
    obj->m_ServiceMode = LoggingOnlyPeriod;
    obj->m_ServicePeriodBegin = at(12, 0);
    obj->m_ServicePeriodEnd = at(13, 0);
    openMenu(w.Menu_Popup_IDCode_Service);
    // The last element of the list stands for the period itself; the ones at 0 to 2 are the fixed
    // choices without end, half an hour and an hour.
    QAction* period = w.Menu_Popup_IDCode_Service_LoggingOnly.back();
    EXPECT_TRUE(period->isChecked());
    EXPECT_TRUE(period->isEnabled());
    // A period ahead is shown with begin and end. Once it has begun, the same element changes to
    // another text with the end alone, as checked below.
    EXPECT_EQ(toCp1252(period->text()), GetLanguageText(615) + ": " + ObjectListDateTime(at(12, 0)) + " - " +
                                            ObjectListDateTime(at(13, 0)));
    EXPECT_FALSE(w.Menu_Popup_IDCode_Service_InUse->isChecked());

    // Once the begin has passed, the mode runs until the end; the log says
    // that the period began.
    setNow(at(12, 30));
    openMenu(w.Menu_Popup_IDCode_Service);
    EXPECT_EQ(obj->m_ServiceMode, LoggingOnlyUntilEnd);
    EXPECT_EQ(toCp1252(period->text()), GetLanguageText(610) + " " + ObjectListDateTime(at(13, 0)));
    EXPECT_EQ(icon("4711"), 7);
    EXPECT_NE(log().find("set to 1 (logging only until the end of the period), period " +
                         ObjectListDateTime(at(12, 0)) + " - " + ObjectListDateTime(at(13, 0)) +
                         ", by the beginning of its service period"),
              std::string::npos)
        << log();
    // Equal results of find and rfind mean that the phrase occurs no more than once. It belongs to
    // the period that ran out at 09:59; going from mode 2 to 1 at 12:30 must not be logged as an
    // end.
    EXPECT_EQ(log().find("by the end of its service period"), log().rfind("by the end of its service period"))
        << "only the first period ended";
}

// The checked period element ends the period now: mode 1 with the end at the
// present time, so the next look at the clock puts the object back in use.
TEST_F(ObjectMenuTest, TheCheckedPeriodEntryEndsThePeriodNow)
{
    MainBox& w = startWithObject("4711");
    const auto obj = object("4711");
    obj->m_ServiceMode = LoggingOnlyPeriod;
    obj->m_ServicePeriodBegin = at(9, 0);
    obj->m_ServicePeriodEnd = at(13, 0);
    // The menu has to be prepared before the begin at 09:00. Opened at 10:00, it would itself move
    // the object to mode 1, and the trigger would no longer start from a period in mode 2.
    setNow(at(8, 0));
    openMenu(w.Menu_Popup_IDCode_Service);
    QAction* period = w.Menu_Popup_IDCode_Service_LoggingOnly.back();
    ASSERT_TRUE(period->isEnabled());
    ASSERT_TRUE(period->isChecked());
    // The clock moves into the period without the menu being opened again, so the command meets
    // the object still in mode 2. It cuts the end from 13:00 to 10:00 and leaves the begin at
    // 09:00.
    setNow(at(10, 0));
    period->trigger();
    EXPECT_EQ(obj->m_ServiceMode, LoggingOnlyUntilEnd);
    EXPECT_EQ(obj->m_ServicePeriodEnd, at(10, 0));
    EXPECT_EQ(lastLine(serviceOut()), "4711;1;" + stamp(at(9, 0)) + ";" + stamp(at(10, 0)));

    // One minute past the new end; opening the menu then finds the period run out, as in the test
    // before.
    setNow(at(10, 1));
    openMenu(w.Menu_Popup_IDCode_Service);
    EXPECT_EQ(obj->m_ServiceMode, InUse);
    EXPECT_TRUE(w.Menu_Popup_IDCode_Service_InUse->isChecked());
    EXPECT_NE(log().find("set to 0 (in use), period " + ObjectListDateTime(at(9, 0)) + " - " +
                         ObjectListDateTime(at(10, 0)) + ", by the end of its service period"),
              std::string::npos)
        << log();
}

TEST_F(ObjectMenuTest, TheAliveTestResetRestartsBothTimers)
{
    s().AliveTestDebug = true;
    s().IsNetworkServer = true;
    std::vector<std::string> told;
    // Adds " expired" if the object is still marked when the clients are told. The expected text
    // has no such ending, so the reset must clear the mark before it sends.
    mainLoop().SendAliveTestResetToClients = [&](const std::shared_ptr<cTranslate>& t,
                                                 const std::shared_ptr<cIDCode>& o) {
        told.push_back(t->m_FileName + "/" + o->m_IdCode + (o->m_AliveTestIntervalHasExceeded ? " expired" : ""));
    };
    MainBox& w = startWithObject("4713");
    const auto obj = object("4713");
    obj->m_AliveTestIntervalHasExceeded = true;
    obj->m_AliveTest2IntervalHasExceeded = true;
    // The marks were set directly in the object, so row and tree are refreshed by hand. The
    // picture 5 is asserted first, because a later 0 would otherwise prove nothing about the
    // reset.
    alarmViews().RefreshIDCodeListRow(translation("Objects"), obj);
    alarmViews().UpdateTranslationTreeIcons();
    ASSERT_EQ(icon("4713"), 5);
    // Later than both daily times of the first timer, 08:00 and 12:00. The second timer runs for
    // an interval: from 13:00 it reaches 13:30.
    setNow(at(13, 0));

    clickObject(w, "4713", Qt::RightButton);
    ASSERT_TRUE(w.Menu_Popup_IDCode_ResetAliveTestTimer->isEnabled());
    w.Menu_Popup_IDCode_ResetAliveTestTimer->trigger();
    w.Menu_Popup_IDCode->hide();

    EXPECT_EQ(obj->GetNextAliveTestExpirationTime(1), NextAliveTestTime("08:00,12:00", at(13, 0), false));
    EXPECT_EQ(obj->GetNextAliveTestExpirationTime(2), at(13, 30));
    EXPECT_FALSE(obj->m_AliveTestIntervalHasExceeded);
    EXPECT_FALSE(obj->m_AliveTest2IntervalHasExceeded);
    EXPECT_EQ(icon("4713"), 0);
    // The row was redrawn as well: column 14 shows the second timer's new expiry.
    EXPECT_EQ(cell("4713", 14), ObjectListDateTime(at(13, 30)));
    EXPECT_EQ(pictures(objectsNode()), (std::vector<int>{8, 8, 8}));
    EXPECT_EQ(told, (std::vector<std::string>{"Objects/4713"}));
    EXPECT_EQ(findLogLine(log(), "AliveTest2 was changed by ResetAliveTestTimer (local) '4713' to " +
                                     FormatVbDate(at(13, 30), "General Date"))
                  .category,
              2);
}

// The outside editor of an object's texts and of a translation's files: the
// file it gets as its one argument, relative to the data folder.
struct EditorCase {
    const char* name;
    void (*prepare)(Station&);
    void (*command)(MainBox&);
    const char* file;
};
void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

const EditorCase editorCases[] = {
    {"ObjectInformation", [](Station& s) { s.EditApp = "EDITOR"; },
     [](MainBox& w) { w.Menu_Popup_IDCode_Edit->trigger(); }, "Information/Objects/4711.TXT"},
    {"TypeCodeText", [](Station& s) { s.EditApp = "EDITOR"; },
     [](MainBox& w) {
         // The menu is opened before a code entry is used. Entries stand in file order, 003, 001,
         // 002, so at(1) is type code 001.
         TranslationPanelFixture::openMenu(w.Menu_Popup_IDCode);
         w.Menu_Popup_IDCode_SpecificTypeCodes.at(1)->trigger();
     },
     "Information/Objects/4711/001.TXT"},
    {"IdCodeTableOnTheObjectsTab", [](Station& s) { s.TypeAndIDCodeEditApp = "EDITOR"; },
     [](MainBox& w) { w.Menu_Popup_Translation_Edit->trigger(); }, "Settings/Objects.IDCode"},
    {"TypeCodeTableOnTheTypesTab", [](Station& s) { s.TypeAndIDCodeEditApp = "EDITOR"; },
     [](MainBox& w) {
         w.SSTab->setCurrentIndex(MainBox::TabTypes);
         w.Menu_Popup_Translation_Edit->trigger();
     },
     "Settings/Objects.TypeCode"},
    {"DataCodeFileOnTheDataCodesTab", [](Station& s) { s.DataCodeEditApp = "EDITOR"; },
     [](MainBox& w) {
         w.SSTab->setCurrentIndex(MainBox::TabDataCodes);
         w.Menu_Popup_Translation_Edit->trigger();
     },
     "Settings/Objects.DataCode"},
};

class OutsideEditorTest : public ObjectMenuTest, public ::testing::WithParamInterface<EditorCase> {};

TEST_P(OutsideEditorTest, GetsTheFileAsItsOneArgument)
{
    const EditorCase& c = GetParam();
    const std::string editor = standInEditor();
    c.prepare(s());
    // Settings that do not hold the word stay as they are, so an editor taken from the wrong
    // setting would not give the expected arguments.
    for (std::string* app : {&s().EditApp, &s().TypeAndIDCodeEditApp, &s().DataCodeEditApp})
        if (*app == "EDITOR")
            *app = editor;
    MainBox& w = startWithObject("4711");
    c.command(w);
    EXPECT_EQ(editorArguments(), "1|" + dir.path() + c.file + "|");
    // An object's folders are made before the editor starts.
    if (std::string(c.file).starts_with("Information/")) {
        // Cuts the file name off: "Information/Objects/4711/001.TXT" leaves
        // "Information/Objects/4711". The files of the other cases lie in Settings, a folder the
        // commands need not make.
        EXPECT_TRUE(DirExists(dir.path() + std::string(c.file).substr(0, std::string(c.file).rfind('/'))));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OutsideEditorTest, ::testing::ValuesIn(editorCases),
                         [](const ::testing::TestParamInfo<EditorCase>& info) { return std::string(info.param.name); });

// An ID code that could lead the file out of its folder, or end the
// editor's argument early: no editor starts, the refusal is logged.
struct CraftedCase {
    const char* name;
    const char* idCode;
};
void PrintTo(const CraftedCase& c, std::ostream* os) { *os << c.name; }

// The ID code becomes part of a path in two places: as the file name of the object text and as the
// folder of its type-code texts. With ".." the second would be Information/Objects/../003.TXT,
// outside the translation's folder.
class CraftedNameTest : public ObjectMenuTest, public ::testing::WithParamInterface<CraftedCase> {};

TEST_P(CraftedNameTest, StartsNoEditor)
{
    const CraftedCase& c = GetParam();
    // Replaces the table before the window reads it, so the crafted object is the one row.
    dir.write("Settings/Objects.IDCode", std::string(c.idCode) + ";Crafted;;;;;;0;0;;\r\n");
    s().EditApp = standInEditor();
    MainBox& w = start();
    clickNode(w, objectsNode());
    ASSERT_EQ(lists().IDCodes.rows(), 1);
    // The row is found by the text it shows, not by the case's ID code, as the two need not be
    // equal for unusual characters.
    clickObject(w, lists().IDCodes.cell(0, 0));
    w.Menu_Popup_IDCode_Edit->trigger();
    openMenu(w.Menu_Popup_IDCode);
    w.Menu_Popup_IDCode_SpecificTypeCodes.at(0)->trigger();
    EXPECT_EQ(editorArguments(300), "");
    // One refusal for each of the two commands. Counting both shows that neither path slips past
    // the check.
    EXPECT_EQ(CountOccurrences(log(), GetLanguageText(1421)), 2) << log();
}

// The last literal is split in two because a hex escape takes in all hex digits that follow:
// "\x0111" would be read as one character, not as character 1 followed by "11".
INSTANTIATE_TEST_SUITE_P(Names, CraftedNameTest,
                         ::testing::Values(CraftedCase{"ParentFolder", ".."}, CraftedCase{"Separator", "A\\..\\..\\X"},
                                           CraftedCase{"DriveColon", "C:X"}, CraftedCase{"DoubleQuote", "47\"11"},
                                           CraftedCase{"SingleQuote", "47'11"},
                                           CraftedCase{"ControlCharacter", "47\x01" "11"}),
                         [](const ::testing::TestParamInfo<CraftedCase>& info) { return std::string(info.param.name); });

// Without an outside editor set, the station's own editors open: the
// table editor for a translation's tables, the text-file editor for the
// data-code file and the object texts.
struct OwnEditorCase {
    const char* name;
    void (*command)(MainBox&);
    const char* table;       // "Objects/0" for the ID-code table, "" for none
    const char* textFile;    // relative to the data folder, "" for none
};
void PrintTo(const OwnEditorCase& c, std::ostream* os) { *os << c.name; }

// The station's own editors keep the file name with backslashes, whereas an outside editor gets
// the same file with forward slashes.
const OwnEditorCase ownEditorCases[] = {
    {"IdCodeTable", [](MainBox& w) { w.Menu_Popup_Translation_Edit->trigger(); }, "Objects/0", ""},
    {"TypeCodeTable",
     [](MainBox& w) {
         w.SSTab->setCurrentIndex(MainBox::TabTypes);
         w.Menu_Popup_Translation_Edit->trigger();
     },
     "Objects/1", ""},
    {"DataCodeFile",
     [](MainBox& w) {
         w.SSTab->setCurrentIndex(MainBox::TabDataCodes);
         w.Menu_Popup_Translation_Edit->trigger();
     },
     "", "Settings\\Objects.DataCode"},
    {"ObjectInformation", [](MainBox& w) { w.Menu_Popup_IDCode_Edit->trigger(); }, "",
     "Information\\Objects\\4711.TXT"},
    {"TypeCodeText",
     [](MainBox& w) {
         TranslationPanelFixture::openMenu(w.Menu_Popup_IDCode);
         w.Menu_Popup_IDCode_SpecificTypeCodes.at(0)->trigger();
     },
     "", "Information\\Objects\\4711\\003.TXT"},
};

class OwnEditorTest : public ObjectMenuTest, public ::testing::WithParamInterface<OwnEditorCase> {
public:
    // The case's file is open in the station's own editor, and nothing else.
    void expectOpenInOwnEditor(const OwnEditorCase& c)
    {
        std::vector<std::string> tables;
        // The file type after the slash is 0 for the ID-code table and 1 for the type-code table.
        for (TranslationTableEditor* e : OpenTranslationEditors())
            tables.push_back(e->m_TranslationFileIDCodeToEdit + "/" + Str(e->m_TranslationFileIDCodeFileTypeToEdit));
        std::vector<std::string> texts;
        for (TextFileEditor* e : OpenTextFileEditors())
            texts.push_back(e->m_FileName);
        EXPECT_EQ(tables,
                  std::string(c.table).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.table});
        EXPECT_EQ(texts,
                  std::string(c.textFile).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.textFile});
    }
};

TEST_P(OwnEditorTest, OpensWhereNoOutsideEditorIsSet)
{
    const OwnEditorCase& c = GetParam();
    // The data-code setting has a default, Notepad.exe, and must be emptied for the case of no
    // outside editor.
    s().DataCodeEditApp.clear();
    MainBox& w = startWithObject("4711");
    c.command(w);
    expectOpenInOwnEditor(c);
}

// The Windows editor the settings name by default ("Notepad.exe" for data
// codes), or any other that this machine does not have: the station's own
// editor opens the file, and one log line says why.
TEST_P(OwnEditorTest, OpensWhereTheOutsideEditorCannotStart)
{
    const OwnEditorCase& c = GetParam();
    ASSERT_EQ(s().DataCodeEditApp, "Notepad.exe") << "the default";
    // All three settings name the same missing program, so each case meets it whichever setting
    // its command reads.
    s().EditApp = "Notepad.exe";
    s().TypeAndIDCodeEditApp = "Notepad.exe";
    MainBox& w = startWithObject("4711");
    // The log up to here is cut off afterwards, so the counts cover just what the command wrote
    // and not lines from the start.
    const std::string before = log();
    c.command(w);
    expectOpenInOwnEditor(c);
    const std::string logged = log().substr(before.size());
    EXPECT_EQ(CountOccurrences(logged, GetLanguageText(1020) + " 'Notepad.exe' ("), 1) << logged;
    EXPECT_EQ(CountOccurrences(logged, "; the station's own editor opens the file instead\r\n"), 1) << logged;
    // Together with the two counts above this ties reason and consequence to the same line: both
    // texts occur once, and there is a single line end.
    EXPECT_EQ(CountOccurrences(logged, "\r\n"), 1) << "one line: " << logged;
}

INSTANTIATE_TEST_SUITE_P(Files, OwnEditorTest, ::testing::ValuesIn(ownEditorCases),
                         [](const ::testing::TestParamInfo<OwnEditorCase>& info) { return std::string(info.param.name); });

// A client's translation files are its server's: they open in the station's
// own editors, which read and save them through the server, even where
// outside editors are set (those would change this station's own copies).
TEST_F(ObjectMenuTest, AClientEditsItsServersTablesAndDataCodesInTheStationsEditors)
{
    // Outside editors that would work are set on purpose. On a station of its own these two
    // commands would start them, so the empty result is due to the client role.
    s().TypeAndIDCodeEditApp = standInEditor();
    s().DataCodeEditApp = s().TypeAndIDCodeEditApp;
    MainBox& w = startWithObject("4711");
    // A client logs into a folder of its own, which is made before the station takes on that role.
    MakeDir(dir.path() + "LogFiles_Client");
    s().IsNetworkClient = true;
    // The lowest level at which a client may edit; below it the commands would be refused and no
    // editor of either kind would open.
    s().UserLevel = 2;
    w.SSTab->setCurrentIndex(MainBox::TabDataCodes);
    w.Menu_Popup_Translation_Edit->trigger();
    w.SSTab->setCurrentIndex(MainBox::TabIDCodes);
    w.Menu_Popup_Translation_Edit->trigger();
    EXPECT_EQ(editorArguments(300), "") << "no outside editor started";
    std::vector<std::string> texts;
    for (TextFileEditor* e : OpenTextFileEditors())
        texts.push_back(e->m_FileName);
    EXPECT_EQ(texts, std::vector<std::string>{"Settings\\Objects.DataCode"});
    EXPECT_EQ(OpenTranslationEditors().size(), 1u);
    CloseAllEditors();
    QApplication::processEvents();
}

TEST_F(ObjectMenuTest, AnEditorThatCannotStartIsLogged)
{
    // A path inside the test's own data folder, so no program of that name can happen to be there.
    // The log must quote it in full.
    s().EditApp = dir.path() + "no-such-editor";
    MainBox& w = startWithObject("4711");
    w.Menu_Popup_IDCode_Edit->trigger();
    EXPECT_NE(log().find(GetLanguageText(1020) + " '" + dir.path() + "no-such-editor' ("), std::string::npos) << log();
}

TEST_F(ObjectMenuTest, CodeEntriesAreMarkedWhenTheObjectHasATextAndFollowTheTranslation)
{
    // The type-code entries are shown with this setting on; the next test covers the menu without
    // it.
    s().ViewTypeCodeInfo = true;
    dir.write("Information/Objects/4711/002.TXT", "");
    // Texts lie under translation, object and code. This one belongs to object 1234 of Alarmpanels
    // and must put a star on its FA entry.
    dir.write("Information/Alarmpanels/1234/FA.TXT", "Call the fire brigade first.\r\n");
    MainBox& w = startWithObject("4711");
    openMenu(w.Menu_Popup_IDCode);
    // Each caption is code, tab and text, with " *" after the code where the object has a text
    // file for it. The texts are converted to the station's code page to compare with plain
    // strings.
    auto captions = [](const std::vector<QAction*>& entries) {
        std::vector<std::string> out;
        for (QAction* a : entries)
            out.push_back(toCp1252(a->text()));
        return out;
    };
    EXPECT_EQ(captions(w.Menu_Popup_IDCode_SpecificTypeCodes),
              (std::vector<std::string>{"003\tAssistance call", "001\tDoor forced", "002 *\tSmoke detector fault"}))
        << "file order; an empty text file still counts";
    EXPECT_TRUE(w.Menu_Popup_IDCode_SpecificTypeCode_Edit->isEnabled());
    EXPECT_FALSE(w.Menu_Popup_IDCode_SpecificSIAContactIDCode_Edit->isEnabled()) << "a text node has no data codes";

    // The SIA node of the panel translation: its codes; its one type code.
    clickNode(w, node("Alarmpanels", "SIA"));
    clickObject(w, "1234");
    openMenu(w.Menu_Popup_IDCode);
    // The same menu now serves another translation, so none of the three entries of Objects may be
    // left over.
    EXPECT_EQ(captions(w.Menu_Popup_IDCode_SpecificTypeCodes), (std::vector<std::string>{"999\tAlive test missing"}));
    EXPECT_EQ(captions(w.Menu_Popup_IDCode_SpecificSIAContactIDCodes),
              (std::vector<std::string>{"BA\tBurglary alarm", "FA *\tFire alarm", "130\tBurglary"}));
    EXPECT_TRUE(w.Menu_Popup_IDCode_SpecificSIAContactIDCode_Edit->isEnabled());

    // Back on the text translation, one data-code element is left.
    clickNode(w, objectsNode());
    clickObject(w, "4711");
    openMenu(w.Menu_Popup_IDCode);
    EXPECT_EQ(w.Menu_Popup_IDCode_SpecificSIAContactIDCodes.size(), 1u);
    EXPECT_EQ(w.Menu_Popup_IDCode_SpecificTypeCodes.size(), 3u);
}

TEST_F(ObjectMenuTest, TheTypeCodeEntriesHideWithoutTheirSetting)
{
    MainBox& w = startWithObject("4711");
    openMenu(w.Menu_Popup_IDCode);
    // A submenu's place in its parent menu is shown by its menuAction(). isVisible() of the
    // submenu itself would also be false when it is just not popped up.
    EXPECT_FALSE(w.Menu_Popup_IDCode_SpecificTypeCode_Edit->menuAction()->isVisible());
    EXPECT_FALSE(w.Menu_Popup_IDCode_SpecificTypeCode_Edit->isEnabled());
}

// What a client operator of a user level is offered, and what runs.
struct LevelCase {
    const char* name;
    bool client;
    int16_t level;
    bool menuOpens;
    bool editing;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class UserLevelTest : public ObjectMenuTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(UserLevelTest, RulesTheMenusAndTheirCommands)
{
    const LevelCase& c = GetParam();
    s().ViewTypeCodeInfo = true;
    s().EditApp = dir.path() + "no-such-editor";
    MainBox& w = start();
    s().IsNetworkClient = c.client;
    s().UserLevel = c.level;
    clickNode(w, objectsNode(), Qt::RightButton);
    EXPECT_EQ(w.Menu_Popup_Translation->isVisible(), c.menuOpens);
    w.Menu_Popup_Translation->hide();
    clickObject(w, "4711", Qt::RightButton);
    EXPECT_EQ(w.Menu_Popup_IDCode->isVisible(), c.menuOpens);
    w.Menu_Popup_IDCode->hide();

    // Prepares both menus whether or not the right clicks brought them up, so the enabled states
    // can be read for a logged-out client too.
    openMenu(w.Menu_Popup_Translation);
    openMenu(w.Menu_Popup_IDCode);
    EXPECT_EQ(w.Menu_Popup_Translation_Edit->isEnabled(), c.editing);
    EXPECT_EQ(w.Menu_Popup_IDCode_Edit->isEnabled(), c.editing);
    EXPECT_EQ(w.Menu_Popup_IDCode_SpecificTypeCode_Edit->isEnabled(), c.editing);

    // The command checks again: the menu was prepared at level 2, and the
    // level is what the case says when the command runs.
    s().UserLevel = 2;
    openMenu(w.Menu_Popup_IDCode);
    ASSERT_TRUE(w.Menu_Popup_IDCode_Edit->isEnabled());
    s().UserLevel = c.level;
    // A client's system log has a folder of its own.
    const std::string logFolder = c.client ? "LogFiles_Client" : "LogFiles";
    MakeDir(dir.path() + logFolder);
    const std::string before = systemLogText(dir.path(), logFolder);
    w.Menu_Popup_IDCode_Edit->trigger();
    // The search starts behind the text that was there before the trigger, so an earlier line
    // cannot count. Where editing is allowed, the missing editor is logged as something else than
    // a refusal.
    const bool refused = systemLogText(dir.path(), logFolder).find("An editing command was refused", before.size()) !=
                         std::string::npos;
    EXPECT_EQ(refused, !c.editing);
    UnloadAllDetailWindows();
}

INSTANTIATE_TEST_SUITE_P(Levels, UserLevelTest,
                         ::testing::Values(LevelCase{"StandAlone", false, 0, true, true},
                                           LevelCase{"ClientLoggedOut", true, 0, false, false},
                                           LevelCase{"ClientLevelOne", true, 1, true, false},
                                           LevelCase{"ClientLevelTwo", true, 2, true, true}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST_F(ObjectMenuTest, TheToolbarReachesTheObjectCommands)
{
    s().ToolBar = true;
    s().TypeAndIDCodeEditApp = standInEditor();
    MainBox& w = start();
    // The toolbar holds actions; the menu of the arrow belongs to the button widget the toolbar
    // made for the action.
    auto* service = qobject_cast<QToolButton*>(w.Toolbar->widgetForAction(w.toolbarButton("SetService")));
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->menu(), nullptr) << "no object chosen: the arrow offers nothing";
    clickNode(w, objectsNode());
    clickObject(w, "4711");
    EXPECT_EQ(service->menu(), w.Menu_Popup_IDCode_Service);

    w.toolbarButton("EditIDCodes")->trigger();
    EXPECT_EQ(editorArguments(), "1|" + dir.path() + "Settings/Objects.IDCode|");
    w.toolbarButton("Update")->trigger();
    EXPECT_NE(log().find(GetLanguageText(1048)), std::string::npos);
    // With the object forgotten, the arrow must lose its menu again, or it would offer service
    // modes for an object no longer chosen.
    EXPECT_EQ(service->menu(), nullptr) << "the reload forgot the chosen object";
}

TEST_F(ObjectMenuTest, CommentsOpenTheObjectsCommentWindow)
{
    MainBox& w = startWithObject("4711");
    w.Menu_Popup_IDCode_Comments->trigger();
    const WindowServices& block = windowServices();
    // The comment window learns its subject from this shared block: the key is translation and
    // object, and no alarm is set because the command came from an object.
    EXPECT_EQ(block.CurrentCommentKey, "Objects/4711");
    EXPECT_EQ(block.CurrentMapName, "plan.png/10/20");
    EXPECT_EQ(block.CurrentAlarm, nullptr);
    EXPECT_EQ(OpenCommentBoxes().count(), 1);
    w.Menu_Popup_IDCode_Comments->trigger();
    EXPECT_EQ(OpenCommentBoxes().count(), 1) << "the open window comes back";
    UnloadAllDetailWindows();
}

} // namespace
} // namespace orvane::test
