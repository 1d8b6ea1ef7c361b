#include "app/Registry.h"

#include "app/Station.h"
#include "platform/Cp1252.h"

#include <QSettings>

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
} // namespace

std::string ReadRegistrySetting(std::string_view Section, std::string_view Name, std::string_view Default)
{
    QSettings store(storePath(), QSettings::IniFormat);
    const QVariant v = store.value(keyOf(Section, Name));
    if (!v.isValid())
        return std::string(Default);
    return toCp1252(v.toString());
}

void WriteRegistrySetting(std::string_view Section, std::string_view Name, std::string_view Value)
{
    QSettings store(storePath(), QSettings::IniFormat);
    store.setValue(keyOf(Section, Name), fromCp1252(Value));
}

} // namespace orvane
