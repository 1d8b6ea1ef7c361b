#pragma once
// The user levels that changes need on a station network. A server judges
// every change a client station sends by the level of the client's last
// accepted login (Settings/Users.INI); a client station sends no change that
// its own level does not allow, and tells its operator instead, so that no
// change is refused out of the operator's sight. The client's level is the
// server's: it takes every answer to a login, and after a reconnect it logs
// in again before anything else is sent (network/StationClient.h).
#include <cstdint>
#include <string>

namespace orvane {

namespace ChangeLevel {
// Closing, commenting and archiving alarms, service modes, alive-test
// resets, pages by hand, comment texts, an object's texts per event code and
// the folders of comment and information texts.
inline constexpr int16_t Operator = 1;
// Object information texts and the translation tables.
inline constexpr int16_t Editor = 2;
} // namespace ChangeLevel

// False on a network client whose logged-in level is below Needed; true on
// every other station (their own changes need no login).
bool ClientLevelAllows(int16_t Needed);

// Tells the operator (the station's own message box) and the system log
// (category 3) that a change was not sent because the login's level is
// below Needed; What names the change in the log line. Callers tell once per
// command.
void ReportChangeNeedsLevel(int16_t Needed, const std::string& What);

} // namespace orvane
