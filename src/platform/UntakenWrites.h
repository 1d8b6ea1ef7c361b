#pragma once
// The writes a control has made on its connection (or serial line) that
// its peer has not taken whole yet: their bytes still wait in the control's
// own buffer or in the system's queue for the peer (a TCP socket's bytes
// not yet acknowledged, a serial line's not yet sent). A control notes each
// write's end here, and the system is asked how many bytes wait only when
// that can tell something: while fewer writes are listed than a question
// is about, none needs asking.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace orvane {

class UntakenWrites {
public:
    // A write of Bytes went out. Waiting() gives the bytes written that are
    // not taken yet; it is asked only once the list has grown long (no one
    // asked about a peer that reads), so the list stays short.
    template <class WaitingBytes>
    void Written(size_t Bytes, WaitingBytes&& Waiting)
    {
        m_written += Bytes;
        m_ends.push_back(m_written);
        if (m_ends.size() > LongList)
            if (const uint64_t waiting = Waiting(); waiting != Unknown)
                drop(waiting);
    }
    // How many writes are not taken whole: exact once that is Least or
    // more (Waiting() is asked); below Least, an upper bound without asking.
    // None when the system could not tell (Waiting() gave Unknown).
    template <class WaitingBytes>
    std::optional<size_t> NotTaken(size_t Least, WaitingBytes&& Waiting)
    {
        if (m_ends.size() >= Least) {
            const uint64_t waiting = Waiting();
            if (waiting == Unknown)
                return std::nullopt;
            drop(waiting);
        }
        return m_ends.size();
    }
    // A new connection (or the line opened again): nothing written on it yet.
    void Clear()
    {
        m_ends.clear();
        m_written = 0;
    }
    // What Waiting() answers when the system cannot tell.
    static constexpr uint64_t Unknown = UINT64_MAX;

private:
    static constexpr size_t LongList = 4096;
    // Of the bytes written, Waiting are not taken yet: the writes they end
    // are taken.
    void drop(uint64_t Waiting)
    {
        const uint64_t taken = Waiting < m_written ? m_written - Waiting : 0;
        while (!m_ends.empty() && m_ends.front() <= taken)
            m_ends.pop_front();
    }

    uint64_t m_written = 0;
    std::deque<uint64_t> m_ends;
};

} // namespace orvane
