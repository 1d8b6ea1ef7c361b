#pragma once
// The server station: a listener on NetworkPort and eight client slots. It
// admits client stations by ClientAddresses, cuts their frames, answers
// their requests (initial data, all alarms, protocol version, remote files,
// changes, login) and passes every change made on the server on to them.
//
// Each slot remembers the user of its last accepted login (level 0 after a
// logout, a refused login and when the slot closes): requests that change
// something are served only at the level the client's own menus demand,
// and a refused request gets the reply a failure gets, with a log line
// bounded with all lines outside input causes (foundation/OutsideLines.h).
// A login accepted and every change a client's operator makes are written
// whole, whatever floods the log meanwhile; a refused login is bounded, its
// count naming each address with its number. The
// server stamps what a client changes with that user: an alarm's user field
// and the time it was acknowledged are the server's, and the log line of
// the change names the operator.
//
// A login's password check runs on one worker thread, so that it never holds
// up the station; its answer comes back through the event loop. The logins
// of one address are answered in their order, one check at a time; only the
// LOGIN answer waits for that, while the slot's other requests are answered
// in order as they come. Every other request is judged by the level the slot
// holds when it is handled. Whatever others send, an operator's login is
// answered within a few checks: the worker takes one login at a time, from
// the addresses in turn (round robin), so neither one address nor thousands
// keep another waiting; an address has at most one login waiting for a check
// (a newer login of the address stands for the one before, which is refused
// in its turn unchecked); a login its address's throttle would hold back is
// refused at once, unchecked; and no key is derived for a login whose
// connection has gone. Every login refused, checked or not, is written as a
// refused login (bounded, naming its address), even when its connection has
// gone; every login's end (LOGOUT, a connection closed or failed, a client
// dropped for its silence or by the server) is written as the operator's,
// naming the address and the user.
//
// The server works on the clients' requests in turns of the event loop: in
// each turn every slot with requests waiting gets a bounded share of time,
// one slot after the other, so that a client that asks much (all alarms, a
// large map, a long file list, thousands of alarm changes in one message)
// never holds up a receiver's acknowledgement or another client. Requests of
// one slot are handled in the order they came, and the next one only once
// the answers before it are on their way: an answer goes out as the client
// takes it (maps and texts read from their files a piece at a time, all
// alarms and the initial data from the one copy made for every client since
// the last change), so what waits unsent for a client stays bounded. A
// client that takes nothing while alarms and changes pile up for it is
// dropped once they pass MaxUnsentToClient. A stop ends the work between two
// turns.
//
// A client station sends a request as soon as it is connected and each
// message whole at the speed of a network: a connection that has sent no
// whole message within NetworkTimeout of connecting is closed; so is one that
// has not logged in and has not sent the rest of a message within
// NetworkTimeout of its first byte, or announces more than 64 KiB; after a
// login, a message may take as long as its bytes keep coming, each within
// NetworkTimeout of the one before. A save (WRITETEXTFILE) whose message the
// server did not get whole is logged with the file and the operator. When
// all eight slots hold clients that have sent a whole message, a new
// connection is refused. When some have not, a new connection from an
// admitted address waits
// (MaxWaitingConnections of them at most; when more come, the oldest of the
// address with the most waiting is closed) until its
// first whole message has come: then it takes the slot of the oldest
// connection that has not yet sent one (what waits in their sockets read
// first), or is refused when every client has. Connections that never send
// a whole message thus neither keep a client station out nor push it out.
// Every line about a connection goes through the program's ConnectionLog.
//
// One server per program (stationServer()); start-up makes it with
// StartStationServer when the station is a network server.
#include "network/ClientOutput.h"
#include "network/ConnectionLog.h"
#include "network/LoginThrottle.h"
#include "network/SharedAnswers.h"
#include "network/StationProtocol.h"
#include "platform/OleDate.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

class QTcpSocket;
class QThreadPool;
class QTimer;

namespace orvane {

class IncomingConnection;
class TcpListener;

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
    // ... and at most this much before its login was accepted.
    static constexpr size_t DefaultMaxFrameBeforeLogin = size_t(64) << 10;
    // A slot whose alarms and changes waiting to be sent pass this is
    // dropped as not reading.
    static constexpr size_t DefaultMaxUnsentToClient = size_t(64) << 20;
    // Logins of one slot that may wait for their check.
    static constexpr size_t MaxWaitingLoginsPerSlot = 128;
    // Connections that may wait for a slot until their first message has
    // come (each holds a file descriptor); when more come, the oldest of the
    // address with the most of them goes.
    static constexpr size_t MaxWaitingConnections = 512;

    StationServer();
    ~StationServer() override;

    // Password checks still deriving their key, of every server: a server
    // that closes or goes does not wait for its check, whose answer then
    // goes nowhere.
    static int LoginChecksUnderWay();

    // Listens on every address at Port (0: a port of the system's choosing).
    // False, with ErrorString(), when that failed. Logs a warning when
    // ClientAddresses lets every address in.
    bool Listen(int32_t Port);
    // Connections wait in the system's queue while held.
    void HoldConnections(bool Held);
    int32_t ListeningPort() const;
    const std::string& ErrorString() const { return m_error; }
    // Closes every slot and the listener.
    void Close();

    // ---- slots --------------------------------------------------------------
    bool IsConnected(int Index) const;
    int16_t CountConnected() const;
    std::string RemoteHostIP(int Index) const;
    // When the client was last heard from (a message of its, or its taking
    // what it was sent); now while the station holds a request of the
    // client it has not answered yet (a login in line or under check, a
    // request worked on in slices): the client's silence is counted from
    // the answer.
    VbDate LastReceiveTime(int Index) const;
    void SetLastReceiveTime(int Index, VbDate Time);
    // The level of the slot's last accepted login; 0 when none.
    int32_t LoginLevel(int Index) const;
    // Logins waiting for their answer (checked or waiting to be), all slots.
    size_t LoginsWaiting() const;
    // Drops the client of the slot (no Close log line: the caller logs why;
    // How, said in the line of its login's end when it had one).
    void CloseSlot(int Index, const std::string& How = std::string());
    // Bytes waiting to be taken by the client: in the socket, and the
    // alarms and changes queued behind its answers.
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
    // Shut-down: SERVERISSHUTTINGDOWN to every client; once each has taken
    // what it was sent (or left), or FarewellMs have passed, every slot is
    // closed and Done is called, from the event loop (at once when no client
    // is connected). Nothing waits meanwhile: the sockets' progress drives
    // it. A client in the middle of an answer gets the notice after the frame
    // under way, instead of the rest of the answer.
    void SendFarewell(std::function<void()> Done);
    bool FarewellUnderWay() const { return bool(m_farewellDone); }
    static constexpr int FarewellMs = 2000;

    // Limits; tests and benchmarks may lower them.
    size_t MaxFrameFromClient = DefaultMaxFrameFromClient;
    size_t MaxFrameBeforeLogin = DefaultMaxFrameBeforeLogin;
    size_t MaxUnsentToClient = DefaultMaxUnsentToClient;
    // The lines about connections (the program's, shared with the paging
    // link).
    ConnectionLog& Connections() { return connectionLog(); }

signals:
    // A client was admitted, refused or left (the main window's caption).
    void ClientsChanged();

private:
    // A request worked on a slice at a time (a file list, a text's length):
    // true once it is done and its answer queued.
    using Job = std::function<bool(SliceBudget&)>;

    struct Slot {
        QTcpSocket* socket = nullptr;
        FrameCutter cutter;
        VbDate lastReceive = 0;
        int32_t level = 0;
        // The name and initials the last accepted login gave ("" with
        // level 0).
        std::string user;
        std::string initials;
        std::string ip;
        uint64_t generation = 0;
        // The client's last login was accepted (level 0 included), and the
        // user name it gave.
        bool loggedIn = false;
        std::string loginName;
        // How the connection ends, for the line of its login's end; empty:
        // the server closed it.
        std::string endedBy;
        // When the connection was accepted; whether a whole message has
        // come since; when the first byte of the message still incomplete
        // came (-1: none is); when the last byte came.
        int64_t acceptedMs = 0;
        bool wholeMessage = false;
        int64_t messageStartMs = -1;
        int64_t lastByteMs = 0;
        // Fires when the connection is due to have sent a whole message.
        QTimer* deadline = nullptr;
        // What waits to be sent, in order.
        ClientOutput out;
        // The request under way; the slot's later requests wait for it.
        Job job;
        // The client has gone: its whole requests are still handled (their
        // answers go nowhere), then the slot is free.
        bool ended = false;
        bool pumping = false;
        bool pumpAgain = false;
    };

    // A connection that came while every slot was taken: it waits here,
    // its bytes read as they come, until its first whole message has come
    // (then it takes a slot) or NetworkTimeout has passed (then it goes).
    struct Waiting {
        QTcpSocket* socket = nullptr;
        std::string ip;
        int64_t acceptedMs = 0;
        uint64_t id = 0;
        FrameCutter cutter;
    };

    // A login waiting for its check, in the line of its address; or a
    // logout that came after a login of its client still in the line, and
    // is done in its turn, so that the client's last request holds.
    struct WaitingLogin {
        int slot = 0;
        uint64_t generation = 0;
        std::string user;
        std::string password;
        bool logout = false;
        // A newer login of the address came: refused in its turn, unchecked.
        bool superseded = false;
    };
    struct LoginLine {
        std::deque<WaitingLogin> waiting;
        bool checking = false;
        // The client whose login is under check.
        int checkingSlot = -1;
        uint64_t checkingGeneration = 0;
        // The address waits in m_loginTurns for the worker.
        bool queued = false;
    };

    // ---- the slots (StationServer.cpp) ----
    // The slot while it still holds the connection of that generation; null
    // once the client has left (a socket's late signal then does nothing).
    Slot* liveSlot(int index, uint64_t generation);
    void releaseSlot(int index, bool graceful);
    // A request of the slot's client is in the station's hands, not answered
    // yet.
    bool holdsRequestOf(int index) const;

    // ---- admission (StationServerAdmission.cpp) ----
    void onNewConnection(IncomingConnection& incoming);
    int freeSlot() const;
    // A slot holds a connection that has sent no whole message yet.
    bool anySilentSlot() const;
    // Takes a connection into the slot, with what it has sent so far.
    void admit(int index, std::unique_ptr<QTcpSocket> socket, const std::string& ip, int64_t acceptedMs,
               FrameCutter cutter);
    // Connections waiting for a slot.
    void wait(IncomingConnection& incoming);
    std::deque<Waiting>::iterator findWaiting(uint64_t id);
    // The waiting connection to close for a new one.
    uint64_t crowdedWaiting() const;
    void onWaitingReadyRead(uint64_t id);
    void onWaitingGone(uint64_t id, bool failed);
    // Takes a waiting connection whose first whole message has come into a
    // slot, or refuses it when every client has sent one.
    void promote(uint64_t id);
    void closeWaiting(uint64_t id, const std::string& why, const std::string& detail = std::string());
    void onWaitingDeadline();
    void armWaitingDeadline();
    // The slot of the oldest connection that has sent no whole message yet,
    // once what waits in their sockets has been read; -1 when every client
    // has sent one.
    int quietestSlot();
    // Deadlines.
    // Whether what keeps the slot's next message from coming is the
    // server's: requests or bytes of the client it has not got to yet.
    bool waitsOnServer(const Slot& slot) const;
    // (Re)starts or stops the slot's deadline for its next whole message.
    void armDeadline(int index);
    void onDeadline(int index);
    // The login state that sets how long a frame of the client may be.
    void setLoggedIn(Slot& slot, bool loggedIn);
    int64_t messageBoundMs() const;

    // ---- turns and output (StationServerTurns.cpp) ----
    void onReadyRead(int index, uint64_t generation);
    // Takes what the socket holds into the slot's buffer, as far as the
    // buffer may hold while whole requests wait in it.
    void takeIntake(int index);
    void wantTurn();
    void runTurn();
    // Works on the slot's requests for its share of the turn; true when it
    // has more to do.
    bool serveSlot(int index);
    void handleFrame(int index, int type, const std::string& payload);
    // Queues a frame for the slot (Broadcast: counted against
    // MaxUnsentToClient) and hands the socket what it may take.
    void enqueue(int index, const std::shared_ptr<const std::string>& frame, bool broadcast);
    void pumpSlot(int index);
    void onBytesWritten(int index, uint64_t generation);

    // ---- lines about connections and refusals (StationServerLines.cpp) ----
    // Closes the slot with a line of the connection log.
    void closeSlotLogged(int index, const std::string& why, const std::string& detail = std::string());
    void onDisconnected(int index, uint64_t generation);
    void onError(int index, uint64_t generation);
    // The client has gone (closed or failed).
    void endSlot(int index);
    // A save whose message has not come whole when the slot goes.
    void logLostWrite(int index);
    // A request refused: a line outside input causes, of the client's
    // address.
    void logRefusal(int index, int type, std::string_view what, std::string_view reason);
    // A login refused: bounded like any refusal, and counted past the limit
    // of all by its address (as many as the login throttle keeps).
    void logRefusedLogin(const std::string& ip, std::string_view user);
    // "operator <name> (<initials>) of the client station <address>".
    std::string operatorOf(int index) const;

    // Requests (ServerRequests.cpp).
    // The level check of a request that changes something; logs a refusal.
    bool levelAllows(int index, int32_t needed, int type, std::string_view what);
    void handleOldEvent(int index, const std::string& payload);
    // Decodes an object message, checks the level and finds the object;
    // false when the request ends there.
    bool objectRequest(int index, int type, const std::string& payload, std::shared_ptr<cTranslate>& translation,
                       std::shared_ptr<cIDCode>& object, ObjectMessage& message);
    void handleResetAliveTestTimer(int index, const std::string& payload);
    void handleSetServiceMode(int index, const std::string& payload);
    void handleSendToNimbus(int index, const std::string& payload);
    void handleLogin(int index, const std::string& payload);
    // Answers what heads the address's line without a check (logouts,
    // logins refused unchecked) and puts the address in the worker's turns
    // when a login to check heads it.
    void advanceLoginLine(const std::string& ip);
    // Gives the worker the next login, from the address whose turn it is.
    void checkNextLogin();
    // The login's client is still there to take its answer.
    bool awaitsAnswer(const WaitingLogin& login);
    // A login refused, checked or not: answered when its client is still
    // there, and written as a refused login either way.
    void refuseLogin(const std::string& ip, const WaitingLogin& login);
    // The line of a login's end, the operator's: "<address> logged out user
    // '<name>'", with how it ended when not by LOGOUT.
    void logLoginEnd(const Slot& slot, const std::string& how);
    void loginChecked(const std::string& ip, const WaitingLogin& login, bool accepted, int32_t level,
                      const std::string& name, const std::string& initials, bool plain);
    void handleLogout(int index);
    void logOut(int index);
    void handleFileRequest(int index, int type, const std::string& payload);
    // The farewell's clients that have taken their notice or left; the end
    // of the farewell once all have, or at its deadline.
    void farewellProgress();
    void endFarewell();

    std::unique_ptr<TcpListener> m_listener;
    std::array<Slot, SlotCount> m_slots;
    // Oldest first.
    std::deque<Waiting> m_waiting;
    QTimer* m_waitingDeadline = nullptr;
    // The next turn, and the slot it starts with.
    QTimer* m_turn = nullptr;
    // The farewell under way: what follows it, the connections it waits for
    // (by generation; 0: none), and its deadline.
    std::function<void()> m_farewellDone;
    std::array<uint64_t, SlotCount> m_farewellFor{};
    QTimer* m_farewellDeadline = nullptr;
    int m_firstInTurn = 0;
    SharedAnswers m_answers;
    uint64_t m_nextGeneration = 1;
    std::string m_error;
    LoginThrottle m_loginThrottle;
    std::map<std::string, LoginLine> m_loginLines;
    // Addresses whose login waits for the worker, each once, in turn.
    std::deque<std::string> m_loginTurns;
    // The worker derives a key now (one login at a time).
    bool m_workerBusy = false;
    // This server among the live ones, which a check's answer, posted from
    // the deriving thread, finds it by; the checks begun before the last
    // Close answer nothing.
    uint64_t m_id = 0;
    uint64_t m_loginEpoch = 0;
    // The one thread that derives password keys, of every server: it
    // outlives them, so that none waits for it.
    static QThreadPool& loginCheckThread();
    static StationServer* liveServer(uint64_t Id);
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
// Client stations' connections wait untaken while held (the start holds
// them until the stored alarms are loaded); nothing when there is no server.
void HoldStationServerConnections(bool Held);
// Why the last StartStationServer could not listen.
const std::string& StationServerListenError();
// Closes the program's server and lets it go.
void StopStationServer();

} // namespace orvane
