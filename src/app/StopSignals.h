#pragma once
// SIGTERM (the service manager's stop) and SIGINT take the service-stop path
// of the shut-down. The signal handler only writes a byte into a pipe; the
// event loop reads it and runs the stop on the one thread, between events.
//
// The handlers are in place from the program's first instant (TakeStopSignals,
// before anything else runs), so a stop that comes while the start has not
// made its event loop yet (before Qt exists, say) waits in the pipe and ends
// the station in order as soon as the loop runs, never by the signal's own
// default end.
#include <functional>

namespace orvane {

// Installs the handlers and the pipe; no Qt needed. The signals are let
// through even when the program was started with them blocked (one that
// came before this is taken now).
void TakeStopSignals();
// OnStop runs on the event loop for each signal (one that came before is
// taken at the loop's first turn); installs the handlers too where
// TakeStopSignals has not.
void InstallStopSignals(std::function<void()> OnStop);

} // namespace orvane
