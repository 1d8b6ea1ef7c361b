#pragma once
// The rows of a list kept in blocks of a few hundred, in order, with the
// blocks' sizes summed in a Fenwick tree: the row at a position, and the
// position of a row, are found in steps that grow with the logarithm of
// the number of blocks, and removing or inserting a row moves only the rows
// of its own block behind it. One array of a million rows moved half of
// them for each row taken from the middle.
//
// Row is the list's row; it holds a RowPlace member named `place`, which
// only this class writes. Positions are 0-based.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace orvane {

struct RowBlockHead {
    // The block's place among the blocks (its node in the tree).
    size_t index = 0;
    // The rows before this offset know their offsets within the block; the
    // others are told when asked for, as far as the one asked for.
    size_t placesKnown = 0;
};

// Where a row stands: its block and its offset within it.
struct RowPlace {
    RowBlockHead* block = nullptr;
    size_t offset = 0;
};

template <class Row>
class RowBlocks {
public:
    // The rows a block is filled to at the end; a block an insertion has
    // grown to twice that is split in two.
    static constexpr size_t BlockRows = 256;

    size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

    // The row at this position (less than size()).
    Row& at(size_t position) const
    {
        const auto [b, offset] = find(position);
        return *m_blocks[b]->rows[offset];
    }

    // The position of a row held here.
    size_t positionOf(const Row& row) const
    {
        auto* block = static_cast<Block*>(row.place.block);
        if (row.place.offset >= block->placesKnown || block->rows[row.place.offset].get() != &row) {
            // Told on as far as this row: rows looked for one after another
            // down a block cost a walk over it once.
            while (block->placesKnown < block->rows.size()) {
                Row& next = *block->rows[block->placesKnown];
                next.place.offset = block->placesKnown++;
                ++m_placesWritten;
                if (&next == &row)
                    break;
            }
        }
        return prefix(block->index) + row.place.offset;
    }

    // Inserts the row before position (size() appends).
    void insert(size_t position, std::unique_ptr<Row> row)
    {
        if (position >= m_size) {
            if (m_blocks.empty() || m_blocks.back()->rows.size() >= BlockRows)
                appendBlock();
            Block& last = *m_blocks.back();
            row->place = {&last, last.rows.size()};
            if (last.placesKnown == last.rows.size())
                ++last.placesKnown;
            last.rows.push_back(std::move(row));
            ++m_placesWritten;
            add(last.index, 1);
            ++m_size;
            return;
        }
        const auto [b, offset] = find(position);
        Block& block = *m_blocks[b];
        row->place = {&block, offset};
        m_moved += block.rows.size() - offset;
        block.rows.insert(block.rows.begin() + std::ptrdiff_t(offset), std::move(row));
        block.placesKnown = std::min(block.placesKnown, offset);
        add(b, 1);
        ++m_size;
        if (block.rows.size() >= 2 * BlockRows)
            split(b);
    }

    // Removes the rows at positions [first, end); returns them.
    std::vector<std::unique_ptr<Row>> erase(size_t first, size_t end)
    {
        std::vector<std::unique_ptr<Row>> gone;
        end = std::min(end, m_size);
        while (first < end) {
            const auto [b, offset] = find(first);
            Block& block = *m_blocks[b];
            const size_t n = std::min(end - first, block.rows.size() - offset);
            const auto from = block.rows.begin() + std::ptrdiff_t(offset);
            for (auto it = from; it != from + std::ptrdiff_t(n); ++it)
                gone.push_back(std::move(*it));
            m_moved += block.rows.size() - offset - n;
            block.rows.erase(from, from + std::ptrdiff_t(n));
            block.placesKnown = std::min(block.placesKnown, offset);
            add(b, -int64_t(n));
            m_size -= n;
            end -= n;
            if (block.rows.empty())
                ++m_emptyBlocks;
        }
        // Blocks left empty (trimming from the top empties one after the
        // other) are dropped once they are as many as the others.
        if (m_emptyBlocks > 8 && 2 * m_emptyBlocks > m_blocks.size())
            rebuild();
        return gone;
    }

    void clear()
    {
        m_blocks.clear();
        m_tree.clear();
        m_size = 0;
        m_emptyBlocks = 0;
    }

    // Every row, in order; the list is empty afterwards.
    std::vector<std::unique_ptr<Row>> takeAll()
    {
        std::vector<std::unique_ptr<Row>> all;
        all.reserve(m_size);
        for (auto& block : m_blocks)
            for (auto& row : block->rows)
                all.push_back(std::move(row));
        clear();
        return all;
    }

    // Replaces the rows by these, in this order.
    void assign(std::vector<std::unique_ptr<Row>> rows)
    {
        clear();
        for (auto& row : rows)
            insert(m_size, std::move(row));
    }

    // Calls visit(row, position) for every row, top to bottom.
    template <class Visit>
    void forEach(Visit&& visit) const
    {
        size_t position = 0;
        for (const auto& block : m_blocks)
            for (const auto& row : block->rows)
                visit(*row, position++);
    }

    // What the rows' upkeep has cost since the list was made: rows moved
    // within their blocks, and the rows' places written.
    int64_t rowsMoved() const noexcept { return m_moved; }
    int64_t placesWritten() const noexcept { return m_placesWritten; }

private:
    struct Block : RowBlockHead {
        std::vector<std::unique_ptr<Row>> rows;
    };

    // The rows in the blocks before block b.
    size_t prefix(size_t b) const
    {
        int64_t sum = 0;
        for (size_t i = b; i > 0; i &= i - 1)
            sum += m_tree[i - 1];
        return size_t(sum);
    }

    void add(size_t b, int64_t delta)
    {
        for (size_t i = b + 1; i <= m_tree.size(); i += i & (~i + 1))
            m_tree[i - 1] += delta;
    }

    // The block holding the row at position, and the row's offset in it.
    std::pair<size_t, size_t> find(size_t position) const
    {
        size_t node = 0;
        size_t left = position;
        size_t step = 1;
        while (step * 2 <= m_tree.size())
            step *= 2;
        for (; step > 0; step /= 2)
            if (node + step <= m_tree.size() && size_t(m_tree[node + step - 1]) <= left) {
                node += step;
                left -= size_t(m_tree[node - 1]);
            }
        return {node, left};
    }

    void appendBlock()
    {
        auto block = std::make_unique<Block>();
        block->index = m_blocks.size();
        m_blocks.push_back(std::move(block));
        // The new node sums the blocks below it that it covers: none of
        // them changes, so their sum is the difference of two prefixes.
        const size_t node = m_blocks.size();
        const size_t low = node & (~node + 1);
        m_tree.push_back(int64_t(prefix(node - 1)) - int64_t(prefix(node - low)));
    }

    // Splits block b, grown by insertions, into two halves.
    void split(size_t b)
    {
        Block& full = *m_blocks[b];
        auto second = std::make_unique<Block>();
        const size_t half = full.rows.size() / 2;
        for (size_t i = half; i < full.rows.size(); ++i) {
            full.rows[i]->place = {second.get(), i - half};
            second->rows.push_back(std::move(full.rows[i]));
        }
        m_moved += full.rows.size() - half;
        m_placesWritten += full.rows.size() - half;
        second->placesKnown = second->rows.size();
        full.rows.resize(half);
        full.placesKnown = std::min(full.placesKnown, half);
        m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(b + 1), std::move(second));
        rebuild();
    }

    // The blocks numbered again, without the empty ones, and the tree made
    // anew from their sizes.
    void rebuild()
    {
        std::erase_if(m_blocks, [](const std::unique_ptr<Block>& b) { return b->rows.empty(); });
        m_emptyBlocks = 0;
        m_tree.assign(m_blocks.size(), 0);
        for (size_t b = 0; b < m_blocks.size(); ++b) {
            m_blocks[b]->index = b;
            m_tree[b] += int64_t(m_blocks[b]->rows.size());
            const size_t parent = (b + 1) + ((b + 1) & (~(b + 1) + 1));
            if (parent <= m_tree.size())
                m_tree[parent - 1] += m_tree[b];
        }
    }

    std::vector<std::unique_ptr<Block>> m_blocks;
    // Node i (1-based) sums the sizes of the blocks (i - lowbit(i), i].
    std::vector<int64_t> m_tree;
    size_t m_size = 0;
    size_t m_emptyBlocks = 0;
    mutable int64_t m_placesWritten = 0;
    int64_t m_moved = 0;
};

} // namespace orvane
