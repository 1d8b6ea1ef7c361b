/*
 * Queues whole frames and piecewise answers for one client and feeds them to its socket in bounded
 * amounts. Pump takes bytes from the front item, writes them and passes the same bytes to m_track,
 * which follows the frame headers in the stream. CutAtFrameEnd relies on that position to empty
 * the queue without leaving half a frame with the client. m_broadcastBytes must be lowered
 * wherever a broadcast frame leaves the queue.
 */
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
            // Checked before a piece is taken, and handed runs on across the flushes of one call.
            // Sixteen full pieces of 64 KiB reach the 1 MiB limit exactly; smaller pieces before
            // the last can carry a call past it by less than one piece.
            if (handed >= MostPerPump) {
                Socket.flush();
                return Pumped::More;
            }
            Item& item = m_items.front();
            size_t most = PieceSize;
            if (item.cut) {
                // A cut item is finished at the frame boundary, even if its answer has more to
                // give.
                if (m_track.AtFrameEnd()) {
                    dropFront();
                    continue;
                }
                // Stops first where the header is whole, because the payload length is known only
                // then, and next at the payload's end, so no byte of a following frame is taken.
                most = size_t(std::min<uint64_t>(most, m_track.ToNextStep()));
            }
            std::string_view piece;
            if (item.frame) {
                const size_t rest = item.frame->size() - item.offset;
                piece = std::string_view(*item.frame).substr(item.offset, std::min(rest, most));
            } else {
                const OutgoingAnswer::Step step = item.answer->Next(piece, most);
                if (step == OutgoingAnswer::Step::Wait) {
                    waiting = true;
                    break;
                }
                if (step == OutgoingAnswer::Step::Failed) {
                    Why = item.answer->Why();
                    return Pumped::Failed;
                }
                if (step == OutgoingAnswer::Step::Done) {
                    // Answers are not counted in m_broadcastBytes, so a plain pop is enough.
                    m_items.pop_front();
                    continue;
                }
            }
            if (!piece.empty()) {
                if (Socket.write(piece.data(), qint64(piece.size())) != qint64(piece.size())) {
                    Why = "the connection refused what was sent";
                    return Pumped::Failed;
                }
                // The track must see exactly the bytes written, in order, or it would take payload
                // for a header.
                m_track.Pass(piece);
                handed += piece.size();
                wrote = true;
            }
            if (item.frame) {
                item.offset += piece.size();
                if (item.offset == item.frame->size())
                    dropFront();
            }
        }
        if (!wrote)
            return Pumped::Sent;
        // Handed to the system now: a new alarm reaches every client at
        // once, not at the next turn of the event loop. The system may take
        // all of it at once, and then no signal tells that more may go: the
        // socket is given more here until it holds enough.
        Socket.flush();
        // Another round runs only if the flush brought the unsent bytes below the mark and the
        // front item can still give some.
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

void ClientOutput::dropFront()
{
    const Item& item = m_items.front();
    if (item.frame && item.broadcast)
        m_broadcastBytes -= item.frame->size();
    m_items.pop_front();
}

void ClientOutput::CutAtFrameEnd()
{
    // The bytes handed so far came from the first item: an item leaves only
    // once all of its bytes have been handed.
    if (m_track.AtFrameEnd()) {
        Clear();
        return;
    }
    // Removed from the back, so the front item, whose frame is under way, stays.
    while (m_items.size() > 1) {
        const Item& last = m_items.back();
        if (last.frame && last.broadcast)
            m_broadcastBytes -= last.frame->size();
        m_items.pop_back();
    }
    if (!m_items.empty())
        m_items.front().cut = true;
}

void ClientOutput::FrameTrack::Pass(std::string_view Bytes)
{
    while (!Bytes.empty()) {
        if (m_payloadRest > 0) {
            const size_t skip = size_t(std::min<uint64_t>(m_payloadRest, Bytes.size()));
            m_payloadRest -= skip;
            Bytes.remove_prefix(skip);
            continue;
        }
        // Header bytes are collected one by one because a header may be split between two calls.
        // Length bytes 0, 0, 1, 44 give a payload of 300; a length of 0 ends the frame at once.
        m_head[m_headHave++] = static_cast<unsigned char>(Bytes.front());
        Bytes.remove_prefix(1);
        if (m_headHave == FrameHeaderSize) {
            m_payloadRest = (uint64_t(m_head[1]) << 24) | (uint64_t(m_head[2]) << 16) | (uint64_t(m_head[3]) << 8) |
                            uint64_t(m_head[4]);
            m_headHave = 0;
        }
    }
}

uint64_t ClientOutput::FrameTrack::ToNextStep() const
{
    return m_headHave > 0 ? FrameHeaderSize - m_headHave : m_payloadRest;
}

} // namespace orvane
