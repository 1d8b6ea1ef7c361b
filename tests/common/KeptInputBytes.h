#pragma once
// The bytes of a port's kept input (Data/<port>.Received) as a stop writes
// them, for the tests that play one back.
#include <cstdint>
#include <cstdio>
#include <string>

namespace orvane::test {

// A record of the kept input: its type, its length (least significant byte
// first) and its bytes.
inline std::string KeptRecord(char type, const std::string& bytes)
{
    std::string r(1, type);
    const uint32_t n = uint32_t(bytes.size());
    for (int i = 0; i < 4; ++i)
        r += char((n >> (8 * i)) & 0xFF);
    return r + bytes;
}

// The text line numbered n of account 4711, event 001.
inline std::string KeptLine(int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "4711001 L%05d\n", n);
    return text;
}

} // namespace orvane::test
