#pragma once
// The companion library's calls (orvane.dll on the original platform),
// provided here as plain functions.
#include <cstdint>
#include <string_view>

namespace orvane {

// Check value of a Googol T1 frame: CRC-16/XMODEM (polynomial 0x1021, initial
// value 0, no reflection, no final XOR; check value 0x31C3 for "123456789").
// Computed over the first Length bytes of Data (never beyond its end; a
// negative Length counts as 0). The result lies in 0..65535; the frame
// carries it high byte first, the byte order this unreflected variant is
// meant to be sent in.
int32_t CRC16(std::string_view Data, int32_t Length);

} // namespace orvane
