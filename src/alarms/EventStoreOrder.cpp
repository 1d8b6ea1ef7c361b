#include "alarms/EventStoreOrder.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>

namespace orvane {

namespace {

// Counts per slot, with sums of the slots before one and the first slot
// that is not empty, each in logarithmic time.
class Counts {
public:
    explicit Counts(size_t n) : m_tree(n + 1, 0) {}
    // Every slot holding one.
    static Counts Ones(size_t n)
    {
        Counts c(n);
        for (size_t i = 1; i <= n; ++i) {
            c.m_tree[i] += 1;
            if (const size_t up = i + (i & (~i + 1)); up <= n)
                c.m_tree[up] += c.m_tree[i];
        }
        return c;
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
    std::vector<int32_t> m_tree;
};

// Alarms inserted one after the other at their sorted place, the oldest
// trimmed over a limit. Alarms of one time form a group. The search only
// sees how many alarms stand before a group and in it, so each insertion
// is a place within its group: the groups' orders are built from those
// places once all are in. Trimmed alarms stay at the head of their group
// (nothing is ever placed before them), so the k-th trimmed of a group is
// the k-th of its final order.
class SortedInserts {
public:
    SortedInserts(const std::vector<uint32_t>& Group, size_t Groups)
        : m_group(Group), m_present(Groups), m_placed(Groups), m_gone(Groups, 0)
    {
    }

    // At the end of its group, as a list already in order is taken over.
    void Append(size_t item)
    {
        const uint32_t g = m_group[item];
        m_placed[g].push_back({item, int64_t(m_placed[g].size())});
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
        m_placed[g].push_back({item, m_gone[g] + (place - before)});
        m_present.Add(g, 1);
        ++m_count;
        if (MaxCount <= 0 || m_count <= MaxCount)
            return true;
        const size_t oldest = m_present.Reaching(1);
        m_present.Add(oldest, -1);
        --m_count;
        m_trims.push_back({uint32_t(oldest), m_gone[oldest]++, step});
        return false;
    }

    // The alarms kept, in order, and the trimmed ones with the step that
    // trimmed them, in the order they went.
    void Result(std::vector<size_t>& kept, std::vector<std::pair<size_t, size_t>>& trimmed)
    {
        std::vector<std::vector<size_t>> orders(m_placed.size());
        for (size_t g = 0; g < m_placed.size(); ++g) {
            orders[g] = orderOf(m_placed[g]);
            kept.insert(kept.end(), orders[g].begin() + m_gone[g], orders[g].end());
        }
        for (const Trim& t : m_trims)
            trimmed.emplace_back(t.step, orders[t.group][size_t(t.at)]);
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

    // A group's final order from its insertions: the last inserted takes the
    // place it was given; each earlier one the place it was given among the
    // places the later ones left free.
    static std::vector<size_t> orderOf(const std::vector<Placed>& placed)
    {
        const size_t m = placed.size();
        std::vector<size_t> order(m);
        bool appended = true;
        for (size_t i = 0; i < m && appended; ++i)
            appended = placed[i].at == int64_t(i);
        if (appended) {
            for (size_t i = 0; i < m; ++i)
                order[i] = placed[i].item;
            return order;
        }
        Counts free = Counts::Ones(m);
        for (size_t i = m; i-- > 0;) {
            const size_t slot = free.Reaching(placed[i].at + 1);
            order[slot] = placed[i].item;
            free.Add(slot, -1);
        }
        return order;
    }

    const std::vector<uint32_t>& m_group;
    Counts m_present;
    std::vector<std::vector<Placed>> m_placed;
    std::vector<int64_t> m_gone;
    std::vector<Trim> m_trims;
    int64_t m_count = 0;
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
    if (MaxCount > 0 && int64_t(list.size()) > MaxCount) {
        trimmed.emplace_back(step, list.front());
        list.erase(list.begin());
    }
}

} // namespace

LoadedAlarmOrder OrderLoadedAlarms(const std::vector<double>& Times, const std::vector<char>& IsTest,
                                   int32_t MaxAlarms, int32_t MaxTestAlarms)
{
    const size_t n = Times.size();
    if (std::any_of(Times.begin(), Times.end(), [](double t) { return std::isnan(t); })) {
        std::vector<size_t> others, tests;
        std::vector<std::pair<size_t, size_t>> trimmedOthers, trimmedTests, none;
        for (size_t i = 0; i < n; ++i) {
            if (IsTest[i])
                insertOneByOne(Times, i, MaxTestAlarms, i, tests, trimmedTests);
            else
                insertOneByOne(Times, i, MaxAlarms, i, others, trimmedOthers);
        }
        for (const size_t i : tests)
            insertOneByOne(Times, i, 0, 0, others, none);
        return {std::move(others), inOrderTaken(trimmedOthers, trimmedTests)};
    }
    // Each alarm's group: the rank of its time among the times there are.
    std::vector<size_t> byTime(n);
    std::iota(byTime.begin(), byTime.end(), size_t(0));
    std::sort(byTime.begin(), byTime.end(), [&](size_t a, size_t b) { return Times[a] < Times[b]; });
    std::vector<uint32_t> group(n);
    size_t groups = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && Times[byTime[i]] != Times[byTime[i - 1]])
            ++groups;
        group[byTime[i]] = uint32_t(groups);
    }
    if (n > 0)
        ++groups;
    byTime = {};

    SortedInserts others(group, groups);
    SortedInserts tests(group, groups);
    for (size_t i = 0; i < n; ++i) {
        if (IsTest[i])
            tests.Insert(i, MaxTestAlarms, i);
        else
            others.Insert(i, MaxAlarms, i);
    }
    std::vector<size_t> keptOthers, keptTests;
    std::vector<std::pair<size_t, size_t>> trimmedOthers, trimmedTests;
    others.Result(keptOthers, trimmedOthers);
    tests.Result(keptTests, trimmedTests);

    LoadedAlarmOrder out;
    out.trimmed = inOrderTaken(trimmedOthers, trimmedTests);

    // The test alarms among the others, each at its sorted place.
    SortedInserts all(group, groups);
    for (const size_t i : keptOthers)
        all.Append(i);
    for (const size_t i : keptTests)
        all.Insert(i, 0, 0);
    std::vector<std::pair<size_t, size_t>> none;
    all.Result(out.kept, none);
    return out;
}

} // namespace orvane
