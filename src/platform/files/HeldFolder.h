#pragma once
// The folder a process holds open (the descriptor of its FolderLock): looked
// at and written to through that descriptor, never by its path, so that a
// folder moved away or removed from its path is still the one reached, and
// a folder made at that path later is never touched.
#include "platform/files/AppendWholeLines.h"

#include <string>
#include <string_view>

namespace orvane {

// Whether Path still leads to the folder HeldFd has open (the same device
// and inode). False, with Why told in words, when the path leads to another
// folder or to nothing any more; true when it does, when nothing is held
// (HeldFd < 0) and when the path cannot be looked at for another reason
// (nothing is decided on a look that failed; the next one tells).
bool HeldFolderStillAt(int HeldFd, const std::string& Path, std::string& Why);

// Appends whole lines to the day file Folder/Name inside the held folder
// (both reached through HeldFd, no link followed, nothing that is not a plain
// file written to; the folder and the file made when missing). Read-only
// between writes as every day file is: made writable for the append (when
// the user needs it) and read-only again after it.
AppendResult AppendToDayFileInsideHeldFolder(int HeldFd, const std::string& Folder, const std::string& Name,
                                             std::string_view Bytes);

} // namespace orvane
