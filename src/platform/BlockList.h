#pragma once
// A list that grows a block at a time and never moves what it holds. A
// std::vector of a million entries copies all of them into fresh memory
// within the one append that finds it full, and a std::deque of a million
// large entries its map of a million block pointers: a turn as long as
// writing all that memory for the first time. Here an append takes at most
// one block's room, and the list of blocks stays a thousandth of the
// entries. Taken back from its end (pop_back), a block goes once empty.
#include <cstddef>
#include <utility>
#include <vector>

namespace orvane {

template <class T, size_t BlockSize = 1024>
class BlockList {
public:
    BlockList() = default;
    BlockList(BlockList&& other) noexcept
        : m_blocks(std::move(other.m_blocks)), m_size(std::exchange(other.m_size, 0))
    {
        other.m_blocks.clear();
    }
    BlockList& operator=(BlockList&& other) noexcept
    {
        m_blocks = std::move(other.m_blocks);
        m_size = std::exchange(other.m_size, 0);
        other.m_blocks.clear();
        return *this;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](size_t i) { return m_blocks[i / BlockSize][i % BlockSize]; }
    const T& operator[](size_t i) const { return m_blocks[i / BlockSize][i % BlockSize]; }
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
        --m_size;
    }
    void clear()
    {
        m_blocks.clear();
        m_size = 0;
    }

private:
    // Every block but the last is full.
    std::vector<std::vector<T>> m_blocks;
    size_t m_size = 0;
};

} // namespace orvane
