#include "mainwindow/WidgetServices.h"

#include "mainwindow/AlarmListView.h"
#include "mainwindow/MainBox.h"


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
    AlarmListViews::SetListVisible(list, visible);
    if (!m_box)
        return;
    AlarmListView* view = list == AlarmList::Acked ? m_box->ListView_Acked : m_box->ListView_Unacked;
    view->setUpdatesEnabled(visible);
}

void WidgetAlarmListViews::RepaintMainWindow()
{
    if (m_box)
        m_box->update();
}

} // namespace orvane
