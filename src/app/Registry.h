#pragma once
// The program's own settings store (the registry key of the Windows station):
// QSettings in INI format under the user's configuration folder
// (~/.config/Orvane/Orvane.ini), with the same section and value names.
#include <string>
#include <string_view>

namespace orvane {

std::string ReadRegistrySetting(std::string_view Section, std::string_view Name, std::string_view Default);
void WriteRegistrySetting(std::string_view Section, std::string_view Name, std::string_view Value);

} // namespace orvane
