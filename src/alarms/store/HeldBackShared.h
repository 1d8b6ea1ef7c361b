#pragma once
// What the held files' own sources share (HeldBackFiles.cpp, which holds and
// writes back, and HeldBackAcrossStops.cpp, which keeps what is held across
// a stop): not for other callers, which ask HeldBackFiles.h.
#include "alarms/store/HeldBackFiles.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

class cAlarm;
class RecordReader;
class SliceBudget;

namespace heldback {

// How long a failed write-back waits before the next try.
constexpr int32_t RetryIntervalMs = 1000;
// The progress of a reserve record: its own file; the lines are AlarmLines' bits.
constexpr uint8_t FileStep = 1;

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
std::string encodeLines(const AlarmLines& l);
bool decodeLines(RecordReader& in, AlarmLines& l);
std::string encodeHeldAlarm(const cAlarm& a, const AlarmLines& lines);
bool decodeHeldAlarm(std::string_view bytes, cAlarm& a, AlarmLines& lines);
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
