#pragma once
// Finds what holds the one thread. Every receiver waits for its answer while
// the event loop is busy, so a handler, a timer's tick or a slice of a job
// that runs long is a fault to be found by watching, not by reading code.
//
// What runs names itself with a HoldName at the top of its handler ("port
// receive" and the port, "timer Timer_System", "job supervision pass",
// "station server request"); names nest, the innermost counts while it runs.
// A heartbeat timer on the loop stamps the time at every turn it gets. A
// watcher thread, which only reads the clock, that time and the current
// name, notices a turn that has not come back within the bound, looks at
// the name now and then while the hold lasts and reports the hold, once the
// loop is back, with the names it saw and where the time went: the
// processor time the loop's thread used in it, the time the thread spent in
// the station's own file calls (the file layer times them,
// platform/files/FileSystemCalls.h) and the rest, in which it waited to
// run. A hold with little processor time and much time in file calls is
// the station waiting on its disk; one with little of either is the
// machine's (the station got no processor), not a long handler's. The turn
// the program ends in (a stop that ends the loop, an exit from inside a
// handler) is reported as well, as the last turn.
//
// Off unless the environment variable ORVANE_HOLD_WATCH gives the bound in
// milliseconds (for example 50). Reports go to standard error, or are
// appended to the file ORVANE_HOLD_WATCH_LOG names (one line each, whole
// lines from any number of processes):
//   orvane[4711]: held 143 ms, 12 ms on the processor, 128 ms in file calls, 3 ms waiting: port receive PortText (12), timer Timer_System (2)
//   orvane[4711]: held 260 ms, 250 ms on the processor, 2 ms in file calls, 8 ms waiting, the last turn: stop (25)
// The numbers after the names say how often the watcher saw each name
// during the hold. A file call's own processor time counts in both.
// With ORVANE_HOLD_WATCH_DETAIL=1 each report ends with the loop thread's
// processor time in the kernel (as the kernel's tick samples it: page
// faults, reclaim and calls, not the station's own code), its minor page
// faults, involuntary switches (the processor taken from it) and
// voluntary ones (it slept in the kernel) in the hold and its span on
// the steady clock (CLOCK_MONOTONIC, in ms), for a benchmark that sets a
// hold beside what it saw of the machine at the time:
//   orvane[4711]: held 73 ms, 73 ms on the processor, 0 ms in file calls, 0 ms waiting: job release (7) [0 ms in the kernel, 1 minor faults, 0 involuntary switches, 0 voluntary switches, from 46131870 to 46131948 ms]
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Names what runs on the loop's thread from here to the end of the scope.
// What is a text that lives as long as the program (a literal); Detail (a
// port's name, say) is copied. Costs nothing while the watch is off.
class HoldName {
public:
    explicit HoldName(const char* What, std::string_view Detail = {});
    ~HoldName();
    HoldName(const HoldName&) = delete;
    HoldName& operator=(const HoldName&) = delete;

private:
    HoldName* m_outer = nullptr;
    bool m_active = false;
    char m_text[80];
    uint8_t m_size = 0;
};

// With ORVANE_HOLD_WATCH_DETAIL on, a line in the watch's reports that a
// phase of the program's work begins now (a step of its start: What and
// Detail as its HoldName names it), on the steady clock as the reports'
// spans are, so that a benchmark sets each hold in the phase it fell in:
//   orvane[4711]: phase job loading the stored alarms index from 46131870 ms
// Nothing while the watch is off or without the detail.
void MarkHoldPhase(std::string_view What, std::string_view Detail = {});

// The watch of this program, made on the thread of the event loop once the
// application object exists and ended before the loop's objects go. Without
// ORVANE_HOLD_WATCH (or with a bound of 0) it does nothing.
class HoldWatch {
public:
    // Program: how the reports name this process. ReportUnnamed: a hold in
    // which no name was seen is reported too (a test program leaves it out:
    // its own code runs unnamed between its turns of the loop).
    explicit HoldWatch(std::string_view Program, bool ReportUnnamed = true);
    // A watch of the given bound (0 or less: none) reporting to LogFile
    // (empty: standard error). While it lives, a watch made before it gives
    // way to it.
    HoldWatch(std::string_view Program, bool ReportUnnamed, long BoundMs, std::string_view LogFile);
    ~HoldWatch();
    HoldWatch(const HoldWatch&) = delete;
    HoldWatch& operator=(const HoldWatch&) = delete;

    bool On() const { return m_on; }
    // The holds reported so far.
    uint64_t Reported() const;

private:
    bool m_on = false;
};

} // namespace orvane
