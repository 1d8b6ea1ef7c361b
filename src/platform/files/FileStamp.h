#pragma once
// What tells one state of a file from another without reading it.
#include <cstdint>
#include <string>

namespace orvane {

// What tells one state of a file from another without reading it: the file
// (device and inode), its size and its modification and change times to the
// nanosecond. A change leaves the stamp as it was only when it keeps the
// size and the file system gives it the time of the change before it (file
// systems that stamp with the clock tick do so within one tick).
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;
    uint32_t mode = 0;  // type and permission bits
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the plain file under the name as given (no case-ignoring
// lookup); false when there is none.
bool StampOfFile(const std::string& path, FileStamp& out);

} // namespace orvane
