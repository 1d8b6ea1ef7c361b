// The main window's tabs and floating windows: which tabs and controls show
// (CalcVisibility), the pages' layout as the window changes size, the tab
// change, the View menu that shows and hides tabs and floating windows, the
// floating system-log and debug windows, and the debug panel in use.
#include "mainwindow/MainBox.h"

#include "app/MainLoop.h"
#include "foundation/Log.h"
#include "lists/SystemLogModel.h"
#include "mainwindow/AlarmListView.h"
#include "mainwindow/ColumnWidths.h"
#include "mainwindow/DebugPanel.h"
#include "mainwindow/ListViews.h"
#include "mainwindow/MainBoxShared.h"
#include "mainwindow/ShiftState.h"
#include "mainwindow/SysLogBox.h"
#include "widgetsupport/Twips.h"
#include "windows/MapsMenu.h"
#include "widgetsupport/FormPosition.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>

namespace orvane {

using namespace mainbox;

namespace {

// Used by layoutTranslationPage as the least width of the shared tree. At 15 twips to a pixel it
// comes to about 133 pixels.
constexpr double TreeMinWidth = 2000;
constexpr double AlarmColumnFloor = 200;
// Width that fitLastColumns leaves free to the right of the column it stretches, about 23 pixels
// at 15 twips to a pixel.
constexpr double LastColumnMargin = 350;

// The debug panel's controls under its list, in twips.
constexpr double ButtonHeight = 315, PortBoxHeight = 400;
const DebugPanelGeometry kDebugPanel{{120, 1395}, {1560, 1395}, {3120, 1995}, {5160, 2235}, {7440, 2595},
                                     {10080, 2595}, {12780, 675}, {13560, 1875}, PortBoxHeight, ButtonHeight, 225, 288};

} // namespace

// ---------------------------------------------------------------------------
// What shows
// ---------------------------------------------------------------------------

void MainBox::CalcVisibility()
{
    Station& st = station();
    // Read before any header changes: hiding the current tab makes the tab control choose another,
    // and the comparison after the headers finds that out by this old index.
    const int t = SSTab->currentIndex();
    // Tab headers.
    SSTab->setTabVisible(TabUnacked, true);
    SSTab->setTabVisible(TabAcked, true);
    // While the log floats, its menu check governs the separate window instead, so the tab stays
    // hidden whatever the check says. The debug tab follows the same rule.
    SSTab->setTabVisible(TabSysLog, Menu_Show_SysLog->isChecked() && !st.FloatingSysLogWindow);
    SSTab->setTabVisible(TabDebug, Menu_Show_Debug->isChecked() && !st.FloatingDebugWindow);
    SSTab->setTabVisible(TabIDCodes, Menu_Show_IdCodes->isChecked());
    SSTab->setTabVisible(TabTypes, Menu_Show_Types->isChecked());
    SSTab->setTabVisible(TabDataCodes, Menu_Show_DataCodes->isChecked());
    // Two cases end here: the index has moved, or it is unchanged but its own tab is now hidden.
    if (SSTab->currentIndex() != t || !SSTab->isTabVisible(t)) {
        // Hiding the current tab made another current (its tab change has
        // run this again); nothing more to do here.
        if (!SSTab->isTabVisible(SSTab->currentIndex()))
            showNearestVisibleTab();
        // Going on would set the page controls for t, which is no longer the tab to show, and undo
        // what the nested run has just set.
        return;
    }

    // Page controls.
    ListView_Unacked->setVisible(t == TabUnacked);
    ListView_Acked->setVisible(t == TabAcked);
    ListView_SysLog->setVisible(t == TabSysLog);
    List_Debug->setVisible(t == TabDebug);
    // These three pages share a single tree, which is moved to whichever of them is current; each
    // has its own list beside it.
    const bool translations = t == TabIDCodes || t == TabTypes || t == TabDataCodes;
    if (translations) {
        // The cast is unchecked, so each translation page must keep a QHBoxLayout as its layout.
        auto* layout = static_cast<QHBoxLayout*>(m_pages[size_t(t)]->layout());
        if (TreeView_Translations->parentWidget() != m_pages[size_t(t)])
            layout->insertWidget(0, TreeView_Translations);
        // Has to follow the move, because layoutTranslationPage does nothing for a page that is
        // not the tree's parent.
        layoutTranslationPage(m_pages[size_t(t)]);
    }
    TreeView_Translations->setVisible(translations);
    ListView_IDCodes->setVisible(t == TabIDCodes);
    ListView_Types->setVisible(t == TabTypes);
    ListView_DataCodes->setVisible(t == TabDataCodes);
    // layoutClientArea tests the same condition to reserve the strip for this text. The two must
    // stay alike, or the strip is left blank or the text is shown without a place of its own.
    const bool statusShown = (t == TabUnacked || t == TabAcked) && st.ViewAlarmStatusBar;
    Text_AlarmInfo->setVisible(statusShown);
    if (translations)
        TreeView_Translations->setFocus();

    // The status text of the list shown: its current alarm's.
    if (t == TabUnacked || t == TabAcked) {
        AlarmListView* list = t == TabUnacked ? ListView_Unacked : ListView_Acked;
        // An empty key means the list has no current alarm. The text is then cleared, so that what
        // the other list showed does not remain.
        const std::string key = list->currentKey();
        if (!key.empty())
            ShowAlarmInfoText(t, key);
        else
            setStatusText({});
    }

    // The debug panel.
    const bool extended = mainLoop().DebugExtendedMode;
    // isVisibleTo asks whether the list would show if its page did, so the answer follows the
    // setVisible call above even while the main window itself is hidden.
    const bool debugShown = List_Debug->isVisibleTo(m_pages[TabDebug]);
    Command_Debug_Clear->setVisible(debugShown);
    Command_Debug_Save->setVisible(debugShown);
    Combo_Debug_Ports->setVisible(extended);
    Combo_Debug_Message->setVisible(extended);
    // A box without a caption stays hidden even when the debug tab is current.
    for (QCheckBox* box : Check_Debug_Port)
        box->setVisible(!box->text().isEmpty() && debugShown);
    Command_Debug_Send->setVisible(extended);
    Check_Debug_IgnoreResponse->setVisible(extended);
    m_debugPanel->SyncIgnoreState();
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

void MainBox::Form_Resize()
{
    const Station* st = currentStation();
    // layoutClientArea reads station() without a test of its own, so the check for a station has
    // to come first. A minimized window keeps the layout it had.
    if (!st || isMinimized())
        return;
    layoutClientArea();
    // Columns after the first of the alarm lists never stay narrower than
    // 200 twips.
    ApplyColumnFloor(ListView_Unacked, AlarmColumnFloor);
    ApplyColumnFloor(ListView_Acked, AlarmColumnFloor);
    // The count depends on the window's width as well as on the columns, so it is worked out again
    // after each new layout.
    updateSysLogCharsPerRow();
}

// Stacks the held-alarms label, the status text and the tab control from the top down, with offset
// as the next free row. With a label of 30 pixels and a status text of 60 in a client area 600
// high, the tabs start at 90 and get 510.
void MainBox::layoutClientArea()
{
    const Station& st = station();
    const int t = SSTab->currentIndex();
    const bool statusShown = (t == TabUnacked || t == TabAcked) && st.ViewAlarmStatusBar;
    int offset = 0;
    if (Label_AlarmsHeld->isVisibleTo(m_client)) {
        const int height = Label_AlarmsHeld->heightForWidth(m_client->width());
        // Text wrapped to the client's width can need more height than the size hint gives; the
        // larger of the two is used.
        Label_AlarmsHeld->setGeometry(0, 0, m_client->width(), std::max(height, Label_AlarmsHeld->sizeHint().height()));
        offset = Label_AlarmsHeld->height();
    }
    if (statusShown) {
        // Each alarm list has its own stored height, so changing between the two tabs can move the
        // tab control. SSTab_Click therefore lays the window out again.
        const double twips = t == TabUnacked ? st.UnackedStatusBarHeight : st.AckedStatusBarHeight;
        const int height = std::max(0, TwipsToPixelsY(twips, this));
        Text_AlarmInfo->setGeometry(0, offset, m_client->width(), height);
        offset += height;
    }
    // In a very low window the strips above can use up the whole height; the tab control then gets
    // zero rather than a negative height.
    SSTab->setGeometry(0, offset, m_client->width(), std::max(0, m_client->height() - offset));
}

void MainBox::layoutTranslationPage(QWidget* page)
{
    // All three translation pages report their resizing, but just the one that holds the tree at
    // present may set its width.
    if (TreeView_Translations->parentWidget() != page)
        return;
    // A sixth of the page, never under 2000 twips.
    const QMargins margins = page->layout()->contentsMargins();
    const int inner = page->width() - margins.left() - margins.right();
    // An inner width of 1200 pixels gives the tree 200. At 15 twips to a pixel the minimum of 133
    // takes over once the page is narrower than about 800.
    TreeView_Translations->setFixedWidth(std::max(inner / 6, TwipsToPixelsX(TreeMinWidth, this)));
}

void MainBox::fitLastColumns()
{
    // Column 13 of the object list and column 4 of the type list take what
    // the columns before them leave.
    auto fit = [this](QTreeView* list, int column) {
        // Before its columns exist the list has nothing to fit; column is a zero-based index, so
        // the count must exceed it.
        if (list->header()->count() <= column)
            return;
        int used = 0;
        for (int c = 0; c < column; ++c)
            used += list->columnWidth(c);
        // With a viewport of 1000 pixels, 700 used by the columns before and a margin of 23, the
        // column gets 277. Hidden columns count as zero.
        const int rest = list->viewport()->width() - used - TwipsToPixelsX(LastColumnMargin, this);
        // When the earlier columns fill the view, the column keeps its present width instead of
        // shrinking to nothing.
        if (rest > 0)
            list->setColumnWidth(column, rest);
    };
    fit(ListView_IDCodes, 12);
    fit(ListView_Types, 3);
}

void MainBox::layoutDebugPanel()
{
    // May be null here, since the page can be resized while there is no station; the panel is then
    // laid out with false as its second argument.
    const Station* st = currentStation();
    QWidget* page = m_pages[TabDebug];
    const int pageWidth = page->width();
    const int pageHeight = page->height();
    const int left = TwipsToPixelsX(PageMarginX, this);
    const int top = TwipsToPixelsY(PageMarginY, this);
    const int portBoxHeight = TwipsToPixelsY(PortBoxHeight, this);
    const int buttonHeight = TwipsToPixelsY(ButtonHeight, this);
    const int listWidth = pageWidth - 2 * left;
    // The list takes what is left after the top margin, one row of port boxes, one row of buttons
    // and 300 twips of spacing.
    const int listHeight = pageHeight - top - portBoxHeight - buttonHeight - TwipsToPixelsY(300, this);
    // On a page too small for a list, the list keeps its last geometry, while the controls below
    // are still laid out.
    if (listWidth > 0 && listHeight > 0)
        List_Debug->setGeometry(left, top, listWidth, listHeight);

    // The second argument is true just when a station exists and its debug window is docked.
    m_debugPanel->LayOutBelowList(kDebugPanel, st && !st->FloatingDebugWindow);
}

void MainBox::updateSysLogCharsPerRow()
{
    Station* st = currentStation();
    if (!st || !st->SysLogList)
        return;
    // The list in use and the window that holds it.
    QWidget* window = m_sysLogBox && st->FloatingSysLogWindow ? static_cast<QWidget*>(m_sysLogBox) : this;
    // Chosen by the same test as the window above, so that the window's width and the column
    // widths belong together.
    QTreeView* list = m_sysLogBox && st->FloatingSysLogWindow ? static_cast<QTreeView*>(m_sysLogBox->ListView_SysLog)
                                                              : static_cast<QTreeView*>(ListView_SysLog);
    // Ten letters are measured and divided to keep the fraction: 65 pixels for ten give 6.5 for
    // one, where a single letter would be measured in whole pixels.
    const double e = QFontMetrics(font()).horizontalAdvance(QStringLiteral("eeeeeeeeee")) / 10.0;
    const double tpp = TwipsPerPixelX(this);
    // The widths are multiplied by the twips per pixel, so everything passed on is in twips, the
    // letter width included.
    st->SysLogList->setCharactersPerRow(SysLogCharsPerRow(isMinimized(), window->width() * tpp,
                                                          list->columnWidth(0) * tpp, list->columnWidth(1) * tpp,
                                                          e * tpp));
}

// Notes what the watched widgets receive and reacts to it before they handle the event themselves.
// No branch returns early, so events are not swallowed here.
bool MainBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        // Qt sends the resize event after the new size is set, so the layout methods called here
        // can read width() and height() directly.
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
        // Stores 2 for the right button, 1 for the left and 4 for any other. button() is the one
        // that caused this press, not the set of buttons held down.
        LastMouseButton = press->button() == Qt::RightButton ? 2 : press->button() == Qt::LeftButton ? 1 : 4;
        LastMouseShift = ShiftState(press->modifiers());
    } else if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
               (watched == SSTab->tabBar() || watched == m_pages[TabDebug])) {
        // The tab strip and the debug page are the tab control's own area.
        LastTabMouseShift = ShiftState(static_cast<QMouseEvent*>(event)->modifiers());
        // The shift state has to be stored before this call, because SSTab_DblClick passes it on
        // to the debug panel.
        if (event->type() == QEvent::MouseButtonDblClick)
            SSTab_DblClick();
    } else if (event->type() == QEvent::KeyPress &&
               (watched == TreeView_Translations || watched == ListView_IDCodes)) {
        if (watched == TreeView_Translations)
            m_treeKeyDown = true;
    } else if (event->type() == QEvent::KeyRelease && watched == TreeView_Translations) {
        m_treeKeyDown = event->type() == QEvent::KeyPress;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // A column of the system-log list may have been resized.
        updateSysLogCharsPerRow();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Tabs
// ---------------------------------------------------------------------------

void MainBox::SSTab_Click(int)
{
    // Comes first because the status strip's presence and height depend on the tab that has just
    // become current.
    Form_Resize();
    CalcVisibility();
    update();
    // Read after CalcVisibility, which may have moved on to another visible tab; the focus must go
    // to the page that is really shown.
    const int t = SSTab->currentIndex();
    if (t == TabUnacked || t == TabAcked) {
        AlarmListView* list = t == TabUnacked ? ListView_Unacked : ListView_Acked;
        EnforceMinColumnWidth(list, station().MinColumnWidth);
        list->setFocus();
    } else if (t == TabSysLog && ListView_SysLog->isVisible()) {
        // The tab control looks for the new page's control before its list
        // is shown: on a first visit the focus would stay on the page
        // itself, unmarked, and the arrow keys would do nothing.
        ListView_SysLog->setFocus();
    }
    CalcToolBar();
}

void MainBox::makeTabCurrent(int tab)
{
    // Setting the index it already has makes the tab control emit no change signal, so the handler
    // is called directly to refresh the page and the focus.
    if (SSTab->currentIndex() == tab)
        SSTab_Click(tab);
    else
        SSTab->setCurrentIndex(tab);
}

void MainBox::showNearestVisibleTab()
{
    const int t = SSTab->currentIndex();
    // Searches outward from the current tab, the lower index first: from 2 it tries 1, 3, 0, 4 and
    // so on. The two alarm tabs are kept visible by CalcVisibility, so the search finds one.
    for (int d = 1; d < TabCount; ++d)
        for (int candidate : {t - d, t + d})
            if (candidate >= 0 && candidate < TabCount && SSTab->isTabVisible(candidate)) {
                makeTabCurrent(candidate);
                // The index has changed by now, so going on from the old t would move to yet
                // another tab.
                return;
            }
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
    // The toggle works from this check. Left stale after the window's own close, it would make the
    // next click hide a window that is already hidden.
    if (st.FloatingDebugWindow && DebugBox)
        Menu_Show_Debug->setChecked(DebugBox->isVisible());
}

void MainBox::toggleFloatingWindow(QAction* item, bool& check, QWidget* window)
{
    // The check follows the window; no tab is involved.
    const bool show = !item->isChecked();
    // Without a window, the menu check and the stored setting still change together.
    if (window)
        window->setVisible(show);
    item->setChecked(show);
    // A reference to the station's own setting, so the choice is stored there and not just in the
    // menu.
    check = show;
}

void MainBox::toggleTab(QAction* item, bool& check, int tab, bool* alsoSet)
{
    item->setChecked(!item->isChecked());
    check = item->isChecked();
    // An optional second flag that must follow the check; the docked debug panel passes
    // DebugShown.
    if (alsoSet)
        *alsoSet = check;
    // Reads the menu check, so it runs after the check is changed. It also has to run before
    // makeTabCurrent, so that the tab is visible by the time it is made current.
    CalcVisibility();
    // When a tab is switched off, nothing is chosen here: CalcVisibility has already moved away if
    // that tab was current.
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
    // Lives to the end of the method, so it is still in place while the chosen entry runs.
    const CommandOrigin origin(this);
    // The index comes from the menu; one outside m_maps is ignored.
    if (index >= 0 && index < int(m_maps.size()))
        ChooseMapsMenuEntry(m_maps[size_t(index)]);
}

// ---------------------------------------------------------------------------
// Floating windows and the debug panel
// ---------------------------------------------------------------------------

void MainBox::LoadFloatingWindows()
{
    Station& st = station();
    // The window is created just when there is none yet, so a repeated call does not open a second
    // one.
    if (st.FloatingSysLogWindow && !m_sysLogBox) {
        // get() passes a plain pointer and the station keeps the ownership, so the list must live
        // as long as the window uses it.
        m_sysLogBox = new SysLogBox(st.SysLogList.get());
        m_sysLogBox->ListView_SysLog->setCaptions({QLanguageText(945), QLanguageText(946), QLanguageText(947)});
        m_sysLogBox->ListView_SysLog->header()->installEventFilter(this);
        // Installed before show(), so that the window's first resize already reaches
        // updateSysLogCharsPerRow through eventFilter.
        m_sysLogBox->installEventFilter(this);
        // The main window's own list keeps its design headers.
        ListView_SysLog->setCaptions({"Date", "Time", "Text"});
        m_sysLogBox->show();
    }
    if (st.FloatingDebugWindow && !DebugBox) {
        // The member DebugBox hides the class of the same name inside this class, so the type
        // needs its namespace.
        DebugBox = new orvane::DebugBox;
        DebugBox->show();
    }
}

void MainBox::CloseFloatingWindows()
{
    if (m_sysLogBox)
        m_sysLogBox->unload();
    if (DebugBox)
        DebugBox->unload();
}

void MainBox::SSTab_DblClick()
{
    // A double click on the strip acts just while the debug tab is current. The shift state is the
    // one eventFilter stored for this same click.
    if (SSTab->currentIndex() == TabDebug)
        m_debugPanel->ToggleExtendedMode(LastTabMouseShift);
}

DebugPanel& MainBox::debugPanelInUse()
{
    const Station& st = station();
    // The floating panel counts once its window exists; until then, and whenever the panel is
    // docked, the main window's own one is used. The reference is valid no longer than the window
    // that holds the panel.
    return st.FloatingDebugWindow && DebugBox ? DebugBox->panel() : *m_debugPanel;
}

} // namespace orvane
