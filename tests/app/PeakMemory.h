#pragma once
// The largest resident memory a process has had, read from /proc.
#include <cstdint>
#include <fstream>
#include <string>

namespace orvane::test {

// In kB; -1 when it cannot be read.
inline long PeakResidentKb(int64_t Pid)
{
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return -1;
}

} // namespace orvane::test
