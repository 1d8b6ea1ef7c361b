// The translation panel's row menus by key: the Menu key and Shift+F10 open
// the translation menu in the tree and the object menu in the object list, on
// the current row, as a right click on it does, with the first entry active.
#include "TranslationPanelFixture.h"

#include <QAction>
#include <QContextMenuEvent>

#include <ostream>

namespace orvane::test {
namespace {

struct PanelMenuCase {
    const char* name;
    bool objects;  // the object list (else the translation tree)
    Qt::Key key;  // Qt::Key_unknown: the window system's menu request
    Qt::KeyboardModifiers modifiers;
};
void PrintTo(const PanelMenuCase& c, std::ostream* os) { *os << c.name; }

class PanelMenuByKey : public TranslationPanelFixture, public ::testing::WithParamInterface<PanelMenuCase> {};

TEST_P(PanelMenuByKey, OpensTheMenuOfTheCurrentRow)
{
    const PanelMenuCase& c = GetParam();
    MainBox& w = startWithObject("4712");
    ASSERT_EQ(s().SelectedIDCodeItem, "K2");
    QTreeView* view = c.objects ? w.ListView_IDCodes : w.TreeView_Translations;
    QMenu* menu = c.objects ? w.Menu_Popup_IDCode : w.Menu_Popup_Translation;
    view->setFocus();
    ASSERT_FALSE(menu->isVisible());
    if (c.key == Qt::Key_unknown) {
        // The window system's request for a menu from the keyboard, as X11
        // sends it for the Menu key (at the mouse, wherever that is).
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(1, 1));
        QApplication::sendEvent(view, &request);
    } else {
        QTest::keyClick(view, c.key, c.modifiers);
    }
    QApplication::processEvents();
    ASSERT_TRUE(menu->isVisible()) << "the menu opened by key";
    const QRect row = view->visualRect(view->currentIndex());
    EXPECT_LE(std::abs(menu->geometry().top() - view->viewport()->mapToGlobal(row.center()).y()), row.height())
        << "at the current row";
    if (c.objects) {
        EXPECT_EQ(s().SelectedIDCodeItem, "K2") << "the menu of the object chosen";
        EXPECT_TRUE(w.Menu_Popup_IDCode_ResetAliveTestTimer->isEnabled()) << "prepared for it: it has alive tests";
    }
    // Its first entry is active: Enter chooses it, Right opens its submenu.
    QAction* first = nullptr;
    for (QAction* a : menu->actions())
        if (!first && a->isEnabled() && a->isVisible() && !a->isSeparator())
            first = a;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(menu->activeAction(), first) << "active: " << (menu->activeAction()
                                                                ? menu->activeAction()->text().toStdString()
                                                                : std::string("none"));
    menu->hide();
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, PanelMenuByKey,
    ::testing::Values(PanelMenuCase{"TreeMenuKey", false, Qt::Key_Menu, {}},
                      PanelMenuCase{"TreeShiftF10", false, Qt::Key_F10, Qt::ShiftModifier},
                      PanelMenuCase{"ObjectsMenuKey", true, Qt::Key_Menu, {}},
                      PanelMenuCase{"ObjectsShiftF10", true, Qt::Key_F10, Qt::ShiftModifier},
                      PanelMenuCase{"TreeWindowSystemsMenuRequest", false, Qt::Key_unknown, {}},
                      PanelMenuCase{"ObjectsWindowSystemsMenuRequest", true, Qt::Key_unknown, {}}),
    [](const ::testing::TestParamInfo<PanelMenuCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
