/*
 * Creates whichever log list the station lacks and points its view at the same object, so a
 * repeated call keeps existing rows.
 */
#include "lists/LogLists.h"

#include "foundation/Station.h"
#include "lists/DebugListModel.h"
#include "lists/SystemLogModel.h"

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
