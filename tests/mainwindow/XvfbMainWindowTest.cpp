// The real orvane program with its main window on an X server of its own
// (Xvfb): the example station starts, a text telegram arrives over UDP, and
// the row of the new alarm shows in its priority colour. A screenshot of the
// main window is left in the build folder (mainwindow-xvfb.png).
#include "XvfbSupport.h"

#include <csignal>

namespace orvane::test {
namespace {

TEST(XvfbMainWindow, TelegramShowsAsAColouredRowOfTheRealWindow)
{
    ASSERT_FALSE(QStandardPaths::findExecutable("xwininfo").isEmpty()) << "xwininfo is missing (x11-utils)";
    XServer x;
    ASSERT_TRUE(x.start()) << "Xvfb could not start (is it installed? bash scripts/install-deps.sh)";

    ExampleStation example;
    ASSERT_TRUE(example.prepare());
    const std::string& data = example.data;
    const int32_t textPort = example.textPort;

    ProgramFolder program;
    const auto process = startOn(x, program, example);
    StationProcess& station = *process;
    ASSERT_TRUE(station.waitForStartup(20000)) << station.standardError();

    unsigned long window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = windowId(x.display(), "Orvane - Alarm receiving station")) != 0; }, 10000))
        << run("xwininfo", {"-root", "-children"}, x.display()).toStdString();

    // The text port opens with the port timer's first tick; a datagram sent
    // before that is lost, so the telegram goes out again until its alarm
    // exists.
    QUdpSocket sender;
    const QByteArray telegram = "4711001 Door forced\n";
    const QString events = QString::fromStdString(data + "Data/Events");
    auto stored = [&] { return !QDir(events).entryList({"*.eve"}, QDir::Files).isEmpty(); };
    for (int attempt = 0; attempt < 20 && !stored(); ++attempt) {
        sender.writeDatagram(telegram, QHostAddress::LocalHost, quint16(textPort));
        WaitFor(stored, 500);
    }
    ASSERT_TRUE(stored()) << "no alarm arrived";

    // The alarm raised the main window (AlarmPopup): its first activation
    // shows the splash window over it.
    EXPECT_TRUE(WaitFor([&] { return hasWindowTitled(x.display(), "Orvane"); }, 3000))
        << "the main window was not raised and activated";
    // Once painted, the splash shows the logo (a dark disc).
    QImage splash;
    EXPECT_TRUE(WaitFor(
        [&] {
            splash = screenshot(x.display(), windowTitled(x.display(), "Orvane"), "splash-xvfb.png");
            return !splash.isNull() && pixelsNear(splash, QColor(35, 45, 70)) > 500;
        },
        3000));
    EXPECT_EQ(splash.width(), qRound(5700 / 15.0)) << "5700 twips at 96 dpi";

    // A second object's alarm of priority 2. Its raise is a later
    // activation, which closes the splash; otherwise the splash goes after
    // its ten seconds.
    sender.writeDatagram("4712002 Smoke detector\n", QHostAddress::LocalHost, quint16(textPort));
    EXPECT_TRUE(WaitFor([&] { return QDir(events).entryList({"*.eve"}, QDir::Files).size() == 2; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return !hasWindowTitled(x.display(), "Orvane"); }, 15000))
        << "the splash window did not go";

    // The rows are painted in the colours of priorities 1 and 2 (the
    // example's ColorState_1 C81E1E and ColorState_2 FFB040).
    QImage image;
    int red = 0;
    int orange = 0;
    WaitFor(
        [&] {
            image = screenshot(x.display(), window, "mainwindow-xvfb.png");
            red = image.isNull() ? 0 : pixelsNear(image, QColor(0xC8, 0x1E, 0x1E));
            orange = image.isNull() ? 0 : pixelsNear(image, QColor(0xFF, 0xB0, 0x40));
            return red > 2000 && orange > 2000;
        },
        3000);
    EXPECT_GT(red, 2000) << "the priority 1 alarm's row in its colour";
    EXPECT_GT(orange, 2000) << "the priority 2 alarm's row in its colour";
    ASSERT_FALSE(image.isNull()) << "no screenshot";
    EXPECT_GE(image.width(), 600);
    EXPECT_GE(image.height(), 400);

    EXPECT_EQ(station.stop(), 0) << station.standardError();
}

TEST(XvfbMainWindow, FloatingSystemLogWindowShowsTheLog)
{
    XServer x;
    ASSERT_TRUE(x.start()) << "Xvfb could not start (is it installed? bash scripts/install-deps.sh)";
    ExampleStation example;
    ASSERT_TRUE(example.prepare());
    ASSERT_TRUE(example.set("General", "FloatingSysLogWindow", "1"));
    ProgramFolder program;
    const auto process = startOn(x, program, example);
    StationProcess& station = *process;
    ASSERT_TRUE(station.waitForStartup(20000)) << station.standardError();
    unsigned long window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = windowTitled(x.display(), "System log")) != 0; }, 10000))
        << run("xwininfo", {"-root", "-children"}, x.display()).toStdString();
    QImage image;
    // The start's log lines are in its list: dark text on the list's white.
    int text = 0;
    WaitFor(
        [&] {
            image = screenshot(x.display(), window, "syslogbox-xvfb.png");
            text = image.isNull() ? 0 : pixelsNear(image, QColor(0, 0, 0));
            return text > 200;
        },
        5000);
    EXPECT_GT(text, 200) << "no log lines in the window";
    EXPECT_EQ(image.width(), qRound(11640 / 15.0)) << "its designed size, 11640 twips at 96 dpi";
    EXPECT_EQ(station.stop(), 0) << station.standardError();
}

TEST(XvfbMainWindow, LanguageChooserOpensWhenNoLanguageIsSet)
{
    XServer x;
    ASSERT_TRUE(x.start()) << "Xvfb could not start (is it installed? bash scripts/install-deps.sh)";
    ExampleStation example;
    ASSERT_TRUE(example.prepare());
    ASSERT_TRUE(example.set("General", "Language", ""));
    ProgramFolder program;
    const auto process = startOn(x, program, example);
    unsigned long window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = windowTitled(x.display(), "Select language")) != 0; }, 15000))
        << run("xwininfo", {"-root", "-children"}, x.display()).toStdString();
    const QImage image = screenshot(x.display(), window, "languagebox-xvfb.png");
    EXPECT_FALSE(image.isNull());
    // The program waits for the choice; the test ends it.
}

} // namespace
} // namespace orvane::test
