#pragma once
// Made-up events for trying a station out without receivers: the commands
// of the simulation menu, shown only when the program was started with
// "/SIMULATE".
#include <string_view>

namespace orvane {

// True when the command line, in capitals, contains "/SIMULATE" anywhere.
bool SimulationMenuWanted(std::string_view CommandLine);

// One simulated event into the intake: the current time, protocol "P100",
// "Robofon" or "GSM" and priority 1 to 3 at random, no type, the code
// "1137" & a & b & "1" & c (a 1..8, b 1..3, c 1..8), no port.
void SimulateOneAlarm();

// One hundred such events in a row, each with its own draws and time. (The
// menu command moves the main window off the screen around this and back.)
void SimulateHundredAlarms();

} // namespace orvane
