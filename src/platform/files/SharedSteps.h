#pragma once
// The steps the file layer's own sources share (opening, writing whole,
// appending whole, the temporary files of whole-file writes). Only for the
// sources in this folder; callers use the headers of the roles.
#include "platform/files/AppendWholeLines.h"
#include "platform/files/FileStamp.h"
#include "platform/files/PlainFileOpen.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace orvane::filesteps {

FileStamp stampOf(const struct stat& st);

// The process's file-creation mask (reading it means setting it back).
mode_t creationMask();

// What a temporary name of WriteFileAtomic carries before its six random
// characters, so that it cannot be taken for anyone else's file.
inline constexpr const char* kTemporaryMark = ".writing-";
// The six random characters of a temporary name.
bool isRandomPart(std::string_view s);

// Makes and opens (read and write, close-on-exec) a new file whose path
// ends in "XXXXXX", those six replaced by random characters, as mkostemp
// does, but reached as every path of the file layer is (never through a
// link on the way); -1 with errno set.
int makeTemporaryFile(std::string& Template);

// The path as given when it is there, else the one the case-ignoring
// lookup finds.
int openExisting(const std::string& path, int flags);
// Opens the file for writing, made where ResolvePathForWrite puts it when
// it is missing (the case-ignoring listings learn of it); Opened, when
// given, gets the native name it was opened under.
int openCreating(const std::string& path, int flags, mode_t mode, std::string* opened = nullptr);

// WriteFileAtomic for the file `to` (the bytes the file system takes),
// which exists when `exists` says so; `listed` names it for the folder
// listings that the case-ignoring lookups keep.
bool replaceWholeFile(const std::string& to, bool exists, std::string_view bytes, bool flushToDisk,
                      const std::string& listed);

// What became of an append that failed for want of the error.
AppendResult failureOf(int error);
// Appends through a descriptor opened for appending. What a failed write
// put in is cut off again, so the file ends where it ended before.
AppendResult appendWhole(int fd, std::string_view bytes);
// Closes a descriptor something was appended through: a close that fails
// may have lost what was written.
AppendResult closeAfterAppend(int fd, AppendResult result);
// Writes all bytes at the offset, going on after partial writes and
// interrupted calls; Done counts what went in, also when it fails.
bool writeAllAt(int fd, std::string_view bytes, int64_t at, size_t& done);
// Reads up to Most bytes at the offset into Out (fewer at the end of the
// file), going on after partial reads and interrupted calls; false (Out
// emptied) on an error.
bool readAllAt(int fd, int64_t at, size_t most, std::string& out);

} // namespace orvane::filesteps
