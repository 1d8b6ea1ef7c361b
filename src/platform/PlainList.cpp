#include "platform/PlainList.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace orvane::plainroom {

namespace {

size_t pageSize()
{
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

// Mapped room is whole pages.
size_t mappedBytes(size_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

bool mapped(size_t bytes) { return bytes >= LargeRoomBytes; }

} // namespace

void* Grow(void* Block, size_t OldBytes, size_t UsedBytes, size_t NewBytes)
{
    if (!mapped(NewBytes)) {
        // Small room: copied, as a vector's is.
        void* grown = std::realloc(Block, NewBytes);
        if (!grown)
            throw std::bad_alloc();
        return grown;
    }
    if (Block && mapped(OldBytes)) {
        // The pages move; none is copied or touched.
        void* grown = ::mremap(Block, mappedBytes(OldBytes), mappedBytes(NewBytes), MREMAP_MAYMOVE);
        if (grown == MAP_FAILED)
            throw std::bad_alloc();
        return grown;
    }
    void* grown = ::mmap(nullptr, mappedBytes(NewBytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED)
        throw std::bad_alloc();
    // From small room: less than LargeRoomBytes to copy.
    if (Block) {
        std::memcpy(grown, Block, UsedBytes);
        std::free(Block);
    }
    return grown;
}

void Free(void* Block, size_t Bytes) noexcept
{
    if (!Block)
        return;
    if (mapped(Bytes))
        ::munmap(Block, mappedBytes(Bytes));
    else
        std::free(Block);
}

} // namespace orvane::plainroom
