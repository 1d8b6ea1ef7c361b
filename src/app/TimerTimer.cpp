// The fast timer's tick: the countdown of every wait, a client's keep-alive
// and its reaction to a lost server, the deferred repaints and renumbering of
// the alarm lists, and the debug panel's time-outs.
#include "alarms/AlarmViews.h"
#include "app/MainLoop.h"
#include "app/NetworkStart.h"
#include "app/Station.h"
#include "app/Timers.h"
#include "ports/PortControls.h"

namespace orvane {

void Timer_Timer_Timer()
{
    Station& st = station();
    const int32_t interval = st.Timers ? st.Timers->Timer_Timer.interval() : 100;

    // Runs on every tick, before start-up is complete and during the
    // shut-down too, so waits end at all times.
    if (st.WaitCountdown > 0)
        st.WaitCountdown -= float(interval) / 1000.0f;
    if (st.WaitCountdown <= 0)
        st.WaitCountdown = 0;

    if (!st.StartupComplete || st.ShuttingDown)
        return;
    if (st.IsNetworkClient) {
        ClientTimerTick(interval);
        if (st.ShuttingDown)
            return;
    }
    MainLoopState& loop = mainLoop();

    // Several requests between two ticks lead to one repaint.
    if (st.RefreshUnackedList) {
        if (loop.RepaintAlarmList)
            loop.RepaintAlarmList(0);
        st.RefreshUnackedList = false;
    }
    if (st.RefreshAckedList) {
        if (loop.RepaintAlarmList)
            loop.RepaintAlarmList(1);
        st.RefreshAckedList = false;
    }
    if (st.RefreshListNumbers) {
        alarmViews().RenumberAlarmLists();
        st.RefreshListNumbers = false;
    }

    if (loop.DebugPanelTimeout > 0) {
        loop.DebugPanelTimeout -= interval;
        if (loop.DebugPanelTimeout <= 0) {
            loop.DebugExtendedMode = false;
            portControls().Check_Debug_IgnoreResponse = false;
            if (loop.DebugPanelChanged)
                loop.DebugPanelChanged();
        }
    }
    if (loop.DebugIgnoreResponseTime > 0) {
        loop.DebugIgnoreResponseTime -= interval;
        if (loop.DebugIgnoreResponseTime <= 0) {
            portControls().Check_Debug_IgnoreResponse = false;
            if (loop.DebugPanelChanged)
                loop.DebugPanelChanged();
        }
    }
}

} // namespace orvane
