#pragma once
// Shared pieces of the dialogue ports (GSM modem, drop files, HTTP event
// queue, POP3 mail box) that other parts of the station reach.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

class cPort;

// What the HTTP poll asks of the station network before it starts a cycle:
// how many client stations are connected, and the state number of the
// paging link's data socket (7 = connected). The station network installs
// them; while unset no client is connected and the paging link is down.
struct StationLinkQueries {
    std::function<int16_t()> CountConnectedNetworkClients;
    std::function<int16_t()> NimbusDataState;
};
void SetStationLinkQueries(StationLinkQueries queries);
int16_t CountConnectedNetworkClientsForPorts();
int16_t NimbusDataStateForPorts();

// The quoted-printable text of one mail header or body: "=XX" becomes the
// byte XX, ".." becomes ".", the ISO-8859-1 encoded-word markers are removed.
// Underscores stay; encoded words of other character sets keep their marker
// less the "=".
std::string DecodeMailHeaderQP(std::string_view Text);
// The first line of the same decoding (up to its first CR LF), made without
// decoding the rest.
std::string DecodeMailFirstLineQP(std::string_view Text);

// The port settings file holds the modem PIN, the mail password and the event
// queue passwords: it is kept readable and writable by the station's own user
// only. Called before a secret of the file is used; a file already private
// is left alone. Errors are ignored.
void KeepPortSettingsPrivate(const cPort& Port);

// True while some process still has the file open for writing (its writer has
// not finished). Where that cannot be asked of the system, a file changed
// within the last two seconds counts as still being written.
bool FileIsStillBeingWritten(const std::string& Path);

} // namespace orvane
