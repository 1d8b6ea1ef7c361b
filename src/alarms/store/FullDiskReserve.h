#pragma once
// Room set aside in the data folder for a full disk: one file of a fixed
// size (Data/FullDisk.reserve), made at the start, into which what the
// station must keep but cannot write to its own file is written before its
// sender is answered or its event taken: alarms held to be written, the lines
// of stored alarms, reset events held for their alarm, SIA records waiting for
// their text, events that came while the stored alarms loaded and could not
// be noted. Writing into room the file already has needs no new room on the
// disk, so this works while the disk is full.
//
// A record is written whole in one write and checked by a checksum, so a
// kill while it is written leaves no half record that a start would take. How
// far the writing of a record's own files has got is kept in one byte of it,
// written in place; a record whose files are all written is done. A start
// reads back the records not done.
//
// The room of a done record is used again while others are still held (one
// held for hours across a full disk keeps only its own room): records are
// written one after the other, past those not done, and from the start of
// the file again at its end. Only the room of a done record is ever written
// over, so a kill at any byte of a write loses no record not done; a start
// looks at the whole file for records (its size bounds it), and a record's
// checksum is keyed by a secret of the file, so that no text an alarm brought
// along, left behind in reused room, passes for a record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class ReserveKind : uint8_t {
    Alarm = 1,             // an alarm held to be written, with its lines
    Lines = 2,             // the lines of an alarm whose file is written
    ResetEvent = 3,        // a reset event held for its alarm
    WaitingSiaRecord = 4,  // a Sur-Gard SIA record waiting for its text
    NotedArrival = 5,      // an event that came while the stored alarms loaded
};

// The progress byte: the kind's own steps (bits 0..6), and done.
constexpr uint8_t ReserveRecordDone = 0x80;

struct ReserveRecord {
    ReserveKind Kind = ReserveKind::Alarm;
    int32_t Number = 0;    // the file number its files are written under
    uint8_t Progress = 0;  // the steps of its writing that are done
    std::string Payload;
    int64_t Slot = -1;     // where it lies in the reserve
};

// Default size of the reserve ([General] FullDiskReserveKB).
constexpr int32_t DefaultFullDiskReserveKB = 4096;

// DataPath + "Data/FullDisk.reserve"
std::string FullDiskReservePath();

// Sets the reserve aside at the start: the file is made, or grown, to
// SizeBytes (a larger one is kept as it is), and the records not done are
// read back. 0 sets nothing aside (a file there is still read back and
// used up). False, with a line in the system log, when no room could be
// set aside.
bool OpenFullDiskReserve(int64_t SizeBytes);
// Forgets the reserve (the station's end).
void CloseFullDiskReserve();
// The reserve has been set aside (or looked for) at this start.
bool FullDiskReserveOpened();

// The records of a kind read back at the start and not taken yet, in the
// order they were written; each record is taken once.
std::vector<ReserveRecord> TakeReserveRecords(ReserveKind Kind);

// Writes a record with the steps of its writing already done (a start
// does them no second time); its slot, or -1 when the reserve has no room
// left for it (or none was set aside, or it cannot be written).
int64_t PutInReserve(ReserveKind Kind, int32_t Number, std::string_view Payload, uint8_t Progress = 0);
// Why the last PutInReserve gave -1, in words: "the reserve for a full disk
// is full", "... could not be written: <the system's reason>" (its file was
// removed, say), or "no reserve for a full disk is set aside".
std::string WhyNotInReserve();
// What the stop keeps of what was held in memory only (the reserve was full
// when it came), or of what changed since it was put in the reserve: the
// records written one after the other at the end of the reserve in one
// write, the file made larger for those its room does not take where the
// disk has room now. How many of them, from the first, are kept; the next
// start reads them back with the others.
size_t PutInReserveAtStop(const std::vector<ReserveRecord>& Records);
// The record stands for another file number from now on: written again
// under Number (with its progress), then the old one is done, so a kill in
// between leaves it twice, never not at all. Its new slot, or -1 (nothing
// changed) when the reserve has no room left for it.
int64_t MoveReserveRecord(int64_t Slot, int32_t Number);
// Notes in place that the steps in Progress are done (added to those before).
void MarkReserveProgress(int64_t Slot, uint8_t Progress);
// The record is done (with the steps in Progress, in the same write): its
// room is free again.
void ReleaseReserve(int64_t Slot, uint8_t Progress = 0);
// A record not done of that kind stands for the file number.
bool ReserveHoldsNumber(ReserveKind Kind, int32_t Number);
// How many records are not done.
size_t ReserveRecordsHeld();

} // namespace orvane
