#include "platform/files/HeldFolder.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/files/SharedSteps.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

bool HeldFolderStillAt(int HeldFd, const std::string& Path, std::string& Why)
{
    Why.clear();
    if (HeldFd < 0)
        return true;
    struct stat held {};
    if (sys::fstat(HeldFd, &held) != 0)
        return true;
    struct stat atPath {};
    // The path itself looked at, as it leads now (not walked from the held
    // folder).
    if (sys::direct::stat(NativePathBytes(Path).c_str(), &atPath) != 0) {
        const int error = errno;
        // Only what says the path leads nowhere decides; a look the system
        // could not make now (no memory, an interrupted call) decides nothing.
        if (error != ENOENT && error != ENOTDIR && error != ELOOP)
            return true;
        Why = std::string("nothing is there any more: ") + std::strerror(error);
        return false;
    }
    if (atPath.st_dev == held.st_dev && atPath.st_ino == held.st_ino)
        return true;
    Why = S_ISDIR(atPath.st_mode) ? "another folder is there now" : "something that is not the folder is there now";
    return false;
}

namespace {

// The folder inside the held one, made when missing; never through a link.
int openInside(int HeldFd, const std::string& Folder)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = sys::openat(HeldFd, Folder.c_str(), flags);
    if (fd < 0 && errno == ENOENT && sys::mkdirat(HeldFd, Folder.c_str(), 0755) == 0)
        fd = sys::openat(HeldFd, Folder.c_str(), flags);
    return fd;
}

} // namespace

AppendResult AppendToDayFileInsideHeldFolder(int HeldFd, const std::string& Folder, const std::string& Name,
                                             std::string_view Bytes)
{
    if (HeldFd < 0)
        return AppendResult::Failed;
    const int folder = openInside(HeldFd, Folder);
    if (folder < 0)
        return filesteps::failureOf(errno);
    // The one way's open (never through a link, never waiting on a pipe, a
    // plain file or nothing), made when missing; nothing is set aside by a
    // path that is no longer the station's.
    int fd = OpenPlainFileOnlyAt(folder, Name, O_WRONLY | O_APPEND | O_CREAT, 0644);
    // Read-only between writes: made writable through its own descriptor.
    if (fd < 0 && errno == EACCES)
        fd = OpenMadeWritableAt(folder, Name, Name, false);
    const int error = errno;
    sys::close(folder);
    if (fd < 0)
        return filesteps::failureOf(error);
    const AppendResult result = filesteps::appendWhole(fd, Bytes);
    // A day file is read-only between writes, whoever made it writable.
    sys::fchmod(fd, 0444);
    return filesteps::closeAfterAppend(fd, result);
}

} // namespace orvane
