/*
 * Runs TCP connections, TCP listeners and UDP sockets of Qt behind one state number, with failures
 * reported under Winsock-style error numbers. A listener parks each new connection in a map shared
 * by the controls and raises ConnectionRequest; the control that is to carry the connection
 * fetches it from there with Accept. Received bytes are announced by DataArrival and fetched with
 * GetData, and a socket dropped while that signal is out is kept until the outermost one has
 * returned. SendData offers TCP bytes to the system first and leaves to Qt what the system does
 * not take. Accept, a TCP Connect and a UDP Bind drop the sockets held before, and Close returns
 * the control to sckClosed, the state a TCP Connect requires.
 */
#include "platform/SocketControl.h"

#include "platform/Blanks.h"
#include "platform/ConnectionRest.h"
#include "platform/TcpListener.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cerrno>
#include <map>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace orvane {

namespace {

// Incoming connections between ConnectionRequest and Accept, by request id,
// with the address and port they came from.
struct PendingConnection {
    // Owned by the map from the request until Accept moves it out or the listener refuses it.
    std::unique_ptr<QTcpSocket> socket;
    std::string address;
    int32_t port = 0;
};
// One map for all controls, because the control that accepts is usually not the one that listens.
// It has no lock, so listeners and acceptors have to run on the same thread.
std::map<int32_t, PendingConnection>& pendingConnections()
{
    static std::map<int32_t, PendingConnection> pending;
    return pending;
}
// Counted across all listeners, so that requests of two listeners cannot be mistaken for each
// other in the shared map.
int32_t g_NextRequestId = 1;

// Errors without a case of their own get 10000 plus Qt's enum value, so SocketResourceError, 4 in
// Qt, becomes 10004. Such a number carries Qt's value and is not to be read as the Winsock code of
// the same number.
int32_t winsockErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10053;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10050;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    default: return 10000 + static_cast<int32_t>(error);
    }
}

std::string trimmed(std::string_view text) { return std::string(TrimBlanks(text)); }

} // namespace

// IsFromRemoteHost compares addresses as text. That works because both the resolved list and the
// address under test are written by this function.
std::string DottedAddress(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return (isV4 ? QHostAddress(v4).toString() : address.toString()).toStdString();
}

// Gives 0 also when the socket has no descriptor or the system refuses the question, so 0 does not
// prove that nothing waits.
qint64 BytesWaitingInSystem(const QTcpSocket& Socket)
{
    int waiting = 0;
    const qintptr fd = Socket.socketDescriptor();
    return fd >= 0 && ::ioctl(int(fd), FIONREAD, &waiting) == 0 ? qint64(waiting) : 0;
}

// Takes over the socket for good: from the release on, the object deletes itself through the event
// loop, which therefore has to keep running for the close to finish. Null is accepted and does
// nothing.
void RetireTcpSocket(std::unique_ptr<QTcpSocket> socket)
{
    if (!socket)
        return;
    QTcpSocket* s = socket.release();
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0)
        s->flush();
    // A socket that is already unconnected will raise no disconnected signal, so waiting for one
    // would leave the object behind.
    if (s->state() == QAbstractSocket::UnconnectedState) {
        s->deleteLater();
        return;
    }
    QObject::connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
    s->disconnectFromHost();
    // With nothing left to write, the close can be finished before disconnectFromHost returns.
    // Asking for deletion a second time does no harm, as Qt deletes the object once. The timer
    // belongs to the socket and goes with it, so it acts only on a close still unfinished after
    // its 10 seconds.
    if (s->state() == QAbstractSocket::UnconnectedState)
        s->deleteLater();
    else
        QTimer::singleShot(10000, s, [s] { s->abort(); s->deleteLater(); });
}

SocketControl::SocketControl(int16_t index, QObject* parent) : QObject(parent), m_Index(index) {}

// Unlike Close, this gives up bytes not yet sent: after the abort the socket is unconnected and
// dropSockets finds nothing to flush. The socket's signals are still attached during the abort, so
// a control destroyed while connected raises Closed from here.
SocketControl::~SocketControl()
{
    if (m_Tcp)
        m_Tcp->abort();
    dropSockets();
}

// Asks the sockets themselves, so it tells the port the system chose when LocalPort was 0.
int32_t SocketControl::BoundLocalPort() const
{
    if (m_Server && m_Server->IsListening())
        return m_Server->Port();
    if (m_Udp)
        return m_Udp->localPort();
    if (m_Tcp)
        return m_Tcp->localPort();
    return 0;
}

// During a DataArrival the close already begins here and only the object waits. Just the signals
// to this control are cut at this point; RetireTcpSocket cuts the others when releaseDropped
// passes the socket on.
void SocketControl::retire(std::unique_ptr<QTcpSocket> Socket)
{
    if (Socket && m_Arriving > 0) {
        QObject::disconnect(Socket.get(), nullptr, this, nullptr);
        Socket->disconnectFromHost();
        m_DroppedTcp.push_back(std::move(Socket));
        return;
    }
    RetireTcpSocket(std::move(Socket));
}

void SocketControl::dropSockets()
{
    // The counts of untaken writes belong to the connection that goes now and would be wrong for
    // the next one.
    m_Untaken.Clear();
    retire(std::move(m_Tcp));
    // The listener is deleted later, not here: the receiver of a ConnectionRequest may close this
    // control while the listener's own callback is still running below it.
    if (m_Server) {
        m_Server->Close();
        m_Server.release()->deleteLater();
    }
    if (m_Udp) {
        QObject::disconnect(m_Udp.get(), nullptr, this, nullptr);
        m_Udp->close();
        if (m_Arriving > 0)
            m_DroppedUdp.push_back(std::move(m_Udp));
        else
            m_Udp.release()->deleteLater();
    }
    m_State = sckClosed;
}

// A receiver that runs its own event loop can get a second DataArrival inside the first. The count
// then goes 1, 2, 1, 0, and the dropped sockets are let go only at 0. The size is cut to what an
// int32_t holds: 3,000,000,000 waiting bytes are announced as 2147483647.
void SocketControl::emitDataArrival(qint64 bytes)
{
    ++m_Arriving;
    emit DataArrival(m_Index, static_cast<int32_t>(std::clamp<qint64>(bytes, 0, INT32_MAX)));
    if (--m_Arriving == 0)
        releaseDropped();
}

void SocketControl::releaseDropped()
{
    for (auto& socket : m_DroppedTcp)
        RetireTcpSocket(std::move(socket));
    m_DroppedTcp.clear();
    for (auto& socket : m_DroppedUdp)
        socket.release()->deleteLater();
    m_DroppedUdp.clear();
}

// Raises no Closed event, because the socket's signals to the control are cut before the socket is
// closed.
void SocketControl::Close()
{
    m_Error.clear();
    m_ErrorNumber = 0;
    dropSockets();
}

std::unique_ptr<ConnectionRest> SocketControl::EndConnection()
{
    std::unique_ptr<ConnectionRest> rest;
    if (m_Tcp) {
        // The rest may be read to its end (and its socket go) while the
        // socket's own DataArrival is still under way below: it goes as the
        // control's dropped sockets go.
        QPointer<SocketControl> control(this);
        rest = std::make_unique<ConnectionRest>(std::move(m_Tcp), [control](std::unique_ptr<QTcpSocket> socket) {
            if (control)
                control->retire(std::move(socket));
            else
                RetireTcpSocket(std::move(socket));
        });
    }
    // m_Tcp has been moved into the rest by now, so Close resets the state and the errors without
    // closing the connection that was handed over.
    Close();
    return rest;
}

bool SocketControl::RemoteHostNamed() const
{
    std::string host = trimmed(RemoteHost);
    return !(host.empty() || host == "0" || host == "0.0.0.0");
}

// The result is kept for the exact text of RemoteHost, and Close does not clear it. A lookup that
// found nothing is not kept: the next call, which may be the next SendData, asks again.
// QHostInfo::fromName blocks the calling thread until it has an answer.
void SocketControl::resolveRemoteHost()
{
    if (m_ResolvedFor == RemoteHost && !m_RemoteAddresses.empty())
        return;
    m_ResolvedFor = RemoteHost;
    m_RemoteAddresses.clear();
    if (!RemoteHostNamed())
        return;
    QString host = QString::fromStdString(trimmed(RemoteHost));
    QHostAddress literal;
    if (literal.setAddress(host)) {
        m_RemoteAddresses.push_back(DottedAddress(literal));
        return;
    }
    // A host name is looked up once per open; the port keeps the result.
    QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress& a : info.addresses())
        m_RemoteAddresses.push_back(DottedAddress(a));
}

// Works on the list resolveRemoteHost left behind and looks up nothing itself: while a named host
// has no resolved address, no address matches. Text that is no address matches only when no host
// is named.
bool SocketControl::IsFromRemoteHost(const std::string& address) const
{
    if (!RemoteHostNamed())
        return true;
    QHostAddress a;
    if (!a.setAddress(QString::fromStdString(address)))
        return false;
    std::string n = DottedAddress(a);
    for (const std::string& r : m_RemoteAddresses)
        if (r == n)
            return true;
    return false;
}

// Called before connectToHost by Connect and on a delivered socket by Accept. Each handler has
// this control as its receiver, which is what lets retire cut them all with one disconnect.
void SocketControl::attachTcp(QTcpSocket* socket)
{
    m_Untaken.Clear();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // What the peer sends waits in the system (which slows the peer down)
    // rather than in this program: a peer faster than the station cannot
    // grow its memory, and each GetData hands over a bounded chunk.
    setReceiveBuffers(*socket);
    connect(socket, &QTcpSocket::connected, this, [this] {
        m_State = sckConnected;
        if (m_Tcp) {
            // A connection made here has its descriptor only now.
            setReceiveBuffers(*m_Tcp);
            m_RemoteHostIP = DottedAddress(m_Tcp->peerAddress());
            m_RemoteSourcePort = m_Tcp->peerPort();
        }
        emit Connected(m_Index);
    });
    // Announces all bytes waiting in the socket, not just the new ones. With a read-ahead limit
    // above 0, Qt stops reading when that many wait, and goes on after GetData has made room.
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        if (m_Tcp && m_Tcp->bytesAvailable() > 0)
            emitDataArrival(m_Tcp->bytesAvailable());
    });
    // After a failure the state is already sckError, so Error is not followed by Closed. When the
    // peer closes, the error handler below returns early, the state is still sckConnected, and
    // Closed goes out. The state then stays at sckClosing until Close is called.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (m_State == sckConnected || m_State == sckConnecting) {
            m_State = sckClosing;
            emit Closed(m_Index);
        }
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A peer that closes is a Close event, not an error.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        // Set before the signal goes out, so that both the receiver and the disconnected handler
        // see the error state.
        m_State = sckError;
        m_ErrorNumber = winsockErrorNumber(error);
        m_Error = m_Tcp ? m_Tcp->errorString().toStdString() : std::string("Socket error");
        emit Error(m_Index, m_ErrorNumber, QString::fromStdString(m_Error));
    });
    // Comes when Qt's own buffer is empty, so one SendComplete can stand for several SendData
    // calls. It means the system has the bytes, not that the peer does.
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64) {
        if (m_Tcp && m_Tcp->bytesToWrite() == 0)
            emit SendComplete(m_Index);
    });
}

std::string FixedPortNumberProblem(int64_t number)
{
    if (number >= 1 && number <= 65535)
        return {};
    return "port number " + std::to_string(number) + " is outside 1 to 65535";
}

namespace {
// A port number the system can take: 0 lets it choose.
bool isPortNumber(int32_t number) { return number >= 0 && number <= 65535; }
} // namespace

// For TCP this only stores the values, and a bad address or port shows up in Listen or Connect.
// For UDP the old socket goes before the arguments are checked, so a failed Bind leaves the
// control closed.
bool SocketControl::Bind(int32_t localPort, const std::string& localIP)
{
    // Only the text is cleared. ErrorNumber keeps its last value until the next failure or Close,
    // so it has a meaning only after a call returned false or an Error event came.
    m_Error.clear();
    LocalPort = localPort;
    m_BindAddress = trimmed(localIP);
    if (Protocol != sckUDPProtocol)
        return true;
    dropSockets();
    QHostAddress address = QHostAddress::AnyIPv4;
    if (!m_BindAddress.empty() && !address.setAddress(QString::fromStdString(m_BindAddress))) {
        m_Error = "Invalid argument";
        m_ErrorNumber = 10022;
        return false;
    }
    if (!isPortNumber(localPort)) {
        m_Error = "Invalid argument";
        m_ErrorNumber = 10022;
        return false;
    }
    auto udp = std::make_unique<QUdpSocket>();
    if (!udp->bind(address, static_cast<quint16>(localPort))) {
        m_Error = udp->errorString().toStdString();
        m_ErrorNumber = winsockErrorNumber(udp->error());
        return false;
    }
    // A burst of datagrams waits in the system until the station reads it.
    // Past the system's limit for every program only with the right to
    // manage the network (a service running as root has it).
    const int size = UdpReceiveBufferSize;
    if (::setsockopt(int(udp->socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        udp->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, UdpReceiveBufferSize);
    connect(udp.get(), &QUdpSocket::readyRead, this, &SocketControl::onUdpReadyRead);
    m_Udp = std::move(udp);
    m_State = sckOpen;
    // May block on a name lookup. Bind succeeds even if the lookup finds nothing; SendData then
    // tries again.
    resolveRemoteHost();
    return true;
}

// Does not drop other sockets first, and the new listener is stored only once it listens, so a
// failed call leaves the state as it was.
bool SocketControl::Listen()
{
    m_Error.clear();
    if (m_Server && m_Server->IsListening()) {
        m_Error = "Invalid operation at current state";
        m_ErrorNumber = 40020;
        return false;
    }
    // Takes IPv6 and IPv4 peers alike, where the UDP default in Bind is IPv4 alone.
    QHostAddress address = QHostAddress::Any;
    if ((!m_BindAddress.empty() && !address.setAddress(QString::fromStdString(m_BindAddress))) ||
        !isPortNumber(LocalPort)) {
        m_Error = "Invalid argument";
        m_ErrorNumber = 10022;
        return false;
    }
    auto server = std::make_unique<TcpListener>([this](IncomingConnection& c) { onNewConnection(c); });
    if (!server->Listen(address, static_cast<quint16>(LocalPort))) {
        m_Error = server->ErrorString();
        m_ErrorNumber = winsockErrorNumber(server->Error());
        return false;
    }
    m_Server = std::move(server);
    m_State = sckListening;
    return true;
}

void SocketControl::HoldConnections(bool Held)
{
    if (m_Server)
        m_Server->Hold(Held);
}

// The request has to be accepted while the signal is being delivered; through a queued connection
// the receiver would come too late. The id is looked up again afterwards because Accept removes
// the entry. After the signal only the shared map is touched, so the receiver may close this
// control.
void SocketControl::onNewConnection(IncomingConnection& Incoming)
{
    std::unique_ptr<QTcpSocket> incoming = Incoming.Take();
    if (!incoming)
        return;
    const int32_t id = g_NextRequestId++;
    pendingConnections()[id] = PendingConnection{std::move(incoming), Incoming.Address(), Incoming.PeerPort()};
    // As the listener of the Windows control: its RemoteHostIP is the
    // address of the request it raises, taken when the request arrived.
    m_RemoteHostIP = Incoming.Address();
    emit ConnectionRequest(m_Index, id);
    auto it = pendingConnections().find(id);
    if (it != pendingConnections().end()) {  // nobody took it: refuse
        it->second.socket->abort();
        it->second.socket.release()->deleteLater();
        pendingConnections().erase(it);
    }
}

// An id that is unknown or already taken fails with 10022 and leaves the control as it was.
// Accepting on the listening control itself ends its listening, since dropSockets closes the
// server. No Connected event is raised.
bool SocketControl::Accept(int32_t requestId)
{
    m_Error.clear();
    auto it = pendingConnections().find(requestId);
    if (it == pendingConnections().end()) {
        m_Error = "Invalid argument";
        m_ErrorNumber = 10022;
        return false;
    }
    PendingConnection pending = std::move(it->second);
    pendingConnections().erase(it);
    dropSockets();
    m_Tcp = std::move(pending.socket);
    attachTcp(m_Tcp.get());
    m_State = sckConnected;
    m_RemoteHostIP = pending.address;
    m_RemoteSourcePort = pending.port;
    RemotePort = m_RemoteSourcePort;
    if (m_Tcp->bytesAvailable() > 0) {
        // Bytes that came with the connection before it was accepted.
        QPointer<QTcpSocket> guard(m_Tcp.get());
        // Put off to the next turn of the event loop so that the caller has returned from Accept
        // before DataArrival comes. By then the socket may have been replaced or its bytes read,
        // so both are checked again.
        QTimer::singleShot(0, this, [this, guard] {
            if (guard && guard == m_Tcp.get() && m_Tcp->bytesAvailable() > 0)
                emitDataArrival(m_Tcp->bytesAvailable());
        });
    }
    return true;
}

bool SocketControl::Connect(const std::string& remoteHost, int32_t remotePort)
{
    RemoteHost = remoteHost;
    RemotePort = remotePort;
    return Connect();
}

bool SocketControl::Connect()
{
    m_Error.clear();
    if (Protocol == sckUDPProtocol) {
        // An open UDP socket is kept as it is, and only a changed RemoteHost is looked up.
        if (m_Udp && m_State == sckOpen) {
            resolveRemoteHost();
            return true;
        }
        // With LocalPort 0 and RemotePort 5000 this binds port 5000. Bind stores that in
        // LocalPort, so a later change of RemotePort no longer moves the local port.
        return Bind(LocalPort != 0 ? LocalPort : RemotePort, m_BindAddress);
    }
    // After a Closed or Error event the state is 8 or 9, so the caller has to call Close before
    // connecting again.
    if (m_State != sckClosed) {
        m_Error = "Invalid operation at current state";
        m_ErrorNumber = 40020;
        return false;
    }
    if (trimmed(RemoteHost).empty() || RemotePort <= 0 || RemotePort > 65535) {
        m_Error = "Invalid argument";
        m_ErrorNumber = 10022;
        return false;
    }
    dropSockets();
    m_Tcp = std::make_unique<QTcpSocket>();
    if (!m_BindAddress.empty()) {
        // A client bound with Bind leaves from that local address (and from
        // LocalPort, 0 = a port of the system's choosing).
        QHostAddress local;
        const bool valid = local.setAddress(QString::fromStdString(m_BindAddress)) && isPortNumber(LocalPort);
        if (!valid || !m_Tcp->bind(local, static_cast<quint16>(LocalPort))) {
            m_Error = !valid ? std::string("Invalid argument") : m_Tcp->errorString().toStdString();
            m_ErrorNumber = !valid ? 10022 : winsockErrorNumber(m_Tcp->error());
            // No handler is attached yet, so the socket can be deleted at once; the state is still
            // sckClosed from dropSockets.
            m_Tcp.reset();
            return false;
        }
    }
    attachTcp(m_Tcp.get());
    // Set before connectToHost, so that a signal raised within that call finds the right state and
    // its own change is not overwritten.
    m_State = sckConnecting;
    m_Tcp->connectToHost(QString::fromStdString(trimmed(RemoteHost)), static_cast<quint16>(RemotePort));
    return true;
}

// For TCP the result is true even when nothing was waiting, with data left empty. For UDP an empty
// datagram also gives true, and false means that none was waiting.
bool SocketControl::GetData(std::string& data)
{
    data.clear();
    if (m_Udp) {
        if (!m_Udp->hasPendingDatagrams())
            return false;
        QNetworkDatagram datagram = m_Udp->receiveDatagram();
        // onUdpReadyRead compares this count to learn whether the receiver took anything, so each
        // datagram handed out has to be counted.
        ++m_DatagramsRead;
        m_RemoteHostIP = DottedAddress(datagram.senderAddress());
        m_RemoteSourcePort = datagram.senderPort();
        QByteArray bytes = datagram.data();
        data.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        return true;
    }
    if (m_Tcp) {
        QByteArray bytes = m_Tcp->readAll();
        data.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        return true;
    }
    return false;
}

// With 250 bytes waiting and Most 100, three calls give 100, 100 and 50. Bytes left behind raise
// no new DataArrival by themselves, so the receiver has to go on while DataWaiting is true.
bool SocketControl::GetData(std::string& data, size_t Most)
{
    if (!m_Tcp || m_Udp)
        return GetData(data);
    data.clear();
    const qint64 waiting = m_Tcp->bytesAvailable();
    if (waiting <= 0)
        return true;
    QByteArray bytes = m_Tcp->read(std::min<qint64>(waiting, qint64(Most)));
    data.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

bool SocketControl::DataWaiting() const
{
    if (m_Udp)
        return m_Udp->hasPendingDatagrams();
    return m_Tcp && m_Tcp->bytesAvailable() > 0;
}

// Also false once the socket has noticed the end itself and the state has left sckConnected, so
// false alone does not mean that the peer is there. No events are asked for, because poll reports
// POLLERR and POLLHUP unasked, and the zero timeout keeps it from waiting.
bool SocketControl::PeerGone() const
{
    if (!m_Tcp || m_State != sckConnected)
        return false;
    const qintptr fd = m_Tcp->socketDescriptor();
    if (fd < 0)
        return false;
    // A reset sets both; the end of the peer's sending alone sets neither.
    pollfd p{int(fd), 0, 0};
    int n = 0;
    do {
        n = ::poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

void SocketControl::SetReceiveBuffers(qint64 ReadAhead, int32_t SystemBuffer)
{
    m_ReadAhead = ReadAhead;
    m_SystemReceiveBuffer = SystemBuffer;
}

void SocketControl::setReceiveBuffers(QTcpSocket& Socket) const
{
    // Qt takes 0 as no limit, which would let unread bytes pile up in this program.
    Socket.setReadBufferSize(m_ReadAhead);
    if (const qintptr fd = Socket.socketDescriptor(); fd >= 0 && m_SystemReceiveBuffer > 0) {
        // Where the system refuses, its own buffer stays: what the peer
        // sends still waits there, only more of it.
        [[maybe_unused]] const int set =
            ::setsockopt(int(fd), SOL_SOCKET, SO_RCVBUF, &m_SystemReceiveBuffer, sizeof m_SystemReceiveBuffer);
    }
}

// Linux reports a buffer at twice the size asked for: the 16777216 bytes Bind requests read back
// as 33554432 when granted whole.
int32_t SocketControl::ReceiveBufferGranted() const
{
    if (!m_Udp)
        return 0;
    return m_Udp->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
}

// A datagram goes to the first resolved address, and UDP raises no SendComplete. For TCP, if the
// system takes 600 of 1000 bytes, Qt queues the other 400 and SendComplete follows from the
// bytesWritten handler once they are out.
bool SocketControl::SendData(std::string_view data)
{
    if (m_Udp && m_State == sckOpen) {
        resolveRemoteHost();
        if (m_RemoteAddresses.empty() || RemotePort <= 0 || RemotePort > 65535)
            return false;
        qint64 n = m_Udp->writeDatagram(data.data(), static_cast<qint64>(data.size()),
                                        QHostAddress(QString::fromStdString(m_RemoteAddresses.front())),
                                        static_cast<quint16>(RemotePort));
        return n == static_cast<qint64>(data.size());
    }
    if (m_Tcp && m_State == sckConnected) {
        // Straight to the system while nothing waits to be written before
        // it: to a peer that has reset the connection, the write fails, and
        // a failed write through the socket would also give up what it had
        // read ahead and not handed over yet (a reset peer's last records).
        size_t sent = 0;
        // Bytes sent directly while older ones wait in Qt's buffer would overtake them and break
        // the order of the stream.
        if (const qintptr fd = m_Tcp->socketDescriptor(); fd >= 0 && m_Tcp->bytesToWrite() == 0) {
            ssize_t n = 0;
            do {
                // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
                // SIGPIPE that would end the process. A full send queue gives EAGAIN, which counts
                // as 0 bytes sent.
                n = ::send(int(fd), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            } while (n < 0 && errno == EINTR);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;  // the peer is gone; the socket reads its end
            sent = n > 0 ? size_t(n) : 0;
        }
        if (sent == data.size()) {
            // Noted before the signal, because its receiver may call SendData again and the writes
            // have to be counted in their order.
            noteWritten(data.size());
            emit SendComplete(m_Index);
            return true;
        }
        const qint64 rest = qint64(data.size() - sent);
        if (m_Tcp->write(data.data() + sent, rest) != rest)
            return false;
        // The whole size is noted, with the part sent directly, so that one SendData counts as one
        // write.
        noteWritten(data.size());
        m_Tcp->flush();  // hand the bytes to the system now: replies go out at once
        return true;
    }
    return false;
}

void SocketControl::noteWritten(size_t Bytes)
{
    m_Untaken.Written(Bytes, [this] { return bytesNotTaken(); });
}

// Adds the bytes in Qt's buffer to those in the system's send queue, which SIOCOUTQ counts until
// the peer acknowledges them: 400 and 600 give 1000.
uint64_t SocketControl::bytesNotTaken()
{
    int queued = 0;
    const qintptr fd = m_Tcp ? m_Tcp->socketDescriptor() : -1;
    if (fd < 0) {
        m_WritesError = EBADF;
        return UntakenWrites::Unknown;
    }
    if (::ioctl(int(fd), SIOCOUTQ, &queued) != 0 || queued < 0) {
        // After an ioctl that succeeded with a negative count errno says nothing about it, so
        // EINVAL is put in its place.
        m_WritesError = queued < 0 ? EINVAL : errno;
        return UntakenWrites::Unknown;
    }
    return uint64_t(m_Tcp->bytesToWrite()) + uint64_t(queued);
}

std::optional<size_t> SocketControl::WritesNotTaken(size_t Least)
{
    return m_Tcp ? m_Untaken.NotTaken(Least, [this] { return bytesNotTaken(); }) : 0;
}

void SocketControl::onUdpReadyRead()
{
    QUdpSocket* socket = m_Udp.get();
    if (!socket || !socket->hasPendingDatagrams())
        return;
    // The receiver takes what it can now and the rest at its own pace
    // (GetData while DataWaiting).
    const qint64 size = socket->pendingDatagramSize();
    // If three datagrams wait and the receiver takes one, the count has moved and the other two
    // stay for it; if it takes none, all three are dropped. Without that, Qt would raise no
    // further readyRead. The pointer is compared first because the receiver may have closed or
    // rebound the control.
    const uint64_t readBefore = m_DatagramsRead;
    emitDataArrival(size);
    // Datagrams nobody takes are dropped so the next ones can arrive.
    if (socket == m_Udp.get() && m_DatagramsRead == readBefore)
        while (socket->hasPendingDatagrams())
            socket->receiveDatagram();
}

} // namespace orvane
