// The server's admission of client stations: who is let in by address, who
// gets a slot and who waits for one until its first whole message has come,
// and the deadlines a connection's messages have to keep.
#include "network/StationServer.h"

#include "foundation/Station.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "network/StationServerIntake.h"
#include "platform/SocketControl.h"
#include "platform/TcpListener.h"
#include "platform/HoldWatch.h"
#include "platform/VbValue.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace orvane {

using stationserver::kReadPiece;

namespace {

// How soon a deadline is looked at again when the client's bytes wait to
// be read.
constexpr int kLookAgainMs = 20;

} // namespace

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

} // namespace orvane
