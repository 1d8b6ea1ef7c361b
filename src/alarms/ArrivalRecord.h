#pragma once
// The record of an event that came while the stored alarms loaded
// (alarms/ArrivalNote.h), as the note Data/Arrivals.Noted and the reserve for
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
// In the note each body follows a head of 12 bytes: its state ('N' noted,
// 'P' presented, written in place once it is), "ARR", the body's length (4
// bytes) and an FNV-1a checksum (4 bytes) of the head's bytes 1 to 7 and the
// body. A record cut short or not whole (a kill in its write) fails its
// length or its checksum: the note ends before it.
#include "alarms/AppendAlarm.h"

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

// The record as the note holds it (head and body), noted.
std::string NoteRecordOf(std::string_view Body);
constexpr size_t NoteRecordHead = 12;
// Where a record's state lies in it, and its states.
constexpr size_t NoteRecordStateAt = 0;
constexpr char NoteRecordNoted = 'N';
constexpr char NoteRecordPresented = 'P';

// The record of the note that begins at At in Bytes: its state and its body
// (a view into Bytes), and where the next begins; false when no whole
// record begins there.
struct NoteRecordRead {
    char State = 0;
    std::string_view Body;
    size_t Next = 0;
};
bool ReadNoteRecord(std::string_view Bytes, size_t At, NoteRecordRead& Out);
// How many bytes the record that begins with these bytes takes (its head
// read: at least NoteRecordHead bytes); 0 when they begin none.
size_t NoteRecordLength(std::string_view Head);

} // namespace orvane
