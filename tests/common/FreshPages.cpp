#include "common/FreshPages.h"

#include "foundation/SlicedJob.h"

#include <algorithm>

#include <malloc.h>
#include <sys/resource.h>

namespace orvane::test {

namespace {

long freshPagesSoFar()
{
    rusage used{};
    getrusage(RUSAGE_THREAD, &used);
    return used.ru_minflt;
}

} // namespace

bool FreshPagesAreCounted(const char** WhyNot)
{
    if (FreeEverythingAtExit()) {
        if (WhyNot)
            *WhyNot = "a sanitizer's allocator touches pages of its own";
        return false;
    }
    return true;
}

size_t MostFreshPagesInOneItem(const std::function<bool(SliceBudget&)>& Step, size_t* Items)
{
#if defined(__GLIBC__)
    // A fixed bound: the allocator no longer raises it after a large block
    // is freed, so large blocks keep coming fresh from the system; and what
    // the tests before freed goes back to it, so that no step finds memory
    // already touched where a station that just started would not.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    malloc_trim(0);
#endif
    size_t most = 0;
    size_t items = 0;
    for (bool done = false; !done;) {
        const long before = freshPagesSoFar();
        SliceBudget oneItem(1, 0);
        done = Step(oneItem);
        most = std::max(most, size_t(freshPagesSoFar() - before));
        ++items;
    }
    if (Items)
        *Items = items;
    return most;
}

} // namespace orvane::test
