#include "app/Timers.h"

#include "app/Station.h"
#include "platform/HoldWatch.h"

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

    connect(&Timer_Open, &QTimer::timeout, this, [this] {
        const HoldName name("timer Timer_Open");
        runSelfDisabling(Timer_Open, m_openEnabled, &Timer_Open_Timer);
    });
    connect(&Timer_Timer, &QTimer::timeout, this, [this] {
        const HoldName name("timer Timer_Timer");
        runSelfDisabling(Timer_Timer, m_timerEnabled, &Timer_Timer_Timer);
    });
    connect(&Timer_KeepAlive, &QTimer::timeout, this, [this] {
        const HoldName name("timer Timer_KeepAlive");
        runSelfDisabling(Timer_KeepAlive, m_keepAliveEnabled, &Timer_KeepAlive_Timer);
    });
    connect(&Timer_System, &QTimer::timeout, this, [] {
        const HoldName name("timer Timer_System");
        Timer_System_Timer();
    });
    connect(&Timer_HTTP, &QTimer::timeout, this, [] {
        const HoldName name("timer Timer_HTTP");
        Timer_HTTP_Timer();
    });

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

// The tick routines live in TimerOpen.cpp, TimerSystem.cpp, TimerTimer.cpp,
// TimerKeepAlive.cpp and TimerHttp.cpp.

} // namespace orvane
