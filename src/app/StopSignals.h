#pragma once
// SIGTERM (the service manager's stop) and SIGINT take the service-stop path
// of the shut-down. The signal handler only writes a byte into a pipe; the
// event loop reads it and runs the stop on the one thread, between events.
#include <functional>

namespace orvane {

// Installs the handlers; OnStop runs on the event loop for each signal.
void InstallStopSignals(std::function<void()> OnStop);

} // namespace orvane
