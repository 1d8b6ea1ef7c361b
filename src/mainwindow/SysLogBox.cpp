/*
 * Holds the system-log list in a window of its own, with the list filling the whole area. Closing
 * goes through a shared helper that may turn it into hiding; unload sets the flag that lets the
 * close pass and stores the position of a window that is already hidden.
 */
#include "mainwindow/SysLogBox.h"

#include "app/Station.h"
#include "foundation/Language.h"
#include "mainwindow/ImageLists.h"
#include "mainwindow/ListViews.h"
#include "platform/Cp1252.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"
#include "widgetsupport/WindowKeys.h"

#include <QCloseEvent>

namespace orvane {

SysLogBox::SysLogBox(SystemLogModel* model, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("SysLogBox");
    setWindowIcon(ProgramIcon());
    ListView_SysLog = new SysLogListView(model, this);
    // The designed size; the registry's values replace it once stored.
    resize(TwipsToPixelsX(11640, this), TwipsToPixelsY(7152, this));
    RestoreFormPosition(this, "SysLogBox", 0);
    setWindowTitle(fromCp1252(GetLanguageText(902)));
    UseWindowKeys(this, {});
}

SysLogBox::~SysLogBox() = default;

void SysLogBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the list, so it is fitted to the window by hand at every resize.
    ListView_SysLog->setGeometry(rect());
}

void SysLogBox::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ListView_SysLog->setVisible(true);
}

void SysLogBox::closeEvent(QCloseEvent* event)
{
    // While the station runs the window is only hidden; its list keeps
    // taking log lines.
    if (HideWhileStationRuns(this, event, m_unloading, "SysLogBox"))
        return;
    event->accept();
}

void SysLogBox::unload()
{
    // Must be set before close(), because closeEvent passes it on to decide between hiding and
    // closing.
    m_unloading = true;
    if (isVisible())
        close();
    else
        SaveFormPosition(this, "SysLogBox");
}

} // namespace orvane
