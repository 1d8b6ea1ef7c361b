// The server's turns: what clients send is taken in and their requests are
// handled each for a bounded share of a turn of the event loop, and what
// goes to them waits in their output queues until their sockets take it.
#include "network/StationServer.h"

#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/Station.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "network/StationRecords.h"
#include "network/StationServerIntake.h"
#include "platform/HoldWatch.h"
#include "platform/VbValue.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace orvane {

using stationserver::kIntakeBuffer;
using stationserver::kReadPiece;

namespace {

// A slot's share of one turn, and the share of the answers made for every
// client: eight busy clients and the answers take about 20 ms a turn.
constexpr int kSlotShareMs = 2;
constexpr int kAnswersShareMs = 4;
// The share of handing waiting answers to the clients' sockets: each slot
// is given up to ClientOutput::MostPerPump at a time, and eight of them in
// one turn would copy megabytes into the system; the others go on at the
// next turn (a client that takes its bytes is also given more as it does).
constexpr int kPumpShareMs = 4;

} // namespace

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
    // A stop ends the work between two turns: what waits is not handled,
    // but the farewell's frames go on out.
    if (station().ShuttingDown) {
        // (A pump that leaves more asks for the next turn itself.)
        for (int i = 0; i < SlotCount; ++i)
            if (m_farewellFor[size_t(i)] != 0 && IsConnected(i) && !m_slots[size_t(i)].out.Empty())
                pumpSlot(i);
        farewellProgress();
        return;
    }
    bool more = false;
    {
        const HoldName answersName("station server shared answers");
        SliceBudget answers(1, kAnswersShareMs);
        more = m_answers.Build(answers);
    }
    SliceBudget pumping(1, kPumpShareMs);
    for (int k = 0; k < SlotCount; ++k) {
        const int i = (m_firstInTurn + k) % SlotCount;
        // Answers made meanwhile go out to those who wait for them, and so
        // does the rest of what was more than one turn's share.
        if (IsConnected(i) && !m_slots[size_t(i)].out.Empty()) {
            if (pumping.Spent())
                more = true;
            else
                pumpSlot(i);
        }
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
                     LogFailure, LogKind::Outside);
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
    // An answer to a request the station held: the client's silence counts
    // from here.
    if (!broadcast)
        slot.lastReceive = Now();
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
    if (m_farewellDone) {
        farewellProgress();
        return;
    }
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

void StationServer::SendFarewell(std::function<void()> Done)
{
    // Every connected client gets the notice, one in the middle of an answer
    // (all alarms, the initial data, a file) too: the rest of its answer is
    // dropped and the notice follows the frame under way, which may only be
    // cut at its end. What follows the farewell runs once every client has
    // taken its bytes or left, or at the deadline: a client that does not
    // take them costs that wait and is closed with the others, and one whose
    // frame under way is too long to go out within it is closed in the
    // middle of that frame.
    m_farewellFor = {};
    bool anyone = false;
    for (int i = 0; i < SlotCount; ++i) {
        Slot& slot = m_slots[size_t(i)];
        if (!IsConnected(i))
            continue;
        m_farewellFor[size_t(i)] = slot.generation;
        slot.out.CutAtFrameEnd();
        anyone = true;
    }
    NetworkServerSend(2, -1, StationMessage::SERVERISSHUTTINGDOWN, {});
    if (!anyone) {
        if (Done)
            Done();
        return;
    }
    // (Looked at only once the notice waits for every client.)
    m_farewellDone = Done ? std::move(Done) : [] {};
    m_farewellDeadline->start(FarewellMs);
    farewellProgress();
}

void StationServer::farewellProgress()
{
    if (!m_farewellDone)
        return;
    for (int i = 0; i < SlotCount; ++i) {
        const uint64_t generation = m_farewellFor[size_t(i)];
        if (generation == 0)
            continue;
        const Slot* slot = liveSlot(i, generation);
        // A client that left meanwhile waits for nothing more.
        if (!slot || !IsConnected(i) || (slot->socket->bytesToWrite() == 0 && slot->out.Empty()))
            m_farewellFor[size_t(i)] = 0;
        else
            return;
    }
    // Every client has its notice: the end follows from the event loop, not
    // from under the socket signal that told it.
    m_farewellDeadline->start(0);
}

void StationServer::endFarewell()
{
    if (!m_farewellDone)
        return;
    const HoldName holdName("station server farewell");
    m_farewellFor = {};
    const std::function<void()> done = std::move(m_farewellDone);
    m_farewellDone = nullptr;
    for (int i = 0; i < SlotCount; ++i)
        releaseSlot(i, true);
    emit ClientsChanged();
    done();
}

} // namespace orvane
