#pragma once
// The XML formats' field mapping: element texts of a received document
// copied into alarm fields.
#include <string_view>

namespace orvane {

class cAlarm;
class IntakePort;

// Copies element texts of a received XML document into alarm fields as the
// port's mapping section says. Only keys present in the section change
// their field; nothing happens without a port.
void ApplyXMLFieldMapping(const IntakePort* Port, cAlarm& Alarm, std::string_view Section,
                          std::string_view XMLDocument);

} // namespace orvane
