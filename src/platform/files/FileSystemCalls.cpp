#include "platform/files/FileSystemCalls.h"

#include "platform/SystemCalls.h"

namespace orvane {

std::atomic<uint64_t>& FileSystemCallCounter()
{
    static std::atomic<uint64_t> calls{0};
    return calls;
}

uint64_t FileSystemCallsMade() { return FileSystemCallCounter().load(std::memory_order_relaxed); }

} // namespace orvane
