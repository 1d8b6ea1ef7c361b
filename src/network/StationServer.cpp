// The server's life and its slots: listening and closing, what the slots
// tell, and a slot let go. Admission and the waiting connections are in
// StationServerAdmission.cpp, the turns and the output in
// StationServerTurns.cpp, the lines about connections and refusals in
// StationServerLines.cpp, the requests in ServerRequests.cpp.
#include "network/StationServer.h"

#include <QThreadPool>

#include "foundation/Station.h"
#include "foundation/Log.h"
#include "platform/SocketControl.h"
#include "platform/TcpListener.h"
#include "platform/OleDate.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

std::map<uint64_t, StationServer*>& liveServers()
{
    static std::map<uint64_t, StationServer*> servers;
    return servers;
}

std::unique_ptr<StationServer>& programServer()
{
    static std::unique_ptr<StationServer> server;
    return server;
}

} // namespace

StationServer::StationServer()
{
    static uint64_t lastId = 0;
    m_id = ++lastId;
    liveServers()[m_id] = this;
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
    m_farewellDeadline = new QTimer(this);
    m_farewellDeadline->setSingleShot(true);
    connect(m_farewellDeadline, &QTimer::timeout, this, &StationServer::endFarewell);
}

QThreadPool& StationServer::loginCheckThread()
{
    // Never destroyed: a check may still derive while the program ends.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

int StationServer::LoginChecksUnderWay() { return loginCheckThread().activeThreadCount(); }

StationServer* StationServer::liveServer(uint64_t Id)
{
    const auto found = liveServers().find(Id);
    return found == liveServers().end() ? nullptr : found->second;
}

StationServer::~StationServer()
{
    Close();
    liveServers().erase(m_id);
}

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
    if (station().ClientAddresses == "*")
        WriteLog("ClientAddresses is \"*\": client stations are admitted from every address",
                 LogWarning, LogKind::Station);
    return true;
}

void StationServer::HoldConnections(bool Held)
{
    if (m_listener)
        m_listener->Hold(Held);
}

int32_t StationServer::ListeningPort() const
{
    return m_listener && m_listener->IsListening() ? m_listener->Port() : 0;
}

void StationServer::Close()
{
    // A check under way is not waited for: its answer is dropped when it
    // comes (LoginCheckThread).
    ++m_loginEpoch;
    m_loginLines.clear();
    m_loginTurns.clear();
    m_workerBusy = false;
    m_turn->stop();
    m_waitingDeadline->stop();
    m_farewellDeadline->stop();
    m_farewellDone = nullptr;
    m_farewellFor = {};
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
    if (Index < 0 || Index >= SlotCount)
        return 0;
    // The client waits for the station: that is not silence of its own.
    return holdsRequestOf(Index) ? Now() : m_slots[size_t(Index)].lastReceive;
}

bool StationServer::holdsRequestOf(int index) const
{
    const Slot& slot = m_slots[size_t(index)];
    if (!slot.socket)
        return false;
    if (slot.job)
        return true;
    const auto found = m_loginLines.find(slot.ip);
    if (found == m_loginLines.end())
        return false;
    const LoginLine& line = found->second;
    const auto mine = [&](int s, uint64_t generation) { return s == index && generation == slot.generation; };
    return (line.checking && mine(line.checkingSlot, line.checkingGeneration)) ||
           std::any_of(line.waiting.begin(), line.waiting.end(),
                       [&](const WaitingLogin& w) { return mine(w.slot, w.generation); });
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

void StationServer::CloseSlot(int Index, const std::string& How)
{
    if (Index < 0 || Index >= SlotCount || !m_slots[size_t(Index)].socket)
        return;
    if (!How.empty())
        m_slots[size_t(Index)].endedBy = How;
    releaseSlot(Index, false);
    emit ClientsChanged();
}

void StationServer::releaseSlot(int index, bool graceful)
{
    Slot& slot = m_slots[size_t(index)];
    // A save that did not come whole is told before the slot goes, however
    // it goes.
    if (slot.socket)
        logLostWrite(index);
    // So is the end of its login.
    if (slot.socket && slot.loggedIn)
        logLoginEnd(slot, slot.endedBy.empty() ? "the server closed the connection" : slot.endedBy);
    slot.endedBy.clear();
    slot.loginName.clear();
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
    // Its logins that wait are not checked, but they are on record as
    // refused (one under way still counts against the address).
    const auto line = m_loginLines.find(slot.ip);
    if (line != m_loginLines.end()) {
        LoginLine& l = line->second;
        const auto mine = [&](const WaitingLogin& w) { return w.slot == index && w.generation == slot.generation; };
        std::vector<WaitingLogin> gone;
        for (WaitingLogin& w : l.waiting)
            if (mine(w) && !w.logout)
                gone.push_back(std::move(w));
        std::erase_if(l.waiting, mine);
        if (l.waiting.empty() && !l.checking && !l.queued)
            m_loginLines.erase(line);
        const std::string ip = slot.ip;
        slot.generation = 0;
        for (const WaitingLogin& w : gone)
            refuseLogin(ip, w);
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

StationServer::Slot* StationServer::liveSlot(int index, uint64_t generation)
{
    Slot& slot = m_slots[size_t(index)];
    return slot.generation == generation && slot.socket ? &slot : nullptr;
}

// ---- the program's server ------------------------------------------------------

StationServer* stationServer() { return programServer().get(); }

void HoldStationServerConnections(bool Held)
{
    if (StationServer* server = stationServer())
        server->HoldConnections(Held);
}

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
