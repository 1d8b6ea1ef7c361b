#pragma once
// A list of plain values (copied as bytes, nothing to destroy) in one block
// whose room grows without its values being copied once it is large. A
// std::vector of a million values that fills up copies all of them into
// fresh memory twice the size within the one insert that found it full:
// 8 MB copied into 16 MB of pages touched for the first time, each dear on
// a machine short of free memory. Here room of LargeRoomBytes and more is
// mapped memory of its own, and it grows by having the system move its
// pages to a larger place (nothing copied, no page touched); the new room's
// pages are touched as values come.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace orvane {

namespace plainroom {
// Room of this many bytes and more is mapped memory of its own.
constexpr size_t LargeRoomBytes = size_t(64) << 10;
// Room for NewBytes in place of Block's OldBytes (null: none yet), the first
// UsedBytes of it kept; throws std::bad_alloc when there is none.
void* Grow(void* Block, size_t OldBytes, size_t UsedBytes, size_t NewBytes);
void Free(void* Block, size_t Bytes) noexcept;
} // namespace plainroom

template <class T>
class PlainList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the values are moved as bytes");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    PlainList() = default;
    ~PlainList() { plainroom::Free(m_data, m_capacity * sizeof(T)); }
    PlainList(const PlainList&) = delete;
    PlainList& operator=(const PlainList&) = delete;
    PlainList(PlainList&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    PlainList& operator=(PlainList&& other) noexcept
    {
        if (this != &other) {
            plainroom::Free(m_data, m_capacity * sizeof(T));
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
        }
        return *this;
    }

    size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    size_t capacity() const noexcept { return m_capacity; }
    T* data() noexcept { return m_data; }
    const T* data() const noexcept { return m_data; }
    iterator begin() noexcept { return m_data; }
    iterator end() noexcept { return m_data + m_size; }
    const_iterator begin() const noexcept { return m_data; }
    const_iterator end() const noexcept { return m_data + m_size; }
    T& operator[](size_t i) noexcept { return m_data[i]; }
    const T& operator[](size_t i) const noexcept { return m_data[i]; }
    T& back() noexcept { return m_data[m_size - 1]; }
    const T& back() const noexcept { return m_data[m_size - 1]; }

    void reserve(size_t count)
    {
        if (count > m_capacity)
            growTo(count);
    }
    void push_back(T value)
    {
        if (m_size == m_capacity)
            growTo(std::max<size_t>(1, 2 * m_capacity));
        m_data[m_size++] = value;
    }
    iterator insert(const_iterator position, T value)
    {
        const size_t at = size_t(position - m_data);
        if (m_size == m_capacity)
            growTo(std::max<size_t>(1, 2 * m_capacity));
        std::memmove(m_data + at + 1, m_data + at, (m_size - at) * sizeof(T));
        m_data[at] = value;
        ++m_size;
        return m_data + at;
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }
    iterator erase(const_iterator first, const_iterator last)
    {
        const size_t at = size_t(first - m_data);
        const size_t gone = size_t(last - first);
        std::memmove(m_data + at, m_data + at + gone, (m_size - at - gone) * sizeof(T));
        m_size -= gone;
        return m_data + at;
    }
    void clear() noexcept { m_size = 0; }

private:
    void growTo(size_t count)
    {
        m_data = static_cast<T*>(
            plainroom::Grow(m_data, m_capacity * sizeof(T), m_size * sizeof(T), count * sizeof(T)));
        m_capacity = count;
    }

    T* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

} // namespace orvane
