#pragma once
// Memory for the station's alarms, taken from the system in large blocks.
//
// A start on a large store makes one alarm object for each of hundreds of
// thousands of alarm files. Taken one at a time from the general heap, each
// touches fresh pages of its own, and the first touch of a page is dear (on
// a virtual machine most of all): it was a large part of a start's time.
// The blocks have ordinary pages: the load runs while the receivers are
// answered, and the first touch of a large page (2 MB cleared, memory
// compacted to find it) held the loop a hundred milliseconds and more on a
// machine short of free memory. An alarm's memory goes back to its block
// when the alarm goes, and the next new alarm takes it: a station that trims
// as many as it takes in keeps its memory steady.

#include <cstddef>
#include <memory>

namespace orvane {

class cAlarm;

// A new, empty alarm in memory of the alarm blocks.
std::shared_ptr<cAlarm> NewAlarmInBlocks();

namespace alarmblocks {
// The memory behind NewAlarmInBlocks: Bytes taken and given back (any other
// size than the one alarm's comes from the general heap).
void* Take(size_t Bytes);
void Give(void* At, size_t Bytes);
// How many alarm-sized pieces the blocks hold in use now.
size_t PiecesInUse();
} // namespace alarmblocks

} // namespace orvane
