#pragma once
// What is at a name: whether it is there, its renames, its permissions,
// whether someone writes it and the room left on its disk.
#include <cstdint>
#include <string>

namespace orvane {

// A plain file (not a folder, pipe or device) is at the path as given,
// links followed.
bool IsPlainFile(const std::string& path);
// Anything at all is at the path as given (a link that leads nowhere too).
bool EntryExists(const std::string& path);
// Renames without ever replacing what is at `to`, in any spelling (false
// with errno EEXIST then).
bool RenameNoReplace(const std::string& from, const std::string& to);
// Whether some process holds the file open for writing: a read lease is
// refused while one does. CannotTell where leases are not available (another
// owner, the file system) or the file cannot be opened.
enum class WriterCheck { NoWriter, Writer, CannotTell };
WriterCheck FileHasWriter(const std::string& path);
// Takes every permission of group and others from the plain file (a file
// holding a secret); true when it had some and now has none.
bool KeepFileToOwner(const std::string& path);

// Removes the folder at the path when it is empty (never through a link).
bool RemoveEmptyFolder(const std::string& path);

// Clears (true) or sets (false) the write permission bits.
bool SetReadOnly(const std::string& path, bool readOnly);

// The room left for the station on the disk (file system) that holds the
// path, in bytes; -1 when it cannot be told.
int64_t RoomLeftOnDiskOf(const std::string& path);

} // namespace orvane
