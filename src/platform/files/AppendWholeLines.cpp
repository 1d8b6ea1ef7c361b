#include "platform/files/AppendWholeLines.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/files/SharedSteps.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Writes all bytes, going on after partial writes and interrupted calls;
// Written counts what went in, also when it fails.
bool writeCounting(int fd, std::string_view bytes, size_t& written)
{
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n = sys::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        written += size_t(n);
    }
    return true;
}

} // namespace

namespace filesteps {

AppendResult failureOf(int error)
{
    return error == ENOSPC || error == EDQUOT ? AppendResult::NoRoom : AppendResult::Failed;
}

// Writes all bytes at the offset, going on after partial writes and
// interrupted calls; Done counts what went in, also when it fails.
bool writeAllAt(int fd, std::string_view bytes, int64_t at, size_t& done)
{
    done = 0;
    while (done < bytes.size()) {
        const ssize_t n = sys::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(at + int64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Appends through a descriptor opened for appending. What a failed write
// put in is cut off again, so the file ends where it ended before: the
// bytes went in at its end, so they are the last `written` bytes of it.
// Only a failure costs more than the write itself.
AppendResult appendWhole(int fd, std::string_view bytes)
{
    size_t written = 0;
    if (writeCounting(fd, bytes, written))
        return AppendResult::Written;
    const int error = errno;
    struct stat st {};
    if (written > 0 && sys::fstat(fd, &st) == 0 && st.st_size >= off_t(written))
        (void)!sys::ftruncate(fd, st.st_size - off_t(written));
    errno = error;
    return failureOf(error);
}

// Closes a descriptor something was appended through: a close that fails
// may have lost what was written.
AppendResult closeAfterAppend(int fd, AppendResult result)
{
    const int error = errno;
    const bool closed = sys::close(fd) == 0;
    if (result == AppendResult::Written && !closed)
        return failureOf(errno);
    errno = error;
    return result;
}

} // namespace filesteps

using filesteps::appendWhole;
using filesteps::closeAfterAppend;
using filesteps::failureOf;

AppendResult AppendWholeLines(const std::string& path, std::string_view bytes)
{
    NoteOwnFileChange();
    // A file that is there under the name as given (the one the lookup
    // would give) is opened directly.
    if (const int fd = OpenPlainFile(NativePathBytes(path), O_WRONLY | O_APPEND); fd >= 0) {
        struct stat st {};
        if (sys::fstat(fd, &st) != 0 || (st.st_mode & 0222) == 0) {
            sys::close(fd);
            errno = EACCES;
            return AppendResult::Failed;  // read-only for the station, whoever runs it
        }
        return closeAfterAppend(fd, appendWhole(fd, bytes));
    }
    const std::string real = ResolvePathForWrite(path);
    const std::string name = NativePathBytes(real);
    struct stat st {};
    const bool exists = sys::lstat(name.c_str(), &st) == 0;
    if (exists && !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0) {
        errno = EACCES;
        return AppendResult::Failed;  // read-only for the station, whoever runs it
    }
    // Only a file that is not there yet changes its folder's listing.
    std::optional<FolderChange> change;
    if (!exists)
        change.emplace(real);
    const int fd = OpenPlainFile(name, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0)
        return failureOf(errno);
    return closeAfterAppend(fd, appendWhole(fd, bytes));
}

bool AppendToFile(const std::string& path, std::string_view bytes)
{
    return AppendWholeLines(path, bytes) == AppendResult::Written;
}

} // namespace orvane
