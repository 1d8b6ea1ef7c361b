#include "alarms/store/EventStoreOrder.h"
#include "alarms/store/AlarmLimits.h"

#include "foundation/SlicedSort.h"
#include "platform/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <iterator>
#include <memory>
#include <numeric>

#include <unistd.h>

namespace orvane {

namespace {

// Room for n values, not cleared: a table for a million times would clear
// its pages all in one item (memory the allocator had before is not handed
// out cleared). Its values are written before they are read: cleared by
// RoomToClear first, or written in order.
template <class T>
class RawArray {
public:
    explicit RawArray(size_t n) : m_values(static_cast<T*>(std::malloc(std::max<size_t>(n, 1) * sizeof(T)))), m_size(n)
    {
        if (!m_values)
            throw std::bad_alloc();
    }
    size_t size() const noexcept { return m_size; }
    T* data() noexcept { return m_values.get(); }
    T& operator[](size_t i) noexcept { return m_values.get()[i]; }
    const T& operator[](size_t i) const noexcept { return m_values.get()[i]; }

private:
    struct Free {
        void operator()(T* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<T, Free> m_values;
    size_t m_size;
};

// Large room by where it lies.
using Spans = std::vector<std::pair<void*, size_t>>;

// Pages of room a budget's item takes or gives back.
constexpr size_t PagesAnItem = 64;

size_t pageBytes()
{
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

// Room that is written at random places (tables of a million) is cleared
// in order first, a few pages an item, so that no item touches hundreds of
// fresh pages here and there, nor clears a table of a million at once.
class RoomToClear {
public:
    void Add(const Spans& spans) { m_spans.insert(m_spans.end(), spans.begin(), spans.end()); }
    // Clears while the budget lasts; true once all is cleared.
    bool Clear(SliceBudget& Budget)
    {
        const size_t piece = PagesAnItem * pageBytes();
        while (m_span < m_spans.size()) {
            if (Budget.Spent())
                return false;
            char* const at = static_cast<char*>(m_spans[m_span].first);
            const size_t bytes = m_spans[m_span].second;
            const size_t end = std::min(bytes, m_done + piece);
            std::memset(at + m_done, 0, end - m_done);
            m_done = end;
            if (m_done == bytes) {
                ++m_span;
                m_done = 0;
            }
        }
        m_spans.clear();
        m_span = 0;
        return true;
    }

private:
    Spans m_spans;
    size_t m_span = 0;
    size_t m_done = 0;
};

// What holds large room is let go a slice at a time (ReleaseStepwise): the
// pages of its room go back to the system a piece at a time, then Held
// itself, whose free then costs little.
template <class T>
void letGoInSlices(std::unique_ptr<T> Held, Spans Room)
{
    if (!Held)
        return;
    struct Going {
        std::unique_ptr<T> held;
        Spans room;
        size_t span = 0;
        size_t done = 0;
    };
    auto going = std::make_shared<Going>(Going{std::move(Held), std::move(Room)});
    ReleaseStepwise([going](SliceBudget& Budget) {
        const size_t piece = PagesAnItem * pageBytes();
        while (going->span < going->room.size()) {
            if (Budget.Spent())
                return false;
            char* const at = static_cast<char*>(going->room[going->span].first);
            const size_t bytes = going->room[going->span].second;
            const size_t end = std::min(bytes, going->done + piece);
            GiveBackRoom(at + going->done, at + end);
            going->done = end;
            if (going->done == bytes) {
                ++going->span;
                going->done = 0;
            }
        }
        going->held.reset();
        return true;
    });
}

// Counts per slot, with sums of the slots before one and the first slot
// that is not empty, each in logarithmic time.
class Counts {
public:
    explicit Counts(size_t n) : m_tree(n + 1) {}
    std::pair<void*, size_t> Room() { return {m_tree.data(), m_tree.size() * sizeof(int32_t)}; }
    // Sets slots From to To (From counted from 0, To not included) to one,
    // every slot before From being one already: a table of every slot
    // holding one is made a part at a time, each part's pages in turn (a
    // node of the tree then counts the slots it stands for, whatever the
    // room held before).
    void OnesUpTo(size_t From, size_t To)
    {
        if (From == 0)
            m_tree[0] = 0;
        for (size_t i = From + 1; i <= To; ++i)
            m_tree[i] = int32_t(i & (~i + 1));
    }
    void Add(size_t slot, int32_t d)
    {
        for (size_t i = slot + 1; i < m_tree.size(); i += i & (~i + 1))
            m_tree[i] += d;
    }
    int64_t Before(size_t slot) const
    {
        int64_t sum = 0;
        for (size_t i = slot; i > 0; i -= i & (~i + 1))
            sum += m_tree[i];
        return sum;
    }
    // The slot where the sum reaches k (k >= 1 and at most the total).
    size_t Reaching(int64_t k) const
    {
        size_t at = 0;
        size_t step = 1;
        while (step * 2 < m_tree.size())
            step *= 2;
        for (; step > 0; step /= 2)
            if (at + step < m_tree.size() && m_tree[at + step] < k) {
                at += step;
                k -= m_tree[at];
            }
        return at;
    }

private:
    RawArray<int32_t> m_tree;
};

// Alarms inserted one after the other at their sorted place, the oldest
// trimmed over a limit. Alarms of one time form a group. The search only
// sees how many alarms stand before a group and in it, so each insertion
// is a place within its group: the groups' orders are built from those
// places once all are in. Trimmed alarms stay at the head of their group
// (nothing is ever placed before them), so the k-th trimmed of a group is
// the k-th of its final order. The insertions of group g are kept from
// Offset[g] on, in room for all alarms of that time, so that no group takes
// a list of its own (a million times, a million lists to make and free); the
// room is not cleared first, it is written as insertions fill it.
class SortedInserts {
public:
    SortedInserts(const uint32_t* Group, const std::vector<size_t>& Offset)
        : m_group(Group), m_offset(Offset), m_present(Offset.size() - 1), m_filled(Offset.size() - 1),
          m_gone(Offset.size() - 1), m_placed(new Placed[Offset.back()]), m_order(new size_t[Offset.back()])
    {
    }

    // Its large room, written at random places.
    Spans Room()
    {
        return {m_present.Room(),
                {m_filled.data(), m_filled.size() * sizeof(size_t)},
                {m_gone.data(), m_gone.size() * sizeof(int64_t)},
                {m_placed.get(), m_offset.back() * sizeof(Placed)},
                {m_order.get(), m_offset.back() * sizeof(size_t)}};
    }

    // At the end of its group, as a list already in order is taken over.
    void Append(size_t item)
    {
        const uint32_t g = m_group[item];
        m_placed[m_offset[g] + m_filled[g]] = {item, int64_t(m_filled[g])};
        ++m_filled[g];
        m_present.Add(g, 1);
        ++m_count;
    }

    // Where the binary search puts it; over MaxCount (> 0) the oldest goes.
    // False when one went.
    bool Insert(size_t item, int32_t MaxCount, size_t step)
    {
        const uint32_t g = m_group[item];
        const int64_t before = m_present.Before(g);
        const int64_t equal = m_present.Before(g + 1) - before;
        const int64_t place = SortedPlace(m_count, [&](int64_t i) {
            return i < before ? 1 : i >= before + equal ? -1 : 0;
        });
        m_placed[m_offset[g] + m_filled[g]] = {item, m_gone[g] + (place - before)};
        ++m_filled[g];
        m_present.Add(g, 1);
        ++m_count;
        if (MaxCount <= 0 || !OverItsLimit(m_count, MaxCount))
            return true;
        const size_t oldest = m_present.Reaching(1);
        m_present.Add(oldest, -1);
        --m_count;
        m_trims.push_back({uint32_t(oldest), m_gone[oldest]++, step});
        return false;
    }

    // The alarms kept, in order, a group's order at a time: an item is a few
    // hundred alarms' worth of ordering and copying, of one large group or
    // of many small ones; true once all are there.
    bool Result(SliceBudget& Budget, std::vector<size_t>& kept)
    {
        const size_t groups = m_filled.size();
        size_t work = OrderItems;
        while (m_resultGroup < groups) {
            if (work >= OrderItems) {
                if (Budget.Spent())
                    return false;
                work = 0;
            }
            if (m_keptAt == NoGroupBegun) {
                if (!orderSome(m_resultGroup, work))
                    continue;
                m_keptAt = size_t(m_gone[m_resultGroup]);
            }
            const size_t o = m_offset[m_resultGroup];
            const size_t end = std::min(m_filled[m_resultGroup], m_keptAt + OrderItems - std::min(work, OrderItems));
            kept.insert(kept.end(), m_order.get() + o + m_keptAt, m_order.get() + o + end);
            work += end - m_keptAt + 1;
            m_keptAt = end;
            if (m_keptAt == m_filled[m_resultGroup]) {
                m_keptAt = NoGroupBegun;
                ++m_resultGroup;
            }
        }
        return true;
    }

    // Once Result is done: the trimmed ones with the step that trimmed them,
    // in the order they went.
    void Trimmed(std::vector<std::pair<size_t, size_t>>& trimmed) const
    {
        trimmed.reserve(m_trims.size());
        for (const Trim& t : m_trims)
            trimmed.emplace_back(t.step, m_order[m_offset[t.group] + size_t(t.at)]);
    }

private:
    struct Placed {
        size_t item;
        int64_t at;  // its place in the group then, trimmed ones counted
    };
    struct Trim {
        uint32_t group;
        int64_t at;
        size_t step;
    };
    static constexpr size_t NoGroupBegun = size_t(-1);
    static constexpr size_t OrderItems = 256;

    // Group g's final order from its insertions, a few hundred at a time; true
    // once it is whole. The last inserted takes the place it was given;
    // each earlier one the place it was given among the places the later
    // ones left free.
    // A group of many alarms (a million of one time) is looked at, copied
    // and ordered a part at a time, as its steps go: Work counts what was
    // done, and the call ends once it reaches OrderItems. True once the
    // group's order is made.
    bool orderSome(size_t g, size_t& work)
    {
        const size_t o = m_offset[g];
        const size_t m = m_filled[g];
        const Placed* placed = m_placed.get() + o;
        size_t* order = m_order.get() + o;
        for (;;) {
            if (work >= OrderItems)
                return false;
            const size_t part = OrderItems - work;
            switch (m_groupStep) {
            case GroupStep::Begin:
                m_at = 0;
                m_groupStep = GroupStep::Appended;
                ++work;
                break;
            case GroupStep::Appended: {
                // Whether every insertion went to the group's end.
                const size_t end = std::min(m, m_at + part);
                work += end - m_at;
                for (; m_at < end; ++m_at)
                    if (placed[m_at].at != int64_t(m_at))
                        break;
                if (m_at < end) {
                    m_free = Counts(m);
                    m_at = 0;
                    m_groupStep = GroupStep::Ones;
                } else if (m_at == m) {
                    m_at = 0;
                    m_groupStep = GroupStep::Copy;
                }
                break;
            }
            case GroupStep::Copy: {
                const size_t end = std::min(m, m_at + part);
                work += end - m_at + 1;
                for (; m_at < end; ++m_at)
                    order[m_at] = placed[m_at].item;
                if (m_at == m) {
                    m_groupStep = GroupStep::Begin;
                    return true;
                }
                break;
            }
            case GroupStep::Ones: {
                const size_t end = std::min(m, m_at + part);
                work += end - m_at + 1;
                m_free.OnesUpTo(m_at, end);
                m_at = end;
                if (m_at == m) {
                    m_left = m;
                    m_groupStep = GroupStep::Place;
                }
                break;
            }
            case GroupStep::Place:
                for (size_t done = 0; done < part && m_left > 0; ++done, ++work) {
                    const size_t i = --m_left;
                    const size_t slot = m_free.Reaching(placed[i].at + 1);
                    order[slot] = placed[i].item;
                    m_free.Add(slot, -1);
                }
                if (m_left == 0) {
                    m_free = Counts(0);
                    m_groupStep = GroupStep::Begin;
                    return true;
                }
                break;
            }
        }
    }

    const uint32_t* m_group;
    const std::vector<size_t>& m_offset;
    Counts m_present;
    RawArray<size_t> m_filled;
    RawArray<int64_t> m_gone;
    std::unique_ptr<Placed[]> m_placed;
    std::vector<Trim> m_trims;
    int64_t m_count = 0;
    // The orders made so far, in the room of the insertions.
    std::unique_ptr<size_t[]> m_order;
    size_t m_resultGroup = 0;
    size_t m_keptAt = NoGroupBegun;
    // Where the order of the group under way stands.
    enum class GroupStep { Begin, Appended, Copy, Ones, Place };
    GroupStep m_groupStep = GroupStep::Begin;
    size_t m_at = 0;
    size_t m_left = 0;
    Counts m_free{0};
};

// The trimmed alarms of both limits by the step that took them (at most one
// a step: each step inserts one alarm).
std::vector<size_t> inOrderTaken(const std::vector<std::pair<size_t, size_t>>& a,
                                 const std::vector<std::pair<size_t, size_t>>& b)
{
    std::vector<std::pair<size_t, size_t>> both;
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    std::vector<size_t> items;
    items.reserve(both.size());
    for (const auto& [step, item] : both)
        items.push_back(item);
    return items;
}

// One after the other into one list: for times that are not all ordered
// (a time that is no number equals every time to the search), which no
// grouping can stand for.
void insertOneByOne(const std::vector<double>& Times, size_t item, int32_t MaxCount, size_t step,
                    std::vector<size_t>& list, std::vector<std::pair<size_t, size_t>>& trimmed)
{
    const double ts = Times[item];
    const int64_t at = SortedPlace(int64_t(list.size()), [&](int64_t i) {
        const double t = Times[list[size_t(i)]];
        return ts < t ? -1 : ts > t ? 1 : 0;
    });
    list.insert(list.begin() + at, item);
    if (MaxCount > 0 && OverItsLimit(int64_t(list.size()), MaxCount)) {
        trimmed.emplace_back(step, list.front());
        list.erase(list.begin());
    }
}

// Items of plain work a budget's item.
constexpr size_t PlainItems = 1024;
// Items a budget's item that each write at random places of tables of a
// million: each may touch a page for the first time.
constexpr size_t ScatteredItems = 64;

} // namespace

struct LoadedAlarmOrdering::Work {
    enum class Stage {
        OneByOne,
        OneByOneTests,
        SortTimes,
        ClearRoom,
        Groups,
        Inserts,
        ResultOthers,
        ResultTests,
        AppendKept,
        InsertTests,
        ResultAll,
        Done
    };

    Work(std::vector<double> times, std::vector<char> isTest, int32_t maxAlarms, int32_t maxTestAlarms)
        : Times(std::move(times)), IsTest(std::move(isTest)), MaxAlarms(maxAlarms), MaxTestAlarms(maxTestAlarms)
    {
    }

    std::vector<double> Times;
    std::vector<char> IsTest;
    const int32_t MaxAlarms;
    const int32_t MaxTestAlarms;
    Stage stage = Stage::SortTimes;
    size_t next = 0;
    // The room of the tables the next stage writes at random places,
    // cleared first (ClearRoom), and the stage after it.
    RoomToClear room;
    Stage afterRoom = Stage::Done;
    LoadedAlarmOrder out;

    // Times that are not all ordered: lists of items, one after the other.
    std::vector<size_t> others, tests;
    std::vector<std::pair<size_t, size_t>> trimmedOthers, trimmedTests;

    // Ordered times: the items by time, each item's group (the rank of its
    // time among the times there are) and where each group begins among
    // the items by time.
    struct EarlierTime {
        const std::vector<double>* times;
        bool operator()(size_t a, size_t b) const { return (*times)[a] < (*times)[b]; }
    };
    std::vector<size_t> items;
    std::unique_ptr<SortInSlices<size_t, EarlierTime>> sorting;
    std::vector<size_t> byTime;
    std::unique_ptr<uint32_t[]> group;
    std::vector<size_t> offset;
    std::unique_ptr<SortedInserts> othersInserts, testsInserts, all;
    std::vector<size_t> keptOthers, keptTests;

    bool step(SliceBudget& budget);

    static void letGo(std::unique_ptr<SortedInserts> Inserts)
    {
        if (Inserts) {
            Spans spans = Inserts->Room();
            letGoInSlices(std::move(Inserts), std::move(spans));
        }
    }
};

bool LoadedAlarmOrdering::Work::step(SliceBudget& budget)
{
    const size_t n = Times.size();
    for (;;) {
        switch (stage) {
        case Stage::OneByOne:
            for (; next < n; ++next) {
                if (budget.Spent())
                    return false;
                if (IsTest[next])
                    insertOneByOne(Times, next, MaxTestAlarms, next, tests, trimmedTests);
                else
                    insertOneByOne(Times, next, MaxAlarms, next, others, trimmedOthers);
            }
            next = 0;
            stage = Stage::OneByOneTests;
            break;
        case Stage::OneByOneTests: {
            std::vector<std::pair<size_t, size_t>> none;
            for (; next < tests.size(); ++next) {
                if (budget.Spent())
                    return false;
                insertOneByOne(Times, tests[next], 0, 0, others, none);
            }
            out.kept = std::move(others);
            out.trimmed = inOrderTaken(trimmedOthers, trimmedTests);
            stage = Stage::Done;
            break;
        }
        case Stage::SortTimes:
            if (!sorting) {
                // The items to sort, a part at a time, each time looked at:
                // one that is no number sends the ordering another way.
                if (items.capacity() < n)
                    items.reserve(n);
                while (items.size() < n) {
                    if (budget.Spent())
                        return false;
                    for (const size_t end = std::min(n, items.size() + PlainItems); items.size() < end;) {
                        if (std::isnan(Times[items.size()])) {
                            items = {};
                            next = 0;
                            stage = Stage::OneByOne;
                            break;
                        }
                        items.push_back(items.size());
                    }
                    if (stage == Stage::OneByOne)
                        break;
                }
                if (stage == Stage::OneByOne)
                    break;
                sorting = std::make_unique<SortInSlices<size_t, EarlierTime>>(std::move(items), EarlierTime{&Times});
                items = {};
            }
            if (!sorting->Step(budget))
                return false;
            byTime = sorting->Take();
            sorting.reset();
            // Room taken without clearing it: every place is written below.
            group.reset(new uint32_t[n]);
            room.Add({{group.get(), n * sizeof(uint32_t)}});
            offset.reserve(n + 1);
            next = 0;
            stage = Stage::ClearRoom;
            afterRoom = Stage::Groups;
            break;
        case Stage::ClearRoom:
            if (!room.Clear(budget))
                return false;
            stage = afterRoom;
            break;
        case Stage::Groups:
            while (next < n) {
                if (budget.Spent())
                    return false;
                for (const size_t end = std::min(n, next + ScatteredItems); next < end; ++next) {
                    if (next == 0 || Times[byTime[next]] != Times[byTime[next - 1]])
                        offset.push_back(next);
                    group[byTime[next]] = uint32_t(offset.size() - 1);
                }
            }
            offset.push_back(n);
            ReleaseInSlices(std::move(byTime));
            byTime = {};
            othersInserts = std::make_unique<SortedInserts>(group.get(), offset);
            testsInserts = std::make_unique<SortedInserts>(group.get(), offset);
            room.Add(othersInserts->Room());
            room.Add(testsInserts->Room());
            keptOthers.reserve(n);
            keptTests.reserve(n);
            out.kept.reserve(n);
            next = 0;
            stage = Stage::ClearRoom;
            afterRoom = Stage::Inserts;
            break;
        case Stage::Inserts:
            while (next < n) {
                if (budget.Spent())
                    return false;
                for (const size_t end = std::min(n, next + ScatteredItems); next < end; ++next) {
                    if (IsTest[next])
                        testsInserts->Insert(next, MaxTestAlarms, next);
                    else
                        othersInserts->Insert(next, MaxAlarms, next);
                }
            }
            stage = Stage::ResultOthers;
            break;
        case Stage::ResultOthers:
            if (!othersInserts->Result(budget, keptOthers))
                return false;
            stage = Stage::ResultTests;
            break;
        case Stage::ResultTests: {
            if (!testsInserts->Result(budget, keptTests))
                return false;
            othersInserts->Trimmed(trimmedOthers);
            testsInserts->Trimmed(trimmedTests);
            out.trimmed = inOrderTaken(trimmedOthers, trimmedTests);
            letGo(std::move(othersInserts));
            letGo(std::move(testsInserts));
            // The test alarms among the others, each at its sorted place.
            all = std::make_unique<SortedInserts>(group.get(), offset);
            room.Add(all->Room());
            next = 0;
            stage = Stage::ClearRoom;
            afterRoom = Stage::AppendKept;
            break;
        }
        case Stage::AppendKept:
            while (next < keptOthers.size()) {
                if (budget.Spent())
                    return false;
                for (const size_t end = std::min(keptOthers.size(), next + PlainItems); next < end; ++next)
                    all->Append(keptOthers[next]);
            }
            next = 0;
            stage = Stage::InsertTests;
            break;
        case Stage::InsertTests:
            while (next < keptTests.size()) {
                if (budget.Spent())
                    return false;
                for (const size_t end = std::min(keptTests.size(), next + ScatteredItems); next < end; ++next)
                    all->Insert(keptTests[next], 0, 0);
            }
            stage = Stage::ResultAll;
            break;
        case Stage::ResultAll:
            if (!all->Result(budget, out.kept))
                return false;
            letGo(std::move(all));
            stage = Stage::Done;
            break;
        case Stage::Done:
            return true;
        }
    }
}

LoadedAlarmOrdering::LoadedAlarmOrdering(std::vector<double> Times, std::vector<char> IsTest, int32_t MaxAlarms,
                                         int32_t MaxTestAlarms)
    : m_work(std::make_unique<Work>(std::move(Times), std::move(IsTest), MaxAlarms, MaxTestAlarms))
{
}

LoadedAlarmOrdering::~LoadedAlarmOrdering()
{
    // The tables of a million alarms go a slice at a time.
    if (!m_work)
        return;
    Work& w = *m_work;
    const Spans groupRoom = w.group ? Spans{{w.group.get(), w.Times.size() * sizeof(uint32_t)}} : Spans{};
    ReleaseInSlices(std::move(w.Times));
    ReleaseInSlices(std::move(w.IsTest));
    ReleaseInSlices(std::move(w.offset));
    ReleaseInSlices(std::move(w.keptOthers));
    ReleaseInSlices(std::move(w.keptTests));
    Work::letGo(std::move(w.othersInserts));
    Work::letGo(std::move(w.testsInserts));
    Work::letGo(std::move(w.all));
    letGoInSlices(std::move(m_work), groupRoom);
}

bool LoadedAlarmOrdering::Step(SliceBudget& Budget) { return m_work->step(Budget); }

LoadedAlarmOrder LoadedAlarmOrdering::Take() { return std::move(m_work->out); }

LoadedAlarmOrder OrderLoadedAlarms(const std::vector<double>& Times, const std::vector<char>& IsTest,
                                   int32_t MaxAlarms, int32_t MaxTestAlarms)
{
    LoadedAlarmOrdering ordering(Times, IsTest, MaxAlarms, MaxTestAlarms);
    SliceBudget whole = SliceBudget::Unlimited();
    ordering.Step(whole);
    return ordering.Take();
}

} // namespace orvane
