/*
 * Holds process-wide totals in relaxed atomics, which give a count but order no other memory
 * between threads, beside flags and counts kept per thread.
 */
#include "platform/files/FileSystemCalls.h"

#include "platform/SystemCalls.h"

namespace orvane {

std::atomic<uint64_t>& FileSystemCallCounter()
{
    static std::atomic<uint64_t> calls{0};
    return calls;
}

uint64_t FileSystemCallsMade() { return FileSystemCallCounter().load(std::memory_order_relaxed); }

thread_local bool t_fileCallsTimed = false;
thread_local uint64_t t_unlinksMade = 0;

uint64_t UnlinksOfThisThread() { return t_unlinksMade; }

std::atomic<int64_t>& FileCallTimeCounter()
{
    static std::atomic<int64_t> ns{0};
    return ns;
}

// Affects the calling thread alone; every other thread keeps its own flag, false at first.
void TimeFileCallsOfThisThread(bool Timed) { t_fileCallsTimed = Timed; }

int64_t FileCallTimeNs() { return FileCallTimeCounter().load(std::memory_order_relaxed); }

} // namespace orvane
