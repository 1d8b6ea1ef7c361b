#include "app/ServiceLog.h"

#include "platform/Cp1252.h"

#include <string>
#include <syslog.h>

namespace orvane {

const char* const OrvaneVersion = "3.5.04 \xDF" "7";

void WriteServiceLog(std::string_view Text, ServiceLogLevel Level)
{
    static bool opened = false;
    if (!opened) {
        ::openlog("orvane", LOG_PID, LOG_DAEMON);
        opened = true;
    }
    const int priority = Level == ServiceLogLevel::Error     ? LOG_ERR
                         : Level == ServiceLogLevel::Warning ? LOG_WARNING
                                                             : LOG_INFO;
    const QByteArray utf8 = fromCp1252(Text).toUtf8();
    ::syslog(priority, "%s", utf8.constData());
}

namespace {
void writeEntry(const char* word)
{
    WriteServiceLog(std::string("Orvane ") + OrvaneVersion + " " + word, ServiceLogLevel::Information);
}
} // namespace

void WriteServiceStartedEntry() { writeEntry("started"); }
void WriteServiceStoppedEntry() { writeEntry("stopped"); }

} // namespace orvane
