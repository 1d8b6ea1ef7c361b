#include "alarms/store/PagingLastTry.h"

#include "alarms/cAlarm.h"
#include "foundation/Station.h"

#include <utility>

namespace orvane {

namespace {

std::function<bool(cAlarm&)>& pagingLinkLastTry()
{
    static std::function<bool(cAlarm&)> tryOnce;
    return tryOnce;
}

} // namespace

void SetPagingLinkLastTry(std::function<bool(cAlarm& Alarm)> tryOnce)
{
    pagingLinkLastTry() = std::move(tryOnce);
}

void PageBeforeLeaving(const std::vector<std::shared_ptr<cAlarm>>& Alarms)
{
    const auto& tryOnce = pagingLinkLastTry();
    if (!tryOnce || station().IsNetworkClient)
        return;
    // An alarm that could not be sent is counted by the paging link, which
    // tells the count once lines can go again: no line per alarm or batch.
    for (const auto& a : Alarms)
        if (a && a->m_SentToNimbus == 0)
            tryOnce(*a);
}

} // namespace orvane
