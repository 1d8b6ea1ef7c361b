#pragma once
// A TCP or UDP socket as the receiver ports, the POP3 intake and the station
// links use it: the members of the Windows socket control over QTcpSocket,
// QTcpServer and QUdpSocket. One control plays the role its use gives it:
//   - TCP client: set RemoteHost and RemotePort, Connect; Connected or Error
//     follows as an event;
//   - TCP listener: set LocalPort (or Bind), Listen; every incoming connection
//     raises ConnectionRequest with a request id that another control takes
//     with Accept (a request nobody accepts is dropped);
//   - UDP (Protocol 1): Bind, or Connect which binds to LocalPort (RemotePort
//     when LocalPort is 0); SendData goes to RemoteHost:RemotePort, GetData
//     takes one datagram and notes its sender. DataArrival comes once for
//     the datagrams that have come; the receiver takes them while
//     DataWaiting (those it takes none of are dropped).
// State numbers are those of the Windows control: 0 closed, 1 open (UDP
// bound), 2 listening, 6 connecting, 7 connected, 8 closing (peer closed),
// 9 error.

#include "platform/UntakenWrites.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QHostAddress;
class QTcpSocket;
class QUdpSocket;

namespace orvane {

class ConnectionRest;
class IncomingConnection;
class TcpListener;

// Why a configured port number cannot name the fixed TCP or UDP port a peer
// must find (0 and anything outside 1 to 65535); empty when it can.
std::string FixedPortNumberProblem(int64_t number);

// An address as the station's lists name it: an IPv4 peer of a dual-stack
// socket in dotted form, not as "::ffff:a.b.c.d".
std::string DottedAddress(const QHostAddress& address);

// Bytes that have come for the socket and wait in the system, not yet read
// into the socket's own buffer.
qint64 BytesWaitingInSystem(const QTcpSocket& Socket);

// Closes a socket without losing what it still has to send: the bytes are
// handed to the system first, and the object goes once the close is done
// (or after 10 s). Every signal of the socket is disconnected first.
void RetireTcpSocket(std::unique_ptr<QTcpSocket> socket);

class SocketControl : public QObject {
    Q_OBJECT
public:
    enum : int16_t {
        sckClosed = 0,
        sckOpen = 1,
        sckListening = 2,
        sckConnecting = 6,
        sckConnected = 7,
        sckClosing = 8,
        sckError = 9
    };
    enum : int16_t { sckTCPProtocol = 0, sckUDPProtocol = 1 };

    // The most a TCP socket takes from the system before it is read.
    static constexpr qint64 TcpReadBufferSize = qint64(1) << 20;
    // What a UDP socket asks the system to keep of datagrams not yet read:
    // room for a burst of many small ones (each costs the system about 800
    // bytes however short it is: some 40,000). A station allowed to manage
    // the network gets it whole; otherwise the system's limit for every
    // program applies (ReceiveBufferGranted says what was given).
    static constexpr int32_t UdpReceiveBufferSize = int32_t(16) << 20;

    explicit SocketControl(int16_t index = 0, QObject* parent = nullptr);
    ~SocketControl() override;

    int16_t Index() const { return m_Index; }

    int16_t Protocol = sckTCPProtocol;
    std::string RemoteHost;
    int32_t RemotePort = 0;
    int32_t LocalPort = 0;

    int16_t State() const { return m_State; }
    // Address of the connected peer, or of the sender of the last datagram;
    // on a listener, of the connection request it raised last.
    std::string RemoteHostIP() const { return m_RemoteHostIP; }
    int32_t RemotePortOfLastData() const { return m_RemoteSourcePort; }
    // Actual local port once bound or listening.
    int32_t BoundLocalPort() const;

    // TCP: remembers the address (and LocalPort) a listener, or a client's
    // next Connect, binds to. UDP: binds now.
    // False with ErrorDescription() when binding failed.
    bool Bind(int32_t localPort, const std::string& localIP);
    bool Listen();
    // A listener: while held, new connections wait in the system's queue
    // (past its length, the system refuses them) and raise no
    // ConnectionRequest; let go, they come in order.
    void HoldConnections(bool Held);
    bool Connect();
    bool Connect(const std::string& remoteHost, int32_t remotePort);
    bool Accept(int32_t requestId);
    void Close();
    // TCP: the connection ends here and the control is closed, as by Close;
    // what the connection had delivered is handed over to be read to its
    // end (platform/ConnectionRest.h). Null when the control held none.
    std::unique_ptr<ConnectionRest> EndConnection();
    // Takes all received bytes (UDP: the next datagram). False when nothing
    // could be read.
    bool GetData(std::string& data);
    // TCP: takes at most Most bytes; the rest waits for the next call (and,
    // while it waits, slows the sender down). UDP: as GetData.
    bool GetData(std::string& data, size_t Most);
    // Received data waits to be taken (UDP: a datagram).
    bool DataWaiting() const;
    // TCP: the system has seen the peer reset the connection (or answer a
    // write with a reset, as a peer that has closed its socket does), while
    // what it sent before may still wait to be read. A peer that only ended
    // its sending still reads what it is sent: not gone. Asks the system
    // without taking or changing anything.
    bool PeerGone() const;
    // UDP: the receive buffer the system gave the bound socket, in bytes; 0
    // when not bound.
    int32_t ReceiveBufferGranted() const;
    // TCP: the connections this control makes or accepts from now on read
    // at most ReadAhead bytes ahead of their receiver, and the system keeps
    // at most SystemBuffer bytes for each (its receive buffer, SO_RCVBUF,
    // which the system doubles for its bookkeeping; 0: the system's own
    // choice, which grows as it sees fit).
    void SetReceiveBuffers(qint64 ReadAhead, int32_t SystemBuffer);
    // TCP: only while connected; UDP: to RemoteHost:RemotePort while bound.
    bool SendData(std::string_view data);
    // TCP: how many of the writes (SendData) on the connection its peer has
    // not taken whole: their bytes wait in this control or in the system's
    // send queue, not acknowledged by the peer. Exact once it is Least or
    // more (the system is asked); below Least, an upper bound found without
    // asking. 0 for UDP and with no connection.
    // None when the system could not tell (WritesError() says why).
    std::optional<size_t> WritesNotTaken(size_t Least);
    int WritesError() const { return m_WritesError; }

    // True when address is one of the addresses RemoteHost names (resolved
    // once when the control is bound or connected). An empty RemoteHost, "0"
    // or "0.0.0.0" names no host: then every address matches.
    bool IsFromRemoteHost(const std::string& address) const;
    bool RemoteHostNamed() const;

    const std::string& ErrorDescription() const { return m_Error; }
    int32_t ErrorNumber() const { return m_ErrorNumber; }

signals:
    void DataArrival(int16_t index, int32_t bytesTotal);
    void Connected(int16_t index);
    void ConnectionRequest(int16_t index, int32_t requestId);
    void Closed(int16_t index);
    void Error(int16_t index, int32_t number, const QString& description);
    void SendComplete(int16_t index);

private:
    void attachTcp(QTcpSocket* socket);
    void dropSockets();
    // A TCP socket the control is done with goes (RetireTcpSocket), or,
    // while a DataArrival is under way, once it has returned.
    void retire(std::unique_ptr<QTcpSocket> Socket);
    // DataArrival goes out; its receiver may wait in a loop of its own
    // meanwhile (and close or replace this control's socket there).
    void emitDataArrival(qint64 bytes);
    void releaseDropped();
    void resolveRemoteHost();
    void onUdpReadyRead();
    void onNewConnection(IncomingConnection& Incoming);
    // A write of Bytes on the TCP connection went out.
    void noteWritten(size_t Bytes);
    // The bytes written on the TCP connection that its peer has not
    // acknowledged (here or in the system's send queue).
    uint64_t bytesNotTaken();

    // Sets a TCP socket's buffers as SetReceiveBuffers asked.
    void setReceiveBuffers(QTcpSocket& Socket) const;

    int16_t m_Index;
    int16_t m_State = sckClosed;
    qint64 m_ReadAhead = TcpReadBufferSize;
    int32_t m_SystemReceiveBuffer = 0;
    std::unique_ptr<QTcpSocket> m_Tcp;
    std::unique_ptr<TcpListener> m_Server;
    std::unique_ptr<QUdpSocket> m_Udp;
    std::string m_BindAddress;
    std::string m_RemoteHostIP;
    int32_t m_RemoteSourcePort = 0;
    std::vector<std::string> m_RemoteAddresses;
    std::string m_ResolvedFor;
    std::string m_Error;
    int32_t m_ErrorNumber = 0;
    uint64_t m_DatagramsRead = 0;
    // While a DataArrival is under way, the sockets dropped are closed but
    // kept until it has returned: the socket whose signal led to it is still
    // at work below it, and must not go with a deletion run by the wait.
    int m_Arriving = 0;
    std::vector<std::unique_ptr<QTcpSocket>> m_DroppedTcp;
    // The writes on the TCP connection held now.
    UntakenWrites m_Untaken;
    int m_WritesError = 0;  // errno of the last question the system could not answer
    std::vector<std::unique_ptr<QUdpSocket>> m_DroppedUdp;
};

} // namespace orvane
