// The main window's menu bar, toolbar and the alarm lists' context menus:
// how they are built, what their commands do (the View menu's commands are
// in MainBoxTabs.cpp, the translation panel's in TranslationPanel.cpp), and
// which toolbar buttons the window's state and the user level allow.
#include "mainwindow/MainBox.h"

#include "alarms/store/EventStore.h"
#include "alarms/presentation/PagePrinter.h"
#include "alarms/intake/Simulation.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "editors/Openers.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Settings.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListPrint.h"
#include "lists/AlarmListViews.h"
#include "lists/TranslationTreeModel.h"
#include "mainwindow/AlarmListView.h"
#include "mainwindow/MainBoxShared.h"
#include "mainwindow/SplashBox.h"
#include "platform/Cp1252.h"
#include "ports/cPort.h"
#include "widgetsupport/FormPosition.h"

#include <QAction>
#include <QFontDialog>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace orvane {

using namespace mainbox;

namespace {

// Connects a menu item to its command and offers it.
void command(QAction* item, QObject* context, const std::function<void()>& run)
{
    // item() leaves an entry disabled, so this is the step that makes it usable. An entry that
    // never passes through here stays grey until other code enables it.
    item->setEnabled(true);
    // The connection holds its own copy of run, so a temporary lambda may be passed in. Qt drops
    // the connection when context or the item is destroyed, which is why a run that captures the
    // window's this must come with the window as context.
    QObject::connect(item, &QAction::triggered, context, [run] { run(); });
}

// Runs a menu item of the translation panel, found by its design name, as
// a click on it would: a disabled item (the user level) does nothing.
void triggerNamed(const QObject* window, const char* name)
{
    // findChild searches the whole tree below the window and gives null when no item has that
    // name, for instance because the panel has not made it; the call then does nothing.
    if (QAction* a = window->findChild<QAction*>(name); a && a->isEnabled())
        a->trigger();
}

// Returns the separator's action so that a caller can hide it together with the entries it
// divides, as buildFileMenu does with Menu_Del17.
QAction* separator(QMenu* menu)
{
    QAction* a = menu->addSeparator();
    return a;
}

// A menu item, disabled until its command is connected (by command(), or by
// the translation panel for Edit > Reload translations).
QAction* item(QMenu* menu, const char* name, const QString& caption)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setEnabled(false);
    return a;
}

} // namespace

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

void MainBox::buildToolbar()
{
    Toolbar = new QToolBar(this);
    Toolbar->setObjectName("Toolbar");
    Toolbar->setMovable(false);
    Toolbar->setFloatable(false);
    Toolbar->setIconSize(QSize(32, 32));
    addToolBar(Qt::TopToolBarArea, Toolbar);
    const QStyle* s = style();
    // One row for each button. The key names it in m_toolbarButtons, in its object name and in
    // Toolbar_ButtonClick, so a renamed key must change in all these places; tip is a language
    // text number.
    struct Button {
        const char* key;
        QStyle::StandardPixmap picture;
        int tip;
        bool separatorBefore;
    };
    // The order of the rows is the order on the toolbar. A separator belongs to the row after it,
    // so moving a row moves its separator too.
    const Button buttons[] = {
        {"CloseAll", QStyle::SP_DialogCloseButton, 201, false},
        {"CloseAlarm", QStyle::SP_DialogApplyButton, 643, false},
        {"SoundStop", QStyle::SP_MediaVolumeMuted, 202, true},
        {"ShowLast", QStyle::SP_ArrowDown, 203, false},
        {"PrintSelected", QStyle::SP_FileDialogDetailedView, 642, false},
        {"Update", QStyle::SP_BrowserReload, 503, true},
        {"ShowMap", QStyle::SP_DirHomeIcon, 405, true},
        {"ShowComments", QStyle::SP_FileDialogContentsView, 640, true},
        {"EditIDCodes", QStyle::SP_FileDialogListView, 630, true},
        {"EditTypes", QStyle::SP_FileDialogInfoView, 631, false},
        {"SetService", QStyle::SP_MessageBoxWarning, 600, true},
    };
    for (const Button& b : buttons) {
        if (b.separatorBefore)
            Toolbar->addSeparator();
        QAction* a = Toolbar->addAction(s->standardIcon(b.picture), QString());
        a->setObjectName(QString("Toolbar_") + b.key);
        a->setToolTip(fromCp1252(GetLanguageText(b.tip)));
        a->setEnabled(false);
        m_toolbarButtons[b.key] = a;
        // The lambda needs its own string: b refers to the local table, which is gone by the time
        // a button is clicked.
        const std::string key = b.key;
        connect(a, &QAction::triggered, this, [this, key] { Toolbar_ButtonClick(key); });
    }
    // A checkable action toggles before it emits triggered, so Toolbar_ButtonClick reads the new
    // state of this button, not the old one.
    m_toolbarButtons["ShowLast"]->setCheckable(true);
    // The map button's arrow offers the maps of the View menu's map list.
    m_showMapButtonMenu = new QMenu(this);
    // The menu is still empty here. applySettings fills it from the View menu's map list, in the
    // same order, and Toolbar_ButtonClick relies on that order.
    m_showMapButtonMenu->setObjectName("Toolbar_ShowMap_Menu");
    m_toolbarButtons["ShowMap"]->setMenu(m_showMapButtonMenu);
    // With MenuButtonPopup a click on the picture still triggers the action, and only the arrow
    // opens the menu. The toolbar makes the widget itself, hence the lookup and the cast.
    if (auto* button = qobject_cast<QToolButton*>(Toolbar->widgetForAction(m_toolbarButtons["ShowMap"])))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    // Update and ShowMap are offered always; the others follow CalcToolBar.
    m_toolbarButtons["Update"]->setEnabled(true);
    m_toolbarButtons["ShowMap"]->setEnabled(true);
    // Stays hidden until applySettings shows it according to the station's ToolBar setting.
    Toolbar->setVisible(false);
}

// Gives null for a key that is not in the table of buildToolbar. The callers in this file use the
// result unchecked, so they must pass a key from that table, and only after buildToolbar has run.
QAction* MainBox::toolbarButton(const std::string& key) const
{
    const auto it = m_toolbarButtons.find(key);
    return it == m_toolbarButtons.end() ? nullptr : it->second;
}

void MainBox::buildFileMenu()
{
    Menu_File = menuBar()->addMenu(QLanguageText(200));
    Menu_File->setObjectName("Menu_File");
    Menu_File_Login = item(Menu_File, "Menu_File_Login", QLanguageText(1085));
    Menu_File_Logout = item(Menu_File, "Menu_File_Logout", QLanguageText(1086));
    Menu_Del17 = separator(Menu_File);
    // Login, logout and their separator are for network clients only; applySettings shows them
    // there once the settings are known.
    for (QAction* a : {Menu_File_Login, Menu_File_Logout, Menu_Del17})
        a->setVisible(false);
    command(Menu_File_Login, this, [this] { Menu_File_Login_Click(); });
    command(Menu_File_Logout, this, [this] { Menu_File_Logout_Click(); });
    // The entries' enabled state depends on the tab and the sound state, so it is worked out each
    // time the menu is about to open.
    connect(Menu_File, &QMenu::aboutToShow, this, &MainBox::Menu_File_Click);
    Menu_AckAll = item(Menu_File, "Menu_AckAll", QLanguageText(201));
    Menu_AckAll->setShortcut(Qt::Key_F9);
    command(Menu_AckAll, this, [this] { Menu_AckAll_Click(); });
    separator(Menu_File);
    Menu_File_SoundStop = item(Menu_File, "Menu_File_SoundStop", QLanguageText(202));
    Menu_File_SoundStop->setShortcut(Qt::Key_F12);
    command(Menu_File_SoundStop, this, [this] { Menu_File_SoundStop_Click(); });
    Menu_ShowLast = Menu_File->addAction(QLanguageText(203));
    Menu_ShowLast->setObjectName("Menu_ShowLast");
    Menu_ShowLast->setCheckable(true);
    // Example: the item is off and the operator clicks it. Qt turns it on, the first line turns it
    // off again, and Menu_ShowLast_Click runs with the check as it was before the click.
    // setChecked does not emit triggered, so this cannot loop.
    connect(Menu_ShowLast, &QAction::triggered, this, [this] {
        // The check follows the handler, not Qt's own toggle.
        Menu_ShowLast->setChecked(!Menu_ShowLast->isChecked());
        Menu_ShowLast_Click();
    });
    separator(Menu_File);
    Menu_SetClock = item(Menu_File, "Menu_SetClock", QLanguageText(204));
    command(Menu_SetClock, this, [this] { Menu_SetClock_Click(); });
    // Kept in a member because applySettings shows it only together with the clock entry, when
    // some port has message format 1.
    Menu_Del1 = separator(Menu_File);
    Menu_File_Print = item(Menu_File, "Menu_File_Print", QLanguageText(205));
    command(Menu_File_Print, this, [this] { Menu_File_Print_Click(); });
    separator(Menu_File);
    Menu_File_Setup = item(Menu_File, "Menu_File_Setup", QLanguageText(207));
    command(Menu_File_Setup, this, [this] { Menu_File_Setup_Click(); });
    Menu_Del18 = separator(Menu_File);
    // The text after the TAB shows in the shortcut column; the window
    // system's own close key does the work.
    Menu_Exit = Menu_File->addAction(QLanguageText(206) + "\tAlt+F4");
    Menu_Exit->setObjectName("Menu_Exit");
    connect(Menu_Exit, &QAction::triggered, this, &MainBox::Menu_Exit_Click);
}

void MainBox::buildSimulateMenu()
{
    Menu_Simulate = menuBar()->addMenu(QLanguageText(300));
    Menu_Simulate->setObjectName("Menu_Simulate");
    Menu_SimAlarm = item(Menu_Simulate, "Menu_SimAlarm", QLanguageText(301));
    command(Menu_SimAlarm, this, [this] { Menu_SimAlarm_Click(); });
    Menu_Sim100Alarms = item(Menu_Simulate, "Menu_Sim100Alarms", QStringLiteral("Simulate 100 alarms"));
    command(Menu_Sim100Alarms, this, [this] { Menu_Sim100Alarms_Click(); });
    Menu_LoadEvents = item(Menu_Simulate, "Menu_LoadEvents", QStringLiteral("&LoadEvents (pack and load)"));
    command(Menu_LoadEvents, this, [this] { Menu_LoadEvents_Click(); });
    // The whole menu is hidden through its menu bar action; applySettings shows it when the
    // station's Menu_Simulate setting is on.
    Menu_Simulate->menuAction()->setVisible(false);
}

void MainBox::buildShowMenu()
{
    Menu_Show = menuBar()->addMenu(QLanguageText(400));
    Menu_Show->setObjectName("Menu_Show");
    connect(Menu_Show, &QMenu::aboutToShow, this, &MainBox::Menu_Show_Click);
    // Each check item's check is set by its handler, not by Qt's toggle.
    auto check = [this](const char* name, const QString& caption, void (MainBox::*handler)()) {
        QAction* a = Menu_Show->addAction(caption);
        a->setObjectName(name);
        a->setCheckable(true);
        // Everything is captured by value, since name, caption and the check lambda itself do not
        // outlive buildShowMenu. Taking the toggle back first means that each handler starts from
        // the state before the click.
        connect(a, &QAction::triggered, this, [this, a, handler] {
            a->setChecked(!a->isChecked());
            (this->*handler)();
        });
        return a;
    };
    Menu_Show_SysLog = check("Menu_Show_SysLog", QLanguageText(401), &MainBox::Menu_Show_SysLog_Click);
    Menu_Show_Debug = check("Menu_Show_Debug", QLanguageText(402), &MainBox::Menu_Show_Debug_Click);
    Menu_Show_IdCodes = check("Menu_Show_IdCodes", QLanguageText(403), &MainBox::Menu_Show_IdCodes_Click);
    Menu_Show_Types = check("Menu_Show_Types", QLanguageText(404), &MainBox::Menu_Show_Types_Click);
    Menu_Show_DataCodes =
        check("Menu_Show_DataCodes", QString::fromLatin1(DataCodesCaption), &MainBox::Menu_Show_DataCodes_Click);
    Menu_Del4 = separator(Menu_Show);
    // An empty submenu for now: applySettings fills it, then copies its actions to Menu_Show_Maps,
    // whose positions are the map numbers used by the toolbar's map button.
    Menu_Show_Map = Menu_Show->addMenu(QLanguageText(405));
    Menu_Show_Map->setObjectName("Menu_Show_Map");
    // Shown only when there are maps to choose from.
    Menu_Del4->setVisible(false);
    Menu_Show_Map->menuAction()->setVisible(false);
    separator(Menu_Show);
    Menu_Show_TabAutomatic =
        check("Menu_Show_TabAutomatic", QLanguageText(406), &MainBox::Menu_Show_TabAutomatic_Click);
}

void MainBox::buildEditMenu()
{
    Menu_Edit = menuBar()->addMenu(QLanguageText(500));
    Menu_Edit->setObjectName("Menu_Edit");
    Menu_Update = item(Menu_Edit, "Menu_Update", QLanguageText(503));
    // Goes with the Update entry: applySettings hides both on a network client, so that no stray
    // separator is left at the top of the menu.
    Menu_Del5 = separator(Menu_Edit);
    connect(Menu_Edit, &QMenu::aboutToShow, this, &MainBox::Menu_Edit_Click);
    Menu_Edit_PrinterFont = item(Menu_Edit, "Menu_Edit_PrinterFont", QLanguageText(504));
    command(Menu_Edit_PrinterFont, this, [this] { Menu_Edit_PrinterFont_Click(); });
    separator(Menu_Edit);
    Menu_Edit_SelectAll = item(Menu_Edit, "Menu_Edit_SelectAll", QLanguageText(505));
    Menu_Edit_SelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    command(Menu_Edit_SelectAll, this, [this] { Menu_Edit_SelectAll_Click(); });
    // Hidden until applySettings finds AllowEdit set for the station.
    Menu_Edit->menuAction()->setVisible(false);
}

void MainBox::buildHelpMenu()
{
    Menu_Help = menuBar()->addMenu(QLanguageText(700));
    Menu_Help->setObjectName("Menu_Help");
    Menu_Help_About = Menu_Help->addAction(QLanguageText(701));
    Menu_Help_About->setObjectName("Menu_Help_About");
    connect(Menu_Help_About, &QAction::triggered, this, &MainBox::Menu_Help_About_Click);
}

// Builds one context menu for each alarm list. The 0 and 1 passed to the shared commands choose
// the list: 0 for unacknowledged alarms, 1 for acknowledged ones. The menus differ in their last
// entry, Close or Archive. Both belong to the window, which deletes them.
void MainBox::buildAlarmPopupMenus()
{
    Menu_Popup_Unacked = new QMenu(this);
    Menu_Popup_Unacked->setObjectName("Menu_Popup_Unacked");
    Menu_Popup_Unacked_Comments = item(Menu_Popup_Unacked, "Menu_Popup_Unacked_Comments", QLanguageText(640));
    Menu_Popup_Unacked_Copy = item(Menu_Popup_Unacked, "Menu_Popup_Unacked_Copy", QLanguageText(641));
    Menu_Popup_Unacked_Print = item(Menu_Popup_Unacked, "Menu_Popup_Unacked_Print", QLanguageText(642));
    Menu_Popup_Unacked_Close = item(Menu_Popup_Unacked, "Menu_Popup_Unacked_Close", QLanguageText(643));
    Menu_Popup_Acked = new QMenu(this);
    Menu_Popup_Acked->setObjectName("Menu_Popup_Acked");
    Menu_Popup_Acked_Comments = item(Menu_Popup_Acked, "Menu_Popup_Acked_Comments", QLanguageText(640));
    Menu_Popup_Acked_Copy = item(Menu_Popup_Acked, "Menu_Popup_Acked_Copy", QLanguageText(641));
    Menu_Popup_Acked_Print = item(Menu_Popup_Acked, "Menu_Popup_Acked_Print", QLanguageText(642));
    Menu_Popup_Acked_Archive = item(Menu_Popup_Acked, "Menu_Popup_Acked_Archive", QLanguageText(644));
    command(Menu_Popup_Unacked_Comments, this, [this] { LaunchCommentOrMap(0); });
    command(Menu_Popup_Unacked_Copy, this, [this] { CopySelectedItemsToClipboard(0); });
    command(Menu_Popup_Unacked_Print, this, [this] { PrintSelectedRows(0); });
    command(Menu_Popup_Unacked_Close, this, [this] { Menu_Popup_Unacked_Close_Click(); });
    command(Menu_Popup_Acked_Comments, this, [this] { LaunchCommentOrMap(1); });
    command(Menu_Popup_Acked_Copy, this, [this] { CopySelectedItemsToClipboard(1); });
    command(Menu_Popup_Acked_Print, this, [this] { PrintSelectedRows(1); });
    command(Menu_Popup_Acked_Archive, this, [this] { Menu_Popup_Acked_Archive_Click(); });
}

// ---------------------------------------------------------------------------
// Toolbar
// ---------------------------------------------------------------------------

void MainBox::CalcToolBar()
{
    // Works out the buttons afresh from the current tab, the selections, the sound state and the
    // menu checks, and keeps no state of its own. It can run as often as needed, but only once the
    // station, the lists, the toolbar and the View and File menus exist.
    const Station& st = station();
    const int t = SSTab->currentIndex();
    const AlarmListModel& unacked = *ListView_Unacked->alarmModel();
    const AlarmListModel& acked = *ListView_Acked->alarmModel();
    const bool unackedSelected = unacked.selectedCount() > 0;
    const bool ackedSelected = acked.selectedCount() > 0;
    // A translation node is one without nodes under it (a port or kind node
    // with translations under it does not count).
    const TranslationTreeModel::Node* node = TranslationTree(station()).selectedNode();
    const bool translationNode = node && node->children.empty();
    const bool objectSelected =
        ListView_IDCodes->selectionModel() && ListView_IDCodes->selectionModel()->hasSelection();

    // Closing all needs only a row in the list, while closing a single alarm below needs a
    // selected one; both need the unacknowledged tab in front.
    toolbarButton("CloseAll")->setEnabled(t == TabUnacked && unacked.rows() > 0);
    toolbarButton("CloseAlarm")->setEnabled(t == TabUnacked && unackedSelected);
    // Only states 3 and 4 offer the button. The File menu's entry has a wider rule: there, any
    // state but 0 will do.
    toolbarButton("SoundStop")->setEnabled(st.AlarmSoundState == 3 || st.AlarmSoundState == 4);
    QAction* showLast = toolbarButton("ShowLast");
    showLast->setEnabled(true);
    // The button stands for two menu checks at once. With automatic tabs on but "show last" off,
    // it is up and shows the down arrow.
    const bool pressed = Menu_Show_TabAutomatic->isChecked() && Menu_ShowLast->isChecked();
    // setChecked does not emit triggered, so bringing the button in line here does not run
    // Toolbar_ButtonClick.
    showLast->setChecked(pressed);
    showLast->setIcon(style()->standardIcon(pressed ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
    toolbarButton("PrintSelected")->setEnabled((t == TabUnacked || t == TabAcked) && (unackedSelected || ackedSelected));
    toolbarButton("ShowComments")
        ->setEnabled((t == TabUnacked && unackedSelected && !st.LastSelectedUnackedItem.empty()) ||
                     (t == TabAcked && ackedSelected && !st.LastSelectedAckedItem.empty()) ||
                     (t == TabIDCodes && objectSelected));
    // The edit buttons need their own tab in front and a translation chosen in the tree. The user
    // level is not looked at here; SetEditButtonsByUserLevel deals with it by hiding them.
    toolbarButton("EditIDCodes")->setEnabled(t == TabIDCodes && translationNode);
    toolbarButton("EditTypes")->setEnabled(t == TabTypes && translationNode);
    toolbarButton("SetService")->setEnabled(t == TabIDCodes && translationNode);
}

// Merges many requests into one: if twenty rows change their selection in one go, the first call
// starts the timer, the other nineteen return at once, and CalcToolBar runs once when control is
// back in the event loop.
void MainBox::calcToolBarSoon()
{
    if (m_toolBarDue)
        return;
    m_toolBarDue = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the call, so that a change made while CalcToolBar runs can ask for
        // another pass instead of being lost.
        m_toolBarDue = false;
        CalcToolBar();
    });
}

void MainBox::Toolbar_ButtonClick(const std::string& key)
{
    Station& st = station();
    const int t = SSTab->currentIndex();
    if (key == "CloseAll") {
        Menu_AckAll_Click();
    } else if (key == "CloseAlarm") {
        Menu_Popup_Unacked_Close_Click();
    } else if (key == "SoundStop") {
        // The CalcToolBar call at the end then greys this button, as 0 is neither 3 nor 4.
        st.AlarmSoundState = 0;
    } else if (key == "ShowLast") {
        // The click has toggled the button already.
        const bool pressed = toolbarButton("ShowLast")->isChecked();
        // Both checks and both station settings take the button's state. CalcToolBar derives the
        // button from the two checks together, so setting just one of them would make a pressed
        // button spring back at the end of this method.
        Menu_ShowLast->setChecked(pressed);
        st.AlwaysShowLastAlarm = pressed;
        Menu_Show_TabAutomatic->setChecked(pressed);
        st.Menu_Show_TabAutomatic = pressed;
    } else if (key == "PrintSelected") {
        if (t == TabUnacked || t == TabAcked)
            PrintAlarmList(toCp1252(tabCaption(t)), alarmList(t)->alarmModel(), true, false, 0, 0);
    } else if (key == "Update") {
        // The button is always enabled within the toolbar, so the menu item's own state decides
        // whether the update runs.
        triggerNamed(this, "Menu_Update");
    } else if (key == "ShowMap") {
        // Becomes the translation file, a backslash and field 0 of the map name, in capitals.
        // Example: file "Site" and field "Hall" give "SITE\HALL", which finds a menu entry reading
        // "Site\Hall". It stays empty when nothing suitable is selected.
        std::string mapKey;
        if (t == TabUnacked || t == TabAcked) {
            // The key may be empty, or its alarm may no longer be found; either way mapKey stays
            // empty and no map opens.
            const std::string& last = t == TabUnacked ? st.LastSelectedUnackedItem : st.LastSelectedAckedItem;
            if (!last.empty())
                if (const std::shared_ptr<cAlarm> alarm = GetAlarmByKey(last))
                    mapKey = toUpperCp1252(alarm->m_TranslationFile + "\\" +
                                           GetField(alarm->m_TranslatedMapName, 0, "/"));
        } else if (t == TabIDCodes && st.SelectedTranslation && st.SelectedIDCodeIndex >= 0 &&
                   size_t(st.SelectedIDCodeIndex) < st.SelectedTranslation->m_IdCodes.size()) {
            // The index was checked against the size just before; the slot itself can still be
            // null, so it is tested before use.
            const auto& object = st.SelectedTranslation->m_IdCodes[size_t(st.SelectedIDCodeIndex)];
            if (object && !object->m_MapName.empty())
                mapKey = toUpperCp1252(st.SelectedTranslation->m_FileName + "\\" + GetField(object->m_MapName, 0, "/"));
        }
        if (!mapKey.empty()) {
            const QList<QAction*> items = m_showMapButtonMenu->actions();
            // The position found is also the map's number, because applySettings adds these items
            // in the order of Menu_Show_Maps. Without a match no map opens.
            for (int i = 0; i < items.size(); ++i)
                if (toUpperCp1252(toCp1252(items[i]->text())) == mapKey) {
                    Menu_Show_Maps_Click(i);
                    break;
                }
        }
    } else if (key == "ShowComments") {
        if (t == TabUnacked || t == TabAcked)
            LaunchCommentOrMap(t);
        else if (t == TabIDCodes)
            triggerNamed(this, "Menu_Popup_IDCode_Comments");
    } else if (key == "EditIDCodes" || key == "EditTypes") {
        // Both buttons lead to the same entry of the translation panel, which
        // SetEditButtonsByUserLevel disables below level 2.
        triggerNamed(this, "Menu_Popup_Translation_Edit");
    }
    // Runs after every command, since most of them change what the buttons depend on.
    CalcToolBar();
}

// Items count from 1 here but from 0 in Menu_Show_Maps_Click, so item 3 opens entry 2.
void MainBox::Toolbar_ButtonMenuClick(const std::string& key, int item)
{
    if (key == "ShowMap")
        Menu_Show_Maps_Click(item - 1);
}

// Level 0 leaves login as the way in, level 1 adds the toolbar, acknowledging and updating, and
// level 2 adds editing and the setup. FinishStartup calls this for network clients only, after the
// menus and the toolbar are built.
void MainBox::SetEditButtonsByUserLevel()
{
    const int level = station().UserLevel;
    // Hidden rather than disabled: CalcToolBar sets the enabled state from the tab and the
    // selection, and would soon undo a disabling made here.
    toolbarButton("EditIDCodes")->setVisible(level >= 2);
    toolbarButton("EditTypes")->setVisible(level >= 2);
    // The object panel's entries, when it has made them.
    if (QAction* a = findChild<QAction*>("Menu_Popup_IDCode_Edit"))
        a->setEnabled(level >= 2);
    if (QAction* a = findChild<QAction*>("Menu_Popup_Translation_Edit"))
        a->setEnabled(level >= 2);
    if (QAction* a = findChild<QAction*>("Menu_Popup_IDCode_SpecificTypeCode_Edit"))
        a->setEnabled(true);
    // Login and logout take turns. Form_Activate also looks at this state before it opens the
    // login window by itself.
    Menu_File_Login->setEnabled(level == 0);
    Menu_File_Logout->setEnabled(level >= 1);
    // Disabling the bar greys all its buttons without touching the state of their actions, so
    // CalcToolBar may go on setting those and they show correctly after a login.
    Toolbar->setEnabled(level >= 1);
    Menu_AckAll->setEnabled(level >= 1);
    Menu_Update->setEnabled(level >= 1);
    // The settings of every station are edited at the level of the other
    // editing commands.
    Menu_File_Setup->setEnabled(level >= 2);
}

// ---------------------------------------------------------------------------
// File, Edit, Simulate and Help menus
// ---------------------------------------------------------------------------

void MainBox::Menu_File_Click()
{
    const int t = SSTab->currentIndex();
    Menu_File_SoundStop->setEnabled(station().AlarmSoundState != 0);
    Menu_File_Print->setEnabled(t == TabUnacked || t == TabAcked);
}

void MainBox::Menu_Edit_Click()
{
    const int t = SSTab->currentIndex();
    Menu_Edit_SelectAll->setEnabled(t == TabUnacked || t == TabAcked);
}

void MainBox::Menu_File_Login_Click()
{
    // InstallServices sets this function on a network client only. Calling it while empty would
    // throw, hence the test; SendLogout below is guarded for the same reason.
    if (ShowLoginBox)
        ShowLoginBox();
}

void MainBox::Menu_File_Logout_Click()
{
    if (SendLogout)
        SendLogout();
}

void MainBox::Menu_File_SoundStop_Click() { station().AlarmSoundState = 0; }

void MainBox::Menu_SetClock_Click()
{
    // The same test on the message format decides in applySettings whether the entry is visible.
    // Every matching port gets the call, not just the first.
    for (const auto& port : station().PortCollection)
        if (port && port->m_MessageFormat == 1)
            port->SetClockInGoogolT1();
}

void MainBox::Menu_File_Setup_Click()
{
    const Station& st = station();
    // Checked here as well as through the entry's enabled state. The level counts only on a
    // network client; any other station passes whatever its level.
    if (st.IsNetworkClient && st.UserLevel < 2)
        return;
    // Has to be a named object: it then lives until OpenSetupEditor returns, while a temporary
    // would be gone before the editor opens.
    const CommandOrigin origin(this);
    OpenSetupEditor();
}

// close() leads to closeEvent, so this entry and the window's own close key end the same way: if
// OnClose is set, it takes over and the window stays open for now.
void MainBox::Menu_Exit_Click() { close(); }

void MainBox::Menu_LoadEvents_Click() { LoadEventStore(); }

void MainBox::Menu_Edit_SelectAll_Click()
{
    // Any tab other than the unacknowledged one falls to list 1; Menu_Edit_Click offers the entry
    // on the two alarm tabs only.
    alarmList(SSTab->currentIndex() == TabUnacked ? 0 : 1)->selectAll();
}

void MainBox::Menu_Edit_PrinterFont_Click()
{
    PagePrinterDevice* printer = pagePrinterDevice();
    // Without a printer the dialog still opens, but its choice has nothing
    // to apply to.
    const bool printerKnown = printer && !printer->CurrentPrinter().empty();
    // Starts from the window's font, and the printer's values replace it only where they are
    // usable: an empty font name or a size of 0 keeps the window's own.
    QFont preset = font();
    if (printer) {
        if (!printer->FontName().empty())
            preset.setFamily(fromCp1252(printer->FontName()));
        preset.setBold(printer->FontBold());
        preset.setItalic(printer->FontItalic());
        if (printer->FontSize() > 0)
            preset.setPointSizeF(printer->FontSize());
    }
    QFontDialog dialog(preset, this);
    dialog.setObjectName("CommonDialog_Font");
    // Cancelling leaves both the printer and the settings untouched. This test also protects the
    // printer calls below, because printerKnown is true only when the pointer is not null.
    if (dialog.exec() != QDialog::Accepted || !printerKnown)
        return;
    const QFont chosen = dialog.selectedFont();
    // The choice goes to the printer in use first, so that it holds at once, and then to the
    // General section of the settings.
    printer->SetFontName(toCp1252(chosen.family()));
    printer->SetFontBold(chosen.bold());
    printer->SetFontItalic(chosen.italic());
    printer->SetFontSize(chosen.pointSizeF());
    WriteIniString("General", "Printer.FontName", toCp1252(chosen.family()), "");
    WriteIniString("General", "Printer.FontBold", chosen.bold() ? "1" : "0", "");
    WriteIniString("General", "Printer.FontItalic", chosen.italic() ? "1" : "0", "");
    // A point as the decimal separator, whatever the region.
    WriteIniString("General", "Printer.FontSize", QString::number(chosen.pointSizeF(), 'g', 6).toStdString(), "");
}

void MainBox::Menu_SimAlarm_Click() { SimulateOneAlarm(); }

void MainBox::Menu_Sim100Alarms_Click()
{
    // Off the screen while the hundred alarms come, so they are not drawn
    // one by one.
    const QPoint place = pos();
    // Only the horizontal position changes: a window at 200 goes to 30200 and keeps its height on
    // the screen. The old place must be read before this move, as it is needed to come back.
    move(place.x() + 30000, place.y());
    SimulateHundredAlarms();
    move(place);
}

void MainBox::Menu_Help_About_Click()
{
    // Built at the first request and kept for the next ones. It has no parent, so it is a window
    // of its own, and CloseOtherWindows closes it when the station ends.
    if (!m_about)
        m_about = new AboutBox;
    m_about->show();
    // show() does nothing for a window that is already visible, so raising it is what brings an
    // open box out from behind the others.
    m_about->raise();
}

} // namespace orvane
