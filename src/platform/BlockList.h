#pragma once
// A list that grows a block at a time and never moves what it holds. A
// std::vector of a million entries copies all of them into fresh memory
// within the one append that finds it full, and a std::deque of a million
// large entries its map of a million block pointers: a turn as long as
// writing all that memory for the first time. Here an append takes at most
// one block's room, and the list of blocks stays a thousandth of the
// entries. Taken back from its end (pop_back) or taken from its front
// (pop_front, a queue), a block goes once empty; the blocks behind it move
// up a place, a thousandth of the entries.
#include <cstddef>
#include <utility>
#include <vector>

namespace orvane {

template <class T, size_t BlockSize = 1024>
class BlockList {
public:
    BlockList() = default;
    BlockList(BlockList&& other) noexcept
        : m_blocks(std::move(other.m_blocks)), m_size(std::exchange(other.m_size, 0)),
          m_first(std::exchange(other.m_first, 0))
    {
        other.m_blocks.clear();
    }
    BlockList& operator=(BlockList&& other) noexcept
    {
        m_blocks = std::move(other.m_blocks);
        m_size = std::exchange(other.m_size, 0);
        m_first = std::exchange(other.m_first, 0);
        other.m_blocks.clear();
        return *this;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](size_t i) { return at(i + m_first); }
    const T& operator[](size_t i) const { return const_cast<BlockList*>(this)->at(i + m_first); }
    T& front() { return at(m_first); }
    T& back() { return m_blocks.back().back(); }

    void push_back(T value)
    {
        if (m_blocks.empty() || m_blocks.back().size() == BlockSize) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(BlockSize);
        }
        m_blocks.back().push_back(std::move(value));
        ++m_size;
    }
    void pop_back()
    {
        m_blocks.back().pop_back();
        if (m_blocks.back().empty())
            m_blocks.pop_back();
        if (--m_size == 0)
            clear();
    }
    // The first entry goes (at once: it is not kept until its block goes).
    void pop_front()
    {
        m_blocks.front()[m_first] = T();
        --m_size;
        if (++m_first == m_blocks.front().size()) {
            m_blocks.erase(m_blocks.begin());
            m_first = 0;
        }
        if (m_size == 0)
            clear();
    }
    void clear()
    {
        m_blocks.clear();
        m_size = 0;
        m_first = 0;
    }

private:
    T& at(size_t i) { return m_blocks[i / BlockSize][i % BlockSize]; }

    // Every block but the last is full; of the first, the entries from
    // m_first on are held (those before it were taken from the front).
    std::vector<std::vector<T>> m_blocks;
    size_t m_size = 0;
    size_t m_first = 0;
};

} // namespace orvane
