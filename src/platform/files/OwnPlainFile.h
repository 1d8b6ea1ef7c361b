#pragma once
// A file of the station's own that is worked through its descriptor and
// only ever as the plain file its name holds: a link at its name is never
// followed (not to read, not to write, not to cut), and a folder or a link
// found there is set aside under another name instead, so that nothing
// outside the data folder is touched through it.
#include "platform/files/FolderNotices.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace orvane {

// What a name holds, the name itself looked at (a link is not followed).
enum class NameHolds { Nothing, PlainFile, Link, Folder, Other };
// Path is found ignoring case. LinkTarget, when given, gets where a link
// leads (as it is written in the link).
NameHolds WhatNameHolds(const std::string& Path, std::string* LinkTarget = nullptr);
// What the name holds in words ("a link to '...'", "a folder").
std::string NameHoldsText(NameHolds Holds, const std::string& LinkTarget);
// Moves whatever is at Path (the link itself, not what it leads to; the
// folder with what it holds) to the first free name of Path + Suffix + a
// number (1 to 99), never replacing anything; the path it now has, "" when
// it could not be moved.
std::string SetNameAside(const std::string& Path, const std::string& Suffix);

class OwnPlainFile {
public:
    OwnPlainFile() = default;
    ~OwnPlainFile();
    OwnPlainFile(const OwnPlainFile&) = delete;
    OwnPlainFile& operator=(const OwnPlainFile&) = delete;

    // Opens the plain file at Path (found ignoring case; made when missing
    // and Create) to read and write; a link or a folder at the name is not
    // opened. False (errno set: ELOOP for a link, EISDIR for a folder) when
    // it cannot be.
    bool Open(const std::string& Path, bool Create);
    // The same for a file that holds a secret: one made now is readable and
    // writable by the station's user only from the call that makes it
    // (Created then says so). What an earlier file there lets others do is
    // told by SeenByOthers.
    bool OpenOwnerOnly(const std::string& Path, bool Create, bool& Created);
    // What lets others than the station's user at the open file, in words
    // (SecretFiles.h); "" when nothing does.
    std::string SeenByOthers() const;
    // Takes the rights of everyone but the owner away, on the file itself
    // (whatever name it is reached by); false when it is another user's
    // with rights for others, or the call failed (errno says).
    bool NarrowToOwner();
    // Makes a new file in the folder of Path under a name of its own that no
    // listing shows, readable and writable by the station's user only, and
    // works on it from now on (the file open before is closed); TakeName
    // then puts it at Path in one step, in place of what is there. False
    // (errno set) when it cannot be made.
    bool StartAnewBeside(const std::string& Path);
    // Flushes the new file to disk and gives it its name; false (errno set,
    // the new file removed again and closed) when it cannot.
    bool TakeName();
    bool IsOpen() const { return m_fd >= 0; }
    // Its size; -1 when it cannot be told.
    int64_t Size() const;
    // Up to Most bytes from Offset into Out (replacing what it held; fewer
    // at the end of the file). False on an error (Out emptied).
    bool ReadAt(int64_t Offset, size_t Most, std::string& Out) const;
    // Where the first bytes the file holds on disk lie from Offset on (a
    // hole of a sparse file before them reads as zeros); the file's size
    // when only a hole is left, and Offset itself when the system cannot
    // tell.
    int64_t DataFrom(int64_t Offset) const;
    // Writes the bytes at End; a write that does not go in whole is cut
    // back to End again (false). End moves past them.
    bool AppendAt(int64_t& End, std::string_view Bytes);
    // Writes the bytes at Offset (one write: within a disk sector it lands
    // whole or not at all).
    bool WriteAt(int64_t Offset, std::string_view Bytes);
    // Zeros written from the file's end up to Size bytes, a page at a time:
    // its room is then the disk's blocks themselves, and a small write into
    // it later needs nothing more of the disk (room merely set aside would be
    // taken from the disk at that write). False (errno set), the file cut
    // back to its end, when the disk does not take them.
    bool ZerosTo(int64_t Size);
    // Nothing the station keeps of files' contents is read from this file:
    // a write in place into it is no change to what is kept
    // (OwnFileChanges), as a line added to a day file is none.
    void CachedByNothing() { m_cachedByNothing = true; }
    // The name it was opened under still leads to it, reached as every name
    // of the data folder is (it was not removed, nor its folder moved away
    // since it was opened): looked at, or vouched for by the system's
    // notices (FolderNotices.h); errno ENOENT when it does not.
    bool StillNamed() const;
    // Cuts the file to Size bytes.
    bool CutTo(int64_t Size);
    // Removes the name, where it still holds this file (never another one
    // put there meanwhile), and closes the file. False when the name holds
    // this file and could not be removed.
    bool Remove();
    void Close();

private:
    bool open(const std::string& Path, bool Create, mode_t Mode, bool& Created);
    // Works on the open descriptor from now on; false (it closed, errno
    // kept) when its stamp cannot be told.
    bool take(int fd);

    int m_fd = -1;
    bool m_cachedByNothing = false;
    std::string m_path;    // the name it was opened under
    std::string m_native;  // the same, native bytes
    std::string m_unnamed; // a new file not given its name yet (StartAnewBeside): its own name
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    mutable NoticedName m_noticed;
};

} // namespace orvane
