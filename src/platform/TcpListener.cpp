/*
 * Opens a non-blocking listening socket through the system's own calls and lets a QSocketNotifier
 * report when connections wait on it. Listen() closes what was open, binds, and connects the
 * notifier to takeConnections(), which accepts in a loop and passes each connection to the handler
 * as an IncomingConnection that owns the descriptor. The handler may close, hold or destroy the
 * listener from inside its call, so the loop looks at that state again before each accept.
 */
#include "platform/TcpListener.h"

#include "platform/SocketControl.h"

#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {

namespace {

// Connections taken in one turn of the event loop at most, so that a flood
// of them leaves the loop time for everything else between turns.
constexpr int kConnectionsPerTurn = 256;

void closeDescriptor(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

quint16 portOf(const sockaddr_storage& where)
{
    // Ports are kept in network byte order: 8080 is stored as the bytes 1F 90, which a
    // little-endian machine would read as 36895 without ntohs.
    if (where.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&where)->sin6_port);
    if (where.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&where)->sin_port);
    return 0;
}

// The message Qt gives for the same failure, so that a listener of either
// kind tells it alike.
void describe(int error, QAbstractSocket::SocketError& kind, std::string& text)
{
    switch (error) {
    case EADDRINUSE:
        kind = QAbstractSocket::AddressInUseError;
        text = "The bound address is already in use";
        break;
    case EADDRNOTAVAIL:
        kind = QAbstractSocket::SocketAddressNotAvailableError;
        text = "The address is not available";
        break;
    case EACCES:
    case EPERM:
        kind = QAbstractSocket::SocketAccessError;
        text = "The address is protected";
        break;
    default:
        kind = QAbstractSocket::UnknownSocketError;
        text = std::strerror(error);
        break;
    }
}

} // namespace

IncomingConnection::IncomingConnection(int Descriptor, std::string Address, quint16 PeerPort)
    : m_fd(Descriptor), m_address(std::move(Address)), m_peerPort(PeerPort)
{
}

IncomingConnection::~IncomingConnection() { closeDescriptor(m_fd); }

std::unique_ptr<QTcpSocket> IncomingConnection::Take()
{
    if (m_fd < 0)
        return nullptr;
    auto socket = std::make_unique<QTcpSocket>();
    const int fd = m_fd;
    // Given up before the socket gets it, so that the destructor doesn't close a descriptor the
    // socket now owns, and a second Take() gives null.
    m_fd = -1;
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        closeDescriptor(fd);
        return nullptr;
    }
    return socket;
}

TcpListener::TcpListener(Handler OnConnection) : m_handler(std::move(OnConnection)) {}

TcpListener::~TcpListener() { Close(); }

namespace {

socklen_t ipv4Address(sockaddr_storage& where, quint32 address, quint16 port)
{
    where = {};
    auto* in4 = reinterpret_cast<sockaddr_in*>(&where);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    in4->sin_addr.s_addr = htonl(address);
    return sizeof(sockaddr_in);
}

socklen_t ipv6Address(sockaddr_storage& where, const QHostAddress& address, quint16 port)
{
    where = {};
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&where);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    // For QHostAddress::Any the protocol is neither IPv4 nor IPv6, so the address stays all zeros,
    // which is IPv6's "every address".
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof in6->sin6_addr);
        in6->sin6_scope_id = address.scopeId().toUInt();
    }
    return sizeof(sockaddr_in6);
}

} // namespace

bool TcpListener::Listen(const QHostAddress& Address, quint16 Port)
{
    // A listener that is open is closed first, even if the new attempt then fails. The hold is
    // kept.
    Close();
    m_errorString.clear();
    m_error = QAbstractSocket::UnknownSocketError;
    sockaddr_storage where{};
    socklen_t length = 0;
    const bool every = Address == QHostAddress(QHostAddress::Any);
    if (every || Address.protocol() == QAbstractSocket::IPv6Protocol) {
        length = ipv6Address(where, Address, Port);
    } else if (Address.protocol() == QAbstractSocket::IPv4Protocol) {
        length = ipv4Address(where, Address.toIPv4Address(), Port);
    } else {
        describe(EADDRNOTAVAIL, m_error, m_errorString);
        return false;
    }
    int fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 && every && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
        // A machine without IPv6: every IPv4 address.
        length = ipv4Address(where, INADDR_ANY, Port);
        fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    if (fd < 0) {
        describe(errno, m_error, m_errorString);
        return false;
    }
    const int on = 1, off = 0;
    // As Qt's listeners: a port stays free for a new start while the
    // connections of the last one wind down.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // With IPV6_V6ONLY off, the one IPv6 socket takes IPv4 connections too. It has to be set
    // before bind().
    if (where.ss_family == AF_INET6 && every)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        // errno is read before close(), which could overwrite it.
        describe(errno, m_error, m_errorString);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TcpListener::takeConnections);
    // A Hold() made before Listen() or kept from an earlier one counts here too: the socket
    // listens, but nothing is taken yet.
    m_notifier->setEnabled(!m_held);
    return true;
}

quint16 TcpListener::Port() const
{
    if (m_fd < 0)
        return 0;
    // The system is asked rather than the requested port kept, since a request for port 0 gets its
    // real number only at bind().
    sockaddr_storage where{};
    socklen_t length = sizeof where;
    return ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&where), &length) == 0 ? portOf(where) : 0;
}

void TcpListener::Close()
{
    if (m_notifier) {
        // The notifier is silenced before its descriptor is closed, as the system may soon give
        // the same number to another file.
        m_notifier->setEnabled(false);
        disconnect(m_notifier.get(), nullptr, this, nullptr);
        // Close() may run inside the handler, that is, while this notifier is still emitting
        // activated; deleting it at once would destroy the sender in the middle of its signal.
        m_notifier.release()->deleteLater();
    }
    closeDescriptor(m_fd);
    m_fd = -1;
}

void TcpListener::Hold(bool Held)
{
    m_held = Held;
    if (m_notifier)
        m_notifier->setEnabled(!Held);
}

void TcpListener::takeConnections()
{
    QPointer<TcpListener> alive(this);
    // alive is tested before any member is read, because the handler may have destroyed the
    // listener. With 300 waiting, 256 are taken now; the other 44 keep the descriptor readable, so
    // the notifier fires again.
    for (int taken = 0; taken < kConnectionsPerTurn && alive && m_fd >= 0 && !m_held; ++taken) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // EAGAIN: none is waiting; anything else (no descriptors left)
            // is tried again at the next turn.
            return;
        }
        // Lives for one pass only: a connection the handler doesn't Take() is closed at the end of
        // it.
        IncomingConnection incoming(fd, DottedAddress(QHostAddress(reinterpret_cast<const sockaddr*>(&from))),
                                    portOf(from));
        if (m_handler)
            m_handler(incoming);
    }
}

} // namespace orvane
