#include "app/NetworkStart.h"

#include "alarms/cTranslate.h"
#include "app/MainLoop.h"
#include "app/StartupWindows.h"
#include "app/Station.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "network/PagingLink.h"
#include "network/StationServer.h"
#include "ports/PortDialogues.h"

#include <memory>

namespace orvane {

namespace {

// The server's client slots as the port timer checks them for silence.
class ServerClientSockets : public ClientStationSockets {
public:
    bool IsConnected(int16_t Index) const override
    {
        const StationServer* s = stationServer();
        return s && s->IsConnected(Index);
    }
    VbDate LastReceiveTime(int16_t Index) const override
    {
        const StationServer* s = stationServer();
        return s ? s->LastReceiveTime(Index) : 0;
    }
    void SetLastReceiveTime(int16_t Index, VbDate Time) override
    {
        if (StationServer* s = stationServer())
            s->SetLastReceiveTime(Index, Time);
    }
    std::string RemoteHostIP(int16_t Index) const override
    {
        const StationServer* s = stationServer();
        return s ? s->RemoteHostIP(Index) : std::string();
    }
    void Close(int16_t Index) override
    {
        if (StationServer* s = stationServer())
            s->CloseSlot(Index);
    }
};

// The alarm model, the object supervision and the port timer reach the
// server through these hooks.
void installServerHooks()
{
    Station& st = station();
    st.SendAlarmToClients = [](int16_t mode, int16_t clientIndex, cAlarm& alarm, int16_t messageType) {
        if (StationServer* s = stationServer())
            s->SendAlarmToClients(mode, clientIndex, alarm, messageType);
    };
    st.SendIDCodeStateToClients = [](int16_t mode, int16_t clientIndex, const std::shared_ptr<cTranslate>& translation,
                                     const std::shared_ptr<cIDCode>& idCode) {
        if (StationServer* s = stationServer(); s && translation && idCode)
            s->SendIDCodeStateToClients(mode, clientIndex, *translation, *idCode);
    };
    MainLoopState& loop = mainLoop();
    loop.SendServiceModeToClients = [](const std::shared_ptr<cTranslate>& translation,
                                       const std::shared_ptr<cIDCode>& idCode) {
        if (StationServer* s = stationServer(); s && translation && idCode)
            s->SendServiceModeToClients(*translation, *idCode);
    };
    loop.ClientSockets = std::make_shared<ServerClientSockets>();
}

} // namespace

void InstallStationLinkQueries()
{
    SetStationLinkQueries({[] { return CountConnectedNetworkClients(); },
                           [] { return NimbusDataConnected() ? int16_t(7) : int16_t(0); }});
}

int ConnectClientToServer(StartupWindows& Windows)
{
    // No station protocol yet: the server is out of reach.
    const std::string text = GetLanguageText(1061);
    WriteLog(text, LogFailure);
    Windows.ShowMessage(text, MessageIconCritical);
    return 6;
}

bool StartNetworkServerListener()
{
    if (!StartStationServer(station().NetworkPort))
        return false;
    installServerHooks();
    return true;
}

void ReloadInitialDataFromServer() {}
void SendAutoLogin() {}
void RequestAllEvents() {}

void SendServerFarewell()
{
    if (StationServer* s = stationServer())
        s->SendFarewell();
}

void ResendTranslationsToClients()
{
    if (StationServer* s = stationServer())
        s->ResendTranslationsToClients();
}

void CloseNetworkSockets() { StopStationServer(); }

} // namespace orvane
