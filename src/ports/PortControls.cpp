/*
 * Builds the serial and socket controls of the receiver ports and turns each control event into a
 * call on the port that owns the control. An event carries only the index of its element; the
 * handler looks the port up by that index and the port type, and returns without acting when there
 * is none. Arriving data goes straight to the port's receive method, while events that end a
 * connection let the port take its remaining input before the socket is closed. The POP3 endings
 * are handed to the port as callbacks instead. The handlers and the controls meet through
 * portControls(), whose one instance hangs on the station.
 */
#include "ports/PortControls.h"

#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"
#include "ports/cPort.h"

namespace orvane {

namespace {

// Bounds-checked access for the lookups below: with the 8 sockets of a kind, index 7 gives the
// last one, while -1 and 8 give nullptr. The array keeps ownership, so callers must not delete the
// result.
template <typename T, size_t N>
T* element(std::array<std::unique_ptr<T>, N>& array, int index)
{
    if (index < 0 || static_cast<size_t>(index) >= N)
        return nullptr;
    return array[static_cast<size_t>(index)].get();
}

// The control reports its error as a QString, while the log lines are put together from byte
// strings; the conversion is made once, where the event comes in.
std::string errorText(const QString& description) { return toCp1252(description); }

// A missing socket gives ":0", so the handlers can build their log line before they test the
// pointer.
std::string hostAndPort(SocketControl* socket)
{
    return socket ? socket->RemoteHost + ":" + Str(socket->RemotePort) : std::string(":0");
}

// A port named P1 with the description Gate gives "P1: 'Gate' ". The blank at the end belongs to
// it: callers append the next text directly.
std::string portPrefix(const cPort& port)
{
    return port.m_PortName + ": '" + port.m_PortDescription + "' ";
}

} // namespace

// The handlers are free functions, so the lambdas capture nothing and pass on only the index. They
// come back to the arrays through portControls(), which has no instance to return until this
// constructor is done: nothing here may call it or raise an event that does, or a second set would
// be built.
PortControls::PortControls()
{
    for (int i = 0; i < SerialCount; ++i) {
        MSComm[static_cast<size_t>(i)] = std::make_unique<SerialControl>(static_cast<int16_t>(i));
        QObject::connect(MSComm[static_cast<size_t>(i)].get(), &SerialControl::OnComm,
                         [](int16_t index) { MSComm_OnComm(index); });
    }
    // One pass makes the five sockets that share an index, so a listener and the element that
    // takes its accepted connection have the same number.
    for (int i = 0; i < SocketCount; ++i) {
        auto idx = static_cast<int16_t>(i);
        auto at = static_cast<size_t>(i);

        Winsock_Client[at] = std::make_unique<SocketControl>(idx);
        SocketControl* c = Winsock_Client[at].get();
        QObject::connect(c, &SocketControl::DataArrival, [](int16_t x, int32_t) { Winsock_Client_DataArrival(x); });
        QObject::connect(c, &SocketControl::Connected, [](int16_t x) { Winsock_Client_Connect(x); });
        QObject::connect(c, &SocketControl::Closed, [](int16_t x) { Winsock_Client_Close(x); });
        QObject::connect(c, &SocketControl::Error, [](int16_t x, int32_t, const QString& d) {
            Winsock_Client_Error(x, errorText(d));
        });

        // Of the listener only the connection request is wired; data, closing and errors of a TCP
        // server port are taken from the Winsock_Server element below.
        Winsock_Server_Connect[at] = std::make_unique<SocketControl>(idx);
        QObject::connect(Winsock_Server_Connect[at].get(), &SocketControl::ConnectionRequest,
                         [](int16_t x, int32_t id) { Winsock_Server_Connect_ConnectionRequest(x, id); });

        Winsock_Server[at] = std::make_unique<SocketControl>(idx);
        SocketControl* s = Winsock_Server[at].get();
        QObject::connect(s, &SocketControl::DataArrival, [](int16_t x, int32_t) { Winsock_Server_DataArrival(x); });
        QObject::connect(s, &SocketControl::Closed, [](int16_t x) { Winsock_Server_Close(x); });
        QObject::connect(s, &SocketControl::Error, [](int16_t x, int32_t, const QString& d) {
            Winsock_Server_Error(x, errorText(d));
        });
        // Of the sockets only this kind reports a finished send, since the end of an answer can be
        // the moment to close the connection.
        QObject::connect(s, &SocketControl::SendComplete, [](int16_t x) { Winsock_Server_SendComplete(x); });

        Winsock_UDP[at] = std::make_unique<SocketControl>(idx);
        SocketControl* u = Winsock_UDP[at].get();
        u->Protocol = SocketControl::sckUDPProtocol;
        QObject::connect(u, &SocketControl::DataArrival, [](int16_t x, int32_t) { Winsock_UDP_DataArrival(x); });
        QObject::connect(u, &SocketControl::Connected, [](int16_t x) { Winsock_UDP_Connect(x); });
        QObject::connect(u, &SocketControl::Closed, [](int16_t x) { Winsock_UDP_Close(x); });
        QObject::connect(u, &SocketControl::Error, [](int16_t x, int32_t, const QString& d) {
            Winsock_UDP_Error(x, errorText(d));
        });

        Winsock_POP3_Client[at] = std::make_unique<SocketControl>(idx);
        SocketControl* p = Winsock_POP3_Client[at].get();
        QObject::connect(p, &SocketControl::DataArrival, [](int16_t x, int32_t) { Winsock_POP3_Client_DataArrival(x); });
        QObject::connect(p, &SocketControl::Closed, [](int16_t x) { Winsock_POP3_Client_Close(x); });
        QObject::connect(p, &SocketControl::Error, [](int16_t x, int32_t, const QString& d) {
            Winsock_POP3_Client_Error(x, errorText(d));
        });
    }
}

// The unique_ptr members delete the controls, and Qt removes the connections of a sender along
// with it.
PortControls::~PortControls() = default;

SerialControl* PortControls::serial(int index) { return element(MSComm, index); }
SocketControl* PortControls::client(int index) { return element(Winsock_Client, index); }
SocketControl* PortControls::listener(int index) { return element(Winsock_Server_Connect, index); }
SocketControl* PortControls::server(int index) { return element(Winsock_Server, index); }
SocketControl* PortControls::udp(int index) { return element(Winsock_UDP, index); }
SocketControl* PortControls::pop3(int index) { return element(Winsock_POP3_Client, index); }

// The reference stays good as long as the station holds the instance, so callers fetch it anew for
// each event and do not store it.
PortControls& portControls()
{
    Station& st = station();
    if (!st.PortControlArrays)
        st.PortControlArrays = std::make_shared<PortControls>();
    return *st.PortControlArrays;
}

// ---------------------------------------------------------------------------
// Serial
// ---------------------------------------------------------------------------

void MSComm_OnComm(int16_t Index)
{
    SerialControl* serial = portControls().serial(Index);
    // OnComm reports other line events too; only received data is passed on.
    if (!serial || serial->CommEvent != SerialControl::comEvReceive)
        return;
    // The type is needed beside the index, since each array counts from 0: index 2 can belong to a
    // serial port and to a TCP client at once.
    if (cPort* port = FindPortByCommObject(Index, PortType::RS232))
        port->ReceiveMSComm(Index);
}

// ---------------------------------------------------------------------------
// TCP client
// ---------------------------------------------------------------------------

void Winsock_Client_DataArrival(int16_t Index)
{
    if (cPort* port = FindPortByCommObject(Index, PortType::TCPC))
        port->ReceiveIP(Index);
}

void Winsock_Client_Connect(int16_t Index)
{
    cPort* port = FindPortByCommObject(Index, PortType::TCPC);
    if (!port)
        return;
    // Held by name until the handler returns, so that the steps below run within its scope; an
    // unnamed temporary would end on this line.
    const OutsideInput input(port->m_PortName);
    WriteLog(GetLanguageText(1029) + " " + portPrefix(*port) + GetLanguageText(1025) + " " +
                 hostAndPort(portControls().client(Index)) + " (MessageFormat = " + port->m_MessageFormatAsText + ")",
             2, LogKind::Outside);
    // Ends the silence that Winsock_Client_Error keeps after its first line: the next failure is
    // logged again.
    port->m_WeAreInError = false;
}

// Logs only the first of a row of failures: three failed attempts with no connection between them
// give one line. Taking the input and closing the socket happen each time, logged or not.
void Winsock_Client_Error(int16_t Index, const std::string& Description)
{
    cPort* port = FindPortByCommObject(Index, PortType::TCPC);
    if (!port)
        return;
    const OutsideInput input(port->m_PortName);
    SocketControl* client = portControls().client(Index);
    if (!port->m_WeAreInError)
        WriteLog(GetLanguageText(1030) + " " + portPrefix(*port) + hostAndPort(client) + " (" + Description + ")",
                 1, LogKind::Outside);
    port->TakeInputOfEndingConnection();
    if (client)
        client->Close();
    port->m_WeAreInError = true;
}

void Winsock_Client_Close(int16_t Index)
{
    cPort* port = FindPortByCommObject(Index, PortType::TCPC);
    if (!port)
        return;
    const OutsideInput input(port->m_PortName);
    SocketControl* client = portControls().client(Index);
    // A closing during shutdown is expected and logged as the station's own doing; at other times
    // it counts as an event from outside, with another text and level.
    if (station().ShuttingDown)
        WriteLog(GetLanguageText(1024) + " " + portPrefix(*port) + GetLanguageText(1025) + " " + hostAndPort(client),
                 2, LogKind::Station);
    else
        WriteLog(GetLanguageText(1026) + " " + portPrefix(*port) + GetLanguageText(1027) + " " + hostAndPort(client) +
                     " " + GetLanguageText(1028),
                 1, LogKind::Outside);
    port->m_ThisPortIsConnectedToVAVizeroz = false;
    port->TakeInputOfEndingConnection();
    if (client)
        client->Close();
}

// ---------------------------------------------------------------------------
// TCP server: one connection per port
// ---------------------------------------------------------------------------

void Winsock_Server_Connect_ConnectionRequest(int16_t Index, int32_t RequestId)
{
    // During shutdown the request is left unaccepted, and a connection already open is not
    // touched.
    if (station().ShuttingDown)
        return;
    cPort* port = FindPortByCommObject(Index, PortType::TCPS);
    if (!port)
        return;
    // Index is the listener's; the same index in the other array is the element that carries the
    // connection.
    SocketControl* server = portControls().server(Index);
    if (!server)
        return;
    const OutsideInput input(port->m_PortName);
    // A newer request replaces the older connection, and nothing of the
    // older one is answered on it: what an answered sender sent and had no
    // answer for goes (it sends it again); what a sender without answers
    // brought is decoded first, up to its unfinished end, which goes, memory
    // and all: it may have been a long record that never ended.
    port->TakeInputOfEndingConnection();
    // The element holds one connection at a time, so it must be free before it accepts the new
    // request.
    server->Close();
    port->m_ThisPortIsConnectedToVAVizeroz = false;
    server->Accept(RequestId);
    // Past the bound of what ended connections may leave waiting, the next
    // connection waits until that is read.
    port->PaceNewConnections();
}

void Winsock_Server_DataArrival(int16_t Index)
{
    if (cPort* port = FindPortByCommObject(Index, PortType::TCPS))
        port->ReceiveIP(Index);
}

// Also the way out for errors, through Winsock_Server_Error. Unlike the client's closing it writes
// no log line here.
void Winsock_Server_Close(int16_t Index)
{
    cPort* port = FindPortByCommObject(Index, PortType::TCPS);
    if (!port)
        return;
    const OutsideInput input(port->m_PortName);
    port->TakeInputOfEndingConnection();
    if (SocketControl* server = portControls().server(Index))
        server->Close();
}

// An error ends the connection just as a closing does; the description is not used.
void Winsock_Server_Error(int16_t Index, const std::string&)
{
    Winsock_Server_Close(Index);
}

// Closes the connection after the answer for the three XML request formats below; with other
// formats it stays open for the next message.
void Winsock_Server_SendComplete(int16_t Index)
{
    cPort* port = FindPortByCommObject(Index, PortType::TCPS);
    if (!port)
        return;
    // The XML request formats answer each request on a connection of its own.
    // Requests of the connection still being decoded get their answers on
    // it first: the connection closes once they are done.
    if (port->ReceivingInTurns()) {
        port->m_AnsweredWhileDecoding = true;
        return;
    }
    if (port->m_MessageFormat == MessageFormat::SOSAccessXMLMini ||
        port->m_MessageFormat == MessageFormat::AptusXMLMini || port->m_MessageFormat == MessageFormat::SOSAccessXMLv4)
        if (SocketControl* server = portControls().server(Index))
            server->Close();
}

// ---------------------------------------------------------------------------
// UDP
// ---------------------------------------------------------------------------

void Winsock_UDP_DataArrival(int16_t Index)
{
    if (cPort* port = FindPortByCommObject(Index, PortType::UDP))
        port->ReceiveIP(Index);
}

// UDP has no handshake, so there is nothing to log or change.
void Winsock_UDP_Connect(int16_t) {}

// Works as for the TCP client: m_WeAreInError is tested before the log line and set at the end, so
// a repeated error closes the socket without another line.
void Winsock_UDP_Error(int16_t Index, const std::string& Description)
{
    cPort* port = FindPortByCommObject(Index, PortType::UDP);
    if (!port)
        return;
    const OutsideInput input(port->m_PortName);
    SocketControl* udp = portControls().udp(Index);
    if (!port->m_WeAreInError)
        WriteLog(GetLanguageText(1030) + " " + portPrefix(*port) + hostAndPort(udp) + " (" + Description + ")",
                 1, LogKind::Outside);
    port->TakeInputOfEndingConnection();
    if (udp)
        udp->Close();
    port->m_WeAreInError = true;
}

void Winsock_UDP_Close(int16_t Index)
{
    cPort* port = FindPortByCommObject(Index, PortType::UDP);
    if (!port)
        return;
    const OutsideInput input(port->m_PortName);
    SocketControl* udp = portControls().udp(Index);
    if (station().ShuttingDown)
        WriteLog(GetLanguageText(1024) + " " + portPrefix(*port) + GetLanguageText(1130) + " " + hostAndPort(udp),
                 2, LogKind::Station);
    else
        WriteLog(GetLanguageText(1131) + " " + portPrefix(*port) + GetLanguageText(1027) + " " + hostAndPort(udp) + " " +
                     GetLanguageText(1028),
                 1, LogKind::Outside);
    port->TakeInputOfEndingConnection();
    if (udp)
        udp->Close();
}

// ---------------------------------------------------------------------------
// POP3 and HTTP
// ---------------------------------------------------------------------------

void Winsock_POP3_Client_DataArrival(int16_t Index)
{
    if (cPort* port = FindPortByCommObject(Index, PortType::POP3))
        port->POP3DataArrival(Index);
}

// The end of the connection acts once what came before it is handled (the
// mail box's answers are handled in turns).
void Winsock_POP3_Client_Close(int16_t Index)
{
    if (cPort* port = FindPortByCommObject(Index, PortType::POP3)) {
        // The callback may run after this handler has returned. So it captures the port pointer by
        // value, which must still be valid then, and makes its own OutsideInput, since one made
        // out here would be gone.
        port->POP3ConnectionEnded([port] {
            const OutsideInput input(port->m_PortName);
            port->POP3Close();
        });
    }
}

void Winsock_POP3_Client_Error(int16_t Index, const std::string& Description)
{
    cPort* port = FindPortByCommObject(Index, PortType::POP3);
    if (!port)
        return;
    // Put together now and copied into the callback: Description is a reference that need not
    // outlive this call, and the host and port are those at the time of the error.
    const std::string line = GetLanguageText(1062) + " " + portPrefix(*port) +
                             hostAndPort(portControls().pop3(Index)) + " (" + Description + ")";
    port->POP3ConnectionEnded([port, line] {
        const OutsideInput input(port->m_PortName);
        port->POP3Close();
        WriteLog(line, 1, LogKind::Outside);
    });
}

// Keeps the last final state of a request for whoever reads InetState. After 12 for index 3, a
// later 4 leaves the 12 in place, so the reader has to reset the entry before a new request if it
// is to tell the two apart. An index outside the array is ignored.
void Inet_StateChanged(int16_t Index, int16_t State)
{
    if (State != 11 && State != 12)
        return;
    Station& st = station();
    if (Index >= 0 && static_cast<size_t>(Index) < st.InetState.size())
        st.InetState[static_cast<size_t>(Index)] = State;
}

} // namespace orvane
