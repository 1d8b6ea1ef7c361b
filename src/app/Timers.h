#pragma once
// The five timers that drive all background work, on the one event loop:
//   Timer_Open      port timer: first tick 100 ms after it is enabled, then
//                   every 1000 ms; never enabled on a network client
//   Timer_System    SystemTimerInterval ms (0 or less: never ticks)
//   Timer_Timer     100 ms, from the station's creation, never stopped
//   Timer_KeepAlive 60000 ms
//   Timer_HTTP      50 ms, from the station's creation, never stopped
// Each tick calls the routine of the same name and "_Timer". Timer_Open,
// Timer_Timer and Timer_KeepAlive are off for the length of their own tick,
// so a wait inside a tick never runs the same tick again.
#include <QObject>
#include <QTimer>

namespace orvane {

class MainTimers : public QObject {
    Q_OBJECT
public:
    MainTimers();

    QTimer Timer_Open;
    QTimer Timer_System;
    QTimer Timer_Timer;
    QTimer Timer_KeepAlive;
    QTimer Timer_HTTP;

    // The end of start-up: the port timer (not on a client), the day timer
    // and the system timer with SystemTimerInterval.
    void EnableStartupTimers(bool PortTimer, int SystemTimerInterval);
    // The shut-down: Timer_Open, Timer_KeepAlive and Timer_System stop for
    // good; Timer_Timer and Timer_HTTP go on.
    void StopWorkTimers();

    bool PortTimerEnabled() const { return m_openEnabled; }
    bool KeepAliveEnabled() const { return m_keepAliveEnabled; }
    bool SystemTimerEnabled() const { return m_systemEnabled; }

private:
    void runSelfDisabling(QTimer& timer, bool& enabled, void (*tick)());

    bool m_openEnabled = false;
    bool m_keepAliveEnabled = false;
    bool m_systemEnabled = false;
    bool m_timerEnabled = true;
};

// The port timer's opening of the ports by their rules, once, before its
// first tick: the start opens them before the stored alarms load.
void OpenPortsByTheirRules();

// The tick routines.
void Timer_Open_Timer();
void Timer_System_Timer();
void Timer_Timer_Timer();
void Timer_KeepAlive_Timer();
void Timer_HTTP_Timer();

} // namespace orvane
