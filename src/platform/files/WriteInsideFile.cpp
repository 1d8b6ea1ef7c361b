/*
 * Changes a file in place through a descriptor opened for each call and closed before it returns.
 * Writing and cutting need an existing file and refuse a negative number before opening it;
 * setting room aside may create the file. Where bytes or length were to change, a failed close
 * makes the call fail.
 */
#include "platform/files/WriteInsideFile.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/SharedSteps.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

using filesteps::openExisting;

bool WriteAtOffset(const std::string& path, int64_t Offset, std::string_view bytes)
{
    if (Offset < 0)
        return false;
    NoteOwnFileChange();
    const int fd = openExisting(path, O_WRONLY);
    if (fd < 0)
        return false;
    size_t done = 0;
    const bool ok = filesteps::writeAllAt(fd, bytes, Offset, done);
    // close stands first in the && so that it runs after a failed write too.
    return (sys::close(fd) == 0) && ok;
}

bool CutFile(const std::string& path, int64_t Size)
{
    if (Size < 0)
        return false;
    NoteOwnFileChange();
    const int fd = openExisting(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = sys::ftruncate(fd, off_t(Size)) == 0;
    return (sys::close(fd) == 0) && ok;
}

bool PreallocateFile(const std::string& path, int64_t Size)
{
    const int fd = filesteps::openCreating(path, O_WRONLY, 0666);
    if (fd < 0)
        return false;
    struct stat st {};
    if (sys::fstat(fd, &st) != 0) {
        sys::close(fd);
        return false;
    }
    const off_t before = st.st_size;
    if (before >= off_t(Size)) {
        sys::close(fd);
        return true;
    }
    // The error number is the return value here, not errno.
    int error = sys::posix_fallocate(fd, 0, off_t(Size));
    if (error == EOPNOTSUPP || error == EINVAL) {
        // A file system without it: zeros written take the room as well.
        const std::string zeros(64 * 1024, '\0');
        error = 0;
        // Starting at the old end leaves existing content alone; a short write moves at by w only.
        for (off_t at = before; at < off_t(Size) && error == 0;) {
            // From 100000 to 200000 with full writes: 65536 zeros, then 34464.
            const size_t n = size_t(std::min<off_t>(off_t(zeros.size()), off_t(Size) - at));
            const ssize_t w = sys::pwrite(fd, zeros.data(), n, at);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                error = w < 0 ? errno : ENOSPC;
            else
                at += w;
        }
    }
    // Gives back room partly taken; error already decides the result.
    if (error != 0)
        (void)!sys::ftruncate(fd, before);
    const bool closed = sys::close(fd) == 0;
    return error == 0 && closed;
}

} // namespace orvane
