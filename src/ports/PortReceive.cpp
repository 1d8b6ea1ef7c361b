// The receive and send path of a port: bytes from the serial line or socket
// into the receive buffer, the trace and the decoders; replies out through
// the port's own control.
#include "alarms/intake/AppendAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "foundation/Trace.h"
#include "platform/ConnectionRest.h"
#include "platform/Cp1252.h"
#include "platform/HoldWatch.h"
#include "platform/Paths.h"
#include "ports/GsmDialogue.h"
#include "ports/KeptInput.h"
#include "ports/PortControls.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"
#include "ports/formats/Formats.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvane {

namespace {

std::function<void(cPort&, const std::string&)>& framedDecoderForTests()
{
    static std::function<void(cPort&, const std::string&)> decoder;
    return decoder;
}

struct TurnShare {
    int firstItems = cPort::FirstTurnItems;
    int turnMs = DefaultSliceMs;
};
TurnShare& turnShare()
{
    static TurnShare share;
    return share;
}

std::string portPrefix(const cPort& port) { return port.m_PortName + ": '" + port.m_PortDescription + "' "; }

// The most a turn reads at once from a byte stream (a TCP connection, a
// serial line): one receive buffer.
constexpr size_t PieceSize = size_t(cPort::ReceiveBufferSize);

// How long a turn takes datagrams from the system at most (after a first
// few); a sender faster than that is read on at the next turn, the system's
// buffer holding what comes meanwhile. Taking one costs microseconds and
// decoding it far more, so a turn reads for twice a decoding turn: a burst
// is taken from the system's buffer before it overflows, and waits in the
// port's queue to be decoded.
constexpr int DatagramsMs = 2 * DefaultSliceMs;
constexpr int FirstDatagrams = 64;

} // namespace

void SetFramedDecoderForTests(std::function<void(cPort&, const std::string& Chunk)> decoder)
{
    framedDecoderForTests() = std::move(decoder);
}

void SetReceiveTurnShareForTests(int FirstTurnItems, int TurnMs)
{
    turnShare() = FirstTurnItems > 0 ? TurnShare{FirstTurnItems, TurnMs} : TurnShare{};
}

SliceBudget ReceiveTurnBudget() { return SliceBudget(turnShare().firstItems, turnShare().turnMs); }

void GiveReceiveTurnShare(SlicedJob& Job) { Job.SetShare(turnShare().firstItems, turnShare().turnMs); }

bool cPort::IsResponseIgnored()
{
    Station* st = Station::current();
    if (!st || !st->PortControlArrays)
        return false;
    const PortControls& panel = *st->PortControlArrays;
    if (!panel.Check_Debug_IgnoreResponse || !panel.Check_Debug_IgnoreResponseVisible)
        return false;
    if (panel.Combo_Debug_Ports.empty() || panel.Combo_Debug_Message.empty())
        return false;
    return GetField(panel.Combo_Debug_Ports, 1, "/") == m_PortName &&
           GetField(panel.Combo_Debug_Ports, 2, "/") == m_PortDescription;
}

void cPort::ReceiveMSComm(int16_t Index)
{
    const HoldName name("port receive", m_PortName);
    const OutsideInput input(m_PortName);
    SerialControl* serial = portControls().serial(m_CommObjectIndex);
    if (!serial || serial->InBufferCount() == 0)
        return;
    m_ReceiveIndex = m_CommObjectIndex;
    ReceiveInTurns();
    KeepWhatWasRead();
}

void cPort::ReceiveIP(int16_t Index)
{
    const HoldName name("port receive", m_PortName);
    const OutsideInput input(m_PortName);
    m_ReceiveIndex = Index;
    if (m_PortType == PortType::UDP)
        TakeDatagrams();
    ReceiveInTurns();
    KeepWhatWasRead();
}

bool cPort::ReceivingInTurns() const
{
    // A play-back of kept input under way holds the line it decodes between
    // its turns too: a reopen attempt or a purge must not cut it there.
    return m_InReceiveTurn || m_DecodeUnfinished || !m_ReceivedPieces.empty() || m_AnswerPace.Holding() ||
           (m_KeptInput && m_KeptInput->playing && !m_KeptInput->atEnd);
}

void cPort::ReceiveInTurns()
{
    // A turn under way (or waiting for its next turn of the loop) takes
    // what has come when it gets to it.
    if (m_ReceiveTurns.Running())
        return;
    m_ReceiveTurns.SetDetail(m_PortName);
    GiveReceiveTurnShare(m_ReceiveTurns);
    m_ReceiveTurns.Start([this](SliceBudget& budget) { return ReceiveSlice(budget); });
}

bool cPort::ReceiveSlice(SliceBudget& Budget)
{
    const OutsideInput input(m_PortName);
    bool done = false;
    {
        DecodeTurn turn(*this, &Budget);
        turn.WatchEnd([this] { return ConnectionEndSeen() || AnswersAwaited(); });
        m_InReceiveTurn = true;
        done = receiveTurn(turn);
        m_InReceiveTurn = false;
    }
    // The connection ended under the turn: it ends here as at its peer's
    // close, before anything more of it is decoded.
    if (m_Routing.TakeEndSeen())
        EndConnectionAsItsPeerDid();
    if (m_NewConnectionsHeld)
        PaceNewConnections();
    // A connection of an answered sender that ended while its text was
    // decoded (in a wait of a decoder) leaves nothing to its next turn.
    DropTextOfEndedConnectionIfDue();
    // Its sender has not taken the answers it was sent: nothing more of it
    // is decoded until it does.
    bool firstHold = false;
    if (m_AnswerPace.Hold(m_Routing.Current(), firstHold)) {
        if (firstHold)
            WriteLog(portPrefix(*this) + "decodes nothing more from " + senderName() +
                         " until that sender takes the answers waiting for it (" +
                         std::to_string(AnswerPace::AnswersAhead) + ")",
                     LogFailure, LogKind::Outside);
        return false;
    }
    // A modem's command that waited for the lines read before it goes out
    // once they are decoded (the turn is done: it reads nothing more
    // meanwhile); what the control holds is read at the next turn.
    if (done && ModemCommandWaits() && !ReceivingInTurns()) {
        m_GsmDialogue->SendWhenInputDecoded();
        return false;
    }
    if (done && m_AnsweredWhileDecoding && m_PortType == PortType::TCPS) {
        m_AnsweredWhileDecoding = false;
        Winsock_Server_SendComplete(m_CommObjectIndex);
    }
    // What the turn read and did not decode is on disk before the loop goes
    // on (and decoded from there).
    return KeepWhatWasRead() ? false : done;
}

bool cPort::receiveTurn(const DecodeTurn& turn)
{
    if (m_PortType == PortType::UDP && !ModemCommandWaits())
        TakeDatagrams();
    auto keptInputDone = [this] { KeptInputDone(); };
    for (;;) {
        DropTextOfEndedConnectionIfDue();
        if (m_DecodeUnfinished) {
            if (m_IsFramedFormat)
                RunFramedDecoder(std::string());
            else
                SplitReceivedLines();
            if (turn.Cut())
                return false;
            m_DecodeUnfinished = false;
            keptInputDone();
        }
        if (TurnIsOver(*this))
            return false;
        ReceivedPiece piece;
        if (!TakeReceivedPiece(piece))
            break;
        // Nothing an answered sender sent on a connection that has ended is
        // decoded: its answer could not reach it.
        if (!piece.EndOfConnection && m_Routing.Drops(piece.Connection))
            continue;
        HandOnPiece(piece);
        m_DecodeUnfinished = turn.Cut();
        if (m_DecodeUnfinished)
            return false;
        keptInputDone();
    }
    if (m_DroppedDatagrams > 0) {
        WriteLog(portPrefix(*this) + std::to_string(m_DroppedDatagrams) +
                     " datagrams were dropped: more than " + std::to_string(ReceiveQueueLimit) +
                     " bytes or " + std::to_string(ReceiveQueueCountLimit) +
                     " datagrams received waited to be decoded",
                 LogFailure, LogKind::Outside);
        m_DroppedDatagrams = 0;
    }
    return true;
}

bool cPort::TakeReceivedPiece(ReceivedPiece& Piece)
{
    // Datagrams the system still holds are taken as the queue runs dry.
    if (m_ReceivedPieces.empty() && m_PortType == PortType::UDP && !ModemCommandWaits())
        TakeDatagrams();
    // The input a stop kept comes before anything that came since (a piece
    // of it put back waits at the front of the queue).
    if (m_KeptInput && m_KeptPiecesLeft == 0) {
        if (!m_KeptInput->playing)
            return false;  // not before the start has presented what came during the load
        if (TakeNextKeptPiece(Piece))
            return true;
        KeptInputDone();
    }
    while (!m_ReceivedPieces.empty()) {
        ReceivedPiece& front = m_ReceivedPieces.front();
        if (front.Rest) {
            // An ended connection, read on a piece at a time; once read, it
            // closes and its end follows.
            Piece = ReceivedPiece();
            Piece.Bytes = front.Rest->Take(PieceSize);
            Piece.Connection = front.Connection;
            if (!Piece.Bytes.empty())
                return true;
            m_ReceivedPieces.pop_front();
            continue;
        }
        Piece = std::move(front);
        m_ReceivedPieces.pop_front();
        m_ReceivedPiecesBytes -= Piece.Bytes.size();
        if (Piece.Kept && m_KeptPiecesLeft > 0)
            --m_KeptPiecesLeft;
        return true;
    }
    // Nothing more is read while a modem's command waits for what was read
    // before it to be decoded.
    if (ModemCommandWaits())
        return false;
    Piece = ReceivedPiece();
    Piece.Connection = m_Routing.Current();
    Piece.Bytes = ReadFromControl(PieceSize);
    return !Piece.Bytes.empty();
}

void cPort::TakeDatagrams()
{
    SocketControl* socket = portControls().udp(m_ReceiveIndex);
    SliceBudget share(FirstDatagrams, DatagramsMs);
    while (socket && socket->DataWaiting() && !share.Spent()) {
        std::string data;
        if (!socket->GetData(data))
            break;
        if (data.empty())
            continue;
        if (!socket->IsFromRemoteHost(socket->RemoteHostIP())) {
            // The port names its receiver: datagrams of anyone else are not
            // decoded. Each refusal is a line of the sender's.
            const std::string sender = socket->RemoteHostIP();
            const OutsideInput from(sender);
            WriteLog(portPrefix(*this) + GetLanguageText(TextUdpSenderRefused) + " " + sender, 3, LogKind::Outside);
            continue;
        }
        if (m_ReceivedPiecesBytes + KeptInputWaiting() + data.size() > ReceiveQueueLimit ||
            m_ReceivedPieces.size() >= ReceiveQueueCountLimit) {
            ++m_DroppedDatagrams;
            continue;
        }
        m_ReceivedPiecesBytes += data.size();
        ReceivedPiece piece;
        piece.Bytes = std::move(data);
        piece.Sender = socket->RemoteHostIP() + ":" + std::to_string(socket->RemotePortOfLastData());
        piece.Connection = m_Routing.Current();
        m_ReceivedPieces.push_back(std::move(piece));
    }
}

std::string cPort::UnfinishedText() const
{
    if (m_IsFramedFormat)
        return m_AlarmBuffer.str();
    return m_ReceiveBuffer.substr(0, size_t(m_ReceiveBufferLength));
}

void cPort::SetUnfinishedText(std::string_view Text)
{
    if (m_IsFramedFormat) {
        m_AlarmBuffer = Text;
        return;
    }
    const size_t n = std::min(Text.size(), size_t(ReceiveBufferSize));
    std::memcpy(m_ReceiveBuffer.data(), Text.data(), n);
    m_ReceiveBufferLength = static_cast<int16_t>(n);
}

void cPort::TurnToSender(const std::string& Sender)
{
    if (Sender == m_BufferSender)
        return;
    m_SenderRests.Keep(m_BufferSender, UnfinishedText());
    SetUnfinishedText(m_SenderRests.Take(Sender));
    m_BufferSender = Sender;
}

void cPort::HandOnPiece(const ReceivedPiece& Piece)
{
    if (Piece.EndOfConnection) {
        // What the ended connection left unfinished goes, memory and all:
        // it may have been a long record that never ended.
        m_AlarmBuffer.release();
        m_ReceiveBufferLength = 0;
        m_SenderRests.Clear();
        m_BufferSender.clear();
        m_ResumeAtRecordStart = Piece.CutFollows;
        return;
    }
    if (!Piece.Kept)
        m_ResumeAtRecordStart = false;  // input of a connection begins at a record
    if (m_ResumeAtRecordStart) {
        // The rest of a record a damaged passage cut would decode as a
        // record of its own (a line's tail, a wrong account): it is left out.
        const size_t start = RecordStartIn(Piece.Bytes);
        const size_t cut = std::min(start, Piece.Bytes.size());
        if (!Piece.Traced)
            DebugTrace(Piece.Bytes.substr(0, cut), DirectionReceived, m_PortDescription);
        if (start == std::string::npos)
            return;
        m_ResumeAtRecordStart = false;
        ReceivedPiece rest = Piece;
        rest.Bytes.erase(0, cut);
        rest.KeptFrom += int64_t(cut);
        if (!rest.Bytes.empty())
            HandOnPiece(rest);
        return;
    }
    if (m_PortType == PortType::UDP)
        TurnToSender(Piece.Sender);
    m_Routing.Decoding(Piece.Connection);
    const std::string& data = Piece.Bytes;
    const bool serial = m_PortType == PortType::RS232;
    // What of the piece goes in now (all of it, but where a line format's
    // buffer has not the room).
    std::string_view taken = data;
    if (!m_IsFramedFormat) {
        const size_t room = size_t(ReceiveBufferSize - m_ReceiveBufferLength);
        if (data.size() > room && room > 0 && std::memchr(data.data(), '\n', room)) {
            // The unfinished line ends within the room left: the piece goes
            // in as far as there is room, and the rest waits as the next
            // piece, so no whole line is given up for want of room.
            ReceivedPiece rest = Piece;
            rest.Bytes.erase(0, room);
            rest.Traced = true;
            rest.KeptFrom += int64_t(room);
            m_ReceivedPiecesBytes += rest.Bytes.size();
            if (rest.Kept)
                ++m_KeptPiecesLeft;
            m_ReceivedPieces.push_front(std::move(rest));
            taken = taken.substr(0, room);
        }
    }
    if (!m_IsFramedFormat && serial) {
        // Bytes are stored one by one; one that finds the buffer full
        // restarts it and is lost.
        KeptPieceHanded(Piece, m_ReceiveBufferLength == 0);
        for (char c : taken) {
            if (m_ReceiveBufferLength < ReceiveBufferSize) {
                m_ReceiveBuffer[static_cast<size_t>(m_ReceiveBufferLength)] = c;
                ++m_ReceiveBufferLength;
            } else {
                WriteLog(GetLanguageText(1043), 1, LogKind::Outside);
                m_ReceiveBufferLength = 0;
            }
        }
    }
    if (!Piece.Traced)
        DebugTrace(data, DirectionReceived, m_PortDescription);
    m_LastReceiveTimer = static_cast<float>(Timer());
    m_LastReceiveMonotonicMs = MonotonicMs();
    if (IsResponseIgnored()) {
        m_ReceiveBufferLength = 0;
        return;
    }
    if (m_IsFramedFormat) {
        KeptPieceHanded(Piece, m_AlarmBuffer.empty());
        ParseAlarmBuffer(data);
        m_ReceiveBufferLength = 0;
        return;
    }
    if (!serial) {
        const size_t n = taken.size();
        if (static_cast<size_t>(m_ReceiveBufferLength) + n > static_cast<size_t>(ReceiveBufferSize)) {
            WriteLog(GetLanguageText(1043), 1, LogKind::Outside);
            m_ReceiveBufferLength = 0;
        }
        const size_t stored = std::min(n, static_cast<size_t>(ReceiveBufferSize - m_ReceiveBufferLength));
        KeptPieceHanded(Piece, m_ReceiveBufferLength == 0);
        std::memcpy(m_ReceiveBuffer.data() + m_ReceiveBufferLength, data.data(), stored);
        m_ReceiveBufferLength = static_cast<int16_t>(m_ReceiveBufferLength + static_cast<int16_t>(stored));
    }
    if (m_CollectModemResponse && !HandedBefore(Piece)) {
        m_AlarmBuffer += taken;
        DropWhenOverLimit(m_AlarmBuffer);
    }
    SplitReceivedLines();
}

void cPort::TakeInputOfEndingConnection()
{
    // Nothing waits for its sender to take its answers any more.
    m_AnswerPace.Release();
    const bool connection = m_PortType == PortType::TCPC || m_PortType == PortType::TCPS;
    if (connection && m_Routing.EndedConnectionsAreDropped()) {
        // Every record decoded so far has had its answer on this
        // connection; nothing more of it is decoded, so nothing of it is
        // answered on the next one.
        m_Routing.Ended();
        m_AnsweredWhileDecoding = false;
        m_ReceivedPieces.clear();
        m_ReceivedPiecesBytes = 0;
        m_KeptPiecesLeft = 0;
        if (m_DecodeTurn)
            m_DecodeTurn->EndNow();  // the decoder stops at its next telegram
        else
            DropTextOfEndedConnection();
        return;
    }
    PortControls& controls = portControls();
    auto take = [this](std::string bytes) {
        if (bytes.empty())
            return false;
        m_ReceivedPiecesBytes += bytes.size();
        ReceivedPiece piece;
        piece.Bytes = std::move(bytes);
        piece.Connection = m_Routing.Current();
        m_ReceivedPieces.push_back(std::move(piece));
        return true;
    };
    switch (m_PortType) {
    case PortType::RS232:
        if (SerialControl* serial = controls.serial(m_CommObjectIndex))
            while (serial->InBufferCount() > 0 && take(serial->Input(PieceSize))) {
            }
        break;
    case PortType::TCPC:
    case PortType::TCPS:
        if (SocketControl* socket = m_PortType == PortType::TCPC ? controls.client(m_CommObjectIndex)
                                                                   : controls.server(m_CommObjectIndex)) {
            // Not only what the socket has read ahead: the connection is read
            // to the end of what it delivered, in the turns to come.
            std::shared_ptr<ConnectionRest> rest = socket->EndConnection();
            if (rest && !rest->Done()) {
                ReceivedPiece piece;
                piece.Rest = std::move(rest);
                piece.Connection = m_Routing.Current();
                m_ReceivedPieces.push_back(std::move(piece));
            }
        }
        break;
    case PortType::UDP:
        // No connection: the datagrams that have come are decoded as usual.
        m_ReceiveIndex = m_CommObjectIndex;
        TakeDatagrams();
        if (!m_ReceivedPieces.empty())
            ReceiveInTurns();
        return;
    default:
        return;
    }
    if (connection)
        m_Routing.Ended();
    ClearReceiveBuffers();
    if (!m_ReceivedPieces.empty())
        ReceiveInTurns();
}

bool cPort::ConnectionEndSeen()
{
    return m_Routing.EndSeen(m_PortType == PortType::TCPC || m_PortType == PortType::TCPS, [this] {
        PortControls& controls = portControls();
        const SocketControl* socket = m_PortType == PortType::TCPC ? controls.client(m_CommObjectIndex)
                                                                   : controls.server(m_CommObjectIndex);
        return socket && socket->PeerGone();
    });
}

bool cPort::AnswersAwaited()
{
    if (!AnswersWhatItTakes(m_MessageFormat) || m_Routing.DecodingAnEndedConnection())
        return false;
    PortControls& controls = portControls();
    std::optional<size_t> waiting = 0;
    int error = 0;
    switch (m_PortType) {
    case PortType::RS232:
        if (SerialControl* serial = controls.serial(m_CommObjectIndex)) {
            waiting = serial->WritesNotTaken(AnswerPace::AnswersAhead);
            error = serial->WritesError();
        }
        break;
    case PortType::TCPC:
    case PortType::TCPS:
        if (SocketControl* socket = m_PortType == PortType::TCPC ? controls.client(m_CommObjectIndex)
                                                                  : controls.server(m_CommObjectIndex)) {
            waiting = socket->WritesNotTaken(AnswerPace::AnswersAhead);
            error = socket->WritesError();
        }
        break;
    default:
        return false;
    }
    if (!waiting) {
        // Not known: the sender's records wait, and the port looks again.
        if (m_AnswerPace.Blind() == 1)
            WriteLog(portPrefix(*this) + "cannot tell whether " + senderName() +
                         " has taken the answers it was sent (" + std::strerror(error) + "); its records wait",
                     LogFailure, LogKind::Station);
        return m_AnswerPace.Awaited(AnswerPace::AnswersAhead, m_Routing.Current());
    }
    if (const size_t blind = m_AnswerPace.Sighted())
        WriteLog(portPrefix(*this) + "can tell again whether its sender has taken its answers, after " +
                     std::to_string(blind) + " looks that could not",
                 LogNormal, LogKind::Station);
    return m_AnswerPace.Awaited(*waiting, m_Routing.Current());
}

std::string cPort::senderName()
{
    PortControls& controls = portControls();
    const SocketControl* socket = m_PortType == PortType::TCPC   ? controls.client(m_CommObjectIndex)
                                  : m_PortType == PortType::TCPS ? controls.server(m_CommObjectIndex)
                                                                 : nullptr;
    return socket ? socket->RemoteHostIP() : "its serial line";
}

void cPort::EndConnectionAsItsPeerDid()
{
    if (m_PortType == PortType::TCPS)
        Winsock_Server_Close(m_CommObjectIndex);
    else if (m_PortType == PortType::TCPC)
        Winsock_Client_Close(m_CommObjectIndex);
}

bool cPort::AnswerReachesItsSender() const { return m_Routing.AnswerReachesItsSender(m_InReceiveTurn); }

void cPort::DropTextOfEndedConnection()
{
    m_AlarmBuffer.release();
    m_ReceiveBufferLength = 0;
    m_DecodeUnfinished = false;
    m_Routing.DecodingTextDropped();
}

void cPort::DropTextOfEndedConnectionIfDue()
{
    if (m_Routing.DropsDecodingText())
        DropTextOfEndedConnection();
}

void cPort::ClearReceiveBuffers()
{
    // What the kept input holds is decoded first too: its file marks the end.
    if (!ReceivingInTurns() && !m_KeptInput) {
        m_ReceiveBufferLength = 0;
        m_AlarmBuffer.release();
        m_SenderRests.Clear();
        m_BufferSender.clear();
        return;
    }
    // What has come before is decoded first; the buffers are emptied when
    // the decoding gets there.
    if (m_ReceivedPieces.empty() || !m_ReceivedPieces.back().EndOfConnection) {
        ReceivedPiece end;
        end.EndOfConnection = true;
        m_ReceivedPieces.push_back(std::move(end));
    }
}

void cPort::ReadEndedConnectionsNow()
{
    std::deque<ReceivedPiece> pieces;
    for (ReceivedPiece& p : m_ReceivedPieces) {
        if (!p.Rest) {
            pieces.push_back(std::move(p));
            continue;
        }
        for (std::string bytes = p.Rest->Take(PieceSize); !bytes.empty(); bytes = p.Rest->Take(PieceSize)) {
            ReceivedPiece piece;
            piece.Bytes = std::move(bytes);
            piece.Connection = p.Connection;
            m_ReceivedPiecesBytes += piece.Bytes.size();
            pieces.push_back(std::move(piece));
        }
    }
    m_ReceivedPieces.swap(pieces);
}

size_t cPort::EndedConnectionBytes() const
{
    if (m_PortType != PortType::TCPS)
        return 0;
    // What a stop kept is of the last run: it is played back as it is.
    // What this run put in the kept input waits as much as what waits in
    // memory.
    size_t bytes = KeptInputWaiting();
    for (const ReceivedPiece& p : m_ReceivedPieces)
        bytes += p.Rest   ? std::max(size_t(std::max<qint64>(p.Rest->Left(), 0)), EndedConnectionLeast)
                 : p.Kept ? 0
                          : p.Bytes.size();
    return bytes;
}

void cPort::PaceNewConnections()
{
    if (m_PortType != PortType::TCPS)
        return;
    const size_t mine = EndedConnectionBytes();
    bool held = mine >= EndedConnectionsPortLimit;
    if (!held && mine > 0) {
        size_t all = 0;
        for (const auto& port : station().PortCollection)
            if (port)
                all += port->EndedConnectionBytes();
        held = all >= EndedConnectionsStationLimit;
    }
    if (SocketControl* listener = portControls().listener(m_CommObjectIndex))
        listener->HoldConnections(held);
    if (held && !m_NewConnectionsHeld)
        WriteLog(portPrefix(*this) + "takes no new connection until what its ended connections delivered is read (" +
                     std::to_string(mine) + " bytes wait)",
                 LogFailure, LogKind::Outside);
    m_NewConnectionsHeld = held;
}

namespace {
std::string overLimitText()
{
    return "received more than " + std::to_string(cPort::ReceiveLimit) +
           " bytes without the end of a record; they are dropped";
}
} // namespace

void cPort::ReportOverLimit(const std::string& What)
{
    WriteLog(m_PortName + ": '" + m_PortDescription + "' " + What, LogFailure, LogKind::Outside);
}

bool cPort::DropWhenOverLimit(DecodeBuffer& Text)
{
    if (Text.size() <= ReceiveLimit)
        return false;
    Text.release();
    ReportOverLimit(overLimitText());
    return true;
}

bool cPort::DropWhenOverLimit(std::string& Text)
{
    if (Text.size() <= ReceiveLimit)
        return false;
    std::string().swap(Text);
    ReportOverLimit(overLimitText());
    return true;
}

void cPort::SplitReceivedLines()
{
    for (;;) {
        const size_t length = static_cast<size_t>(m_ReceiveBufferLength);
        const void* lf = std::memchr(m_ReceiveBuffer.data(), '\n', length);
        if (!lf)
            return;  // the partial line waits for the next chunk
        if (TurnIsOver(*this))
            return;  // the lines wait for the port's next turn
        size_t p = static_cast<size_t>(static_cast<const char*>(lf) - m_ReceiveBuffer.data());
        std::string line = m_ReceiveBuffer.substr(0, p);

        std::string upper = toUpperCp1252(line);
        for (size_t i = 0; i < m_ExpectedResponse.size(); ++i) {
            if (!m_ExpectedResponse[i].empty() && upper.find(m_ExpectedResponse[i]) != std::string::npos) {
                m_ResponseMask = static_cast<int16_t>(m_ResponseMask | (1 << i));
                break;
            }
        }
        if (!m_CancelResponse.empty() && upper.find(m_CancelResponse) != std::string::npos)
            m_ResponseMask = 0;
        if (m_ResponseMask != 0 && m_GsmDialogue)
            m_GsmDialogue->AnswerSeen();

        // Take the line out before it is decoded: the decoder may wait and
        // let further chunks arrive.
        std::memmove(m_ReceiveBuffer.data(), m_ReceiveBuffer.data() + p + 1, length - p - 1);
        m_ReceiveBufferLength = static_cast<int16_t>(length - p - 1);

        std::string withoutCr;
        withoutCr.reserve(line.size());
        for (char c : line)
            if (c != '\r')
                withoutCr += c;
        // A line of the input a stop kept is noted before it is decoded.
        if (!withoutCr.empty())
            DecodeKeptLine([&] { ParseGSMLine(withoutCr); });
    }
}

bool cPort::SendBytes(const std::string& Data)
{
    if (Data.empty())
        return false;
    // An answer to a record of a connection that has ended goes nowhere:
    // the control holds another connection now, or none.
    if (!AnswerReachesItsSender())
        return false;
    PortControls& controls = portControls();
    switch (m_PortType) {
    case PortType::RS232:
        if (SerialControl* serial = controls.serial(m_CommObjectIndex); serial && serial->PortOpen()) {
            DebugTrace(Data, DirectionSent, m_PortDescription);
            serial->Output(Data);
            return true;
        }
        return false;
    case PortType::TCPC:
    case PortType::TCPS:
    case PortType::POP3: {
        SocketControl* socket = m_PortType == PortType::TCPC   ? controls.client(m_CommObjectIndex)
                                : m_PortType == PortType::TCPS ? controls.server(m_CommObjectIndex)
                                                               : controls.pop3(m_CommObjectIndex);
        if (socket && socket->State() == SocketControl::sckConnected && socket->SendData(Data)) {
            DebugTrace(Data, DirectionSent, m_PortDescription);
            return true;
        }
        // An answer that cannot be written tells that the connection has
        // ended: nothing more of it is taken (ConnectionEndSeen).
        if (m_InReceiveTurn && m_PortType != PortType::POP3)
            m_Routing.AnswerNotWritten();
        return false;
    }
    case PortType::UDP:
        if (SocketControl* socket = controls.udp(m_CommObjectIndex);
            socket && socket->State() == SocketControl::sckOpen) {
            socket->SendData(Data);
            DebugTrace(Data, DirectionSent, m_PortDescription);
            return true;
        }
        return false;
    default:
        return false;
    }
}

size_t cPort::RecordStartIn(std::string_view Bytes) const
{
    // A kind whose records begin with a start byte begins at the first one
    // (its decoder passes over what comes before it); a kind whose records
    // only end with a byte (a line end, DC4) begins past the first end.
    auto at = [&](std::string_view starts) { return Bytes.find_first_of(starts); };
    auto after = [&](char end) {
        const size_t p = Bytes.find(end);
        return p == std::string_view::npos ? p : p + 1;
    };
    if (!m_IsFramedFormat)
        return after('\n');
    switch (m_MessageFormat) {
    case MessageFormat::Text:
        return m_WrapWithSTXETX ? at(std::string_view(&ctl::STX, 1)) : after(ctl::LF);
    case MessageFormat::SurGardMLR2DG:
        return after(ctl::DC4);
    case MessageFormat::GoogolT1: {
        const char starts[] = {ctl::SOH, ctl::STX};
        return at(std::string_view(starts, 2));
    }
    case MessageFormat::RobofonRBM600:
    case MessageFormat::DED02:
        return at(std::string_view(&ctl::STX, 1));
    case MessageFormat::SOSAccessXMLMini:
    case MessageFormat::AptusXMLMini:
    case MessageFormat::SOSAccessXMLv4:
        return at("<");
    default:
        return 0;  // each piece stands alone
    }
}

void cPort::ParseAlarmBuffer(const std::string& Chunk)
{
    switch (m_MessageFormat) {
    case MessageFormat::RobofonRBM600:
    case MessageFormat::GoogolT1:
    case MessageFormat::Text:
    case MessageFormat::DED02:
    case MessageFormat::SOSAccessXMLMini:
    case MessageFormat::AptusXMLMini:
    case MessageFormat::SOSAccessXMLv4:
    case MessageFormat::SurGardMLR2DG:
        m_AlarmBuffer += Chunk;
        break;
    case MessageFormat::RobofonRBM600Export:
        m_AlarmBuffer = Chunk;  // the export receiver's answers stand alone
        break;
    default:
        return;  // formats decoded elsewhere leave the buffer alone
    }
    RunFramedDecoder(Chunk);
}

void cPort::RunFramedDecoder(const std::string& Chunk)
{
    if (const auto& decoder = framedDecoderForTests()) {
        decoder(*this, Chunk);
    } else {
        switch (m_MessageFormat) {
        case MessageFormat::RobofonRBM600: ParseRobofonRBM600(*this, Chunk); break;
        case MessageFormat::GoogolT1: ParseGoogolT1(*this, Chunk); break;
        case MessageFormat::Text: ParseTextFormat(*this, Chunk); break;
        case MessageFormat::DED02: ParseDED02(*this, Chunk); break;
        case MessageFormat::RobofonRBM600Export: ParseRobofonRBM600Export(*this, Chunk); break;
        case MessageFormat::SOSAccessXMLMini: ParseSOSAccessXMLMini(*this, Chunk); break;
        case MessageFormat::AptusXMLMini: ParseAptusXMLMini(*this, Chunk); break;
        case MessageFormat::SOSAccessXMLv4: ParseSOSAccessXMLv4(*this, Chunk); break;
        case MessageFormat::SurGardMLR2DG: ParseSurGardMLR2DG(*this, Chunk); break;
        default: break;
        }
    }
    // What waits for the end of its record is kept only up to the limit;
    // records a turn left for the next one are kept whole.
    if (!m_AlarmBuffer.empty() && !TurnWasCut(*this))
        DropWhenOverLimit(m_AlarmBuffer);
}

} // namespace orvane
