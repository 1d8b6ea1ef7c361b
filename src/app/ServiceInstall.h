#pragma once
// Installing and removing the station as a service: a systemd unit file
// "orvane.service" in the unit folder (the environment variable
// ORVANE_UNIT_DIR, else /etc/systemd/system). The unit starts the program
// with the arguments it was installed with and " /RunAsService"; the service
// manager's stop (SIGTERM) takes the service-stop path of the shut-down.
#include <string>
#include <vector>

namespace orvane {

// The service's display name, the first word of every result message.
constexpr const char* ServiceDisplayName = "Orvane";
constexpr const char* ServiceDescription = "Routes alarm events to Brenwick Orvane clients";

std::string ServiceUnitFolder();
std::string ServiceUnitPath();

// The unit text for the program file and its arguments (Windows-1252), run
// from WorkingFolder. False when an argument cannot be written into a unit
// (a line break or other control character in it).
bool BuildServiceUnit(const std::string& Program, const std::vector<std::string>& Arguments,
                      const std::string& WorkingFolder, std::string& Unit);

// Writes the unit; false when a unit is there already or it cannot be
// written (an existing unit is never changed).
bool InstallService(const std::string& Program, const std::vector<std::string>& Arguments,
                    const std::string& WorkingFolder);
// Removes the unit; false when there is none or it cannot be removed.
bool UninstallService();

} // namespace orvane
