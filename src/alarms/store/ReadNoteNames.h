#pragma once
// The alarms that a port's note of how far its input was presented (the
// input a stop or a kill kept, a drop file) names as those of the record it
// is at. After a kill the next start decodes that record again and knows
// which of its alarms were presented only by finding them in the store: one
// that trimming had archived before the kill would be presented a second
// time, under a new number. So while a note names an alarm, trimming leaves
// it in the store; a later pass takes it once the note has moved on to the
// next record.
#include <cstdint>
#include <vector>

namespace orvane {

// What one note names now; forgotten when it is destroyed. One thread (the
// loop's) names, forgets and asks.
class ReadNoteNames {
public:
    ReadNoteNames() = default;
    ~ReadNoteNames();
    ReadNoteNames(const ReadNoteNames&) = delete;
    ReadNoteNames& operator=(const ReadNoteNames&) = delete;

    // The number noted for the record's first alarm and those of its
    // further alarms noted since (they replace what was named before).
    void Name(int32_t First, const std::vector<int32_t>& Further);
    void Forget();

private:
    std::vector<int32_t> m_ids;
    bool m_listed = false;
    friend bool NamedByReadNote(int32_t AlarmId);
};

// Whether a note names the alarm of this number.
bool NamedByReadNote(int32_t AlarmId);

} // namespace orvane
