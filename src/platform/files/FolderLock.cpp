#include "platform/files/FolderLock.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

// Whether the process has a descriptor open on the object (dev, ino) names:
// what a lock's holder must have. False when its descriptors cannot be seen.
bool processHasOpen(int64_t pid, dev_t dev, ino_t ino)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    const int fd = sys::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        sys::close(fd);
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info {};
        // The link of an open descriptor leads to the object it has open.
        if (sys::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0 && info.st_dev == dev && info.st_ino == ino) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The process that holds a lock on (dev, ino), as the system's list of locks
// tells it. The list names a file system by the device of its super block,
// which is not always the device a look at the file gives (a file system
// with volumes of its own); a holder found by the inode alone counts only
// once its descriptors show the same object. 0 when none is found for sure.
int64_t lockHolderOf(dev_t dev, ino_t ino)
{
    const int fd = sys::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = sys::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    sys::close(fd);

    std::istringstream lines(text);
    std::string line;
    std::vector<int64_t> byInodeOnly;
    while (std::getline(lines, line)) {
        // "<id>: [-> ]FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> <start> <end>";
        // "->" marks a process that waits for the lock, not one that holds it.
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        if (f.size() < 6 || f[1] == "->")
            continue;
        // Only a lock of the kind taken here stands in its way (the others
        // do not meet it).
        if (f[1] != "FLOCK" || f[3] != "WRITE")
            continue;
        const std::string& where = f[5];
        const size_t c1 = where.find(':');
        const size_t c2 = c1 == std::string::npos ? std::string::npos : where.find(':', c1 + 1);
        if (c2 == std::string::npos)
            continue;
        char* end = nullptr;
        const unsigned long lockMajor = std::strtoul(where.substr(0, c1).c_str(), &end, 16);
        const unsigned long lockMinor = std::strtoul(where.substr(c1 + 1, c2 - c1 - 1).c_str(), &end, 16);
        const unsigned long long lockIno = std::strtoull(where.substr(c2 + 1).c_str(), &end, 10);
        const int64_t pid = std::strtoll(f[4].c_str(), &end, 10);
        if (lockIno != static_cast<unsigned long long>(ino) || pid <= 0)
            continue;
        if (lockMajor == major(dev) && lockMinor == minor(dev))
            return pid;
        byInodeOnly.push_back(pid);
    }
    for (const int64_t pid : byInodeOnly)
        if (processHasOpen(pid, dev, ino))
            return pid;
    return 0;
}

// Takes an exclusive lock on the open descriptor without waiting: 1 taken,
// 0 held by another (Holder told where known), -1 failed (errno).
int lockWithoutWaiting(int fd, int64_t& holder)
{
    holder = 0;
    int rc;
    do
        rc = sys::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return 1;
    if (errno != EWOULDBLOCK)
        return -1;
    struct stat info {};
    if (sys::fstat(fd, &info) == 0)
        holder = lockHolderOf(info.st_dev, info.st_ino);
    return 0;
}

} // namespace

FolderLock::~FolderLock() { Release(); }

void FolderLock::Release()
{
    if (m_fd >= 0)
        sys::close(m_fd);
    m_fd = -1;
}

FolderLock::Taken FolderLock::Take(const std::string& Folder)
{
    Release();
    m_holder = 0;
    m_error = 0;
    // A descriptor of the folder itself (not inherited by programs the
    // station starts): opening it makes nothing and needs no room.
    const int fd = sys::open(NativePathBytes(Folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
        return Taken::Failed;
    }
    switch (lockWithoutWaiting(fd, m_holder)) {
    case 1:
        m_fd = fd;
        return Taken::Held;
    case 0:
        sys::close(fd);
        return Taken::HeldByAnother;
    default:
        m_error = errno;
        sys::close(fd);
        return Taken::Failed;
    }
}

bool PlainFileLockedByAnother(const std::string& Path, int64_t& Holder)
{
    Holder = 0;
    // Never through a link, never blocked by a pipe; opened only to be looked
    // at and locked for a moment, never read.
    const int fd = sys::open(NativePathBytes(Path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool held = false;
    if (sys::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        held = lockWithoutWaiting(fd, Holder) == 0;
    // Closing lets a lock taken here go again.
    sys::close(fd);
    return held;
}

} // namespace orvane
