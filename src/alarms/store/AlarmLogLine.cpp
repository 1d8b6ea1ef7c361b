#include "alarms/store/AlarmLogLine.h"

namespace orvane {

namespace {

std::function<AppendResult(std::string_view)>& writer()
{
    static std::function<AppendResult(std::string_view)> installed;
    return installed;
}

} // namespace

AppendResult WriteAlarmLogLine(std::string_view Line)
{
    if (const auto& write = writer())
        return write(Line);
    return AppendResult::Written;
}

void SetAlarmLogLineWriter(std::function<AppendResult(std::string_view Line)> w) { writer() = std::move(w); }

} // namespace orvane
