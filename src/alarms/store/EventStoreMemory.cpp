/*
 * Hands out memory for alarm objects from large mapped blocks and takes it back for reuse.
 * NewAlarmInBlocks passes its allocation through BlockAllocator to Take, which asks the one shared
 * Blocks and falls back to the general heap when that returns null. Give goes the other way: the
 * address alone decides whether memory joins the free list or goes to operator delete. One mutex
 * guards the blocks, the free list and the counters.
 */
#include "alarms/store/EventStoreMemory.h"

#include "alarms/cAlarm.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer each alarm is a heap allocation of its own, so that the sanitizer can see
// a use after free; PiecesInUse then stays 0.
#define ORVANE_ALARM_BLOCKS_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_ALARM_BLOCKS_OFF 1
#endif
#endif

namespace orvane {

namespace {

template <class T>
struct BlockAllocator {
    using value_type = T;
    BlockAllocator() = default;
    // allocate_shared rebinds the allocator to its own internal type, which needs this conversion;
    // no state is lost, as there is none.
    template <class U>
    BlockAllocator(const BlockAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(alarmblocks::Take(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { alarmblocks::Give(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const BlockAllocator<U>&) const noexcept
    {
        return true;
    }
};

class Blocks {
public:
    static constexpr size_t kBlockBytes = size_t(32) << 20;
    static constexpr size_t kAlign = 64;

    void* take(size_t bytes)
    {
        std::lock_guard lock(m_mutex);
        // One size is kept: the first asked for (an alarm with the counts of
        // its shared pointer).
        if (m_piece == 0)
            m_piece = (bytes + kAlign - 1) / kAlign * kAlign;
        // Only sizes that round up to the same piece fit: after a first request of 200 bytes the
        // piece is 256, so 193 to 256 are served and 192 goes to the heap.
        if (bytes > m_piece || m_piece - bytes >= kAlign)
            return nullptr;
        if (m_free) {
            FreePiece* p = m_free;
            m_free = p->next;
            ++m_inUse;
            return p;
        }
        if (m_left < m_piece && !newBlock())
            return nullptr;
        void* p = m_next;
        m_next += m_piece;
        m_left -= m_piece;
        ++m_inUse;
        return p;
    }

    bool give(void* at)
    {
        std::lock_guard lock(m_mutex);
        const auto a = reinterpret_cast<uintptr_t>(at);
        for (const auto& [begin, end] : m_blocks) {
            if (a >= begin && a < end) {
                // The link is written into the returned piece itself, so the free list needs no
                // memory.
                auto* p = static_cast<FreePiece*>(at);
                p->next = m_free;
                m_free = p;
                --m_inUse;
                return true;
            }
        }
        return false;
    }

    size_t inUse()
    {
        std::lock_guard lock(m_mutex);
        return m_inUse;
    }

private:
    struct FreePiece {
        FreePiece* next;
    };

    // The caller holds m_mutex. Blocks are never unmapped.
    bool newBlock()
    {
        void* at = ::mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            return false;
        m_blocks.emplace_back(reinterpret_cast<uintptr_t>(at), reinterpret_cast<uintptr_t>(at) + kBlockBytes);
        m_next = static_cast<char*>(at);
        m_left = kBlockBytes;
        return true;
    }

    std::mutex m_mutex;
    size_t m_piece = 0;
    FreePiece* m_free = nullptr;
    char* m_next = nullptr;
    size_t m_left = 0;
    size_t m_inUse = 0;
    std::vector<std::pair<uintptr_t, uintptr_t>> m_blocks;
};

// Never destroyed: an alarm may be let go after the statics of the
// program are gone.
Blocks& blocks()
{
    static Blocks& b = *new Blocks;
    return b;
}

} // namespace

namespace alarmblocks {

void* Take(size_t Bytes)
{
#ifndef ORVANE_ALARM_BLOCKS_OFF
    if (void* p = blocks().take(Bytes))
        return p;
#endif
    return ::operator new(Bytes);
}

void Give(void* At, size_t Bytes)
{
#ifndef ORVANE_ALARM_BLOCKS_OFF
    if (blocks().give(At))
        return;
#endif
    (void)Bytes;
    ::operator delete(At);
}

size_t PiecesInUse() { return blocks().inUse(); }

} // namespace alarmblocks

std::shared_ptr<cAlarm> NewAlarmInBlocks()
{
    // Object and counts share one piece, so a remaining weak_ptr keeps it in use.
    return std::allocate_shared<cAlarm>(BlockAllocator<cAlarm>{});
}

} // namespace orvane
