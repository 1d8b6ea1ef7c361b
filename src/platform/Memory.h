#pragma once
// The C library's allocator keeps small freed blocks on fast lists,
// unmerged, until a request for a larger block merges every one of them at
// once. After a job has let a million objects go a slice at a time, that
// one request (from whatever ran next: a port's receive, a timer) held the
// loop for a tenth of a second. A job that frees many small blocks merges
// them after each of its slices, in the slice that freed them.
namespace orvane {

void MergeFreedSmallBlocks();

} // namespace orvane
