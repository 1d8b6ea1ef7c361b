// Shared pieces of the dialogue ports: the station-network questions of the
// HTTP poll and the protection of the port settings file.
#include "ports/PortDialogues.h"

#include "foundation/Station.h"
#include "platform/files/FileEntries.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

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
    KeepFileToOwner(FindPathNoCase(station().DataPath + "Settings/" + Port.m_PortName + ".ini"));
}

} // namespace orvane
