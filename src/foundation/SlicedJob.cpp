#include "foundation/SlicedJob.h"

#include "foundation/Station.h"
#include "platform/HoldWatch.h"
#include "platform/Memory.h"
#include "platform/Paths.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/StopRequest.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

namespace {
// The jobs that exist, for the stop.
std::vector<SlicedJob*>& jobs()
{
    static std::vector<SlicedJob*> all;
    return all;
}
} // namespace

SliceBudget::SliceBudget(int minItems, int sliceMs) : SliceBudget(minItems, std::chrono::milliseconds(sliceMs))
{
}

SliceBudget::SliceBudget(int minItems, std::chrono::microseconds slice)
    : m_minItems(std::max(1, minItems)), m_end(std::chrono::steady_clock::now() + slice)
{
}

SliceBudget SliceBudget::Unlimited()
{
    SliceBudget b(1, 0);
    b.m_unlimited = true;
    return b;
}

bool SliceBudget::Spent() { return Spent(std::chrono::nanoseconds(0)); }

bool SliceBudget::Spent(std::chrono::nanoseconds Cost)
{
    if (m_unlimited)
        return false;
    if (++m_done <= m_minItems)
        return false;
    return StopRequested() || std::chrono::steady_clock::now() + Cost >= m_end;
}

bool SliceBudget::LargeItemWaits()
{
    if (m_unlimited)
        return false;
    if (m_done > 0)
        return true;
    ++m_done;
    return false;
}

SlicedJob::SlicedJob(const char* Name, int MinItems, int SliceMs) : SlicedJob(MinItems, SliceMs)
{
    m_name = Name;
}

SlicedJob::SlicedJob(const char* Name, int MinItems, std::chrono::microseconds Slice) : SlicedJob(Name, MinItems)
{
    m_sliceLength = Slice;
}

SlicedJob::SlicedJob(int MinItems, int SliceMs) : m_minItems(MinItems), m_sliceLength(std::chrono::milliseconds(SliceMs))
{
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    QObject::connect(&m_next, &QTimer::timeout, [this] { runSlice(SliceBudget(1, m_sliceLength)); });
    jobs().push_back(this);
}

SlicedJob::~SlicedJob()
{
    auto& all = jobs();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void SlicedJob::Start(Slice TheSlice, std::function<void()> Stopped)
{
    m_slice = std::move(TheSlice);
    m_stopped = std::move(Stopped);
    m_waiting = false;
    ++m_generation;
    if (m_inSlice) {
        // Started again from inside its own slice: the new job goes on at
        // the next turn.
        m_next.start();
        return;
    }
    runSlice(SliceBudget(m_minItems, m_sliceLength));
}

void SlicedJob::Stop()
{
    if (!m_slice)
        return;
    m_next.stop();
    m_slice = nullptr;
    m_waiting = false;
    ++m_generation;
    std::function<void()> stopped = std::move(m_stopped);
    m_stopped = nullptr;
    if (stopped)
        stopped();
}

void SlicedJob::RunToEnd()
{
    if (m_inSlice)
        return;
    m_next.stop();
    runSlice(SliceBudget::Unlimited());
}

void SlicedJob::RunItemsNow(int Items)
{
    if (m_slice && !m_inSlice)
        runSlice(SliceBudget(Items, std::chrono::microseconds(0)));
}

void SlicedJob::GoOn()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    if (m_slice && !m_inSlice)
        m_next.start();
}

void SlicedJob::runSlice(SliceBudget budget)
{
    if (!m_slice)
        return;
    if (m_inSlice) {
        // A wait inside the slice runs the event loop: the job goes on once
        // that slice has returned.
        m_next.start();
        return;
    }
    // Without a station (what is let go may outlive a test's) nothing stops it.
    if (const Station* s = Station::current(); s && s->ShuttingDown) {
        Stop();
        return;
    }
    const HoldName name(m_name, m_detail);
    const uint64_t generation = m_generation;
    // The slice may end or start the job again; it runs from its own copy.
    const Slice slice = m_slice;
    m_waiting = false;
    m_inSlice = true;
    const bool done = slice(budget);
    m_inSlice = false;
    if (generation != m_generation)
        return;
    if (done) {
        m_slice = nullptr;
        m_stopped = nullptr;
        m_waiting = false;
    } else if (!m_waiting) {
        m_next.start();
    }
}

void RunWhole(const SlicedJob::Slice& Steps)
{
    SliceBudget whole = SliceBudget::Unlimited();
    Steps(whole);
}

void StopSlicedJobs()
{
    // A copy: a job's Stopped may end or make others.
    const std::vector<SlicedJob*> running = jobs();
    for (SlicedJob* job : running)
        if (std::find(jobs().begin(), jobs().end(), job) != jobs().end())
            job->Stop();
}

namespace {
// What waits to be let go, in the order it came. Never destroyed: what a
// stop leaves in it stays reachable until the program ends (EndReleases).
std::deque<std::function<bool(SliceBudget&)>>& releases()
{
    static auto* waiting = new std::deque<std::function<bool(SliceBudget&)>>();
    return *waiting;
}

SlicedJob& releaseJob()
{
    static auto* job = new SlicedJob("job release", 1);
    return *job;
}

// What is let go goes in chunks of a few items (a handle, a record, an
// entry of a table each, a few small blocks apiece); a chunk counts as one
// item of the job's share (tests make it one chunk a slice). A slice does
// chunks while its time lasts, and at most ReleaseChunksPerSlice of them:
// the allocator's merge that ends the slice takes about as long again as
// the freeing did, and the clock that ends the slice does not see it, so
// the slice is bounded by what it freed. Unlimited: all of it (the end).
constexpr int ReleaseChunkItems = 64;
constexpr int ReleaseChunksPerSlice = 32;

bool releaseSlice(SliceBudget& budget, bool unlimited)
{
    auto& waiting = releases();
    bool done = true;
    int chunks = 0;
    while (!waiting.empty()) {
        if (!unlimited && (chunks++ == ReleaseChunksPerSlice || budget.Spent())) {
            done = false;
            break;
        }
        SliceBudget chunk = unlimited ? SliceBudget::Unlimited()
                                      : SliceBudget(ReleaseChunkItems, std::chrono::microseconds(0));
        // Steps done within the chunk's items share it.
        while (!waiting.empty() && waiting.front()(chunk))
            waiting.pop_front();
    }
    // What this slice freed is merged now, not all of it by whatever asks
    // for a larger block later.
    MergeFreedSmallBlocks();
    return done;
}
} // namespace

bool ReleasesWaiting() { return !releases().empty(); }

SlicedJob& ReleaseJob() { return releaseJob(); }

bool FreeEverythingAtExit()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

void KeepToExit(std::shared_ptr<void> Kept)
{
    // Never destroyed: what it holds goes with the process.
    static auto* kept = new std::vector<std::shared_ptr<void>>();
    kept->push_back(std::move(Kept));
}

void EndReleases()
{
    if (!FreeEverythingAtExit())
        return;
    releaseJob().Stop();
    SliceBudget all = SliceBudget::Unlimited();
    releaseSlice(all, true);
}

void ReleaseStepwise(std::function<bool(SliceBudget& Budget)> Step)
{
    releases().push_back(std::move(Step));
    SlicedJob& job = releaseJob();
    if (job.Running())
        return;
    // The first slice waits for the next turn, as every later one does: a
    // caller that lets go of many tables in one turn (a table in shards,
    // each shard a table) would otherwise run a slice for each table that
    // the one before it used up, all in its own turn.
    // (A slice runs from a copy of the job's function: the mark is shared.)
    job.Start([begun = std::make_shared<bool>(false)](SliceBudget& budget) {
        if (!*begun) {
            *begun = true;
            return false;
        }
        return releaseSlice(budget, false);
    });
}

namespace {
// The job waits until the file is at the path, looked at every 20 ms; it
// tells that it waits with a file beside it.
bool heldUntilThere(SlicedJob& Job, const std::string& Path)
{
    if (FileExists(Path))
        return false;
    if (const std::string mark = Path + ".held"; !FileExists(mark))
        WriteFileAtomic(mark, "held");
    Job.Wait();
    QTimer::singleShot(20, [&Job] { Job.GoOn(); });
    return true;
}
} // namespace

bool HeldForTests(SlicedJob& Job, const std::string& Hold, size_t ItemsDone)
{
    if (Hold.empty())
        return false;
    const size_t colon = Hold.find(':');
    if (colon == std::string::npos || ItemsDone < size_t(std::strtoull(Hold.c_str(), nullptr, 10)))
        return false;
    return heldUntilThere(Job, Hold.substr(colon + 1));
}

bool HeldForTestsAt(SlicedJob& Job, const std::string& Hold, std::string_view Place)
{
    if (Hold.empty())
        return false;
    const std::string_view text(Hold);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.substr(0, colon) != Place)
        return false;
    return heldUntilThere(Job, std::string(text.substr(colon + 1)));
}

void StandStillAtForTests(const std::string& Hold, std::string_view Place)
{
    const size_t colon = Hold.find(':');
    if (colon == std::string::npos)
        return;
    const std::string_view point = std::string_view(Hold).substr(0, colon);
    const size_t hash = point.find('#');
    if (point.substr(0, hash) != Place)
        return;
    if (hash != std::string_view::npos) {
        static std::map<std::string, size_t> passed;
        if (++passed[Hold] != size_t(std::strtoull(Hold.c_str() + hash + 1, nullptr, 10)))
            return;
    }
    const std::string release = Hold.substr(colon + 1);
    if (FileExists(release))
        return;
    WriteFileAtomic(release + ".held", "held");
    while (!FileExists(release))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void StandStillForTests(const std::string& Hold)
{
    // The switch is taken apart once: the step may pass here for every alarm.
    struct Stand {
        size_t at = 0;  // 0: never
        std::string release;
        size_t passed = 0;
    };
    static std::map<std::string, Stand> stands;
    const auto [it, first] = stands.try_emplace(Hold);
    Stand& stand = it->second;
    if (first) {
        const size_t colon = Hold.find(':');
        if (colon != std::string::npos) {
            stand.at = size_t(std::strtoull(Hold.c_str(), nullptr, 10));
            stand.release = Hold.substr(colon + 1);
        }
    }
    if (stand.at == 0 || ++stand.passed != stand.at)
        return;
    if (!FileExists(stand.release))
        WriteFileAtomic(stand.release + ".held", "held");
    while (!FileExists(stand.release))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace orvane
