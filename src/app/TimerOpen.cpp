// The port timer's tick: receiver ports kept open (or closed by their
// closing rules), the supervision pass once per supervision period, the
// automatic closing of reset alarms, the cyclic texts, the check of silent
// client stations, the alarm-log copier and the objects' last-events files.
#include "alarms/store/AlarmLogLine.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/Templates.h"
#include "alarms/cAlarm.h"
#include "app/AlarmLogFile.h"
#include "app/AliveTestSupervision.h"
#include "app/MainLoop.h"
#include "app/Station.h"
#include "app/Timers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Trace.h"
#include "network/ConnectionLog.h"
#include "network/PagingLink.h"
#include "platform/VbValue.h"
#include "ports/cPort.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <memory>
#include <vector>

namespace orvane {

namespace {

// Step 5: every port is opened (and serviced) or closed, by its rules.
void keepPortsOpen(int32_t interval)
{
    Station& st = station();
    // A copy: no port waits in its open any more (a modem's dialogue goes on in
    // turns), but the walk must not depend on that staying true.
    const std::vector<std::shared_ptr<cPort>> ports = st.PortCollection;
    for (const auto& port : ports) {
        if (!port)
            continue;
        bool toBeOpen = true;
        if (port->m_ClosePortWhenNoNetworkClientsAreConnected >= 0 && st.IsNetworkServer) {
            int32_t& left = port->m_ClosePortWhenNoNetworkClientsAreConnectedTimer;
            if (CountConnectedNetworkClients() == 0) {
                if (left > 0)
                    left -= interval;
                if (left <= 0) {
                    toBeOpen = false;
                    left = 0;
                }
            } else {
                const int64_t ms = int64_t(port->m_ClosePortWhenNoNetworkClientsAreConnected) * 1000;
                left = int32_t(std::min<int64_t>(ms, INT32_MAX));
            }
        }
        if (port->m_ClosePortIfNimbusIsLost && st.NimbusPort > 0 && !NimbusDataConnected())
            toBeOpen = false;
        if (toBeOpen)
            port->OpenPort();
        else
            port->ClosePort();
    }
}

} // namespace

void OpenPortsByTheirRules()
{
    keepPortsOpen(0);
}

namespace {

// Step 13: a client station silent for more than five keep-alive intervals
// is dropped.
void dropSilentClientStations(VbDate T, int32_t interval)
{
    Station& st = station();
    MainLoopState& loop = mainLoop();
    if (!st.IsNetworkServer || st.NetworkKeepAliveInterval <= 0)
        return;
    loop.ClientCheckElapsed += interval;
    if (loop.ClientCheckElapsed < 1000)
        return;
    loop.ClientCheckElapsed = 0;
    const auto sockets = loop.ClientSockets;
    if (!sockets)
        return;
    // Whole seconds, halves to the even neighbour (5000 ms gives 25 s,
    // 1500 ms gives 8 s); held wide, so no interval overflows it.
    const int64_t allowanceMs = int64_t(std::nearbyint(5.0 * st.NetworkKeepAliveInterval / 1000.0)) * 1000;
    for (int16_t i = 0; i < 8; ++i) {
        if (!sockets->IsConnected(i))
            continue;
        if (DateMs(T) - DateMs(sockets->LastReceiveTime(i)) <= allowanceMs)
            continue;
        connectionLog().Write(GetLanguageText(1064), sockets->RemoteHostIP(i), LogFailure);
        sockets->Close(i);
        sockets->SetLastReceiveTime(i, T);
    }
}

// Step 9: the cyclic line of the alarm log file.
void cyclicAlarmLogLine(VbDate T, int32_t interval)
{
    Station& st = station();
    MainLoopState& loop = mainLoop();
    if (st.AlarmLogFileCyclicWritePeriod <= 0)
        return;
    loop.AlarmLogCyclicElapsed += interval;
    if (loop.AlarmLogCyclicElapsed < st.AlarmLogFileCyclicWritePeriod)
        return;
    cAlarm empty;
    empty.m_TimeStamp = T;
    WriteAlarmLogLine(FormatAlarmTemplate(st.AlarmLogFileCyclicWriteString, st.AlarmLogFileDateFormat,
                                          st.AlarmLogFileTimeFormat, empty, false));
    loop.AlarmLogCyclicElapsed = 0;
}

} // namespace

void Timer_Open_Timer()
{
    Station& st = station();
    MainLoopState& loop = mainLoop();
    MainTimers* timers = st.Timers.get();
    const VbDate T = Now();
    int32_t interval = timers ? timers->Timer_Open.interval() : 1000;
    st.PortTimerInterval = interval;

    if (st.ContinuousDebugFileNumber > 0) {
        loop.DebugFileElapsed += interval;
        if (loop.DebugFileElapsed > 10000) {
            CloseContinuousDebugFile();
            st.ContinuousDebugFileNumber = 0;
            loop.DebugFileElapsed = 0;
        }
    }

    if (st.ShuttingDown)
        return;

    keepPortsOpen(interval);
    // Nothing more is written once a shut-down has begun, should one ever
    // come while the ports are opened.
    if (st.ShuttingDown)
        return;

    if (timers && timers->Timer_Open.interval() != 1000)
        timers->Timer_Open.setInterval(1000);
    interval = 1000;
    st.PortTimerInterval = interval;

    const int32_t supervisionPeriod = st.SpeedUpAliveTest ? 1000 : 60000;
    if (!st.IsNetworkClient) {
        loop.SupervisionElapsed += interval;
        // A pass still under way (many objects) finishes before the next
        // begins.
        if (loop.SupervisionElapsed >= supervisionPeriod && !SupervisionPassUnderWay()) {
            StartSupervisionPass(T);
            loop.SupervisionElapsed = 0;
        }
    }

    cyclicAlarmLogLine(T, interval);
    // The cyclic paging line and the line feeds that keep the link alive.
    NimbusPortTimerTick(interval);

    // The end may have been asked for by the work of this tick.
    if (st.ShuttingDown)
        return;

    dropSilentClientStations(T, interval);
    AlarmLogCopierStep(interval);
    // The objects' state changes of this second go to their journals, so
    // that a kill loses at most this second of them.
    WriteObjectStateChanges();
}

} // namespace orvane
