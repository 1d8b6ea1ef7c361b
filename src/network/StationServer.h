#pragma once
// The server station: a listener on NetworkPort and eight client slots. It
// admits client stations by ClientAddresses, cuts their frames, answers
// their requests (initial data, all alarms, protocol version, remote files,
// changes, login) and passes every change made on the server on to them.
//
// Each slot remembers the user level of its last accepted login (0 after a
// logout, a refused login and when the slot closes): requests that change
// something are served only at the level the client's own menus demand,
// and a refused request gets the reply a failure gets, with a log line.
//
// One server per program (stationServer()); start-up makes it with
// StartStationServer when the station is a network server.
#include "network/StationProtocol.h"
#include "platform/OleDate.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace orvane {

class cAlarm;
class cIDCode;
class cTranslate;
struct ObjectMessage;

class StationServer : public QObject {
    Q_OBJECT
public:
    static constexpr int SlotCount = 8;
    // A client's frame may carry at most this much.
    static constexpr size_t DefaultMaxFrameFromClient = size_t(64) << 20;
    // A slot whose unsent output passes this is dropped as not reading.
    static constexpr size_t DefaultMaxUnsentToClient = size_t(64) << 20;

    StationServer();
    ~StationServer() override;

    // Listens on every address at Port (0: a port of the system's choosing).
    // False, with ErrorString(), when that failed. Logs a warning when
    // ClientAddresses lets every address in.
    bool Listen(int32_t Port);
    int32_t ListeningPort() const;
    const std::string& ErrorString() const { return m_error; }
    // Closes every slot and the listener.
    void Close();

    // ---- slots --------------------------------------------------------------
    bool IsConnected(int Index) const;
    int16_t CountConnected() const;
    std::string RemoteHostIP(int Index) const;
    VbDate LastReceiveTime(int Index) const;
    void SetLastReceiveTime(int Index, VbDate Time);
    // The level of the slot's last accepted login; 0 when none.
    int32_t LoginLevel(int Index) const;
    // Drops the client of the slot (no Close log line: the caller logs why).
    void CloseSlot(int Index);
    // Bytes handed to the slot and not yet taken by the system.
    size_t Unsent(int Index) const;

    // ---- sending --------------------------------------------------------------
    // Mode 2: every slot; 3: every slot but ClientIndex; otherwise ClientIndex.
    void NetworkServerSend(int16_t Mode, int16_t ClientIndex, int MsgType, std::string_view Payload);
    void SendAlarmToClients(int16_t Mode, int16_t ClientIndex, const cAlarm& Alarm, int MsgType);
    void SendIDCodeStateToClients(int16_t Mode, int16_t ClientIndex, const cTranslate& Translation,
                                  const cIDCode& IdCode);
    // SETSERVICEMODE with the object's present mode and period, to all.
    void SendServiceModeToClients(const cTranslate& Translation, const cIDCode& IdCode);
    // RESETALIVETESTTIMER naming the object, to all (after its alive tests
    // were restarted on the server).
    void SendAliveTestResetToClients(const cTranslate& Translation, const cIDCode& IdCode);
    // After the translations were reloaded: REMOVEPORTTREE, REMOVETRANSLATIONS,
    // every translation and the tree to each connected slot in turn.
    void ResendTranslationsToClients();
    // Shut-down: SERVERISSHUTTINGDOWN to every client, a wait of at most
    // 2000 ms (events processed) until each send is complete, then every slot
    // closed.
    void SendFarewell();

    // Limits; tests and benchmarks may lower them.
    size_t MaxFrameFromClient = DefaultMaxFrameFromClient;
    size_t MaxUnsentToClient = DefaultMaxUnsentToClient;

signals:
    // A client was admitted, refused or left (the main window's caption).
    void ClientsChanged();

private:
    struct Slot {
        QTcpSocket* socket = nullptr;
        FrameCutter cutter;
        VbDate lastReceive = 0;
        int32_t level = 0;
        // The name the last accepted login gave ("" with level 0).
        std::string user;
        std::string ip;
        uint64_t generation = 0;
        // A login from an address with recent failures waits before it is
        // checked; the slot's later frames wait behind it.
        bool paused = false;
        std::string delayedLogin;
    };

    // The slot while it still holds the connection of that generation; null
    // once the client has left (a socket's late signal then does nothing).
    Slot* liveSlot(int index, uint64_t generation);
    void onNewConnection();
    void onReadyRead(int index, uint64_t generation);
    void onDisconnected(int index, uint64_t generation);
    void onError(int index, uint64_t generation);
    void handleFrames(int index);
    void handleFrame(int index, int type, const std::string& payload);
    void releaseSlot(int index, bool graceful);
    void sendToSlot(int index, std::string_view bytes);
    // The level check of a request that changes something; logs a refusal.
    bool levelAllows(int index, int32_t needed, int type, std::string_view what);
    void logRefusal(int index, int type, std::string_view what, std::string_view reason);

    // Requests (ServerRequests.cpp).
    void handleOldEvent(int index, const std::string& payload);
    // Decodes an object message, checks the level and finds the object;
    // false when the request ends there.
    bool objectRequest(int index, int type, const std::string& payload, std::shared_ptr<cTranslate>& translation,
                       std::shared_ptr<cIDCode>& object, ObjectMessage& message);
    void handleResetAliveTestTimer(int index, const std::string& payload);
    void handleSetServiceMode(int index, const std::string& payload);
    void handleSendToNimbus(int index, const std::string& payload);
    void handleLogin(int index, const std::string& payload);
    void handleLogout(int index);
    void handleFileRequest(int index, int type, const std::string& payload);
    // Milliseconds a login from this address waits before it is checked.
    int loginDelayMs(const std::string& ip);
    void noteLoginResult(const std::string& ip, bool accepted);

    std::unique_ptr<QTcpServer> m_listener;
    std::array<Slot, SlotCount> m_slots;
    uint64_t m_nextGeneration = 1;
    std::string m_error;
    struct Failures {
        int count = 0;
        int64_t lastMs = 0;
    };
    std::map<std::string, Failures> m_loginFailures;
    std::set<std::string> m_plainPasswordWarned;
};

// Whether ClientAddresses admits a client at Address (dotted form): "*"
// admits every address; otherwise the entries separated by "," are compared
// exactly as written (no blanks removed, no names looked up), and the list
// ends at its first empty entry.
bool ClientAddressAllowed(std::string_view List, std::string_view Address);

// The program's server; none unless StartStationServer made it.
StationServer* stationServer();
// Makes the program's server and lets it listen on Port; false (and no
// server) when listening failed.
bool StartStationServer(int32_t Port);
// Why the last StartStationServer could not listen.
const std::string& StationServerListenError();
// Closes the program's server and lets it go.
void StopStationServer();

} // namespace orvane
