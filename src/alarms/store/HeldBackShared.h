#pragma once
// What the held files' own sources share (HeldBackFiles.cpp, which holds and
// writes back, HeldBackAcrossStops.cpp, which keeps what is held across a
// stop, and AlarmLineWrites.cpp, which writes an alarm's lines): not for
// other callers, which ask HeldBackFiles.h.
#include "alarms/store/FullDiskReserve.h"
#include "alarms/store/HeldBackFiles.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <string_view>

namespace orvane {

class cAlarm;
class RecordReader;
class SliceBudget;

namespace heldback {

// How long a failed write-back waits before the next try.
constexpr int32_t RetryIntervalMs = 1000;
// The progress of a reserve record: its own file; the lines are AlarmLines'
// bits; and that a line found no room, so that the places the record notes
// for its lines tell nothing (a start takes the lines not noted done as not
// written, and they are noted again before they are written).
constexpr uint8_t FileStep = 1;
constexpr uint8_t PlacesStale = 0x40;
constexpr uint8_t LineSteps = AlarmLines::Day | AlarmLines::AlarmLog | AlarmLines::TypeLog | AlarmLines::ObjectLog;

HeldBackFiles& heldBack();
// What an entry is, as the log names it.
std::string whatOf(const HeldBackFiles::Entry& e);
// One line about storing, in the system log (whose file may sit on the same
// full disk; its list still shows it), and, unless Outside says otherwise,
// to the program's own channels (syslog and standard error).
void tell(bool storing, const std::string& text, bool outside = true);
// The operator's window shows how much waits to be written; TakenOverAStop
// of it has just been taken over from before the stop.
void updateHeldNotice(size_t TakenOverAStop = 0);
// ---- the lines of a stored alarm (AlarmLineWrites.cpp) ----------------------
// Settles the lines before they are noted ahead: the day line made whole
// with the time now and its day file named, the alarm log's file, and where
// each line goes in its file (the file's length as the station knows it).
void settleLines(AlarmLines& l);
// The lines in a reserve record, their files named inside the data folder.
std::string encodeLines(const AlarmLines& l);
// The same appended to Bytes.
void appendLines(std::string& bytes, const AlarmLines& l);
// False for damaged bytes. A line whose file lies outside the data folder
// (a name that leaves it, or, in the form before, a path elsewhere) is
// refused and said; the rest of the lines stay. Lines of the form before
// are settled now (the day line with the time now) and noted again before
// they are written.
bool decodeLines(RecordReader& in, AlarmLines& l, ReserveForm form);
// The lines of a record read back that are on disk already: a line whose
// place in its file holds it is written (PlacesStale: none are looked for).
void findWrittenLines(AlarmLines& l);
// The record in the reserve that stands for lines being written: its slot
// (-1: none), what it notes done beside the lines (FileStep), and its kind
// and payload as the lines stand now, for when it is written anew.
struct LinesRecord {
    int64_t slot = -1;
    uint8_t steps = 0;
    int32_t number = 0;
    std::function<std::pair<ReserveKind, std::string>(const AlarmLines&)> payload;
    // A new alarm's record: done with the next record's write where one
    // follows (ReleaseReserveWithNext), not in a write of its own.
    bool doneWithNext = false;
};
enum class LinesWritten { All, NoRoom, FolderLost };
// Writes the lines not written yet, in their order. Each line goes where
// the record notes it (the record is written anew first where the station
// knows its file's end to be elsewhere); the record is done with the last
// line. NoRoom: a line found no room (NoRoomAt gets its file, empty when
// not known); it and the rest wait, and the record notes what was done.
// FolderLost: the data folder is no longer the station's; nothing more is
// written and the record stays for the next start in the folder it held.
// A line that fails for another reason is lost, as a line of a file that
// cannot be written is.
LinesWritten writeLines(AlarmLines& l, LinesRecord& record, std::string* noRoomAt = nullptr);
std::string encodeHeldAlarm(const cAlarm& a, const AlarmLines& lines);
// The same from the alarm's file bytes made already (AlarmFileBytes).
std::string encodeHeldAlarm(const cAlarm& a, const AlarmLines& lines, std::string_view fileBytes);
bool decodeHeldAlarm(std::string_view bytes, ReserveForm form, cAlarm& a, AlarmLines& lines);
// Writes the entry's own file when it still needs one; false when it could
// not be written.
bool writeEntryFile(HeldBackFiles::Entry& e);
// Writes what the entry still needs; false when something found no room.
bool writeEntry(HeldBackFiles::Entry& e);
// Writes what waits, oldest first, while the budget lasts and until a file
// fails; the alarm `skip` is being stored by its caller and keeps its place.
// True when nothing failed.
bool writeHeldBack(SliceBudget& budget, const cAlarm* skip = nullptr);

} // namespace heldback

} // namespace orvane
