/*
 * Creates the station's main-loop state on first access and counts connected client stations
 * through it.
 */
#include "app/MainLoop.h"

#include "app/Station.h"

namespace orvane {

MainLoopState& mainLoop()
{
    Station& st = station();
    if (!st.MainLoop)
        st.MainLoop = std::make_shared<MainLoopState>();
    return *st.MainLoop;
}

int16_t CountConnectedNetworkClients()
{
    const auto& sockets = mainLoop().ClientSockets;
    // Without a sockets object the count is 0.
    if (!sockets)
        return 0;
    int16_t n = 0;
    for (int16_t i = 0; i < 8; ++i)
        if (sockets->IsConnected(i))
            ++n;
    return n;
}

} // namespace orvane
