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
    const qint64 want = std::min<qint64>(m_left, qint64(Most));
    if (const qint64 read = m_socket->bytesAvailable(); read > 0) {
        const QByteArray piece = m_socket->read(std::min(want, read));
        bytes.assign(piece.constData(), size_t(piece.size()));
    } else if (const qintptr fd = m_socket->socketDescriptor(); fd >= 0) {
        // What the socket has not read ahead yet comes after all it has,
        // straight from the system.
        bytes.resize(size_t(want));
        ssize_t n = 0;
        do {
            n = ::recv(int(fd), bytes.data(), bytes.size(), MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        bytes.resize(n > 0 ? size_t(n) : 0);
    }
    if (bytes.empty()) {
        // The connection failed or was reset before its end was read:
        // nothing more of it can come.
        m_left = 0;
        return bytes;
    }
    m_left -= qint64(bytes.size());
    return bytes;
}

} // namespace orvane
