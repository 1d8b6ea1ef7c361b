#pragma once
// A listening TCP socket that hands out each incoming connection together
// with the address it came from, as the system gave it when the connection
// was taken. A socket made from a connection only asks for its peer's
// address afterwards, and a peer that has reset its connection by then has
// none: a listener that refuses or logs by address must have it first.
#include <QAbstractSocket>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QHostAddress;
class QSocketNotifier;
class QTcpSocket;

namespace orvane {

// One connection taken from the listener. Unless Take() makes a socket of
// it, it is closed when this goes.
class IncomingConnection {
public:
    IncomingConnection(int Descriptor, std::string Address, quint16 PeerPort);
    ~IncomingConnection();
    IncomingConnection(const IncomingConnection&) = delete;
    IncomingConnection& operator=(const IncomingConnection&) = delete;

    // The peer's address in the station's form (DottedAddress) and port.
    const std::string& Address() const { return m_address; }
    quint16 PeerPort() const { return m_peerPort; }
    // The connection as a connected socket of its own (no parent); null when
    // it was taken already or cannot be one.
    std::unique_ptr<QTcpSocket> Take();

private:
    int m_fd;
    std::string m_address;
    quint16 m_peerPort;
};

class TcpListener : public QObject {
    Q_OBJECT
public:
    // Called for every connection as it is taken, on the event loop.
    using Handler = std::function<void(IncomingConnection&)>;

    explicit TcpListener(Handler OnConnection);
    ~TcpListener() override;

    // Listens on Address (QHostAddress::Any: every address of the machine,
    // IPv4 and IPv6) and Port (0: a port of the system's choosing). False,
    // with ErrorString() and Error(), when that failed.
    bool Listen(const QHostAddress& Address, quint16 Port);
    bool IsListening() const { return m_fd >= 0; }
    quint16 Port() const;
    void Close();
    // Held: connections wait in the system's queue, untaken, until let go
    // (from the next one on, even where the handler of one holds it).
    void Hold(bool Held);

    const std::string& ErrorString() const { return m_errorString; }
    QAbstractSocket::SocketError Error() const { return m_error; }

private:
    void takeConnections();

    Handler m_handler;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_held = false;
    std::string m_errorString;
    QAbstractSocket::SocketError m_error = QAbstractSocket::UnknownSocketError;
};

} // namespace orvane
