#include "platform/Memory.h"

#include <cstdlib>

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

} // namespace orvane
