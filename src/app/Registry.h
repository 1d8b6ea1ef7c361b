#pragma once
// The program's own settings store (the registry key of the Windows station):
// a settings file in the station's data folder (Registry.ini), with the same
// section and value names. One data folder, one store: window
// positions and debug filter boxes belong to the station, not to the user
// account that runs it.
#include <string>
#include <string_view>

namespace orvane {

// The store's file name in the data folder.
constexpr const char* RegistryFileName = "Registry.ini";

std::string ReadRegistrySetting(std::string_view Section, std::string_view Name, std::string_view Default);
void WriteRegistrySetting(std::string_view Section, std::string_view Name, std::string_view Value);

// While one lives, the values written go to one open store, which writes
// its file (and flushes it to disk) once, when the last batch ends, instead
// of once a value (a stop saves a window's position and every debug
// filter box). Reads meanwhile see what was written.
class RegistryWriteBatch {
public:
    RegistryWriteBatch();
    ~RegistryWriteBatch();
    RegistryWriteBatch(const RegistryWriteBatch&) = delete;
    RegistryWriteBatch& operator=(const RegistryWriteBatch&) = delete;
};

} // namespace orvane
