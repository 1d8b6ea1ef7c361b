/*
 * Finds the object a station message names and applies an alive test reset or a service mode to
 * it. FindObject supplies the translation and object that both Apply functions use without a null
 * check on the object, so they may be called only after it returned true.
 */
#include "network/ObjectStates.h"

#include "alarms/AlarmViews.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/Station.h"
#include "network/StationRecords.h"
#include "platform/OleDate.h"

namespace orvane {

bool FindObject(const std::string& TranslationName, const std::string& IdCode,
                std::shared_ptr<cTranslate>& Translation, std::shared_ptr<cIDCode>& Object)
{
    for (const auto& t : station().TranslationCollection) {
        if (!t || t->m_FileName != TranslationName)
            continue;
        const int32_t pos = t->FirstPositionWithIdCode(IdCode);
        if (pos < 0)
            return false;
        // Translation is set even if the stored object turns out null and the result is false;
        // callers must go by the result.
        Translation = t;
        Object = t->m_IdCodes[size_t(pos)];
        return Object != nullptr;
    }
    return false;
}

void ApplyAliveTestReset(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& Object)
{
    // One reading of the clock, so both tests restart from the same moment.
    const VbDate now = Now();
    Object->CalculateNextAliveTestTime(1, now);
    Object->CalculateNextAliveTestTime(2, now);
    Object->m_AliveTestIntervalHasExceeded = false;
    Object->m_AliveTest2IntervalHasExceeded = false;
    ObjectStateChanged(Translation, Object);
    alarmViews().UpdateTranslationTreeIcons();
}

void ApplyServiceMode(const ObjectMessage& Message, const std::shared_ptr<cTranslate>& Translation,
                      const std::shared_ptr<cIDCode>& Object)
{
    Object->m_ServiceMode = Message.ServiceMode;
    Object->m_ServicePeriodBegin = Message.ServicePeriodBegin;
    Object->m_ServicePeriodEnd = Message.ServicePeriodEnd;
    // Only the expiry flags are cleared here; the next alive test times are not recalculated.
    Object->m_AliveTestIntervalHasExceeded = false;
    Object->m_AliveTest2IntervalHasExceeded = false;
    ObjectStateChanged(Translation, Object);
    alarmViews().UpdateTranslationTreeIcons();
}

} // namespace orvane
