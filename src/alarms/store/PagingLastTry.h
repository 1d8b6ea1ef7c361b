#pragma once
// The paging link's last try for an alarm that leaves the station (trimmed
// or purged) while its send is still due: the line goes out once more now,
// and a send that fails is told (false). The program's paging link installs
// it while it exists; without a link there is nothing to try. An empty
// function removes it.
#include <functional>
#include <memory>
#include <vector>

namespace orvane {

class cAlarm;

void SetPagingLinkLastTry(std::function<bool(cAlarm& Alarm)> tryOnce);
// Tries each alarm whose paging send is still due once more before it
// leaves the station; the paging link counts those whose send failed and
// tells their number with its state.
void PageBeforeLeaving(const std::vector<std::shared_ptr<cAlarm>>& Alarms);

} // namespace orvane
