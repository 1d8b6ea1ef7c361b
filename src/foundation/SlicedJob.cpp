#include "foundation/SlicedJob.h"

#include "foundation/Station.h"
#include "platform/HoldWatch.h"
#include "platform/StopRequest.h"

#include <algorithm>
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

SliceBudget::SliceBudget(int minItems, int sliceMs)
    : m_minItems(std::max(1, minItems)), m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(sliceMs))
{
}

SliceBudget SliceBudget::Unlimited()
{
    SliceBudget b(1, 0);
    b.m_unlimited = true;
    return b;
}

bool SliceBudget::Spent()
{
    if (m_unlimited)
        return false;
    if (++m_done <= m_minItems)
        return false;
    return StopRequested() || std::chrono::steady_clock::now() >= m_end;
}

SlicedJob::SlicedJob(const char* Name, int MinItems, int SliceMs) : SlicedJob(MinItems, SliceMs)
{
    m_name = Name;
}

SlicedJob::SlicedJob(int MinItems, int SliceMs) : m_minItems(MinItems), m_sliceMs(SliceMs)
{
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    QObject::connect(&m_next, &QTimer::timeout, [this] { runSlice(SliceBudget(1, m_sliceMs)); });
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
    ++m_generation;
    if (m_inSlice) {
        // Started again from inside its own slice: the new job goes on at
        // the next turn.
        m_next.start();
        return;
    }
    runSlice(SliceBudget(m_minItems, m_sliceMs));
}

void SlicedJob::Stop()
{
    if (!m_slice)
        return;
    m_next.stop();
    m_slice = nullptr;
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
    if (station().ShuttingDown) {
        Stop();
        return;
    }
    const HoldName name(m_name, m_detail);
    const uint64_t generation = m_generation;
    // The slice may end or start the job again; it runs from its own copy.
    const Slice slice = m_slice;
    m_inSlice = true;
    const bool done = slice(budget);
    m_inSlice = false;
    if (generation != m_generation)
        return;
    if (done) {
        m_slice = nullptr;
        m_stopped = nullptr;
    } else {
        m_next.start();
    }
}

void StopSlicedJobs()
{
    // A copy: a job's Stopped may end or make others.
    const std::vector<SlicedJob*> running = jobs();
    for (SlicedJob* job : running)
        if (std::find(jobs().begin(), jobs().end(), job) != jobs().end())
            job->Stop();
}

} // namespace orvane
