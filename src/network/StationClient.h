#pragma once
// A client station's link to its server: one TCP connection on which the
// client sends its requests and changes and receives the server's
// translations, alarms and replies.
//
// Requests wait for their reply while the station's events go on (server
// messages, timers, operator input, further requests inside the wait). The
// server answers the requests of one connection in the order they came, so
// the client keeps its outstanding requests in order and gives each reply
// to the oldest request still waiting for a reply of that kind; every
// request has its own result and its own time-out, and a request that timed
// out keeps its place until its late reply has gone by, so that reply never
// lands in a later request.
//
// The operator's login belongs to the connection: the server gives each new
// connection no user (level 0). The client keeps the last login its operator
// sent (the password in memory only, never written or logged), shows the
// operator logged out as soon as a new connection is made, sends that login
// again after a reconnect and waits for the answer before the reconnect is
// done. Its level is therefore always the one the server judges its changes
// by, and a change its level does not allow is not sent at all (SendChange).
//
// What the client does with each server message (translations, the tree,
// alarms and their reactions, the login state, the farewell) is in
// ClientMessages.cpp. The program has one client (stationClient()); start-up
// makes it with StartStationClient when the station is a network client.
#include "network/StationFiles.h"
#include "network/StationProtocol.h"
#include "platform/OleDate.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QTcpSocket;

namespace orvane {

class cAlarm;

// What the client asks of the station's windows. The widgets install their
// own (SetClientWindows); the base serves a station without windows.
class ClientWindows {
public:
    virtual ~ClientWindows() = default;
    // The editing commands, the login and logout items and the toolbar as
    // UserLevel allows them.
    virtual void SetEditButtonsByUserLevel() {}
    // The login window (the File menu's login command).
    virtual void OpenLoginBox() {}
    // The main window's layout after the link was lost.
    virtual void CalcVisibility() {}
    // The standard message box with an OK button (icon 16 critical, 48
    // exclamation); returns once it is closed. The base shows nothing: the
    // caller logs the text as well.
    virtual void ShowMessage(const std::string& Text, int Icon);
    // The reconnect window, modal: retries every NetworkReconnectInterval
    // and returns once it is closed (reconnected, shut-down chosen, or its
    // close box). The base retries the same way without a window.
    virtual void ShowReconnectWindow();
};

// The installed windows; the base when none is installed.
ClientWindows& clientWindows();
void SetClientWindows(std::shared_ptr<ClientWindows> Windows);

class StationClient : public QObject {
    Q_OBJECT
public:
    // A connect that neither succeeds nor fails ends after this long.
    static constexpr int ConnectLimitMs = 30000;
    // The interval of the main window's fast timer, added to NetworkTimeout
    // for every request.
    static constexpr int TimerIntervalMs = 100;

    StationClient(std::string Host, int32_t Port);
    ~StationClient() override;

    // ---- connection -----------------------------------------------------------
    // Empties the alarm collection and both alarm lists, closes the
    // connection and connects again; waits until connected, refused, or
    // ConnectLimitMs. Sets NetworkDisconnected and the caption; true when
    // connected.
    bool ClearAlarmsAndReconnect();
    bool IsConnected() const;
    // The address of this end of the connection ("" when not connected).
    std::string LocalAddress() const;
    // Closes the connection without any report (the program's end).
    void Close();
    const std::string& Host() const { return m_host; }
    int32_t Port() const { return m_port; }

    // ---- sending ---------------------------------------------------------------
    // One message to the server. False when the connection is not open:
    // the first such failure logs text 1062 and marks the server lost.
    bool NetworkClientSend(int MsgType, std::string_view Payload);
    // A change (OLDEVENT, SETSERVICEMODE, RESETALIVETESTTIMER, SENDTONIMBUS,
    // WRITETEXTFILE) that needs a login of level Needed at the server: not
    // sent at all while the operator's level is lower (the caller tells the
    // operator, see foundation/ChangeLevels.h). False when it was not sent.
    bool SendChange(int MsgType, std::string_view Payload, int16_t Needed);

    struct Reply {
        std::string Text;     // READTEXTFILE, READBINARYFILE
        VbDate FileTime = 0;  // FILEDATETIMESTAMP
        std::string Files;    // SCANFORFILES
        int32_t Version = 0;  // NETWORK_PROTOCOLVERSION
    };
    // A request and its reply, waiting at most NetworkTimeout + 100 ms. True
    // with the reply in Out; false when it could not be sent, the connection
    // closed meanwhile, or the time ran out (the first time-out logs text
    // 1062 and marks the server lost). The station's reply variables
    // (NetworkReplyText, ServerProtocolVersion) get this request's reply.
    bool NetworkRequest(int MsgType, std::string_view Payload, Reply* Out = nullptr);

    // ---- joining ------------------------------------------------------------------
    // The log line of a connection made: local address, text 1076, server.
    void LogConnected();
    // Clears ServerProtocolVersion and asks for it; true when it is the
    // version this station speaks.
    bool CheckProtocolVersion();
    // The text of a version mismatch.
    static std::string OtherVersionText(int32_t Version);
    // Drops the translations and the tree and fetches them again, selecting
    // the node selected before by its text.
    void ReloadInitialDataFromServer();
    // Every alarm of the server as INITIALEVENT, then CLOSEPENDING.
    void RequestAllEvents();
    // LOGIN with AutoLoginUserName and AutoLoginPassword when both are set.
    void SendAutoLogin();
    // LOGIN and LOGOUT; the server's reply sets the user. The login is kept
    // to be sent again after a reconnect (even when it could not be sent
    // now); it is forgotten when the server refuses it or the operator logs
    // out.
    bool SendLogin(const std::string& User, const std::string& Password);
    bool SendLogout();
    // True while a login is kept to be sent again after a reconnect.
    bool HasLoginToRestore() const { return m_lastLogin != nullptr; }

    // ---- after the server was lost ------------------------------------------------------
    enum class ReconnectResult { NotConnected, Rejoined, OtherVersion };
    // One attempt of the reconnect window: connect; once connected call
    // Connected (the window hides), log, check the version, send the
    // operator's last login again (or else the automatic login), fetch the
    // translations and all alarms again, and wait for the login's answer
    // (NetworkTimeout + 100 ms from the LOGIN). Without an answer in that
    // time the operator is shown logged out, the login window opens when
    // ViewLoginFormAutomatically asks for it, and the server is not counted
    // as lost: a late answer still logs the operator in. Another version is
    // shown and logged and sets QuitAfterDisconnect.
    ReconnectResult Reconnect(const std::function<void()>& Connected = {});
    // End the program instead of reconnecting.
    bool QuitAfterDisconnect = false;
    // The reconnect window's blink state and the time since its last
    // attempt; kept from one opening of the window to the next.
    bool BlinkOn = false;
    int32_t ReconnectElapsed = 0;
    // One second of the reconnect window's timer: true when an attempt is
    // due (ReconnectElapsed is then 0 again).
    bool ReconnectTick(int32_t IntervalMs);

    // ---- fast timer -----------------------------------------------------------------------
    // Keep-alive: every NetworkKeepAliveInterval ms of timer ticks, KEEPALIVE.
    void KeepAliveTick(int32_t IntervalMs);
    int32_t KeepAliveElapsed = 0;

    // Ends the program after the server's farewell once the current event
    // is done (installed by start-up; unset does nothing). EndRequested is
    // set first: the fast timer then leaves the lost server alone.
    std::function<void()> EndProgram;
    bool EndRequested = false;

    // Full path of the tree node selected when REMOVEPORTTREE cleared the
    // tree; never cleared.
    std::string LastSelectedTreePath;

private:
    struct Login {
        std::string user;
        std::string password;
    };
    // A LOGIN sent on this connection whose answer has not come; the server
    // answers the logins of a connection in the order they came.
    struct PendingLogin {
        std::shared_ptr<const Login> login;
        bool answered = false;
        bool failed = false;  // the connection closed first
    };
    struct Pending {
        int replyType = -1;
        bool done = false;
        bool failed = false;     // the connection closed first
        bool abandoned = false;  // timed out: its reply is dropped when it comes
        Reply reply;
    };

    void onReadyRead(uint64_t generation);
    void onClosed(uint64_t generation, bool error);
    // Reads what the socket holds and handles every complete frame.
    void pump();
    void handleFrames();
    void handleFrame(int type, const std::string& payload);
    // Drops the connection's state: buffer, outstanding requests.
    void dropConnection();
    // The first failure of a link that was up: text 1062 (with a detail),
    // NetworkDisconnected, the main window's layout.
    void markLost(const std::string& detail);
    void deliverReply(int type, const std::string& payload);
    // The time a request waits for its reply.
    static int64_t requestLimitMs();

    // Login state (ClientMessages.cpp and StationClient.cpp).
    std::shared_ptr<PendingLogin> sendLogin(std::shared_ptr<const Login> login);
    // The last login (or the automatic one) sent again on a new connection;
    // none when there is nothing to send.
    std::shared_ptr<PendingLogin> sendLoginAgain();
    // Waits until the login is answered, the connection closes or the
    // deadline; without an answer shows the operator logged out.
    void awaitLoginAnswer(const PendingLogin& login, int64_t deadlineMs);
    // A LOGIN (accepted) or LOGOUT answer: the oldest login waiting for one
    // is answered, and the kept login follows what the server now holds.
    void loginAnswered(bool accepted);
    // A new connection has no user yet.
    void startLoggedOut();
    // Level 0, no user, the commands and caption to match, and the login
    // window when ViewLoginFormAutomatically asks for it.
    void showLoggedOut();

    // Server messages (ClientMessages.cpp).
    void onTranslation(const std::string& payload);
    void onPortTree(const std::string& payload);
    void onAlarm(int type, const std::string& payload);
    void onRemovePortTree();
    void onRemoveTranslations();
    void onResetAliveTestTimer(const std::string& payload);
    void onSetServiceMode(const std::string& payload);
    void onUpdateIDCode(const std::string& payload);
    void onLogin(const std::string& payload);
    void onLogout();
    void onServerShuttingDown();

    std::string m_host;
    int32_t m_port;
    QTcpSocket* m_socket = nullptr;
    uint64_t m_generation = 0;
    bool m_closedReported = false;
    FrameCutter m_cutter;
    std::deque<std::shared_ptr<Pending>> m_pending;
    std::deque<std::shared_ptr<PendingLogin>> m_logins;
    int m_logoutsAwaiting = 0;
    std::shared_ptr<const Login> m_lastLogin;
};

// The program's client; none unless StartStationClient made it.
StationClient* stationClient();
// Makes the program's client for the server at Host:Port (not connected
// yet) and returns it.
StationClient& StartStationClient(const std::string& Host, int32_t Port);
// Closes the program's client and lets it go.
void StopStationClient();

// The server's files as the detail windows and editors reach them on a
// client: every read, write, time, folder, list and paging line is a
// request or message to the server.
//
// Writes and pages are changes: at a login level the server would refuse
// (LevelToWrite, ChangeLevel::Operator) they are not sent and return false.
class ClientStationFiles : public StationFiles {
public:
    std::string ReadTextFile(const std::string& Path) override;
    // Nothing when the server did not answer.
    std::optional<std::string> FetchTextFile(const std::string& Path) override;
    bool WriteTextFile(const std::string& Path, std::string_view Text) override;
    VbDate FileTime(const std::string& Path) override;
    // Every time the server reports other than Stamp; nothing to ask when
    // the server did not answer (a save could not reach it either).
    bool ChangedSince(const std::string& Path, VbDate Stamp) override;
    std::string ReadBinaryFile(const std::string& Path) override;
    std::optional<VbDate> FetchFileTime(const std::string& Path) override;
    // Asks only at a level that may make a folder (1): the comment window
    // of an operator who is not logged in reads, but makes no folder.
    void MakeDir(const std::string& Path) override;
    std::string ScanForFiles(const std::string& Pattern) override;
    bool SendToNimbus(std::string_view Line) override;
    bool IsRemote() const override { return true; }
};

// Installs the program's client into the station: the server's files for
// the windows (ClientStationFiles), the server's settings files
// (ReadTextFileFromServer) and an operator's alarm changes
// (SendChangedAlarmToServer).
void InstallClientStationHooks();

} // namespace orvane
