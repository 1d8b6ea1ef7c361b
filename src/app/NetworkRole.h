#pragma once
// The station's network role, decided once at start-up from [NetWork]
// ServerAddress and ClientAddresses: a client connects to the server named
// by ServerAddress, a server admits the clients named by ClientAddresses,
// and with neither the station works alone.
#include <functional>
#include <string>

namespace orvane {

enum class NetworkRole { StandAlone, Server, Client };

// The role for the trimmed addresses. Both set with AskForNetworkModeAtStartup
// on (never as a service) asks: AskServer (language text 1082) Yes makes a
// server, else AskClient (1083) Yes a client, else stand-alone.
NetworkRole DecideNetworkRole(const std::string& ServerAddress, const std::string& ClientAddresses,
                              bool RunningAsService, bool AskForNetworkModeAtStartup,
                              const std::function<bool()>& AskServer, const std::function<bool()>& AskClient);

// Reads ServerAddress, ClientAddresses, NetworkPort, NetworkKeepAliveInterval
// and NetworkReconnectInterval from the station's own file into the station.
void ReadNetworkSettings();
// NetworkTimeout, AutoLoginUserName, AutoLoginPassword.
void ReadNetworkLateSettings();

// Creates the data folders of the role (errors ignored).
void CreateRoleFolders();

// A client's write test: a file can be created in Settings/Temp.
bool ClientWriteTest();

} // namespace orvane
