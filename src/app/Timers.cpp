#include "app/Timers.h"

#include "app/Station.h"
#include "ports/cPort.h"

#include <memory>
#include <vector>

namespace orvane {

MainTimers::MainTimers()
{
    Timer_Open.setInterval(100);
    Timer_Timer.setInterval(100);
    Timer_KeepAlive.setInterval(60000);
    Timer_HTTP.setInterval(50);
    Timer_System.setInterval(100);

    connect(&Timer_Open, &QTimer::timeout, this,
            [this] { runSelfDisabling(Timer_Open, m_openEnabled, &Timer_Open_Timer); });
    connect(&Timer_Timer, &QTimer::timeout, this,
            [this] { runSelfDisabling(Timer_Timer, m_timerEnabled, &Timer_Timer_Timer); });
    connect(&Timer_KeepAlive, &QTimer::timeout, this,
            [this] { runSelfDisabling(Timer_KeepAlive, m_keepAliveEnabled, &Timer_KeepAlive_Timer); });
    connect(&Timer_System, &QTimer::timeout, this, [] { Timer_System_Timer(); });
    connect(&Timer_HTTP, &QTimer::timeout, this, [] { Timer_HTTP_Timer(); });

    Timer_Timer.start();
    Timer_HTTP.start();
}

void MainTimers::runSelfDisabling(QTimer& timer, bool& enabled, void (*tick)())
{
    timer.stop();
    tick();
    // The tick may have been the last one: the shut-down (run inside it or
    // in a wait of it) switches the timer off for good.
    if (enabled)
        timer.start();
}

void MainTimers::EnableStartupTimers(bool PortTimer, int SystemTimerInterval)
{
    if (PortTimer) {
        m_openEnabled = true;
        Timer_Open.start();
    }
    m_keepAliveEnabled = true;
    Timer_KeepAlive.start();
    // An interval of 0 would fire continuously; the setting means "never".
    if (SystemTimerInterval > 0) {
        m_systemEnabled = true;
        Timer_System.setInterval(SystemTimerInterval);
        Timer_System.start();
    }
}

void MainTimers::StopWorkTimers()
{
    m_openEnabled = false;
    m_keepAliveEnabled = false;
    m_systemEnabled = false;
    Timer_Open.stop();
    Timer_KeepAlive.stop();
    Timer_System.stop();
}

// ---------------------------------------------------------------------------
// Tick routines. The port timer's cycle, the supervision, the system timer's
// state machines and the day timer's purges are filled in by the main loop;
// what stands here is what start-up relies on.
// ---------------------------------------------------------------------------

void Timer_Open_Timer()
{
    Station& st = station();
    if (st.ShuttingDown || st.IsNetworkClient)
        return;
    MainTimers& timers = *st.Timers;
    st.PortTimerInterval = timers.Timer_Open.interval();
    // A copy: a wait inside OpenPort may run code that changes the collection.
    const std::vector<std::shared_ptr<cPort>> ports = st.PortCollection;
    for (const auto& port : ports) {
        if (st.ShuttingDown)
            break;
        port->OpenPort();
    }
    timers.Timer_Open.setInterval(1000);
}

void Timer_System_Timer() {}

void Timer_Timer_Timer()
{
    Station& st = station();
    if (st.WaitCountdown > 0) {
        st.WaitCountdown -= 0.1f;
        if (st.WaitCountdown < 0)
            st.WaitCountdown = 0;
    }
}

void Timer_KeepAlive_Timer() {}

void Timer_HTTP_Timer()
{
    Station& st = station();
    const std::vector<std::shared_ptr<cPort>> ports = st.PortCollection;
    for (const auto& port : ports)
        port->CyclicHTTPCleanup(st.Timers ? st.Timers->Timer_HTTP.interval() : 50);
}

} // namespace orvane
