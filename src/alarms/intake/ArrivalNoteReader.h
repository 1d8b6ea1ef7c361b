#pragma once
// The note of events that came during an earlier load (alarms/intake/ArrivalNote.h)
// read at the start: a piece at a time, whatever its size, so that the ports
// open and are answered while it is read; and read to its end, a damaged
// record passed over to the next whole one (alarms/intake/ArrivalRecord.h tells
// where a record begins), each such passage said once in the system log with
// its bytes and the records lost in it.
#include "alarms/intake/ArrivalRecord.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvane {

class OwnPlainFile;
class SliceBudget;

// A record found waiting to be presented: its place in the order events came
// (0 for the records of the text layout, which came in the order they lie)
// and where it lies.
struct NotedPlace {
    uint64_t order = 0;
    int64_t at = 0;
    uint32_t length = 0;
    NoteLayout layout = NoteLayout::Marked;
};

// Where the note of Size bytes is to end: before the beginning of a record
// that its end cuts short (a kill in the record's write, whose sender was
// never answered), so that the note goes on from its last whole record;
// Size when it ends with a whole record, or with bytes that are not such a
// beginning (damage, passed over when the note is read). Reads only the
// note's last bytes.
int64_t EndOfWholeRecords(const OwnPlainFile& Note, int64_t Size);

class ArrivalNoteReader {
public:
    // Reads Note from its beginning to End; Name names it in the system log.
    ArrivalNoteReader(const OwnPlainFile& Note, int64_t End, std::string Name);
    // Reads while the budget lasts, handing each record that waits to
    // Waiting in the order they lie; true once the note is read to its end
    // (or could be read no further: said in the system log). Pause, when
    // it says so before an item, ends the slice there (a test's hold).
    bool Step(SliceBudget& Budget, const std::function<void(const NotedPlace&)>& Waiting,
              const std::function<bool()>& Pause = {});
    // Records read so far (whole or damaged).
    size_t RecordsRead() const { return m_records; }

private:
    // The bytes from m_at on, at least Want of them (fewer at End), read
    // into the window; false when a piece was read and more are wanted.
    bool have(size_t Want);
    // Passes over Records records known to be lost; Unknown: over bytes in
    // which no record's beginning could be read (how many they held is not
    // known).
    void passOver(size_t Records, bool Unknown = false);
    void endPassage();

    const OwnPlainFile& m_note;
    int64_t m_end;
    std::string m_name;
    int64_t m_at = 0;           // where the next record is looked for
    std::string m_window;       // bytes of the note from m_windowAt on
    int64_t m_windowAt = 0;
    bool m_failed = false;
    size_t m_records = 0;
    uint64_t m_textRecords = 0;  // records of the text layout so far
    // The damaged bytes passed over now: from where, and the records lost.
    int64_t m_passageAt = -1;
    size_t m_passageRecords = 0;
    bool m_passageUnknown = false;
    // Passages said, and those past what is said one by one.
    size_t m_passages = 0;
    int64_t m_unsaidBytes = 0;
    size_t m_unsaidRecords = 0;
    bool m_unsaidUnknown = false;
};

} // namespace orvane
