#pragma once
// Whole lines appended to a file: in whole or not at all.
#include <string>
#include <string_view>

namespace orvane {

// What became of an append: written whole; not written for want of room
// (a full disk, a user's quota: the same bytes go in once room is made);
// not written for any other reason (a missing folder, a read-only file).
enum class AppendResult { Written, NoRoom, Failed };

// Appends whole lines (or whole records) to the file, created when missing:
// opens, appends, closes. They go in whole or not at all: what a write that
// the disk cuts short put in is cut off again, so no part of a line stays
// for the next one to run into.
AppendResult AppendWholeLines(const std::string& path, std::string_view bytes);
// AppendWholeLines; true when written.
bool AppendToFile(const std::string& path, std::string_view bytes);

} // namespace orvane
