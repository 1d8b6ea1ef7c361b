// Window positions in the registry: restored, kept on the screens that are
// there, shifted for further windows of a kind, and not stored while
// minimized.
#include "MainWindowFixture.h"

#include "app/Registry.h"
#include "platform/VbValue.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <ostream>

namespace orvane::test {
namespace {

struct ClampCase {
    const char* name;
    QRect window;
    QRect expected;
};
void PrintTo(const ClampCase& c, std::ostream* os) { *os << c.name; }

// Two monitors side by side, each with a 40-pixel task bar at the bottom.
const std::vector<QRect> Screens = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 984)};

class ClampToScreensTable : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampToScreensTable, KeepsTheWindowWhereTheOperatorCanSeeIt)
{
    EXPECT_EQ(ClampToScreens(GetParam().window, Screens), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    WindowPositions, ClampToScreensTable,
    ::testing::Values(ClampCase{"InsideStays", QRect(100, 100, 800, 600), QRect(100, 100, 800, 600)},
                      ClampCase{"OnTheSecondScreenStays", QRect(2000, 50, 800, 600), QRect(2000, 50, 800, 600)},
                      ClampCase{"MonitorGoneComesToTheNearestScreen", QRect(3600, 200, 800, 600),
                                QRect(2400, 200, 800, 600)},
                      ClampCase{"AboveTheTopComesDown", QRect(300, -500, 800, 600), QRect(300, 0, 800, 600)},
                      ClampCase{"UnderTheTaskBarComesUp", QRect(100, 900, 800, 600), QRect(100, 440, 800, 600)},
                      ClampCase{"LargerThanTheScreenShrinks", QRect(-50, -50, 4000, 3000),
                                QRect(0, 0, 1920, 1040)}),
    [](const ::testing::TestParamInfo<ClampCase>& i) { return std::string(i.param.name); });

class FormPositionTest : public MainWindowFixture {
public:
    void store(const std::string& name, double left, double top, double width, double height)
    {
        WriteRegistrySetting("Settings", name + "_Left", Str(std::lround(left)));
        WriteRegistrySetting("Settings", name + "_Top", Str(std::lround(top)));
        WriteRegistrySetting("Settings", name + "_Width", Str(std::lround(width)));
        WriteRegistrySetting("Settings", name + "_Height", Str(std::lround(height)));
    }
};

TEST_F(FormPositionTest, PositionOffEveryScreenIsClampedBack)
{
    QWidget w;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const double tx = TwipsPerPixelX(&w);
    const double ty = TwipsPerPixelY(&w);
    // Saved on a monitor far to the right that is gone now.
    store("TestBox", (area.right() + 3000) * tx, 40 * ty, 300 * tx, 200 * ty);
    RestoreFormPosition(&w, "TestBox", 0);
    EXPECT_TRUE(area.contains(QRect(w.pos(), w.size()))) << "left " << w.x() << " top " << w.y();
    EXPECT_EQ(w.size(), QSize(300, 200));
    EXPECT_EQ(w.y(), area.top() + 40);
}

TEST_F(FormPositionTest, StoredValuesComeBackAndAnOffsetMovesEachFurtherWindow)
{
    QWidget first, third;
    const double tx = TwipsPerPixelX(&first);
    const double ty = TwipsPerPixelY(&first);
    store("CommentBox", 60 * tx, 30 * ty, 320 * tx, 240 * ty);
    RestoreFormPosition(&first, "CommentBox", 0);
    EXPECT_EQ(QRect(first.pos(), first.size()), QRect(60, 30, 320, 240));
    // The third comment window opens 2 x 100 twips right of and below it.
    RestoreFormPosition(&third, "CommentBox", 2);
    EXPECT_EQ(third.pos(), QPoint(60 + qRound(200 / tx), 30 + qRound(200 / ty)));
}

struct UnstoredCase {
    const char* name;
    const char* storedLeft;  // written as _Left (and _Top); nullptr: nothing stored
    int16_t offset;          // windows of the kind already open
};
void PrintTo(const UnstoredCase& c, std::ostream* os) { *os << c.name; }

class WindowWithoutAStoredPlace : public FormPositionTest, public ::testing::WithParamInterface<UnstoredCase> {};

// A window opens centred over the main window's screen, not at the screen's
// corner where every window would cover the others; the second and third of
// a kind cascade 100 and 200 twips from there.
TEST_P(WindowWithoutAStoredPlace, OpensCentredOverTheMainWindowsScreenAndCascades)
{
    const UnstoredCase& c = GetParam();
    if (c.storedLeft) {
        WriteRegistrySetting("Settings", "OddBox_Left", c.storedLeft);
        WriteRegistrySetting("Settings", "OddBox_Top", c.storedLeft);
    }
    QWidget w;
    w.move(0, 0);
    w.resize(210, 150);
    RestoreFormPosition(&w, "OddBox", c.offset);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint centred(area.left() + (area.width() - 210) / 2, area.top() + (area.height() - 150) / 2);
    const QPoint cascade(qRound(c.offset * 100 / TwipsPerPixelX(&w)), qRound(c.offset * 100 / TwipsPerPixelY(&w)));
    EXPECT_LE((w.pos() - (centred + cascade)).manhattanLength(), 2) << "at " << w.x() << "," << w.y();
    EXPECT_EQ(w.size(), QSize(210, 150)) << "the size it was designed with";
    EXPECT_TRUE(area.contains(QRect(w.pos(), w.size())));
}

INSTANTIATE_TEST_SUITE_P(WindowPositions, WindowWithoutAStoredPlace,
                         ::testing::Values(UnstoredCase{"FirstWindow", nullptr, 0},
                                           UnstoredCase{"SecondWindow", nullptr, 1},
                                           UnstoredCase{"ThirdWindow", nullptr, 2},
                                           UnstoredCase{"UnreadableValue", "left edge", 0}),
                         [](const ::testing::TestParamInfo<UnstoredCase>& i) { return std::string(i.param.name); });

// The band of top-most windows: a window that a command of a top-most window
// opens stays in the band, so that it is in front of the window it came
// from; from an ordinary window it comes to the front and leaves the band.
TEST_F(FormPositionTest, AWindowOpenedFromATopMostWindowJoinsItsBand)
{
    QWidget topMost(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    QWidget ordinary;
    QWidget opened;
    {
        const CommandOrigin origin(&topMost);
        BringToFront(&opened, false);
    }
    EXPECT_TRUE(opened.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    {
        const CommandOrigin origin(&ordinary);
        BringToFront(&opened, false);
        // A command inside the command: the inner window counts, and the
        // outer one again afterwards.
        {
            const CommandOrigin inner(&topMost);
            EXPECT_EQ(CommandOrigin::current(), &topMost);
        }
        EXPECT_EQ(CommandOrigin::current(), &ordinary);
    }
    EXPECT_FALSE(opened.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(CommandOrigin::current(), nullptr);
    BringToFront(&opened, false);
    EXPECT_FALSE(opened.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "no command: the window does not stay";
}

TEST_F(FormPositionTest, MinimizedWindowStoresNothing)
{
    QWidget w;
    w.setGeometry(50, 60, 300, 200);
    w.show();
    SaveFormPosition(&w, "SavedBox");
    const std::string left = ReadRegistrySetting("Settings", "SavedBox_Left", "");
    EXPECT_EQ(Val(left), std::lround(w.x() * TwipsPerPixelX(&w)));
    EXPECT_EQ(left.find(' '), std::string::npos) << "plain digits";
    w.showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(w.isMinimized());
    w.move(400, 400);
    SaveFormPosition(&w, "SavedBox");
    EXPECT_EQ(ReadRegistrySetting("Settings", "SavedBox_Left", ""), left);
}

TEST_F(FormPositionTest, MainWindowOpensCentredAtItsStoredSize)
{
    settings("[ListView_UnAcked]\r\nColumns=DATE\r\n[ListView_Acked]\r\nColumns=DATE\r\n");
    QWidget probe;
    const double tx = TwipsPerPixelX(&probe);
    const double ty = TwipsPerPixelY(&probe);
    store("MainBox", 0, 0, 500 * tx, 300 * ty);
    MainBox& w = window();
    EXPECT_EQ(w.size(), QSize(500, 300));
    const QRect area = w.screen()->availableGeometry();
    EXPECT_NEAR(w.frameGeometry().center().x(), area.center().x(), 2);
    EXPECT_NEAR(w.frameGeometry().center().y(), area.center().y(), 2);
}

} // namespace
} // namespace orvane::test
