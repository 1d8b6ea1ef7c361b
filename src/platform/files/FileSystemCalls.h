#pragma once
// The count of the system calls the file layer makes, and the time the
// event loop's thread spends in them.
#include <cstdint>

namespace orvane {

// How many system calls the file layer has made so far in this process (for
// benchmarks that count the calls a piece of work costs).
uint64_t FileSystemCallsMade();

// From now on the file calls of the calling thread are timed (the watch
// over the event loop sets it on the loop's thread, platform/HoldWatch.h),
// or no longer.
void TimeFileCallsOfThisThread(bool Timed);
// The time, in nanoseconds on the steady clock, the timed thread has spent
// in the file layer's system calls so far: a hold of the loop in which it
// grew is the station waiting on its disk, not a machine too busy to run it.
int64_t FileCallTimeNs();

// How many names the calling thread has removed through the file layer so
// far (tests tell by it which thread waits on a deletion).
uint64_t UnlinksOfThisThread();

} // namespace orvane
