/*
 * Gives the file layer its shared ways to open, create and read files, each reporting failure
 * through errno. Both openers turn to the case-ignoring lookup: openExisting only after the given
 * spelling misses, openCreating before it opens anything. Descriptors returned here belong to the
 * caller, who closes them.
 */
#include "platform/files/SharedSteps.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/PlainFileOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <random>
#include <unistd.h>

namespace orvane::filesteps {

mode_t creationMask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Accepts exactly the characters makeTemporaryFile draws from, so the two alphabets must change
// together.
bool isRandomPart(std::string_view s)
{
    if (s.size() != 6)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

int makeTemporaryFile(std::string& Template)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (Template.size() < 6) {
        errno = EINVAL;
        return -1;
    }
    static std::mt19937_64 random(std::random_device{}() ^ uint64_t(::getpid()));
    for (int tries = 0; tries < 1000; ++tries) {
        // Each try overwrites the same six places, so on success Template holds the name that was
        // made.
        for (size_t i = Template.size() - 6; i < Template.size(); ++i)
            Template[i] = letters[random() % (sizeof letters - 1)];
        // O_EXCL fails on a name that exists, so a file already there is never opened; only that
        // failure is worth another name.
        const int fd = sys::open(Template.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int openExisting(const std::string& path, int flags)
{
    int fd = OpenPlainFile(NativePathBytes(path), flags);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        // The look for another spelling must not leave its own errno: the
        // caller tells the miss by it.
        const int miss = errno;
        const std::string real = miss == ENOENT ? FindPathNoCaseAfterMiss(path) : FindPathNoCase(path);
        if (real != path)
            fd = OpenPlainFile(NativePathBytes(real), flags);
        else
            errno = miss;
    }
    return fd;
}

int openCreating(const std::string& path, int flags, mode_t mode, std::string* opened)
{
    NoteOwnFileChange();
    bool exists = false;
    const std::string real = ResolvePathForWrite(path, exists);
    // Declared outside the if so that it lives past the open below; it is made only when the file
    // is missing.
    std::optional<FolderChange> change;
    if (!exists)
        change.emplace(real);
    std::string native = NativePathBytes(real);
    const int fd = OpenPlainFile(native, flags | O_CREAT, mode);
    // Set even when the open failed, so the caller can still name the path tried.
    if (opened)
        *opened = std::move(native);
    return fd;
}

bool readAllAt(int fd, int64_t at, size_t most, std::string& out)
{
    out.resize(most);
    size_t have = 0;
    while (have < most) {
        // Reads at a given offset leave the descriptor's own position alone. With most 100, reads
        // of 60 and then 0 bytes give 60 bytes and true.
        const ssize_t n = sys::pread(fd, out.data() + have, most - have, off_t(at) + off_t(have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.clear();
            return false;
        }
        if (n == 0)
            break;
        have += size_t(n);
    }
    out.resize(have);
    return true;
}

} // namespace orvane::filesteps
