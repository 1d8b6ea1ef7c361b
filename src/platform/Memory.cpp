#include "platform/Memory.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace orvane {

namespace {
// Where the request goes, so that the compiler cannot leave it out.
void* volatile g_request = nullptr;
} // namespace

void MergeFreedSmallBlocks()
{
#if defined(__GLIBC__)
    // A request above the small sizes (and below what is mapped on its own)
    // makes the allocator merge the blocks on its fast lists first.
    g_request = std::malloc(4096);
    std::free(g_request);
    g_request = nullptr;
#endif
}

void GiveBackRoom(void* From, void* To)
{
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(From) + page - 1) / page * page;
    const uintptr_t to = reinterpret_cast<uintptr_t>(To) / page * page;
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

} // namespace orvane
