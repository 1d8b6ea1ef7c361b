/*
 * Turns the [NetWork] settings into the station's role and into timing values held within limits.
 * ReadNetworkSettings stores the trimmed addresses in the shared Station, while DecideNetworkRole
 * works on its arguments alone and touches no station. CreateRoleFolders and ClientWriteTest read
 * the shared Station, so DataPath and, for the folders, IsNetworkClient must be set before they
 * run.
 */
#include "app/NetworkRole.h"

#include "app/Station.h"
#include "foundation/Settings.h"
#include "platform/Paths.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/VbValue.h"


#include "platform/Cp1252.h"

namespace orvane {

namespace {
std::string trimmed(std::string s)
{
    // Only blanks are cut, not tabs; a text of blanks alone ends up empty and so counts as "not
    // set" in the role decision.
    while (!s.empty() && s.front() == ' ')
        s.erase(s.begin());
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string netKey(std::string_view key, std::string_view def) { return ReadIniString("NetWork", key, def, ""); }
} // namespace

NetworkRole DecideNetworkRole(const std::string& ServerAddress, const std::string& ClientAddresses,
                              bool RunningAsService, bool AskForNetworkModeAtStartup,
                              const std::function<bool()>& AskServer, const std::function<bool()>& AskClient)
{
    bool client = !ServerAddress.empty();
    bool server = false;
    if (RunningAsService)
        client = false;
    // Without a prompt ServerAddress wins: with both addresses set an interactive station becomes
    // a client, while a service becomes a server because its client flag was just cleared.
    if (!client)
        server = !ClientAddresses.empty();
    if (!ClientAddresses.empty() && AskForNetworkModeAtStartup && !ServerAddress.empty()) {
        client = false;
        server = false;
        // A missing callback counts as No. AskClient runs only after AskServer gave no Yes, and
        // two refusals leave both flags false.
        if (AskServer && AskServer())
            server = true;
        else if (AskClient && AskClient())
            client = true;
    }
    return client ? NetworkRole::Client : server ? NetworkRole::Server : NetworkRole::StandAlone;
}

void ReadNetworkSettings()
{
    Station& st = station();
    st.ServerAddress = trimmed(netKey("ServerAddress", ""));
    st.ClientAddresses = trimmed(netKey("ClientAddresses", ""));
    st.NetworkPort = CLng(Val(netKey("NetworkPort", "17666")));
    st.NetworkKeepAliveInterval = CLng(Val(netKey("NetworkKeepAliveInterval", "5000")));
    st.NetworkReconnectInterval = CLng(Val(netKey("NetworkReconnectInterval", "60000")));
    // 0 stays 0 and a negative value becomes 0, while 1 to 999 is raised: 250 becomes 1000, and
    // 5000 is kept.
    if (st.NetworkKeepAliveInterval < 0)
        st.NetworkKeepAliveInterval = 0;
    else if (st.NetworkKeepAliveInterval >= 1 && st.NetworkKeepAliveInterval <= 999)
        st.NetworkKeepAliveInterval = 1000;
}

void ReadNetworkLateSettings()
{
    Station& st = station();
    st.NetworkTimeout = CLng(Val(netKey("NetworkTimeout", "5000")));
    // A floor rather than a default: 0 or a negative value becomes 100, not 5000.
    if (st.NetworkTimeout < 100)
        st.NetworkTimeout = 100;
    st.AutoLoginUserName = trimmed(netKey("AutoLoginUserName", ""));
    st.AutoLoginPassword = trimmed(netKey("AutoLoginPassword", ""));
}

void CreateRoleFolders()
{
    Station& st = station();
    const char* const clientFolders[] = {"LogFiles_Client", "AlarmFiles_Client", "Settings/Temp"};
    const char* const stationFolders[] = {"LogFiles", "Data", "AlarmFiles", "Information", "Comments", "Maps"};
    if (st.IsNetworkClient) {
        for (const char* f : clientFolders)
            MakeDir(st.DataPath + f);
    } else {
        for (const char* f : stationFolders)
            MakeDir(st.DataPath + f);
    }
}

bool ClientWriteTest()
{
    // The test file is empty and is deleted again, so a passed test leaves nothing behind.
    const std::string path = FindPathNoCase(station().DataPath + "Settings/Temp") + "/Test.$$$";
    if (!WriteFileAtomic(path, {}))
        return false;
    DeleteFile(path);
    return true;
}

} // namespace orvane
