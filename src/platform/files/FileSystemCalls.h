#pragma once
// The count of the system calls the file layer makes.
#include <cstdint>

namespace orvane {

// How many system calls the file layer has made so far in this process (for
// benchmarks that count the calls a piece of work costs).
uint64_t FileSystemCallsMade();

} // namespace orvane
