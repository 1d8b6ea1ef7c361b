/*
 * Creates the system log and debug models where the station has none and shares them as its views;
 * a second call keeps the rows.
 */
#include "mainwindow/models/LogLists.h"

#include "foundation/Station.h"
#include "mainwindow/models/DebugListModel.h"
#include "mainwindow/models/SystemLogModel.h"

namespace orvane {

void InstallLogLists(Station& s)
{
    if (!s.SysLogList)
        s.SysLogList = std::make_shared<SystemLogModel>();
    if (!s.DebugList)
        s.DebugList = std::make_shared<DebugListModel>();
    s.SysLogView = s.SysLogList;
    s.DebugListView = s.DebugList;
}

} // namespace orvane
