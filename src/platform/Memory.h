#pragma once
// The C library's allocator keeps small freed blocks on fast lists,
// unmerged, until a request for a larger block merges every one of them at
// once. After a job has let a million objects go a slice at a time, that
// one request (from whatever ran next: a port's receive, a timer) held the
// loop for a tenth of a second. A job that frees many small blocks merges
// them after each of its slices, in the slice that freed them.
namespace orvane {

void MergeFreedSmallBlocks();

// The whole pages between From and To (room a container still holds but
// no longer uses: nothing is read there before it is written again) go back
// to the system now. A block of many megabytes freed at once costs the
// thread that frees it time in proportion to its pages; given back a piece
// at a time beforehand, the free that ends it finds little left to give.
void GiveBackRoom(void* From, void* To);

} // namespace orvane
