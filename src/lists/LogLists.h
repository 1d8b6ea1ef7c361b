#pragma once
// The system-log list and the debug list of a station.

namespace orvane {

class Station;

// Makes the station's system-log list and debug list (when missing) and
// installs them as the views the system log and the trace fill.
void InstallLogLists(Station& station);

} // namespace orvane
