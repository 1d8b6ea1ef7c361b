#pragma once
// The system calls of the file layer, each one counted as it is made, so that
// a benchmark can tell how many calls a piece of work costs (see
// FileSystemCallsMade), and timed on the thread whose holds are watched, so
// that a hold tells the station's own disk waits from its work (see
// FileCallTimeNs). Only for the file layer's own sources.
//
// A path inside the data folder is reached from the folder held, a folder at
// a time, never through a link on the way (DataFolderWalk.h); the calls in
// sys::direct take a path as it is (the walk's own, and a look at what the
// path leads to now).
#include "platform/files/BeforeNameChange.h"
#include "platform/files/DataFolderWalk.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orvane {

std::atomic<uint64_t>& FileSystemCallCounter();
std::atomic<int64_t>& FileCallTimeCounter();
// Set on the thread of the event loop while its holds are watched.
extern thread_local bool t_fileCallsTimed;
// The names the calling thread has removed (unlink, unlinkat) so far.
extern thread_local uint64_t t_unlinksMade;

namespace sys {

inline int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The time from its making to its end goes to the file calls' sum (the
// steady clock is read without a system call).
class FileCallTimer {
public:
    FileCallTimer() : m_start(t_fileCallsTimed ? steadyNs() : 0) {}
    ~FileCallTimer()
    {
        if (m_start != 0)
            FileCallTimeCounter().fetch_add(steadyNs() - m_start, std::memory_order_relaxed);
    }
    FileCallTimer(const FileCallTimer&) = delete;
    FileCallTimer& operator=(const FileCallTimer&) = delete;

private:
    const int64_t m_start;
};

// A call of the file layer, counted and timed; Also is a further count it
// makes (or (void)0).
#define ORVANE_COUNTED_CALL_ALSO(name, also)                                                                        \
    template <typename... Args>                                                                                     \
    inline auto name(Args... args)                                                                                  \
    {                                                                                                               \
        FileSystemCallCounter().fetch_add(1, std::memory_order_relaxed);                                            \
        also;                                                                                                       \
        const FileCallTimer timer;                                                                                  \
        return ::name(args...);                                                                                     \
    }
#define ORVANE_COUNTED_CALL(name) ORVANE_COUNTED_CALL_ALSO(name, (void)0)

namespace direct {

ORVANE_COUNTED_CALL(access)
ORVANE_COUNTED_CALL(chmod)
ORVANE_COUNTED_CALL(faccessat)
ORVANE_COUNTED_CALL(fchmodat)
ORVANE_COUNTED_CALL(readlinkat)
ORVANE_COUNTED_CALL(close)
ORVANE_COUNTED_CALL(fchmod)
ORVANE_COUNTED_CALL(fcntl)
ORVANE_COUNTED_CALL(flock)
ORVANE_COUNTED_CALL(fstat)
ORVANE_COUNTED_CALL(fstatat)
ORVANE_COUNTED_CALL(fsync)
ORVANE_COUNTED_CALL(inotify_add_watch)
ORVANE_COUNTED_CALL(inotify_init1)
ORVANE_COUNTED_CALL(inotify_rm_watch)
ORVANE_COUNTED_CALL(ftruncate)
ORVANE_COUNTED_CALL(linkat)
ORVANE_COUNTED_CALL(lseek)
ORVANE_COUNTED_CALL(lstat)
ORVANE_COUNTED_CALL(mkdirat)
ORVANE_COUNTED_CALL(open)
ORVANE_COUNTED_CALL(openat)
ORVANE_COUNTED_CALL(posix_fallocate)
ORVANE_COUNTED_CALL(pread)
ORVANE_COUNTED_CALL(pwrite)
ORVANE_COUNTED_CALL(read)
ORVANE_COUNTED_CALL(readlink)
ORVANE_COUNTED_CALL(rename)
ORVANE_COUNTED_CALL(renameat2)
ORVANE_COUNTED_CALL(stat)
ORVANE_COUNTED_CALL(statvfs)
ORVANE_COUNTED_CALL(write)
// Removals are also counted per thread: which thread deletes is part of
// who may wait on the disk (see UnlinksOfThisThread).
ORVANE_COUNTED_CALL_ALSO(unlink, ++t_unlinksMade)
ORVANE_COUNTED_CALL_ALSO(unlinkat, ++t_unlinksMade)

// Opens Path inside the open folder At in one call, without following any
// link on the way (openat2 with RESOLVE_NO_SYMLINKS and RESOLVE_BENEATH).
inline int openBeneath(int At, const char* Path, int Flags, mode_t Mode)
{
    FileSystemCallCounter().fetch_add(1, std::memory_order_relaxed);
    const FileCallTimer timer;
    struct open_how how {};
    how.flags = uint64_t(unsigned(Flags));
    how.mode = (Flags & O_CREAT) != 0 || (Flags & O_TMPFILE) == O_TMPFILE ? Mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return int(::syscall(SYS_openat2, At, Path, &how, sizeof how));
}

#undef ORVANE_COUNTED_CALL
#undef ORVANE_COUNTED_CALL_ALSO

} // namespace direct

using direct::close;
using direct::fchmod;
using direct::fcntl;
using direct::flock;
using direct::fstat;
using direct::fsync;
using direct::ftruncate;
using direct::lseek;
using direct::posix_fallocate;
using direct::pread;
using direct::pwrite;
using direct::read;
using direct::statvfs;
using direct::write;

// The calls that take a path: inside the data folder walked from the held
// folder (the last name as the call takes it), elsewhere as given.
#define ORVANE_PLACED(place, call)                                                                                  \
    if (!place.Reached()) {                                                                                         \
        errno = place.Error();                                                                                      \
        return -1;                                                                                                  \
    }                                                                                                               \
    return call

inline WalkFor walkForOpen(int Flags) { return (Flags & O_CREAT) != 0 ? WalkFor::Make : WalkFor::Use; }

inline int openat(int At, const char* Path, int Flags, mode_t Mode = 0)
{
    if (At != AT_FDCWD)
        return direct::openat(At, Path, Flags, Mode);
    const bool folder = (Flags & O_DIRECTORY) != 0;
    const bool unnamed = (Flags & O_TMPFILE) == O_TMPFILE;
    // Inside the data folder with no link on the way: one call. An unnamed
    // file is made in the kept folder its link then names it in (the one
    // walk below, no resolving of the whole path each time).
    if (!unnamed)
        if (const int fd = OpenInsideAtOnce(Path, Flags, Mode); fd != NotOpenedAtOnce)
            return fd;
    // A folder opened (or one an unnamed file is made in) is walked to its
    // last name too: never a link.
    FolderPlace place(Path, unnamed ? WalkFor::Use : walkForOpen(Flags), folder);
    if (folder && !unnamed && place.At() != AT_FDCWD) {
        ORVANE_PLACED(place, place.TakeFolder());
    }
    ORVANE_PLACED(place, direct::openat(place.At(), place.Name(), Flags, Mode));
}
inline int open(const char* Path, int Flags, mode_t Mode = 0) { return sys::openat(AT_FDCWD, Path, Flags, Mode); }
inline int fstatat(int At, const char* Path, struct stat* St, int Flags)
{
    if (At != AT_FDCWD)
        return direct::fstatat(At, Path, St, Flags);
    FolderPlace place(Path, WalkFor::Use);
    ORVANE_PLACED(place, direct::fstatat(place.At(), place.Name(), St, Flags));
}
inline int stat(const char* Path, struct stat* St) { return sys::fstatat(AT_FDCWD, Path, St, 0); }
inline int lstat(const char* Path, struct stat* St) { return sys::fstatat(AT_FDCWD, Path, St, AT_SYMLINK_NOFOLLOW); }
inline int access(const char* Path, int Mode)
{
    FolderPlace place(Path, WalkFor::Use);
    ORVANE_PLACED(place, direct::faccessat(place.At(), place.Name(), Mode, 0));
}
inline int chmod(const char* Path, mode_t Mode)
{
    // Inside the data folder the last name is not followed either.
    FolderPlace place(Path, WalkFor::Use);
    ORVANE_PLACED(place, direct::fchmodat(place.At(), place.Name(), Mode,
                                          place.At() == AT_FDCWD ? 0 : AT_SYMLINK_NOFOLLOW));
}
inline ssize_t readlink(const char* Path, char* Buffer, size_t Size)
{
    FolderPlace place(Path, WalkFor::Use);
    ORVANE_PLACED(place, direct::readlinkat(place.At(), place.Name(), Buffer, Size));
}
inline int mkdirat(int At, const char* Path, mode_t Mode)
{
    if (At != AT_FDCWD)
        return direct::mkdirat(At, Path, Mode);
    FolderPlace place(Path, WalkFor::Make);
    ORVANE_PLACED(place, direct::mkdirat(place.At(), place.Name(), Mode));
}
inline int unlinkat(int At, const char* Path, int Flags)
{
    BeforeNameChange(At == AT_FDCWD ? std::string_view(Path) : std::string_view());
    FolderPlace place(At, Path, WalkFor::Use);
    if (!place.Reached()) {
        errno = place.Error();
        return -1;
    }
    const int done = direct::unlinkat(place.At(), place.Name(), Flags);
    if (done == 0)
        place.NameChanged();
    return done;
}
inline int unlink(const char* Path) { return sys::unlinkat(AT_FDCWD, Path, 0); }
// Two paths, each walked where it is given by a path alone; the call made
// once both are reached.
// FromChanged: the call changes the first name too (a rename; a link
// leaves it as it is).
template <typename Call>
inline int placedPair(int FromAt, const char* From, int ToAt, const char* To, bool FromChanged, Call&& Made)
{
    FolderPlace from(FromAt, From, WalkFor::Use);
    FolderPlace to(ToAt, To, WalkFor::Make);
    for (const FolderPlace* place : {&to, &from})
        if (!place->Reached()) {
            errno = place->Error();
            return -1;
        }
    const int done = Made(from.At(), from.Name(), to.At(), to.Name());
    if (done == 0) {
        to.NameChanged();
        if (FromChanged)
            from.NameChanged();
    }
    return done;
}
inline int renameat2(int FromAt, const char* From, int ToAt, const char* To, unsigned Flags)
{
    BeforeNameChange(FromAt == AT_FDCWD ? std::string_view(From) : std::string_view());
    BeforeNameChange(ToAt == AT_FDCWD ? std::string_view(To) : std::string_view());
    return placedPair(FromAt, From, ToAt, To, true, [Flags](int F, const char* FName, int T, const char* TName) {
        return direct::renameat2(F, FName, T, TName, Flags);
    });
}
inline int rename(const char* From, const char* To) { return sys::renameat2(AT_FDCWD, From, AT_FDCWD, To, 0); }
inline int linkat(int FromAt, const char* From, int ToAt, const char* To, int Flags)
{
    return placedPair(FromAt, From, ToAt, To, false, [Flags](int F, const char* FName, int T, const char* TName) {
        return direct::linkat(F, FName, T, TName, Flags);
    });
}

#undef ORVANE_PLACED

} // namespace sys
} // namespace orvane
