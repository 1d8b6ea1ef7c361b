#include "network/StationServer.h"

#include "alarms/cAlarm.h"
#include "alarms/cTranslate.h"
#include "foundation/Station.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "lists/TranslationTreeModel.h"
#include "network/RemoteFiles.h"
#include "network/StationRecords.h"
#include "platform/SocketControl.h"
#include "platform/TcpListener.h"
#include "platform/VbValue.h"
#include "platform/HoldWatch.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace orvane {

namespace {

std::unique_ptr<StationServer>& programServer()
{
    static std::unique_ptr<StationServer> server;
    return server;
}

// How soon a deadline is looked at again when the client's bytes wait to
// be read.
constexpr int kLookAgainMs = 20;

void appendLoggedFrame(std::string& batch, int type, std::string_view payload)
{
    AppendFrame(batch, type, payload);
    LogNetworkTraffic(type, payload.size(), TrafficSent);
}

} // namespace

StationServer::StationServer()
{
    // One password check at a time, off the station's thread.
    m_loginWorker.setMaxThreadCount(1);
    for (int i = 0; i < SlotCount; ++i) {
        QTimer* deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, i] { onDeadline(i); });
        m_slots[size_t(i)].deadline = deadline;
    }
}

StationServer::~StationServer() { Close(); }

bool StationServer::Listen(int32_t Port)
{
    // Clients must find the server on the port they were told: a number
    // that names no fixed port (0 would be one of the system's choosing)
    // opens nothing.
    m_error = FixedPortNumberProblem(Port);
    if (!m_error.empty())
        return false;
    auto listener = std::make_unique<TcpListener>([this](IncomingConnection& c) { onNewConnection(c); });
    if (!listener->Listen(QHostAddress::Any, quint16(Port))) {
        m_error = listener->ErrorString();
        return false;
    }
    m_listener = std::move(listener);
    ResetProtocolCutReports();
    if (station().ClientAddresses == "*")
        WriteLog("ClientAddresses is \"*\": client stations are admitted from every address", LogWarning);
    return true;
}

int32_t StationServer::ListeningPort() const
{
    return m_listener && m_listener->IsListening() ? m_listener->Port() : 0;
}

void StationServer::Close()
{
    // A check under way ends first (it takes a fraction of a second); its
    // answer, posted to this server, is dropped with it.
    m_loginWorker.clear();
    m_loginWorker.waitForDone();
    m_loginLines.clear();
    for (int i = 0; i < SlotCount; ++i)
        releaseSlot(i, false);
    if (m_listener) {
        m_listener->Close();
        m_listener.reset();
    }
    m_connectionLog.Flush();
}

// ---- slots ------------------------------------------------------------------

bool StationServer::IsConnected(int Index) const
{
    return Index >= 0 && Index < SlotCount && m_slots[size_t(Index)].socket &&
           m_slots[size_t(Index)].socket->state() == QAbstractSocket::ConnectedState;
}

int16_t StationServer::CountConnected() const
{
    int16_t n = 0;
    for (int i = 0; i < SlotCount; ++i)
        if (IsConnected(i))
            ++n;
    return n;
}

std::string StationServer::RemoteHostIP(int Index) const
{
    return Index >= 0 && Index < SlotCount ? m_slots[size_t(Index)].ip : std::string();
}

VbDate StationServer::LastReceiveTime(int Index) const
{
    return Index >= 0 && Index < SlotCount ? m_slots[size_t(Index)].lastReceive : 0;
}

void StationServer::SetLastReceiveTime(int Index, VbDate Time)
{
    if (Index >= 0 && Index < SlotCount)
        m_slots[size_t(Index)].lastReceive = Time;
}

int32_t StationServer::LoginLevel(int Index) const
{
    return Index >= 0 && Index < SlotCount ? m_slots[size_t(Index)].level : 0;
}

size_t StationServer::LoginsWaiting() const
{
    size_t n = 0;
    for (const auto& [ip, line] : m_loginLines)
        n += line.waiting.size() + (line.checking ? 1 : 0);
    return n;
}

size_t StationServer::Unsent(int Index) const
{
    return IsConnected(Index) ? size_t(m_slots[size_t(Index)].socket->bytesToWrite()) : 0;
}

void StationServer::CloseSlot(int Index)
{
    if (Index < 0 || Index >= SlotCount || !m_slots[size_t(Index)].socket)
        return;
    releaseSlot(Index, false);
    emit ClientsChanged();
}

void StationServer::releaseSlot(int index, bool graceful)
{
    Slot& slot = m_slots[size_t(index)];
    // Refusals held back for the client's log line are told before it goes,
    // however it goes.
    if (slot.socket)
        flushHeldRefusals(index);
    QTcpSocket* s = slot.socket;
    slot.socket = nullptr;
    slot.cutter.Clear();
    slot.level = 0;
    slot.user.clear();
    slot.initials.clear();
    slot.loggedIn = false;
    slot.wholeMessage = false;
    slot.messageStartMs = -1;
    slot.deadline->stop();
    slot.refusalLoggedMs = -1;
    slot.heldRefusals = 0;
    slot.lastHeldRefusal.clear();
    slot.refusalTimerArmed = false;
    // Its logins that wait are not checked (one under way still counts
    // against the address).
    const auto line = m_loginLines.find(slot.ip);
    if (line != m_loginLines.end()) {
        LoginLine& l = line->second;
        std::erase_if(l.waiting, [&](const WaitingLogin& w) { return w.slot == index && w.generation == slot.generation; });
        if (l.waiting.empty() && !l.checking && !l.timerArmed)
            m_loginLines.erase(line);
    }
    slot.generation = 0;
    if (!s)
        return;
    disconnect(s, nullptr, this, nullptr);
    if (graceful && s->state() == QAbstractSocket::ConnectedState) {
        // What is still to be sent goes out before the connection closes.
        RetireTcpSocket(std::unique_ptr<QTcpSocket>(s));
        return;
    }
    s->abort();
    s->deleteLater();
}

bool ClientAddressAllowed(std::string_view List, std::string_view Address)
{
    if (List == "*")
        return true;
    for (int i = 0;; ++i) {
        const std::string entry = GetField(List, i, ",");
        if (entry.empty())
            return false;
        if (entry == Address)
            return true;
    }
}

void StationServer::onNewConnection(IncomingConnection& incoming)
{
    const HoldName holdName("station server connection");
    const Station& st = station();
    // Not taken, the connection is closed when the handler returns.
    if (st.ShuttingDown)
        return;
    const std::string& ip = incoming.Address();
    if (!ClientAddressAllowed(st.ClientAddresses, ip)) {
        m_connectionLog.Write(GetLanguageText(1074), ip, LogFailure);
        emit ClientsChanged();
        return;
    }
    int index = -1;
    for (int i = 0; i < SlotCount && index < 0; ++i)
        if (!m_slots[size_t(i)].socket)
            index = i;
    bool madeRoom = false;
    if (index < 0) {
        // A connection that has not sent a whole message yet makes room for
        // a new one, so that connections which never do cannot keep a client
        // station out until their time is up.
        index = quietestSlot();
        madeRoom = index >= 0;
        if (madeRoom)
            closeSlotLogged(index, "A client station that had sent no whole message yet was disconnected to "
                                   "let a new connection in:");
    }
    if (index < 0) {
        m_connectionLog.Write(GetLanguageText(1075), ip, LogFailure);
        emit ClientsChanged();
        return;
    }
    admit(index, incoming, madeRoom);
}

int StationServer::quietestSlot() const
{
    int quietest = -1;
    for (int i = 0; i < SlotCount; ++i) {
        const Slot& slot = m_slots[size_t(i)];
        if (slot.socket && !slot.wholeMessage &&
            (quietest < 0 || slot.acceptedMs < m_slots[size_t(quietest)].acceptedMs))
            quietest = i;
    }
    return quietest;
}

void StationServer::admit(int index, IncomingConnection& incoming, bool madeRoom)
{
    std::unique_ptr<QTcpSocket> taken = incoming.Take();
    if (!taken)
        return;
    QTcpSocket* s = taken.release();
    Slot& slot = m_slots[size_t(index)];
    slot.socket = s;
    slot.cutter = FrameCutter();
    slot.lastReceive = Now();
    slot.level = 0;
    slot.user.clear();
    slot.initials.clear();
    setLoggedIn(slot, false);
    slot.acceptedMs = MonotonicMs();
    slot.wholeMessage = false;
    slot.messageStartMs = -1;
    slot.ip = incoming.Address();
    const uint64_t generation = slot.generation = m_nextGeneration++;
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(s, &QTcpSocket::readyRead, this, [this, index, generation] { onReadyRead(index, generation); });
    connect(s, &QTcpSocket::disconnected, this, [this, index, generation] { onDisconnected(index, generation); });
    connect(s, &QTcpSocket::errorOccurred, this, [this, index, generation](QAbstractSocket::SocketError e) {
        // A peer that closes is the Close event, not an error.
        if (e != QAbstractSocket::RemoteHostClosedError)
            onError(index, generation);
    });
    // Connections that keep taking each other's slots are counted like the
    // closings that make room for them.
    if (madeRoom)
        m_connectionLog.Write(GetLanguageText(1071), slot.ip, LogNormal);
    else
        WriteLog(GetLanguageText(1071) + " " + slot.ip, LogNormal);
    emit ClientsChanged();
    armDeadline(index);
    if (s->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this, index, generation] { onReadyRead(index, generation); });
}

void StationServer::setLoggedIn(Slot& slot, bool loggedIn)
{
    slot.loggedIn = loggedIn;
    slot.cutter.SetMaxPayload(loggedIn ? MaxFrameFromClient : std::min(MaxFrameBeforeLogin, MaxFrameFromClient));
}

int64_t StationServer::messageBoundMs() const { return std::max<int64_t>(station().NetworkTimeout, 1); }

void StationServer::armDeadline(int index)
{
    Slot& slot = m_slots[size_t(index)];
    int64_t due = -1;
    if (slot.socket && !slot.wholeMessage)
        due = slot.acceptedMs + messageBoundMs();
    else if (slot.socket && slot.messageStartMs >= 0)
        due = slot.messageStartMs + messageBoundMs();
    if (due < 0) {
        slot.deadline->stop();
        return;
    }
    slot.deadline->start(int(std::clamp<int64_t>(due - MonotonicMs(), 0, INT_MAX)));
}

void StationServer::onDeadline(int index)
{
    const HoldName holdName("station server deadline");
    Slot& slot = m_slots[size_t(index)];
    if (!slot.socket)
        return;
    // What has come meanwhile counts: a station that was busy must not take
    // its own delay for the client's. Bytes the system holds for the socket
    // are read at the next turn of the loop, which judges again.
    if (BytesWaitingInSystem(*slot.socket) > 0) {
        slot.deadline->start(kLookAgainMs);
        return;
    }
    const int64_t now = MonotonicMs();
    if (!slot.wholeMessage && now - slot.acceptedMs >= messageBoundMs()) {
        closeSlotLogged(index, "A client station sent no whole message within " + Str(messageBoundMs()) +
                                   " ms of connecting and was disconnected:");
    } else if (slot.wholeMessage && slot.messageStartMs >= 0 && now - slot.messageStartMs >= messageBoundMs()) {
        closeSlotLogged(index, "A client station did not send the rest of a message within " +
                                   Str(messageBoundMs()) + " ms of its first byte and was disconnected:");
    } else {
        armDeadline(index);
    }
}

void StationServer::closeSlotLogged(int index, const std::string& why)
{
    m_connectionLog.Write(why, m_slots[size_t(index)].ip, LogFailure);
    CloseSlot(index);
}

StationServer::Slot* StationServer::liveSlot(int index, uint64_t generation)
{
    Slot& slot = m_slots[size_t(index)];
    return slot.generation == generation && slot.socket ? &slot : nullptr;
}

void StationServer::onDisconnected(int index, uint64_t generation)
{
    const HoldName holdName("station server disconnected");
    const Slot* slot = liveSlot(index, generation);
    if (!slot)
        return;
    WriteLog(GetLanguageText(1070) + " " + slot->ip, LogNormal);
    releaseSlot(index, false);
    emit ClientsChanged();
}

void StationServer::onError(int index, uint64_t generation)
{
    const HoldName holdName("station server error");
    const Slot* slot = liveSlot(index, generation);
    if (!slot)
        return;
    WriteLog(GetLanguageText(1069) + " " + slot->ip + " (" + slot->socket->errorString().toStdString() + ")",
             LogFailure);
    releaseSlot(index, false);
    emit ClientsChanged();
}

// ---- intake -----------------------------------------------------------------

void StationServer::onReadyRead(int index, uint64_t generation)
{
    const HoldName holdName("station server request");
    Slot* slot = liveSlot(index, generation);
    if (!slot)
        return;
    const QByteArray bytes = slot->socket->readAll();
    slot->lastReceive = Now();
    slot->cutter.Append(std::string_view(bytes.constData(), size_t(bytes.size())));
    handleFrames(index);
}

void StationServer::handleFrames(int index)
{
    Slot& slot = m_slots[size_t(index)];
    const uint64_t generation = slot.generation;
    FrameCutter::Frame frame;
    bool whole = false;
    while (slot.socket && slot.generation == generation) {
        const FrameCutter::Result r = slot.cutter.Next(frame);
        if (r == FrameCutter::Result::NeedMore)
            break;
        if (r == FrameCutter::Result::Invalid) {
            closeSlotLogged(index, slot.loggedIn ? "A client station sent a message longer than " +
                                                       Str(static_cast<long long>(MaxFrameFromClient)) +
                                                       " bytes or one that cannot be read and was disconnected:"
                                                 : "A client station that has not logged in sent a message "
                                                   "longer than " +
                                                       Str(static_cast<long long>(std::min(
                                                           MaxFrameBeforeLogin, MaxFrameFromClient))) +
                                                       " bytes and was disconnected:");
            return;
        }
        whole = true;
        slot.wholeMessage = true;
        LogNetworkTraffic(frame.Type, frame.Payload.size(), TrafficReceived);
        // One bad request must not stop the intake: it is logged and the
        // next frame is handled.
        try {
            handleFrame(index, frame.Type, frame.Payload);
        } catch (const std::exception& e) {
            WriteLog("A request of client station " + slot.ip + " failed: " + StationMessageName(frame.Type) + " (" +
                         e.what() + ")",
                     LogFailure);
        }
        // The time the station spends on the client's requests is not
        // silence of the client: its keep-alives wait unread meanwhile.
        if (slot.socket && slot.generation == generation)
            slot.lastReceive = Now();
    }
    if (!slot.socket || slot.generation != generation)
        return;
    // The deadline of the message still incomplete runs from its first
    // byte, which came with this data when a message ended in it.
    if (slot.cutter.Buffered() == 0)
        slot.messageStartMs = -1;
    else if (whole || slot.messageStartMs < 0)
        slot.messageStartMs = MonotonicMs();
    armDeadline(index);
}

void StationServer::handleFrame(int index, int type, const std::string& payload)
{
    namespace M = StationMessage;
    switch (type) {
    case M::KEEPALIVE:
        break;
    case M::INITIALDATA: {
        std::string batch;
        appendLoggedFrame(batch, M::PORTTREE, PortTreeNodeList(TranslationTree()));
        for (const auto& t : station().TranslationCollection)
            if (t)
                appendLoggedFrame(batch, M::TRANSLATION, TranslationPayload(*t));
        appendLoggedFrame(batch, M::CLOSEPENDING, {});
        sendToSlot(index, batch);
        break;
    }
    case M::ALLEVENTS: {
        std::string batch;
        const auto& alarms = station().AlarmCollection;
        batch.reserve(alarms.size() * 300 + FrameHeaderSize);
        std::string record;
        for (const auto& a : alarms) {
            if (!a)
                continue;
            record.clear();
            AppendNetworkAlarmRecord(record, *a);
            appendLoggedFrame(batch, M::INITIALEVENT, record);
        }
        appendLoggedFrame(batch, M::CLOSEPENDING, {});
        sendToSlot(index, batch);
        break;
    }
    case M::NETWORK_PROTOCOLVERSION:
        NetworkServerSend(1, int16_t(index), M::NETWORK_PROTOCOLVERSION, EncodeLong(StationProtocolVersion));
        break;
    case M::OLDEVENT:
        handleOldEvent(index, payload);
        break;
    case M::SENDTONIMBUS:
        handleSendToNimbus(index, payload);
        break;
    case M::RESETALIVETESTTIMER:
        handleResetAliveTestTimer(index, payload);
        break;
    case M::SETSERVICEMODE:
        handleSetServiceMode(index, payload);
        break;
    case M::LOGIN:
        handleLogin(index, payload);
        break;
    case M::LOGOUT:
        handleLogout(index);
        break;
    case M::READTEXTFILE:
    case M::WRITETEXTFILE:
    case M::FILEDATETIMESTAMP:
    case M::SCANFORFILES:
    case M::READBINARYFILE:
    case M::NETWORK_MAKEDIR:
        handleFileRequest(index, type, payload);
        break;
    default:
        // Types the server does not take are dropped without an answer.
        break;
    }
}

// ---- sending ----------------------------------------------------------------

void StationServer::sendToSlot(int index, std::string_view bytes)
{
    Slot& slot = m_slots[size_t(index)];
    if (!IsConnected(index))
        return;
    if (size_t(slot.socket->bytesToWrite()) > MaxUnsentToClient) {
        WriteLog("A client station did not take what the server sent and was disconnected: " + slot.ip, LogFailure);
        CloseSlot(index);
        return;
    }
    const qint64 written = slot.socket->write(bytes.data(), qint64(bytes.size()));
    if (written != qint64(bytes.size())) {
        CloseSlot(index);
        return;
    }
    // Hand the bytes to the system now: a new alarm reaches every client at
    // once, not at the next turn of the event loop.
    slot.socket->flush();
}

void StationServer::NetworkServerSend(int16_t Mode, int16_t ClientIndex, int MsgType, std::string_view Payload)
{
    const std::string frame = EncodeFrame(MsgType, Payload);
    LogNetworkTraffic(MsgType, Payload.size(), TrafficSent);
    for (int i = 0; i < SlotCount; ++i) {
        const bool to = Mode == 2 ? true : Mode == 3 ? i != ClientIndex : i == ClientIndex;
        if (to)
            sendToSlot(i, frame);
    }
}

void StationServer::SendAlarmToClients(int16_t Mode, int16_t ClientIndex, const cAlarm& Alarm, int MsgType)
{
    NetworkServerSend(Mode, ClientIndex, MsgType, NetworkAlarmRecord(Alarm));
}

void StationServer::SendIDCodeStateToClients(int16_t Mode, int16_t ClientIndex, const cTranslate& Translation,
                                             const cIDCode& IdCode)
{
    NetworkServerSend(Mode, ClientIndex, StationMessage::UPDATEIDCODE, UpdateIDCodePayload(Translation, IdCode));
}

void StationServer::SendServiceModeToClients(const cTranslate& Translation, const cIDCode& IdCode)
{
    NetworkServerSend(2, -1, StationMessage::SETSERVICEMODE, ServiceModePayload(Translation.m_FileName, IdCode));
}

void StationServer::SendAliveTestResetToClients(const cTranslate& Translation, const cIDCode& IdCode)
{
    NetworkServerSend(2, -1, StationMessage::RESETALIVETESTTIMER,
                      ResetAliveTestTimerPayload(Translation.m_FileName, IdCode.m_IdCode));
}

void StationServer::ResendTranslationsToClients()
{
    using namespace StationMessage;
    std::string batch;
    for (int i = 0; i < SlotCount; ++i) {
        if (!IsConnected(i))
            continue;
        if (batch.empty()) {
            appendLoggedFrame(batch, REMOVEPORTTREE, {});
            appendLoggedFrame(batch, REMOVETRANSLATIONS, {});
            for (const auto& t : station().TranslationCollection)
                if (t)
                    appendLoggedFrame(batch, TRANSLATION, TranslationPayload(*t));
            appendLoggedFrame(batch, PORTTREE, PortTreeNodeList(TranslationTree()));
        }
        sendToSlot(i, batch);
    }
}

void StationServer::SendFarewell()
{
    std::array<bool, SlotCount> connected{};
    int expected = 0;
    for (int i = 0; i < SlotCount; ++i) {
        connected[size_t(i)] = IsConnected(i);
        expected += connected[size_t(i)] ? 1 : 0;
    }
    std::array<uint64_t, SlotCount> generations{};
    for (int i = 0; i < SlotCount; ++i)
        generations[size_t(i)] = m_slots[size_t(i)].generation;
    NetworkServerSend(2, -1, StationMessage::SERVERISSHUTTINGDOWN, {});
    for (int rest = 2000; rest > 0; rest -= 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        int complete = 0;
        for (int i = 0; i < SlotCount; ++i) {
            if (!connected[size_t(i)])
                continue;
            const Slot& slot = m_slots[size_t(i)];
            // A client that left meanwhile waits for nothing more.
            if (slot.generation != generations[size_t(i)] || !slot.socket || slot.socket->bytesToWrite() == 0)
                ++complete;
        }
        if (complete == expected)
            break;
    }
    for (int i = 0; i < SlotCount; ++i)
        releaseSlot(i, true);
    emit ClientsChanged();
}

// ---- the program's server ------------------------------------------------------

StationServer* stationServer() { return programServer().get(); }

namespace {
std::string& lastListenError()
{
    static std::string error;
    return error;
}
} // namespace

bool StartStationServer(int32_t Port)
{
    auto server = std::make_unique<StationServer>();
    if (!server->Listen(Port)) {
        lastListenError() = server->ErrorString();
        return false;
    }
    lastListenError().clear();
    programServer() = std::move(server);
    return true;
}

void StopStationServer() { programServer().reset(); }

const std::string& StationServerListenError() { return lastListenError(); }

} // namespace orvane
