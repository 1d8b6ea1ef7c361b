// The real orvane program on the example station under Xvfb, driven with the
// mouse and the keyboard (xdotool): the objects tab with the translation
// tree and the object list, the object menu opened on an object with its
// service submenu, and a service mode chosen there, which the station
// records. Screenshots are left in the build folder:
// objects-xvfb.png (the tab), objectmenu-xvfb.png (the whole screen with the
// menu open) and objects-service-xvfb.png (the row in service).
#include "XvfbSupport.h"

#include "platform/files/ReadFile.h"
#include "platform/IniFile.h"

#include <QThread>
#include <gtest/gtest.h>

namespace orvane::test {
namespace {

class XvfbObjectPanel : public XvfbStationTest {};

TEST_F(XvfbObjectPanel, ObjectsTabAndObjectMenuOfTheRealWindow)
{
    ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty()) << "xdotool is missing";
    ASSERT_TRUE(example.set("General", "ViewAliveTestStatusInTree", "1"));
    const auto process = startOn(x, program, example);
    StationProcess& station = *process;
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    unsigned long window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = windowId(x.display(), MainWindowTitle)) != 0; }, PatientMs));
    const QString win = QString::number(window);
    const int height = windowSize(x.display(), window).height();
    ASSERT_GT(height, 100);

    ASSERT_TRUE(passSplash(x.display(), window)) << windowList(x.display());

    // The wheel over the tab strip goes on to the objects tab (the fifth
    // shown); a click into the tree's empty part gives it the keyboard.
    xdotool(x.display(), {"mousemove", "--window", win, "60", QString::number(height - 10), "click", "5", "click", "5", "click",
                "5", "click", "5"});
    settle();
    xdotool(x.display(), {"mousemove", "--window", win, "60", QString::number(height - 60), "click", "1"});
    settle();
    // Port node, open it, kind node, open it, the translation, Enter.
    xdotool(x.display(), {"key", "Down", "Right", "Down", "Right", "Down", "Return"});
    // The chosen translation's node is drawn in the selection colour.
    const QImage tab = screenshotUntil(
        x.display(), window, "objects-xvfb.png",
        [](const QImage& i) { return pixelsNear(i, QColor(48, 140, 198)) > 500; }, PatientMs);
    ASSERT_FALSE(tab.isNull());
    EXPECT_GT(pixelsNear(tab, QColor(48, 140, 198)), 500) << "no node selected in the tree";

    // To the object list, the second object, its menu (its first entry, the
    // service submenu, active), Right into the submenu.
    xdotool(x.display(), {"key", "shift+Tab"});
    settle(300);
    xdotool(x.display(), {"key", "Down", "Down"});
    settle(300);
    xdotool(x.display(), {"key", "Menu"});
    ASSERT_NE(waitForPopup(x.display()), 0u) << "the object menu did not open";
    xdotool(x.display(), {"key", "Right"});
    settle(800);
    const QImage menu = screenshot(x.display(), 0, "objectmenu-xvfb.png");
    ASSERT_FALSE(menu.isNull());

    // In use, the period, no end, 30 minutes: chosen with Enter.
    xdotool(x.display(), {"key", "Down", "Down", "Down", "Return"});
    const std::string serviceOut = example.data + "Data/Textsenders.ServiceOut";
    std::string text;
    EXPECT_TRUE(WaitFor([&] { return ReadWholeFile(serviceOut, text) && text.rfind("4712;1;", 0) == 0; }, PatientMs))
        << "no .ServiceOut line: " << text;
    EXPECT_TRUE(WaitFor(
        [&] {
            return SystemLogText(example.data).find("Service mode of Textsenders/4712 set to 1 (logging only until "
                                                    "the end of the period)") != std::string::npos;
        },
        PatientMs))
        << SystemLogText(example.data);
    settle(500);
    EXPECT_FALSE(screenshot(x.display(), window, "objects-service-xvfb.png").isNull());
    EXPECT_EQ(station.stop(), 0) << station.standardError();
}

} // namespace
} // namespace orvane::test
