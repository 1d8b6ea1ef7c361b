/*
 * Forwards requests from three service classes to the main window through m_box, so callers need
 * not touch the widgets. Each method copes with a null m_box: most then do nothing, some fall back
 * to the base class, and the dialogs open without a parent.
 */
#include "mainwindow/WidgetServices.h"

#include "mainwindow/AlarmListView.h"
#include "mainwindow/MainBox.h"
#include "mainwindow/NetworkReconnect.h"
#include "platform/Cp1252.h"
#include "widgetsupport/FormPosition.h"

#include <QMessageBox>

namespace orvane {

void WidgetWindowServices::RaiseMainWindow()
{
    if (m_box)
        m_box->RaiseMainWindow();
}

void WidgetWindowServices::CalcToolBar()
{
    if (m_box)
        m_box->CalcToolBar();
}

void WidgetWindowServices::UpdateMainCaption()
{
    if (m_box)
        m_box->UpdateMainCaption();
}

void WidgetAlarmListViews::SetListVisible(AlarmList list, bool visible)
{
    // Runs before the null check, so the base class gets the change even with no window.
    AlarmListViews::SetListVisible(list, visible);
    if (!m_box)
        return;
    AlarmListView* view = list == AlarmList::Acked ? m_box->ListView_Acked : m_box->ListView_Unacked;
    // Suspends or resumes painting rather than hiding the widget; Qt repaints the view when
    // updates are turned back on.
    view->setUpdatesEnabled(visible);
}

void WidgetAlarmListViews::RepaintMainWindow()
{
    if (m_box)
        m_box->update();
}

void WidgetAlarmListViews::ClearAlarmInfoText()
{
    if (m_box)
        m_box->ClearAlarmInfoText();
    else
        AlarmListViews::ClearAlarmInfoText();
}

void WidgetAlarmListViews::TranslationNodeClick(const std::string& fullPath)
{
    // Exactly one path runs: the base version is only the windowless fallback.
    if (m_box)
        m_box->TranslationNodeClickFromCode(fullPath);
    else
        AlarmListViews::TranslationNodeClick(fullPath);
}

void WidgetClientWindows::SetEditButtonsByUserLevel()
{
    if (m_box)
        m_box->SetEditButtonsByUserLevel();
}

void WidgetClientWindows::OpenLoginBox()
{
    if (m_box)
        m_box->Menu_File_Login_Click();
}

void WidgetClientWindows::CalcVisibility()
{
    if (m_box)
        m_box->CalcVisibility();
}

void WidgetClientWindows::ShowMessage(const std::string& Text, int Icon)
{
    // Icon 48 gives Warning; a value other than 16 or 48 shows no icon.
    QMessageBox box(Icon == 16 ? QMessageBox::Critical : Icon == 48 ? QMessageBox::Warning : QMessageBox::NoIcon,
                    m_box ? m_box->windowTitle() : QString(), fromCp1252(Text), QMessageBox::Ok, m_box);
    ExecInFront(box);
}

void WidgetClientWindows::ShowReconnectWindow()
{
    NetworkReconnect window(m_box);
    // Blocks the caller until the dialog closes; its result is ignored.
    window.exec();
}

} // namespace orvane
