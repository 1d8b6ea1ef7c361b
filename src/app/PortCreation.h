#pragma once
// The receiver ports: one cPort per port settings file Settings/Port*.ini
// whose PortType is not "NONE", in the order of the folder listing, each
// with a filter box of the debug panel (the first 20); then the paging
// link's box while its listener listens. No port is opened here.
namespace orvane {

void CreateReceiverPorts();

// Language text of the log line for a port settings file that names a port
// already created (a backup copy such as "Port1.old.ini").
constexpr int TextPortFileSkipped = 3701;

} // namespace orvane
