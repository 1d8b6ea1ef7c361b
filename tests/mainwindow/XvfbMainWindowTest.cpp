// The real orvane program with its main window on an X server of its own
// (Xvfb): the example station starts, a text telegram arrives over UDP, and
// the row of the new alarm shows in its priority colour. A screenshot of the
// main window is left in the build folder (mainwindow-xvfb.png).
#include "XvfbSupport.h"

#include <csignal>

namespace orvane::test {
namespace {

class XvfbMainWindow : public XvfbStationTest {};

TEST_F(XvfbMainWindow, TelegramShowsAsAColouredRowOfTheRealWindow)
{
    ASSERT_FALSE(QStandardPaths::findExecutable("xwininfo").isEmpty()) << "xwininfo is missing (x11-utils)";
    const std::string& data = example.data;
    const int32_t textPort = example.textPort;

    const auto process = startOn(x, program, example);
    StationProcess& station = *process;
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();

    unsigned long window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = windowId(x.display(), MainWindowTitle)) != 0; }, PatientMs))
        << windowList(x.display());

    // The text port opens with the port timer's first tick; the telegram
    // goes out again until its alarm exists.
    const QString events = QString::fromStdString(data + "Data/Events");
    auto stored = [&] { return !QDir(events).entryList({"*.eve"}, QDir::Files).isEmpty(); };
    ASSERT_TRUE(sendTelegramUntil(textPort, "4711001 Door forced\n", stored)) << "no alarm arrived";

    // The alarm raised the main window (AlarmPopup): its first activation
    // shows the splash window over it.
    EXPECT_TRUE(WaitFor([&] { return hasWindowTitled(x.display(), "Orvane"); }, PatientMs))
        << "the main window was not raised and activated";
    // Once painted, the splash shows the logo (a dark disc).
    QImage splash;
    EXPECT_TRUE(WaitFor(
        [&] {
            splash = screenshot(x.display(), windowTitled(x.display(), "Orvane"), "splash-xvfb.png");
            return !splash.isNull() && pixelsNear(splash, QColor(35, 45, 70)) > 500;
        },
        PatientMs));
    EXPECT_EQ(splash.width(), qRound(5700 / 15.0)) << "5700 twips at 96 dpi";

    // A second object's alarm of priority 2. Its raise is a later
    // activation, which closes the splash; otherwise the splash goes after
    // its ten seconds.
    QUdpSocket sender;
    sender.writeDatagram("4712002 Smoke detector\n", QHostAddress::LocalHost, quint16(textPort));
    EXPECT_TRUE(WaitFor([&] { return QDir(events).entryList({"*.eve"}, QDir::Files).size() == 2; }, PatientMs));
    EXPECT_TRUE(WaitFor([&] { return !hasWindowTitled(x.display(), "Orvane"); }, PatientMs))
        << "the splash window did not go";

    // The rows are painted in the colours of priorities 1 and 2 (the
    // example's ColorState_1 C81E1E and ColorState_2 FFB040).
    const QImage image = screenshotUntil(x.display(), window, "mainwindow-xvfb.png", showsPriority1And2Rows, PatientMs);
    const int red = pixelsNear(image, Priority1Colour);
    const int orange = pixelsNear(image, Priority2Colour);
    EXPECT_GT(red, 2000) << "the priority 1 alarm's row in its colour";
    EXPECT_GT(orange, 2000) << "the priority 2 alarm's row in its colour";
    ASSERT_FALSE(image.isNull()) << "no screenshot";
    EXPECT_GE(image.width(), 600);
    EXPECT_GE(image.height(), 400);

    EXPECT_EQ(station.stop(), 0) << station.standardError();
}

TEST_F(XvfbMainWindow, FloatingSystemLogWindowShowsTheLog)
{
    ASSERT_TRUE(example.set("General", "FloatingSysLogWindow", "1"));
    const auto process = startOn(x, program, example);
    StationProcess& station = *process;
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    unsigned long window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = windowTitled(x.display(), "System log")) != 0; }, PatientMs))
        << windowList(x.display());
    // The start's log lines are in its list: dark text on the list's white.
    const QImage image = screenshotUntil(x.display(), window, "syslogbox-xvfb.png",
                                         [](const QImage& i) { return pixelsNear(i, QColor(0, 0, 0)) > 200; }, PatientMs);
    const int text = pixelsNear(image, QColor(0, 0, 0));
    EXPECT_GT(text, 200) << "no log lines in the window";
    EXPECT_EQ(image.width(), qRound(11640 / 15.0)) << "its designed size, 11640 twips at 96 dpi";
    EXPECT_EQ(station.stop(), 0) << station.standardError();
}

TEST_F(XvfbMainWindow, LanguageChooserOpensWhenNoLanguageIsSet)
{
    ASSERT_TRUE(example.set("General", "Language", ""));
    const auto process = startOn(x, program, example);
    StationProcess& station = *process;
    // The window is listed a little before it is mapped, and a window that
    // is not mapped yet cannot be taken: the wait ends with its picture. It
    // lasts for as long as the program works towards it (an instrumented
    // start on a busy machine may take longer than any fixed limit).
    unsigned long window = 0;
    QImage image;
    EXPECT_TRUE(WaitWhileWorking(station.pid(), [&] {
        if (window == 0)
            window = windowTitled(x.display(), "Select language");
        if (window != 0)
            image = screenshot(x.display(), window, "languagebox-xvfb.png");
        return !image.isNull();
    })) << (window == 0 ? "no language window: " + windowList(x.display()) : "the window was never taken")
        << station.standardError();
    // The program waits for the choice; the test ends it.
}

} // namespace
} // namespace orvane::test
