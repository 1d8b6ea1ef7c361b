#pragma once
// The service's event-log entries and the messages of a headless start go to
// syslog (the journal of the service manager) under the name "orvane".
#include <string_view>

namespace orvane {

// The program's version text (Windows-1252).
extern const char* const OrvaneVersion;

// Syslog priorities of the entries.
enum class ServiceLogLevel { Information, Warning, Error };

// One entry, text in Windows-1252.
void WriteServiceLog(std::string_view Text, ServiceLogLevel Level);
// One entry whose text is UTF-8 already (a name Windows-1252 cannot hold).
void WriteServiceLogUtf8(std::string_view Text, ServiceLogLevel Level);

// The event-log entry of a service's start and stop: information,
// event id 110, "Orvane <version> started" / "... stopped".
void WriteServiceStartedEntry();
void WriteServiceStoppedEntry();

} // namespace orvane
