/*
 * Starts the server or client side of the station link and ties it to the rest of the program
 * through callbacks. The callbacks that send look up stationServer() or stationClient() at each
 * call instead of keeping a pointer, so they send nothing when that object is absent. On a client,
 * ConnectClientToServer connects, compares protocol versions and fetches the settings text,
 * stopping at the first step that fails. ClientTimerTick then either keeps the link alive or
 * handles its loss, guided by the flags in the shared Station and the client.
 */
#include "app/NetworkStart.h"

#include "alarms/presentation/WindowServices.h"
#include "alarms/translation/cTranslate.h"
#include "app/ExitCodes.h"
#include "app/MainLoop.h"
#include "app/Shutdown.h"
#include "app/Startup.h"
#include "app/StartupWindows.h"
#include "app/Station.h"
#include "foundation/ChangeLevels.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "network/PagingLink.h"
#include "network/StationClient.h"
#include "network/StationRecords.h"
#include "network/StationServer.h"
#include "platform/Cp1252.h"
#include "ports/PortDialogues.h"

#include <QTimer>

#include <memory>

namespace orvane {

namespace {

// The server's client slots as the port timer checks them for silence.
class ServerClientSockets : public ClientStationSockets {
public:
    // Without a server a slot reads as not connected, with time 0 and an empty address, and the
    // two changing calls do nothing. The port timer can therefore keep this object after the
    // server has stopped.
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
            s->CloseSlot(Index, "the client station was silent too long");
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
        // The pointers are tested here because the server takes both objects by reference; a call
        // with either one null is dropped.
        if (StationServer* s = stationServer(); s && translation && idCode)
            s->SendIDCodeStateToClients(mode, clientIndex, *translation, *idCode);
    };
    MainLoopState& loop = mainLoop();
    loop.SendServiceModeToClients = [](const std::shared_ptr<cTranslate>& translation,
                                       const std::shared_ptr<cIDCode>& idCode) {
        if (StationServer* s = stationServer(); s && translation && idCode)
            s->SendServiceModeToClients(*translation, *idCode);
    };
    loop.SendAliveTestResetToClients = [](const std::shared_ptr<cTranslate>& translation,
                                          const std::shared_ptr<cIDCode>& idCode) {
        if (StationServer* s = stationServer(); s && translation && idCode)
            s->SendAliveTestResetToClients(*translation, *idCode);
    };
    loop.ClientSockets = std::make_shared<ServerClientSockets>();
}

// The station's windows of the start (message boxes) until the main window
// installs its own; without a display the reconnect window is the base's
// retry loop.
class StartupClientWindows : public ClientWindows {
public:
    // Only a reference is kept, so the StartupWindows object must outlive this one, which stays in
    // use until other client windows are set.
    explicit StartupClientWindows(StartupWindows& windows) : m_windows(windows) {}
    void ShowMessage(const std::string& Text, int Icon) override { m_windows.ShowMessage(Text, Icon); }

private:
    StartupWindows& m_windows;
};

} // namespace

void InstallStationLinkQueries()
{
    SetStationLinkQueries({[] { return CountConnectedNetworkClients(); },
                           [] { return NimbusDataConnected() ? int16_t(7) : int16_t(0); }});
}

void InstallClientObjectCommands()
{
    MainLoopState& loop = mainLoop();
    loop.SendServiceModeToServer = [](const std::string& TranslationName, const std::string& IdCode,
                                      int16_t ServiceMode, VbDate PeriodBegin, VbDate PeriodEnd) {
        // The result is true only when a client exists and its SendChange succeeds; without a
        // client nothing is sent and the caller gets false.
        StationClient* c = stationClient();
        const ObjectMessage m{TranslationName, IdCode, ServiceMode, PeriodBegin, PeriodEnd};
        return c && c->SendChange(StationMessage::SETSERVICEMODE, ServiceModePayload(m), ChangeLevel::Operator);
    };
    loop.SendAliveTestResetToServer = [](const std::string& TranslationName, const std::string& IdCode) {
        StationClient* c = stationClient();
        return c && c->SendChange(StationMessage::RESETALIVETESTTIMER,
                                  ResetAliveTestTimerPayload(TranslationName, IdCode), ChangeLevel::Operator);
    };
}

int ConnectClientToServer(StartupWindows& Windows, std::string& Why)
{
    Station& st = station();
    // The client object comes first because EndProgram is set on it. Windows, EndProgram and hooks
    // are all in place before the connection attempt below, so that whatever arrives with the
    // connection finds them ready.
    StationClient& client = StartStationClient(st.ServerAddress, st.NetworkPort);
    SetClientWindows(std::make_shared<StartupClientWindows>(Windows));
    // The farewell ends the program once its message has been handled.
    client.EndProgram = [] {
        TellEnd(ExitServerLost, fromCp1252(GetLanguageText(1081)).toStdString(), ServiceLogLevel::Warning);
        // The zero timer defers the end to the next pass of the event loop. Calling EndStation
        // directly would start the shut-down while the code that invoked EndProgram is still on
        // the stack.
        QTimer::singleShot(0, [] { EndStation(UnloadByProgram, false, ExitServerLost); });
    };
    InstallClientStationHooks();
    InstallClientObjectCommands();

    if (!client.ClearAlarmsAndReconnect()) {
        Why = GetLanguageText(1061);
        WriteLog(Why, LogFailure, LogKind::Station);
        return 6;
    }
    client.LogConnected();
    // Compared before anything else is requested here, so a server with another version is never
    // asked for its settings.
    if (!client.CheckProtocolVersion()) {
        Why = StationClient::OtherVersionText(st.ServerProtocolVersion);
        WriteLog(Why, LogFailure, LogKind::Station);
        return 7;
    }
    // The reply is picked up from the shared NetworkReplyText, not from a return value, so it is
    // copied before any further request. An empty text counts as a failed fetch.
    client.NetworkRequest(StationMessage::READTEXTFILE, EncodeString16("Settings\\Orvane.ini"));
    st.ServerIniText = st.NetworkReplyText;
    if (st.ServerIniText.empty()) {
        Why = "Could not get the server INI-file!";
        WriteLog(Why, LogFailure, LogKind::Station);
        return 8;
    }
    return 0;
}

bool StartNetworkServerListener()
{
    if (!StartStationServer(station().NetworkPort))
        return false;
    // Hooks go in only once the server is listening; after a failure the station keeps whatever
    // hooks it had. The connection below also needs the server object to exist.
    installServerHooks();
    // The main window's caption counts the connected client stations.
    QObject::connect(stationServer(), &StationServer::ClientsChanged, [] { windowServices().UpdateMainCaption(); });
    return true;
}

void ReloadInitialDataFromServer()
{
    if (StationClient* c = stationClient())
        c->ReloadInitialDataFromServer();
}

void SendAutoLogin()
{
    if (StationClient* c = stationClient())
        c->SendAutoLogin();
}

void RequestAllEvents()
{
    if (StationClient* c = stationClient())
        c->RequestAllEvents();
}

void ClientTimerTick(int32_t IntervalMs)
{
    Station& st = station();
    StationClient* client = stationClient();
    // After the server's farewell the end is under way.
    if (!client || client->EndRequested)
        return;
    // A working link needs only the keep-alive; everything below handles a lost one.
    if (!st.NetworkDisconnected) {
        client->KeepAliveTick(IntervalMs);
        return;
    }
    windowServices().UpdateMainCaption();
    // A reconnect interval of 0 or less means no retry: the quit flag is set at once and this same
    // tick goes on to end the program.
    if (st.NetworkReconnectInterval > 0)
        clientWindows().ShowReconnectWindow();
    else
        client->QuitAfterDisconnect = true;
    // Fetched again because the client may be gone by the time the reconnect window returns, and
    // the old pointer would then dangle.
    client = stationClient();
    // Without the quit flag the program goes on: the next tick sends keep-alives if the link is
    // back, or comes through here again if it is not.
    if (st.ShuttingDown || !client || !client->QuitAfterDisconnect)
        return;
    const std::string text = GetLanguageText(1065);
    WriteLog(text, LogFailure, LogKind::Station);
    // Version 0 is not treated as a mismatch, so the end is then reported as a lost server. Only a
    // nonzero version unlike our own selects the version text and its exit code.
    const bool otherVersion = st.ServerProtocolVersion != 0 && st.ServerProtocolVersion != StationProtocolVersion;
    if (otherVersion)
        TellEnd(ExitServerProtocolVersion,
                fromCp1252(StationClient::OtherVersionText(st.ServerProtocolVersion) + " " + text).toStdString());
    else
        TellEnd(ExitServerLost, fromCp1252(text).toStdString());
    EndStation(UnloadByProgram, false, otherVersion ? ExitServerProtocolVersion : ExitServerLost);
}

void SendServerFarewell(std::function<void()> Done)
{
    // Done is handed to the server or run right here, never both, so a caller can continue its
    // shut-down from Done whether or not a server exists.
    if (StationServer* s = stationServer())
        s->SendFarewell(std::move(Done));
    else if (Done)
        Done();
}

void ResendTranslationsToClients()
{
    if (StationServer* s = stationServer())
        s->ResendTranslationsToClients();
}

void CloseNetworkSockets()
{
    // Both sides are stopped without a look at the role, so the caller need not know which one was
    // started.
    StopStationServer();
    StopStationClient();
}

} // namespace orvane
