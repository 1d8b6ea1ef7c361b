#pragma once
// Room set aside in the data folder for a full disk: one file of a fixed
// size (Data/FullDisk.reserve), made at the start, into which what the
// station must keep but cannot write to its own file is written before its
// sender is answered or its event taken: alarms held to be written, the lines
// of stored alarms, reset events held for their alarm, SIA records waiting for
// their text, events that came while the stored alarms loaded and could not
// be noted. Writing into room the file already has (its room is written with
// zeros when it is made, never merely reserved) needs no new room on the
// disk, so this works while the disk is full.
//
// A record is written whole in one write and checked by checksums keyed by a
// secret of the file, so a kill while it is written leaves no half record
// that a start would take, and no text an alarm brought along passes for a
// record. A record is done by writing zeros over it (one write): what is left
// in the file is the records not done, and a start reads them back. A step of
// a record's writing may be noted in place in one byte of it (only where its
// files' own state cannot tell a start what was done).
//
// The room of a done record is used again while others are still held (one
// held for hours across a full disk keeps only its own room): records are
// written one after the other, past those not done, and from the start of
// the file again at its end. Only the room of a done record is ever written
// over, so a kill at any byte of a write loses no record not done.
//
// The file holds a key: it is made readable and writable by the station's
// user only in the call that makes it, and is never widened. A file found
// readable or writable by others, owned by another user or with a second
// name is taken as seen by others: its records are read once with its key
// and written under a new key into a new file, which replaces it.
#include <cstdint>
#include <initializer_list>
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

// The progress byte: the kind's own steps (bits 0..6; bit 7 is taken).
constexpr uint8_t ReserveRecordDone = 0x80;

// How a record's payload names things: as the station writes it now
// (files as names inside the data folder), or as before (files by their
// whole path, an alarm day line by its text alone), to be read so once.
enum class ReserveForm : uint8_t { WholePaths = 0, Now = 1 };

struct ReserveRecord {
    ReserveKind Kind = ReserveKind::Alarm;
    int32_t Number = 0;    // the file number its files are written under
    uint8_t Progress = 0;  // the steps of its writing noted done
    ReserveForm Form = ReserveForm::Now;
    std::string Payload;
    int64_t Slot = -1;     // where it lies in the reserve; -1: it is held in memory only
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
// Looks, about once a second (IntervalMs: the time since the last call),
// whether the reserve is still the file at its name. One removed, renamed
// away or replaced is said once in the system log and made anew at its name
// with the records it held, in their places; where that cannot be done the
// reserve takes no more records, and those it held are held in memory only.
void LookAtFullDiskReserve(int32_t IntervalMs);

// The records of a kind read back at the start and not taken yet, in the
// order they were written; each record is taken once. A record whose slot is
// -1 could not be kept in the reserve (it is held in memory only).
std::vector<ReserveRecord> TakeReserveRecords(ReserveKind Kind);
// A record read back whose payload cannot be read: said once in the system
// log with its bytes, and done.
void DropDamagedReserveRecord(const ReserveRecord& Record);

// Writes a record with the steps of its writing already done (a start
// does them no second time); its slot, or -1 when the reserve has no room
// left for it (or none was set aside, or it cannot be written).
int64_t PutInReserve(ReserveKind Kind, int32_t Number, std::string_view Payload, uint8_t Progress = 0);
// The same with a payload made for it: kept without a copy.
int64_t PutInReserve(ReserveKind Kind, int32_t Number, std::string&& Payload, uint8_t Progress = 0);
// Whether PutInReserve can take a record now (a reserve is set aside and
// usable): the caller need not make a record that would not be taken.
bool ReserveTakesRecords();
// Why the last PutInReserve gave -1, in words: "the reserve for a full disk
// is full", "... could not be written: <the system's reason>", or "no
// reserve for a full disk is set aside".
std::string WhyNotInReserve();
// What the stop keeps of what was held in memory only (the reserve was full
// when it came), or of what changed since it was put in the reserve: the
// records written one after the other at the end of the reserve in one
// write, the file made larger for those its room does not take where the
// disk has room now. How many of them, from the first, are kept; the next
// start reads them back with the others.
size_t PutInReserveAtStop(const std::vector<ReserveRecord>& Records);
// The record written anew (its kind, file number, payload and progress as
// given), then the old one done, so a kill in between leaves it twice, never
// not at all. Its new slot, or -1 (nothing changed) when the reserve has no
// room left for it.
int64_t RewriteReserveRecord(int64_t Slot, ReserveKind Kind, int32_t Number, std::string_view Payload,
                             uint8_t Progress);
// The same with only the file number changed.
int64_t MoveReserveRecord(int64_t Slot, int32_t Number);
// Notes in place that the steps in Progress are done (added to those before).
void MarkReserveProgress(int64_t Slot, uint8_t Progress);
// The record is done: its room is written over with zeros, free again.
void ReleaseReserve(int64_t Slot);
// The same for a stored alarm's record once its file and last line are
// written, its zeros put off: written with the next record in one write
// where that one follows it in the file (as the next alarm's does in a
// burst), else on their own once the event loop is about to wait, at the
// stop, or before a name the record stands for (Names: its alarm file and
// the files of its lines, as the station names them) is removed, renamed or
// replaced. Until then a start after a kill finds the record's work done
// where it placed it, as it would a moment before its release. Every other
// use of the reserve takes it as done at once.
void ReleaseReserveWithNext(int64_t Slot, std::initializer_list<std::string_view> Names);
// Writes the zeros put off by ReleaseReserveWithNext now (nothing when none
// wait).
void ReleasePutOffRecord();
// The record at Slot is kept in the reserve (a record of a reserve that had
// to be given up is not).
bool ReserveKeeps(int64_t Slot);
// A record not done of that kind stands for the file number.
bool ReserveHoldsNumber(ReserveKind Kind, int32_t Number);
// How many records are not done.
size_t ReserveRecordsHeld();

} // namespace orvane
