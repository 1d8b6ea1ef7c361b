// The input a stop kept for the next start (ports/KeptInput.h): written at
// the stop, played back a piece at a time once the start has presented what
// came during the load, each line noted before it is decoded.
#include "ports/KeptInput.h"

#include "alarms/cAlarm.h"
#include "alarms/intake/ProcessingHelpers.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/ArrivalNote.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/OwnFileAtName.h"
#include "foundation/Trace.h"
#include "foundation/Station.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"
#include "platform/VbValue.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "ports/PortMemory.h"
#include "ports/cPort.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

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

// Every field of a fixed width, so that each note is written over the one
// before in place.
std::string noteText(int64_t at, int64_t within, uint64_t decoded, int32_t id, int64_t ms)
{
    char text[128];
    std::snprintf(text, sizeof text, "%020" PRId64 ";%020" PRId64 ";%020" PRIu64 ";%011" PRId32 ";%020" PRId64, at,
                  within, decoded, id, ms);
    return text;
}

// The alarm numbered Id came from this port, no earlier than Ms.
bool alarmCameFrom(const cPort& port, int32_t id, int64_t ms)
{
    const Station& s = station();
    auto fromPort = [&](const std::shared_ptr<cAlarm>& a) {
        return a && a->m_AlarmId == id && a->m_PortDescription == port.m_PortDescription &&
               DateMs(a->m_ArrivedTime) >= ms;
    };
    return std::any_of(s.AlarmCollection.begin(), s.AlarmCollection.end(), fromPort) ||
           std::any_of(s.UnAssociatedResetEvents.begin(), s.UnAssociatedResetEvents.end(), fromPort);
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

} // namespace

void cPort::KeepUndecodedInput()
{
    if (m_Routing.EndedConnectionsAreDropped())
        return;
    // An ended connection is read to its end now, and closes.
    ReadEndedConnectionsNow();
    // Each sender of a datagram port keeps its rest across a stop, even
    // when nothing else waits: its next datagram ends the line it began.
    const bool bySender = m_PortType == PortType::UDP;
    const std::string path = keptInputPath(*this);
    std::string file;
    // Each sender's text stays its own on the next start too: a datagram
    // port names the sender wherever it changes.
    std::string sender;
    auto fromSender = [&](const std::string& from) {
        if (bySender && from != sender) {
            appendRecord(file, KeptSender, from);
            sender = from;
        }
    };
    size_t bytes = 0;
    auto pieces = [&] {
        for (const ReceivedPiece& p : m_ReceivedPieces) {
            if (p.Kept)
                continue;  // in the kept file already
            if (!p.EndOfConnection)
                fromSender(p.Sender);
            appendRecord(file, p.EndOfConnection ? KeptEndOfConnection : p.Traced ? KeptDecodeBuffer : KeptPiece,
                         p.Bytes);
            bytes += p.Bytes.size();
        }
    };
    if (m_KeptInput) {
        // The play-back is under way: the file keeps what it has not decoded
        // yet (the note says where it goes on), and what came after it
        // follows it there.
        KeptInputPlayback& k = *m_KeptInput;
        // Nothing decoded since the last note gets the number noted.
        if (k.playing && !k.failed)
            ReplacePortMemory(k.note, m_PortName, KeptInputReadKind,
                              noteText(k.placeAt, k.placeWithin, k.count, PeekNextAlarmId(), DateMs(Now())));
        sender = k.sender;
        pieces();
        int64_t end = k.end;
        if (!file.empty() && !k.file.AppendAt(end, file))
            WriteLog(portPrefix(*this) + "could not keep the input not yet decoded in " + path, LogFailure,
                     LogKind::Station);
        else
            WriteLog(portPrefix(*this) + std::to_string(k.end - k.at + int64_t(bytes)) +
                         " bytes received and not yet decoded are kept in " + path + " for the next start",
                     LogNormal, LogKind::Station);
        k.note.Close();
        k.file.Close();
        return;
    }
    const bool pending = m_DecodeUnfinished ||
                         std::any_of(m_ReceivedPieces.begin(), m_ReceivedPieces.end(),
                                     [](const ReceivedPiece& p) { return !p.EndOfConnection; }) ||
                         (bySender && (!m_SenderRests.Empty() || !UnfinishedText().empty()));
    if (!pending)
        return;  // nothing but the unfinished end of a connection's record, which a new start would drop
    for (const auto& [from, rest] : m_SenderRests.InOrder()) {
        fromSender(from);
        appendRecord(file, KeptDecodeBuffer, rest);
        bytes += rest.size();
    }
    const std::string unfinished = UnfinishedText();
    if (!unfinished.empty()) {
        fromSender(m_BufferSender);
        appendRecord(file, KeptDecodeBuffer, unfinished);
        bytes += unfinished.size();
    }
    pieces();
    // A note of an earlier play-back never applies to a new file.
    ForgetPortMemory(m_PortName, KeptInputReadKind);
    if (WriteFileAtomic(path, file))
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
        k->noted = KeptInputPlayback::Noted{CLng(Val(GetField(e, 3, ";"))), int64_t(Val(GetField(e, 4, ";")))};
    }
    k->connection = m_Routing.Current();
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
    auto damaged = [&](int64_t from) {
        std::string shown;
        k.file.ReadAt(from, std::min<int64_t>(DamageShown, k.end - from), shown);
        WriteLog(portPrefix(*this) + std::to_string(k.end - from) + " bytes of " + name + " from byte " +
                     std::to_string(from) + " on are not records of kept input and are passed over (" +
                     hexOf(shown) + (k.end - from > int64_t(DamageShown) ? " ..." : "") + ")",
                 LogFailure, LogKind::Station);
        k.atEnd = true;
        return false;
    };
    auto failed = [&] {
        WriteLog(portPrefix(*this) + name + " could not be read on from byte " + std::to_string(k.at) + " (" +
                     std::strerror(errno) + "); its rest stays for the next start",
                 LogFailure, LogKind::Station);
        k.atEnd = k.failed = true;
        return false;
    };
    std::string head;
    while (k.at < k.end) {
        if (k.end - k.at < int64_t(RecordHead))
            return damaged(k.at);
        if (!k.file.ReadAt(k.at, RecordHead, head) || head.size() < RecordHead)
            return failed();
        RecordReader in(head);
        const char type = char(in.U8());
        const uint32_t length = in.U32();
        const int64_t next = k.at + int64_t(RecordHead) + int64_t(length);
        if ((type != KeptDecodeBuffer && type != KeptPiece && type != KeptEndOfConnection && type != KeptSender) ||
            length > MostKeptRecord || next > k.end || (type == KeptEndOfConnection && length != 0))
            return damaged(k.at);
        const bool before = k.at < k.resumeAt;
        if (type == KeptSender) {
            std::string sender;
            if (!k.file.ReadAt(k.at + int64_t(RecordHead), length, sender))
                return failed();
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
        Piece = ReceivedPiece();
        Piece.Kept = true;
        Piece.Connection = k.connection;
        Piece.Sender = k.sender;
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
            return failed();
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

bool cPort::NoteKeptLine()
{
    if (!m_KeptInput || !m_KeptInput->playing || m_KeptInput->failed)
        return true;
    KeptInputPlayback& k = *m_KeptInput;
    if (k.count < k.skip) {
        ++k.count;  // presented before a kill
        return false;
    }
    if (k.noted) {
        // The first line after a kill that was not noted as presented: it
        // was when an alarm of this port got the number noted for it.
        const KeptInputPlayback::Noted noted = *k.noted;
        k.noted.reset();
        if (alarmCameFrom(*this, noted.alarmId, noted.ms)) {
            ++k.count;
            return false;
        }
    }
    const bool noted = ReplacePortMemory(k.note, m_PortName, KeptInputReadKind,
                                         noteText(k.placeAt, k.placeWithin, k.count, PeekNextAlarmId(), DateMs(Now())));
    if (!noted && !k.noteFailed)
        WriteLog(portPrefix(*this) + "could not note how far the input kept at the last stop was decoded: a kill now "
                                     "would present its lines decoded since once more",
                 LogFailure, LogKind::Station);
    k.noteFailed = !noted;
    ++k.count;
    return true;
}

void cPort::KeptInputDone()
{
    if (!m_KeptInput || !m_KeptInput->atEnd || m_KeptPiecesLeft > 0 || m_DecodeUnfinished)
        return;
    KeptInputPlayback& k = *m_KeptInput;
    if (k.failed) {
        m_KeptInput.reset();  // it stays, with its note, for the next start
        return;
    }
    if (!k.file.Remove())
        WriteLog(portPrefix(*this) + "could not remove " + keptInputPath(*this) + " once it was decoded", LogFailure,
                 LogKind::Station);
    k.note.Clear();
    k.note.Close();
    ForgetPortMemory(m_PortName, KeptInputReadKind);
    m_KeptInput.reset();
}

} // namespace orvane
