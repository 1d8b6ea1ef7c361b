#pragma once
// Deletes files on threads of its own, so that the event loop does not wait
// on a disk that takes its time over each removal. The threads are handed
// plain paths and do nothing else: they touch no listing, no alarm and no
// setting. A removal on a disk that discards the freed blocks waits for the
// device (a millisecond or two) with the processor idle, so a few removers
// take the paths in turn: their waits overlap, and the disk removes as many
// files a second as it writes instead of one per round trip. What they have
// done comes back through the event loop, a few handings-over a turn and a
// few with each new handing-over: threads that got far ahead of a busy loop
// do not hand it all back in one turn, and a loop that hands over many in a
// turn takes as many back.
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

// A removal the system refused: the path and why (errno's value).
struct RemovalFailed {
    std::string path;
    int error = 0;
};

// What became of a handing-over: every path is removed, missed or failed.
struct RemovalOutcome {
    // The paths not found under their name as spelled.
    std::vector<std::string> missed;
    // The paths the system would not remove for another reason (a folder
    // whose permissions changed, a disk with errors, a read-only file
    // system): the files are still there.
    std::vector<RemovalFailed> failed;
};

class DeleteWorker {
public:
    using Done = std::function<void(const RemovalOutcome& Outcome)>;

    DeleteWorker() = default;
    // As Stop.
    ~DeleteWorker();
    DeleteWorker(const DeleteWorker&) = delete;
    DeleteWorker& operator=(const DeleteWorker&) = delete;

    // Hands the paths over (see HandOverDeletes: their names stay in the kept
    // listings until they come back, and a name whose removal failed stays
    // after); WhenDone runs on the loop's thread once every one of them has
    // been tried: deleted, found missing or refused. Handings-over are done
    // and handed back in order; the WhenDone of earlier ones the threads have
    // finished may run inside this call, before the paths are handed over.
    void Delete(std::vector<std::string> Paths, Done WhenDone);
    // Ends the threads after the removals under way and waits for them;
    // what they had not handed back is not handed back (its WhenDone does
    // not run).
    void Stop();
    // Tests: the threads delete at most Files more files, then wait until
    // HoldAfter is called again (with -1: it goes on freely) or it is
    // stopped. DeletedSoFar counts the files it has removed.
    void HoldAfter(int64_t Files);
    uint64_t DeletedSoFar() const { return m_deleted.load(); }
    // Tests and benchmarks: a disk slow to remove files, each removal taking
    // at least this long, one removal at a time whatever the removers.
    void SlowDown(std::chrono::microseconds PerFile) { m_slowDown.store(PerFile.count()); }
    // Tests: each removal waits this long for the disk, as on a disk that
    // discards the freed blocks of each file; removals under way at once
    // wait together.
    void WaitForTheDisk(std::chrono::microseconds PerFile) { m_diskWait.store(PerFile.count()); }
    // Benchmarks: the removers working at once (at least one), from the
    // next start of the threads.
    void SetRemovers(size_t Count) { m_removers = Count > 0 ? Count : 1; }
    // More than Files of the paths handed over are still to be removed, and
    // the threads are neither held by HoldAfter nor ending: work that must
    // not get too far ahead of them pauses, and goes on as their
    // hand-backs come (or WhenHeld says it stopped at a hold).
    bool Lags(size_t Files);
    // Tests: runs on the loop's thread each time the threads stop at a hold
    // of HoldAfter, so that what paused for it goes on.
    void WhenHeld(std::function<void()> Held) { m_whenHeld = std::move(Held); }
    // Benchmarks: waits until at most Files of the paths handed over are
    // still to be removed (or the threads are held by HoldAfter, or ends).
    void WaitUntilAtMost(size_t Files);

private:
    struct HandedOver {
        std::vector<std::string> paths;
        Done done;
    };
    // A handing-over on the threads' side: the next path to take, the paths
    // taken and not yet tried, and what became of those tried.
    struct Taking {
        std::vector<std::string> paths;
        size_t next = 0;
        size_t trying = 0;
        RemovalOutcome outcome;
    };
    void run(uint64_t generation);
    // The oldest handing-over with a path not yet taken (none: nullptr).
    Taking* nextToTake();
    // Hands back at most MostHandBacksATurn of what the threads have done
    // (handBackDone: true when more may wait; Posted: from the wake-up a
    // thread posted, which ends once nothing waits); the rest in the turns
    // after.
    void handBacks(uint64_t generation);
    bool handBackDone(uint64_t generation, bool Posted);
    void postHandBacks(uint64_t generation);
    void postHeld(uint64_t generation);

    // The loop's side.
    std::deque<HandedOver> m_handedOver;
    uint64_t m_generation = 0;  // the threads', so that stopped ones' hand-backs are passed by
    bool m_handingBack = false;  // a WhenDone runs
    QObject m_loopSide;  // hand-backs come to it; gone with the worker
    std::function<void()> m_whenHeld;
    // Shared with the threads.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_progress;  // a path done, a hold set, the end
    size_t m_outstanding = 0;  // paths handed over and not yet removed
    // Handings-over not wholly tried, in order; a handing-over goes to
    // m_done once it and every one before it are.
    std::deque<Taking> m_queue;
    // Handings-over done, each with what it missed and what failed, not yet
    // handed back on the loop, and whether the loop has been told.
    std::deque<RemovalOutcome> m_done;
    bool m_handBacksPosted = false;
    bool m_ending = false;
    int64_t m_allowed = -1;  // files the threads may still delete (-1: any)
    bool m_heldTold = false;  // the loop was told of the hold reached
    std::atomic<uint64_t> m_deleted{0};
    std::atomic<int64_t> m_slowDown{0};  // microseconds a removal takes at least
    std::mutex m_slowDisk;  // a slowed-down disk removes one file at a time
    std::atomic<int64_t> m_diskWait{0};  // microseconds each removal waits for the disk
    size_t m_removers = 0;  // the threads started (0: as many as the worker's own choice)
    std::vector<std::thread> m_threads;
};

} // namespace orvane
