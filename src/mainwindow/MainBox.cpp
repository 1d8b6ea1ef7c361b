#include "mainwindow/MainBox.h"

#include "alarms/AlarmViews.h"
#include "alarms/EventStore.h"
#include "alarms/PagePrinter.h"
#include "alarms/Simulation.h"
#include "alarms/cAlarm.h"
#include "alarms/cTranslate.h"
#include "alarms/cIDCode.h"
#include "app/MainLoop.h"
#include "app/ServiceLog.h"
#include "app/Station.h"
#include "alarms/WindowServices.h"
#include "editors/Openers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "mainwindow/AlarmListView.h"
#include "mainwindow/ColumnWidths.h"
#include "mainwindow/DebugPanel.h"
#include "widgetsupport/FormPosition.h"
#include "mainwindow/ImageLists.h"
#include "mainwindow/ListViews.h"
#include "mainwindow/LoginBox.h"
#include "mainwindow/ShiftState.h"
#include "mainwindow/SplashBox.h"
#include "mainwindow/SysLogBox.h"
#include "mainwindow/WidgetServices.h"
#include "widgetsupport/Twips.h"
#include "foundation/Helpers.h"
#include "foundation/MessageBox.h"
#include "foundation/Settings.h"
#include "lists/AlarmCommands.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListPrint.h"
#include "lists/AlarmListViews.h"
#include "lists/DebugListModel.h"
#include "lists/SystemLogModel.h"
#include "lists/TranslationLists.h"
#include "lists/TranslationTreeModel.h"
#include "network/StationClient.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"
#include "ports/cPort.h"
#include "windows/DetailWindows.h"
#include "windows/MapsMenu.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

QString QLanguageText(int id) { return fromCp1252(GetLanguageText(id)); }

// The design caption of tab 6 and its View menu item, the one caption the
// language file does not give.
const char* const DataCodesCaption = "Event types";

// Twips of the window's design.
constexpr double DesignWidth = 15360, DesignHeight = 10500;
constexpr double PageMarginX = 50, PageMarginY = 40;
constexpr double TreeMinWidth = 2000;
constexpr double AlarmColumnFloor = 200;
constexpr double LastColumnMargin = 350;

// The debug panel's controls under its list, in twips.
constexpr double ButtonHeight = 315, PortBoxHeight = 400;
const DebugPanelGeometry kDebugPanel{{120, 1395}, {1560, 1395}, {3120, 1995}, {5160, 2235}, {7440, 2595},
                                     {10080, 2595}, {12780, 675}, {13560, 1875}, PortBoxHeight, ButtonHeight, 225, 288};

// The main window's client area: lays itself out through the window.
class ClientArea : public QWidget {
public:
    ClientArea(MainBox* box) : QWidget(box), m_box(box) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_box->Form_Resize();
    }

private:
    MainBox* m_box;
};

Station* currentStation() { return Station::current(); }

int buttonNumber(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 1;
    }
}

// Connects a menu item to its command and offers it.
void command(QAction* item, QObject* context, const std::function<void()>& run)
{
    item->setEnabled(true);
    QObject::connect(item, &QAction::triggered, context, [run] { run(); });
}

// An item of a part of the window that another panel provides, found by its
// design name; nothing happens while that panel has not made it.
void triggerNamed(const QObject* window, const char* name)
{
    if (QAction* a = window->findChild<QAction*>(name); a && a->isEnabled())
        a->trigger();
}

QAction* separator(QMenu* menu)
{
    QAction* a = menu->addSeparator();
    return a;
}

// A menu item whose command is attached by other parts of the window; until
// then it is shown disabled so that it promises nothing.
QAction* item(QMenu* menu, const char* name, const QString& caption)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setEnabled(false);
    return a;
}

} // namespace

MainBox::MainBox(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("MainBox");
    setWindowIcon(ProgramIcon());
    resize(TwipsToPixelsX(DesignWidth, this), TwipsToPixelsY(DesignHeight, this));
    buildControls();
    buildToolbar();
    buildFileMenu();
    buildSimulateMenu();
    buildShowMenu();
    buildEditMenu();
    buildHelpMenu();
    buildAlarmPopupMenus();
    buildTranslationMenus();
    UpdateMainCaption();
    // Every change of the current tab, by the operator or by code, runs
    // the tab change.
    connect(SSTab, &QTabWidget::currentChanged, this, [this](int) { SSTab_Click(-1); });
}

MainBox::~MainBox()
{
    // The services must not reach a window that is gone.
    if (Station* st = currentStation()) {
        if (st->SelectNewAlarmRow)
            st->SelectNewAlarmRow = nullptr;
        if (st->MainLoop) {
            st->MainLoop->RepaintAlarmList = nullptr;
            st->MainLoop->DebugPanelChanged = nullptr;
        }
    }
    delete m_splash;
    delete m_about;
    delete m_sysLogBox;
    delete DebugBox;
}

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

void MainBox::buildControls()
{
    Station& st = station();
    m_client = new ClientArea(this);
    m_client->setObjectName("ClientArea");
    setCentralWidget(m_client);

    Text_AlarmInfo = new QPlainTextEdit(m_client);
    Text_AlarmInfo->setObjectName("Text_AlarmInfo");
    Text_AlarmInfo->setReadOnly(true);
    // Its height is the lines of its template: no frame, no scroll bars.
    Text_AlarmInfo->setFrameShape(QFrame::NoFrame);
    Text_AlarmInfo->document()->setDocumentMargin(2);
    Text_AlarmInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text_AlarmInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text_AlarmInfo->setVisible(false);

    SSTab = new QTabWidget(m_client);
    SSTab->setObjectName("SSTab");
    SSTab->setTabPosition(QTabWidget::South);
    SSTab->tabBar()->installEventFilter(this);
    for (int t = 0; t < TabCount; ++t) {
        m_pages[size_t(t)] = new QWidget;
        m_pages[size_t(t)]->setObjectName(QString("SSTab_Page%1").arg(t));
    }

    auto fill = [this](int tab, QWidget* list) {
        auto* layout = new QVBoxLayout(m_pages[size_t(tab)]);
        layout->setContentsMargins(TwipsToPixelsX(PageMarginX, this), TwipsToPixelsY(PageMarginY, this),
                                   TwipsToPixelsX(PageMarginX, this), TwipsToPixelsY(PageMarginY, this));
        layout->addWidget(list);
    };

    ListView_Unacked = new AlarmListView(st.ListView_Unacked.get(), "ListView_Unacked");
    ListView_Acked = new AlarmListView(st.ListView_Acked.get(), "ListView_Acked");
    for (AlarmListView* list : {ListView_Unacked, ListView_Acked}) {
        list->alarmModel()->setIconPictures(AlarmRowPictures());
        connect(list, &AlarmListView::mouseDown, this,
                [this, list](Qt::MouseButton b, Qt::KeyboardModifiers m) {
                    ListView_MouseDown(list->listIndex(), buttonNumber(b), ShiftState(m));
                });
        connect(list, &AlarmListView::rowClicked, this,
                [this, list](const std::string& key) { ListView_ItemClick(list->listIndex(), key); });
        connect(list, &AlarmListView::listClicked, this, [this, list] { ListView_Click(list->listIndex()); });
        connect(list, &AlarmListView::listDoubleClicked, this, [this, list] { ListView_DblClick(list->listIndex()); });
        list->KeyDown = [this, list](QKeyEvent* e) {
            const int index = list->listIndex();
            if (index == 0 && e->key() == Qt::Key_Delete && ListView_Unacked_KeyDown(46, ShiftState(e->modifiers())))
                return true;
            if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
                return ListView_KeyPress(index, 13);
            if (e->key() == Qt::Key_Escape)
                return ListView_KeyPress(index, 27);
            return false;
        };
    }
    fill(TabUnacked, ListView_Unacked);
    fill(TabAcked, ListView_Acked);

    ListView_SysLog = new SysLogListView(st.SysLogList.get());
    ListView_SysLog->setCaptions({QLanguageText(945), QLanguageText(946), QLanguageText(947)});
    ListView_SysLog->header()->installEventFilter(this);
    fill(TabSysLog, ListView_SysLog);

    buildDebugPanel(m_pages[TabDebug]);
    buildTranslationPanel();

    SSTab->addTab(m_pages[TabUnacked], QLanguageText(900));
    SSTab->addTab(m_pages[TabAcked], QLanguageText(901));
    SSTab->addTab(m_pages[TabSysLog], QLanguageText(902));
    SSTab->addTab(m_pages[TabDebug], QLanguageText(903));
    SSTab->addTab(m_pages[TabIDCodes], QLanguageText(904));
    SSTab->addTab(m_pages[TabTypes], QLanguageText(905));
    SSTab->addTab(m_pages[TabDataCodes], QString::fromLatin1(DataCodesCaption));
}

void MainBox::buildDebugPanel(QWidget* page)
{
    page->installEventFilter(this);
    static_cast<DebugPanelControls&>(*this) = MakeDebugPanelControls(
        page, {QLanguageText(970), QLanguageText(971), QLanguageText(972), QLanguageText(973)});
    MainLoopState& loop = mainLoop();
    // The main window's countdowns run in the station's fast timer.
    m_debugPanel =
        new DebugPanel(this, *this, {&loop.DebugExtendedMode, &loop.DebugPanelTimeout, &loop.DebugIgnoreResponseTime},
                       true, [this] { CalcVisibility(); }, this);
}

void MainBox::buildTranslationPanel()
{
    Station& st = station();
    TreeView_Translations = new QTreeView;
    TreeView_Translations->setObjectName("TreeView_Translations");
    TreeView_Translations->setModel(&TranslationTree(st));
    TreeView_Translations->setHeaderHidden(true);
    TreeView_Translations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView_Translations->setIconSize(QSize(14, 14));

    // The object and type-code lists sort by header clicks in a proxy; the
    // data-code list keeps the file's order.
    TranslationListModels& lists = TranslationLists(st);
    m_idCodeSort = new ListSortModel(this);
    m_idCodeSort->setSourceModel(&lists.IDCodes);
    m_typeSort = new ListSortModel(this);
    m_typeSort->setSourceModel(&lists.Types);

    auto list = [](const char* name, QAbstractItemModel* model) {
        auto* view = new QTreeView;
        view->setObjectName(name);
        view->setModel(model);
        SetupReportList(view, std::nullopt);
        return view;
    };
    ListView_IDCodes = list("ListView_IDCodes", m_idCodeSort);
    ListView_Types = list("ListView_Types", m_typeSort);
    ListView_DataCodes = list("ListView_DataCodes", &lists.DataCodes);
    const std::pair<int, QTreeView*> pages[] = {
        {TabIDCodes, ListView_IDCodes}, {TabTypes, ListView_Types}, {TabDataCodes, ListView_DataCodes}};
    for (const auto& [tab, view] : pages) {
        QWidget* page = m_pages[size_t(tab)];
        auto* layout = new QHBoxLayout(page);
        layout->setContentsMargins(TwipsToPixelsX(PageMarginX, this), TwipsToPixelsY(PageMarginY, this),
                                   TwipsToPixelsX(PageMarginX, this), TwipsToPixelsY(PageMarginY, this));
        layout->setSpacing(TwipsToPixelsX(50, this));
        layout->addWidget(view, 1);
        page->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    TreeView_Translations->viewport()->installEventFilter(this);
    // The tree starts on the ID-code tab; CalcVisibility moves it to the
    // translation tab shown.
    static_cast<QHBoxLayout*>(m_pages[TabIDCodes]->layout())->insertWidget(0, TreeView_Translations);
    connectTranslationPanel();
}

void MainBox::buildToolbar()
{
    Toolbar = new QToolBar(this);
    Toolbar->setObjectName("Toolbar");
    Toolbar->setMovable(false);
    Toolbar->setFloatable(false);
    Toolbar->setIconSize(QSize(32, 32));
    addToolBar(Qt::TopToolBarArea, Toolbar);
    const QStyle* s = style();
    struct Button {
        const char* key;
        QStyle::StandardPixmap picture;
        int tip;
        bool separatorBefore;
    };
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
        const std::string key = b.key;
        connect(a, &QAction::triggered, this, [this, key] { Toolbar_ButtonClick(key); });
    }
    m_toolbarButtons["ShowLast"]->setCheckable(true);
    // The map button's arrow offers the maps of the View menu's map list.
    m_showMapButtonMenu = new QMenu(this);
    m_showMapButtonMenu->setObjectName("Toolbar_ShowMap_Menu");
    m_toolbarButtons["ShowMap"]->setMenu(m_showMapButtonMenu);
    if (auto* button = qobject_cast<QToolButton*>(Toolbar->widgetForAction(m_toolbarButtons["ShowMap"])))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    // Update and ShowMap are offered always; the others follow CalcToolBar.
    m_toolbarButtons["Update"]->setEnabled(true);
    m_toolbarButtons["ShowMap"]->setEnabled(true);
    Toolbar->setVisible(false);
}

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
    for (QAction* a : {Menu_File_Login, Menu_File_Logout, Menu_Del17})
        a->setVisible(false);
    command(Menu_File_Login, this, [this] { Menu_File_Login_Click(); });
    command(Menu_File_Logout, this, [this] { Menu_File_Logout_Click(); });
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
    connect(Menu_ShowLast, &QAction::triggered, this, [this] {
        // The check follows the handler, not Qt's own toggle.
        Menu_ShowLast->setChecked(!Menu_ShowLast->isChecked());
        Menu_ShowLast_Click();
    });
    separator(Menu_File);
    Menu_SetClock = item(Menu_File, "Menu_SetClock", QLanguageText(204));
    command(Menu_SetClock, this, [this] { Menu_SetClock_Click(); });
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
    Menu_Del5 = separator(Menu_Edit);
    connect(Menu_Edit, &QMenu::aboutToShow, this, &MainBox::Menu_Edit_Click);
    Menu_Edit_PrinterFont = item(Menu_Edit, "Menu_Edit_PrinterFont", QLanguageText(504));
    command(Menu_Edit_PrinterFont, this, [this] { Menu_Edit_PrinterFont_Click(); });
    separator(Menu_Edit);
    Menu_Edit_SelectAll = item(Menu_Edit, "Menu_Edit_SelectAll", QLanguageText(505));
    Menu_Edit_SelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    command(Menu_Edit_SelectAll, this, [this] { Menu_Edit_SelectAll_Click(); });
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
// Start-up
// ---------------------------------------------------------------------------

void MainBox::LoadFloatingWindows()
{
    Station& st = station();
    if (st.FloatingSysLogWindow && !m_sysLogBox) {
        m_sysLogBox = new SysLogBox(st.SysLogList.get());
        m_sysLogBox->ListView_SysLog->setCaptions({QLanguageText(945), QLanguageText(946), QLanguageText(947)});
        m_sysLogBox->ListView_SysLog->header()->installEventFilter(this);
        m_sysLogBox->installEventFilter(this);
        // The main window's own list keeps its design headers.
        ListView_SysLog->setCaptions({"Date", "Time", "Text"});
        m_sysLogBox->show();
    }
    if (st.FloatingDebugWindow && !DebugBox) {
        DebugBox = new orvane::DebugBox;
        DebugBox->show();
    }
}

void MainBox::applySettings()
{
    Station& st = station();
    // Toolbar, menus and their checks.
    Toolbar->setVisible(st.ToolBar);
    Menu_Show_SysLog->setChecked(st.Menu_Show_SysLog);
    Menu_Show_Debug->setChecked(st.Menu_Show_Debug);
    Menu_Show_IdCodes->setChecked(st.Menu_Show_IdCodes);
    Menu_Show_Types->setChecked(st.Menu_Show_Types);
    Menu_Show_DataCodes->setChecked(st.Menu_Show_DataCodes);
    Menu_Show_TabAutomatic->setChecked(st.Menu_Show_TabAutomatic);
    Menu_ShowLast->setChecked(st.AlwaysShowLastAlarm);
    Menu_Simulate->menuAction()->setVisible(st.Menu_Simulate);
    Menu_Edit->menuAction()->setVisible(st.AllowEdit);
    for (QAction* a : {Menu_File_Login, Menu_File_Logout, Menu_Del17})
        a->setVisible(st.IsNetworkClient);
    for (QAction* a : {Menu_Update, Menu_Del5})
        a->setVisible(!st.IsNetworkClient);
    // The map list of the View menu (also the toolbar map button's).
    m_maps = BuildMapsMenuEntries();
    FillMapsMenu(*Menu_Show_Map, m_maps);
    Menu_Show_Maps.clear();
    for (QAction* a : Menu_Show_Map->actions())
        Menu_Show_Maps.push_back(a);
    Menu_Show_Map->menuAction()->setVisible(MapsMenuVisible(m_maps));
    Menu_Del4->setVisible(MapsMenuVisible(m_maps));
    // The toolbar map button's items: item i (from 1) is map list entry i - 1.
    m_showMapButtonMenu->clear();
    for (size_t i = 0; i < Menu_Show_Maps.size(); ++i) {
        QAction* a = m_showMapButtonMenu->addAction(Menu_Show_Maps[i]->text());
        connect(a, &QAction::triggered, this, [this, i] { Toolbar_ButtonMenuClick("ShowMap", int(i) + 1); });
    }
    bool googol = false;
    for (const auto& port : st.PortCollection)
        googol = googol || (port && port->m_MessageFormat == 1);
    Menu_SetClock->setVisible(googol);
    Menu_Del1->setVisible(googol);

    // Lists: selection, background, colours, pictures, tooltips.
    for (AlarmListView* list : {ListView_Unacked, ListView_Acked}) {
        SetupReportList(list, st.ListBackColor);
        list->setSelectionBehavior(st.FullRowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    }
    ApplyAlarmListLook(st);
    SysLogListView* sysLog = m_sysLogBox ? m_sysLogBox->ListView_SysLog : ListView_SysLog;
    SetupReportList(sysLog, st.ListBackColor);
    sysLog->setSelectionMode(QAbstractItemView::SingleSelection);
    for (QTreeView* list : {ListView_IDCodes, ListView_Types, ListView_DataCodes})
        SetupReportList(list, st.ListBackColor);
    if (st.ListBackColor) {
        for (QWidget* w : {static_cast<QWidget*>(TreeView_Translations), static_cast<QWidget*>(List_Debug)}) {
            QPalette p = w->palette();
            p.setColor(QPalette::Base, QColor::fromRgb(QRgb(*st.ListBackColor)));
            w->setPalette(p);
        }
    }
    SetTextColours(List_Debug, st.DebugForeColor, st.DebugBackColor);
    TranslationTree(st).setImagePictures(st.ViewAliveTestStatusInTree ? ListPictures() : std::vector<QIcon>{});

    // The status text box: font and colours when set.
    QFont font = Text_AlarmInfo->font();
    if (!st.FontName.empty())
        font.setFamily(fromCp1252(st.FontName));
    if (st.StatusBarFontSize && *st.StatusBarFontSize > 0)
        font.setPointSizeF(double(*st.StatusBarFontSize));
    Text_AlarmInfo->setFont(font);
    SetTextColours(Text_AlarmInfo, st.StatusBarForeColor, st.StatusBarBackColor);

    // The debug panel in use is this window's unless it floats.
    if (st.FloatingDebugWindow && !DebugBox)
        DebugBox = new orvane::DebugBox;
    if (st.FloatingDebugWindow) {
        DebugBox->panel().TakeOverTrace();
        DebugBox->CalcVisibility();
        DebugBox->Form_Resize();
    } else {
        m_debugPanel->TakeOverTrace();
    }

    // The printer starts with the font of the settings.
    if (PagePrinterDevice* printer = pagePrinterDevice())
        ApplyPrinterFont(*printer, st.PrinterFontName, st.PrinterFontBold, st.PrinterFontItalic, st.PrinterFontSize);

    // Column widths: the alarm lists from their sections, the others raised
    // to the smallest column width.
    SetAlarmListColumnWidths(ListView_Unacked, "ListView_Unacked");
    SetAlarmListColumnWidths(ListView_Acked, "ListView_Acked");
    RestoreColumnWidths(sysLog, "ListView_SysLog", st.MinColumnWidth);
    RestoreColumnWidths(ListView_IDCodes, "ListView_IDCodes", st.MinColumnWidth);
    RestoreColumnWidths(ListView_Types, "ListView_Types", st.MinColumnWidth);
    applyTranslationPanelSettings();
}

void MainBox::FinishStartup(bool topMost, bool maximize, bool minimize)
{
    Station& st = station();
    applySettings();
    m_minimizeSwitch = minimize;
    RestoreFormPosition(this, "MainBox", 0);
    if (topMost)
        SetTopMost(this, true);
    SSTab->setCurrentIndex(TabUnacked);
    CalcVisibility();
    Text_AlarmInfo->setVisible(st.ViewAlarmStatusBar && SSTab->currentIndex() <= TabAcked);
    if (st.IsNetworkClient)
        SetEditButtonsByUserLevel();
    CalcToolBar();
    UpdateMainCaption();
    // The window opens centred at its stored size unless it opens maximized;
    // /MINIMIZE wins over /MAXIMIZE.
    if (!maximize)
        CenterForm(this);
    if (minimize)
        showMinimized();
    else if (maximize)
        showMaximized();
    else
        show();
}

void MainBox::ShowTrayIcon(const std::string& toolTip)
{
    if (TrayArea)
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Minimizing then keeps the window in the task bar: without a tray
        // icon there would be no way back to a hidden window.
        WriteLog("No system tray on this desktop: the main window stays an ordinary window (ShowInTaskBar=0 has "
                 "no effect)",
                 LogWarning);
        return;
    }
    TrayArea = new QSystemTrayIcon(ProgramIcon(), this);
    TrayArea->setObjectName("TrayArea");
    TrayArea->setToolTip(fromCp1252(toolTip));
    connect(TrayArea, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            TrayArea_DblClick();
    });
    TrayArea->show();
}

void MainBox::InstallServices()
{
    Station& st = station();
    const QPointer<MainBox> self(this);
    st.SelectNewAlarmRow = [self](const std::string& key) {
        if (self)
            self->SelectNewAlarmRow(key);
    };
    MainLoopState& loop = mainLoop();
    loop.RepaintAlarmList = [self](int listIndex) {
        if (self)
            (listIndex == 1 ? self->ListView_Acked : self->ListView_Unacked)->viewport()->update();
    };
    loop.DebugPanelChanged = [self] {
        if (!self)
            return;
        self->m_debugPanel->FollowPortControls();
        self->CalcVisibility();
    };
    if (st.IsNetworkClient) {
        // The client's login window and logout; nothing changes here on a
        // logout: the server's answer logs the user out.
        ShowLoginBox = [self] {
            if (self)
                OpenLoginBox(self);
        };
        SendLogout = [] {
            if (StationClient* client = stationClient())
                client->SendLogout();
        };
        SetClientWindows(std::make_shared<WidgetClientWindows>(this));
    }
}

// ---------------------------------------------------------------------------
// Shut-down
// ---------------------------------------------------------------------------

void MainBox::SaveWindowPosition() { SaveFormPosition(this, "MainBox"); }

void MainBox::SaveListColumnWidths()
{
    SaveColumnWidths(ListView_Unacked, "ListView_Unacked", true);
    SaveColumnWidths(ListView_Acked, "ListView_Acked", true);
    SaveColumnWidths(ListView_SysLog, "ListView_SysLog", false);
    // The list in use is written last, so its widths stand.
    SaveColumnWidths(m_sysLogBox ? m_sysLogBox->ListView_SysLog : ListView_SysLog, "ListView_SysLog", false);
    SaveColumnWidths(ListView_IDCodes, "ListView_IDCodes", false);
    SaveColumnWidths(ListView_Types, "ListView_Types", false);
}

void MainBox::CloseFloatingWindows()
{
    if (m_sysLogBox)
        m_sysLogBox->unload();
    if (DebugBox)
        DebugBox->unload();
}

void MainBox::CloseOtherWindows()
{
    if (m_splash)
        m_splash->close();
    if (m_about)
        m_about->close();
    if (TrayArea)
        TrayArea->hide();
}

// ---------------------------------------------------------------------------
// Recompute
// ---------------------------------------------------------------------------

void MainBox::CalcVisibility()
{
    Station& st = station();
    const int t = SSTab->currentIndex();
    // Tab headers.
    SSTab->setTabVisible(TabUnacked, true);
    SSTab->setTabVisible(TabAcked, true);
    SSTab->setTabVisible(TabSysLog, Menu_Show_SysLog->isChecked() && !st.FloatingSysLogWindow);
    SSTab->setTabVisible(TabDebug, Menu_Show_Debug->isChecked() && !st.FloatingDebugWindow);
    SSTab->setTabVisible(TabIDCodes, Menu_Show_IdCodes->isChecked());
    SSTab->setTabVisible(TabTypes, Menu_Show_Types->isChecked());
    SSTab->setTabVisible(TabDataCodes, Menu_Show_DataCodes->isChecked());
    if (SSTab->currentIndex() != t || !SSTab->isTabVisible(t)) {
        // Hiding the current tab made another current (its tab change has
        // run this again); nothing more to do here.
        if (!SSTab->isTabVisible(SSTab->currentIndex()))
            showNearestVisibleTab();
        return;
    }

    // Page controls.
    ListView_Unacked->setVisible(t == TabUnacked);
    ListView_Acked->setVisible(t == TabAcked);
    ListView_SysLog->setVisible(t == TabSysLog);
    List_Debug->setVisible(t == TabDebug);
    const bool translations = t == TabIDCodes || t == TabTypes || t == TabDataCodes;
    if (translations) {
        auto* layout = static_cast<QHBoxLayout*>(m_pages[size_t(t)]->layout());
        if (TreeView_Translations->parentWidget() != m_pages[size_t(t)])
            layout->insertWidget(0, TreeView_Translations);
        layoutTranslationPage(m_pages[size_t(t)]);
    }
    TreeView_Translations->setVisible(translations);
    ListView_IDCodes->setVisible(t == TabIDCodes);
    ListView_Types->setVisible(t == TabTypes);
    ListView_DataCodes->setVisible(t == TabDataCodes);
    const bool statusShown = (t == TabUnacked || t == TabAcked) && st.ViewAlarmStatusBar;
    Text_AlarmInfo->setVisible(statusShown);
    if (translations)
        TreeView_Translations->setFocus();

    // The status text of the list shown.
    if (t == TabUnacked || t == TabAcked) {
        AlarmListView* list = t == TabUnacked ? ListView_Unacked : ListView_Acked;
        const std::string key = list->firstSelectedKey();
        if (!key.empty())
            ShowAlarmInfoText(t, key);
        else
            setStatusText({});
    }

    // The debug panel.
    const bool extended = mainLoop().DebugExtendedMode;
    const bool debugShown = List_Debug->isVisibleTo(m_pages[TabDebug]);
    Command_Debug_Clear->setVisible(debugShown);
    Command_Debug_Save->setVisible(debugShown);
    Combo_Debug_Ports->setVisible(extended);
    Combo_Debug_Message->setVisible(extended);
    for (QCheckBox* box : Check_Debug_Port)
        box->setVisible(!box->text().isEmpty() && debugShown);
    Command_Debug_Send->setVisible(extended);
    Check_Debug_IgnoreResponse->setVisible(extended);
    m_debugPanel->SyncIgnoreState();
}

void MainBox::CalcToolBar()
{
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

    toolbarButton("CloseAll")->setEnabled(t == TabUnacked && unacked.rows() > 0);
    toolbarButton("CloseAlarm")->setEnabled(t == TabUnacked && unackedSelected);
    toolbarButton("SoundStop")->setEnabled(st.AlarmSoundState == 3 || st.AlarmSoundState == 4);
    QAction* showLast = toolbarButton("ShowLast");
    showLast->setEnabled(true);
    const bool pressed = Menu_Show_TabAutomatic->isChecked() && Menu_ShowLast->isChecked();
    showLast->setChecked(pressed);
    showLast->setIcon(style()->standardIcon(pressed ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
    toolbarButton("PrintSelected")->setEnabled((t == TabUnacked || t == TabAcked) && (unackedSelected || ackedSelected));
    toolbarButton("ShowComments")
        ->setEnabled((t == TabUnacked && unackedSelected && !st.LastSelectedUnackedItem.empty()) ||
                     (t == TabAcked && ackedSelected && !st.LastSelectedAckedItem.empty()) ||
                     (t == TabIDCodes && objectSelected));
    toolbarButton("EditIDCodes")->setEnabled(t == TabIDCodes && translationNode);
    toolbarButton("EditTypes")->setEnabled(t == TabTypes && translationNode);
    toolbarButton("SetService")->setEnabled(t == TabIDCodes && translationNode);
}

void MainBox::UpdateMainCaption()
{
    const Station* st = currentStation();
    std::string title = GetLanguageText(100) + " - " + GetLanguageText(1003) + " " + OrvaneVersion;
    if (st && st->IsNetworkClient) {
        if (st->NetworkDisconnected)
            title += " - DISCONNECTED !";
        else if (st->UserLevel > 0)
            title += " (" + st->LoggedInUserName + "/" + st->LoggedInUserInitials + " " + GetLanguageText(1066) +
                     " " + st->ServerAddress + ")";
        else
            title += " ([" + GetLanguageText(1093) + "] " + GetLanguageText(1066) + " " + st->ServerAddress + ")";
    } else if (st && st->IsNetworkServer) {
        title += " (" + GetLanguageText(1067) + " " + Str(CountConnectedNetworkClients()) + " " +
                 GetLanguageText(1068) + ")";
    }
    setWindowTitle(fromCp1252(title));
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

void MainBox::Form_Resize()
{
    const Station* st = currentStation();
    if (!st || isMinimized())
        return;
    layoutClientArea();
    // Columns after the first of the alarm lists never stay narrower than
    // 200 twips.
    ApplyColumnFloor(ListView_Unacked, AlarmColumnFloor);
    ApplyColumnFloor(ListView_Acked, AlarmColumnFloor);
    updateSysLogCharsPerRow();
}

void MainBox::layoutClientArea()
{
    const Station& st = station();
    const int t = SSTab->currentIndex();
    const bool statusShown = (t == TabUnacked || t == TabAcked) && st.ViewAlarmStatusBar;
    int offset = 0;
    if (statusShown) {
        const double twips = t == TabUnacked ? st.UnackedStatusBarHeight : st.AckedStatusBarHeight;
        const int height = std::max(0, TwipsToPixelsY(twips, this));
        Text_AlarmInfo->setGeometry(0, 0, m_client->width(), height);
        offset = height;
    }
    SSTab->setGeometry(0, offset, m_client->width(), std::max(0, m_client->height() - offset));
}

void MainBox::layoutTranslationPage(QWidget* page)
{
    if (TreeView_Translations->parentWidget() != page)
        return;
    // A sixth of the page, never under 2000 twips.
    const QMargins margins = page->layout()->contentsMargins();
    const int inner = page->width() - margins.left() - margins.right();
    TreeView_Translations->setFixedWidth(std::max(inner / 6, TwipsToPixelsX(TreeMinWidth, this)));
}

void MainBox::fitLastColumns()
{
    // Column 13 of the object list and column 4 of the type list take what
    // the columns before them leave.
    auto fit = [this](QTreeView* list, int column) {
        if (list->header()->count() <= column)
            return;
        int used = 0;
        for (int c = 0; c < column; ++c)
            used += list->columnWidth(c);
        const int rest = list->viewport()->width() - used - TwipsToPixelsX(LastColumnMargin, this);
        if (rest > 0)
            list->setColumnWidth(column, rest);
    };
    fit(ListView_IDCodes, 12);
    fit(ListView_Types, 3);
}

void MainBox::layoutDebugPanel()
{
    const Station* st = currentStation();
    QWidget* page = m_pages[TabDebug];
    const int pageWidth = page->width();
    const int pageHeight = page->height();
    const int left = TwipsToPixelsX(PageMarginX, this);
    const int top = TwipsToPixelsY(PageMarginY, this);
    const int portBoxHeight = TwipsToPixelsY(PortBoxHeight, this);
    const int buttonHeight = TwipsToPixelsY(ButtonHeight, this);
    const int listWidth = pageWidth - 2 * left;
    const int listHeight = pageHeight - top - portBoxHeight - buttonHeight - TwipsToPixelsY(300, this);
    if (listWidth > 0 && listHeight > 0)
        List_Debug->setGeometry(left, top, listWidth, listHeight);

    m_debugPanel->LayOutBelowList(kDebugPanel, st && !st->FloatingDebugWindow);
}

void MainBox::updateSysLogCharsPerRow()
{
    Station* st = currentStation();
    if (!st || !st->SysLogList)
        return;
    // The list in use and the window that holds it.
    QWidget* window = m_sysLogBox && st->FloatingSysLogWindow ? static_cast<QWidget*>(m_sysLogBox) : this;
    QTreeView* list = m_sysLogBox && st->FloatingSysLogWindow ? static_cast<QTreeView*>(m_sysLogBox->ListView_SysLog)
                                                              : static_cast<QTreeView*>(ListView_SysLog);
    const double e = QFontMetrics(font()).horizontalAdvance(QStringLiteral("eeeeeeeeee")) / 10.0;
    const double tpp = TwipsPerPixelX(this);
    st->SysLogList->setCharactersPerRow(SysLogCharsPerRow(isMinimized(), window->width() * tpp,
                                                          list->columnWidth(0) * tpp, list->columnWidth(1) * tpp,
                                                          e * tpp));
}

bool MainBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_pages[TabDebug])
            layoutDebugPanel();
        else if (watched == m_pages[TabIDCodes] || watched == m_pages[TabTypes] || watched == m_pages[TabDataCodes])
            layoutTranslationPage(static_cast<QWidget*>(watched));
        else if (watched == ListView_IDCodes->viewport() || watched == ListView_Types->viewport())
            fitLastColumns();
        else if (watched == m_sysLogBox)
            updateSysLogCharsPerRow();
    } else if (event->type() == QEvent::MouseButtonPress &&
               (watched == TreeView_Translations->viewport() || watched == ListView_IDCodes->viewport())) {
        // The click handlers read which button the click came from.
        const auto* press = static_cast<QMouseEvent*>(event);
        LastMouseButton = press->button() == Qt::RightButton ? 2 : press->button() == Qt::LeftButton ? 1 : 4;
        LastMouseShift = ShiftState(press->modifiers());
    } else if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
               (watched == SSTab->tabBar() || watched == m_pages[TabDebug])) {
        // The tab strip and the debug page are the tab control's own area.
        LastTabMouseShift = ShiftState(static_cast<QMouseEvent*>(event)->modifiers());
        if (event->type() == QEvent::MouseButtonDblClick)
            SSTab_DblClick();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // A column of the system-log list may have been resized.
        updateSysLogCharsPerRow();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Tabs, activation, tray
// ---------------------------------------------------------------------------

void MainBox::SSTab_Click(int)
{
    Form_Resize();
    CalcVisibility();
    update();
    const int t = SSTab->currentIndex();
    if (t == TabUnacked || t == TabAcked) {
        AlarmListView* list = t == TabUnacked ? ListView_Unacked : ListView_Acked;
        EnforceMinColumnWidth(list, station().MinColumnWidth);
        list->setFocus();
    }
    CalcToolBar();
}

void MainBox::makeTabCurrent(int tab)
{
    if (SSTab->currentIndex() == tab)
        SSTab_Click(tab);
    else
        SSTab->setCurrentIndex(tab);
}

void MainBox::showNearestVisibleTab()
{
    const int t = SSTab->currentIndex();
    for (int d = 1; d < TabCount; ++d)
        for (int candidate : {t - d, t + d})
            if (candidate >= 0 && candidate < TabCount && SSTab->isTabVisible(candidate)) {
                makeTabCurrent(candidate);
                return;
            }
}

void MainBox::Form_Activate()
{
    const Station& st = station();
    if (!m_firstActivationDone) {
        if (m_minimizeSwitch && !st.RunningAsService)
            showMinimized();
        m_firstActivationDone = true;
        ListView_Unacked->setFocus();
        // The login window opens through the File menu's login command.
        if (st.IsNetworkClient && st.ViewLoginFormAutomatically && Menu_File_Login->isEnabled())
            Menu_File_Login->trigger();
        if (!st.RunningAsService && !m_splash) {
            m_splash = new SplashBox;
            m_splash->show();
            m_splash->repaint();
            connect(m_splash, &SplashBox::unloaded, this, [this] {
                m_splash->deleteLater();
                m_splash = nullptr;
            });
        }
        return;
    }
    // The operator's return to the main window closes a splash still shown.
    if (m_splash && !st.RunningAsService) {
        m_splash->deleteLater();
        m_splash = nullptr;
    }
}

void MainBox::TrayArea_DblClick()
{
    if (!station().StartupComplete)
        return;
    showNormal();
    show();
    raise();
    activateWindow();
}

void MainBox::RaiseMainWindow()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainBox::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        Form_Activate();
    } else if (event->type() == QEvent::WindowStateChange) {
        const Station* st = currentStation();
        // A minimized window leaves the task bar when the tray icon is the
        // way back.
        if (isMinimized() && st && !st->ShowInTaskBar && TrayArea)
            QMetaObject::invokeMethod(this, [this] { if (isMinimized()) hide(); }, Qt::QueuedConnection);
        else
            Form_Resize();
    }
}

void MainBox::closeEvent(QCloseEvent* event)
{
    if (OnClose) {
        event->ignore();
        OnClose();
        return;
    }
    QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------
// View menu
// ---------------------------------------------------------------------------

void MainBox::Menu_Show_Click()
{
    const Station& st = station();
    // A floating window closed by its own close box leaves its check right.
    if (st.FloatingSysLogWindow && m_sysLogBox)
        Menu_Show_SysLog->setChecked(m_sysLogBox->isVisible());
    if (st.FloatingDebugWindow && DebugBox)
        Menu_Show_Debug->setChecked(DebugBox->isVisible());
}

void MainBox::toggleFloatingWindow(QAction* item, bool& check, QWidget* window)
{
    // The check follows the window; no tab is involved.
    const bool show = !item->isChecked();
    if (window)
        window->setVisible(show);
    item->setChecked(show);
    check = show;
}

void MainBox::toggleTab(QAction* item, bool& check, int tab, bool* alsoSet)
{
    item->setChecked(!item->isChecked());
    check = item->isChecked();
    if (alsoSet)
        *alsoSet = check;
    CalcVisibility();
    if (item->isChecked())
        makeTabCurrent(tab);
}

void MainBox::Menu_Show_SysLog_Click()
{
    Station& st = station();
    if (st.FloatingSysLogWindow)
        toggleFloatingWindow(Menu_Show_SysLog, st.Menu_Show_SysLog, m_sysLogBox);
    else
        toggleTab(Menu_Show_SysLog, st.Menu_Show_SysLog, TabSysLog);
}

void MainBox::Menu_Show_Debug_Click()
{
    Station& st = station();
    // Traffic is collected while the docked panel is shown; the floating
    // window's showing and hiding leaves that as it is.
    if (st.FloatingDebugWindow)
        toggleFloatingWindow(Menu_Show_Debug, st.Menu_Show_Debug, DebugBox);
    else
        toggleTab(Menu_Show_Debug, st.Menu_Show_Debug, TabDebug, &st.DebugShown);
}

void MainBox::Menu_Show_IdCodes_Click() { toggleTab(Menu_Show_IdCodes, station().Menu_Show_IdCodes, TabIDCodes); }

void MainBox::Menu_Show_Types_Click() { toggleTab(Menu_Show_Types, station().Menu_Show_Types, TabTypes); }

void MainBox::Menu_Show_DataCodes_Click()
{
    toggleTab(Menu_Show_DataCodes, station().Menu_Show_DataCodes, TabDataCodes);
}

void MainBox::Menu_Show_TabAutomatic_Click()
{
    Menu_Show_TabAutomatic->setChecked(!Menu_Show_TabAutomatic->isChecked());
    station().Menu_Show_TabAutomatic = Menu_Show_TabAutomatic->isChecked();
    CalcToolBar();
}

void MainBox::Menu_ShowLast_Click()
{
    Station& st = station();
    if (Menu_ShowLast->isChecked()) {
        Menu_ShowLast->setChecked(false);
        st.AlwaysShowLastAlarm = false;
    } else {
        Menu_ShowLast->setChecked(true);
        st.AlwaysShowLastAlarm = true;
    }
    CalcToolBar();
}

void MainBox::Menu_Show_Maps_Click(int index)
{
    if (index >= 0 && index < int(m_maps.size()))
        ChooseMapsMenuEntry(m_maps[size_t(index)]);
}

void MainBox::Menu_Help_About_Click()
{
    if (!m_about)
        m_about = new AboutBox;
    m_about->show();
    m_about->raise();
}

// ---------------------------------------------------------------------------
// Rows and the status text
// ---------------------------------------------------------------------------

void MainBox::setStatusText(const std::string& value)
{
    Station& st = station();
    st.Text_AlarmInfo = value;
    const QString shown = fromCp1252(value);
    if (Text_AlarmInfo->toPlainText() != shown)
        Text_AlarmInfo->setPlainText(shown);
}

void MainBox::ShowAlarmInfoText(int listIndex, const std::string& key)
{
    Station& st = station();
    AlarmListModel* list = AlarmListOf(listIndex);
    if (!list)
        return;
    orvane::ShowAlarmInfoText(*list, key);
    setStatusText(st.Text_AlarmInfo);
}

void MainBox::ListView_ItemClick(int listIndex, const std::string& key)
{
    Station& st = station();
    NoListItemHit = false;
    (listIndex == 1 ? st.LastSelectedAckedItem : st.LastSelectedUnackedItem) = key;
    ShowAlarmInfoText(listIndex, key);
}

void MainBox::SelectNewAlarmRow(const std::string& key)
{
    makeTabCurrent(TabUnacked);
    ListView_Unacked->selectOnly(key);
    ListView_ItemClick(0, key);
}

// ---------------------------------------------------------------------------
// Alarm list events
// ---------------------------------------------------------------------------

AlarmListView* MainBox::alarmList(int listIndex) const
{
    return listIndex == 1 ? ListView_Acked : ListView_Unacked;
}

bool MainBox::alarmCommandsAllowed() const
{
    const Station& st = station();
    return !st.IsNetworkClient || st.UserLevel >= 1;
}

void MainBox::whileDisabled(const std::function<void()>& run)
{
    const QPointer<MainBox> self(this);
    // Disabling takes the keyboard focus away; the control that had it gets
    // it back, so the operator's keys go on where they went.
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && focused->window() != this)
        focused = nullptr;
    setEnabled(false);
    run();
    // A shut-down that began during the question keeps the window disabled.
    if (self && !station().ShuttingDown) {
        setEnabled(true);
        if (focused && focused->isVisible())
            focused->setFocus();
    }
}

QString MainBox::tabCaption(int tab) const { return SSTab->tabText(tab); }

void MainBox::ListView_MouseDown(int, int button, int shift)
{
    NoListItemHit = true;
    LastMouseButton = button;
    LastMouseShift = shift;
}

void MainBox::ListView_Click(int listIndex)
{
    Station& st = station();
    CalcToolBar();
    // Any click in the list of open alarms silences a sounding alarm.
    if (listIndex == 0)
        st.AlarmSoundState = 0;
    if (OpenCommentBoxes().count() == 0 && LastMouseButton == 2 && alarmCommandsAllowed())
        (listIndex == 0 ? Menu_Popup_Unacked : Menu_Popup_Acked)->popup(QCursor::pos());
}

void MainBox::ListView_DblClick(int listIndex)
{
    if (NoListItemHit)
        return;
    // The link needs no user level: it only shows what the alarm carries.
    if (LastMouseShift == 1)
        OpenAlarmLink(listIndex);
    else if (alarmCommandsAllowed())
        LaunchCommentOrMap(listIndex);
}

bool MainBox::ListView_KeyPress(int listIndex, int keyAscii)
{
    if (keyAscii == 13) {
        if (alarmCommandsAllowed())
            LaunchCommentOrMap(listIndex);
        return true;
    }
    if (keyAscii == 27)
        DeselectAllListItems(listIndex);
    return false;
}

bool MainBox::ListView_Unacked_KeyDown(int keyCode, int shift)
{
    if (keyCode != 46 || shift != 0)
        return false;
    Station& st = station();
    if (OpenCommentBoxes().count() > 0 || (st.IsNetworkClient && st.UserLevel < 1))
        return true;
    whileDisabled([this, &st] {
        if (ShowMessageBox(GetLanguageText(1053), MessageBoxYesNo | MessageBoxQuestionIcon) == AnswerYes) {
            CloseSelectedUnackedAlarms();
        } else {
            st.LastSelectedUnackedItem.clear();
            st.Text_AlarmInfo.clear();
        }
        setStatusText(st.Text_AlarmInfo);
        CalcToolBar();
    });
    return true;
}

void MainBox::LaunchCommentOrMap(int listIndex)
{
    WindowServices& block = windowServices();
    block.CurrentListItem.clear();
    const AlarmListModel& list = *alarmList(listIndex)->alarmModel();
    const std::vector<int> selected = list.selectedRows();
    if (selected.size() != 1)
        return;
    const std::string key = list.key(selected.front());
    block.CurrentAlarm.reset();
    const std::shared_ptr<cAlarm> alarm = GetAlarmByKey(key);
    if (!alarm)
        return;
    block.SetBlockForAlarm(alarm, int16_t(listIndex), key);
    // An alarm without a translation has no object to comment on.
    if (!station().CurrentTranslationName.empty())
        OpenCommentBox(true);
}

void MainBox::CopySelectedItemsToClipboard(int listIndex)
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(
        fromCp1252(SelectedRowsText(*alarmList(listIndex)->alarmModel(), station().AlarmCopyDelimiter)));
}

void MainBox::DeselectAllListItems(int listIndex)
{
    Station& st = station();
    AlarmListView* view = alarmList(listIndex);
    view->clearSelection();
    view->alarmModel()->clearSelection();
    view->setCurrentIndex(QModelIndex());
    (listIndex == 1 ? st.LastSelectedAckedItem : st.LastSelectedUnackedItem).clear();
    setStatusText({});
}

void MainBox::OpenAlarmLink(int listIndex)
{
    AlarmListView* view = alarmList(listIndex);
    const QModelIndex current = view->currentIndex();
    const std::string key = current.isValid() && view->alarmModel()->isSelected(current.row())
                                ? view->keyAt(current.row())
                                : view->firstSelectedKey();
    if (key.empty())
        return;
    const std::shared_ptr<cAlarm> alarm = GetAlarmByKey(key);
    if (!alarm || alarm->m_URL.empty())
        return;
    // The link comes from a received telegram: it is opened only as a web
    // address in the desktop's browser, never as a file or a program.
    const QUrl url(fromCp1252(alarm->m_URL), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty()) {
        QDesktopServices::openUrl(url);
        return;
    }
    std::string shown = alarm->m_URL.substr(0, 200);
    WriteLog("The link of the alarm " + key + " ('" + alarm->m_TranslatedIDCode + "' / '" +
                 alarm->m_TranslatedTypeCode + "') was not opened: only http and https addresses are opened ('" +
                 shown + "')",
             LogWarning);
}

// ---------------------------------------------------------------------------
// Closing and archiving
// ---------------------------------------------------------------------------

void MainBox::Menu_Popup_Unacked_Close_Click()
{
    whileDisabled([this] {
        if (ShowMessageBox(GetLanguageText(1053), MessageBoxYesNo | MessageBoxQuestionIcon) != AnswerYes)
            return;
        CloseSelectedUnackedAlarms();
        setStatusText(station().Text_AlarmInfo);
    });
}

void MainBox::Menu_AckAll_Click()
{
    whileDisabled([this] {
        if (ShowMessageBox(GetLanguageText(1021), MessageBoxYesNo | MessageBoxQuestionIcon) == AnswerNo)
            return;
        Station& st = station();
        // Hidden lists take thousands of row changes without drawing them.
        const bool unackedShown = ListView_Unacked->isVisible();
        const bool ackedShown = ListView_Acked->isVisible();
        ListView_Unacked->setVisible(false);
        ListView_Acked->setVisible(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CloseAllAlarms();
        QApplication::restoreOverrideCursor();
        setStatusText(st.Text_AlarmInfo);
        ListView_Unacked->setVisible(unackedShown);
        ListView_Acked->setVisible(ackedShown);
        st.AlarmSoundState = 0;
    });
}

void MainBox::Menu_Popup_Acked_Archive_Click()
{
    whileDisabled([this] {
        if (ShowMessageBox(GetLanguageText(1055), MessageBoxYesNo | MessageBoxQuestionIcon) != AnswerYes)
            return;
        const bool shown = ListView_Acked->isVisible();
        ListView_Acked->setVisible(false);
        ArchiveSelectedAckedAlarms();
        setStatusText(station().Text_AlarmInfo);
        ListView_Acked->setVisible(shown);
    });
}

// ---------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------

void MainBox::Menu_File_Print_Click()
{
    const int t = SSTab->currentIndex();
    if (t != TabUnacked && t != TabAcked)
        return;
    PrintAlarmList(toCp1252(tabCaption(t)), alarmList(t)->alarmModel(), false, false, 0, 0);
}

void MainBox::PrintSelectedRows(int listIndex)
{
    PrintAlarmList(toCp1252(tabCaption(SSTab->currentIndex())), alarmList(listIndex)->alarmModel(), true, false, 0,
                   0);
}

void MainBox::Menu_Edit_PrinterFont_Click()
{
    PagePrinterDevice* printer = pagePrinterDevice();
    // Without a printer the dialog still opens, but its choice has nothing
    // to apply to.
    const bool printerKnown = printer && !printer->CurrentPrinter().empty();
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
    if (dialog.exec() != QDialog::Accepted || !printerKnown)
        return;
    const QFont chosen = dialog.selectedFont();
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

// ---------------------------------------------------------------------------
// Toolbar
// ---------------------------------------------------------------------------

void MainBox::Toolbar_ButtonClick(const std::string& key)
{
    Station& st = station();
    const int t = SSTab->currentIndex();
    if (key == "CloseAll") {
        Menu_AckAll_Click();
    } else if (key == "CloseAlarm") {
        Menu_Popup_Unacked_Close_Click();
    } else if (key == "SoundStop") {
        st.AlarmSoundState = 0;
    } else if (key == "ShowLast") {
        // The click has toggled the button already.
        const bool pressed = toolbarButton("ShowLast")->isChecked();
        Menu_ShowLast->setChecked(pressed);
        st.AlwaysShowLastAlarm = pressed;
        Menu_Show_TabAutomatic->setChecked(pressed);
        st.Menu_Show_TabAutomatic = pressed;
    } else if (key == "PrintSelected") {
        if (t == TabUnacked || t == TabAcked)
            PrintAlarmList(toCp1252(tabCaption(t)), alarmList(t)->alarmModel(), true, false, 0, 0);
    } else if (key == "Update") {
        triggerNamed(this, "Menu_Update");
    } else if (key == "ShowMap") {
        std::string mapKey;
        if (t == TabUnacked || t == TabAcked) {
            const std::string& last = t == TabUnacked ? st.LastSelectedUnackedItem : st.LastSelectedAckedItem;
            if (!last.empty())
                if (const std::shared_ptr<cAlarm> alarm = GetAlarmByKey(last))
                    mapKey = toUpperCp1252(alarm->m_TranslationFile + "\\" +
                                           GetField(alarm->m_TranslatedMapName, 0, "/"));
        } else if (t == TabIDCodes && st.SelectedTranslation && st.SelectedIDCodeIndex >= 0 &&
                   size_t(st.SelectedIDCodeIndex) < st.SelectedTranslation->m_IdCodes.size()) {
            const auto& object = st.SelectedTranslation->m_IdCodes[size_t(st.SelectedIDCodeIndex)];
            if (object && !object->m_MapName.empty())
                mapKey = toUpperCp1252(st.SelectedTranslation->m_FileName + "\\" + GetField(object->m_MapName, 0, "/"));
        }
        if (!mapKey.empty()) {
            const QList<QAction*> items = m_showMapButtonMenu->actions();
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
        triggerNamed(this, "Menu_Popup_Translation_Edit");
    }
    CalcToolBar();
}

void MainBox::Toolbar_ButtonMenuClick(const std::string& key, int item)
{
    if (key == "ShowMap")
        Menu_Show_Maps_Click(item - 1);
}

void MainBox::SetEditButtonsByUserLevel()
{
    const int level = station().UserLevel;
    toolbarButton("EditIDCodes")->setVisible(level >= 2);
    toolbarButton("EditTypes")->setVisible(level >= 2);
    // The object panel's entries, when it has made them.
    if (QAction* a = findChild<QAction*>("Menu_Popup_IDCode_Edit"))
        a->setEnabled(level >= 2);
    if (QAction* a = findChild<QAction*>("Menu_Popup_Translation_Edit"))
        a->setEnabled(level >= 2);
    if (QAction* a = findChild<QAction*>("Menu_Popup_IDCode_SpecificTypeCode_Edit"))
        a->setEnabled(true);
    Menu_File_Login->setEnabled(level == 0);
    Menu_File_Logout->setEnabled(level >= 1);
    Toolbar->setEnabled(level >= 1);
    Menu_AckAll->setEnabled(level >= 1);
    Menu_Update->setEnabled(level >= 1);
    // The settings of every station are edited at the level of the other
    // editing commands.
    Menu_File_Setup->setEnabled(level >= 2);
}

// ---------------------------------------------------------------------------
// File, Edit and Simulate menus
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
    for (const auto& port : station().PortCollection)
        if (port && port->m_MessageFormat == 1)
            port->SetClockInGoogolT1();
}

void MainBox::Menu_File_Setup_Click()
{
    const Station& st = station();
    if (st.IsNetworkClient && st.UserLevel < 2)
        return;
    OpenSetupEditor();
}

void MainBox::Menu_Exit_Click() { close(); }

void MainBox::Menu_LoadEvents_Click() { LoadEventStore(); }

void MainBox::Menu_Edit_SelectAll_Click()
{
    alarmList(SSTab->currentIndex() == TabUnacked ? 0 : 1)->selectAll();
}

void MainBox::Menu_SimAlarm_Click() { SimulateOneAlarm(); }

void MainBox::Menu_Sim100Alarms_Click()
{
    // Off the screen while the hundred alarms come, so they are not drawn
    // one by one.
    const QPoint place = pos();
    move(place.x() + 30000, place.y());
    SimulateHundredAlarms();
    move(place);
}

// ---------------------------------------------------------------------------
// Debug panel
// ---------------------------------------------------------------------------

void MainBox::SSTab_DblClick()
{
    if (SSTab->currentIndex() == TabDebug)
        m_debugPanel->ToggleExtendedMode(LastTabMouseShift);
}

DebugPanel& MainBox::debugPanelInUse()
{
    const Station& st = station();
    return st.FloatingDebugWindow && DebugBox ? DebugBox->panel() : *m_debugPanel;
}

} // namespace orvane
