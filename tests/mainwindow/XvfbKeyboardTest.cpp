// The real orvane program under Xvfb with a window manager (openbox), worked
// with the keyboard alone where an operator would: the newest alarm taken,
// its comment typed, saved and the alarm ended; a telegram typed into the
// debug panel and sent with Enter; a client station's login by Enter.
// Screenshots are left in the build folder (keyboard-*.png).
#include "XvfbSupport.h"

#include "alarms/cAlarm.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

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
};

TEST_F(XvfbKeyboard, TheNewestAlarmIsCommentedSavedAndEndedByKeysAlone)
{
    const unsigned long main = start();
    ASSERT_NE(main, 0u);
    passTheSplash(main);
    ASSERT_TRUE(sendTelegramUntil(example.textPort, "4712001 Door forced\n",
                                  [&] { return statusOf("4712001 Door forced") >= 0; }));
    ASSERT_TRUE(sendTelegramUntil(example.textPort, "4711002 Smoke detector\n",
                                  [&] { return statusOf("4711002 Smoke detector") >= 0; }));
    // The telegrams of object 4712 all come before the one of object 4711
    // (a telegram is sent again only until its alarm is stored), so the
    // newest alarm is one of 4711.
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
        if (a.alarm.m_AlarmCodeToStore != newestCode)
            EXPECT_EQ(a.alarm.m_Status, New) << "the other object's alarms are untouched";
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
    settle(500);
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
    // The message box has come (its white field beside the port list).
    const auto whitePixels = [](const QImage& image, const QRect& area) {
        int n = 0;
        const QRect inside = area.intersected(image.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                n += image.pixelColor(x, y) == QColor(255, 255, 255) ? 1 : 0;
        return n;
    };
    const QRect messageBox(710, inner.height() - 57, 150, 12);
    ASSERT_TRUE(WaitFor(
        [&] {
            const QImage image = screenshot(display(), main, "keyboard-debug-extended.png");
            return !image.isNull() && whitePixels(image, messageBox) > 1200;
        },
        PatientMs))
        << "the sending controls did not come";
    // Into the message box, back to the port list (Shift+Tab), the first
    // port (Down), on to the message box (Tab), the telegram and Enter.
    xdotool(display(), {"mousemove", "--window", id, "780", row, "click", "1"});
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
