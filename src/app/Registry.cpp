#include "app/Registry.h"

#include "app/Station.h"
#include "platform/IniFile.h"

#include <memory>

namespace orvane {

namespace {
std::string storePath() { return station().DataPath + RegistryFileName; }

// The batch of the settings files' layer a write batch keeps open, and how
// many batches are open.
int g_batches = 0;
std::unique_ptr<IniWriteBatch> g_iniBatch;
} // namespace

// The store is a settings file of the data folder like the others: read and
// written by the settings layer, so it is opened the one way every file of
// the folder is (never through a link, never waiting on a pipe, read within
// a settings file's bound) and replaced whole, with no lock file of its own.
std::string ReadRegistrySetting(std::string_view Section, std::string_view Name, std::string_view Default)
{
    return GetPrivateProfileString(Section, Name, Default, storePath());
}

void WriteRegistrySetting(std::string_view Section, std::string_view Name, std::string_view Value)
{
    WritePrivateProfileString(Section, Name, Value, storePath());
}

RegistryWriteBatch::RegistryWriteBatch()
{
    if (g_batches++ == 0)
        g_iniBatch = std::make_unique<IniWriteBatch>();
}

RegistryWriteBatch::~RegistryWriteBatch()
{
    if (--g_batches > 0)
        return;
    // Written (when something changed) as the batch goes.
    g_iniBatch.reset();
}

} // namespace orvane
