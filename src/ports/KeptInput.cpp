// What a port read and has not decoded, kept on disk (ports/KeptInput.h):
// written as it is read and at the stop, played back a piece at a time (at
// a start once it has presented what came during the load), each line noted
// before it is decoded.
#include "ports/KeptInput.h"

#include "alarms/cAlarm.h"
#include "alarms/intake/RecordEvents.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/store/EventStore.h"
#include "alarms/intake/ArrivalNote.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/OwnFileAtName.h"
#include "foundation/Trace.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "foundation/TestSwitches.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"
#include "platform/SerialControl.h"
#include "platform/SocketControl.h"
#include "platform/VbValue.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "ports/PortControls.h"
#include "ports/PortMemory.h"
#include "ports/cPort.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

namespace orvane {

namespace {

// Records of the kept-input file: a type byte, the length (4 bytes, least
// significant first) and the bytes.
constexpr char KeptDecodeBuffer = 'B';  // shown in the trace already
constexpr char KeptPiece = 'D';
constexpr char KeptEndOfConnection = 'E';
// A datagram port: the sender of the records that follow (until the next
// such record).
constexpr char KeptSender = 'S';
constexpr size_t RecordHead = 5;
// The longest record the station writes: a framed decoder's unfinished text
// (at most its limit and one piece more); a sender's name is far shorter.
constexpr size_t MostKeptRecord = cPort::ReceiveLimit + (size_t(64) << 10);
// The most bytes a piece of the play-back reads.
constexpr size_t PlayPiece = size_t(cPort::ReceiveBufferSize);
// Damaged bytes the system log shows of a passage passed over.
constexpr size_t DamageShown = 32;
// The most bytes of a damaged passage searched for the next record at once.
constexpr size_t SearchStep = size_t(4) << 20;

// The end-to-end tests' stand-in for a kill as what was read goes on disk
// (foundation/TestSwitches.h): the n-th time at the point.
void standInKeeping(std::string_view Point)
{
    const std::string& hold = TestSwitchesOfTheRun().standInKeeping;
    if (hold.size() > Point.size() && hold.starts_with(Point) && hold[Point.size()] == ':')
        StandStillForTests(hold.substr(Point.size() + 1));
}

// Where the play-back got (ports/PortMemory.h).
constexpr std::string_view KeptInputReadKind = "ReceivedRead";

std::string keptInputPath(const cPort& port) { return station().DataPath + "Data/" + port.m_PortName + ".Received"; }

std::string portPrefix(const cPort& port) { return port.m_PortName + ": '" + port.m_PortDescription + "' "; }

void appendRecord(std::string& file, char type, std::string_view bytes)
{
    RecordWriter out(file);
    out.Put8(uint8_t(type));
    out.PutText32(bytes);
}

// Records of the kept input as they are to be written in one go.
class KeptRecords {
public:
    // BySender: a datagram port's, whose records name their sender where
    // it changes (and before the first, whatever the file named last).
    // EndedBefore: the records before these end with an end of connection.
    explicit KeptRecords(bool BySender, bool EndedBefore = false) : m_bySender(BySender), m_ended(EndedBefore) {}

    std::string bytes;
    size_t input = 0;    // the received bytes they hold
    size_t records = 0;
    // Where the records of a connection begin, where it changes.
    std::vector<std::pair<size_t, uint32_t>> connections;

    void record(char Type, std::string_view Bytes, const std::string& Sender, uint32_t Connection)
    {
        // An end after an end ends nothing (a port's reopen attempts each
        // end what its decoder holds).
        if (Type == KeptEndOfConnection && m_ended)
            return;
        m_ended = Type == KeptEndOfConnection;
        if (Type != KeptEndOfConnection) {
            if (!m_connection || *m_connection != Connection) {
                connections.emplace_back(bytes.size(), Connection);
                m_connection = Connection;
            }
            if (m_bySender && (!m_sender || *m_sender != Sender)) {
                appendRecord(bytes, KeptSender, Sender);
                m_sender = Sender;
            }
        }
        appendRecord(bytes, Type, Bytes);
        input += Bytes.size();
        ++records;
    }
    void piece(const cPort::ReceivedPiece& p)
    {
        record(p.EndOfConnection ? KeptEndOfConnection : p.Traced ? KeptDecodeBuffer : KeptPiece, p.Bytes, p.Sender,
               p.Connection);
    }

    bool endsWithEnd() const { return m_ended; }

private:
    const bool m_bySender;
    bool m_ended;
    std::optional<std::string> m_sender;
    std::optional<uint32_t> m_connection;
};

// Every field of a fixed width but the last, so that each note of a line
// of one alarm is written over the one before in place. Id is the number
// the station gives next (the line's first alarm gets it unless another
// event came first); Ids the numbers of the line's alarms noted before each
// was presented where it was not that one.
std::string noteText(int64_t at, int64_t within, uint64_t decoded, int32_t id, int64_t ms,
                     const std::vector<int32_t>& ids = {})
{
    char text[128];
    std::snprintf(text, sizeof text, "%020" PRId64 ";%020" PRId64 ";%020" PRIu64 ";%011" PRId32 ";%020" PRId64, at,
                  within, decoded, id, ms);
    return ids.empty() ? std::string(text) : text + (";" + RecordEvents::IdsText(ids));
}

// The bytes as the debug list shows them in hexadecimal ("0D 0A").
std::string hexOf(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes)
        AppendDebugByte(out, c, true);
    if (!out.empty())
        out.pop_back();
    return out;
}

bool knownType(char type)
{
    return type == KeptDecodeBuffer || type == KeptPiece || type == KeptEndOfConnection || type == KeptSender;
}

struct KeptHead {
    char type = 0;
    uint32_t length = 0;
};

// Whether the bytes can be the head of a record at At of a file of End
// bytes: a known type, a length within the largest the station writes, and
// the record within the file.
bool headCanBe(std::string_view bytes, int64_t at, int64_t end, KeptHead& head)
{
    if (bytes.size() < RecordHead || at + int64_t(RecordHead) > end)
        return false;
    RecordReader in(bytes.substr(0, RecordHead));
    head.type = char(in.U8());
    head.length = in.U32();
    return knownType(head.type) && head.length <= MostKeptRecord &&
           at + int64_t(RecordHead) + int64_t(head.length) <= end &&
           (head.type != KeptEndOfConnection || head.length == 0);
}

enum class HeadFound { Yes, No, ReadFailed };

// Where the part of the file that At lies in ends: what a run before left
// (none of its records reaches into what this run appended after it), or
// what this run appended.
int64_t partEnd(const KeptInputPlayback& k, int64_t at) { return at < k.fromThisRun ? k.fromThisRun : k.end; }

HeadFound readHead(const KeptInputPlayback& k, int64_t at, KeptHead& head)
{
    const int64_t end = partEnd(k, at);
    if (at + int64_t(RecordHead) > end)
        return HeadFound::No;
    std::string bytes;
    if (!k.file.ReadAt(at, RecordHead, bytes))
        return HeadFound::ReadFailed;
    return headCanBe(bytes, at, end, head) ? HeadFound::Yes : HeadFound::No;
}

// Whether the record of Head at At is followed by the head of another or by
// the end of its part of the file.
HeadFound followed(const KeptInputPlayback& k, int64_t at, const KeptHead& head)
{
    const int64_t next = at + int64_t(RecordHead) + int64_t(head.length);
    if (next == partEnd(k, at))
        return HeadFound::Yes;
    KeptHead after;
    return readHead(k, next, after);
}

// The first place from From (before To) where a record begins that counts:
// its head can be one, and so can the head after it (or the file ends).
HeadFound searchRecord(const KeptInputPlayback& k, int64_t from, int64_t to, int64_t& found)
{
    constexpr char types[] = {KeptDecodeBuffer, KeptPiece, KeptEndOfConnection, KeptSender};
    constexpr size_t Window = size_t(64) << 10;
    std::string bytes;
    for (int64_t w = from; w < to; w += int64_t(Window)) {
        // A hole of a sparse file reads as zeros, which begin no record: it
        // is passed over unread.
        if (const int64_t data = k.file.DataFrom(w); data > w) {
            w = data;
            if (w >= to)
                break;
        }
        const size_t n = size_t(std::min<int64_t>(int64_t(Window), to - w));
        // A head that begins in the window may end past it.
        if (!k.file.ReadAt(w, n + RecordHead - 1, bytes))
            return HeadFound::ReadFailed;
        const size_t seen = std::min(n, bytes.size());
        const char* b = bytes.data();
        // Where each type byte comes next (seen: nowhere more).
        size_t next[std::size(types)];
        auto find = [&](size_t i, size_t after) {
            const void* f = after < seen ? std::memchr(b + after, types[i], seen - after) : nullptr;
            next[i] = f ? size_t(static_cast<const char*>(f) - b) : seen;
        };
        for (size_t i = 0; i < std::size(types); ++i)
            find(i, 0);
        for (;;) {
            const size_t i = size_t(std::min_element(std::begin(next), std::end(next)) - std::begin(next));
            const size_t p = next[i];
            if (p >= seen)
                break;
            KeptHead head;
            if (headCanBe(std::string_view(bytes).substr(p), w + int64_t(p), partEnd(k, w + int64_t(p)), head)) {
                const HeadFound after = followed(k, w + int64_t(p), head);
                if (after != HeadFound::No) {
                    found = w + int64_t(p);
                    return after;
                }
            }
            find(i, p + 1);
        }
    }
    return HeadFound::No;
}

} // namespace

bool cPort::KeepsWhatItReads() const
{
    return !m_Routing.EndedConnectionsAreDropped() &&
           (m_PortType == PortType::RS232 || m_PortType == PortType::TCPC || m_PortType == PortType::TCPS ||
            m_PortType == PortType::UDP);
}

void cPort::SetReceiveBuffersOf(SocketControl& Control) const
{
    if (KeepsWhatItReads())
        Control.SetReceiveBuffers(PlayPiece, KeptConnectionSystemBuffer);
    else
        Control.SetReceiveBuffers(SocketControl::TcpReadBufferSize, 0);
}

std::string cPort::ReadFromControl(size_t Most)
{
    std::string bytes;
    PortControls& controls = portControls();
    switch (m_PortType) {
    case PortType::RS232:
        if (SerialControl* serial = controls.serial(m_CommObjectIndex); serial && serial->InBufferCount() > 0)
            bytes = serial->Input(Most);
        break;
    case PortType::TCPC:
    case PortType::TCPS: {
        SocketControl* socket =
            m_PortType == PortType::TCPC ? controls.client(m_ReceiveIndex) : controls.server(m_ReceiveIndex);
        std::string more;
        while (socket && bytes.size() < Most && socket->DataWaiting() && socket->GetData(more, Most - bytes.size()) &&
               !more.empty())
            bytes += more;
        break;
    }
    default:
        break;
    }
    return bytes;
}

size_t cPort::KeptInputWaiting() const
{
    if (!m_KeptInput)
        return 0;
    const KeptInputPlayback& k = *m_KeptInput;
    return size_t(std::max<int64_t>(0, k.end - std::max(k.at, k.fromThisRun)));
}

namespace {

// The pieces of the queue that are not in the kept input yet (read back
// from it and put back, they are).
bool notKept(const cPort::ReceivedPiece& p) { return !p.Kept; }

// What the port's control has read goes behind the pieces taken before, up
// to KeptReadAhead waiting in all; not while nothing could be kept: it is
// read as it is decoded then.
void queueReadAhead(cPort& port)
{
    const size_t waiting = port.KeptInputWaiting() + port.m_ReceivedPiecesBytes;
    // Nothing more is read while a modem's command waits for what was read
    // before it to be decoded: its answer comes after those lines.
    if (port.m_KeepFailures > 0 || waiting >= cPort::KeptReadAhead || port.ModemCommandWaits())
        return;
    std::string read = port.ReadFromControl(cPort::KeptReadAhead - waiting);
    if (read.empty())
        return;
    cPort::ReceivedPiece piece;
    piece.Bytes = std::move(read);
    piece.Connection = port.m_Routing.Current();
    port.m_ReceivedPiecesBytes += piece.Bytes.size();
    port.m_ReceivedPieces.push_back(std::move(piece));
}

} // namespace

bool cPort::StartKeepingInput(bool Running)
{
    const std::string path = keptInputPath(*this);
    // Ended connections are read to their ends now: what they delivered is
    // on disk before their sockets go.
    ReadEndedConnectionsNow();
    KeptRecords out(m_PortType == PortType::UDP);
    // What the decoder holds unfinished (a datagram port: each sender's),
    // of the connection it decodes.
    const uint32_t decoding = m_Routing.DecodingConnection();
    for (const auto& [from, rest] : m_SenderRests.InOrder())
        out.record(KeptDecodeBuffer, rest, from, decoding);
    if (const std::string unfinished = UnfinishedText(); !unfinished.empty())
        out.record(KeptDecodeBuffer, unfinished, m_BufferSender, decoding);
    const int64_t handedBefore = int64_t(out.bytes.size());
    if (Running)
        queueReadAhead(*this);
    for (const ReceivedPiece& p : m_ReceivedPieces)
        if (notKept(p))
            out.piece(p);
    // A note of an earlier play-back never applies to a new file.
    ForgetPortMemory(m_PortName, KeptInputReadKind);
    if (!WriteFileAtomic(path, out.bytes))
        return false;
    if (!Running)
        return true;
    auto k = std::make_shared<KeptInputPlayback>();
    k->end = k->file.Open(path, false) ? k->file.Size() : -1;
    if (k->end != int64_t(out.bytes.size())) {
        // Not to be played back: what it holds is decoded from memory, and
        // a start after a kill must not decode it again.
        k->file.Close();
        DeleteFile(path);
        return false;
    }
    standInKeeping("made");
    for (const auto& [at, connection] : out.connections)
        k->connections.emplace(int64_t(at), connection);
    k->connection = decoding;
    k->sender = m_BufferSender;
    k->endsWithEnd = out.endsWithEnd();
    k->handedBefore = handedBefore;
    // Played back as the decoding went on, unless arrivals are held: then
    // once the start has presented what came during the load, as a stop's.
    k->playing = !ArrivalsHeld();
    m_KeptInput = std::move(k);
    // Everything the file holds comes from it from now on (a line format's
    // modem answer collected meanwhile stays as it is).
    if (m_IsFramedFormat)
        m_AlarmBuffer.release();
    m_ReceiveBufferLength = 0;
    m_SenderRests.Clear();
    m_BufferSender.clear();
    m_DecodeUnfinished = false;
    std::erase_if(m_ReceivedPieces, notKept);
    m_ReceivedPiecesBytes = 0;
    return true;
}

int cPort::AppendWaitingInput(bool Running)
{
    KeptInputPlayback& k = *m_KeptInput;
    // Ended connections are read to their ends now: what they delivered is
    // on disk before their sockets go.
    ReadEndedConnectionsNow();
    if (Running)
        queueReadAhead(*this);
    KeptRecords out(m_PortType == PortType::UDP, k.endsWithEnd);
    for (const ReceivedPiece& p : m_ReceivedPieces)
        if (notKept(p))
            out.piece(p);
    if (out.records == 0) {
        std::erase_if(m_ReceivedPieces, notKept);  // ends of nothing
        return 0;
    }
    const int64_t at = k.end;
    if (!k.file.AppendAt(k.end, out.bytes))
        return -1;
    standInKeeping("appended");
    k.endsWithEnd = out.endsWithEnd();
    for (const auto& [from, connection] : out.connections)
        k.connections.emplace(at + int64_t(from), connection);
    std::erase_if(m_ReceivedPieces, notKept);
    m_ReceivedPiecesBytes = 0;
    return int(std::min<size_t>(out.records, INT32_MAX));
}

bool cPort::KeepWhatWasRead()
{
    // Not from within a turn (a decoder's wait lets events in): its end
    // keeps what it leaves.
    if (m_InReceiveTurn || m_DecodeTurn || m_KeptFileLeft || station().ShuttingDown || !KeepsWhatItReads())
        return false;
    bool kept = true;
    bool toPlay = false;
    if (m_KeptInput) {
        if (m_KeptInput->failed)
            return false;
        const int appended = AppendWaitingInput(true);
        kept = appended >= 0;
        toPlay = appended > 0 && m_KeptInput->playing;
    } else {
        const bool read = m_PortType == PortType::UDP ? false : [&] {
            PortControls& controls = portControls();
            if (m_PortType == PortType::RS232) {
                const SerialControl* serial = controls.serial(m_CommObjectIndex);
                return serial && serial->InBufferCount() > 0;
            }
            const SocketControl* socket =
                m_PortType == PortType::TCPC ? controls.client(m_ReceiveIndex) : controls.server(m_ReceiveIndex);
            return socket && socket->DataWaiting();
        }();
        // A turn that decoded all it read leaves nothing (but the unfinished
        // end of a line, which a kill would end as it ends the connection).
        if (!m_DecodeUnfinished && !read && std::none_of(m_ReceivedPieces.begin(), m_ReceivedPieces.end(), notKept))
            return false;
        kept = StartKeepingInput(true);
        toPlay = kept && m_KeptInput->playing;
    }
    // Played back by the turns: they go on to it if they had ended.
    if (toPlay)
        ReceiveInTurns();
    const std::string path = keptInputPath(*this);
    if (kept) {
        if (m_KeepFailures > 0)
            WriteLog(portPrefix(*this) + "keeps what it reads in " + path + " again; " +
                         std::to_string(m_KeepFailures) + " times it could not, and what it read waited in memory",
                     LogNormal, LogKind::Station);
        m_KeepFailures = 0;
        return toPlay;
    }
    if (m_KeepFailures++ == 0)
        WriteLog(portPrefix(*this) + "could not keep what it read and has not decoded in " + path +
                     "; it waits in memory, and the port reads no further ahead than it decodes, until it can",
                 LogFailure, LogKind::Station);
    return false;
}

void cPort::KeepUndecodedInput()
{
    if (m_Routing.EndedConnectionsAreDropped())
        return;
    // An ended connection is read to its end now, and closes.
    ReadEndedConnectionsNow();
    const std::string path = keptInputPath(*this);
    size_t bytes = 0;
    for (const ReceivedPiece& p : m_ReceivedPieces)
        if (notKept(p))
            bytes += p.Bytes.size();
    if (m_KeptInput) {
        // The file keeps what is not decoded yet (the note says where it
        // goes on), and what came after it follows it there.
        KeptInputPlayback& k = *m_KeptInput;
        // Nothing decoded since the last note gets the number noted.
        if (k.playing && !k.failed) {
            ReplacePortMemory(k.note, m_PortName, KeptInputReadKind,
                              noteText(k.placeAt, k.placeWithin, k.count, PeekNextAlarmId(), DateMs(Now())));
            m_KeptInputNames.Forget();
        }
        const int64_t left = k.end - k.at;
        if (AppendWaitingInput(false) < 0)
            WriteLog(portPrefix(*this) + "could not keep the input not yet decoded in " + path, LogFailure,
                     LogKind::Station);
        else
            WriteLog(portPrefix(*this) + std::to_string(left + int64_t(bytes)) +
                         " bytes received and not yet decoded are kept in " + path + " for the next start",
                     LogNormal, LogKind::Station);
        k.note.Close();
        k.file.Close();
        return;
    }
    // Each sender of a datagram port keeps its rest across a stop, even
    // when nothing else waits: its next datagram ends the line it began.
    const bool bySender = m_PortType == PortType::UDP;
    const bool pending = m_DecodeUnfinished ||
                         std::any_of(m_ReceivedPieces.begin(), m_ReceivedPieces.end(),
                                     [](const ReceivedPiece& p) { return !p.EndOfConnection; }) ||
                         (bySender && (!m_SenderRests.Empty() || !UnfinishedText().empty()));
    if (!pending)
        return;  // nothing but the unfinished end of a connection's record, which a new start would drop
    for (const auto& [from, rest] : m_SenderRests.InOrder())
        bytes += rest.size();
    bytes += UnfinishedText().size();
    if (StartKeepingInput(false))
        WriteLog(portPrefix(*this) + std::to_string(bytes) + " bytes received and not yet decoded are kept in " +
                     path + " for the next start",
                 LogNormal, LogKind::Station);
    else
        WriteLog(portPrefix(*this) + "could not keep the input not yet decoded in " + path,
                 LogFailure, LogKind::Station);
}

void cPort::ReadKeptInput()
{
    const std::string path = keptInputPath(*this);
    const OwnFileName looked =
        LookAtOwnFileName(path, portPrefix(*this) + "input kept at the last stop, " + FileNameOf(path) + ",",
                          ", and the port begins without it", ": it is not followed, and the port begins without it");
    if (looked != OwnFileName::PlainFile) {
        // The note of how far a play-back got belongs to a file that is gone.
        ForgetPortMemory(m_PortName, KeptInputReadKind);
        return;
    }
    auto k = std::make_shared<KeptInputPlayback>();
    k->end = k->file.Open(path, false) ? k->file.Size() : -1;
    if (k->end < 0) {
        WriteLog(portPrefix(*this) + "could not read the input kept at the last stop in " + path + " (" +
                     std::strerror(errno) + "); it stays for the next start",
                 LogFailure, LogKind::Station);
        return;
    }
    const std::vector<std::string> note = ReadPortMemory(m_PortName, KeptInputReadKind);
    if (!note.empty()) {
        const std::string& e = note.front();
        k->resumeAt = std::max<int64_t>(0, int64_t(Val(GetField(e, 0, ";"))));
        k->resumeWithin = std::max<int64_t>(0, int64_t(Val(GetField(e, 1, ";"))));
        k->skip = uint64_t(std::max(0.0, Val(GetField(e, 2, ";"))));
        k->noted = KeptInputPlayback::Noted{CLng(Val(GetField(e, 3, ";"))), int64_t(Val(GetField(e, 4, ";"))),
                                            RecordEvents::IdsOf(GetField(e, 5, ";"))};
        m_KeptInputNames.Name(k->noted->alarmId, k->noted->ids);
    }
    k->connection = m_Routing.Current();
    k->fromThisRun = k->end;
    m_KeptInput = std::move(k);
    // What a stop kept came on a connection that has gone: nothing of it
    // is answered (an answered frame among it is not taken either).
    m_Routing.Ended();
    PlayKeptInput();
}

void cPort::PlayKeptInput()
{
    if (!m_KeptInput || m_KeptInput->playing || ArrivalsHeld())
        return;
    m_KeptInput->playing = true;
    ReceiveInTurns();
}

bool cPort::TakeKeptPiece(ReceivedPiece& Piece)
{
    KeptInputPlayback& k = *m_KeptInput;
    const std::string name = FileNameOf(keptInputPath(*this));
    auto failed = [&](int64_t at) {
        WriteLog(portPrefix(*this) + name + " could not be read on from byte " + std::to_string(at) + " (" +
                     std::strerror(errno) + "); its rest stays for the next start",
                 LogFailure, LogKind::Station);
        k.atEnd = k.failed = true;
        return false;
    };
    // The bytes from From to To are no records; RecordFollows: a record of
    // the same part of the file that counts begins at To (else To is where
    // that part ends: the file as the last run left it, or its end).
    auto passedOver = [&](int64_t from, int64_t to, bool recordFollows) {
        std::string shown;
        k.file.ReadAt(from, size_t(std::min<int64_t>(DamageShown, to - from)), shown);
        std::string said = portPrefix(*this) + std::to_string(to - from) + " bytes of " + name + " from byte " +
                           std::to_string(from) + (recordFollows ? " to byte " + std::to_string(to) : " on") +
                           " are not records of kept input and are passed over (" + hexOf(shown) +
                           (to - from > int64_t(DamageShown) ? " ..." : "") + ")";
        if (recordFollows)
            said += "; the play-back goes on with the record at byte " + std::to_string(to) +
                    ", the line it cut left out (its bytes up to the next line or frame start; a line that "
                    "began right there is lost with them)";
        WriteLog(said, LogFailure, LogKind::Station);
    };
    auto newPiece = [&] {
        Piece = ReceivedPiece();
        Piece.Kept = true;
        Piece.Connection = k.connection;
        Piece.Sender = k.sender;
    };
    // The damaged passage ends where a record that counts begins: what the
    // decoder holds unfinished from before it goes (true: a piece that says
    // so is to be handed on), unless that was played back before a kill.
    auto passageEnds = [&](int64_t at) {
        passedOver(k.passageFrom, at, true);
        k.passageFrom = -1;
        k.at = at;
        k.within = 0;
        if (at <= k.resumeAt)
            return false;
        newPiece();
        Piece.EndOfConnection = true;
        Piece.CutFollows = true;
        return true;
    };
    while (k.at < k.end || k.passageFrom >= 0) {
        // The records this run appended are of the connections that brought
        // them (what a stop kept, of one that has ended).
        while (!k.connections.empty() && k.connections.begin()->first <= k.at) {
            k.connection = k.connections.begin()->second;
            k.connections.erase(k.connections.begin());
        }
        if (k.passageFrom >= 0) {
            // A step of the search at a time: a huge damaged file does not
            // hold the loop; an empty piece lets the turn end between two.
            const int64_t end = partEnd(k, k.passageFrom);
            const int64_t to = std::min<int64_t>(end, k.searchAt + int64_t(SearchStep));
            int64_t found = 0;
            const HeadFound f = searchRecord(k, k.searchAt, to, found);
            if (f == HeadFound::ReadFailed)
                return failed(k.searchAt);
            if (f == HeadFound::Yes) {
                if (passageEnds(found))
                    return true;
                continue;
            }
            if (to < end) {
                k.searchAt = to;
                newPiece();
                Piece.Traced = true;
                return true;
            }
            passedOver(k.passageFrom, end, false);
            k.passageFrom = -1;
            k.at = end;
            if (end == k.end)
                break;
            // What this run appended after it begins afresh: what the
            // decoder held before the damage goes with it.
            if (end <= k.resumeAt)
                continue;
            newPiece();
            Piece.EndOfConnection = true;
            return true;
        }
        KeptHead head;
        const HeadFound h = readHead(k, k.at, head);
        if (h == HeadFound::ReadFailed)
            return failed(k.at);
        if (h == HeadFound::No) {
            k.passageFrom = k.at;
            k.searchAt = k.at + 1;
            continue;
        }
        const int64_t next = k.at + int64_t(RecordHead) + int64_t(head.length);
        if (k.wholeAt != k.at) {
            const HeadFound after = followed(k, k.at, head);
            if (after == HeadFound::ReadFailed)
                return failed(k.at);
            if (after == HeadFound::No) {
                // Either this record's length is the damaged part (a record
                // that counts begins within its bytes) or the damage begins
                // after it, and it is whole.
                int64_t found = 0;
                const HeadFound within = searchRecord(k, k.at + 1, next, found);
                if (within == HeadFound::ReadFailed)
                    return failed(k.at);
                if (within == HeadFound::Yes) {
                    k.passageFrom = k.at;
                    if (passageEnds(found))
                        return true;
                    continue;
                }
            }
            k.wholeAt = k.at;
        }
        const char type = head.type;
        const uint32_t length = head.length;
        const bool before = k.at < k.resumeAt;
        if (type == KeptSender) {
            std::string sender;
            if (!k.file.ReadAt(k.at + int64_t(RecordHead), length, sender))
                return failed(k.at);
            k.sender = std::move(sender);
            k.at = next;
            continue;
        }
        if (before) {
            k.at = next;  // played back before the kill
            continue;
        }
        if (k.at == k.resumeAt && k.within == 0)
            k.within = std::min<int64_t>(k.resumeWithin, length);
        newPiece();
        if (type == KeptEndOfConnection) {
            Piece.EndOfConnection = true;
            k.at = next;
            k.within = 0;
            return true;
        }
        if (k.within >= int64_t(length)) {
            k.at = next;
            k.within = 0;
            continue;
        }
        const size_t want = std::min<size_t>(PlayPiece, size_t(length - uint32_t(k.within)));
        if (!k.file.ReadAt(k.at + int64_t(RecordHead) + k.within, want, Piece.Bytes) || Piece.Bytes.size() != want)
            return failed(k.at);
        Piece.Traced = type == KeptDecodeBuffer || k.within > 0;
        Piece.KeptAt = k.at;
        Piece.KeptFrom = k.within;
        k.within += int64_t(want);
        if (k.within >= int64_t(length)) {
            k.at = next;
            k.within = 0;
        }
        return true;
    }
    k.atEnd = true;
    return false;
}

bool cPort::HandedBefore(const ReceivedPiece& Piece) const
{
    return Piece.Kept && m_KeptInput && Piece.KeptAt >= 0 && Piece.KeptAt < m_KeptInput->handedBefore;
}

bool cPort::TakeNextKeptPiece(ReceivedPiece& Piece)
{
    KeptInputPlayback& k = *m_KeptInput;
    if (!k.atEnd && TakeKeptPiece(Piece))
        return true;
    // Played to its end: what came meanwhile goes after it, and is played
    // from there. What cannot be written is decoded from memory once the
    // file is done with (KeptInputDone).
    if (k.failed || m_KeptFileLeft || !KeepsWhatItReads() || AppendWaitingInput(true) <= 0)
        return false;
    k.atEnd = false;
    return TakeKeptPiece(Piece);
}

void cPort::KeptPieceHanded(const ReceivedPiece& Piece, bool Empty)
{
    if (!m_KeptInput || Piece.KeptAt < 0 || !Empty || !m_SenderRests.Empty())
        return;
    // Everything handed before is decoded: the play-back goes on from here.
    KeptInputPlayback& k = *m_KeptInput;
    k.placeAt = Piece.KeptAt;
    k.placeWithin = Piece.KeptFrom;
    k.skip = k.skip > k.count ? k.skip - k.count : 0;
    k.count = 0;
}

void cPort::DecodeKeptLine(const std::function<void()>& Decode)
{
    if (!m_KeptInput || !m_KeptInput->playing || m_KeptInput->failed) {
        Decode();
        return;
    }
    // Held while the line is decoded: the notes of its alarms write to it.
    const std::shared_ptr<KeptInputPlayback> playback = m_KeptInput;
    KeptInputPlayback& k = *playback;
    if (k.count < k.skip) {
        ++k.count;  // presented before a kill
        return;
    }
    // The line a kill fell in: the alarms of it presented before are not
    // presented again (the first one is known by its number when it came
    // from this port, the others by the numbers noted).
    int64_t ms = DateMs(Now());
    std::vector<int32_t> ids;
    std::vector<const cAlarm*> presented;
    if (k.noted) {
        const KeptInputPlayback::Noted noted = *k.noted;
        k.noted.reset();
        ms = noted.ms;
        presented = RecordEvents::PresentedOf(
            noted.alarmId, [&](const cAlarm& a) { return a.m_PortDescription == m_PortDescription; }, noted.ids,
            noted.ms, ids);
    }
    const uint64_t line = k.count++;
    // A note that cannot be written is said once in the system log, by
    // ReplacePortMemory, until it is written again.
    auto note = [&](int32_t id) {
        (void)ReplacePortMemory(k.note, m_PortName, KeptInputReadKind,
                                noteText(k.placeAt, k.placeWithin, line, id, ms, ids));
        m_KeptInputNames.Name(id, ids);
    };
    const int32_t next = PeekNextAlarmId();
    note(next);
    // Each further alarm of the line is noted before it is presented (the
    // first one has the number noted already, unless another came first).
    const RecordEvents events(presented, [&](int32_t id) {
        if (ids.empty() && id == next)
            return;
        ids.push_back(id);
        note(next);
    });
    Decode();
}

void cPort::KeptInputDone()
{
    if (!m_KeptInput || !m_KeptInput->atEnd || m_KeptPiecesLeft > 0 || m_DecodeUnfinished)
        return;
    KeptInputPlayback& k = *m_KeptInput;
    if (k.failed) {
        m_KeptInput.reset();  // it stays, with its note, for the next start
        m_KeptFileLeft = true;
        return;
    }
    if (!k.file.Remove())
        WriteLog(portPrefix(*this) + "could not remove " + keptInputPath(*this) + " once it was decoded", LogFailure,
                 LogKind::Station);
    k.note.Clear();
    k.note.Close();
    ForgetPortMemory(m_PortName, KeptInputReadKind);
    m_KeptInputNames.Forget();
    m_KeptInput.reset();
}

} // namespace orvane
