#pragma once
// The ordered end of a running station: the close request (ports closed,
// the stop logged), the shut-down work that saves what the next start reads
// back and releases devices and sockets, and the unload that ends the
// program. A window close, a service stop (SIGTERM, SIGINT) and a lost
// server all arrive here.
#include <cstdint>

namespace orvane {

class StartupWindows;

// Close reasons: 0 the operator closed the window, 1 the program closed it
// (service stop), 2 the system is shutting down.
constexpr int16_t UnloadByOperator = 0;
constexpr int16_t UnloadByProgram = 1;
constexpr int16_t UnloadBySystem = 2;

// The windows the shut-down closes (none when headless).
void SetShutdownWindows(StartupWindows* Windows);

// Sets ShuttingDown, closes every port and the continuous debug file and
// logs the stop; nothing after an aborted start.
void Form_QueryUnload(int16_t UnloadMode);
// The shut-down work; nothing after an aborted start.
void CloseAndShutdownEverything();
// The shut-down work, the debug filters, a service's stop entry.
void Form_Unload();

// The whole end: the close request, the unload, and the event loop told to
// end with ExitCode (0 for an end in order). A second call while the end
// runs does nothing.
void EndStation(int16_t UnloadMode, int ExitCode = 0);

} // namespace orvane
