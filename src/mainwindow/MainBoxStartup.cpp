// The main window at start-up and at the end: the settings applied to its
// controls, the window state the command line asks for (/TOPMOST,
// /MAXIMIZE, /MINIMIZE), the station's services it installs, the tray icon,
// the first activation with the splash window, the caption, and what it
// saves and closes as the station ends.
#include "mainwindow/MainBox.h"

#include "alarms/store/EventStore.h"
#include "alarms/presentation/PagePrinter.h"
#include "app/MainLoop.h"
#include "app/ServiceLog.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "lists/AlarmListViews.h"
#include "lists/TranslationTreeModel.h"
#include "mainwindow/AlarmListView.h"
#include "mainwindow/ColumnWidths.h"
#include "mainwindow/DebugPanel.h"
#include "mainwindow/ImageLists.h"
#include "mainwindow/ListViews.h"
#include "mainwindow/LoginBox.h"
#include "mainwindow/MainBoxShared.h"
#include "mainwindow/SplashBox.h"
#include "mainwindow/SysLogBox.h"
#include "mainwindow/WidgetServices.h"
#include "network/StationClient.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"
#include "ports/cPort.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/WindowKeys.h"
#include "windows/MapsMenu.h"

#include <QAction>
#include <QCloseEvent>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeView>

#include <initializer_list>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QTreeView>

namespace orvane {

using namespace mainbox;

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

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
    SetFocusFrame(Text_AlarmInfo);
    for (QAbstractScrollArea* list : std::initializer_list<QAbstractScrollArea*>{
             ListView_Unacked, ListView_Acked, ListView_SysLog, TreeView_Translations, ListView_IDCodes,
             ListView_Types, ListView_DataCodes, List_Debug})
        SetFocusFrame(list, true);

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
    // The floating windows were shown before this window: they stay in
    // front of it, where the operator who asked for them sees them.
    for (QWidget* floating : {static_cast<QWidget*>(m_sysLogBox), static_cast<QWidget*>(DebugBox.data())})
        if (floating && floating->isVisible())
            floating->raise();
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
                 LogWarning, LogKind::Station);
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
    // A flood of refused records changes the notice with every record: the
    // banner follows once per turn of the loop.
    st.RoomNoticeChanged = [self] {
        if (!self || self->m_roomNoticeDue)
            return;
        self->m_roomNoticeDue = true;
        QTimer::singleShot(0, self, [self] {
            if (!self)
                return;
            self->m_roomNoticeDue = false;
            self->ShowRoomNotice();
        });
    };
    ShowRoomNotice();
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
// Activation and the tray
// ---------------------------------------------------------------------------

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

void MainBox::CloseOtherWindows()
{
    if (m_splash)
        m_splash->close();
    if (m_about)
        m_about->close();
    if (TrayArea)
        TrayArea->hide();
}

} // namespace orvane
