// A disk that refuses removals, for the end-to-end tests: loaded into the
// real program (LD_PRELOAD), it stands between the program and the system's
// unlink and unlinkat for the files of one folder.
//
// ORVANE_REMOVAL_FAULTS_FOLDER names the folder (an absolute path ending in
// "/"); ORVANE_REMOVAL_FAULTS_SWITCH names a file the test writes. While that
// file is there, a removal of a file in the folder
// - fails with the error the file names ("EACCES", "EIO", "EROFS"), as the
//   system fails it for a folder whose permissions changed, a disk with
//   errors or a read-only file system;
// - or, when the file says "HOLD", waits until the file is gone, as a disk
//   that takes its time, so that a test can end the program at that point.
// Without the file every removal goes to the system as usual.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <unistd.h>

namespace {

// What the switch file says now: 0 (no fault), -1 (hold) or an error.
int faultNow()
{
    const char* path = std::getenv("ORVANE_REMOVAL_FAULTS_SWITCH");
    if (!path)
        return 0;
    FILE* f = std::fopen(path, "re");
    if (!f)
        return 0;
    char word[16] = {};
    const size_t n = std::fread(word, 1, sizeof word - 1, f);
    std::fclose(f);
    const std::string w(word, n);
    if (w.rfind("HOLD", 0) == 0)
        return -1;
    if (w.rfind("EACCES", 0) == 0)
        return EACCES;
    if (w.rfind("EROFS", 0) == 0)
        return EROFS;
    if (w.rfind("EIO", 0) == 0)
        return EIO;
    return 0;
}

// The path the call removes, made absolute from its folder descriptor, its
// folder as the system names it (no link, no "//").
std::string fullPath(int dirfd, const char* path)
{
    if (!path)
        return {};
    if (path[0] == '/') {
        const std::string p(path);
        const size_t slash = p.rfind('/');
        char folder[PATH_MAX] = {};
        if (!realpath(p.substr(0, slash + 1).c_str(), folder))
            return p;
        return std::string(folder) + p.substr(slash);
    }
    char folder[PATH_MAX] = {};
    if (dirfd == AT_FDCWD) {
        if (!getcwd(folder, sizeof folder))
            return {};
    } else {
        const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
        const ssize_t n = readlink(link.c_str(), folder, sizeof folder - 1);
        if (n <= 0)
            return {};
        folder[n] = '\0';
    }
    return std::string(folder) + "/" + path;
}

// Whether the removal of this path fails now (errno set), after waiting
// while it is held.
bool refused(int dirfd, const char* path)
{
    const char* folder = std::getenv("ORVANE_REMOVAL_FAULTS_FOLDER");
    if (!folder || !*folder)
        return false;
    const std::string full = fullPath(dirfd, path);
    if (full.compare(0, std::strlen(folder), folder) != 0)
        return false;
    int fault = faultNow();
    while (fault == -1) {
        usleep(20000);
        fault = faultNow();
    }
    if (fault == 0)
        return false;
    errno = fault;
    return true;
}

} // namespace

extern "C" int unlink(const char* path)
{
    using Real = int (*)(const char*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "unlink"));
    if (refused(AT_FDCWD, path))
        return -1;
    return real(path);
}

extern "C" int unlinkat(int dirfd, const char* path, int flags)
{
    using Real = int (*)(int, const char*, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "unlinkat"));
    if (refused(dirfd, path))
        return -1;
    return real(dirfd, path, flags);
}
