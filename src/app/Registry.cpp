#include "app/Registry.h"

#include "app/Station.h"
#include "platform/Cp1252.h"

#include <QSettings>

#include <memory>

namespace orvane {

namespace {
QString keyOf(std::string_view section, std::string_view name)
{
    return fromCp1252(section) + "/" + fromCp1252(name);
}

QString storePath()
{
    return fromCp1252(station().DataPath + RegistryFileName);
}

// The store a write batch keeps open, and how many batches are open.
int g_batches = 0;
std::unique_ptr<QSettings> g_batchStore;

// The batch's store while one is open (of the station's folder now), else
// a store of its own.
QSettings& store(std::unique_ptr<QSettings>& own)
{
    if (g_batches > 0) {
        if (!g_batchStore || g_batchStore->fileName() != storePath())
            g_batchStore = std::make_unique<QSettings>(storePath(), QSettings::IniFormat);
        return *g_batchStore;
    }
    own = std::make_unique<QSettings>(storePath(), QSettings::IniFormat);
    return *own;
}
} // namespace

std::string ReadRegistrySetting(std::string_view Section, std::string_view Name, std::string_view Default)
{
    std::unique_ptr<QSettings> own;
    const QVariant v = store(own).value(keyOf(Section, Name));
    if (!v.isValid())
        return std::string(Default);
    return toCp1252(v.toString());
}

void WriteRegistrySetting(std::string_view Section, std::string_view Name, std::string_view Value)
{
    std::unique_ptr<QSettings> own;
    store(own).setValue(keyOf(Section, Name), fromCp1252(Value));
}

RegistryWriteBatch::RegistryWriteBatch() { ++g_batches; }

RegistryWriteBatch::~RegistryWriteBatch()
{
    if (--g_batches > 0)
        return;
    // Written (when something changed) as the store goes.
    g_batchStore.reset();
}

} // namespace orvane
