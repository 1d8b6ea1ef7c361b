#include "platform/files/DeleteWorker.h"

#include "platform/HoldWatch.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"

#include <cerrno>
#include <utility>

namespace orvane {

namespace {

// The handings-over handed back in one turn of the loop, and with each new
// handing-over: each updates the kept listings by its paths and runs its
// WhenDone. A turn may hand over many (a flood archives a part every few
// alarms): with two handed back for each one handed over the loop never falls
// behind the thread by more than the thread itself has still to do.
constexpr int MostHandBacksATurn = 2;

// The removers working at once. A removal that waits for the device (its
// freed blocks discarded) takes a millisecond or two on a disk that writes a
// new file in a fraction of that: with this many waits overlapping, the
// removals keep pace with a station storing at its full speed.
constexpr size_t Removers = 16;

} // namespace

DeleteWorker::~DeleteWorker()
{
    Stop();
}

void DeleteWorker::Delete(std::vector<std::string> Paths, Done WhenDone)
{
    if (Paths.empty()) {
        if (WhenDone)
            WhenDone({});
        return;
    }
    // Those the thread has done go back first, a few at most: the loop's
    // share of the work stays in step with what it hands over, however
    // many handings-over a turn makes.
    if (!m_handingBack)
        handBackDone(m_generation, false);
    HandOverDeletes(Paths);
    if (m_threads.empty()) {
        m_ending = false;
        for (size_t i = 0, n = m_removers > 0 ? m_removers : Removers; i < n; ++i)
            m_threads.emplace_back([this, generation = m_generation] { run(generation); });
    }
    const size_t count = Paths.size();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_outstanding += count;
        Taking t;
        t.paths = Paths;
        m_queue.push_back(std::move(t));
    }
    m_handedOver.push_back({std::move(Paths), std::move(WhenDone)});
    if (count == 1)
        m_wake.notify_one();
    else
        m_wake.notify_all();
}

void DeleteWorker::Stop()
{
    if (!m_threads.empty()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
            m_queue.clear();
            m_done.clear();
            m_handBacksPosted = false;
            m_outstanding = 0;
        }
        m_wake.notify_all();
        m_progress.notify_all();
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }
    ++m_generation;
    // The thread changes these folders no more.
    while (!m_handedOver.empty()) {
        const HandedOver left = std::move(m_handedOver.front());
        m_handedOver.pop_front();
        DeletesHandedBack(left.paths);
    }
}

void DeleteWorker::HoldAfter(int64_t Files)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_allowed = Files < 0 ? -1 : Files;
        m_heldTold = false;
    }
    m_wake.notify_all();
    m_progress.notify_all();
}

bool DeleteWorker::Lags(size_t Files)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_outstanding > Files && m_allowed != 0 && !m_ending;
}

void DeleteWorker::WaitUntilAtMost(size_t Files)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_progress.wait(lock, [&] { return m_outstanding <= Files || m_allowed == 0 || m_ending; });
}

DeleteWorker::Taking* DeleteWorker::nextToTake()
{
    for (Taking& t : m_queue)
        if (t.next < t.paths.size())
            return &t;
    return nullptr;
}

void DeleteWorker::run(uint64_t generation)
{
    for (;;) {
        std::string path;
        Taking* of = nullptr;  // stays in the queue while one of its paths is tried
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A remover that finds a path at a hold tells the loop once and
            // waits with the others until the hold is lifted.
            m_wake.wait(lock, [this] {
                return m_ending || (nextToTake() != nullptr && (m_allowed != 0 || !m_heldTold));
            });
            if (m_ending)
                return;
            if (m_allowed == 0) {
                m_heldTold = true;
                lock.unlock();
                postHeld(generation);
                continue;
            }
            if (m_allowed > 0)
                --m_allowed;
            of = nextToTake();
            path = of->paths[of->next++];
            ++of->trying;
        }
        if (const int64_t slow = m_slowDown.load(); slow > 0) {
            const std::lock_guard<std::mutex> disk(m_slowDisk);
            std::this_thread::sleep_for(std::chrono::microseconds(slow));
        }
        if (const int64_t wait = m_diskWait.load(); wait > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
        // unlink never removes a folder. A file is gone only when the
        // system says so; "no such file" is the one failure that leaves
        // nothing to do here.
        const bool removed = sys::unlink(NativePathBytes(path).c_str()) == 0;
        const int error = removed ? 0 : errno;
        if (removed)
            ++m_deleted;
        bool post = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_ending)
                return;
            if (!removed) {
                if (error == ENOENT || error == ENOTDIR)
                    of->outcome.missed.push_back(std::move(path));
                else
                    of->outcome.failed.push_back({std::move(path), error});
            }
            --of->trying;
            if (m_outstanding > 0)
                --m_outstanding;
            // Handed back in the order handed over: a handing-over leaves
            // once it and those before it are wholly tried.
            while (!m_queue.empty() && m_queue.front().trying == 0 &&
                   m_queue.front().next == m_queue.front().paths.size()) {
                m_done.push_back(std::move(m_queue.front().outcome));
                m_queue.pop_front();
                post = !std::exchange(m_handBacksPosted, true) || post;
            }
        }
        m_progress.notify_all();
        if (post)
            postHandBacks(generation);
    }
}

void DeleteWorker::postHandBacks(uint64_t generation)
{
    // Queued: events posted while the loop hands back wait for its next
    // round, after the turns of everything else that waits.
    QMetaObject::invokeMethod(&m_loopSide, [this, generation] { handBacks(generation); }, Qt::QueuedConnection);
}

void DeleteWorker::postHeld(uint64_t generation)
{
    QMetaObject::invokeMethod(
        &m_loopSide,
        [this, generation] {
            if (generation == m_generation && m_whenHeld)
                m_whenHeld();
        },
        Qt::QueuedConnection);
}

void DeleteWorker::handBacks(uint64_t generation)
{
    if (handBackDone(generation, true) && generation == m_generation)
        postHandBacks(generation);
}

bool DeleteWorker::handBackDone(uint64_t generation, bool Posted)
{
    const HoldName name("deleted files handed back");
    for (int i = 0; i < MostHandBacksATurn; ++i) {
        if (generation != m_generation)
            return false;
        RemovalOutcome outcome;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_done.empty()) {
                // The wake-up posted last ends here; what the thread does
                // from now on posts another.
                if (Posted)
                    m_handBacksPosted = false;
                return false;
            }
            outcome = std::move(m_done.front());
            m_done.pop_front();
        }
        if (m_handedOver.empty())
            return false;
        HandedOver done = std::move(m_handedOver.front());
        m_handedOver.pop_front();
        std::vector<std::string> stillThere;
        stillThere.reserve(outcome.failed.size());
        for (const RemovalFailed& f : outcome.failed)
            stillThere.push_back(f.path);
        DeletesHandedBack(done.paths, stillThere);
        if (done.done) {
            m_handingBack = true;
            done.done(outcome);
            m_handingBack = false;
        }
    }
    return true;
}

} // namespace orvane
