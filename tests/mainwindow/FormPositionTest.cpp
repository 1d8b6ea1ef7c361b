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

TEST_F(FormPositionTest, NoStoredOrUnreadableValuesKeepThePresentPlace)
{
    QWidget w;
    w.move(33, 44);
    w.resize(210, 150);
    RestoreFormPosition(&w, "NeverStoredBox", 0);
    EXPECT_EQ(QRect(w.pos(), w.size()), QRect(33, 44, 210, 150));
    WriteRegistrySetting("Settings", "OddBox_Left", "left edge");
    WriteRegistrySetting("Settings", "OddBox_Width", "");
    RestoreFormPosition(&w, "OddBox", 0);
    EXPECT_EQ(QRect(w.pos(), w.size()), QRect(33, 44, 210, 150));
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
