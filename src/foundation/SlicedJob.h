#pragma once
// Work that grows with the data (a drop file of many lines, a pass over
// every object, a purge of many alarms, an import) runs a slice at a time on
// the one event loop: a slice does items until its share of time is used
// up, and the job goes on at the next turn of the loop, so that ports,
// timers, clients and signals are served in between. What the job does is
// the same as in one go; only when it is done differs.
//
// A stop ends every running job between two slices (StopSlicedJobs, from
// the shut-down), at a point the job has chosen as safe: each job keeps,
// or has written down, what it still has to do.
#include "platform/Memory.h"

#include <QTimer>

#include <algorithm>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <string_view>

namespace orvane {

// How long a slice may run before the loop gets its turn.
constexpr int DefaultSliceMs = 10;

// The share of one slice. A job asks Spent() before each item.
class SliceBudget {
public:
    // At least minItems items, then items until sliceMs have passed; a stop
    // asked for by a signal ends the slice at once after the first minItems.
    SliceBudget(int minItems, int sliceMs);
    SliceBudget(int minItems, std::chrono::microseconds slice);
    // No limit: the job runs to its end in this slice.
    static SliceBudget Unlimited();

    // False while one more item may be done in this slice (and counts it).
    bool Spent();
    // The same for an item expected to take Cost: past the first minItems,
    // it is done only when it ends before the slice's time is up.
    bool Spent(std::chrono::nanoseconds Cost);
    // For an item that takes the room of a large table (a million entries
    // zeroed or moved at once): it waits for a slice of its own once
    // something was done in this one, whatever minItems allow (true: the
    // slice ends here); otherwise it counts as this slice's item.
    bool LargeItemWaits();

private:
    int m_minItems;
    int m_done = 0;
    bool m_unlimited = false;
    std::chrono::steady_clock::time_point m_end;
};

class SlicedJob {
public:
    // Does items while !Budget.Spent(); true when the job has ended.
    using Slice = std::function<bool(SliceBudget& Budget)>;

    // MinItems: what the first slice does before it looks at the clock, so
    // a small job is always done before Start returns. A later slice does
    // at least one item.
    explicit SlicedJob(int MinItems = 1, int SliceMs = DefaultSliceMs);
    // Name: what a slice is called where holds are watched
    // (platform/HoldWatch.h), a text that lives as long as the program.
    explicit SlicedJob(const char* Name, int MinItems = 1, int SliceMs = DefaultSliceMs);
    // A slice shorter than a millisecond, for a job that runs between
    // alarms whose every one counts.
    SlicedJob(const char* Name, int MinItems, std::chrono::microseconds Slice);
    ~SlicedJob();
    SlicedJob(const SlicedJob&) = delete;
    SlicedJob& operator=(const SlicedJob&) = delete;

    // Starts the job; its first slice runs now, the rest at the next turns
    // of the event loop. Stopped runs when a stop ends the job before its
    // end (not when the job ends by itself). A job still running is
    // replaced without its Stopped.
    void Start(Slice TheSlice, std::function<void()> Stopped = {});
    bool Running() const { return bool(m_slice); }
    // Ends a running job between two slices and runs its Stopped.
    void Stop();
    // Runs what is left of the job now, to its end.
    void RunToEnd();
    // Runs a slice of Items items now, whatever the clock says (a job that
    // must keep pace with what its caller adds); the rest goes on as before.
    void RunItemsNow(int Items);
    // From inside a slice that is not the last: the next slice waits for
    // GoOn (the job waits on work done elsewhere) instead of the next turn.
    void Wait() { m_waiting = true; }
    void GoOn();
    // What the job works on, after its name (a port's name, say).
    void SetDetail(std::string Detail) { m_detail = std::move(Detail); }
    // Changes the job's share of a turn (tests make it one item a slice).
    void SetShare(int MinItems, int SliceMs)
    {
        m_minItems = MinItems;
        m_sliceLength = std::chrono::milliseconds(SliceMs);
    }

private:
    void runSlice(SliceBudget budget);

    QTimer m_next;
    Slice m_slice;
    std::function<void()> m_stopped;
    uint64_t m_generation = 0;
    bool m_inSlice = false;
    bool m_waiting = false;
    int m_minItems;
    std::chrono::microseconds m_sliceLength;
    const char* m_name = "job";
    std::string m_detail;
};

// Work that goes in steps, an object of its own keeping where it stands
// (its step(Budget) goes on while the budget lasts; true once it is done),
// as the slice of a job.
template <class Work, class... Args>
SlicedJob::Slice InSteps(Args&&... WorkArgs)
{
    auto work = std::make_shared<Work>(std::forward<Args>(WorkArgs)...);
    return [work](SliceBudget& Budget) { return work->step(Budget); };
}
// Runs the steps to their end now, in one go.
void RunWhole(const SlicedJob::Slice& Steps);

// The end-to-end tests' stand-in for a job that takes long: from the test
// switch Hold ("<items>:<path>", foundation/TestSwitches.h), a job that has done that
// many items waits (true) until a file is at the path, looked at every 20 ms
// (the job waits with Wait and goes on by itself). Never set in use.
// Once it waits, the file "<path>.held" tells a test that it got there.
bool HeldForTests(SlicedJob& Job, const std::string& Hold, size_t ItemsDone);
// The same at a named place of the job ("<place>:<path>"): a job of steps
// that has come to the step of that name.
bool HeldForTestsAt(SlicedJob& Job, const std::string& Hold, std::string_view Place);

// The end-to-end tests' stand-in for a kill inside one step: from the test
// switch Hold ("<count>:<path>"), the count-th time the step
// passes this point in a run, the program stands still there, handling no
// event, until a file is at the path ("<path>.held" tells it stands). Never
// set in use.
void StandStillForTests(const std::string& Hold);
// The same at a named point (of the start's first part, which runs before
// the event loop does, or of a step): from the test switch Hold
// ("<place>:<path>", or "<place>#<n>:<path>" for the n-th time the point is
// passed) naming Place, the program tells that it stands with a file at
// path + ".held" and stands still until a file is at the path. Never set in
// use.
void StandStillAtForTests(const std::string& Hold, std::string_view Place);

// Every running job of the program ends at its safe point (the shut-down).
void StopSlicedJobs();

// Large tables the station no longer uses (a translation's old lookups, the
// handles of a million objects) are let go a slice at a time: freeing them
// in one go would hold the loop about as long as building them did. Step
// frees items while !Budget.Spent() and is true once nothing is left. What
// a stop finds still waiting stays reachable until the program ends.
void ReleaseStepwise(std::function<bool(SliceBudget& Budget)> Step);

// A vector's room goes back to the system as its elements go, a piece of
// ReleaseRoomBytes at a time, so that the free of its block at the end
// costs about as little as any other item at any length; a vector of plain
// values loses a page of them (ReleasePlainBytes) an item.
constexpr size_t ReleaseRoomBytes = size_t(64) << 10;
constexpr size_t ReleasePlainBytes = 4096;

// A vector or a hash table, taken whole: an element at a time from its end
// (a vector; plain values a piece at a time) or its first node (a hash
// table).
template <class Container>
void ReleaseInSlices(Container&& Items)
{
    static_assert(!std::is_lvalue_reference_v<Container>, "the container is taken whole: std::move it");
    if (Items.empty())
        return;
    using Held = std::decay_t<Container>;
    auto held = std::make_shared<Held>(std::move(Items));
    if constexpr (requires { held->data(); held->capacity(); }) {
        using Element = typename Held::value_type;
        // The end of the room still held.
        auto end = std::make_shared<size_t>(held->capacity());
        ReleaseStepwise([held, end](SliceBudget& Budget) {
            const size_t pieceElements = std::max<size_t>(1, ReleaseRoomBytes / sizeof(Element));
            const size_t plainElements = std::max<size_t>(1, ReleasePlainBytes / sizeof(Element));
            while (!held->empty()) {
                if (Budget.Spent())
                    return false;
                if constexpr (std::is_trivially_destructible_v<Element>)
                    held->resize(held->size() - std::min(held->size(), plainElements));
                else
                    held->pop_back();
                if (*end - held->size() >= pieceElements || held->empty()) {
                    GiveBackRoom(held->data() + held->size(), held->data() + *end);
                    *end = held->size();
                }
            }
            return true;
        });
        return;
    }
    ReleaseStepwise([held](SliceBudget& Budget) {
        while (!held->empty()) {
            if (Budget.Spent())
                return false;
            if constexpr (requires { held->pop_back(); })
                held->pop_back();
            else
                held->erase(held->begin());
        }
        return true;
    });
}

// A table in shards, taken whole: a shard at a time, each as above.
template <class ShardedTable>
void ReleaseShardsInSlices(ShardedTable& Table)
{
    for (auto& shard : Table.shards())
        ReleaseInSlices(std::move(shard));
    Table = ShardedTable();
}

// Something waits to be let go; the job that lets it go (tests make it one
// item a slice).
bool ReleasesWaiting();
SlicedJob& ReleaseJob();

// Whether this build frees everything at the program's end, so that a leak
// check looks at all of it (a sanitizer build).
bool FreeEverythingAtExit();

void KeepToExit(std::shared_ptr<void> Kept);

// The program ends: large tables are left for the system, which takes a
// process's memory back at once, instead of being freed an element at a
// time (seconds at a million objects). They stay reachable until the end.
// A build that frees everything at its end frees them now.
template <class T>
void LeaveToExit(T&& Items)
{
    static_assert(!std::is_lvalue_reference_v<T>, "the table is taken whole: std::move it");
    if (FreeEverythingAtExit()) {
        std::decay_t<T> gone(std::move(Items));
        return;
    }
    KeepToExit(std::make_shared<std::decay_t<T>>(std::move(Items)));
}

// The program ends: what still waits to be let go is freed now by a build
// that frees everything at its end, and otherwise left to the system.
void EndReleases();

} // namespace orvane
