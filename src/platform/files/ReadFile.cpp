#include "platform/files/ReadFile.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/SharedSteps.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

int openForReading(const std::string& path)
{
    return sys::open(NativePathBytes(path).c_str(), O_RDONLY | O_CLOEXEC);
}

// Opens a file to read, its path found ignoring case; -1 when it cannot be
// opened or is a folder.
int openFileToRead(const std::string& path, struct stat& st, bool& foundAsGiven)
{
    // The name as given first: when it opens, it is the file the
    // case-ignoring lookup gives (that lookup keeps a name that exists as
    // spelled), and the lookup's own checks are saved for the misses.
    int fd = openForReading(path);
    foundAsGiven = fd >= 0;
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        const std::string real = errno == ENOENT ? FindPathNoCaseAfterMiss(path) : FindPathNoCase(path);
        if (real != path)
            fd = openForReading(real);
    }
    if (fd < 0)
        return -1;
    if (sys::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        sys::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool ReadWholeFile(const std::string& path, std::string& out)
{
    FileStamp stamp;
    bool foundAsGiven = false;
    return ReadWholeFile(path, out, stamp, foundAsGiven);
}

bool ReadFilePiece(const std::string& path, int64_t offset, size_t most, std::string& out)
{
    out.clear();
    struct stat st {};
    bool foundAsGiven = false;
    const int fd = openFileToRead(path, st, foundAsGiven);
    if (fd < 0)
        return false;
    out.resize(most);
    size_t have = 0;
    bool ok = true;
    while (have < most) {
        const ssize_t n = sys::pread(fd, out.data() + have, most - have, off_t(offset + int64_t(have)));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n >= 0;
        if (n <= 0)
            break;
        have += size_t(n);
    }
    sys::close(fd);
    out.resize(ok ? have : 0);
    return ok;
}

bool ReadWholeFile(const std::string& path, std::string& out, FileStamp& stamp, bool& foundAsGiven)
{
    out.clear();
    struct stat st {};
    const int fd = openFileToRead(path, st, foundAsGiven);
    if (fd < 0)
        return false;
    stamp = filesteps::stampOf(st);
    std::string bytes(size_t(st.st_size > 0 ? st.st_size : 0) + 1, '\0');
    size_t have = 0;
    bool ok = true;
    for (;;) {
        if (have == bytes.size())
            bytes.resize(bytes.size() * 2 + 4096);
        const size_t want = bytes.size() - have;
        const ssize_t n = sys::read(fd, bytes.data() + have, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        have += size_t(n);
        // A plain file gives less than asked only at its end: no read is
        // needed to learn that.
        if (S_ISREG(st.st_mode) && size_t(n) < want)
            break;
    }
    sys::close(fd);
    if (!ok)
        return false;
    bytes.resize(have);
    out = std::move(bytes);
    return true;
}

} // namespace orvane
