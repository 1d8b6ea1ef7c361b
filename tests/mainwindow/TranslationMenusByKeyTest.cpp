// The translation panel's row menus by key: the Menu key and Shift+F10 open
// the translation menu in the tree and the object menu in the object list, on
// the current row, as a right click on it does, with the first entry active
// and its submenu closed, so that Down goes on in the menu the key opened and
// Enter chooses the entry it reaches.
#include "TranslationPanelFixture.h"

#include "windows/DetailWindows.h"
#include "windows/DynamicForm.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>

#include <ostream>
#include <vector>

namespace orvane::test {
namespace {

struct PanelMenuCase {
    const char* name;
    bool objects;  // the object list (else the translation tree)
    Qt::Key key;  // Qt::Key_unknown: the window system's menu request
    Qt::KeyboardModifiers modifiers;
};
void PrintTo(const PanelMenuCase& c, std::ostream* os) { *os << c.name; }

class PanelMenuByKey : public TranslationPanelFixture, public ::testing::WithParamInterface<PanelMenuCase> {
public:
    // Menus show at once, as on the desktop (an animated one is shown only
    // when its animation ends, and opens no submenu before).
    void SetUp() override
    {
        TranslationPanelFixture::SetUp();
        m_animated = QApplication::isEffectEnabled(Qt::UI_AnimateMenu);
        QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    }
    void TearDown() override
    {
        QApplication::setEffectEnabled(Qt::UI_AnimateMenu, m_animated);
        TranslationPanelFixture::TearDown();
    }
    bool m_animated = false;

    // The view and menu of the case.
    static QTreeView* viewOf(MainBox& w, const PanelMenuCase& c)
    {
        return c.objects ? w.ListView_IDCodes : w.TreeView_Translations;
    }
    static QMenu* menuOf(MainBox& w, const PanelMenuCase& c)
    {
        return c.objects ? w.Menu_Popup_IDCode : w.Menu_Popup_Translation;
    }

    // The case's keys in the view that has the focus.
    static void askForMenu(QTreeView* view, const PanelMenuCase& c)
    {
        view->setFocus();
        if (c.key == Qt::Key_unknown) {
            // The window system's request for a menu from the keyboard, as
            // X11 sends it for the Menu key (at the mouse, wherever that is).
            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(1, 1), QCursor::pos());
            QApplication::sendEvent(view, &request);
        } else {
            QTest::keyClick(view, c.key, c.modifiers);
            // X11 follows the Menu key with its request for a menu, which
            // goes to the menu the key opened.
            if (c.key == Qt::Key_Menu)
                if (QWidget* popup = QApplication::activePopupWidget()) {
                    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(1, 1), QCursor::pos());
                    QApplication::sendEvent(popup, &request);
                }
        }
        QApplication::processEvents();
    }

    // The entries the arrow keys move through, top to bottom.
    static std::vector<QAction*> choosable(QMenu* menu)
    {
        std::vector<QAction*> out;
        for (QAction* a : menu->actions())
            if (a->isEnabled() && a->isVisible() && !a->isSeparator())
                out.push_back(a);
        return out;
    }

    // A key as the window system gives it while a menu is open: to the
    // popup opened last.
    static void keyInMenu(Qt::Key key)
    {
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr) << "no menu is open";
        QTest::keyClick(popup, key);
        QApplication::processEvents();
    }

    // The submenus of the menu that are open.
    static std::string openSubmenus(QMenu* menu)
    {
        std::string out;
        for (QAction* a : menu->actions())
            if (a->menu() && a->menu()->isVisible())
                out += (out.empty() ? "" : ", ") + a->objectName().toStdString();
        return out;
    }
};

TEST_P(PanelMenuByKey, OpensTheMenuOfTheCurrentRow)
{
    const PanelMenuCase& c = GetParam();
    MainBox& w = startWithObject("4712");
    ASSERT_EQ(s().SelectedIDCodeItem, "K2");
    QTreeView* view = viewOf(w, c);
    QMenu* menu = menuOf(w, c);
    ASSERT_FALSE(menu->isVisible());
    askForMenu(view, c);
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
    EXPECT_EQ(openSubmenus(menu), "") << "no submenu opens by itself";
    menu->hide();
}

// The object menu, whose first entry holds the service submenu.
class ObjectMenuByKey : public PanelMenuByKey {};

// Down, as often as the entry lies below the first, reaches each entry in
// the menu the key opened (no submenu opens on the way); Enter chooses it,
// or opens its submenu. The commands are only recorded here.
TEST_P(ObjectMenuByKey, DownReachesEachEntryAndEnterChoosesIt)
{
    const PanelMenuCase& c = GetParam();
    MainBox& w = startWithObject("4712");
    QTreeView* view = viewOf(w, c);
    QMenu* menu = menuOf(w, c);
    askForMenu(view, c);
    ASSERT_TRUE(menu->isVisible());
    const std::vector<QAction*> entries = choosable(menu);
    menu->hide();
    ASSERT_GE(entries.size(), 3u);
    ASSERT_NE(entries.front()->menu(), nullptr) << "the first entry holds a submenu";
    std::vector<QAction*> chosen;
    for (QAction* a : entries) {
        if (a->menu())
            continue;
        QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
        QObject::connect(a, &QAction::triggered, menu, [&chosen, a] { chosen.push_back(a); });
    }

    for (size_t k = 0; k < entries.size(); ++k) {
        QAction* entry = entries[k];
        SCOPED_TRACE(entry->objectName().toStdString());
        askForMenu(view, c);
        ASSERT_TRUE(menu->isVisible());
        for (size_t down = 0; down < k; ++down)
            keyInMenu(Qt::Key_Down);
        EXPECT_EQ(menu->activeAction(), entry)
            << "active: " << (menu->activeAction() ? menu->activeAction()->objectName().toStdString() : "none");
        EXPECT_EQ(openSubmenus(menu), "") << "no submenu opens on the way";
        chosen.clear();
        keyInMenu(Qt::Key_Return);
        if (entry->menu()) {
            EXPECT_TRUE(entry->menu()->isVisible()) << "Enter opens the submenu";
            EXPECT_TRUE(chosen.empty());
        } else {
            EXPECT_EQ(chosen, std::vector<QAction*>{entry}) << "Enter chooses the entry";
            EXPECT_FALSE(menu->isVisible());
        }
        if (QMenu* sub = entry->menu())
            sub->hide();
        menu->hide();
        QApplication::processEvents();
    }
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

INSTANTIATE_TEST_SUITE_P(
    MainWindow, ObjectMenuByKey,
    ::testing::Values(PanelMenuCase{"ObjectsMenuKey", true, Qt::Key_Menu, {}},
                      PanelMenuCase{"ObjectsShiftF10", true, Qt::Key_F10, Qt::ShiftModifier},
                      PanelMenuCase{"ObjectsWindowSystemsMenuRequest", true, Qt::Key_unknown, {}}),
    [](const ::testing::TestParamInfo<PanelMenuCase>& i) { return std::string(i.param.name); });

// Menu, Down, Down and Enter on an object open its information form (the
// first entry, the service submenu, stays closed; the second is the
// object's comments).
TEST_F(ObjectMenuByKey, MenuDownDownEnterOpensTheObjectInformationForm)
{
    s().UseDynamicFormForObjectInfo = true;
    s().ObjectInfoEditFormText = std::string("TEXTBOX=0,100,100,3000,285") + '\0';
    MainBox& w = startWithObject("4712");
    askForMenu(w.ListView_IDCodes, PanelMenuCase{"ObjectsMenuKey", true, Qt::Key_Menu, {}});
    QMenu* menu = w.Menu_Popup_IDCode;
    ASSERT_TRUE(menu->isVisible());
    keyInMenu(Qt::Key_Down);
    keyInMenu(Qt::Key_Down);
    // A submenu that opened by itself has the keys now, with the service
    // period picker as its second entry: stop before Enter would open it.
    ASSERT_EQ(menu->activeAction(), w.Menu_Popup_IDCode_Edit) << openSubmenus(menu);
    keyInMenu(Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([] { return OpenDynamicForms().count() == 1; }, PatientMs));
    DynamicForm* form = OpenDynamicForms().windows().back();
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(form->windowTitle().indexOf("4712"), -1) << form->windowTitle().toStdString();
    UnloadAllDetailWindows();
}

} // namespace
} // namespace orvane::test
