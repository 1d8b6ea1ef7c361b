#include "app/NetworkStart.h"

#include "app/StartupWindows.h"
#include "app/Station.h"
#include "foundation/Language.h"
#include "foundation/Log.h"

#include <QHostAddress>
#include <QTcpServer>

#include <memory>

namespace orvane {

namespace {
std::unique_ptr<QTcpServer> g_listener;
} // namespace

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
    const int32_t port = station().NetworkPort;
    if (port < 0 || port > 65535)
        return false;
    g_listener = std::make_unique<QTcpServer>();
    if (!g_listener->listen(QHostAddress::Any, quint16(port))) {
        g_listener.reset();
        return false;
    }
    return true;
}

void ReloadInitialDataFromServer() {}
void SendAutoLogin() {}
void RequestAllEvents() {}

void SendServerFarewell() {}

void CloseNetworkSockets() { g_listener.reset(); }

} // namespace orvane
