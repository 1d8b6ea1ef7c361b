#pragma once
// Whole-file reads and writes, bytes as they are.
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The path is found ignoring case. False (out emptied) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);

// Writes through a temporary file in the same folder and a rename, so a crash
// never leaves a half-written file. An existing file found ignoring case is
// replaced under its own name, with its permissions. With flushToDisk the
// content is on the disk before the rename, so a power cut cannot leave the
// file empty (for settings; alarm files are not flushed one by one).
bool WriteFileAtomic(const std::string& path, std::string_view bytes, bool flushToDisk = false);

// The temporary files that WriteFileAtomic leaves when the program dies
// before the rename: ".<name>.writing-XXXXXX" in Folder or any folder below
// it (symbolic links are not followed), and ".<name>.XXXXXX", as earlier
// versions named them, in the folders they wrote whole files to (the data
// folder itself, Settings, Data, Data/Events and each message queue). Each
// one found is deleted; the result names those that were, relative to
// Folder. Also "<name>.XXXXXX" in Folder itself for each of
// SavedByQtInFolder, files that Qt's own saver writes through such a name.
// Only for a data folder that no running program writes to.
std::vector<std::string> RemoveInterruptedWrites(const std::string& Folder,
                                                 const std::vector<std::string>& SavedByQtInFolder = {});

// Turns a file that holds `before` into `after`. When both have the same
// length and the bytes that differ lie within one 512-byte disk sector, only
// those bytes are overwritten in place (a sector is written whole or not at
// all, so the file is never seen half-changed); otherwise, or when the file
// no longer holds `before`, the whole file is replaced as by WriteFileAtomic
// with flushToDisk (it serves settings files).
// False for a read-only file, as WriteFileAtomic.
bool RewriteFileBytes(const std::string& path, std::string_view before, std::string_view after);

// Opens (creating when missing), appends, closes.
bool AppendToFile(const std::string& path, std::string_view bytes);

// Writes all bytes to an open file descriptor, going on after partial
// writes and interrupted calls; false on the first error.
bool WriteAllToDescriptor(int fd, std::string_view bytes);

// Clears (true) or sets (false) the write permission bits.
bool SetReadOnly(const std::string& path, bool readOnly);

// Splits at CR LF or LF (a lone CR is kept in the line). A final line ending
// does not give an empty last line; "" gives no lines.
std::vector<std::string> SplitLines(std::string_view text);

} // namespace orvane
