// The real orvane program on the example station under Xvfb, driven by keys
// alone (xdotool): in the object list, the Menu key opens the object menu
// with its first entry, the service submenu, active and closed, so that
// Down, Down and Enter choose "Object information..." and its form opens.
// Screenshots are left in the build folder: objectmenu-keys-xvfb.png (the
// whole screen with the menu open) and objectinfo-keys-xvfb.png (the form).
#include "XvfbSupport.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

class XvfbObjectMenuKeys : public XvfbDesktop {};

TEST_F(XvfbObjectMenuKeys, MenuDownDownEnterOpensTheObjectInformationForm)
{
    const unsigned long main = start();
    ASSERT_NE(main, 0u);
    passTheSplash(main);
    // The objects tab (the fifth shown), its translation tree with the
    // focus: port node, open it, kind node, open it, the translation, Enter;
    // its objects are listed.
    key("ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab");
    settle(500);
    key("Down Right Down Right Down Return");
    // Until the chosen node is drawn in the selection colour. (The pictures
    // are for looking at: copies of the test run at once share their files.)
    screenshotUntil(
        display(), main, "objects-keys-xvfb.png",
        [](const QImage& i) { return pixelsNear(i, QColor(48, 140, 198)) > 500; }, PatientMs);

    // To the object list; Down takes its first object, the Menu key opens
    // the object's menu.
    key("shift+Tab");
    settle(300);
    key("Down");
    settle(300);
    key("Menu");
    settle(800);
    screenshot(display(), 0, "objectmenu-keys-xvfb.png");

    // Down past the comments to the object's information, Enter.
    key("Down Down Return");
    unsigned long form = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const auto& [id, title] : windows(display()))
                if (title.contains("Information"))
                    form = id;
            return form != 0;
        },
        PatientMs))
        << "no object-information form: " << windowList(display());
    // The form is painted a little after it appears: its labels are dark on
    // the light window.
    if (form)
        screenshotUntil(
            display(), form, "objectinfo-keys-xvfb.png",
            [](const QImage& i) { return pixelsNear(i, QColor(0, 0, 0)) > 50; }, PatientMs);
    EXPECT_EQ(process->stop(), 0) << process->standardError();
}

} // namespace
} // namespace orvane::test
