#pragma once
// What the server has to send one client station, in the order it is to go:
// whole frames (a new alarm, a reply) and answers that are read or made
// while they go out (a map, a text file, all alarms). The socket is handed a
// bounded amount at a time, as the client takes it: an answer of any size
// waits in its file or in the one copy all clients share, not in the
// socket, and a frame queued behind an answer goes after the whole answer,
// never inside it.
#include "network/StationProtocol.h"

#include <QTcpSocket>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

// An answer that is made or read a piece at a time.
class OutgoingAnswer {
public:
    virtual ~OutgoingAnswer() = default;
    enum class Step {
        Piece,  // Piece holds the next bytes (at most Max), valid until the next call
        Wait,   // the next bytes are not made yet
        Done,   // every byte has been given
        Failed  // the answer cannot go on (Why() tells why): the client must go
    };
    virtual Step Next(std::string_view& Piece, size_t Max) = 0;
    virtual std::string Why() const { return {}; }
};

class ClientOutput {
public:
    // The socket is given more while it holds less than this unsent.
    static constexpr qint64 SocketLowWater = qint64(256) << 10;
    // The most bytes one piece of an answer holds, and the most one Pump
    // hands over before others get their turn.
    static constexpr size_t PieceSize = size_t(64) << 10;
    static constexpr size_t MostPerPump = size_t(1) << 20;

    // A whole frame, one copy for every client it goes to. Broadcast: sent
    // to every client (counted in QueuedBroadcastBytes) rather than in
    // answer to this client's request.
    void Add(std::shared_ptr<const std::string> Frame, bool Broadcast);
    void Add(std::shared_ptr<OutgoingAnswer> Answer);
    bool Empty() const { return m_items.empty(); }
    // An answer made or read as it goes waits here, started or not.
    bool HoldsAnswer() const;
    // Bytes of broadcast frames waiting here, not yet handed to the socket.
    size_t QueuedBroadcastBytes() const { return m_broadcastBytes; }

    enum class Pumped { Sent, More, Failed };
    // Hands the socket what it may take now and flushes it: Sent when the
    // socket holds enough, everything has gone or an answer waits to be
    // made; More when MostPerPump has been handed and the socket would take
    // more (call again at the next turn); Failed, with Why, when an answer
    // could not go on or the socket refused the bytes.
    Pumped Pump(QTcpSocket& Socket, std::string& Why);
    // Whether the socket has as much as it should hold, or something still
    // waits here.
    bool Busy(const QTcpSocket& Socket) const { return !Empty() || Socket.bytesToWrite() >= SocketLowWater; }
    void Clear();
    // Drops everything not handed to the socket yet but the rest of the
    // frame under way, so that what is added next follows the last frame
    // the client has begun to get: a client in the middle of an answer gets
    // a frame it can read at once, not after the rest of the answer.
    void CutAtFrameEnd();

private:
    struct Item {
        std::shared_ptr<const std::string> frame;
        size_t offset = 0;
        bool broadcast = false;
        std::shared_ptr<OutgoingAnswer> answer;
        // Only the rest of the frame under way goes, then the item is done.
        bool cut = false;
    };
    // Where the bytes handed to the socket stand in the frames they carry
    // (a type byte, a 32-bit length, the payload).
    class FrameTrack {
    public:
        void Pass(std::string_view Bytes);
        bool AtFrameEnd() const { return m_headHave == 0 && m_payloadRest == 0; }
        // The most bytes that may go before the frame under way has ended
        // or its head is whole.
        uint64_t ToNextStep() const;

    private:
        unsigned char m_head[FrameHeaderSize] = {};
        size_t m_headHave = 0;
        uint64_t m_payloadRest = 0;
    };
    void dropFront();

    std::deque<Item> m_items;
    size_t m_broadcastBytes = 0;
    FrameTrack m_track;
};

} // namespace orvane
