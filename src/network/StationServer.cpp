#include "network/StationServer.h"

#include "alarms/cAlarm.h"
#include "alarms/cTranslate.h"
#include "foundation/Station.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "lists/TranslationTreeModel.h"
#include "network/RemoteFiles.h"
#include "network/StationRecords.h"
#include "platform/Paths.h"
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
// A slot's share of one turn, and the share of the answers made for every
// client: eight busy clients and the answers take about 20 ms a turn.
constexpr int kSlotShareMs = 2;
constexpr int kAnswersShareMs = 4;
// While whole requests of a slot wait to be handled, its buffer takes in
// at most this much more; the rest waits in the socket and the system.
constexpr size_t kIntakeBuffer = size_t(256) << 10;
// What is read from a socket at a time.
constexpr qint64 kReadPiece = qint64(256) << 10;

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
    m_turn = new QTimer(this);
    m_turn->setSingleShot(true);
    m_turn->setInterval(0);
    connect(m_turn, &QTimer::timeout, this, &StationServer::runTurn);
    m_waitingDeadline = new QTimer(this);
    m_waitingDeadline->setSingleShot(true);
    connect(m_waitingDeadline, &QTimer::timeout, this, &StationServer::onWaitingDeadline);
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
    m_turn->stop();
    m_waitingDeadline->stop();
    while (!m_waiting.empty()) {
        QTcpSocket* waiting = m_waiting.front().socket;
        m_waiting.pop_front();
        disconnect(waiting, nullptr, this, nullptr);
        waiting->abort();
        waiting->deleteLater();
    }
    for (int i = 0; i < SlotCount; ++i)
        releaseSlot(i, false);
    if (m_listener) {
        m_listener->Close();
        m_listener.reset();
    }
    connectionLog().Flush();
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
    if (!IsConnected(Index))
        return 0;
    const Slot& slot = m_slots[size_t(Index)];
    return size_t(slot.socket->bytesToWrite()) + slot.out.QueuedBroadcastBytes();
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
    // however it goes, and so is a save that did not come whole.
    if (slot.socket) {
        flushHeldRefusals(index);
        logLostWrite(index);
    }
    QTcpSocket* s = slot.socket;
    slot.socket = nullptr;
    slot.cutter.Clear();
    slot.out.Clear();
    slot.job = nullptr;
    slot.ended = false;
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

void StationServer::logLostWrite(int index)
{
    const Slot& slot = m_slots[size_t(index)];
    const std::string_view pending = slot.cutter.Pending();
    if (!slot.loggedIn || pending.size() < FrameHeaderSize ||
        static_cast<unsigned char>(pending[0]) != StationMessage::WRITETEXTFILE)
        return;
    PayloadReader header(pending.substr(1, 4));
    const int32_t announced = header.DecodeLong();
    const std::string_view payload = pending.substr(FrameHeaderSize);
    PayloadReader in(payload);
    const std::string path = in.DecodeString16();
    const std::string file = in.Ok() ? "The text file " + LogSafe(NativePath(path)) : "A text file";
    WriteLog(file + " from " + operatorOf(index) + " was not written: the connection ended after " +
                 Str(static_cast<long long>(std::min<size_t>(payload.size(), size_t(announced)))) + " of " +
                 Str(announced) + " bytes of its message",
             LogFailure);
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
    const OutsideInput input(ip);
    if (!ClientAddressAllowed(st.ClientAddresses, ip)) {
        connectionLog().Write(GetLanguageText(1074), ip, LogFailure);
        emit ClientsChanged();
        return;
    }
    const int index = freeSlot();
    if (index < 0 && !anySilentSlot()) {
        // Every slot holds a client that has spoken: none is taken from it.
        connectionLog().Write(GetLanguageText(1075), ip, LogFailure);
        emit ClientsChanged();
        return;
    }
    if (index < 0) {
        // Every slot is taken, some by connections that have said nothing
        // yet: the new one waits for its first message to take one of those.
        wait(incoming);
        return;
    }
    std::unique_ptr<QTcpSocket> taken = incoming.Take();
    if (!taken)
        return;
    connectionLog().Write(GetLanguageText(1071), ip, LogNormal);
    admit(index, std::move(taken), ip, MonotonicMs(), FrameCutter());
}

bool StationServer::anySilentSlot() const
{
    for (const Slot& slot : m_slots)
        if (slot.socket && !slot.ended && !slot.wholeMessage)
            return true;
    return false;
}

int StationServer::freeSlot() const
{
    for (int i = 0; i < SlotCount; ++i)
        if (!m_slots[size_t(i)].socket)
            return i;
    return -1;
}

int StationServer::quietestSlot()
{
    // What has come for each quiet connection is read first: a client
    // station whose first request is there keeps its slot.
    for (int i = 0; i < SlotCount; ++i) {
        Slot& slot = m_slots[size_t(i)];
        if (!slot.socket || slot.ended || slot.wholeMessage)
            continue;
        const uint64_t generation = slot.generation;
        if (BytesWaitingInSystem(*slot.socket) > 0)
            slot.socket->waitForReadyRead(0);
        if (liveSlot(i, generation))
            takeIntake(i);
    }
    // Reading may have found a connection closed, which leaves its slot free.
    const int free = freeSlot();
    if (free >= 0)
        return free;
    int quietest = -1;
    for (int i = 0; i < SlotCount; ++i) {
        const Slot& slot = m_slots[size_t(i)];
        if (slot.socket && !slot.ended && !slot.wholeMessage &&
            (quietest < 0 || slot.acceptedMs < m_slots[size_t(quietest)].acceptedMs))
            quietest = i;
    }
    return quietest;
}

void StationServer::admit(int index, std::unique_ptr<QTcpSocket> taken, const std::string& ip, int64_t acceptedMs,
                          FrameCutter cutter)
{
    QTcpSocket* s = taken.release();
    disconnect(s, nullptr, this, nullptr);
    Slot& slot = m_slots[size_t(index)];
    slot.socket = s;
    slot.cutter = std::move(cutter);
    slot.out.Clear();
    slot.job = nullptr;
    slot.ended = false;
    slot.lastReceive = Now();
    slot.level = 0;
    slot.user.clear();
    slot.initials.clear();
    setLoggedIn(slot, false);
    slot.acceptedMs = acceptedMs;
    slot.lastByteMs = MonotonicMs();
    slot.wholeMessage = slot.cutter.Peek() == FrameCutter::Result::Complete;
    slot.messageStartMs = slot.cutter.Buffered() > 0 ? MonotonicMs() : -1;
    slot.ip = ip;
    const uint64_t generation = slot.generation = m_nextGeneration++;
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Bytes a slot does not get to yet wait in the system, not here.
    s->setReadBufferSize(SocketControl::TcpReadBufferSize);
    connect(s, &QTcpSocket::readyRead, this, [this, index, generation] { onReadyRead(index, generation); });
    connect(s, &QTcpSocket::bytesWritten, this, [this, index, generation] { onBytesWritten(index, generation); });
    connect(s, &QTcpSocket::disconnected, this, [this, index, generation] { onDisconnected(index, generation); });
    connect(s, &QTcpSocket::errorOccurred, this, [this, index, generation](QAbstractSocket::SocketError e) {
        // A peer that closes is the Close event, not an error; a look for
        // bytes that finds none is no error either.
        if (e != QAbstractSocket::RemoteHostClosedError && e != QAbstractSocket::SocketTimeoutError)
            onError(index, generation);
    });
    emit ClientsChanged();
    armDeadline(index);
    if (slot.wholeMessage)
        wantTurn();
    if (s->bytesAvailable() > 0 || BytesWaitingInSystem(*s) > 0 || s->state() != QAbstractSocket::ConnectedState)
        QTimer::singleShot(0, this, [this, index, generation] {
            if (Slot* live = liveSlot(index, generation)) {
                if (live->socket->state() != QAbstractSocket::ConnectedState)
                    onDisconnected(index, generation);
                else
                    onReadyRead(index, generation);
            }
        });
}

// ---- connections waiting for a slot ---------------------------------------------------

void StationServer::wait(IncomingConnection& incoming)
{
    std::unique_ptr<QTcpSocket> taken = incoming.Take();
    if (!taken)
        return;
    // The oldest of the address that waits with the most connections makes
    // room: a flood of connections that never speak churns here, its own
    // first, and leaves the slots alone.
    if (m_waiting.size() >= MaxWaitingConnections)
        closeWaiting(crowdedWaiting(), "A client station that had sent no whole message yet was disconnected "
                                       "to let a new connection in:");
    Waiting w;
    w.socket = taken.release();
    w.ip = incoming.Address();
    w.acceptedMs = MonotonicMs();
    w.id = m_nextGeneration++;
    w.cutter.SetMaxPayload(std::min(MaxFrameBeforeLogin, MaxFrameFromClient));
    QTcpSocket* s = w.socket;
    const uint64_t id = w.id;
    s->setReadBufferSize(SocketControl::TcpReadBufferSize);
    connect(s, &QTcpSocket::readyRead, this, [this, id] { onWaitingReadyRead(id); });
    connect(s, &QTcpSocket::disconnected, this, [this, id] { onWaitingGone(id, false); });
    connect(s, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError && e != QAbstractSocket::SocketTimeoutError)
            onWaitingGone(id, true);
    });
    connectionLog().Write(GetLanguageText(1071), w.ip, LogNormal);
    m_waiting.push_back(std::move(w));
    armWaitingDeadline();
    if (s->bytesAvailable() > 0 || BytesWaitingInSystem(*s) > 0 || s->state() != QAbstractSocket::ConnectedState)
        QTimer::singleShot(0, this, [this, id] {
            const auto it = findWaiting(id);
            if (it == m_waiting.end())
                return;
            if (it->socket->state() != QAbstractSocket::ConnectedState && it->socket->bytesAvailable() == 0)
                onWaitingGone(id, false);
            else
                onWaitingReadyRead(id);
        });
}

uint64_t StationServer::crowdedWaiting() const
{
    std::map<std::string_view, size_t> per;
    for (const Waiting& w : m_waiting)
        ++per[w.ip];
    size_t most = 0;
    for (const auto& [ip, n] : per)
        most = std::max(most, n);
    // Oldest first: the first of an address with that many.
    for (const Waiting& w : m_waiting)
        if (per[w.ip] == most)
            return w.id;
    return 0;
}

std::deque<StationServer::Waiting>::iterator StationServer::findWaiting(uint64_t id)
{
    return std::find_if(m_waiting.begin(), m_waiting.end(), [id](const Waiting& w) { return w.id == id; });
}

void StationServer::onWaitingReadyRead(uint64_t id)
{
    const HoldName holdName("station server waiting connection");
    const auto it = findWaiting(id);
    if (it == m_waiting.end())
        return;
    const OutsideInput input(it->ip);
    while (it->socket->bytesAvailable() > 0 && it->cutter.Peek() == FrameCutter::Result::NeedMore) {
        const QByteArray bytes = it->socket->read(kReadPiece);
        if (bytes.isEmpty())
            break;
        it->cutter.Append(std::string_view(bytes.constData(), size_t(bytes.size())));
    }
    const FrameCutter::Result next = it->cutter.Peek();
    if (next == FrameCutter::Result::Invalid)
        closeWaiting(id, "A client station that has not logged in sent a message longer than " +
                             Str(static_cast<long long>(std::min(MaxFrameBeforeLogin, MaxFrameFromClient))) +
                             " bytes and was disconnected:");
    else if (next == FrameCutter::Result::Complete)
        promote(id);
}

void StationServer::onWaitingGone(uint64_t id, bool failed)
{
    const HoldName holdName("station server waiting connection gone");
    const auto it = findWaiting(id);
    if (it == m_waiting.end())
        return;
    // What it sent whole before it went is still a client's.
    onWaitingReadyRead(id);
    const auto still = findWaiting(id);
    if (still == m_waiting.end())
        return;
    if (failed)
        closeWaiting(id, GetLanguageText(1069), still->socket->errorString().toStdString());
    else
        closeWaiting(id, GetLanguageText(1070));
}

void StationServer::promote(uint64_t id)
{
    auto it = findWaiting(id);
    // No client is taken in while the station stops; Close ends the wait.
    if (it == m_waiting.end() || station().ShuttingDown)
        return;
    Waiting w = std::move(*it);
    m_waiting.erase(it);
    armWaitingDeadline();
    disconnect(w.socket, nullptr, this, nullptr);
    std::unique_ptr<QTcpSocket> socket(w.socket);
    // A client that has spoken takes the slot of one that has not.
    int index = freeSlot();
    if (index < 0) {
        index = quietestSlot();
        if (index >= 0 && m_slots[size_t(index)].socket)
            closeSlotLogged(index, "A client station that had sent no whole message yet was disconnected to let a "
                                   "new connection in:");
    }
    if (index < 0) {
        connectionLog().Write(GetLanguageText(1075), w.ip, LogFailure);
        socket->abort();
        socket.release()->deleteLater();
        emit ClientsChanged();
        return;
    }
    admit(index, std::move(socket), w.ip, w.acceptedMs, std::move(w.cutter));
}

void StationServer::closeWaiting(uint64_t id, const std::string& why, const std::string& detail)
{
    const auto it = findWaiting(id);
    if (it == m_waiting.end())
        return;
    QTcpSocket* s = it->socket;
    const std::string ip = it->ip;
    m_waiting.erase(it);
    disconnect(s, nullptr, this, nullptr);
    s->abort();
    s->deleteLater();
    connectionLog().Write(why, ip, LogFailure, detail);
    armWaitingDeadline();
}

void StationServer::onWaitingDeadline()
{
    const HoldName holdName("station server waiting deadline");
    const int64_t now = MonotonicMs();
    std::vector<uint64_t> due;
    for (const Waiting& w : m_waiting)
        if (now - w.acceptedMs >= messageBoundMs())
            due.push_back(w.id);
    for (const uint64_t id : due) {
        // What has come meanwhile counts.
        const auto it = findWaiting(id);
        if (it != m_waiting.end() && BytesWaitingInSystem(*it->socket) > 0)
            it->socket->waitForReadyRead(0);
        onWaitingReadyRead(id);
        closeWaiting(id, "A client station sent no whole message within " + Str(messageBoundMs()) +
                             " ms of connecting and was disconnected:");
    }
    armWaitingDeadline();
}

void StationServer::armWaitingDeadline()
{
    if (m_waiting.empty()) {
        m_waitingDeadline->stop();
        return;
    }
    int64_t first = INT64_MAX;
    for (const Waiting& w : m_waiting)
        first = std::min(first, w.acceptedMs + messageBoundMs());
    m_waitingDeadline->start(int(std::clamp<int64_t>(first - MonotonicMs(), 0, INT_MAX)));
}

void StationServer::setLoggedIn(Slot& slot, bool loggedIn)
{
    slot.loggedIn = loggedIn;
    slot.cutter.SetMaxPayload(loggedIn ? MaxFrameFromClient : std::min(MaxFrameBeforeLogin, MaxFrameFromClient));
}

int64_t StationServer::messageBoundMs() const { return std::max<int64_t>(station().NetworkTimeout, 1); }

bool StationServer::waitsOnServer(const Slot& slot) const
{
    return slot.job || slot.cutter.Peek() != FrameCutter::Result::NeedMore || slot.socket->bytesAvailable() > 0 ||
           BytesWaitingInSystem(*slot.socket) > 0;
}

void StationServer::armDeadline(int index)
{
    Slot& slot = m_slots[size_t(index)];
    int64_t due = -1;
    if (slot.socket && !slot.ended) {
        if (!slot.wholeMessage)
            due = slot.acceptedMs + messageBoundMs();
        else if (slot.messageStartMs >= 0)
            // After a login a message takes as long as its bytes keep coming.
            due = (slot.loggedIn ? slot.lastByteMs : slot.messageStartMs) + messageBoundMs();
    }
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
    if (!slot.socket || slot.ended)
        return;
    const OutsideInput input(slot.ip);
    // What has come meanwhile counts: a station that was busy must not take
    // its own delay for the client's. Bytes not read yet are read at a later
    // turn of the loop, which judges again.
    if (waitsOnServer(slot)) {
        slot.deadline->start(kLookAgainMs);
        return;
    }
    const int64_t now = MonotonicMs();
    const std::string bound = Str(messageBoundMs());
    if (!slot.wholeMessage && now - slot.acceptedMs >= messageBoundMs()) {
        closeSlotLogged(index, "A client station sent no whole message within " + bound +
                                   " ms of connecting and was disconnected:");
    } else if (slot.wholeMessage && slot.messageStartMs >= 0 && slot.loggedIn &&
               now - slot.lastByteMs >= messageBoundMs()) {
        closeSlotLogged(index, "A client station sent nothing more of a message for " + bound +
                                   " ms and was disconnected:");
    } else if (slot.wholeMessage && slot.messageStartMs >= 0 && !slot.loggedIn &&
               now - slot.messageStartMs >= messageBoundMs()) {
        closeSlotLogged(index, "A client station did not send the rest of a message within " + bound +
                                   " ms of its first byte and was disconnected:");
    } else {
        armDeadline(index);
    }
}

void StationServer::closeSlotLogged(int index, const std::string& why, const std::string& detail)
{
    connectionLog().Write(why, m_slots[size_t(index)].ip, LogFailure, detail);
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
    if (!slot || slot->ended)
        return;
    const OutsideInput input(slot->ip);
    connectionLog().Write(GetLanguageText(1070), slot->ip, LogNormal);
    endSlot(index);
}

void StationServer::onError(int index, uint64_t generation)
{
    const HoldName holdName("station server error");
    const Slot* slot = liveSlot(index, generation);
    if (!slot || slot->ended)
        return;
    const OutsideInput input(slot->ip);
    connectionLog().Write(GetLanguageText(1069), slot->ip, LogFailure, slot->socket->errorString().toStdString());
    endSlot(index);
}

void StationServer::endSlot(int index)
{
    Slot& slot = m_slots[size_t(index)];
    slot.ended = true;
    slot.deadline->stop();
    // Nothing more goes to it, and what it asked for need not be made; what
    // it sent whole is still handled.
    slot.out.Clear();
    slot.job = nullptr;
    takeIntake(index);
    if (slot.cutter.Peek() == FrameCutter::Result::Complete)
        wantTurn();
    else
        releaseSlot(index, false);
    emit ClientsChanged();
}

// ---- intake and turns -------------------------------------------------------------

void StationServer::onReadyRead(int index, uint64_t generation)
{
    const HoldName holdName("station server request");
    Slot* slot = liveSlot(index, generation);
    if (!slot)
        return;
    const OutsideInput input(slot->ip);
    takeIntake(index);
    if (slot->cutter.Peek() != FrameCutter::Result::NeedMore)
        wantTurn();
    armDeadline(index);
}

void StationServer::takeIntake(int index)
{
    Slot& slot = m_slots[size_t(index)];
    bool took = false;
    while (slot.socket->bytesAvailable() > 0) {
        const FrameCutter::Result next = slot.cutter.Peek();
        // A header that cannot be valid ends the connection at its turn;
        // whole requests not handled yet hold back what comes after them.
        if (next == FrameCutter::Result::Invalid ||
            (next == FrameCutter::Result::Complete && slot.cutter.Buffered() >= kIntakeBuffer))
            break;
        const QByteArray bytes = slot.socket->read(kReadPiece);
        if (bytes.isEmpty())
            break;
        if (slot.cutter.Buffered() == 0)
            slot.messageStartMs = MonotonicMs();
        slot.cutter.Append(std::string_view(bytes.constData(), size_t(bytes.size())));
        took = true;
    }
    if (took) {
        slot.lastReceive = Now();
        slot.lastByteMs = MonotonicMs();
    }
    if (slot.cutter.Peek() == FrameCutter::Result::Complete)
        slot.wholeMessage = true;
}

void StationServer::wantTurn()
{
    if (!m_turn->isActive())
        m_turn->start();
}

void StationServer::runTurn()
{
    const HoldName holdName("station server turn");
    // A stop ends the work between two turns: what waits is not handled.
    if (station().ShuttingDown)
        return;
    bool more = false;
    {
        const HoldName answersName("station server shared answers");
        SliceBudget answers(1, kAnswersShareMs);
        more = m_answers.Build(answers);
    }
    for (int k = 0; k < SlotCount; ++k) {
        const int i = (m_firstInTurn + k) % SlotCount;
        // Answers made meanwhile go out to those who wait for them, and so
        // does the rest of what was more than one turn's share.
        if (IsConnected(i) && !m_slots[size_t(i)].out.Empty())
            pumpSlot(i);
        more = serveSlot(i) || more;
    }
    m_firstInTurn = (m_firstInTurn + 1) % SlotCount;
    if (more)
        wantTurn();
}

bool StationServer::serveSlot(int index)
{
    Slot& slot = m_slots[size_t(index)];
    if (!slot.socket)
        return false;
    const OutsideInput input(slot.ip);
    const uint64_t generation = slot.generation;
    const HoldName holdName("station server client", slot.ip);
    SliceBudget share(1, kSlotShareMs);
    bool handled = false;
    bool more = false;
    while (liveSlot(index, generation)) {
        if (slot.job) {
            // The request under way goes first; the ones behind it wait.
            const Job job = slot.job;
            if (!job(share)) {
                more = true;
                break;
            }
            if (liveSlot(index, generation))
                slot.job = nullptr;
            handled = true;
            continue;
        }
        // The next request waits until the answers before it are on their
        // way (bytesWritten brings the slot back).
        if (!slot.ended && slot.out.Busy(*slot.socket))
            break;
        takeIntake(index);
        const FrameCutter::Result next = slot.cutter.Peek();
        if (next == FrameCutter::Result::NeedMore)
            break;
        if (next == FrameCutter::Result::Invalid) {
            closeSlotLogged(index, slot.loggedIn ? "A client station sent a message longer than " +
                                                       Str(static_cast<long long>(MaxFrameFromClient)) +
                                                       " bytes or one that cannot be read and was disconnected:"
                                                 : "A client station that has not logged in sent a message "
                                                   "longer than " +
                                                       Str(static_cast<long long>(std::min(
                                                           MaxFrameBeforeLogin, MaxFrameFromClient))) +
                                                       " bytes and was disconnected:");
            return false;
        }
        if (share.Spent()) {
            more = true;
            break;
        }
        FrameCutter::Frame frame;
        slot.cutter.Next(frame);
        handled = true;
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
    }
    if (!liveSlot(index, generation))
        return false;
    if (handled) {
        // The time the station spends on the client's requests is not
        // silence of the client: its keep-alives wait unread meanwhile. The
        // message still incomplete counts from now: its bytes may have
        // waited for the ones before it.
        slot.lastReceive = Now();
        slot.lastByteMs = MonotonicMs();
        slot.messageStartMs = slot.cutter.Buffered() == 0 ? -1 : MonotonicMs();
    }
    if (slot.ended && !more && !slot.job && slot.cutter.Peek() != FrameCutter::Result::Complete) {
        releaseSlot(index, false);
        emit ClientsChanged();
        return false;
    }
    armDeadline(index);
    return more;
}

void StationServer::handleFrame(int index, int type, const std::string& payload)
{
    namespace M = StationMessage;
    switch (type) {
    case M::KEEPALIVE:
        break;
    case M::INITIALDATA:
    case M::ALLEVENTS:
        // The answer made for every client since the last change, sent as
        // it is made.
        if (IsConnected(index)) {
            m_slots[size_t(index)].out.Add(SharedAnswers::Reader(
                m_answers.Answer(type == M::INITIALDATA ? SharedAnswers::InitialData : SharedAnswers::AllEvents)));
            pumpSlot(index);
            wantTurn();
        }
        break;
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

void StationServer::enqueue(int index, const std::shared_ptr<const std::string>& frame, bool broadcast)
{
    if (!IsConnected(index))
        return;
    Slot& slot = m_slots[size_t(index)];
    if (broadcast && slot.out.QueuedBroadcastBytes() + size_t(slot.socket->bytesToWrite()) + frame->size() >
                         MaxUnsentToClient) {
        closeSlotLogged(index, "A client station did not take what the server sent and was disconnected:");
        return;
    }
    slot.out.Add(frame, broadcast);
    pumpSlot(index);
}

void StationServer::pumpSlot(int index)
{
    Slot& slot = m_slots[size_t(index)];
    if (!IsConnected(index))
        return;
    // Flushing the socket may tell at once that bytes were written, which
    // comes back here: that call is done by the one under way.
    if (slot.pumping) {
        slot.pumpAgain = true;
        return;
    }
    const uint64_t generation = slot.generation;
    std::string why;
    ClientOutput::Pumped pumped = ClientOutput::Pumped::Sent;
    slot.pumping = true;
    do {
        slot.pumpAgain = false;
        pumped = slot.out.Pump(*slot.socket, why);
    } while (pumped == ClientOutput::Pumped::Sent && slot.pumpAgain && liveSlot(index, generation) &&
             IsConnected(index));
    slot.pumping = false;
    if (pumped == ClientOutput::Pumped::More)
        wantTurn();
    if (pumped == ClientOutput::Pumped::Failed && liveSlot(index, generation))
        closeSlotLogged(index, "An answer could not be sent to a client station, which was disconnected:", why);
}

void StationServer::onBytesWritten(int index, uint64_t generation)
{
    const HoldName holdName("station server answer sent");
    Slot* slot = liveSlot(index, generation);
    if (!slot)
        return;
    // A client that takes what it is sent is there, whether or not its own
    // messages have been read.
    slot->lastReceive = Now();
    pumpSlot(index);
    slot = liveSlot(index, generation);
    if (slot && !slot->out.Busy(*slot->socket) &&
        (slot->job || slot->cutter.Peek() != FrameCutter::Result::NeedMore || slot->socket->bytesAvailable() > 0))
        wantTurn();
}

void StationServer::NetworkServerSend(int16_t Mode, int16_t ClientIndex, int MsgType, std::string_view Payload)
{
    const auto frame = std::make_shared<const std::string>(EncodeFrame(MsgType, Payload));
    LogNetworkTraffic(MsgType, Payload.size(), TrafficSent);
    for (int i = 0; i < SlotCount; ++i) {
        const bool to = Mode == 2 ? true : Mode == 3 ? i != ClientIndex : i == ClientIndex;
        if (to)
            enqueue(i, frame, Mode == 2 || Mode == 3);
    }
}

// Every change the clients are told of is also a change of what a joining
// client gets: the answers made before it are not handed out again.

void StationServer::SendAlarmToClients(int16_t Mode, int16_t ClientIndex, const cAlarm& Alarm, int MsgType)
{
    m_answers.Changed(SharedAnswers::AllEvents);
    NetworkServerSend(Mode, ClientIndex, MsgType, NetworkAlarmRecord(Alarm));
}

void StationServer::SendIDCodeStateToClients(int16_t Mode, int16_t ClientIndex, const cTranslate& Translation,
                                             const cIDCode& IdCode)
{
    m_answers.Changed(SharedAnswers::InitialData);
    NetworkServerSend(Mode, ClientIndex, StationMessage::UPDATEIDCODE, UpdateIDCodePayload(Translation, IdCode));
}

void StationServer::SendServiceModeToClients(const cTranslate& Translation, const cIDCode& IdCode)
{
    m_answers.Changed(SharedAnswers::InitialData);
    NetworkServerSend(2, -1, StationMessage::SETSERVICEMODE, ServiceModePayload(Translation.m_FileName, IdCode));
}

void StationServer::SendAliveTestResetToClients(const cTranslate& Translation, const cIDCode& IdCode)
{
    m_answers.Changed(SharedAnswers::InitialData);
    NetworkServerSend(2, -1, StationMessage::RESETALIVETESTTIMER,
                      ResetAliveTestTimerPayload(Translation.m_FileName, IdCode.m_IdCode));
}

void StationServer::ResendTranslationsToClients()
{
    m_answers.Changed(SharedAnswers::InitialData);
    // Made a slice at a time between the clients' turns, once for all of
    // them; what changes meanwhile reaches each client after it.
    std::shared_ptr<const SharedAnswer> again;
    for (int i = 0; i < SlotCount; ++i) {
        if (!IsConnected(i))
            continue;
        if (!again)
            again = m_answers.TranslationsAgain();
        m_slots[size_t(i)].out.Add(SharedAnswers::Reader(again));
        pumpSlot(i);
    }
    if (again)
        wantTurn();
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
            if (slot.generation != generations[size_t(i)] || !IsConnected(i) ||
                (slot.socket->bytesToWrite() == 0 && slot.out.Empty()))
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
