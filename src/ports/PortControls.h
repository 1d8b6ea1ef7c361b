#pragma once
// The control arrays of the receiver ports and the handlers of their events.
//
// Each port type has its array of control elements, indexed by the port's
// m_CommObjectIndex: 16 serial lines (MSComm) and 8 sockets of each kind
// (Winsock_Client, Winsock_Server_Connect the listeners with Winsock_Server
// their accepted connections, Winsock_UDP, Winsock_POP3_Client). The station
// owns one PortControls, created on first use; its events reach the handlers
// below, which find the port that owns the element and act for it.

#include "platform/SerialControl.h"
#include "platform/SocketControl.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace orvane {

class PortControls {
public:
    static constexpr int SerialCount = 16;
    static constexpr int SocketCount = 8;

    PortControls();
    ~PortControls();
    PortControls(const PortControls&) = delete;
    PortControls& operator=(const PortControls&) = delete;

    std::array<std::unique_ptr<SerialControl>, SerialCount> MSComm;
    std::array<std::unique_ptr<SocketControl>, SocketCount> Winsock_Client;
    std::array<std::unique_ptr<SocketControl>, SocketCount> Winsock_Server_Connect;
    std::array<std::unique_ptr<SocketControl>, SocketCount> Winsock_Server;
    std::array<std::unique_ptr<SocketControl>, SocketCount> Winsock_UDP;
    std::array<std::unique_ptr<SocketControl>, SocketCount> Winsock_POP3_Client;

    // Element Index of an array, nullptr outside the array.
    SerialControl* serial(int index);
    SocketControl* client(int index);
    SocketControl* listener(int index);
    SocketControl* server(int index);
    SocketControl* udp(int index);
    SocketControl* pop3(int index);

    // The debug panel's choice to keep one port's received data out of the
    // decoders (the panel writes it, IsResponseIgnored reads it): the "ignore
    // response" box with its visibility, the port list entry
    // ("<n>/<port name>/<description>") and the message to send.
    bool Check_Debug_IgnoreResponse = false;
    bool Check_Debug_IgnoreResponseVisible = true;
    std::string Combo_Debug_Ports;
    std::string Combo_Debug_Message;
};

// The control arrays of the current station (created on first use).
PortControls& portControls();

// Handlers of the control events, by control array and event.
void MSComm_OnComm(int16_t Index);
void Winsock_Client_DataArrival(int16_t Index);
void Winsock_Client_Connect(int16_t Index);
void Winsock_Client_Close(int16_t Index);
void Winsock_Client_Error(int16_t Index, const std::string& Description);
void Winsock_Server_Connect_ConnectionRequest(int16_t Index, int32_t RequestId);
void Winsock_Server_DataArrival(int16_t Index);
void Winsock_Server_Close(int16_t Index);
void Winsock_Server_Error(int16_t Index, const std::string& Description);
void Winsock_Server_SendComplete(int16_t Index);
void Winsock_UDP_DataArrival(int16_t Index);
void Winsock_UDP_Connect(int16_t Index);
void Winsock_UDP_Close(int16_t Index);
void Winsock_UDP_Error(int16_t Index, const std::string& Description);
void Winsock_POP3_Client_DataArrival(int16_t Index);
void Winsock_POP3_Client_Close(int16_t Index);
void Winsock_POP3_Client_Error(int16_t Index, const std::string& Description);
// HTTP request state change of element Index: 11 error, 12 response completed.
void Inet_StateChanged(int16_t Index, int16_t State);

} // namespace orvane
