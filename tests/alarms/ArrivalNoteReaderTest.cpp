// The note of events that came during an earlier load is read a piece at a
// time, whatever its size: what a slice reads of the file, and so what it
// holds of it, is bounded by a piece, not by the note. Counted in the bytes
// the process reads from its files (the system's own count), so a reader
// that took the note whole, at once or within one slice, shows at its
// first slice.
#include "alarms/intake/ArrivalNoteReader.h"
#include "alarms/intake/ArrivalRecord.h"
#include "AlarmsFixture.h"
#include "common/TestSupport.h"
#include "foundation/SlicedJob.h"
#include "platform/files/OwnPlainFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

// The bytes this process has read so far (read and pread of every thread),
// as the system counts them; none when the system does not tell.
std::optional<uint64_t> bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return std::nullopt;
}

// A whole record of today's layout; Noted: still to be presented.
std::string record(uint64_t sequence, bool noted)
{
    ArrivalRecord r;
    r.Sequence = sequence;
    r.Args.DefaultAlarmCode = "1234 " + std::to_string(sequence);
    r.Args.ExtraText = std::string(150, 'x');
    r.HasPort = true;
    r.PortName = "Line";
    std::string bytes = NoteRecordOf(EncodeArrivalBody(r));
    bytes[NoteRecordStateAt] = noted ? NoteRecordNoted : NoteRecordPresented;
    return bytes;
}

constexpr uint64_t MiB = uint64_t(1) << 20;
// What one slice may read: a piece (a megabyte) and a record's head past
// it, with room to spare; the note is many times that.
constexpr uint64_t MostASlice = 2 * MiB;
constexpr uint64_t NoteBytes = 24 * MiB;

TEST(ArrivalNoteReading, EachSliceReadsAPieceOfTheNoteNotTheWholeNote)
{
    if (!bytesRead())
        GTEST_SKIP() << "the system does not count the bytes a process reads (/proc/self/io)";
    TempFolder dir;
    const std::string presented = record(1, false);
    std::string note;
    note.reserve(NoteBytes + MiB);
    uint64_t records = 0;
    while (note.size() < NoteBytes) {
        note += presented;
        ++records;
    }
    // The last records still wait to be presented.
    for (uint64_t s = 2; s < 5; ++s, ++records)
        note += record(s, true);
    dir.write("Arrivals.Noted", note);
    OwnPlainFile file;
    ASSERT_TRUE(file.Open(dir.path() + "Arrivals.Noted", false));
    ASSERT_EQ(file.Size(), int64_t(note.size()));

    // Where the whole records end: the note's last bytes only.
    uint64_t before = *bytesRead();
    const int64_t end = EndOfWholeRecords(file, file.Size());
    EXPECT_LE(*bytesRead() - before, MostASlice) << "read to find where the whole records end";
    ASSERT_EQ(end, int64_t(note.size()));

    ArrivalNoteReader reader(file, end, "Arrivals.Noted");
    std::vector<uint64_t> waiting;
    uint64_t slices = 0;
    uint64_t most = 0;
    for (bool done = false; !done;) {
        SliceBudget budget(1000, 0);
        before = *bytesRead();
        done = reader.Step(budget, [&](const NotedPlace& p) { waiting.push_back(p.order); });
        most = std::max(most, *bytesRead() - before);
        ASSERT_LT(++slices, records) << "the reading does not end";
    }
    EXPECT_LE(most, MostASlice) << "bytes read in one slice of a note of " << note.size() << " bytes";
    EXPECT_EQ(reader.RecordsRead(), records);
    EXPECT_EQ(waiting.size(), 3u);
}

// A note whose size was set without its bytes being written (a sparse
// file: a power cut, an outsider's truncate) holds no record in its holes:
// they are passed over, not read as zeros, and a record after them is found.
class ArrivalNoteHoles : public AlarmsFixture {};

TEST_F(ArrivalNoteHoles, AHoleIsPassedOverUnread)
{
    if (!bytesRead())
        GTEST_SKIP() << "the system does not count the bytes a process reads (/proc/self/io)";
    const std::string path = dir.path() + "Data/Arrivals.Noted";
    const std::string last = record(7, true);
    constexpr int64_t Hole = int64_t(1) << 31;
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp(Hole);
        out.write(last.data(), std::streamsize(last.size()));
        ASSERT_TRUE(out.good());
    }
    OwnPlainFile file;
    ASSERT_TRUE(file.Open(path, false));
    if (file.DataFrom(0) != Hole - Hole % 4096)
        GTEST_SKIP() << "the file system does not say where a file's data begins (SEEK_DATA)";
    const int64_t end = EndOfWholeRecords(file, file.Size());
    ASSERT_EQ(end, file.Size());

    const uint64_t before = *bytesRead();
    ArrivalNoteReader reader(file, end, "Arrivals.Noted");
    std::vector<uint64_t> waiting;
    for (int slices = 0;; ++slices) {
        SliceBudget budget(1000, 0);
        if (reader.Step(budget, [&](const NotedPlace& p) { waiting.push_back(p.order); }))
            break;
        ASSERT_LT(slices, 100000) << "the reading does not end";
    }
    EXPECT_LE(*bytesRead() - before, 4 * MiB) << "bytes read of a note of 2 GiB that is a hole and one record";
    EXPECT_EQ(waiting.size(), 1u);
}

} // namespace
} // namespace orvane::test
