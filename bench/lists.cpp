// An alarm list of 1,000,000 rows (BENCH_LIST_ROWS another number) from
// which every tenth row goes by its key, top to bottom, as the purge of
// aged alarms scattered through the store takes them: the slowest removal,
// the time of all, and the rows moved and places written a removal
// (target: a removal's cost does not grow with the list).
//
// Usage: bench_lists
#include "lists/AlarmListModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    using Clock = std::chrono::steady_clock;
    const int rows = qEnvironmentVariableIntValue("BENCH_LIST_ROWS") > 0 ? qEnvironmentVariableIntValue("BENCH_LIST_ROWS")
                                                                         : 1000000;
    orvane::AlarmListModel list(0);
    list.setColumns({orvane::KindIDCODE}, {"Id"});
    list.Reserve(size_t(rows));
    for (int i = 0; i < rows; ++i)
        list.addRow("K" + std::to_string(i), "text", 1, {"cell"});
    const int64_t costBefore = list.rowsMoved() + list.placesWritten();
    double slowestMs = 0;
    int removed = 0;
    const auto began = Clock::now();
    for (int i = 0; i < rows; i += 10) {
        const auto t = Clock::now();
        list.removeRowByKey("K" + std::to_string(i));
        slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        ++removed;
    }
    const double allMs = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    std::printf("%d rows, %d removed scattered: %.0f ms in all, %.3f ms the slowest, %.1f rows moved and places "
                "written a removal\n",
                rows, removed, allMs, slowestMs,
                double(list.rowsMoved() + list.placesWritten() - costBefore) / double(removed));
    return 0;
}
