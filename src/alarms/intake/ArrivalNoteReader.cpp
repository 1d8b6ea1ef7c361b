#include "alarms/intake/ArrivalNoteReader.h"

#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "platform/files/OwnPlainFile.h"

#include <algorithm>

namespace orvane {

namespace {

// What one item of a slice reads of the note: a piece the size of many
// records, or of many damaged bytes looked through at once.
constexpr size_t PieceBytes = size_t(1) << 20;
// What the end of a note is looked at for a record cut short: a piece and
// the longest head, so that the record before the cut one is seen whole
// (and a long record's beginning at least).
constexpr int64_t TailBytes = int64_t(PieceBytes + NoteRecordHeadMost);
// Passages over damaged bytes said one by one in the system log; those
// after them are said together at the end.
constexpr size_t SaidPassages = 20;

} // namespace

int64_t EndOfWholeRecords(const OwnPlainFile& Note, int64_t Size)
{
    const int64_t from = std::max<int64_t>(0, Size - TailBytes);
    std::string tail;
    if (Size <= 0 || !Note.ReadAt(from, size_t(Size - from), tail) || int64_t(tail.size()) != Size - from)
        return Size;
    // A record's beginning is known where one ends, or where the note
    // begins; elsewhere it is looked for.
    bool known = from == 0;
    size_t at = known ? 0 : NextNoteRecordStart(tail, 0);
    while (at < tail.size()) {
        const NoteRecordSeen seen = SeeNoteRecord(tail, at, true);
        if (seen.kind == NoteRecordSeen::Whole || seen.kind == NoteRecordSeen::Damaged) {
            at += seen.length;
            known = true;
            continue;
        }
        // A head of today's layout that checks begins a record wherever it
        // lies; any other beginning only after a record.
        if (seen.kind == NoteRecordSeen::Cut &&
            (known || (seen.layout == NoteLayout::Marked && tail.size() - at >= NoteRecordHead)))
            return from + int64_t(at);
        known = false;
        at = NextNoteRecordStart(tail, at + 1);
    }
    return Size;
}

ArrivalNoteReader::ArrivalNoteReader(const OwnPlainFile& Note, int64_t End, std::string Name)
    : m_note(Note), m_end(End), m_name(std::move(Name))
{
}

bool ArrivalNoteReader::have(size_t Want)
{
    const int64_t want = std::min(m_end, m_at + int64_t(Want));
    int64_t windowEnd = m_windowAt + int64_t(m_window.size());
    if (m_windowAt <= m_at && windowEnd >= want)
        return true;
    // What lies before m_at is done with.
    if (m_at >= m_windowAt && m_at <= windowEnd) {
        m_window.erase(0, size_t(m_at - m_windowAt));
    } else {
        m_window.clear();
    }
    m_windowAt = m_at;
    windowEnd = m_windowAt + int64_t(m_window.size());
    const size_t piece = size_t(std::min<int64_t>(m_end - windowEnd, std::max<int64_t>(PieceBytes, want - windowEnd)));
    std::string more;
    if (!m_note.ReadAt(windowEnd, piece, more) || more.size() != piece) {
        m_failed = true;
        WriteLog("The note " + m_name + " of events that came during an earlier load could not be read past byte " +
                     std::to_string(windowEnd) + " (of " + std::to_string(m_end) +
                     "): the events noted after it are not presented",
                 LogFailure, LogKind::Station);
        return false;
    }
    m_window += more;
    return windowEnd + int64_t(more.size()) >= want;
}

void ArrivalNoteReader::passOver(size_t Records, bool Unknown)
{
    if (m_passageAt < 0)
        m_passageAt = m_at;
    m_passageRecords += Records;
    m_passageUnknown = m_passageUnknown || Unknown;
}

namespace {

// The records a passage lost, as far as they are known: where bytes were
// passed over that no record's beginning could be read in, only a least
// count is (the bytes may have been put in between two records, or have
// held several).
std::string recordsLost(size_t Records, bool Unknown)
{
    const std::string counted = std::to_string(Records) + (Records == 1 ? " record" : " records");
    if (!Unknown)
        return counted + " lost";
    if (Records == 0)
        return "the records they held, if any, lost";
    return "at least " + counted + " lost";
}

} // namespace

void ArrivalNoteReader::endPassage()
{
    if (m_passageAt < 0)
        return;
    const int64_t bytes = m_at - m_passageAt;
    if (++m_passages <= SaidPassages) {
        WriteLog("The note " + m_name + " of events that came during an earlier load is damaged: " +
                     std::to_string(bytes) + " bytes from byte " + std::to_string(m_passageAt) + " on (" +
                     recordsLost(m_passageRecords, m_passageUnknown) +
                     ") are passed over to the next whole record; the events of those records are not "
                     "presented",
                 LogFailure, LogKind::Station);
    } else {
        m_unsaidBytes += bytes;
        m_unsaidRecords += m_passageRecords;
        m_unsaidUnknown = m_unsaidUnknown || m_passageUnknown;
    }
    m_passageAt = -1;
    m_passageRecords = 0;
    m_passageUnknown = false;
}

bool ArrivalNoteReader::Step(SliceBudget& Budget, const std::function<void(const NotedPlace&)>& Waiting,
                             const std::function<bool()>& Pause)
{
    while (m_at < m_end && !m_failed) {
        if ((Pause && Pause()) || Budget.Spent())
            return false;
        if (!have(NoteRecordHeadMost))
            continue;
        const std::string_view bytes(m_window);
        const size_t at = size_t(m_at - m_windowAt);
        const bool endsNote = m_windowAt + int64_t(m_window.size()) >= m_end;
        const NoteRecordSeen seen = SeeNoteRecord(bytes, at, endsNote);
        switch (seen.kind) {
        case NoteRecordSeen::NeedBytes:
            have(seen.length);
            break;
        case NoteRecordSeen::Whole:
            endPassage();
            ++m_records;
            if (seen.layout == NoteLayout::Lines)
                ++m_textRecords;
            if (seen.state == NoteRecordNoted)
                Waiting({seen.layout == NoteLayout::Lines ? m_textRecords : NoteRecordOrder(seen.layout, seen.body),
                         m_at, uint32_t(seen.length), seen.layout});
            m_at += int64_t(seen.length);
            break;
        case NoteRecordSeen::Damaged:
            ++m_records;
            passOver(1);
            m_at += int64_t(seen.length);
            break;
        case NoteRecordSeen::Cut:
            // Cut short by the end: the end was not cut back to the record
            // before it (or this follows damage).
            passOver(m_passageAt < 0 || seen.layout == NoteLayout::Marked ? 1 : 0);
            m_at = m_end;
            break;
        case NoteRecordSeen::NotOne: {
            // No record begins here: what these bytes held is lost, and the
            // next beginning is looked for. An older layout's head read here
            // is one record lost, as far as it is known: inside a passage the
            // head may be bytes of the damage that look like one.
            passOver(seen.headRead ? 1 : 0, !seen.headRead || m_passageAt >= 0);
            const size_t next = NextNoteRecordStart(bytes, at + 1);
            if (next != std::string_view::npos) {
                m_at = m_windowAt + int64_t(next);
            } else {
                // The last bytes may hold the start of a head the next piece
                // completes.
                const int64_t windowEnd = m_windowAt + int64_t(m_window.size());
                m_at = endsNote ? m_end : std::max(m_at + 1, windowEnd - int64_t(NoteRecordHeadMost - 1));
                // A hole (a sparse file, a size set without writing) holds
                // no record: it is passed over unread, not read as zeros.
                m_at = std::min(m_end, std::max(m_at, m_note.DataFrom(m_at)));
            }
            break;
        }
        }
    }
    endPassage();
    if (m_unsaidBytes > 0) {
        WriteLog("The note " + m_name + " of events that came during an earlier load is damaged in " +
                     std::to_string(m_passages - SaidPassages) + " more places: " + std::to_string(m_unsaidBytes) +
                     " bytes (" + recordsLost(m_unsaidRecords, m_unsaidUnknown) +
                     ") are passed over; the events of those records are not presented",
                 LogFailure, LogKind::Station);
        m_unsaidBytes = 0;
    }
    m_window = std::string();
    return true;
}

} // namespace orvane
