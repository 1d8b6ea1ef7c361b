#pragma once
// The ordered end of a running station: the close request (ports closed,
// the stop logged), the shut-down work that saves what the next start reads
// back and releases devices and sockets, and the unload that ends the
// program. A window close, a service stop (SIGTERM, SIGINT) and a lost
// server all arrive here.
#include <cstdint>
#include <functional>

namespace orvane {

class StartupWindows;

// Close reasons: 0 the operator closed the window, 1 the program closed it
// (service stop), 2 the system is shutting down.
constexpr int16_t UnloadByOperator = 0;
constexpr int16_t UnloadByProgram = 1;
constexpr int16_t UnloadBySystem = 2;

// The windows the shut-down closes and the exit question asks in (none when
// headless); a station's run begins with it, so no end has begun yet.
void SetShutdownWindows(StartupWindows* Windows);

// The close request. With AskOperator (the operator closed the main window
// or chose Exit) a stand-alone station or server asks first, unless the
// system is shutting down or the network link failed; No keeps the station
// running and the result is false. Otherwise sets ShuttingDown, closes every
// port and the continuous debug file and logs the stop (nothing after an
// aborted start) and the result is true.
bool Form_QueryUnload(int16_t UnloadMode, bool AskOperator = false);
// The shut-down work; nothing after an aborted start.
void CloseAndShutdownEverything();
// The shut-down work, the debug filters; on a server the clients' farewell,
// which the event loop carries on; then a service's stop entry, the sockets
// and kept files closed, and Ended. With a running event loop the part after
// the shut-down work runs from that loop, later; without one, at once.
void Form_Unload(std::function<void()> Ended = {});

// After the event loop has ended, with everything that must be on disk
// written: the alarms, their index and the alarm lists' rows go back to the
// system with the process instead of being taken apart one by one (see
// IndexedAlarmCollection::LeaveToExit).
void LeaveAlarmStoreToExit();

// The whole end: the close request, the unload, and the event loop told to
// end with ExitCode (0 for an end in order). A second call while the end
// runs does nothing. A stop that comes while the operator is being asked (a
// service stop, a signal) takes the question away and ends the station
// whatever the answer.
void EndStation(int16_t UnloadMode, bool AskOperator = false, int ExitCode = 0);

// The end of a station whose data folder's path no longer leads to the
// folder it holds (DataFolderWatch.h): every file is reached by that path,
// so nothing is written at all. Long work ends between two of its slices,
// the ports, the paging link and the network sockets close (a sender gets
// no answer for what it sends from now on and sends it again), and the
// event loop is told to end with ExitCode. What is on disk stays as a power
// cut at that moment would leave it, which the next start in the held
// folder takes up. An end already under way goes on, with nothing more
// written by the path.
void EndStationWithoutItsFolder(int ExitCode);

} // namespace orvane
