// The alarm lists' events: clicks, double clicks and keys on their rows,
// the status text of the selected alarm, the comment window and the alarm's
// link, and closing, archiving, copying and printing rows.
#include "mainwindow/MainBox.h"

#include "alarms/store/RoomState.h"
#include "alarms/presentation/WindowServices.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/MessageBox.h"
#include "lists/AlarmCommands.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListPrint.h"
#include "lists/AlarmListViews.h"
#include "mainwindow/AlarmListView.h"
#include "platform/Cp1252.h"
#include "windows/DetailWindows.h"
#include "widgetsupport/WindowKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QUrl>

namespace orvane {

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

void MainBox::ClearAlarmInfoText() { setStatusText({}); }

void MainBox::ListView_ItemClick(int listIndex, const std::string& key)
{
    NoListItemHit = false;
    ListView_CurrentAlarmChanged(listIndex, key);
}

void MainBox::ListView_CurrentAlarmChanged(int listIndex, const std::string& key)
{
    Station& st = station();
    (listIndex == 1 ? st.LastSelectedAckedItem : st.LastSelectedUnackedItem) = key;
    // The status text is that of the list shown; the other list's alarm
    // shows when its tab is.
    if (SSTab->currentIndex() == listIndex) {
        if (key.empty())
            setStatusText({});
        else
            ShowAlarmInfoText(listIndex, key);
    }
    CalcToolBar();
}

void MainBox::ShowRoomNotice()
{
    const std::string text = RoomNoticeText(AlarmRoomNotice());
    const bool shown = !text.empty();
    if (shown)
        Label_AlarmsHeld->setText(fromCp1252(text));
    if (Label_AlarmsHeld->isVisibleTo(m_client) != shown)
        Label_AlarmsHeld->setVisible(shown);
    // Its height follows its lines.
    layoutClientArea();
}

void MainBox::SelectNewAlarmRow(const std::string& key)
{
    makeTabCurrent(TabUnacked);
    // Its row becomes the current one, and with it the current alarm.
    ListView_Unacked->selectOnly(key);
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
    // A command chosen in a row menu (the menu had the keys): the keys go
    // on in the list shown.
    const int t = SSTab->currentIndex();
    if (!focused && (t == TabUnacked || t == TabAcked))
        focused = alarmList(t);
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

void MainBox::ListView_MenuKey(int listIndex)
{
    Station& st = station();
    AlarmListView* view = alarmList(listIndex);
    CalcToolBar();
    // As any click in it, the keys that open its menu silence the alarm.
    if (listIndex == 0)
        st.AlarmSoundState = 0;
    if (OpenCommentBoxes().count() > 0 || !alarmCommandsAllowed())
        return;
    const QModelIndex current = view->currentIndex();
    if (current.isValid() && view->alarmModel()->selectedCount() == 0) {
        view->selectionModel()->setCurrentIndex(current,
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        CalcToolBar();
    }
    // On the current row; without one, at the top of the list.
    QRect at = current.isValid() ? view->visualRect(current) : QRect();
    if (!at.isValid() || !view->viewport()->rect().intersects(at))
        at = QRect(0, 0, view->viewport()->width(), 0);
    const QPoint where = view->viewport()->mapToGlobal(QPoint(at.left() + std::min(40, at.width() / 2), at.bottom()));
    QMenu* menu = listIndex == 0 ? Menu_Popup_Unacked : Menu_Popup_Acked;
    PopupWithFirstEntryActive(menu, where);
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
    // With no row selected there is nothing to close and nothing to ask.
    if (ListView_Unacked->alarmModel()->selectedCount() == 0)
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
    WriteLog("The link of the alarm " + key + " ('" + LogSafe(alarm->m_TranslatedIDCode) + "' / '" +
                 LogSafe(alarm->m_TranslatedTypeCode) +
                 "') was not opened: only http and https addresses are opened ('" + LogSafe(alarm->m_URL) + "')",
             LogWarning, LogKind::Station);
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

} // namespace orvane
