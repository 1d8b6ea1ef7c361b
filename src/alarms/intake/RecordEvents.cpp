// The events of one record being decoded (alarms/intake/RecordEvents.h).
#include "alarms/intake/RecordEvents.h"

#include "alarms/cAlarm.h"
#include "alarms/ProcessingHelpers.h"
#include "foundation/Station.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"

#include <utility>

namespace orvane {

namespace {
// The record being decoded; the one thread alone decodes.
RecordEvents* current = nullptr;
} // namespace

// Instances can nest: the one that was current is kept in m_outer and this one takes its place.
// They must therefore be destroyed in the reverse order of their construction, or the destructor
// would put back the wrong one.
RecordEvents::RecordEvents(const std::vector<const cAlarm*>& Presented, Presenting Tell)
    : m_tell(std::move(Tell)), m_outer(std::exchange(current, this))
{
    // The three compared texts are copied, so the alarms themselves are not needed after this
    // loop; null entries are skipped.
    for (const cAlarm* a : Presented)
        if (a)
            m_presented.push_back({a->m_AlarmCode, a->m_RawAlarmCode, a->m_TypeCode});
}

RecordEvents::~RecordEvents() { current = m_outer; }

bool RecordEvents::Present(const cAlarm& Alarm)
{
    RecordEvents* r = current;
    if (!r)
        return true;
    // Each earlier alarm excuses one event only. If a record makes two events with the same three
    // texts and one was presented before, the first takes that entry and the second is presented.
    for (Seen& s : r->m_presented)
        if (!s.taken && s.code == Alarm.m_AlarmCode && s.raw == Alarm.m_RawAlarmCode && s.type == Alarm.m_TypeCode) {
            s.taken = true;
            return false;
        }
    if (r->m_tell)
        r->m_tell(Alarm.m_AlarmId);
    return true;
}

namespace {

// The alarm numbered Id, arrived no earlier than Ms, among the alarms and
// the held reset events; nullptr when there is none.
const cAlarm* findAlarm(int32_t Id, int64_t Ms)
{
    // The number alone is not enough: an alarm with this Id that arrived before Ms is skipped and
    // the search goes on.
    const Station& s = station();
    for (const auto& a : s.AlarmCollection)
        if (a && a->m_AlarmId == Id && DateMs(a->m_ArrivedTime) >= Ms)
            return a.get();
    for (const auto& a : s.UnAssociatedResetEvents)
        if (a && a->m_AlarmId == Id && DateMs(a->m_ArrivedTime) >= Ms)
            return a.get();
    return nullptr;
}

} // namespace

std::vector<const cAlarm*> RecordEvents::PresentedOf(int32_t First, const std::function<bool(const cAlarm&)>& Ours,
                                                     const std::vector<int32_t>& Ids, int64_t Ms,
                                                     std::vector<int32_t>& Found)
{
    std::vector<const cAlarm*> presented;
    if (const cAlarm* a = findAlarm(First, Ms); a && Ours(*a)) {
        presented.push_back(a);
        Found.push_back(First);
    }
    // First is left out here even when Ours refused it above, so a number another event has taken
    // cannot come back in through Ids.
    for (const int32_t id : Ids)
        if (const cAlarm* a = findAlarm(id, Ms); a && id != First) {
            presented.push_back(a);
            Found.push_back(id);
        }
    return presented;
}

std::string RecordEvents::IdsText(const std::vector<int32_t>& Ids)
{
    std::string text;
    for (const int32_t id : Ids) {
        if (!text.empty())
            text += ',';
        text += std::to_string(id);
    }
    return text;
}

std::vector<int32_t> RecordEvents::IdsOf(std::string_view Text)
{
    std::vector<int32_t> ids;
    while (!Text.empty()) {
        // Without a comma the whole rest is one number and the loop ends after it. "12,13" gives
        // 12, then 13; an empty piece, as in "12,,13", adds nothing.
        const size_t comma = Text.find(',');
        const std::string_view one = Text.substr(0, comma);
        if (!one.empty())
            ids.push_back(CLng(Val(one)));
        Text = comma == std::string_view::npos ? std::string_view() : Text.substr(comma + 1);
    }
    return ids;
}

} // namespace orvane
