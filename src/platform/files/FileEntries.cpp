#include "platform/files/FileEntries.h"

#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/SharedSteps.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orvane {

bool IsPlainFile(const std::string& path)
{
    struct stat info {};
    return sys::stat(NativePathBytes(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool EntryExists(const std::string& path)
{
    struct stat info {};
    return sys::lstat(NativePathBytes(path).c_str(), &info) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    const std::string f = NativePathBytes(from);
    const std::string t = NativePathBytes(to);
    FolderChange change(from, to);
    // The rename itself cannot refuse a name the folder holds in another
    // spelling.
    if (change.TakenInAnotherSpelling(to)) {
        change.Cancel();
        errno = EEXIST;
        return false;
    }
    NoteOwnFileChange();
#ifdef RENAME_NOREPLACE
    if (sys::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
#endif
    // A file system that cannot rename without replacing: a link, which
    // never replaces, gives the second name, then the first goes. A kill in
    // between leaves the file under both names, never under none.
    if (sys::linkat(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), 0) == 0) {
        if (sys::unlinkat(AT_FDCWD, f.c_str(), 0) == 0)
            return true;
        const int error = errno;
        (void)sys::unlinkat(AT_FDCWD, t.c_str(), 0);
        errno = error;
        return false;
    }
    if (errno == EEXIST)
        return false;
    // No links there either (or a folder): looked at, then renamed.
    struct stat info {};
    if (sys::lstat(t.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return sys::rename(f.c_str(), t.c_str()) == 0;
}

WriterCheck FileHasWriter(const std::string& path)
{
    const int fd = OpenPlainFile(NativePathBytes(path), O_RDONLY);
    if (fd < 0)
        return WriterCheck::CannotTell;
    // A read lease is refused while any process has the file open for writing.
    if (sys::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        sys::fcntl(fd, F_SETLEASE, F_UNLCK);
        sys::close(fd);
        return WriterCheck::NoWriter;
    }
    const int error = errno;
    sys::close(fd);
    return error == EAGAIN || error == EBUSY ? WriterCheck::Writer : WriterCheck::CannotTell;
}

bool KeepFileToOwner(const std::string& path)
{
    const std::string name = NativePathBytes(path);
    struct stat info {};
    if (sys::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return false;
    NoteOwnFileChange();
    return sys::chmod(name.c_str(), info.st_mode & (S_IRUSR | S_IWUSR)) == 0;
}

bool RemoveEmptyFolder(const std::string& path)
{
    const std::string real = FindPathNoCase(path);
    const std::string native = NativePathBytes(real);
    FolderChange change(real);
    return sys::unlinkat(AT_FDCWD, native.c_str(), AT_REMOVEDIR) == 0;
}

bool SetReadOnly(const std::string& path, bool readOnly)
{
    const std::string real = NativePathBytes(FindPathNoCase(path));
    struct stat info {};
    if (sys::stat(real.c_str(), &info) != 0)
        return false;
    mode_t mode = info.st_mode & 07777;
    if (readOnly) {
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        // Writable for the owner again, and for group and others as far as
        // the umask allows, like a fresh file.
        const mode_t mask = filesteps::creationMask();
        mode |= S_IWUSR;
        if (!(mask & 0020) && (mode & S_IRGRP))
            mode |= S_IWGRP;
        if (!(mask & 0002) && (mode & S_IROTH))
            mode |= S_IWOTH;
    }
    return sys::chmod(real.c_str(), mode) == 0;
}

int64_t RoomLeftOnDiskOf(const std::string& path)
{
    struct statvfs fs {};
    if (sys::statvfs(NativePathBytes(FindPathNoCase(path)).c_str(), &fs) != 0)
        return -1;
    return int64_t(fs.f_bavail) * int64_t(fs.f_frsize);
}

} // namespace orvane
