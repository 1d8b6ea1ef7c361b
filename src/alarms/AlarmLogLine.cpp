/*
 * Passes log lines to one shared writer, looked up afresh on each call.
 */
#include "alarms/AlarmLogLine.h"

namespace orvane {

namespace {

std::function<void(std::string_view)>& writer()
{
    // Made on first use, so static initialisers in other files can already install a writer.
    static std::function<void(std::string_view)> installed;
    return installed;
}

} // namespace

void WriteAlarmLogLine(std::string_view Line)
{
    if (const auto& write = writer())
        write(Line);
}

void SetAlarmLogLineWriter(std::function<void(std::string_view Line)> w) { writer() = std::move(w); }

} // namespace orvane
