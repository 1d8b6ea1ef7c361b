/*
 * Holds one process-wide hook slot that both setters overwrite, so the last call wins, and the
 * getter returns a reference to it.
 */
#include "alarms/intake/AppendAlarm.h"

namespace orvane {

namespace {
std::function<IntakeAnswer(const AppendAlarmArgs&)>& hookSlot()
{
    static std::function<IntakeAnswer(const AppendAlarmArgs&)> hook;
    return hook;
}
} // namespace

void SetAppendAlarmHookForTests(std::function<void(const AppendAlarmArgs&)> hook)
{
    // Without this check the lambda below would make the slot non-empty and throw
    // std::bad_function_call when called.
    if (!hook) {
        hookSlot() = nullptr;
        return;
    }
    hookSlot() = [hook = std::move(hook)](const AppendAlarmArgs& args) {
        hook(args);
        return IntakeAnswer::Kept;
    };
}

void SetAnsweringAppendAlarmHookForTests(std::function<IntakeAnswer(const AppendAlarmArgs&)> hook)
{
    hookSlot() = std::move(hook);
}

const std::function<IntakeAnswer(const AppendAlarmArgs&)>& AppendAlarmHookForTests()
{
    return hookSlot();
}

} // namespace orvane
