// The real orvane program under Xvfb with a window manager (openbox), as on
// an operator's desktop: where the windows open and which one is in front,
// the main window after an alarm is closed from the toolbar, the end of the
// desktop session, and the warning at a start without a priority column.
// Screenshots are left in the build folder (desktop-*.png).
#include "XvfbSupport.h"

#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QImage>
#include <QPainter>

#include <ostream>

namespace orvane::test {
namespace {

const QRect Screen(0, 0, 1280, 1024);

// ---------------------------------------------------------------------------
// Where windows open and which one is in front
// ---------------------------------------------------------------------------

enum class Opening { FloatingSystemLog, CommentWindow, MapWindow, SettingsEditor, TableEditor };

struct OpeningCase {
    const char* name;
    Opening what;
    const char* title;   // the new window's title begins with this
    const char* origin;  // and so does the title of the window it came from
    const char* screenshot;
};
void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }

class OpeningWindows : public XvfbDesktop, public ::testing::WithParamInterface<OpeningCase> {
public:
    // A plan for the map window: a floor with rooms.
    void writePlan()
    {
        QImage plan(900, 600, QImage::Format_RGB32);
        plan.fill(QColor(0xF4, 0xF1, 0xE8));
        QPainter p(&plan);
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 6));
        p.drawRect(20, 20, 860, 560);
        for (int x : {300, 600})
            p.drawLine(x, 20, x, 380);
        p.drawLine(20, 380, 880, 380);
        p.end();
        MakeDir(example.data + "Maps");
        ASSERT_TRUE(plan.save(QString::fromStdString(example.data + "Maps/plan.png")));
    }

    // The comment window of the first alarm's object, opened from its row
    // with Enter.
    unsigned long openCommentWindow(unsigned long main)
    {
        if (!alarmArrives("4711001 Door forced\n", 1)) {
            ADD_FAILURE() << "no alarm arrived";
            return 0;
        }
        activate(main);
        QImage image;
        QPoint row(-1, -1);
        WaitFor(
            [&] {
                image = screenshot(display(), main, "desktop-alarm.png");
                return (row = redRow(image)).y() >= 0;
            },
            5000);
        if (row.y() < 0) {
            ADD_FAILURE() << "the alarm's row is not on the screen";
            return 0;
        }
        click(main, row);
        key("Return");
        const unsigned long comment = waitForWindow("Textsenders/4711");
        // Clicks into it are aimed once it stands where it opened.
        if (comment && !waitUntilTakesInput(comment)) {
            ADD_FAILURE() << "the comment window did not come to take input: " << windowList(display());
            return 0;
        }
        return comment;
    }
};

TEST_P(OpeningWindows, OpenCentredOnTheScreenInFrontOfTheWindowTheyCameFrom)
{
    const OpeningCase& c = GetParam();
    if (c.what == Opening::FloatingSystemLog) {
        ASSERT_TRUE(example.set("General", "FloatingSysLogWindow", "1"));
    }
    if (c.what == Opening::MapWindow) {
        // Object 4711 lies on a plan; the comment window offers its map.
        writePlan();
        std::string idCodes;
        ASSERT_TRUE(ReadWholeFile(example.data + "Settings/Textsenders.IDCode", idCodes));
        const size_t at = idCodes.find("4711;Care home, room 12;;");
        ASSERT_NE(at, std::string::npos);
        idCodes.insert(at + std::string("4711;Care home, room 12;;").size(), "plan.png/450/200");
        ASSERT_TRUE(WriteFileAtomic(example.data + "Settings/Textsenders.IDCode", idCodes));
        ASSERT_TRUE(example.set("General", "AutoViewMap", "0"));
    }
    const unsigned long main = start();
    ASSERT_NE(main, 0u);

    unsigned long opened = 0;
    switch (c.what) {
    case Opening::FloatingSystemLog:
        // Both windows are there at the start, without any click.
        opened = waitForWindow(c.title);
        WaitFor([&] { return stacksAbove(display(), opened, main); }, 3000);
        break;
    case Opening::CommentWindow:
        passTheSplash(main);
        opened = openCommentWindow(main);
        break;
    case Opening::MapWindow: {
        passTheSplash(main);
        const unsigned long comment = openCommentWindow(main);
        ASSERT_NE(comment, 0u) << windowList(display());
        // The Map button, as the window's design places it: 6300 twips from
        // the left, 50 twips over the bottom, 1215 x 315 twips; the window
        // opens at its designed width of 8280 twips.
        const QRect placed = windowGeometry(display(), comment);
        const double twips = 8280.0 / placed.width();
        click(comment, QPoint(int((6300 + 1215 / 2) / twips), placed.height() - int((50 + 315 / 2) / twips)));
        opened = waitForWindow(c.title);
        break;
    }
    case Opening::SettingsEditor:
        passTheSplash(main);
        // File, the entry above Exit (the menu opens at its first entry and
        // Up goes round to its last).
        key("alt+f");
        ASSERT_NE(waitForMenu(), 0u) << "no menu: " << windowList(display());
        key("Up");
        key("Up");
        key("Return");
        opened = waitForWindow(c.title);
        break;
    case Opening::TableEditor: {
        passTheSplash(main);
        // The objects tab (the wheel over the tab strip goes to the last
        // tab), the translation in its tree, its menu, Edit.
        const QRect m = windowGeometry(display(), main);
        xdotool(display(), {"mousemove", "--window", QString::number(main), "60", QString::number(m.height() - 10),
                            "click", "5", "click", "5", "click", "5", "click", "5"});
        settle();
        click(main, QPoint(60, m.height() - 60));
        settle();
        key("Down Right Down Right Down Return");
        settle(800);
        key("Menu");
        unsigned long menu = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const auto& [id, title] : windows(display()))
                    if (title == "orvane" && windowGeometry(display(), id).height() > 10)
                        menu = id;
                return menu != 0;
            },
            PatientMs))
            << windowList(display());
        const QRect r = windowGeometry(display(), menu);
        click(menu, QPoint(r.width() / 2, r.height() / 2));
        opened = waitForWindow(c.title);
        break;
    }
    }
    ASSERT_NE(opened, 0u) << windowList(display());
    const unsigned long origin = windowId(display(), c.origin);
    ASSERT_NE(origin, 0u) << windowList(display());
    ASSERT_TRUE(waitUntilPlaced(opened)) << windowList(display());
    // Brought to the front (a map of a top-most comment window into the band
    // of top-most windows too), it keeps the native window it opened with.
    EXPECT_EQ(waitForWindow(c.title), opened) << windowList(display());
    EXPECT_TRUE(viewable(opened));

    const QRect placed = windowGeometry(display(), opened);
    EXPECT_TRUE(Screen.contains(placed)) << "on the screen: " << placed.x() << "," << placed.y() << " "
                                         << placed.width() << "x" << placed.height();
    // Nothing is stored for it on a fresh data folder: centred on the
    // screen, within its frame's title bar.
    EXPECT_LE(std::abs(placed.center().x() - Screen.center().x()), 30) << placed.center().x();
    EXPECT_LE(std::abs(placed.center().y() - Screen.center().y()), 30) << placed.center().y();
    EXPECT_TRUE(stacksAbove(display(), opened, origin))
        << "in front of the window it came from; stacking "
        << run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}, display()).toStdString() << windowList(display());
    EXPECT_FALSE(screenshot(display(), 0, c.screenshot).isNull());
    if (c.what == Opening::MapWindow) {
        // Its status bar's panels stand whole above the window's bottom
        // edge: the last row is the bar's background alone, with no frame
        // line of a panel in it.
        const QImage map = screenshot(display(), opened, "desktop-map.png");
        ASSERT_FALSE(map.isNull());
        const QRgb background = map.pixel(map.width() - 1, map.height() - 1);
        int framed = 0;
        for (int x = 0; x < map.width(); ++x)
            framed += map.pixel(x, map.height() - 1) != background ? 1 : 0;
        EXPECT_EQ(framed, 0) << "pixels of the bottom row in desktop-map.png";
        // Moved aside, for a picture of both windows.
        xdotool(display(), {"windowmove", QString::number(opened), "620", "420"});
        settle(500);
        EXPECT_FALSE(screenshot(display(), 0, "desktop-comment-and-map-moved.png").isNull());
    }
    EXPECT_EQ(process->stop(), 0) << process->standardError();
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, OpeningWindows,
    ::testing::Values(OpeningCase{"FloatingSystemLogAtTheStart", Opening::FloatingSystemLog, "System log",
                                  "Orvane - ", "desktop-syslog-at-start.png"},
                      OpeningCase{"CommentWindowFromTheAlarmList", Opening::CommentWindow, "Textsenders/4711",
                                  "Orvane - ", "desktop-comment.png"},
                      OpeningCase{"MapWindowFromTheCommentWindow", Opening::MapWindow, "Map - ", "Textsenders/4711",
                                  "desktop-comment-and-map.png"},
                      OpeningCase{"SettingsEditorFromTheFileMenu", Opening::SettingsEditor, "Settings", "Orvane - ",
                                  "desktop-settings-editor.png"},
                      OpeningCase{"TableEditorFromTheTranslationMenu", Opening::TableEditor,
                                  "Translation table Textsenders", "Orvane - ", "desktop-table-editor.png"}),
    [](const ::testing::TestParamInfo<OpeningCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// A window brought to the front again keeps its native window
// ---------------------------------------------------------------------------

TEST_F(XvfbDesktop, AWindowBroughtToTheFrontAgainKeepsItsNativeWindowAndTakesTheFocus)
{
    const unsigned long main = start();
    ASSERT_NE(main, 0u);
    passTheSplash(main);
    // File > Settings (the entry above Exit).
    const auto openSettings = [&] {
        activate(main);
        key("alt+f");
        ASSERT_NE(waitForMenu(), 0u) << "no menu: " << windowList(display());
        key("Up Up Return");
    };
    openSettings();
    const unsigned long settings = waitForWindow("Settings");
    ASSERT_NE(settings, 0u) << windowList(display());
    ASSERT_TRUE(WaitFor([&] { return viewable(settings); }, PatientMs)) << "the window shown is the one it opened with";
    // Behind the main window, then asked for again: the same window comes
    // in front with the focus.
    activate(main);
    ASSERT_TRUE(WaitFor([&] { return stacksAbove(display(), main, settings); }, PatientMs));
    openSettings();
    EXPECT_TRUE(WaitFor([&] { return stacksAbove(display(), settings, main); }, PatientMs))
        << "in front again; stacking " << run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}, display()).toStdString();
    EXPECT_TRUE(WaitFor([&] { return activeWindow() == settings; }, PatientMs)) << "active: " << activeWindow();
    EXPECT_EQ(waitForWindow("Settings"), settings) << "the same native window; " << windowList(display());
    EXPECT_TRUE(viewable(settings));
    EXPECT_FALSE(screenshot(display(), 0, "desktop-settings-again.png").isNull());
    EXPECT_EQ(process->stop(), 0) << process->standardError();
}

// ---------------------------------------------------------------------------
// The exit question in front of the top-most About window
// ---------------------------------------------------------------------------

TEST_F(XvfbDesktop, TheExitQuestionComesInFrontOfAboutWithTheFocus)
{
    const unsigned long main = start();
    ASSERT_NE(main, 0u);
    passTheSplash(main);
    // Help > About: a top-most window.
    key("alt+h");
    ASSERT_NE(waitForMenu(), 0u) << "no menu: " << windowList(display());
    key("Return");
    const unsigned long about = waitForAnotherTitledOrvane({});
    ASSERT_NE(about, 0u) << windowList(display());
    // File > Exit from the main window, which About still stands over.
    activate(main);
    ASSERT_TRUE(WaitFor([&] { return stacksAbove(display(), about, main); }, PatientMs));
    key("alt+f");
    ASSERT_NE(waitForMenu(), 0u) << "no menu: " << windowList(display());
    key("Up Return");
    const unsigned long question = waitForAnotherTitledOrvane({about});
    ASSERT_NE(question, 0u) << windowList(display());
    EXPECT_TRUE(WaitFor([&] { return stacksAbove(display(), question, about); }, PatientMs))
        << "the question in front of About; stacking "
        << run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}, display()).toStdString();
    EXPECT_TRUE(WaitFor([&] { return activeWindow() == question; }, PatientMs)) << "active: " << activeWindow();
    settle(300);
    EXPECT_FALSE(screenshot(display(), 0, "desktop-exit-question-over-about.png").isNull());
    EXPECT_FALSE(allowedActions(display(), question).contains("_NET_WM_ACTION_MAXIMIZE"))
        << allowedActions(display(), question).toStdString();
    // No: the station goes on.
    key("Escape");
    EXPECT_TRUE(WaitFor([&] { return windowId(display(), MainWindowTitle) == main && !viewable(question); }, PatientMs));
    EXPECT_EQ(process->stop(), 0) << process->standardError();
}

// ---------------------------------------------------------------------------
// Closing an alarm from the toolbar
// ---------------------------------------------------------------------------

// Pixels of exactly this colour: a row drawn in its priority's colour,
// without the tint of a row that looks selected.
int pixelsOf(const QImage& image, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour ? 1 : 0;
    return n;
}

TEST_F(XvfbDesktop, AfterClosingAnAlarmFromTheToolbarNoRowLooksSelectedAndDeleteAsksNothing)
{
    const unsigned long main = start();
    ASSERT_NE(main, 0u);
    passTheSplash(main);
    // Two alarms of priority 1 and one of priority 2, in that order.
    ASSERT_TRUE(alarmArrives("4711001 Door forced\n", 1));
    ASSERT_TRUE(alarmArrives("4712001 Door forced\n", 2));
    ASSERT_TRUE(alarmArrives("4711002 Smoke detector\n", 3));
    activate(main);
    QImage before;
    ASSERT_TRUE(WaitFor(
        [&] {
            before = screenshot(display(), main, "desktop-before-close.png");
            return firstRowOf(before, Priority2Colour).y() >= 0 && redRow(before).y() >= 0;
        },
        5000));
    // The second row lies between the first red row and the orange one.
    const int first = redRow(before).y();
    const int third = firstRowOf(before, Priority2Colour).y();
    click(main, QPoint(before.width() / 2, (first + third) / 2));
    settle(300);

    // The toolbar's second button: Close alarm.
    click(main, QPoint(73, 41));
    const unsigned long question = waitForQuestion(PatientMs);
    ASSERT_NE(question, 0u) << "no question: " << windowList(display());
    EXPECT_FALSE(screenshot(display(), question, "desktop-question.png").isNull());
    EXPECT_FALSE(allowedActions(display(), question).contains("_NET_WM_ACTION_MAXIMIZE"))
        << "a dialog of fixed size: " << allowedActions(display(), question).toStdString();
    activate(question);
    key("Return");
    ASSERT_TRUE(WaitFor([&] { return windowTitled(display(), "Orvane") == 0; }, PatientMs));
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto alarms = StoredAlarms(example.data);
            return std::count_if(alarms.begin(), alarms.end(),
                                 [](const StoredAlarm& a) { return a.alarm.m_Status == Closed; }) == 1;
        },
        PatientMs))
        << "one alarm is closed";

    activate(main);
    // The first row, now above the orange one, shows its own red: no row has
    // taken the closed row's place as the one that looks selected (looked
    // at until the list is drawn again without the closed row).
    const auto ownRed = [](const QImage& i) {
        const QPoint row = redRow(i);
        return row.y() >= 0 && pixelsOf(i.copy(0, row.y() - 3, i.width(), 6), Priority1Colour) > i.width() * 3;
    };
    const QImage after = screenshotUntil(display(), main, "desktop-main-after-close.png", ownRed, PatientMs);
    ASSERT_FALSE(after.isNull());
    ASSERT_GE(redRow(after).y(), 0);
    EXPECT_TRUE(ownRed(after)) << "the remaining red row is drawn in its colour, not as a selected row";

    key("Delete");
    // The window takes its keys in order: once the menu of the next key is
    // open, the Delete has been handled (a question would have taken that
    // key instead).
    key("alt+f");
    ASSERT_NE(waitForMenu(), 0u) << "no menu after the Delete: " << windowList(display());
    EXPECT_EQ(windowTitled(display(), "Orvane"), 0u) << "Delete with nothing selected asks nothing";
    key("Escape");
    ASSERT_TRUE(waitForNoPopup(display()));
    EXPECT_EQ(process->stop(), 0) << process->standardError();
}

// ---------------------------------------------------------------------------
// The end of the desktop session
// ---------------------------------------------------------------------------

TEST_F(XvfbDesktop, TheEndOfTheDesktopSessionEndsTheStationInOrderWithoutAsking)
{
    QProcess manager;
    manager.start(ORVANE_SESSIONMANAGER, {});
    ASSERT_TRUE(manager.waitForStarted(5000));
    ASSERT_TRUE(manager.waitForReadyRead(PatientMs));
    const QString address = QString::fromUtf8(manager.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    QByteArray said;
    auto hears = [&](const char* word) {
        return WaitFor(
            [&] {
                said += manager.readAllStandardOutput();
                return said.contains(word);
            },
            10000);
    };

    const unsigned long main = start({{"SESSION_MANAGER", address.toStdString()}});
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(hears("registered")) << "the station did not join the session: " << said.toStdString();
    passTheSplash(main);

    manager.write("end\n");
    ASSERT_TRUE(manager.waitForBytesWritten(PatientMs));
    EXPECT_EQ(process->waitForExit(20000), 0) << "the station ended by itself; " << process->standardError();
    EXPECT_TRUE(hears("saved 1")) << said.toStdString();
    const std::string text = log();
    const size_t stopped = text.find(";" + LanguageText(1018) + "\r\n");
    ASSERT_NE(stopped, std::string::npos) << text;
    EXPECT_NE(text.find(std::string(60, '-'), stopped), std::string::npos) << "then the separator";
    EXPECT_EQ(text.find(";" + LanguageText(1019) + "\r\n"), std::string::npos) << text;
    manager.closeWriteChannel();
    manager.waitForFinished(5000);
}

// ---------------------------------------------------------------------------
// Colour by priority without a priority column
// ---------------------------------------------------------------------------

TEST_F(XvfbDesktop, ColourByPriorityWithoutAPriorityColumnWarnsWithTheExclamationIcon)
{
    ASSERT_TRUE(example.set("General", "AlarmColorBehaviour", "2"));
    ASSERT_TRUE(WritePrivateProfileString("ListView_Acked", "Columns", "NUMBER,DATE,TIME",
                                          example.data + "Settings/Orvane.INI"));
    process = startOn(x, program, example);
    const unsigned long warning = waitForQuestion(PatientMs);
    ASSERT_NE(warning, 0u) << windowList(display());
    QImage image;
    // The warning icon: a yellow triangle.
    EXPECT_TRUE(WaitFor(
        [&] {
            image = screenshot(display(), warning, "desktop-no-priority-column.png");
            return !image.isNull() && pixelsNear(image, QColor(0xFF, 0xFF, 0x00)) > 150;
        },
        PatientMs))
        << "no exclamation icon";
    activate(warning);
    key("Return");
    EXPECT_TRUE(process->waitForStartup()) << process->standardError();
    EXPECT_EQ(process->stop(), 0) << process->standardError();
}

} // namespace
} // namespace orvane::test
