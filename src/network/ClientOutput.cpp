#include "network/ClientOutput.h"

#include <algorithm>

namespace orvane {

void ClientOutput::Add(std::shared_ptr<const std::string> Frame, bool Broadcast)
{
    if (!Frame || Frame->empty())
        return;
    if (Broadcast)
        m_broadcastBytes += Frame->size();
    Item item;
    item.frame = std::move(Frame);
    item.broadcast = Broadcast;
    m_items.push_back(std::move(item));
}

void ClientOutput::Add(std::shared_ptr<OutgoingAnswer> Answer)
{
    if (!Answer)
        return;
    Item item;
    item.answer = std::move(Answer);
    m_items.push_back(std::move(item));
}

ClientOutput::Pumped ClientOutput::Pump(QTcpSocket& Socket, std::string& Why)
{
    size_t handed = 0;
    for (;;) {
        bool wrote = false;
        bool waiting = false;
        while (!m_items.empty() && Socket.bytesToWrite() < SocketLowWater) {
            if (handed >= MostPerPump) {
                Socket.flush();
                return Pumped::More;
            }
            Item& item = m_items.front();
            std::string_view piece;
            if (item.frame) {
                const size_t rest = item.frame->size() - item.offset;
                piece = std::string_view(*item.frame).substr(item.offset, std::min(rest, PieceSize));
            } else {
                const OutgoingAnswer::Step step = item.answer->Next(piece, PieceSize);
                if (step == OutgoingAnswer::Step::Wait) {
                    waiting = true;
                    break;
                }
                if (step == OutgoingAnswer::Step::Failed) {
                    Why = item.answer->Why();
                    return Pumped::Failed;
                }
                if (step == OutgoingAnswer::Step::Done) {
                    m_items.pop_front();
                    continue;
                }
            }
            if (!piece.empty()) {
                if (Socket.write(piece.data(), qint64(piece.size())) != qint64(piece.size())) {
                    Why = "the connection refused what was sent";
                    return Pumped::Failed;
                }
                handed += piece.size();
                wrote = true;
            }
            if (item.frame) {
                item.offset += piece.size();
                if (item.offset == item.frame->size()) {
                    if (item.broadcast)
                        m_broadcastBytes -= item.frame->size();
                    m_items.pop_front();
                }
            }
        }
        if (!wrote)
            return Pumped::Sent;
        // Handed to the system now: a new alarm reaches every client at
        // once, not at the next turn of the event loop. The system may take
        // all of it at once, and then no signal tells that more may go: the
        // socket is given more here until it holds enough.
        Socket.flush();
        if (waiting || m_items.empty() || Socket.bytesToWrite() >= SocketLowWater)
            return Pumped::Sent;
    }
}

bool ClientOutput::HoldsAnswer() const
{
    return std::any_of(m_items.begin(), m_items.end(), [](const Item& item) { return item.answer != nullptr; });
}

void ClientOutput::Clear()
{
    m_items.clear();
    m_broadcastBytes = 0;
}

} // namespace orvane
