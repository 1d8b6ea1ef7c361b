#pragma once
// The companion library's calls (orvane.dll on the original platform),
// provided here as plain functions.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Check value of a Googol T1 frame: CRC-16/XMODEM (polynomial 0x1021, initial
// value 0, no reflection, no final XOR; check value 0x31C3 for "123456789").
// Computed over the first Length bytes of Data (never beyond its end; a
// negative Length counts as 0). The result lies in 0..65535; the frame
// carries it high byte first, the byte order this unreflected variant is
// meant to be sent in.
int32_t CRC16(std::string_view Data, int32_t Length);

// The running marks: the state file "Orvane.running" in a folder that
// start-up names (the data folder), one line "<application>=<process id>"
// per application marked running.
void SetRunningAppsFolder(const std::string& folder);

// The load check of the library: reads the state file. False when the call
// cannot be made (no folder named, the folder is missing or the state file
// cannot be read). Result: -1 when AppNumber is marked running, else 0.
bool GetRunningApps(int32_t AppNumber, int32_t& Result);
// Why the last read of the state file failed: which file and why ("" when
// it did not).
std::string RunningMarksFailure();

// Marks AppNumber running with this process's id, or takes its mark away
// (the file is removed once no mark is left). False when the file could not
// be written.
bool SetRunningApps(int32_t AppNumber, bool Running);

} // namespace orvane
