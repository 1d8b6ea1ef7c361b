/*
 * Two independent callbacks, one taking a line and one naming its file, sit behind accessor
 * functions that the setters assign through and the callers test before each use.
 */
#include "alarms/store/AlarmLogLine.h"

namespace orvane {

namespace {

std::function<AppendResult(std::string_view)>& writer()
{
    // Built on first use, so a setter called during another file's static initialisation finds it
    // ready.
    static std::function<AppendResult(std::string_view)> installed;
    return installed;
}

} // namespace

AppendResult WriteAlarmLogLine(std::string_view Line)
{
    // Held by reference, not copied: a writer must not replace itself while it runs.
    if (const auto& write = writer())
        return write(Line);
    return AppendResult::Written;
}

void SetAlarmLogLineWriter(std::function<AppendResult(std::string_view Line)> w) { writer() = std::move(w); }

namespace {

std::function<std::string()>& fileTeller()
{
    static std::function<std::string()> installed;
    return installed;
}

} // namespace

std::string AlarmLogLineFile()
{
    const auto& file = fileTeller();
    return file ? file() : std::string();
}

void SetAlarmLogLineFile(std::function<std::string()> file) { fileTeller() = std::move(file); }

} // namespace orvane
