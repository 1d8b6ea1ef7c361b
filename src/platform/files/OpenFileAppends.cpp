#include "platform/files/OpenFileAppends.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/OpenDescriptors.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/files/SharedSteps.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

using filesteps::appendWhole;
using filesteps::closeAfterAppend;
using filesteps::failureOf;

AppendResult AppendToReadOnlyFile(const std::string& path, std::string_view bytes)
{
    const std::string name = NativePathBytes(path);
    struct stat now {};
    if (const int kept = openfiles::Find(OpenFor::DayFile, name, now); kept >= 0) {
        const AppendResult result = appendWhole(kept, bytes);
        // Made writable by someone meanwhile: read-only again, as after
        // every write.
        if ((now.st_mode & 0222) != 0)
            sys::fchmod(kept, 0444);
        // A file that refuses the line for another reason than room is
        // opened again for the next one.
        if (result == AppendResult::Failed)
            openfiles::Forget(OpenFor::DayFile, kept);
        return result;
    }
    int fd = OpenPlainFile(name, O_WRONLY | O_APPEND);
    // Read-only between writes for a user the mode refuses: made writable
    // through the file's own descriptor (a mode change by the name would
    // land on what a link put there leads to).
    if (fd < 0 && errno == EACCES)
        fd = OpenMadeWritableAt(AT_FDCWD, name, name, true);
    if (fd < 0 && errno == ENOENT) {
        // Only a file that is not there yet changes its folder's listing.
        FolderChange change(path);
        fd = OpenPlainFile(name, O_WRONLY | O_APPEND | O_CREAT, 0644);
    }
    if (fd < 0)
        return failureOf(errno);
    const AppendResult result = appendWhole(fd, bytes);
    sys::fchmod(fd, 0444);
    if (result == AppendResult::Failed)
        return closeAfterAppend(fd, result);
    struct stat st {};
    if (sys::fstat(fd, &st) != 0)
        sys::close(fd);
    else
        openfiles::Keep(OpenFor::DayFile, name, fd, st);
    return result;
}

AppendResult AppendToOpenFile(const std::string& path, std::string_view bytes,
                              const std::function<bool(int64_t SizeBefore)>& Before)
{
    NoteOwnFileChange();
    // Closes the file kept open (errno as it was).
    const auto forget = [](int fd) {
        const int error = errno;
        openfiles::Forget(OpenFor::Archive, fd);
        errno = error;
    };
    const std::string asked = NativePathBytes(path);
    struct stat st {};
    int fd = openfiles::Find(OpenFor::Archive, asked, st, true);
    if (fd < 0) {
        // The name as given first, else the spelling the lookup finds (made
        // there when missing).
        std::string name = asked;
        fd = OpenPlainFile(name, O_WRONLY | O_APPEND);
        if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
            fd = filesteps::openCreating(path, O_WRONLY | O_APPEND, 0666, &name);
        if (fd < 0)
            return failureOf(errno);
        // A plain file (the one way opens nothing else): its stamp.
        if (sys::fstat(fd, &st) != 0) {
            const int error = errno;
            sys::close(fd);
            errno = error;
            return AppendResult::Failed;
        }
        openfiles::Keep(OpenFor::Archive, asked, fd, st, name);
    }
    // Read-only for the station, whoever runs it: made so meanwhile too.
    if ((st.st_mode & 0222) == 0) {
        forget(fd);
        errno = EACCES;
        return AppendResult::Failed;
    }
    if (Before && !Before(int64_t(st.st_size)))
        return AppendResult::Failed;
    const AppendResult result = appendWhole(fd, bytes);
    // A file that refuses the bytes for another reason than room is opened
    // again for the next ones.
    if (result == AppendResult::Failed)
        forget(fd);
    return result;
}

bool AppendAfterKnownEnd(const std::string& path, int64_t& End, std::string_view bytes)
{
    if (bytes.empty())
        return true;
    NoteOwnFileChange();
    const std::string name = NativePathBytes(path);
    struct stat info {};
    int fd = openfiles::Find(OpenFor::Journal, name, info, true);
    bool keep = fd >= 0;
    if (!keep) {
        fd = OpenPlainFile(name, O_WRONLY);
        keep = fd >= 0;
        if (fd < 0) {
            const std::string real = ResolvePathForWrite(path);
            FolderChange change(real);
            fd = OpenPlainFile(NativePathBytes(real), O_WRONLY | O_CREAT, 0666);
            // Kept only under the name asked for, which it may not be.
            keep = fd >= 0 && real == path;
        }
        if (fd < 0)
            return false;
        if (sys::fstat(fd, &info) != 0) {
            sys::close(fd);
            return false;
        }
        if (keep) {
            // The next line of it goes through this descriptor.
            openfiles::Keep(OpenFor::Journal, name, fd, info);
        }
    }
    int64_t at = End;
    bool ok = (info.st_mode & 0222) != 0;  // a read-only file stays as it is
    if (ok && info.st_size < at)
        at = info.st_size;  // the file was cut or replaced: the bytes go after what it holds
    // Only a file that holds more than End is cut: an append after whole
    // lines costs no more than its write.
    if (ok && info.st_size > at)
        ok = sys::ftruncate(fd, off_t(at)) == 0;
    size_t done = 0;
    ok = ok && filesteps::writeAllAt(fd, bytes, at, done);
    if (ok)
        End = at + int64_t(bytes.size());
    else if (done > 0)
        (void)!sys::ftruncate(fd, off_t(at));
    if (!keep)
        sys::close(fd);
    return ok;
}

} // namespace orvane
