// The real orvane program under Xvfb, driven from the keyboard as an operator
// would: an alarm arrives, is selected and closed with Delete and Yes; its
// file then holds the closed status and the acknowledged time, and after a
// restart the alarm stands in the list of acknowledged alarms. And the
// floating debug window with its extended mode. Screenshots are left in the
// build folder (operator-*.png, debugbox-xvfb.png).
#include "XvfbSupport.h"

#include "alarms/cAlarm.h"
#include "platform/files/ReadFile.h"

#include <memory>

namespace orvane::test {
namespace {

class XvfbOperator : public XvfbOperatorTest {
public:
    // Starts the station and waits for its main window, takes it past the
    // splash window and leaves it with the focus, so keys go to it.
    unsigned long start()
    {
        process = startOn(x, program, example);
        if (!process->waitForStartup()) {
            ADD_FAILURE() << process->standardError();
            return 0;
        }
        unsigned long window = 0;
        if (!WaitFor([&] { return (window = windowId(x.display(), MainWindowTitle)) != 0; }, PatientMs)) {
            ADD_FAILURE() << windowList(x.display());
            return 0;
        }
        EXPECT_TRUE(passSplash(x.display(), window)) << windowList(x.display());
        focus(window);
        return window;
    }

    void focus(unsigned long window) { xdotool(x.display(), {"windowfocus", "--sync", QString::number(window)}); }
    void key(const QString& keys) { xdotool(x.display(), {"key", keys}); }

    // Sends a telegram until its alarm file is there (the port opens with
    // the port timer's first tick; a datagram before that is lost).
    bool alarmArrives(const QByteArray& telegram, size_t count)
    {
        return sendTelegramUntil(
            example.textPort, telegram, [&] { return StoredAlarms(example.data).size() >= count; },
            process ? process->pid() : 0);
    }

    // Red rows (the example's priority 1 colour) in a screenshot.
    int redPixels(unsigned long window, const char* name)
    {
        const QImage image = screenshot(x.display(), window, name);
        return image.isNull() ? -1 : pixelsNear(image, Priority1Colour);
    }

    std::unique_ptr<StationProcess> process;
};

TEST_F(XvfbOperator, AcknowledgedAlarmMovesIsStoredAndStaysAcknowledgedAfterARestart)
{
    unsigned long window = start();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(alarmArrives("4711001 Door forced\n", 1)) << "no alarm arrived";
    focus(window);
    EXPECT_TRUE(WaitFor([&] { return redPixels(window, "operator-before.png") > 2000; }, PatientMs))
        << "the new alarm's row in the list of open alarms";

    // The File menu, open, for the picture of toolbar and menus.
    key("alt+f");
    settle(400);
    screenshot(x.display(), 0, "operator-menu.png");
    key("Escape");
    key("Escape");
    focus(window);

    // Select the row and close it: Delete, then Yes in the station's own box.
    const QPoint row = redRow(screenshot(x.display(), window, "operator-before.png"));
    ASSERT_GE(row.y(), 0) << "the row is not on the screen";
    clickAt(x.display(), window, row);
    key("Delete");
    unsigned long question = 0;
    ASSERT_TRUE(WaitFor([&] { return (question = windowTitled(x.display(), "Orvane")) != 0; }, PatientMs))
        << "no question";
    // The box is listed once it has its title, before it is on the screen:
    // a key sent to it then is lost.
    ASSERT_TRUE(WaitFor([&] { return isViewable(x.display(), question); }, PatientMs))
        << "the question is not on the screen";
    screenshot(x.display(), question, "operator-question.png");
    focus(question);
    key("Return");

    // Closed and stored for as long as the station works at it. The station
    // rewrites the changed bytes in place: until one read finds the whole
    // change, the status and the acknowledged time, a read may find the
    // file half changed.
    ASSERT_TRUE(WaitWhileWorking(
        process->pid(),
        [&] {
            const auto alarms = StoredAlarms(example.data);
            return alarms.size() == 1 && alarms[0].alarm.m_Status == Closed &&
                   alarms[0].alarm.m_AckedTime > alarms[0].alarm.m_TimeStamp - 1;
        },
        PatientMs))
        << "the file holds the closed status and the acknowledged time";
    focus(window);
    EXPECT_TRUE(WaitFor([&] { return redPixels(window, "operator-unacked-after.png") < 200; }, PatientMs))
        << "the row left the list of open alarms";
    key("ctrl+Tab");
    EXPECT_TRUE(WaitFor([&] { return redPixels(window, "operator-acked.png") > 2000; }, PatientMs))
        << "the row stands in the list of acknowledged alarms";
    EXPECT_EQ(process->stop(), 0) << process->standardError();

    // The next start reads the file: the alarm is in the acknowledged list.
    window = start();
    ASSERT_NE(window, 0u);
    int red = -1;
    EXPECT_TRUE(WaitFor([&] { return (red = redPixels(window, "operator-restart-unacked.png")) == 0; }, PatientMs))
        << "nothing open after the restart; red pixels " << red;
    key("ctrl+Tab");
    EXPECT_TRUE(WaitFor([&] { return redPixels(window, "operator-restart-acked.png") > 2000; }, PatientMs))
        << "the closed alarm after the restart";
    EXPECT_EQ(process->stop(), 0) << process->standardError();
}

TEST_F(XvfbOperator, FloatingDebugWindowListsTheTrafficAndOffersItsSendingControls)
{
    ASSERT_TRUE(example.set("General", "FloatingDebugWindow", "1"));
    ASSERT_TRUE(example.set("General", "ShowDebug", "1"));
    // The alarm does not raise the main window: a raise the station asks
    // for after its alarm is stored could come after the debug window was
    // raised, and the clicks meant for it would land on the main window.
    ASSERT_TRUE(example.set("General", "AlarmPopup", "0"));
    start();
    unsigned long debugWindow = 0;
    ASSERT_TRUE(WaitFor([&] { return (debugWindow = windowTitled(x.display(), "Port traffic")) != 0; }, PatientMs))
        << windowList(x.display());
    ASSERT_TRUE(alarmArrives("4711001 Door forced\n", 1));
    xdotool(x.display(), {"windowraise", QString::number(debugWindow)});

    // Ctrl and a double click on the window's own area: the extended mode.
    const QString id = QString::number(debugWindow);
    const QSize size = windowSize(x.display(), debugWindow);
    ASSERT_TRUE(size.width() > 0 && size.height() > 0) << run("xwininfo", {"-id", id}, x.display()).toStdString();
    const int width = size.width();
    const int height = size.height();
    // The bottom row's controls stand where the window's design puts them,
    // moved right by what the check boxes before them need for their
    // captions (the ignore box comes after Send); the extended mode's
    // controls are not there before it.
    const QRect controls(560, height - 32, 420, 24);
    const QImage plain = screenshot(x.display(), debugWindow, "debugbox-plain-xvfb.png");
    ASSERT_FALSE(plain.isNull());
    focus(debugWindow);
    xdotool(x.display(), {"mousemove", "--window", id, QString::number(width - 30), QString::number(height - 6)});
    xdotool(x.display(), {"keydown", "ctrl"});
    xdotool(x.display(), {"click", "--repeat", "2", "--delay", "80", "1"});
    xdotool(x.display(), {"keyup", "ctrl"});
    // Clicks on the controls once they are shown.
    const auto extended = [&](const QImage& i) {
        return !i.isNull() && i.size() == plain.size() && i.copy(controls) != plain.copy(controls);
    };
    ASSERT_TRUE(extended(screenshotUntil(x.display(), debugWindow, "debugbox-extended-xvfb.png", extended, PatientMs)))
        << "the extended mode's controls did not come";

    // Port and message chosen, answers ignored: the banner shows it.
    const QString row = QString::number(height - 20);
    xdotool(x.display(), {"mousemove", "--window", id, "586", row, "click", "1"});
    ASSERT_NE(waitForPopup(x.display()), 0u) << "the list of ports did not open";
    key("Down");
    key("Return");
    ASSERT_TRUE(waitForNoPopup(x.display())) << "the list of ports did not close";
    xdotool(x.display(), {"mousemove", "--window", id, "760", row, "click", "1"});
    xdotool(x.display(), {"type", "[2]PING<ETX>"});
    xdotool(x.display(), {"mousemove", "--window", id, "960", row, "click", "1"});

    auto bannerPixels = [](const QImage& i) {
        return pixelsNear(i.copy(0, 0, i.width(), 40), QColor(0xC8, 0x1E, 0x1E));
    };
    const QImage image = screenshotUntil(
        x.display(), debugWindow, "debugbox-xvfb.png",
        [&](const QImage& i) { return pixelsNear(i, QColor(0, 0, 0)) > 200 && bannerPixels(i) > 2000; }, PatientMs);
    const int text = pixelsNear(image, QColor(0, 0, 0));
    const int banner = bannerPixels(image);
    EXPECT_GT(text, 200) << "the traffic in the list";
    EXPECT_GT(banner, 2000) << "the banner of the ignored answers";
    EXPECT_EQ(process->stop(), 0) << process->standardError();
    std::string log;
    ReadWholeFile(example.data + "LogFiles/" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".LOG",
                  log);
    EXPECT_NE(log.find("Debug panel: the answers of the port 'Text lines' are ignored"), std::string::npos) << log;
}

} // namespace
} // namespace orvane::test
