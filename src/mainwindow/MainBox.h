#pragma once
// The station's main window: the alarm lists, the system log, the debug
// panel and the translation panel on the seven tabs of SSTab, the status
// text of the selected alarm above them, the toolbar, the menu bar and the
// lists' context menus, and the tray icon.
//
// Controls carry the names of the window's design. What the window shows
// comes from the station's models; the window only views them. Two methods
// recompute the window from its state: CalcVisibility (tabs, lists, status
// text, debug controls) and CalcToolBar (the toolbar buttons). Code that
// changes a View menu check, a floating window, the debug panel's mode, the
// current tab, a selection or the sound state calls the matching one.
//
// The code is split by role: MainBox.cpp makes the controls,
// MainBoxMenus.cpp the menus and the toolbar with their commands,
// MainBoxLists.cpp handles the alarm lists' events, MainBoxTabs.cpp the
// tabs, the layout, the View menu and the floating windows,
// MainBoxStartup.cpp the start-up, the tray, activation and the end, and
// TranslationPanel.cpp the translation panel.
//
// Where commands attach:
// - the menus are built one function per menu (buildFileMenu ...); an item
//   is disabled until its command is connected;
// - the toolbar buttons by key (toolbarButton("CloseAll")), set by
//   CalcToolBar and run by Toolbar_ButtonClick;
// - tab 3 holds the debug panel's controls (DebugPanelControls, captions
//   from the language file) over the debug list (their commands:
//   mainwindow/DebugPanel.h); tabs 4 to 6 hold the translation tree
//   (moved to the tab shown) beside the ID-code, type-code and data-code
//   lists, which carry their column captions;
// - DebugBox: the floating debug window, made at start-up when the settings
//   ask for it and shown and hidden by the View menu.
//
// Commands that ask the operator first disable the window for the length of
// the question and their work, so that no second command starts inside the
// question's wait (during which alarms keep arriving).
#include "mainwindow/DebugBox.h"
#include "mainwindow/SplashBox.h"
#include "windows/MapsMenu.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class QMenu;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QToolBar;
class QTreeView;

namespace orvane {

class AlarmListView;
class DebugPanel;
class ListSortModel;
class SysLogBox;
class SysLogListView;

class MainBox : public QMainWindow, public DebugPanelControls {
    Q_OBJECT
public:
    // Tabs of SSTab.
    enum Tab { TabUnacked = 0, TabAcked, TabSysLog, TabDebug, TabIDCodes, TabTypes, TabDataCodes, TabCount };

    explicit MainBox(QWidget* parent = nullptr);
    ~MainBox() override;

    // ---- start-up ---------------------------------------------------------
    // The floating system-log window, shown at once when the settings ask
    // for it (before the main window).
    void LoadFloatingWindows();
    // Everything the settings decide, once the start has read them: checks,
    // colours, fonts, columns and widths, tabs, menus, caption; then the
    // window state (/TOPMOST, /MAXIMIZE or centred, /MINIMIZE).
    void FinishStartup(bool topMost, bool maximize, bool minimize);
    // The tray icon with its tooltip; without a system tray one log line
    // says that the window stays an ordinary window.
    void ShowTrayIcon(const std::string& toolTip);
    // Makes this window the one the station's services reach (window
    // services, message boxes, list repaints, the new alarm's selection).
    void InstallServices();

    // ---- shut-down --------------------------------------------------------
    void SaveWindowPosition();
    void SaveListColumnWidths();
    void CloseFloatingWindows();
    // Closes the splash and about windows and removes the tray icon.
    void CloseOtherWindows();

    // ---- recompute ----------------------------------------------------------
    void CalcVisibility();
    // Sets the toolbar buttons from the window's state (also after each
    // toolbar command).
    void CalcToolBar();
    void UpdateMainCaption();

    // ---- handlers ------------------------------------------------------------
    void Form_Resize();
    void Form_Activate();
    void SSTab_Click(int previousTab);
    void TrayArea_DblClick();
    void Menu_Show_Click();
    void Menu_Show_SysLog_Click();
    void Menu_Show_Debug_Click();
    void Menu_Show_IdCodes_Click();
    void Menu_Show_Types_Click();
    void Menu_Show_DataCodes_Click();
    void Menu_Show_TabAutomatic_Click();
    void Menu_ShowLast_Click();
    void Menu_Show_Maps_Click(int index);
    void Menu_Help_About_Click();
    // ---- the alarm lists (listIndex 0 unacknowledged, 1 acknowledged) ----
    // A mouse button went down (button 1 left, 2 right; shift 1 Shift, 2
    // Ctrl, 4 Alt, added).
    void ListView_MouseDown(int listIndex, int button, int shift);
    // A row was clicked: it is the list's current alarm
    // (ListView_CurrentAlarmChanged).
    void ListView_ItemClick(int listIndex, const std::string& key);
    // The one place that follows a list's current alarm, however its current
    // row moved (a click, the keys, a new alarm the station selects, the
    // row's removal, Esc; key "" when no row is current): the list's last
    // selected row, the status text when the list is the one shown, and the
    // toolbar.
    void ListView_CurrentAlarmChanged(int listIndex, const std::string& key);
    // A click anywhere on the list: the toolbar, the unacknowledged list's
    // sound stop and, for the right button, the list's menu.
    void ListView_Click(int listIndex);
    // The Menu key or Shift+F10 in the list: its row menu on the current row,
    // with the commands of a right click (the current row selected when no
    // row was, as a right click on it selects it), opened with its first
    // entry active so that the arrow keys and Enter choose. Not while a
    // comment window is open, nor on a client below user level 1.
    void ListView_MenuKey(int listIndex);
    // A double click on a row: the comment window, with Shift the alarm's
    // link.
    void ListView_DblClick(int listIndex);
    // Enter opens the comment window (the key is always consumed), Esc
    // clears the selection. True when the key was consumed.
    bool ListView_KeyPress(int listIndex, int keyAscii);
    // Delete without Shift, Ctrl or Alt closes the selected alarms after a
    // question; the key is consumed. True when consumed.
    bool ListView_Unacked_KeyDown(int keyCode, int shift);
    // The comment window of the one selected row's object.
    void LaunchCommentOrMap(int listIndex);
    void CopySelectedItemsToClipboard(int listIndex);
    void DeselectAllListItems(int listIndex);
    // Opens the link of the selected row's alarm: only an http or https
    // address, in the desktop's browser; anything else is refused and logged.
    void OpenAlarmLink(int listIndex);
    // Closing and archiving after their questions.
    void Menu_Popup_Unacked_Close_Click();
    void Menu_AckAll_Click();
    void Menu_Popup_Acked_Archive_Click();
    // Printing: the list of the tab shown, the selected rows of a list.
    void Menu_File_Print_Click();
    void PrintSelectedRows(int listIndex);
    void Menu_Edit_PrinterFont_Click();

    // ---- toolbar, File, Edit and Simulate menus -----------------------------
    void Toolbar_ButtonClick(const std::string& key);
    void Toolbar_ButtonMenuClick(const std::string& key, int item);
    // On a network client: what the operator's user level allows.
    void SetEditButtonsByUserLevel();
    void Menu_File_Click();
    void Menu_Edit_Click();
    void Menu_File_Login_Click();
    void Menu_File_Logout_Click();
    void Menu_File_SoundStop_Click();
    void Menu_SetClock_Click();
    void Menu_File_Setup_Click();
    void Menu_Exit_Click();
    void Menu_LoadEvents_Click();
    void Menu_Edit_SelectAll_Click();
    void Menu_SimAlarm_Click();
    void Menu_Sim100Alarms_Click();
    // What the station network's client installs: its login window and its
    // logout message to the server. Unset: the entries do nothing.
    std::function<void()> ShowLoginBox;
    std::function<void()> SendLogout;

    // ---- debug panel -------------------------------------------------------------
    // Ctrl and a double click on the tab control while tab 3 is shown: the
    // panel's extended mode on or off.
    void SSTab_DblClick();
    DebugPanel& debugPanel() { return *m_debugPanel; }
    // The panel in use: the floating window's when it floats.
    DebugPanel& debugPanelInUse();
    // The status text of the row with this key (Text_AlarmInfo).
    void ShowAlarmInfoText(int listIndex, const std::string& key);
    // Empties the status text, the box and the station's copy.
    void ClearAlarmInfoText();
    // A new alarm's row shown as the selected one (Menu_Show_TabAutomatic).
    void SelectNewAlarmRow(const std::string& key);
    // Shows or hides the banner over the lists that says alarms are refused
    // or wait to be written for want of room (alarms/store/RoomState.h): how many,
    // the folder, why, and what to do.
    void ShowRoomNotice();
    // Normal state, shown, focused and in front of other windows.
    void RaiseMainWindow();

    // The operator closes the main window: the station's ordered end.
    std::function<void()> OnClose;

    // ---- translation panel (tabs 4 to 6), its menus and commands ----------
    // A click on a tree node: a translation fills the object, type-code and
    // data-code lists; with LastMouseButton 2 (right) the translation menu
    // opens, on a client only from user level 1.
    void TreeView_Translations_NodeClick(const QModelIndex& node);
    // The station selected a node again after a reload: the same fill,
    // without a mouse button and so without a menu.
    void TranslationNodeClickFromCode(const std::string& fullPath);
    // A click on a row of the object list (its row in the list's model):
    // the object becomes the chosen one; a right click opens its menu.
    void ListView_IDCodes_ItemClick(int row);
    void ListView_IDCodes_ColumnClick(int column);
    void ListView_Types_ColumnClick(int column);
    // Edit > Reload translations (also the toolbar's Update button).
    void Menu_Update_Click();
    // The translation menu: prepared as it opens; its one entry edits the
    // file of the tab shown (also the toolbar's EditIDCodes and EditTypes).
    void Menu_Popup_Translation_Click();
    void Menu_Popup_Translation_Edit_Click();
    // The object menu and its service submenu, prepared as they open, and
    // their commands.
    void Menu_Popup_IDCode_Click();
    void Menu_Popup_IDCode_Service_Click();
    void Menu_Popup_IDCode_Service_InUse_Click();
    void Menu_Popup_IDCode_Service_Period_Click();
    void Menu_Popup_IDCode_Service_LoggingOnly_Click(int index);
    void Menu_Popup_IDCode_ResetAliveTestTimer_Click();
    void Menu_Popup_IDCode_Comments_Click();
    void Menu_Popup_IDCode_Edit_Click();
    void Menu_Popup_IDCode_SpecificTypeCodes_Click(int index);
    void Menu_Popup_IDCode_SpecificSIAContactIDCodes_Click(int index);

    // ---- controls -------------------------------------------------------------
    QToolBar* Toolbar = nullptr;
    QAction* toolbarButton(const std::string& key) const;
    QPlainTextEdit* Text_AlarmInfo = nullptr;
    // Over everything else while alarms are refused or wait to be written
    // for want of room (a full disk).
    QLabel* Label_AlarmsHeld = nullptr;
    QTabWidget* SSTab = nullptr;
    AlarmListView* ListView_Unacked = nullptr;
    AlarmListView* ListView_Acked = nullptr;
    SysLogListView* ListView_SysLog = nullptr;
    // The debug panel's controls on tab 3 are the DebugPanelControls this
    // window carries.
    QTreeView* TreeView_Translations = nullptr;
    QTreeView* ListView_IDCodes = nullptr;
    QTreeView* ListView_Types = nullptr;
    QTreeView* ListView_DataCodes = nullptr;
    QSystemTrayIcon* TrayArea = nullptr;

    // Menu bar: File, Simulate, View, Edit, Help.
    QMenu* Menu_File = nullptr;
    QAction* Menu_File_Login = nullptr;
    QAction* Menu_File_Logout = nullptr;
    QAction* Menu_Del17 = nullptr;
    QAction* Menu_AckAll = nullptr;
    QAction* Menu_File_SoundStop = nullptr;
    QAction* Menu_ShowLast = nullptr;
    QAction* Menu_SetClock = nullptr;
    QAction* Menu_Del1 = nullptr;
    QAction* Menu_File_Print = nullptr;
    QAction* Menu_File_Setup = nullptr;
    QAction* Menu_Del18 = nullptr;
    QAction* Menu_Exit = nullptr;
    QMenu* Menu_Simulate = nullptr;
    QAction* Menu_SimAlarm = nullptr;
    QAction* Menu_Sim100Alarms = nullptr;
    QAction* Menu_LoadEvents = nullptr;
    QMenu* Menu_Show = nullptr;
    QAction* Menu_Show_SysLog = nullptr;
    QAction* Menu_Show_Debug = nullptr;
    QAction* Menu_Show_IdCodes = nullptr;
    QAction* Menu_Show_Types = nullptr;
    QAction* Menu_Show_DataCodes = nullptr;
    QAction* Menu_Del4 = nullptr;
    QMenu* Menu_Show_Map = nullptr;
    // The map list (windows/MapsMenu.h); Menu_Show_Maps_Click(i) opens entry i.
    std::vector<QAction*> Menu_Show_Maps;
    QAction* Menu_Show_TabAutomatic = nullptr;
    QMenu* Menu_Edit = nullptr;
    QAction* Menu_Update = nullptr;
    QAction* Menu_Del5 = nullptr;
    QAction* Menu_Edit_PrinterFont = nullptr;
    QAction* Menu_Edit_SelectAll = nullptr;
    QMenu* Menu_Help = nullptr;
    QAction* Menu_Help_About = nullptr;
    // Context menus of the alarm lists.
    QMenu* Menu_Popup_Unacked = nullptr;
    QAction* Menu_Popup_Unacked_Comments = nullptr;
    QAction* Menu_Popup_Unacked_Copy = nullptr;
    QAction* Menu_Popup_Unacked_Print = nullptr;
    QAction* Menu_Popup_Unacked_Close = nullptr;
    QMenu* Menu_Popup_Acked = nullptr;
    QAction* Menu_Popup_Acked_Comments = nullptr;
    QAction* Menu_Popup_Acked_Copy = nullptr;
    QAction* Menu_Popup_Acked_Print = nullptr;
    QAction* Menu_Popup_Acked_Archive = nullptr;
    // Context menus of the translation panel.
    QMenu* Menu_Popup_Translation = nullptr;
    QAction* Menu_Popup_Translation_Edit = nullptr;
    QMenu* Menu_Popup_IDCode = nullptr;
    QMenu* Menu_Popup_IDCode_Service = nullptr;
    QAction* Menu_Popup_IDCode_Service_InUse = nullptr;
    QAction* Menu_Popup_IDCode_Service_Period = nullptr;
    // Element 0 logging only without end, 1..n the durations of
    // ServiceIntervals, n + 1 the object's current period (it ends the period now).
    std::vector<QAction*> Menu_Popup_IDCode_Service_LoggingOnly;
    QAction* Menu_Popup_IDCode_Comments = nullptr;
    QAction* Menu_Popup_IDCode_Edit = nullptr;
    QMenu* Menu_Popup_IDCode_SpecificTypeCode_Edit = nullptr;
    std::vector<QAction*> Menu_Popup_IDCode_SpecificTypeCodes;
    QMenu* Menu_Popup_IDCode_SpecificSIAContactIDCode_Edit = nullptr;
    std::vector<QAction*> Menu_Popup_IDCode_SpecificSIAContactIDCodes;
    QAction* Menu_Popup_IDCode_ResetAliveTestTimer = nullptr;

    // The floating windows, made by LoadFloatingWindows when the settings
    // ask for them.
    SysLogBox* sysLogBox() const { return m_sysLogBox; }
    QPointer<orvane::DebugBox> DebugBox;
    SplashBox* splashBox() const { return m_splash; }
    AboutBox* aboutBox() const { return m_about; }

    // Shift state (1 Shift, 2 Ctrl, 4 Alt) of the last mouse press on the
    // tab strip.
    int LastTabMouseShift = 0;
    // The last mouse press on an alarm list, the translation tree or the
    // object list: its button (1 left, 2 right; 0 for the keyboard) and
    // shift state, and whether it missed every row of an alarm list (until
    // a row click clears it).
    int LastMouseButton = 0;
    int LastMouseShift = 0;
    bool NoListItemHit = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildDebugPanel(QWidget* page);
    void buildTranslationPanel();
    void buildToolbar();
    void buildFileMenu();
    void buildSimulateMenu();
    void buildShowMenu();
    void buildEditMenu();
    void buildHelpMenu();
    void buildAlarmPopupMenus();
    // The translation panel's menus, list models and clicks
    // (TranslationPanel.cpp).
    void buildTranslationMenus();
    void connectTranslationPanel();
    void applyTranslationPanelSettings();
    // Keeps the data-code column widths of the kind the list was made for.
    void saveDataCodeColumnWidths(std::optional<int16_t> kind);
    void restoreDataCodeColumnWidths();
    // The code entries of the object menu: element i of a code array is
    // made when missing, the surplus removed from the end (element 0 stays).
    QAction* codeEntry(QMenu* menu, std::vector<QAction*>& entries, size_t i, bool dataCodes);
    void trimCodeEntries(QMenu* menu, std::vector<QAction*>& entries, size_t keep);
    void editObjectText(const std::string& code);
    void updateSetServiceButton();
    void applySettings();
    void layoutClientArea();
    void layoutDebugPanel();
    void layoutTranslationPage(QWidget* page);
    void fitLastColumns();
    void updateSysLogCharsPerRow();
    void makeTabCurrent(int tab);
    // A View menu item whose tab is switched on or off (and made current);
    // alsoSet takes the new check too.
    void toggleTab(QAction* item, bool& check, int tab, bool* alsoSet = nullptr);
    // A View menu item of a floating window, which is shown or hidden.
    void toggleFloatingWindow(QAction* item, bool& check, QWidget* window);
    void showNearestVisibleTab();
    // The toolbar again once the events of this turn are handled: a
    // selection that changes row by row recomputes it once.
    void calcToolBarSoon();
    void setStatusText(const std::string& text);
    AlarmListView* alarmList(int listIndex) const;
    // Stand-alone stations and servers always; a client from user level 1.
    bool alarmCommandsAllowed() const;
    // Runs a command that asks first with the window disabled.
    void whileDisabled(const std::function<void()>& command);
    QString tabCaption(int tab) const;

    QWidget* m_client = nullptr;
    std::array<QWidget*, TabCount> m_pages{};
    std::map<std::string, QAction*> m_toolbarButtons;
    DebugPanel* m_debugPanel = nullptr;
    QMenu* m_showMapButtonMenu = nullptr;
    ListSortModel* m_idCodeSort = nullptr;
    ListSortModel* m_typeSort = nullptr;
    // Where the next context menu of the panel opens (the mouse, or the
    // row the keyboard's menu key was pressed on).
    QPoint m_menuAt;
    // The translation file kind last edited (0 ID codes, 1 type codes, 2
    // data codes); a tab without a kind keeps it.
    int16_t m_fileTypeToEdit = 0;
    std::vector<MapsMenuEntry> m_maps;
    SysLogBox* m_sysLogBox = nullptr;
    SplashBox* m_splash = nullptr;
    QPointer<AboutBox> m_about;
    bool m_firstActivationDone = false;
    bool m_minimizeSwitch = false;
    bool m_inTabClick = false;
    bool m_toolBarDue = false;
    bool m_roomNoticeDue = false;
    // A key is being pressed in the translation tree: a node it makes
    // current is chosen as a click would choose it.
    bool m_treeKeyDown = false;
};

} // namespace orvane
