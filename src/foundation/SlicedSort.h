#pragma once
// A stable sort of many items a slice at a time (SlicedJob.h): a start on a
// million stored alarms sorts their names and their times, and std::sort of
// a million items holds the loop for a good part of a second. Runs of a few
// hundred items are sorted first, then merged in passes of twice the width;
// every pass goes on from where the last slice left it. The result is that
// of std::stable_sort.
#include "foundation/SlicedJob.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace orvane {

template <class T, class Less>
class SortInSlices {
public:
    SortInSlices(std::vector<T> Items, Less IsLess) : m_items(std::move(Items)), m_less(std::move(IsLess)) {}

    // Sorts while the budget lasts; true once the items are in order.
    bool Step(SliceBudget& Budget)
    {
        const size_t n = m_items.size();
        // Runs of RunItems items, one a budget's item.
        while (m_width == 0) {
            if (m_from >= n) {
                m_width = RunItems;
                m_from = 0;
                break;
            }
            if (Budget.Spent())
                return false;
            const size_t end = std::min(n, m_from + RunItems);
            std::stable_sort(m_items.begin() + std::ptrdiff_t(m_from), m_items.begin() + std::ptrdiff_t(end), m_less);
            m_from = end;
        }
        // Passes that merge pairs of sorted runs from m_items into m_merged,
        // MergeItems items a budget's item. The merged items are appended to
        // room taken once and filled as they come, so no turn clears the
        // room of all of them at once.
        while (m_width < n) {
            if (m_merged.capacity() < n)
                m_merged.reserve(n);
            while (m_from < n) {
                if (Budget.Spent())
                    return false;
                const size_t mid = std::min(n, m_from + m_width);
                const size_t end = std::min(n, m_from + 2 * m_width);
                if (!m_merging) {
                    m_left = m_from;
                    m_right = mid;
                    m_out = m_from;
                    m_merging = true;
                }
                for (size_t moved = 0; moved < MergeItems && m_out < end; ++moved, ++m_out) {
                    // The left run first among equals: stable.
                    if (m_right >= end || (m_left < mid && !m_less(m_items[m_right], m_items[m_left])))
                        m_merged.push_back(std::move(m_items[m_left++]));
                    else
                        m_merged.push_back(std::move(m_items[m_right++]));
                }
                if (m_out == end) {
                    m_merging = false;
                    m_from = end;
                }
            }
            m_items.swap(m_merged);
            m_merged.clear();
            m_width *= 2;
            m_from = 0;
        }
        m_merged = {};
        return true;
    }

    // The items, in order once Step said so.
    std::vector<T> Take() { return std::move(m_items); }

private:
    static constexpr size_t RunItems = 256;
    static constexpr size_t MergeItems = 512;

    std::vector<T> m_items;
    std::vector<T> m_merged;
    Less m_less;
    size_t m_width = 0;  // 0: the runs are being sorted
    size_t m_from = 0;
    bool m_merging = false;
    size_t m_left = 0;
    size_t m_right = 0;
    size_t m_out = 0;
};

template <class T, class Less>
SortInSlices(std::vector<T>, Less) -> SortInSlices<T, Less>;

} // namespace orvane
