#pragma once
// The record of an event that came while the stored alarms loaded
// (alarms/intake/ArrivalNote.h), as the note Data/Arrivals.Noted and the reserve for
// a full disk hold it: written and read here and nowhere else, field by field
// through the record codec (platform/RecordCodec.h).
//
// The body: its place in the order events came (8 bytes, counted on across
// starts), when it came and the event's own time (dates), its priority, type
// and translation kind (2 bytes each), its flags (1 byte: a speech
// connection follows, an acknowledgement SMS, a port, a translation of its
// own), then its texts in a fixed order, the port by its name and the
// translation by its file name among them. A text is the count of its
// stretches (4 bytes) and the stretches: bytes of its own (the byte 255, then
// the bytes after their length in 4 bytes) or a copy of bytes of a text before
// it (its place, 1 byte, then where they begin and how many, 4 bytes each).
// So a text that repeats another (a raw telegram that holds the code and the
// free text once more) costs its bytes once.
//
// In the note each body follows a head of 17 bytes: its state ('N' noted,
// 'P' presented, written in place once it is), a marker of 4 bytes (0x9D
// and "ARN"), the body's length (4 bytes), an FNV-1a checksum (4 bytes) of
// the body and one (4 bytes) of the head's bytes 1 to 12. The head's own
// checksum is what lets a reader find where a record begins after damage:
// it trusts a length only once the head it stands in checks, so a damaged
// length never sends it elsewhere, and a place that merely holds the marker
// is told from a record's beginning by its 17 bytes alone (with a checksum
// over the head and the body together, as the earlier layout had, every such
// place would have to be checked over as many bytes as its length field
// claims). A damaged body fails its own checksum and the reader goes on at
// the end its length gives.
//
// Notes of earlier versions are still read, record by record, in their own
// layouts: a head of 12 bytes (the state, "ARR", the length and a checksum
// of the head's bytes 1 to 7 and the body) before the same body; and, before
// that, text records (the state, the payload's length in ten digits and a
// line end, the payload and a line end).
#include "alarms/intake/AppendAlarm.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

struct ArrivalRecord {
    uint64_t Sequence = 0;  // its place in the order events came
    VbDate Arrived = 0;     // when it came
    // The event; its port and translation stand by their names below (the
    // pointers in Args are not kept).
    AppendAlarmArgs Args;
    bool HasPort = false;
    std::string PortName;
    bool HasTranslation = false;
    std::string TranslationName;
};

// The record's body, and back: false when the bytes are not one whole body.
std::string EncodeArrivalBody(const ArrivalRecord& Record);
bool DecodeArrivalBody(std::string_view Body, ArrivalRecord& Record);

// The layouts of a note's records.
enum class NoteLayout : uint8_t { Marked, Headed, Lines };

// The record as the note holds it (head and body), noted, in today's layout.
std::string NoteRecordOf(std::string_view Body);
constexpr size_t NoteRecordHead = 17;
// Where a record's state lies in it (in every layout), and its states.
constexpr size_t NoteRecordStateAt = 0;
constexpr char NoteRecordNoted = 'N';
constexpr char NoteRecordPresented = 'P';
// The largest body a record may have (an event's texts as its alarm keeps
// them come to far less); a head that gives more is damaged.
constexpr size_t MostNoteRecordBody = size_t(4) << 20;
// The most bytes from a record's beginning that tell whether a record begins
// there (the longest head of the layouts).
constexpr size_t NoteRecordHeadMost = NoteRecordHead;

// What begins at At in Bytes. EndsNote: the note ends where Bytes end (no
// more bytes can come).
struct NoteRecordSeen {
    enum Kind {
        Whole,     // a record, Length bytes; State and Body (a view into Bytes)
        Damaged,   // a record whose head checks: Length bytes, its body or state do not
        Cut,       // the beginning of a record that the end of the note cuts short
        NeedBytes, // Length bytes from At are needed to tell (not EndsNote)
        NotOne,    // no record begins here
    };
    Kind kind = NotOne;
    // NotOne: yet a head of an older layout (whose heads have no checksum of
    // their own) was read there, and its record does not check (its length
    // is wrong, say): one record is lost there, its end not known.
    bool headRead = false;
    NoteLayout layout = NoteLayout::Marked;
    size_t length = 0;
    char state = 0;
    std::string_view body;
};
NoteRecordSeen SeeNoteRecord(std::string_view Bytes, size_t At, bool EndsNote);
// The first place at or after From where a record of some layout could
// begin (its marker, or the digits and line end of a text record, lie whole
// in Bytes); npos when none.
size_t NextNoteRecordStart(std::string_view Bytes, size_t From);
// The event of a whole record's body, in its layout; false when it cannot be
// read (a text record's payload is checked as the record is seen).
bool DecodeNoteRecord(NoteLayout Layout, std::string_view Body, ArrivalRecord& Record);
// A record's place in the order events came (its body's first field); text
// records have none (0): they came in the order they lie.
uint64_t NoteRecordOrder(NoteLayout Layout, std::string_view Body);

// The whole record of today's layout or an earlier one that begins at At in
// Bytes: its state and its body, and where the next begins; false when no
// whole record begins there.
struct NoteRecordRead {
    char State = 0;
    std::string_view Body;
    size_t Next = 0;
    NoteLayout Layout = NoteLayout::Marked;
};
bool ReadNoteRecord(std::string_view Bytes, size_t At, NoteRecordRead& Out);
// How many bytes the record that begins with these bytes takes (its head
// read: at least NoteRecordHead bytes); 0 when they begin none.
size_t NoteRecordLength(std::string_view Head);

} // namespace orvane
