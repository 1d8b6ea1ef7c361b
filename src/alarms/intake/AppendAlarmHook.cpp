#include "alarms/intake/AppendAlarm.h"

namespace orvane {

namespace {
std::function<void(const AppendAlarmArgs&)>& hookSlot()
{
    static std::function<void(const AppendAlarmArgs&)> hook;
    return hook;
}
} // namespace

void SetAppendAlarmHookForTests(std::function<void(const AppendAlarmArgs&)> hook)
{
    hookSlot() = std::move(hook);
}

const std::function<void(const AppendAlarmArgs&)>& AppendAlarmHookForTests()
{
    return hookSlot();
}

} // namespace orvane
