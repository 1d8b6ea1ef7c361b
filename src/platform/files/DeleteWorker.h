#pragma once
// Deletes files on a thread of its own, so that the event loop does not wait
// on a disk that takes its time over each removal. The thread is handed
// plain paths and does nothing else: it touches no listing, no alarm and no
// setting. What it has done comes back through the event loop, a few
// handings-over a turn and a few with each new handing-over: a thread that
// got far ahead of a busy loop does not hand it all back in one turn, and a
// loop that hands over many in a turn takes as many back.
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
    // and handed back in order; the WhenDone of earlier ones the thread has
    // finished may run inside this call, before the paths are handed over.
    void Delete(std::vector<std::string> Paths, Done WhenDone);
    // Ends the thread after the removal under way and waits for it; what
    // it had not handed back is not handed back (its WhenDone does not run).
    void Stop();
    // Tests: the thread deletes at most Files more files, then waits until
    // HoldAfter is called again (with -1: it goes on freely) or it is
    // stopped. DeletedSoFar counts the files it has removed.
    void HoldAfter(int64_t Files);
    uint64_t DeletedSoFar() const { return m_deleted.load(); }
    // Tests and benchmarks: a disk slow to remove files, each removal taking
    // at least this long.
    void SlowDown(std::chrono::microseconds PerFile) { m_slowDown.store(PerFile.count()); }
    // More than Files of the paths handed over are still to be removed, and
    // the thread is neither held by HoldAfter nor ending: work that must not
    // get too far ahead of the thread pauses, and goes on as the thread's
    // hand-backs come (or WhenHeld says it stopped at a hold).
    bool Lags(size_t Files);
    // Tests: runs on the loop's thread each time the thread stops at a hold
    // of HoldAfter, so that what paused for it goes on.
    void WhenHeld(std::function<void()> Held) { m_whenHeld = std::move(Held); }
    // Benchmarks: waits until at most Files of the paths handed over are
    // still to be removed (or the thread is held by HoldAfter, or ends).
    void WaitUntilAtMost(size_t Files);

private:
    struct HandedOver {
        std::vector<std::string> paths;
        Done done;
    };
    void run(uint64_t generation);
    // Hands back at most MostHandBacksATurn of what the thread has done
    // (handBackDone: true when more may wait; Posted: from the wake-up the
    // thread posted, which ends once nothing waits); the rest in the turns
    // after.
    void handBacks(uint64_t generation);
    bool handBackDone(uint64_t generation, bool Posted);
    void postHandBacks(uint64_t generation);
    void postHeld(uint64_t generation);

    // The loop's side.
    std::deque<HandedOver> m_handedOver;
    uint64_t m_generation = 0;  // a thread's, so that a stopped one's hand-backs are passed by
    bool m_handingBack = false;  // a WhenDone runs
    QObject m_loopSide;  // hand-backs come to it; gone with the worker
    std::function<void()> m_whenHeld;
    // Shared with the thread.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_progress;  // a path done, a hold set, the end
    size_t m_outstanding = 0;  // paths handed over and not yet removed
    std::deque<std::vector<std::string>> m_queue;
    // Handings-over done, each with what it missed and what failed, not yet
    // handed back on the loop, and whether the loop has been told.
    std::deque<RemovalOutcome> m_done;
    bool m_handBacksPosted = false;
    bool m_ending = false;
    int64_t m_allowed = -1;  // files the thread may still delete (-1: any)
    std::atomic<uint64_t> m_deleted{0};
    std::atomic<int64_t> m_slowDown{0};  // microseconds a removal takes at least
    std::thread m_thread;
};

} // namespace orvane
