#include "platform/files/WriteFileAtomic.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/AppendDescriptor.h"
#include "platform/files/SecretFiles.h"
#include "platform/files/SharedSteps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

using filesteps::creationMask;
using filesteps::kTemporaryMark;

namespace {

// Writes the bytes into a new file's descriptor, gives it its mode and,
// when asked, flushes it to disk.
bool fillNewFile(int fd, std::string_view bytes, mode_t mode, bool flushToDisk)
{
    bool ok = WriteAllToDescriptor(fd, bytes) && sys::fchmod(fd, mode) == 0;
    if (ok && flushToDisk)
        ok = sys::fsync(fd) == 0;
    return ok;
}

enum class Unnamed { Done, Failed, NotHere, Taken };

// Gives the unnamed file open as Fd the name To. The descriptor itself is
// linked where the system lets a process link the files it opened (no look
// through /proc); where it does not, it says "no such file", and once
// /proc/self/fd has linked the file instead, that is the way from then on.
bool linkUnnamed(int fd, const std::string& to)
{
    static bool byDescriptor = true;
    if (byDescriptor) {
        if (sys::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT && errno != EPERM)
            return false;
    }
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (sys::linkat(AT_FDCWD, self, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    byDescriptor = false;
    return true;
}

// A file that does not exist yet, written without a name in its folder and
// then given its name: it appears whole or not at all, like a renamed
// temporary file, for one change of the folder instead of three. NotHere
// when the file system cannot do it; Taken when the name is there already
// (it is left as it is).
Unnamed writeNewFileUnnamed(const std::string& folder, const std::string& to, std::string_view bytes,
                            bool flushToDisk)
{
    // Nobody can open the file before it has a name, so it is made with the
    // mode of any new file at once (the creation mask applies), owner-only
    // for a file that holds a secret.
    const int fd = sys::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, ModeForNewFile(to, 0666));
    if (fd < 0)
        return Unnamed::NotHere;
    bool filled = WriteAllToDescriptor(fd, bytes);
    if (filled && flushToDisk)
        filled = sys::fsync(fd) == 0;
    if (!filled) {
        sys::close(fd);
        return Unnamed::Failed;
    }
    const bool linked = linkUnnamed(fd, to);
    const int linkError = errno;
    if (sys::close(fd) != 0 && linked) {
        // Not known to be whole: take it away again, as the file was not there.
        sys::unlink(to.c_str());
        return Unnamed::Failed;
    }
    if (linked)
        return Unnamed::Done;
    errno = linkError;
    return linkError == EEXIST ? Unnamed::Taken : Unnamed::NotHere;
}

// A temporary file beside `to` in its folder, holding the bytes with the
// mode: its name starts with "." so folder listings never show it. Its path
// in tmp; false (nothing left behind) when it could not be written whole.
bool writeTemporaryFile(const std::string& folder, const std::string& to, std::string_view bytes, mode_t mode,
                        bool flushToDisk, std::string& tmp)
{
    const size_t slash = to.rfind('/');
    tmp = folder + "/." + (slash == std::string::npos ? to : to.substr(slash + 1)) + kTemporaryMark + "XXXXXX";
    const int fd = filesteps::makeTemporaryFile(tmp);
    if (fd < 0)
        return false;
    bool ok = fillNewFile(fd, bytes, mode, flushToDisk);
    ok = (sys::close(fd) == 0) && ok;
    if (!ok)
        sys::unlink(tmp.c_str());
    return ok;
}

// The same through a named temporary file, for a file system without
// unnamed files: the temporary file gets the name as a second link, which
// a taken name refuses, and then loses its own.
Unnamed writeNewFileNamed(const std::string& folder, const std::string& to, std::string_view bytes,
                          bool flushToDisk)
{
    std::string tmp;
    if (!writeTemporaryFile(folder, to, bytes, ModeForNewFile(to, 0666 & ~creationMask()), flushToDisk, tmp))
        return Unnamed::Failed;
    const bool ok = sys::linkat(AT_FDCWD, tmp.c_str(), AT_FDCWD, to.c_str(), 0) == 0;
    const int linkError = errno;
    sys::unlink(tmp.c_str());
    if (ok)
        return Unnamed::Done;
    errno = linkError;
    return linkError == EEXIST ? Unnamed::Taken : Unnamed::Failed;
}

} // namespace

namespace filesteps {

// WriteFileAtomic for the file `to` (the bytes the file system takes),
// which exists when `exists` says so; `listed` names it for the folder
// listings that the case-ignoring lookups keep.
bool replaceWholeFile(const std::string& to, bool exists, std::string_view bytes, bool flushToDisk,
                      const std::string& listed)
{
    struct stat before {};
    if (exists)
        exists = sys::stat(to.c_str(), &before) == 0;
    if (exists && S_ISDIR(before.st_mode))
        return false;
    // A read-only file stays as it is, as writing into it would fail.
    if (exists && ((before.st_mode & 0222) == 0 || sys::access(to.c_str(), W_OK) != 0))
        return false;

    // Declared before the temporary file so that it sees the folder after
    // the temporary file is gone again.
    FolderChange change(listed);
    const size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : to.substr(0, slash);

    // The new file gets the permissions of the one it replaces, or the usual
    // ones of a new file (the temporary file is private to its owner).
    // Only files whose loss after a power cut would cost more than one alarm
    // (settings) are flushed: a flush for every alarm file would cost more
    // than the station can spend per telegram.
    if (!exists) {
        switch (writeNewFileUnnamed(folder, to, bytes, flushToDisk)) {
        case Unnamed::Done:
            change.Outcome(listed, true);
            return true;
        case Unnamed::Failed:
            return false;
        case Unnamed::Taken:
        case Unnamed::NotHere:
            // The name may have been taken meanwhile: replace it as usual.
            exists = sys::stat(to.c_str(), &before) == 0;
            if (exists && (S_ISDIR(before.st_mode) || (before.st_mode & 0222) == 0 ||
                           sys::access(to.c_str(), W_OK) != 0))
                return false;
            break;
        }
    }

    // The rename makes the new content appear whole or not at all. A file
    // that holds a secret is owner-only whatever the one it replaces was.
    std::string tmp;
    const mode_t mode = ModeForNewFile(to, exists ? (before.st_mode & 07777) : (0666 & ~creationMask()));
    if (!writeTemporaryFile(folder, to, bytes, mode, flushToDisk, tmp))
        return false;
    const bool ok = sys::rename(tmp.c_str(), to.c_str()) == 0;
    if (!ok)
        sys::unlink(tmp.c_str());
    return ok;
}

} // namespace filesteps

bool WriteFileAtomic(const std::string& path, std::string_view bytes, bool flushToDisk)
{
    bool exists = false;
    const std::string real = ResolvePathForWrite(path, exists);
    return filesteps::replaceWholeFile(NativePathBytes(real), exists, bytes, flushToDisk, real);
}

namespace {

bool writeNewFileAsSpelled(const std::string& path, std::string_view bytes)
{
    const std::string to = NativePathBytes(path);
    const size_t slash = to.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : to.substr(0, slash);
    FolderChange change(path, FolderChange::NewName{});
    // The folder's listing tells of the name in another spelling, which
    // the link below would not refuse.
    if (change.TakenInAnotherSpelling(path)) {
        change.Cancel();
        errno = EEXIST;
        return false;
    }
    Unnamed made = writeNewFileUnnamed(folder, to, bytes, false);
    if (made == Unnamed::NotHere)
        made = writeNewFileNamed(folder, to, bytes, false);
    switch (made) {
    case Unnamed::Done:
        change.Outcome(path, true);
        return true;
    case Unnamed::Taken:
        // Someone else's file: it stays, and the folder is looked at again.
        change.Outcome(path, true);
        errno = EEXIST;
        return false;
    default:
        break;
    }
    const int error = errno;
    change.Cancel();  // nothing was linked into the folder
    errno = error;
    return false;
}

} // namespace

bool WriteNewFileAtomic(const std::string& path, std::string_view bytes)
{
    if (writeNewFileAsSpelled(path, bytes))
        return true;
    if (errno != ENOENT)
        return false;
    // A folder spelled otherwise on the disk (the name is found ignoring
    // case): the file goes into it, and a name taken in any spelling there
    // is refused as well.
    bool exists = false;
    const std::string real = ResolvePathForWrite(path, exists);
    if (exists) {
        errno = EEXIST;
        return false;
    }
    if (real == path) {
        errno = ENOENT;
        return false;
    }
    return writeNewFileAsSpelled(real, bytes);
}

} // namespace orvane
