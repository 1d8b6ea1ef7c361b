#pragma once
// The station network's part of start-up, the fast timer and shut-down, as
// the start-up sequence and the timers call it. The station protocol itself
// (frames, requests, the admission of clients) lives with the station
// network (src/network); these routines start it and install it into the
// hooks of the layers below:
//   - a server listens on NetworkPort (a failure ends the start), admits
//     client stations and passes every alarm and object change on to them;
//   - a client connects to its server, takes its settings, translations and
//     alarms from there, sends its operators' changes to it, keeps the link
//     alive and reacts when the server is lost (the reconnect window, or the
//     end of the program).
#include <cstdint>
#include <functional>
#include <string>

namespace orvane {

class StartupWindows;

// Phase 14: a client connects to its server, checks the protocol version and
// fetches the server's main settings text into ServerIniText. Returns 0, or
// the early end it ran into: 6 no connection, 7 protocol version, 8 no
// settings text, with its reason in Why (logged here, shown by the caller).
int ConnectClientToServer(StartupWindows& Windows, std::string& Why);

// Phase 15: the server's listener on NetworkPort, and the hooks through
// which alarms, object states, service modes and the silent-client check
// reach the server. False when listening failed (the caller reports it).
bool StartNetworkServerListener();

// What the HTTP poll asks of the station network (connected client
// stations, the paging link's state); installed on every station.
void InstallStationLinkQueries();

// After a reload of the translations: a server sends them and the tree to
// every connected client station again.
void ResendTranslationsToClients();

// A client's object commands (service mode, alive-test reset) as requests
// to its server; installed with the client's other hooks.
void InstallClientObjectCommands();

// Phase 27 and 28 on a client (and the update command of a client).
void ReloadInitialDataFromServer();
void SendAutoLogin();
void RequestAllEvents();

// The fast timer's part on a client, after start-up: the reaction to a
// lost server (the reconnect window, or the end of the program with text
// 1065), else the keep-alive.
void ClientTimerTick(int32_t IntervalMs);

// Shut-down on a server: SERVERISSHUTTINGDOWN to every connected client;
// once they have taken it, or at most 2000 ms later, every client socket is
// closed and Done runs (at once when there is no server or no client).
void SendServerFarewell(std::function<void()> Done);

// Closes the station network's sockets at the program's end.
void CloseNetworkSockets();

} // namespace orvane
