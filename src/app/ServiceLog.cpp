/*
 * Writes entries to syslog, whose connection is opened at the first one. Windows-1252 text is
 * converted and handed to the UTF-8 writer.
 */
#include "app/ServiceLog.h"

#include "platform/Cp1252.h"

#include <string>
#include <syslog.h>

namespace orvane {

// The literal is split because a hex escape takes in all hex digits after it, the 7 included.
const char* const OrvaneVersion = "3.5.04 \xDF" "7";

void WriteServiceLog(std::string_view Text, ServiceLogLevel Level)
{
    WriteServiceLogUtf8(fromCp1252(Text).toUtf8().toStdString(), Level);
}

void WriteServiceLogUtf8(std::string_view Text, ServiceLogLevel Level)
{
    static bool opened = false;
    if (!opened) {
        ::openlog("orvane", LOG_PID, LOG_DAEMON);
        opened = true;
    }
    const int priority = Level == ServiceLogLevel::Error     ? LOG_ERR
                         : Level == ServiceLogLevel::Warning ? LOG_WARNING
                                                             : LOG_INFO;
    // The copy adds the closing NUL that "%s" needs and a string_view may lack.
    const std::string text(Text);
    ::syslog(priority, "%s", text.c_str());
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
