// The real orvane program under Xvfb with a window manager (openbox), worked
// with the keyboard alone where an operator would: the newest alarm taken,
// its comment typed, saved and the alarm ended; a telegram typed into the
// debug panel and sent with Enter; a client station's login by Enter.
// Screenshots are left in the build folder (keyboard-*.png).
#include "XvfbSupport.h"

#include "alarms/cAlarm.h"
#include "platform/files/ReadFile.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <algorithm>

namespace orvane::test {
namespace {

class XvfbKeyboard : public XvfbDesktop {
public:
    int16_t statusOf(const std::string& alarmCode) const
    {
        for (const StoredAlarm& a : StoredAlarms(example.data))
            if (a.alarm.m_AlarmCodeToStore == alarmCode)
                return a.alarm.m_Status;
        return -2;
    }
    // Types text into the window that has the focus.
    void type(const QString& text) { xdotool(display(), {"type", "--delay", "30", text}); }
    // The station started and past its splash, with an alarm of object
    // 4712, then one of 4711: a telegram is sent again only until its alarm
    // is stored, so the newest alarm is one of 4711. The main window; 0 when
    // it did not come or an alarm did not arrive.
    unsigned long startWithAlarmsOfTwoObjects()
    {
        const unsigned long main = start();
        if (!main)
            return 0;
        passTheSplash(main);
        for (const char* code : {"4712001 Door forced", "4711002 Smoke detector"})
            if (!sendTelegramUntil(
                    example.textPort, QByteArray(code) + "\n", [&] { return statusOf(code) >= 0; }, process->pid())) {
                ADD_FAILURE() << "no alarm for " << code;
                return 0;
            }
        return main;
    }
};

TEST_F(XvfbKeyboard, TheNewestAlarmIsCommentedSavedAndEndedByKeysAlone)
{
    const unsigned long main = startWithAlarmsOfTwoObjects();
    ASSERT_NE(main, 0u);
    const QString title = "Textsenders/4711";
    const std::string newestCode = "4711002 Smoke detector";
    // How many alarms of the code have the status.
    const auto alarmsOf = [&](const std::string& code, int16_t status) {
        int n = 0;
        for (const StoredAlarm& a : StoredAlarms(example.data))
            n += a.alarm.m_AlarmCodeToStore == code && a.alarm.m_Status == status ? 1 : 0;
        return n;
    };
    const auto commentFile = [&] {
        std::string text;
        ReadWholeFile(FindPathNoCase(example.data + "Comments/Textsenders/4711.TXT"), text);
        return text;
    };
    activate(main);
    settle(500);

    // The list of open alarms has the focus: End takes the newest alarm,
    // Enter opens its comment window with the focus in the new comment.
    key("End Return");
    unsigned long comment = waitForWindow(title);
    if (!comment)
        screenshot(display(), 0, "keyboard-no-comment-window.png");
    ASSERT_NE(comment, 0u) << "active " << activeWindow() << " main " << main << "\n" << windowList(display());
    ASSERT_TRUE(WaitFor([&] { return activeWindow() == comment; }, PatientMs)) << "active: " << activeWindow();
    type("Guard sent");
    // Tab leaves the comment: the information, the history, then Save.
    key("Tab Tab Tab");
    settle(300);
    EXPECT_FALSE(screenshot(display(), comment, "keyboard-comment-save-focused.png").isNull());
    key("Return");
    ASSERT_TRUE(WaitFor([&] { return commentFile().find("Guard sent") != std::string::npos; }, PatientMs))
        << "the comment is saved: '" << commentFile() << "'";
    EXPECT_EQ(commentFile().find('\t'), std::string::npos) << "no tab typed into it";
    EXPECT_TRUE(WaitFor([&] { return alarmsOf(newestCode, Commented) == 1; }, PatientMs));
    EXPECT_TRUE(WaitFor([&] { return !viewable(comment); }, PatientMs)) << "the window closed";

    // Again from the list: Enter, Shift+Tab to End alarm, Enter, and Enter
    // for Yes in the question.
    activate(main);
    key("Return");
    comment = waitForWindow(title);
    ASSERT_NE(comment, 0u) << windowList(display());
    ASSERT_TRUE(WaitFor([&] { return activeWindow() == comment; }, PatientMs)) << "active: " << activeWindow();
    type("Closed by the guard");
    key("shift+Tab");
    settle(300);
    EXPECT_FALSE(screenshot(display(), comment, "keyboard-comment-end-focused.png").isNull());
    key("Return");
    const unsigned long question = waitForQuestion(PatientMs);
    ASSERT_NE(question, 0u) << windowList(display());
    ASSERT_TRUE(WaitFor([&] { return activeWindow() == question; }, PatientMs)) << "the question has the focus";
    EXPECT_FALSE(screenshot(display(), question, "keyboard-end-question.png").isNull());
    key("Return");
    EXPECT_TRUE(WaitFor([&] { return alarmsOf(newestCode, Closed) == 1; }, PatientMs)) << "the alarm is ended";
    // The comment is written just after the alarm's own file.
    EXPECT_TRUE(WaitFor([&] { return commentFile().find("Closed by the guard") != std::string::npos; }, PatientMs))
        << commentFile();
    for (const StoredAlarm& a : StoredAlarms(example.data))
        if (a.alarm.m_AlarmCodeToStore != newestCode) {
            EXPECT_EQ(a.alarm.m_Status, New) << "the other object's alarms are untouched";
        }
    EXPECT_EQ(process->stop(), 0) << process->standardError();
}

// The alarm status text under the menu is that of the alarm the keys
// select: the station selects the newest alarm, Up takes the one before it,
// and the status text shows that one (read as the operator would select it
// with the mouse: a triple click on its first line).
TEST_F(XvfbKeyboard, TheStatusTextShowsTheAlarmTheArrowKeysSelect)
{
    // A new alarm's row is selected by the station.
    ASSERT_TRUE(example.set("General", "ShowTabAutomatic", "1"));
    const unsigned long main = startWithAlarmsOfTwoObjects();
    ASSERT_NE(main, 0u);
    // The list's rows in the order the alarms came (their running alarm
    // ids); a telegram sent again while its alarm was on its way gave a
    // second alarm of it.
    std::vector<StoredAlarm> alarms = StoredAlarms(example.data);
    std::sort(alarms.begin(), alarms.end(),
              [](const StoredAlarm& a, const StoredAlarm& b) { return a.alarm.m_AlarmId < b.alarm.m_AlarmId; });
    const auto firstLine = [](const cAlarm& a) {
        return QString::fromStdString(a.m_TranslatedIDCode + " - " + a.m_TranslatedTypeCode);
    };
    ASSERT_EQ(firstLine(alarms.back().alarm), "Care home, room 12 - Smoke detector fault");
    // Up as often as it takes from the newest alarm to the last one of the
    // other object.
    int ups = 0;
    while (alarms[alarms.size() - 1 - size_t(ups)].alarm.m_IdCode == "4711")
        ++ups;
    const QString expected = firstLine(alarms[alarms.size() - 1 - size_t(ups)].alarm);
    ASSERT_EQ(expected, "Care home, room 14 - Door forced");

    activate(main);
    settle(500);
    for (int i = 0; i < ups; ++i)
        key("Up");
    settle(500);
    const QImage shot = screenshot(display(), main, "keyboard-status-text-after-up.png");
    ASSERT_FALSE(shot.isNull());
    // The status text box: the first white band from the top at the
    // window's right edge (above it the menu bar and the toolbar).
    int top = -1;
    for (int y = 0; y + 8 < shot.height() && top < 0; ++y) {
        bool white = true;
        for (int dy = 0; dy < 8 && white; ++dy)
            white = shot.pixelColor(shot.width() - 12, y + dy) == QColor(Qt::white);
        if (white)
            top = y;
    }
    ASSERT_GE(top, 0) << "no status text box in keyboard-status-text-after-up.png";
    xdotool(display(), {"mousemove", "--window", QString::number(main), "40", QString::number(top + 9), "click",
                        "--repeat", "3", "--delay", "80", "1"});
    QString selected;
    EXPECT_TRUE(WaitFor([&] { return (selected = selectionText(display()).trimmed()) == expected; }, PatientMs))
        << "the status text reads '" << selected.toStdString() << "'";
    EXPECT_EQ(process->stop(), 0) << process->standardError();
}

TEST_F(XvfbKeyboard, TheClientsLoginWindowLogsInByEnter)
{
    // The example station serves; the client is set up as the README says.
    int32_t networkPort = 0;
    const auto server = startExampleServer(networkPort, "[Users]\r\nanna=Anna Berg,AB,secret,2\r\n");
    TempFolder clientFolder;
    const std::string client = clientFolder.path();
    ASSERT_TRUE(setUpReadmeClient(client, networkPort));

    const unsigned long main = startOnFolder(client);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(WaitFor([&] { return caption(main).contains("[not logged in]"); }, PatientMs))
        << caption(main).toStdString();
    passTheSplash(main);
    // File > Log in..., the menu's first entry on a client.
    key("alt+f");
    ASSERT_NE(waitForMenu(), 0u) << "no menu: " << windowList(display());
    key("Return");
    const unsigned long login = waitForWindow("Log in");
    ASSERT_NE(login, 0u) << windowList(display());
    ASSERT_TRUE(WaitFor([&] { return activeWindow() == login; }, PatientMs)) << "active: " << activeWindow();
    EXPECT_FALSE(allowedActions(display(), login).contains("_NET_WM_ACTION_MAXIMIZE"))
        << "a dialog of fixed size: " << allowedActions(display(), login).toStdString();
    type("anna");
    key("Return");
    type("secret");
    key("Return");
    settle(300);
    EXPECT_FALSE(screenshot(display(), login, "keyboard-login-ok-focused.png").isNull());
    key("Return");
    EXPECT_TRUE(WaitFor([&] { return caption(main).contains("(Anna Berg/AB at 127.0.0.1)"); }, PatientMs))
        << caption(main).toStdString();
    EXPECT_FALSE(viewable(login));
    EXPECT_EQ(process->stop(), 0) << process->standardError();
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(XvfbKeyboard, EnterInTheDebugPanelsMessageBoxSendsIt)
{
    ASSERT_TRUE(example.set("General", "ShowDebug", "1"));
    const unsigned long main = start();
    ASSERT_NE(main, 0u);
    passTheSplash(main);
    // The port traffic tab (the fourth tab of the example).
    key("ctrl+Tab ctrl+Tab ctrl+Tab");
    settle(500);
    const QRect inner = windowGeometry(display(), main);
    ASSERT_TRUE(inner.isValid());
    // The row of buttons under the list stands 51 pixels over the window's
    // bottom (the tab strip is below it). The sending controls come with
    // Ctrl and a double click on the page beside that row.
    const QString id = QString::number(main);
    const QString row = QString::number(inner.height() - 51);
    xdotool(display(), {"mousemove", "--window", id, QString::number(inner.width() - 60), row});
    xdotool(display(), {"keydown", "ctrl"});
    xdotool(display(), {"click", "--repeat", "2", "--delay", "80", "1"});
    xdotool(display(), {"keyup", "ctrl"});
    settle(500);
    // The message box has come: the widest white field on the row (the
    // port list beside it is a button).
    const int rowY = inner.height() - 51;
    const auto whiteField = [&](const QImage& image) {
        std::pair<int, int> widest{0, 0};  // left, width
        for (int x = 0, run = 0; x < image.width(); ++x) {
            run = image.pixelColor(x, rowY) == QColor(255, 255, 255) ? run + 1 : 0;
            if (run > widest.second)
                widest = {x - run + 1, run};
        }
        return widest;
    };
    std::pair<int, int> field{0, 0};
    ASSERT_TRUE(WaitFor(
        [&] {
            const QImage image = screenshot(display(), main, "keyboard-debug-extended.png");
            return !image.isNull() && (field = whiteField(image)).second > 60;
        },
        PatientMs))
        << "the sending controls did not come";
    // Into the message box, back to the port list (Shift+Tab), the first
    // port (Down), on to the message box (Tab), the telegram and Enter.
    xdotool(display(), {"mousemove", "--window", id, QString::number(field.first + field.second / 2), row, "click",
                        "1"});
    settle(300);
    key("shift+Tab Down Tab");
    type("PING");
    settle(300);
    EXPECT_FALSE(screenshot(display(), main, "keyboard-debug-message.png").isNull());
    key("Return");
    EXPECT_TRUE(WaitFor([&] { return log().find("Debug panel: ") != std::string::npos &&
                                     log().find("'Text lines': PING") != std::string::npos; },
                        PatientMs))
        << log();
    EXPECT_EQ(process->stop(), 0) << process->standardError();
}

} // namespace
} // namespace orvane::test
