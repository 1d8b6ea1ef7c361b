#pragma once
// Files and folders as opened: what a path led to when it was opened stays
// what it is, whatever its names lead to afterwards. A file judged by its
// descriptor and then read or written through it cannot be swapped for
// another in between (the station server's remote file requests).
#include "platform/files/FileStamp.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// A file descriptor, closed when this goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int Fd) : m_fd(Fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& Other) noexcept : m_fd(Other.m_fd) { Other.m_fd = -1; }
    FileDescriptor& operator=(FileDescriptor&& Other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Opens the path (as given, links followed) only to look at, read through
// or work in what it names: no data is read, so a device or a pipe is not
// touched. With Folder only a folder opens. Invalid when it cannot be opened.
FileDescriptor OpenToLookAt(const std::string& Path, bool Folder);
// The same for Name (one component, links followed) in an opened folder.
FileDescriptor OpenToLookAt(const FileDescriptor& Folder, const std::string& Name);
// Whether Name in the opened folder is itself a symbolic link.
bool IsLinkIn(const FileDescriptor& Folder, const std::string& Name);
// A path that names the opened file or folder itself, for calls that take
// a path (reading the file, listing the folder).
std::string PathOfDescriptor(const FileDescriptor& Opened);
// Where the opened file or folder lies now, every link resolved: the
// system's own record of what was opened, not a name looked up again. ""
// when that cannot be told.
std::string RealPathOf(const FileDescriptor& Opened);
// The stamp of the opened file or folder; PlainFile tells which it is.
bool StampOfDescriptor(const FileDescriptor& Opened, FileStamp& Out, bool& PlainFile);
// Reads the opened file (OpenToLookAt) a piece at a time, through a
// descriptor of its own: the same file, whatever its name leads to now. For
// a file too large to read in one turn of the event loop.
class FileReader {
public:
    explicit FileReader(const FileDescriptor& Opened);
    // False when the file could not be opened for reading (or is a folder).
    bool Valid() const { return m_fd.Valid(); }
    // Up to Max bytes from Offset into Out (replacing what it held); Out is
    // empty at the end of the file. False on an error.
    bool ReadAt(int64_t Offset, size_t Max, std::string& Out) const;

private:
    FileDescriptor m_fd;
};
// WriteFileAtomic for Name (as spelled, one component) in the opened
// folder, with the temporary file in that folder too. ListedAs is the path
// by which the case-ignoring lookups know the file.
bool WriteFileAtomicIn(const FileDescriptor& Folder, const std::string& Name, std::string_view Bytes,
                       bool FlushToDisk, const std::string& ListedAs);
// Makes the folder Name (as spelled, one component) in the opened folder;
// false when it was not made (it exists already, no access).
bool MakeDirIn(const FileDescriptor& Folder, const std::string& Name, const std::string& ListedAs);

} // namespace orvane
