#pragma once
// What a TCP connection had delivered when it ended, for its reader to take
// a piece at a time after its control has gone on to a newer connection (or
// to none): the bytes its socket had read and those the system holds for it,
// in order. A socket reads at most a bounded buffer ahead
// (SocketControl::TcpReadBufferSize), and an ended one reads no further:
// the rest waits in the system, which holds its sender back, and a
// connection closed there would lose it.
//
// The connection stays open until everything is taken (what it owes its
// peer is still written): what the system had acknowledged to the peer
// when the reader catches up is read too, so the rest ends only once the
// system holds nothing more of it. It closes when this goes; what its peer
// sends after that is refused.
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QTcpSocket;

namespace orvane {

class ConnectionRest {
public:
    // Closes the socket once the rest goes (RetireTcpSocket by default).
    using Retire = std::function<void(std::unique_ptr<QTcpSocket>)>;
    // The socket's signals are disconnected: the rest is read only through
    // Take.
    explicit ConnectionRest(std::unique_ptr<QTcpSocket> Socket, Retire Retirement = {});
    ~ConnectionRest();
    ConnectionRest(const ConnectionRest&) = delete;
    ConnectionRest& operator=(const ConnectionRest&) = delete;

    // The next bytes of the rest, at most Most; empty once all is taken (the
    // system holds nothing more of it, or the connection failed or ended
    // before: nothing more of it can come).
    std::string Take(size_t Most);
    // Nothing is left to take.
    bool Done() const { return m_left <= 0; }
    // The bytes not taken yet that the connection is known to hold (more
    // may have come meanwhile: they are taken once these are).
    qint64 Left() const { return m_left; }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    Retire m_retire;
    qint64 m_left = 0;
    // The system's window for the peer was closed: what came after the
    // known end is read too.
    bool m_readsOn = false;
};

} // namespace orvane
