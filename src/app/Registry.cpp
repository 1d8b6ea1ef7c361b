#include "app/Registry.h"

#include "app/Station.h"
#include "platform/IniFile.h"

#include <map>
#include <utility>

namespace orvane {

namespace {
std::string storePath() { return station().DataPath + RegistryFileName; }

// How many write batches are open, and the values written meanwhile (by
// section and name), which the last batch to end writes in one go. The
// store's own batch: a batch of the settings files' layer would hold back
// every settings file written meanwhile (the alarm counter at a stop among
// them), not only this store.
int g_batches = 0;
std::map<std::pair<std::string, std::string>, std::string> g_written;
} // namespace

// The store is a settings file of the data folder like the others: read and
// written by the settings layer, so it is opened the one way every file of
// the folder is (never through a link, never waiting on a pipe, read within
// a settings file's bound) and replaced whole, with no lock file of its own.
std::string ReadRegistrySetting(std::string_view Section, std::string_view Name, std::string_view Default)
{
    if (g_batches > 0)
        if (const auto it = g_written.find({std::string(Section), std::string(Name)}); it != g_written.end())
            return it->second;
    return GetPrivateProfileString(Section, Name, Default, storePath());
}

void WriteRegistrySetting(std::string_view Section, std::string_view Name, std::string_view Value)
{
    if (g_batches > 0) {
        g_written[{std::string(Section), std::string(Name)}] = std::string(Value);
        return;
    }
    WritePrivateProfileString(Section, Name, Value, storePath());
}

RegistryWriteBatch::RegistryWriteBatch() { ++g_batches; }

RegistryWriteBatch::~RegistryWriteBatch()
{
    if (--g_batches > 0)
        return;
    // The file is written (when something changed) once for all the values.
    const IniWriteBatch once;
    for (const auto& [key, value] : g_written)
        WritePrivateProfileString(key.first, key.second, value, storePath());
    g_written.clear();
}

} // namespace orvane
