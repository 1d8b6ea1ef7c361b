#pragma once
// The system calls of the file layer, each one counted as it is made, so that
// a benchmark can tell how many calls a piece of work costs (see
// FileSystemCallsMade), and timed on the thread whose holds are watched, so
// that a hold tells the station's own disk waits from its work (see
// FileCallTimeNs). Only for the file layer's own sources.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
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

ORVANE_COUNTED_CALL(access)
ORVANE_COUNTED_CALL(chmod)
ORVANE_COUNTED_CALL(close)
ORVANE_COUNTED_CALL(fchmod)
ORVANE_COUNTED_CALL(fcntl)
ORVANE_COUNTED_CALL(flock)
ORVANE_COUNTED_CALL(fstat)
ORVANE_COUNTED_CALL(fstatat)
ORVANE_COUNTED_CALL(fsync)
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

#undef ORVANE_COUNTED_CALL
#undef ORVANE_COUNTED_CALL_ALSO

} // namespace sys
} // namespace orvane
