#pragma once
// Memory for the station's alarms, taken from the system in large blocks.
//
// A start on a large store makes one alarm object for each of hundreds of
// thousands of alarm files. Taken one at a time from the general heap, each
// touches fresh pages of its own, and the first touch of a page is dear (on
// a virtual machine most of all): it was a large part of a start's time.
// While the load runs, the blocks are asked to be backed by large pages where
// the system gives them, so that a whole block costs a few such touches (see
// alarmblocks::LargePages). An alarm's memory goes
// back to its block when the alarm goes, and the next new alarm takes it:
// a station that trims as many as it takes in keeps its memory steady.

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
// While one lives, new blocks are asked to be backed by large pages: the
// load of the store takes hundreds of thousands of alarms at once while no
// port waits on the loop. At other times blocks have ordinary pages, since
// the first touch of a large page (2 MB cleared, memory perhaps compacted to
// find it) holds the loop tens of milliseconds in one go.
class LargePages {
public:
    LargePages();
    ~LargePages();
    LargePages(const LargePages&) = delete;
    LargePages& operator=(const LargePages&) = delete;
};
} // namespace alarmblocks

} // namespace orvane
