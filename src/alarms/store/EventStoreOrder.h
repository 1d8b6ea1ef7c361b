#pragma once
// The order of the stored alarms at a start: the place each alarm takes
// among the others by its time, found the way the station has always found
// it, one alarm after the other by binary search, but in time that grows
// with the count times its logarithm instead of with its square.

#include "platform/VbValue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

class SliceBudget;

// The place an alarm goes among Count alarms ordered by time, as the binary
// search reaches it: CompareAt(i) is < 0 when the alarm's time is before the
// time of the alarm at i, > 0 when after, 0 when equal. An equal time puts
// it right after the equal alarm the search reaches first, which is not
// always the last of its time.
template <class Compare>
int64_t SortedPlace(int64_t Count, Compare CompareAt)
{
    if (Count == 0)
        return 0;
    int64_t lo = 0, hi = Count;
    bool after = true;
    // Count / 2 rounded with halves to even: 1 -> 0, 3 -> 2, 5 -> 2, 7 -> 4.
    int64_t mid = CLng(double(Count) / 2.0);
    for (;;) {
        const int c = CompareAt(mid);
        if (c < 0) {
            after = false;
            if (hi == mid)
                break;
            hi = mid;
        } else if (c > 0) {
            after = true;
            if (lo == mid)
                break;
            lo = mid;
        } else {
            lo = mid;
            after = true;
            break;
        }
        mid = lo + (hi - lo) / 2;
    }
    return after ? lo + 1 : hi;
}

struct LoadedAlarmOrder {
    // Indexes of the alarms handed in, in the order of the collection.
    std::vector<size_t> kept;
    // The alarms trimmed past their limit, in the order they were taken.
    std::vector<size_t> trimmed;
};

// Orders the alarms read at a start (their times and whether each is a test
// alarm, in the order they were read) exactly as inserting them one after
// the other at their sorted place would: the test alarms kept apart under
// MaxTestAlarms, the others under MaxAlarms (over a limit > 0 the oldest
// goes, the one just inserted too when it is the oldest), then each test
// alarm placed among the others. Ties come out as that insertion leaves
// them, and the same alarms are trimmed in the same order.
LoadedAlarmOrder OrderLoadedAlarms(const std::vector<double>& Times, const std::vector<char>& IsTest,
                                   int32_t MaxAlarms, int32_t MaxTestAlarms);

// The same a slice at a time (foundation/SlicedJob.h): a million alarms take
// the loop for a good part of a second to order in one go.
class LoadedAlarmOrdering {
public:
    LoadedAlarmOrdering(std::vector<double> Times, std::vector<char> IsTest, int32_t MaxAlarms,
                        int32_t MaxTestAlarms);
    ~LoadedAlarmOrdering();
    LoadedAlarmOrdering(const LoadedAlarmOrdering&) = delete;
    LoadedAlarmOrdering& operator=(const LoadedAlarmOrdering&) = delete;

    // Orders while the budget lasts; true once the order is made.
    bool Step(SliceBudget& Budget);
    // The order, once Step said it is made.
    LoadedAlarmOrder Take();

private:
    struct Work;
    std::unique_ptr<Work> m_work;
};

} // namespace orvane
