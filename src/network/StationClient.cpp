#include "network/StationClient.h"

#include "alarms/AlarmViews.h"
#include "alarms/presentation/WindowServices.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/ChangeLevels.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "lists/TranslationTreeModel.h"
#include "network/StationRecords.h"
#include "platform/Cp1252.h"
#include "platform/SocketControl.h"
#include "platform/VbValue.h"
#include "platform/HoldWatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace orvane {

namespace {

std::unique_ptr<StationClient>& programClient()
{
    static std::unique_ptr<StationClient> client;
    return client;
}

std::shared_ptr<ClientWindows>& installedWindows()
{
    static std::shared_ptr<ClientWindows> windows = std::make_shared<ClientWindows>();
    return windows;
}

// The reply that ends a request of this type; -1 when none does (such a
// request waits for its whole time).
int replyTypeOf(int type)
{
    namespace M = StationMessage;
    switch (type) {
    case M::INITIALDATA:
    case M::ALLEVENTS:
        return M::CLOSEPENDING;
    case M::READTEXTFILE:
    case M::FILEDATETIMESTAMP:
    case M::SCANFORFILES:
    case M::READBINARYFILE:
    case M::NETWORK_PROTOCOLVERSION:
    case M::NETWORK_MAKEDIR:
        return type;
    default:
        return -1;
    }
}

// Runs the station's events until done() holds, the time is up or the
// station is ending. The timer wakes the wait when nothing else happens.
bool waitWithEvents(const std::function<bool()>& done, int64_t deadlineMs)
{
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (MonotonicMs() >= deadlineMs || station().ShuttingDown)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

// ---- windows ------------------------------------------------------------------

void ClientWindows::ShowMessage(const std::string&, int) {}

void ClientWindows::ShowReconnectWindow()
{
    StationClient* client = stationClient();
    if (!client)
        return;
    // The window's clock without the window: one tick a second, an attempt
    // every NetworkReconnectInterval.
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (!client->ReconnectTick(station().NetworkReconnectInterval))
            return;
        tick.stop();
        if (client->Reconnect() != StationClient::ReconnectResult::NotConnected) {
            loop.quit();
            return;
        }
        if (station().NetworkDisconnected && !station().ShuttingDown)
            tick.start();
        else
            loop.quit();
    });
    tick.start();
    loop.exec();
}

ClientWindows& clientWindows() { return *installedWindows(); }

void SetClientWindows(std::shared_ptr<ClientWindows> Windows)
{
    installedWindows() = Windows ? std::move(Windows) : std::make_shared<ClientWindows>();
}

// ---- connection ---------------------------------------------------------------------

StationClient::StationClient(std::string Host, int32_t Port) : m_host(std::move(Host)), m_port(Port) {}

StationClient::~StationClient() { dropConnection(); }

bool StationClient::IsConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

std::string StationClient::LocalAddress() const
{
    return IsConnected() ? DottedAddress(m_socket->localAddress()) : std::string();
}

void StationClient::Close() { dropConnection(); }

void StationClient::dropConnection()
{
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        // A handler further up the stack may still hold the socket.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    ++m_generation;
    m_cutter.Clear();
    for (const auto& p : m_pending)
        p->failed = true;
    m_pending.clear();
    // The server forgets the connection's login with it; the kept login
    // stays for the next connection.
    for (const auto& l : m_logins)
        l->failed = true;
    m_logins.clear();
    m_logoutsAwaiting = 0;
}

bool StationClient::ClearAlarmsAndReconnect()
{
    Station& st = station();
    st.AlarmCollection.clear();
    AlarmViews& views = alarmViews();
    views.ClearList(AlarmList::Unacked);
    views.ClearList(AlarmList::Acked);
    st.RefreshUnackedList = true;
    st.RefreshAckedList = true;
    st.RefreshListNumbers = true;

    dropConnection();
    m_socket = new QTcpSocket(this);
    const uint64_t generation = m_generation;
    m_closedReported = false;
    connect(m_socket, &QTcpSocket::readyRead, this, [this, generation] { onReadyRead(generation); });
    connect(m_socket, &QTcpSocket::disconnected, this, [this, generation] { onClosed(generation, false); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this, generation](QAbstractSocket::SocketError e) {
        // A server that closes the connection is the Close event, not an error.
        if (e != QAbstractSocket::RemoteHostClosedError)
            onClosed(generation, true);
    });
    m_socket->connectToHost(fromCp1252(m_host), quint16(std::clamp<int32_t>(m_port, 0, 65535)));

    // A connect of its own limit: a request to a host that never answers
    // would otherwise stay pending for minutes.
    waitWithEvents(
        [&] {
            return generation != m_generation || !m_socket ||
                   m_socket->state() == QAbstractSocket::ConnectedState ||
                   m_socket->state() == QAbstractSocket::UnconnectedState;
        },
        MonotonicMs() + ConnectLimitMs);
    const bool connected = generation == m_generation && IsConnected();
    if (connected) {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        startLoggedOut();
    } else if (generation == m_generation && m_socket) {
        // Still trying after the limit: given up, so it cannot connect later
        // behind the station's back.
        dropConnection();
    }
    KeepAliveElapsed = 0;
    st.NetworkDisconnected = !connected;
    windowServices().UpdateMainCaption();
    return connected;
}

void StationClient::onReadyRead(uint64_t generation)
{
    const HoldName holdName("station client message");
    // Inside a handler that waits, the socket announces no further data:
    // what arrives meanwhile is read by the waits themselves, and here once
    // the handlers have returned.
    while (generation == m_generation && m_socket) {
        pump();
        if (!m_socket || m_socket->bytesAvailable() <= 0)
            break;
    }
}

void StationClient::pump()
{
    if (!m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (!bytes.isEmpty())
        m_cutter.Append(std::string_view(bytes.constData(), size_t(bytes.size())));
    handleFrames();
}

void StationClient::handleFrames()
{
    const uint64_t generation = m_generation;
    FrameCutter::Frame frame;
    while (generation == m_generation) {
        const FrameCutter::Result r = m_cutter.Next(frame);
        if (r == FrameCutter::Result::NeedMore)
            return;
        if (r == FrameCutter::Result::Invalid) {
            // A length that cannot be valid: the stream cannot be stepped over.
            WriteLog("The server station sent a message that cannot be read; the connection was closed",
                     LogFailure, LogKind::Outside);
            dropConnection();
            Station& st = station();
            if (!st.NetworkDisconnected) {
                st.NetworkDisconnected = true;
                WriteLog(GetLanguageText(1062), LogFailure, LogKind::Station);
            }
            return;
        }
        LogNetworkTraffic(frame.Type, frame.Payload.size(), TrafficReceived);
        // A message whose handling fails costs that message only.
        try {
            handleFrame(frame.Type, frame.Payload);
        } catch (const std::exception& e) {
            WriteLog("A message of the server station could not be handled: " + StationMessageName(frame.Type) + " (" +
                         e.what() + ")",
                     LogFailure, LogKind::Outside);
        }
    }
}

void StationClient::onClosed(uint64_t generation, bool error)
{
    const HoldName holdName("station client closed");
    if (generation != m_generation || m_closedReported || !m_socket)
        return;
    m_closedReported = true;
    // What the server sent before it closed (its farewell) is handled first.
    pump();
    if (generation != m_generation || !m_socket)
        return;
    const std::string detail = error ? toCp1252(m_socket->errorString()) : std::string();
    dropConnection();
    Station& st = station();
    st.NetworkDisconnected = true;
    // The station's own end closes the link too; that is no failure.
    if (st.ShuttingDown)
        return;
    WriteLog(detail.empty() ? GetLanguageText(1062) : GetLanguageText(1062) + " (" + detail + ")",
             LogFailure, LogKind::Station);
}

void StationClient::markLost(const std::string& detail)
{
    Station& st = station();
    if (st.NetworkDisconnected || st.ShuttingDown)
        return;
    WriteLog(detail.empty() ? GetLanguageText(1062) : GetLanguageText(1062) + " (" + detail + ")",
             LogFailure, LogKind::Station);
    st.NetworkDisconnected = true;
    clientWindows().CalcVisibility();
}

// ---- sending ------------------------------------------------------------------------

bool StationClient::NetworkClientSend(int MsgType, std::string_view Payload)
{
    if (!IsConnected()) {
        markLost({});
        return false;
    }
    LogNetworkTraffic(MsgType, Payload.size(), TrafficSent);
    const std::string frame = EncodeFrame(MsgType, Payload);
    if (m_socket->write(frame.data(), qint64(frame.size())) != qint64(frame.size())) {
        markLost(toCp1252(m_socket->errorString()));
        return false;
    }
    // A change reaches the server at once, not at the next turn of the loop.
    m_socket->flush();
    return true;
}

bool StationClient::SendChange(int MsgType, std::string_view Payload, int16_t Needed)
{
    if (!ClientLevelAllows(Needed))
        return false;
    return NetworkClientSend(MsgType, Payload);
}

int64_t StationClient::requestLimitMs()
{
    return std::max<int32_t>(100, station().NetworkTimeout) + TimerIntervalMs;
}

bool StationClient::NetworkRequest(int MsgType, std::string_view Payload, Reply* Out)
{
    Station& st = station();
    if (MsgType == StationMessage::READTEXTFILE || MsgType == StationMessage::READBINARYFILE)
        st.NetworkReplyText.clear();
    auto request = std::make_shared<Pending>();
    request->replyType = replyTypeOf(MsgType);
    // In the queue before the send, so a reply handled at once finds it.
    m_pending.push_back(request);
    if (!NetworkClientSend(MsgType, Payload)) {
        std::erase(m_pending, request);
        return false;
    }
    const int64_t deadline = MonotonicMs() + requestLimitMs();
    waitWithEvents(
        [&] {
            pump();
            return request->done || request->failed;
        },
        deadline);
    if (request->done) {
        if (MsgType == StationMessage::READTEXTFILE || MsgType == StationMessage::READBINARYFILE)
            st.NetworkReplyText = request->reply.Text;
        if (MsgType == StationMessage::NETWORK_PROTOCOLVERSION)
            st.ServerProtocolVersion = request->reply.Version;
        if (Out)
            *Out = std::move(request->reply);
        return true;
    }
    if (request->failed || st.ShuttingDown)
        return false;  // the connection closed: its close was reported
    // Timed out. The request keeps its place until its reply has gone by.
    request->abandoned = true;
    if (request->replyType < 0)
        std::erase(m_pending, request);
    markLost({});
    return false;
}

void StationClient::deliverReply(int type, const std::string& payload)
{
    const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                 [type](const std::shared_ptr<Pending>& p) { return p->replyType == type; });
    if (it == m_pending.end())
        return;  // no request waits for it
    const std::shared_ptr<Pending> request = *it;
    m_pending.erase(it);
    if (request->abandoned)
        return;
    namespace M = StationMessage;
    PayloadReader in(payload);
    switch (type) {
    case M::READTEXTFILE:
    case M::READBINARYFILE:
        request->reply.Text = in.DecodeString32();
        break;
    case M::FILEDATETIMESTAMP:
        request->reply.FileTime = UnixTimeToDate(in.DecodeLong());
        break;
    case M::SCANFORFILES:
        request->reply.Files = in.DecodeString16();
        break;
    case M::NETWORK_PROTOCOLVERSION:
        request->reply.Version = in.DecodeLong();
        break;
    default:
        break;
    }
    if (!in.Ok())
        request->reply = Reply{};
    request->done = true;
}

// ---- joining ---------------------------------------------------------------------------

void StationClient::LogConnected()
{
    const Station& st = station();
    WriteLog(LocalAddress() + " " + GetLanguageText(1076) + " " + st.ServerAddress + ":" + Str(st.NetworkPort),
             LogNormal, LogKind::Station);
}

bool StationClient::CheckProtocolVersion()
{
    Station& st = station();
    // Cleared first: an unanswered request must not pass on the version an
    // earlier server gave.
    st.ServerProtocolVersion = 0;
    NetworkRequest(StationMessage::NETWORK_PROTOCOLVERSION, {});
    return st.ServerProtocolVersion == StationProtocolVersion;
}

std::string StationClient::OtherVersionText(int32_t Version)
{
    return "Server protocol version is " + Str(Version) + ", but we support version " + Str(StationProtocolVersion);
}

void StationClient::ReloadInitialDataFromServer()
{
    Station& st = station();
    TranslationTreeModel& tree = TranslationTree(st);
    AlarmViews& views = alarmViews();
    const TranslationTreeModel::Node* selected = tree.selectedNode();
    const std::string remembered = selected ? selected->text : std::string();
    const bool hadSelection = selected != nullptr;

    st.TranslationCollection.clear();
    views.ClearIDCodeList();
    tree.clear();

    NetworkRequest(StationMessage::INITIALDATA, {});

    st.CurrentTranslationName.clear();
    views.RepaintMainWindow();
    if (hadSelection) {
        for (int i = 0; i < tree.nodeCount(); ++i) {
            TranslationTreeModel::Node* node = tree.nodeAt(i);
            if (node->text != remembered)
                continue;
            tree.setSelectedNode(node);
            views.TranslationNodeClick(TranslationTreeModel::fullPath(node));
            break;
        }
    } else {
        st.CurrentTranslationName.clear();
        st.SelectedTranslation.reset();
    }
    st.SelectedIDCodeIndex = -1;
}

void StationClient::RequestAllEvents() { NetworkRequest(StationMessage::ALLEVENTS, {}); }

void StationClient::SendAutoLogin()
{
    const Station& st = station();
    if (!st.AutoLoginUserName.empty() && !st.AutoLoginPassword.empty())
        SendLogin(st.AutoLoginUserName, st.AutoLoginPassword);
}

bool StationClient::SendLogin(const std::string& User, const std::string& Password)
{
    return sendLogin(std::make_shared<const Login>(Login{User, Password})) != nullptr;
}

std::shared_ptr<StationClient::PendingLogin> StationClient::sendLogin(std::shared_ptr<const Login> login)
{
    // The operator's wish, also when the server cannot be told now: the
    // next connection logs in with it.
    m_lastLogin = login;
    std::string payload;
    AppendString16(payload, login->user);
    AppendString16(payload, login->password);
    if (!NetworkClientSend(StationMessage::LOGIN, payload))
        return nullptr;
    auto pending = std::make_shared<PendingLogin>();
    pending->login = std::move(login);
    m_logins.push_back(pending);
    return pending;
}

bool StationClient::SendLogout()
{
    m_lastLogin.reset();
    if (!NetworkClientSend(StationMessage::LOGOUT, {}))
        return false;
    ++m_logoutsAwaiting;
    return true;
}

std::shared_ptr<StationClient::PendingLogin> StationClient::sendLoginAgain()
{
    std::shared_ptr<const Login> login = m_lastLogin;
    const Station& st = station();
    if (!login && !st.AutoLoginUserName.empty() && !st.AutoLoginPassword.empty())
        login = std::make_shared<const Login>(Login{st.AutoLoginUserName, st.AutoLoginPassword});
    return login ? sendLogin(std::move(login)) : nullptr;
}

void StationClient::awaitLoginAnswer(const PendingLogin& login, int64_t deadlineMs)
{
    waitWithEvents(
        [&] {
            pump();
            return login.answered || login.failed;
        },
        deadlineMs);
    // A closed connection was reported as the server's loss.
    if (login.answered || login.failed || station().ShuttingDown)
        return;
    // The server may hold a login back (its throttle) while it answers
    // everything else: a slow answer is no lost server. Until it comes the
    // server's slot has no user, and neither has the client.
    WriteLog("The server station did not answer the login of user '" + LogSafe(login.login->user) +
                 "' in time; the operator is shown as not logged in until it does",
             LogWarning, LogKind::Station);
    showLoggedOut();
}

void StationClient::loginAnswered(bool accepted)
{
    std::shared_ptr<PendingLogin> answered;
    if (!accepted && m_logoutsAwaiting > 0) {
        --m_logoutsAwaiting;
    } else if (!m_logins.empty()) {
        answered = m_logins.front();
        m_logins.pop_front();
        answered->answered = true;
    }
    // A login sent since is the operator's newer wish; otherwise the kept
    // login is the one the server now holds.
    if (!m_logins.empty())
        return;
    if (!accepted)
        m_lastLogin.reset();
    else if (answered)
        m_lastLogin = answered->login;
}

void StationClient::startLoggedOut()
{
    Station& st = station();
    if (st.UserLevel == 0 && st.LoggedInUserName.empty() && st.LoggedInUserInitials.empty())
        return;
    st.UserLevel = 0;
    st.LoggedInUserName.clear();
    st.LoggedInUserInitials.clear();
    clientWindows().SetEditButtonsByUserLevel();
}

// ---- after the server was lost ----------------------------------------------------------

StationClient::ReconnectResult StationClient::Reconnect(const std::function<void()>& Connected)
{
    if (!ClearAlarmsAndReconnect())
        return ReconnectResult::NotConnected;
    if (Connected)
        Connected();
    LogConnected();
    if (!CheckProtocolVersion()) {
        const std::string text = OtherVersionText(station().ServerProtocolVersion);
        clientWindows().ShowMessage(text, 16);
        WriteLog(text, LogFailure, LogKind::Station);
        QuitAfterDisconnect = true;
        return ReconnectResult::OtherVersion;
    }
    // The server checks the login while it answers the requests below; the
    // reconnect ends once it has answered, so that nothing the operator
    // changes goes out before the login is back.
    const std::shared_ptr<PendingLogin> login = sendLoginAgain();
    const int64_t loginDeadline = MonotonicMs() + requestLimitMs();
    ReloadInitialDataFromServer();
    RequestAllEvents();
    if (login)
        awaitLoginAnswer(*login, loginDeadline);
    return ReconnectResult::Rejoined;
}

bool StationClient::ReconnectTick(int32_t IntervalMs)
{
    ReconnectElapsed += 1000;
    if (ReconnectElapsed < IntervalMs)
        return false;
    ReconnectElapsed = 0;
    return true;
}

void StationClient::KeepAliveTick(int32_t IntervalMs)
{
    const Station& st = station();
    if (st.NetworkKeepAliveInterval <= 0)
        return;
    KeepAliveElapsed += IntervalMs;
    if (KeepAliveElapsed < st.NetworkKeepAliveInterval)
        return;
    NetworkClientSend(StationMessage::KEEPALIVE, {});
    KeepAliveElapsed = 0;
}

// ---- the program's client ------------------------------------------------------------------

StationClient* stationClient() { return programClient().get(); }

StationClient& StartStationClient(const std::string& Host, int32_t Port)
{
    StopStationClient();
    programClient() = std::make_unique<StationClient>(Host, Port);
    return *programClient();
}

void StopStationClient()
{
    if (!programClient())
        return;
    programClient()->Close();
    // A wait of the client may still be on the stack (a stop during a
    // request): the object goes once control is back in the event loop.
    programClient().release()->deleteLater();
}

// ---- the server's files ------------------------------------------------------------------------

namespace {

bool request(int type, const std::string& path, StationClient::Reply& reply)
{
    StationClient* c = stationClient();
    return c && c->NetworkRequest(type, EncodeString16(path), &reply);
}

} // namespace

std::string ClientStationFiles::ReadTextFile(const std::string& Path)
{
    StationClient::Reply r;
    return request(StationMessage::READTEXTFILE, Path, r) ? r.Text : std::string();
}

std::optional<std::string> ClientStationFiles::FetchTextFile(const std::string& Path)
{
    StationClient::Reply r;
    if (!request(StationMessage::READTEXTFILE, Path, r))
        return std::nullopt;
    return std::move(r.Text);
}

bool ClientStationFiles::WriteTextFile(const std::string& Path, std::string_view Text)
{
    StationClient* c = stationClient();
    if (!c)
        return false;
    std::string payload;
    AppendString16(payload, Path);
    AppendString32(payload, Text);
    return c->SendChange(StationMessage::WRITETEXTFILE, payload, LevelToWrite(Path));
}

VbDate ClientStationFiles::FileTime(const std::string& Path) { return FetchFileTime(Path).value_or(0.0); }

std::optional<VbDate> ClientStationFiles::FetchFileTime(const std::string& Path)
{
    StationClient::Reply r;
    if (!request(StationMessage::FILEDATETIMESTAMP, Path, r))
        return std::nullopt;
    return r.FileTime;
}

bool ClientStationFiles::ChangedSince(const std::string& Path, VbDate Stamp)
{
    StationClient::Reply r;
    return request(StationMessage::FILEDATETIMESTAMP, Path, r) && r.FileTime != Stamp;
}

std::string ClientStationFiles::ReadBinaryFile(const std::string& Path)
{
    StationClient::Reply r;
    return request(StationMessage::READBINARYFILE, Path, r) ? r.Text : std::string();
}

void ClientStationFiles::MakeDir(const std::string& Path)
{
    if (!ClientLevelAllows(ChangeLevel::Operator))
        return;
    StationClient::Reply r;
    request(StationMessage::NETWORK_MAKEDIR, Path, r);
}

std::string ClientStationFiles::ScanForFiles(const std::string& Pattern)
{
    StationClient::Reply r;
    return request(StationMessage::SCANFORFILES, Pattern, r) ? r.Files : std::string();
}

bool ClientStationFiles::SendToNimbus(std::string_view Line)
{
    StationClient* c = stationClient();
    return c && c->SendChange(StationMessage::SENDTONIMBUS, EncodeString16(Line), ChangeLevel::Operator);
}

void InstallClientStationHooks()
{
    Station& st = station();
    st.ReadTextFileFromServer = [](const std::string& file) {
        StationClient::Reply r;
        return request(StationMessage::READTEXTFILE, file, r) ? r.Text : std::string();
    };
    st.SendChangedAlarmToServer = [](cAlarm& alarm) {
        StationClient* c = stationClient();
        return c && c->SendChange(StationMessage::OLDEVENT, NetworkAlarmRecord(alarm), ChangeLevel::Operator);
    };
    SetStationFiles(std::make_shared<ClientStationFiles>());
}

} // namespace orvane
