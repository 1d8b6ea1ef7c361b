#pragma once
// The text each sender of a datagram port left unfinished (a line or record
// whose end has not come yet), while the port decodes another sender's
// datagrams. A datagram port decodes each sender (address and port) on its
// own: a sender's rest waits for that sender's next datagram and never joins
// the bytes of another.
//
// Anyone can send from many addresses and ports, so what waits is bounded:
// at most SenderRestsKept senders and SenderRestBytesKept bytes; past either,
// the senders heard from longest ago are forgotten first. A rest is kept
// whole or forgotten whole, so a finished line of a sender never holds a
// byte of another; the end of a forgotten rest comes out as a line without
// its beginning, as after the purge of a silent port's buffer.
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace orvane {

class SenderRests {
public:
    static constexpr size_t SenderRestsKept = 1024;
    // Far above what the senders of one port leave unfinished in normal
    // work; a rest of one sender is bounded by cPort::ReceiveLimit.
    static constexpr size_t SenderRestBytesKept = size_t(4) << 20;

    // The rest of Sender, taken out; empty when it has none.
    std::string Take(const std::string& Sender);
    // Keeps Rest (not empty) as the newest; the oldest go past the bounds.
    void Keep(const std::string& Sender, std::string Rest);
    void Clear();

    bool Empty() const { return m_order.empty(); }
    size_t Count() const { return m_order.size(); }
    size_t Bytes() const { return m_bytes; }
    // Sender and rest, the sender heard from longest ago first.
    const std::list<std::pair<std::string, std::string>>& InOrder() const { return m_order; }

private:
    std::list<std::pair<std::string, std::string>> m_order;
    std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> m_index;
    size_t m_bytes = 0;
};

} // namespace orvane
