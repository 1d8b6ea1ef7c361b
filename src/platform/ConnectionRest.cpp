#include "platform/ConnectionRest.h"

#include "platform/SocketControl.h"

#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace orvane {

ConnectionRest::ConnectionRest(std::unique_ptr<QTcpSocket> Socket, Retire Retirement)
    : m_socket(std::move(Socket)), m_retire(std::move(Retirement))
{
    if (!m_socket)
        return;
    QObject::disconnect(m_socket.get(), nullptr, nullptr, nullptr);
    // The socket reads nothing more ahead: what the peer sends from now on
    // waits in the system, which holds the peer back, until the rest is
    // read straight from there. Only what the socket had read by now costs
    // this program's memory (a byte more at most).
    m_socket->setReadBufferSize(1);
    // Nor does the system take much more of it than it had room for at
    // this moment: with the least receive buffer, the window it offers the
    // peer closes once what is on its way has come. So a peer that writes
    // on cannot keep the rest from its end, and what the system takes of
    // it meanwhile is read before the connection closes.
    if (const qintptr fd = m_socket->socketDescriptor(); fd >= 0) {
        const int least = 1;  // the system makes it its own least
        m_readsOn = ::setsockopt(int(fd), SOL_SOCKET, SO_RCVBUF, &least, sizeof least) == 0;
    }
    m_left = m_socket->bytesAvailable() + BytesWaitingInSystem(*m_socket);
}

ConnectionRest::~ConnectionRest()
{
    if (m_retire)
        m_retire(std::move(m_socket));
    else
        RetireTcpSocket(std::move(m_socket));
}

std::string ConnectionRest::Take(size_t Most)
{
    std::string bytes;
    if (m_left <= 0 || !m_socket || Most == 0)
        return bytes;
    const size_t want = size_t(std::min<qint64>(m_left, qint64(Most)));
    // What the socket had read ahead comes first, then what the system
    // holds, straight from it.
    if (const qint64 read = m_socket->bytesAvailable(); read > 0) {
        const QByteArray piece = m_socket->read(std::min(qint64(want), read));
        bytes.assign(piece.constData(), size_t(piece.size()));
    }
    if (const qintptr fd = m_socket->socketDescriptor(); fd >= 0 && bytes.size() < want) {
        const size_t had = bytes.size();
        bytes.resize(want);
        ssize_t n = 0;
        do {
            n = ::recv(int(fd), bytes.data() + had, want - had, MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        bytes.resize(had + (n > 0 ? size_t(n) : 0));
    }
    if (bytes.empty()) {
        // The connection failed, was reset or closed by its peer before its
        // end was read: nothing more of it can come.
        m_left = 0;
        return bytes;
    }
    m_left -= qint64(bytes.size());
    if (m_left <= 0 && m_readsOn) {
        // What came after the end was counted has been acknowledged to the
        // sender by the system all the same: it is read too. The rest ends
        // once the system holds nothing more of it, so a close loses
        // nothing the sender was told had arrived. (Where the window could
        // not be closed, the rest ends where it was known to end.)
        m_left = m_socket->bytesAvailable() + BytesWaitingInSystem(*m_socket);
    }
    return bytes;
}

} // namespace orvane
