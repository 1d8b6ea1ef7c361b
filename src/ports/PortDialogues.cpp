// Shared pieces of the dialogue ports: the station-network questions of the
// HTTP poll and the protection of the port settings file.
#include "ports/PortDialogues.h"

#include "foundation/Station.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

#include <sys/stat.h>

namespace orvane {

namespace {

StationLinkQueries& linkQueries()
{
    static StationLinkQueries queries;
    return queries;
}

} // namespace

void SetStationLinkQueries(StationLinkQueries queries) { linkQueries() = std::move(queries); }

int16_t CountConnectedNetworkClientsForPorts()
{
    const auto& f = linkQueries().CountConnectedNetworkClients;
    return f ? f() : 0;
}

int16_t NimbusDataStateForPorts()
{
    const auto& f = linkQueries().NimbusDataState;
    return f ? f() : 0;
}

void KeepPortSettingsPrivate(const cPort& Port)
{
    const std::string file = FindPathNoCase(station().DataPath + "Settings/" + Port.m_PortName + ".ini");
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return;
    ::chmod(file.c_str(), info.st_mode & (S_IRUSR | S_IWUSR));
}

} // namespace orvane
