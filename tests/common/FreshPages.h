#pragma once
// What a step of a sliced job costs the machine, counted instead of timed:
// the pages of memory the thread touches for the first time (each a minor
// page fault, zeroed by the system and, on a machine short of free memory,
// taken back from elsewhere first, a tenth of a millisecond and more each).
// An item of a slice that takes a table of a million at once touches
// thousands of them; one that keeps to its share, a few dozen.
#include <cstddef>
#include <functional>

namespace orvane {
class SliceBudget;
}

namespace orvane::test {

// Pages an item may touch for the first time: a megabyte.
constexpr size_t FreshPagesAnItem = 256;

// Whether this build counts pages as the station's own allocator touches
// them (a sanitizer's allocator and its shadow memory touch pages of their
// own); the reason to skip a count when it does not.
bool FreshPagesAreCounted(const char** WhyNot = nullptr);

// Runs Step a budget's item at a time (a slice that ends after one item)
// until it says it is done; the most fresh pages one of its items touched.
// Items: how many there were. Every large block the allocator hands out is
// fresh from the system meanwhile, and the memory freed before goes back to
// it first, so that the count does not depend on what ran before.
size_t MostFreshPagesInOneItem(const std::function<bool(SliceBudget&)>& Step, size_t* Items = nullptr);

} // namespace orvane::test
