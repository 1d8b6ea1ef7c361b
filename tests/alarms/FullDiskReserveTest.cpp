// The room set aside for a full disk, as a start after a stop or a kill
// finds it: the records not done come back, in order and with their
// progress; a record cut short by a kill is not taken for one; the room of
// done records is cleared and used again while others are held, and a kill
// at any byte of that loses none held. Its key is never readable by others:
// a file found so is written anew under a new key. Its room is the disk's
// own blocks, written with zeros.
#include "alarms/store/FullDiskReserve.h"
#include "app/Station.h"
#include "common/ReserveBytes.h"
#include "common/TestSupport.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteInsideFile.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::test {
namespace {

constexpr size_t HeaderKeyAt = 16;

struct FileState {
    mode_t mode = 0;
    ino_t inode = 0;
    std::string key;
};

FileState stateOf(const std::string& path)
{
    FileState f;
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    f.mode = st.st_mode & 07777;
    f.inode = st.st_ino;
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes));
    f.key = bytes.substr(HeaderKeyAt, 8);
    return f;
}

// A record of the layout before (keyed, "ORVANE RESERVE2"), as the station
// wrote it then.
std::string keyedRecord(uint64_t key, uint32_t lap, int32_t number, uint8_t progress, const std::string& payload)
{
    return KeyedReserveRecord(key, lap, uint8_t(ReserveKind::Alarm), number, progress, 0, payload);
}

class FullDiskReserveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeDir(dir.path() + "Data");
        MakeDir(dir.path() + "LogFiles");
        start();
    }
    // A station on the folder: a start, after a stop or a kill of the last.
    void start(int64_t size = 64 * 1024)
    {
        st.reset();
        st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
        opened = OpenFullDiskReserve(size);
    }
    int64_t put(ReserveKind kind, int32_t number, const std::string& payload)
    {
        return PutInReserve(kind, number, payload);
    }
    static std::vector<std::string> payloads(const std::vector<ReserveRecord>& records)
    {
        std::vector<std::string> out;
        for (const auto& r : records)
            out.push_back(r.Payload);
        return out;
    }
    std::string logText() const { return systemLogText(dir.path()); }
    // Runs Steps with no file of the process growing past Bytes (a write
    // past them fails, as on a full disk).
    template <class Steps>
    static void underFileSizeLimit(rlim_t Bytes, Steps steps)
    {
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit was {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
        rlimit limit = was;
        limit.rlim_cur = Bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        steps();
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
        std::signal(SIGXFSZ, previous);
    }
    // What the files of the layouts before below held, taken back once: the
    // record not done, as it was, its payload in the form before.
    static void expectHeldBefore(const std::vector<ReserveRecord>& back)
    {
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].Payload, "held before");
        EXPECT_EQ(back[0].Number, 6);
        EXPECT_EQ(back[0].Progress, 4);
        EXPECT_EQ(back[0].Form, ReserveForm::WholePaths);
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    TempFolder dir;
    std::unique_ptr<ScopedStation> st;
    bool opened = false;
};

// Every block of the file is the disk's own, written: no hole and no
// extent the file system holds as set aside but unwritten, which the first
// write into it would have to take from the disk (on a full disk, or at the
// price of a metadata write under every record).
TEST_F(FullDiskReserveTest, IsSetAsideWholeAndWrittenAtTheStart)
{
    ASSERT_TRUE(opened);
    EXPECT_EQ(FileSize(FullDiskReservePath()), 64 * 1024);
    EXPECT_EQ(ReserveRecordsHeld(), 0u);
    const int fd = ::open(FullDiskReservePath().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::fsync(fd);
    constexpr unsigned Most = 64;
    std::vector<char> buffer(sizeof(fiemap) + Most * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    map->fm_start = 0;
    map->fm_length = ~0ULL;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = Most;
    const int mapped = ::ioctl(fd, FS_IOC_FIEMAP, map);
    ::close(fd);
    if (mapped != 0)
        GTEST_SKIP() << "the file system here does not tell a file's extents";
    uint64_t covered = 0;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
        const fiemap_extent& e = map->fm_extents[i];
        EXPECT_EQ(e.fe_flags & FIEMAP_EXTENT_UNWRITTEN, 0u) << "extent " << i << " is set aside but not written";
        EXPECT_EQ(e.fe_logical, covered) << "a hole before extent " << i;
        covered = e.fe_logical + e.fe_length;
    }
    EXPECT_GE(covered, uint64_t(64 * 1024));
}

// A file others could read, owned by another user, or with a second name:
// whoever holds it open, or reaches it by the other name, could know its key
// and make alarm text that a start takes for a record. Such a file is
// written anew under a new key (a new file: what someone holds open keeps
// only the old key), owner-only, with the records it held.
// What a case does to the reserve's file at Path; Beside is a path of the
// test's own.
struct FileCase {
    const char* name;
    void (*make)(const std::string& path, const std::string& beside);
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class ReserveSeenByOthers : public FullDiskReserveTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ReserveSeenByOthers, IsWrittenAnewUnderANewKeyWithWhatItHeld)
{
    ASSERT_TRUE(opened);
    const std::string path = FullDiskReservePath();
    const FileState made = stateOf(path);
    EXPECT_EQ(made.mode, mode_t(0600)) << "owner-only from the start";
    const int64_t held = put(ReserveKind::Alarm, 7, "held across the start");
    ASSERT_GE(held, 0);
    GetParam().make(path, dir.path() + "beside");
    const int reader = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);

    start();
    ASSERT_TRUE(opened);
    const FileState now = stateOf(path);
    EXPECT_EQ(now.mode, mode_t(0600));
    EXPECT_NE(now.inode, made.inode) << "a new file";
    EXPECT_NE(now.key, made.key) << "a new key";
    EXPECT_NE(logText().find("written anew under a new key"), std::string::npos) << logText();
    // What was open before reads the old file only: never the new key.
    std::string seen(size_t(64 * 1024), '\0');
    const ssize_t got = ::pread(reader, seen.data(), seen.size(), 0);
    ::close(reader);
    ASSERT_GT(got, 0);
    EXPECT_EQ(seen.find(now.key), std::string::npos);
    const std::vector<ReserveRecord> back = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_EQ(payloads(back), std::vector<std::string>{"held across the start"});
    EXPECT_EQ(back[0].Number, 7);

    // The next start finds it as it should be: nothing more is made anew.
    start();
    EXPECT_EQ(stateOf(path).inode, now.inode);
    EXPECT_EQ(stateOf(path).key, now.key);
    EXPECT_EQ(payloads(TakeReserveRecords(ReserveKind::Alarm)), std::vector<std::string>{"held across the start"});
}

// Where the disk has no room for the new file at the start, the file others
// know stays, takes up what it holds and takes nothing new: it is written
// anew at the first look once the disk has room, the records held in their
// places, so that new alarms are written ahead again for the rest of the run.
TEST_P(ReserveSeenByOthers, OnADiskWithoutRoomForTheNewFileIsWrittenAnewOnceThereIsRoom)
{
    const std::string path = FullDiskReservePath();
    const FileState made = stateOf(path);
    ASSERT_GE(put(ReserveKind::Alarm, 7, "held across the start"), 0);
    GetParam().make(path, dir.path() + "beside");
    underFileSizeLimit(256, [&] {
        start();
        LookAtFullDiskReserve(1000);
    });
    EXPECT_EQ(put(ReserveKind::Alarm, 8, "while the disk is full"), -1) << "nothing new into a file others know";
    EXPECT_EQ(stateOf(path).mode & 0077, mode_t(0)) << "nobody else opens it again meanwhile";
    const std::vector<ReserveRecord> back = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_EQ(payloads(back), std::vector<std::string>{"held across the start"});

    LookAtFullDiskReserve(1000);
    const FileState now = stateOf(path);
    EXPECT_EQ(now.mode, mode_t(0600));
    EXPECT_NE(now.inode, made.inode) << "a new file";
    EXPECT_NE(now.key, made.key) << "a new key";
    EXPECT_TRUE(ReserveKeeps(back[0].Slot)) << "the record held stays in its place";
    ASSERT_GE(put(ReserveKind::Alarm, 8, "written ahead again"), 0);

    start();  // as after a kill
    EXPECT_EQ(payloads(TakeReserveRecords(ReserveKind::Alarm)),
              (std::vector<std::string>{"held across the start", "written ahead again"}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReserveSeenByOthers,
    ::testing::Values(FileCase{"ReadableByAll", [](const std::string& p, const std::string&) { ::chmod(p.c_str(), 0644); }},
                      FileCase{"OwnedByAnotherUser",
                               [](const std::string& p, const std::string&) {
                                   if (::geteuid() == 0)
                                       ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
                                   else
                                       GTEST_SKIP() << "only root can give a file to another user";
                               }},
                      FileCase{"WithASecondName",
                               [](const std::string& p, const std::string& beside) {
                                   ASSERT_EQ(::link(p.c_str(), beside.c_str()), 0);
                               }}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(FullDiskReserveTest, RecordsNotDoneComeBackInOrderWithTheirProgress)
{
    const int64_t a = put(ReserveKind::Alarm, 11, "first alarm");
    const int64_t b = put(ReserveKind::ResetEvent, 22, "a reset event");
    const int64_t c = put(ReserveKind::Alarm, 33, std::string(3000, 'x'));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    MarkReserveProgress(a, 1);
    MarkReserveProgress(a, 4);
    ReleaseReserve(c);

    start();  // as after a kill: nothing was closed
    EXPECT_EQ(ReserveRecordsHeld(), 2u);
    EXPECT_TRUE(ReserveHoldsNumber(ReserveKind::Alarm, 11));
    EXPECT_FALSE(ReserveHoldsNumber(ReserveKind::Alarm, 33));
    const std::vector<ReserveRecord> alarms = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].Payload, "first alarm");
    EXPECT_EQ(alarms[0].Number, 11);
    EXPECT_EQ(alarms[0].Progress, 5);
    EXPECT_EQ(alarms[0].Form, ReserveForm::Now);
    EXPECT_TRUE(TakeReserveRecords(ReserveKind::Alarm).empty()) << "taken once";
    EXPECT_EQ(payloads(TakeReserveRecords(ReserveKind::ResetEvent)), std::vector<std::string>{"a reset event"});

    // New records never take the room of those still held.
    const int64_t d = put(ReserveKind::Lines, 44, "lines");
    ASSERT_GE(d, 0);
    EXPECT_TRUE(d >= b + 32 + 13 || d + 32 + 5 <= a) << d;
    start();
    EXPECT_EQ(payloads(TakeReserveRecords(ReserveKind::Alarm)), std::vector<std::string>{"first alarm"});
    EXPECT_EQ(payloads(TakeReserveRecords(ReserveKind::Lines)), std::vector<std::string>{"lines"});
}

// A done record is written over with zeros: nothing of what it held (an
// alarm's text) stays in the file.
TEST_F(FullDiskReserveTest, ADoneRecordLeavesNothingOfItInTheFile)
{
    const std::string text = "alarm text of room 12";
    const int64_t slot = put(ReserveKind::Alarm, 1, text);
    ASSERT_GE(slot, 0);
    ASSERT_NE(dir.read("Data/FullDisk.reserve").find(text), std::string::npos);
    ReleaseReserve(slot);
    const std::string bytes = dir.read("Data/FullDisk.reserve");
    EXPECT_EQ(bytes.find(text), std::string::npos);
    EXPECT_EQ(bytes.substr(size_t(slot), 32 + text.size()), std::string(32 + text.size(), '\0'));
}

TEST_F(FullDiskReserveTest, ARecordCutShortByAKillIsNotTakenForOneAndIsSaid)
{
    const int64_t a = put(ReserveKind::Alarm, 1, "whole");
    const int64_t b = put(ReserveKind::Alarm, 2, std::string(200, 'y'));
    ASSERT_GE(b, 0);
    // The second record's last bytes never reached the file.
    ASSERT_TRUE(WriteAtOffset(FullDiskReservePath(), b + 32 + 150, std::string(50, '\0')));

    start();
    const std::vector<ReserveRecord> back = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Slot, a);
    EXPECT_EQ(count(logText(), "A damaged record in the reserve for a full disk"), 1u) << logText();
    EXPECT_NE(logText().find("at byte " + std::to_string(b) + " is passed over (232 bytes"), std::string::npos)
        << logText();
    EXPECT_NE(logText().find(std::string(150, 'y') + "\\x00"), std::string::npos) << "its bytes are shown";
    // Its room is written over by the next record.
    EXPECT_EQ(put(ReserveKind::Alarm, 3, "next"), b);
}

// A record whose checksums hold but whose payload its taker cannot read is
// said with its bytes and done.
TEST_F(FullDiskReserveTest, ARecordThatCannotBeReadIsSaidWithItsBytes)
{
    ASSERT_GE(put(ReserveKind::Lines, 9, std::string("\x01\x02unreadable", 12)), 0);
    start();
    const std::vector<ReserveRecord> back = TakeReserveRecords(ReserveKind::Lines);
    ASSERT_EQ(back.size(), 1u);
    DropDamagedReserveRecord(back[0]);
    EXPECT_NE(logText().find("(the lines of an alarm, number 9) cannot be read and is passed over (12 bytes"),
              std::string::npos)
        << logText();
    EXPECT_NE(logText().find("\\x01\\x02unreadable"), std::string::npos) << logText();
    start();
    EXPECT_EQ(ReserveRecordsHeld(), 0u) << "done";
}

// Alarms pass through the reserve one after the other (each written ahead
// and done) while one record is held for as long as a full disk lasts: the
// room of the done ones is used again, round after round of the file, every
// alarm finds room, and the held records come back after a start in the
// order they were written, whatever their places.
TEST_F(FullDiskReserveTest, RoomOfDoneRecordsIsUsedAgainWhileOthersAreHeld)
{
    const int64_t held = put(ReserveKind::Alarm, 1, "held across a full disk");
    ASSERT_GE(held, 0);
    int64_t heldLater = -1;
    int64_t lowest = INT64_MAX;
    constexpr int Alarms = 20000;
    for (int i = 0; i < Alarms; ++i) {
        const int64_t slot = put(ReserveKind::Alarm, 100 + i, "alarm " + std::to_string(i) + std::string(200, 'a'));
        ASSERT_GE(slot, 0) << "alarm " << i << " found no room";
        ASSERT_GE(slot, held + 32 + 23) << "alarm " << i << " over the held record";
        if (i > Alarms / 2)
            lowest = std::min(lowest, slot);
        // One held from a later round, wherever that puts it.
        if (i == Alarms / 2) {
            MarkReserveProgress(slot, 2);
            heldLater = slot;
            continue;
        }
        ReleaseReserve(slot);
    }
    EXPECT_EQ(FileSize(FullDiskReservePath()), 64 * 1024) << "the file never grows";
    EXPECT_LT(lowest, heldLater) << "the room before a later held record is used again too";

    start();
    const std::vector<ReserveRecord> back = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].Payload, "held across a full disk");
    EXPECT_EQ(back[0].Slot, held);
    EXPECT_EQ(back[1].Number, 100 + Alarms / 2);
    EXPECT_EQ(back[1].Progress, 2);
}

// A kill at any byte of a record written into reused room (the first one
// after the file begins again from its start, and one in the middle of a
// round): the records held before come back whole, the one cut short does
// not, and nothing that lay in the room written over comes back.
TEST_F(FullDiskReserveTest, AKillAtAnyByteOfAWriteIntoReusedRoomLosesNoHeldRecord)
{
    ASSERT_TRUE(DeleteFile(FullDiskReservePath()));
    start(8192);
    const int64_t held = put(ReserveKind::Alarm, 1, std::string(300, 'h'));
    ASSERT_GE(held, 0);
    int32_t number = 2;
    // Done records up to the file's end: the next record begins a round.
    for (int64_t next = held + 336; next + 32 + 700 <= 8192; next += 136) {
        const int64_t slot = put(ReserveKind::Alarm, number++, std::string(100, 'd'));
        ASSERT_EQ(slot, next);
        ReleaseReserve(slot);
    }
    const auto killedIn = [&](const char* what, int32_t recordNumber) {
        SCOPED_TRACE(what);
        std::string before, after;
        ASSERT_TRUE(ReadWholeFile(FullDiskReservePath(), before));
        const int64_t slot = put(ReserveKind::Lines, recordNumber, std::string(700, 'n'));
        ASSERT_GE(slot, 0);
        if (recordNumber == 1000) {
            ASSERT_EQ(slot, held + 336) << "the first room of a new round";
        }
        ASSERT_TRUE(ReadWholeFile(FullDiskReservePath(), after));
        ASSERT_EQ(before.size(), after.size());
        const size_t length = 32 + 700;
        for (size_t cut = 0; cut <= length; ++cut) {
            std::string torn = after;
            torn.replace(size_t(slot) + cut, length - cut, before.substr(size_t(slot) + cut, length - cut));
            ASSERT_TRUE(WriteAtOffset(FullDiskReservePath(), 0, torn));
            start(8192);
            ASSERT_EQ(ReserveRecordsHeld(), cut == length ? 2u : 1u) << "cut at byte " << cut;
            const std::vector<ReserveRecord> alarms = TakeReserveRecords(ReserveKind::Alarm);
            ASSERT_EQ(alarms.size(), 1u) << "cut at byte " << cut;
            ASSERT_EQ(alarms[0].Slot, held);
            ASSERT_EQ(alarms[0].Payload, std::string(300, 'h'));
        }
        // As written whole, for what comes next.
        ASSERT_TRUE(WriteAtOffset(FullDiskReservePath(), 0, after));
        start(8192);
        for (const ReserveRecord& r : TakeReserveRecords(ReserveKind::Lines))
            ReleaseReserve(r.Slot);
    };
    killedIn("the first record of a round", 1000);
    // Further into the round.
    for (int i = 0; i < 3; ++i)
        ReleaseReserve(put(ReserveKind::Alarm, number++, std::string(500, 'd')));
    killedIn("a record in the middle of a round", 1001);
}

// What an alarm brought along (its texts, in a record's payload) may look
// like a record: it never comes back as one, whatever of it is left where,
// since a record's checksums are keyed by the file.
TEST_F(FullDiskReserveTest, TextShapedLikeARecordNeverPassesForOne)
{
    ASSERT_TRUE(DeleteFile(FullDiskReservePath()));
    start(4096);
    // A record as it would be written without a key, at every offset of 8
    // in a payload.
    std::string fake = keyedRecord(0, 7, 4711, 0, "FAKE!");
    fake.resize(48, '\0');
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += fake;
    const int64_t slot = put(ReserveKind::Alarm, 1, std::string(1000, 't') + text);
    ASSERT_EQ(slot, 512);
    // Its head damaged: the start looks through its bytes.
    ASSERT_TRUE(WriteAtOffset(FullDiskReservePath(), slot + 20, "XXXX"));
    start(4096);
    EXPECT_EQ(ReserveRecordsHeld(), 0u);
    EXPECT_EQ(count(logText(), "A damaged record in the reserve"), 1u) << "said once, not once per fake: " << logText();
}

// A reserve of the layout before (keyed, its done records left in place)
// gives back what it held once, with the form its payloads had; it is then
// written in the layout of now, into a new file.
TEST_F(FullDiskReserveTest, AReserveOfTheKeyedLayoutBeforeGivesBackWhatItHeldOnce)
{
    const uint64_t key = 0x0123456789abcdefULL;
    std::vector<std::pair<size_t, std::string>> records;
    size_t at = 512;
    for (const auto& [number, payload, progress] :
         {std::tuple<int32_t, std::string, uint8_t>{5, "done before", 0x80}, {6, "held before", 4}}) {
        records.emplace_back(at, keyedRecord(key, 3, number, progress, payload));
        at += (records.back().second.size() + 7) & ~size_t(7);
    }
    std::string file = KeyedReserveFile("ORVANE RESERVE2\n", key, 64 * 1024, records);
    // A done record written over in part: no damage in that layout.
    file.replace(at, 8, std::string("HREC\x03\0\0\0", 8));
    ASSERT_TRUE(WriteAtOffset(FullDiskReservePath(), 0, file));
    const FileState before = stateOf(FullDiskReservePath());

    start();
    const FileState now = stateOf(FullDiskReservePath());
    EXPECT_EQ(dir.read("Data/FullDisk.reserve").substr(0, 16), "ORVANE RESERVE3\n");
    EXPECT_NE(now.inode, before.inode);
    EXPECT_NE(now.key, before.key);
    EXPECT_EQ(logText().find("damaged"), std::string::npos) << logText();
    std::vector<ReserveRecord> back = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_NO_FATAL_FAILURE(expectHeldBefore(back));
    // Moved to another number, it keeps its form.
    const int64_t moved = MoveReserveRecord(back[0].Slot, 16);
    ASSERT_GE(moved, 0);
    const int64_t behind = put(ReserveKind::Alarm, 7, "written behind");
    EXPECT_GT(behind, moved);

    start();
    EXPECT_EQ(stateOf(FullDiskReservePath()).inode, now.inode) << "taken up once";
    back = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_EQ(payloads(back), (std::vector<std::string>{"held before", "written behind"}));
    EXPECT_EQ(back[0].Number, 16);
    EXPECT_EQ(back[0].Form, ReserveForm::WholePaths);
    EXPECT_EQ(back[1].Form, ReserveForm::Now);
}

// Where the new file cannot be written (here: past the process's file size
// limit, as on a full disk), a reserve of the layout before stays as it is:
// what it holds is taken up, and done records are marked so in it, but it
// takes nothing new; the next start that can writes it anew without them.
TEST_F(FullDiskReserveTest, AReserveOfTheLayoutBeforeThatCannotBeWrittenAnewIsTakenUpAsItIs)
{
    const uint64_t key = 0x0123456789abcdefULL;
    const std::string first = keyedRecord(key, 3, 6, 4, "held before");
    const std::string second = keyedRecord(key, 3, 7, 0, "held too");
    ASSERT_TRUE(WriteAtOffset(FullDiskReservePath(), 0,
                              KeyedReserveFile("ORVANE RESERVE2\n", key, 64 * 1024,
                                               {{512, first}, {512 + ((first.size() + 7) & ~size_t(7)), second}})));
    const FileState before = stateOf(FullDiskReservePath());
    underFileSizeLimit(256, [&] { start(); });
    EXPECT_EQ(stateOf(FullDiskReservePath()).inode, before.inode) << "the old file stays";
    EXPECT_EQ(put(ReserveKind::Alarm, 8, "new"), -1) << "it takes nothing new";
    EXPECT_NE(WhyNotInReserve().find("could not be written anew"), std::string::npos) << WhyNotInReserve();
    std::vector<ReserveRecord> back = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_EQ(payloads(back), (std::vector<std::string>{"held before", "held too"}));
    ReleaseReserve(back[0].Slot);

    start();
    EXPECT_NE(stateOf(FullDiskReservePath()).inode, before.inode) << "written anew now";
    EXPECT_EQ(payloads(TakeReserveRecords(ReserveKind::Alarm)), std::vector<std::string>{"held too"});
    EXPECT_GE(put(ReserveKind::Alarm, 8, "new"), 0);
}

// A reserve of the first layout (its records one behind the other, their
// checksums without a key) still gives back what it held.
TEST_F(FullDiskReserveTest, AReserveOfTheChainedLayoutBeforeGivesBackWhatItHeld)
{
    std::string file(64 * 1024, '\0');
    std::string header = "ORVANE RESERVE1\n";
    RecordWriter(header).Put32(3);
    file.replace(0, header.size(), header);
    size_t at = 512;
    for (const auto& [number, payload, progress] :
         {std::tuple<int32_t, std::string, uint8_t>{5, "done before", 0x80}, {6, "held before", 4}}) {
        std::string head;
        RecordWriter out(head);
        out.PutBytes("HREC");
        out.Put32(3);
        out.Put32(uint32_t(payload.size()));
        out.Put8(uint8_t(ReserveKind::Alarm));
        out.Put8(progress);
        out.Put16(0);
        out.PutI32(number);
        uint32_t h = Fnv1a32(std::string_view(head).substr(0, 13));
        h = Fnv1a32(std::string_view(head).substr(14, 6), h);
        out.Put32(Fnv1a32(payload, h));
        file.replace(at, head.size() + payload.size(), head + payload);
        at += (head.size() + payload.size() + 7) & ~size_t(7);
    }
    ASSERT_TRUE(WriteAtOffset(FullDiskReservePath(), 0, file));

    start();
    std::vector<ReserveRecord> back = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_NO_FATAL_FAILURE(expectHeldBefore(back));
    ReleaseReserve(back[0].Slot);
    start();
    EXPECT_EQ(ReserveRecordsHeld(), 0u);
    EXPECT_EQ(put(ReserveKind::Alarm, 8, "new"), 512);
}

// The reserve removed or replaced while the station runs: said once, and
// made anew at its name with the records it held, in their places, so that
// a kill after that still finds them.
class ReserveGoneWhileRunning : public FullDiskReserveTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ReserveGoneWhileRunning, IsSaidOnceAndMadeAnewWithWhatItHeld)
{
    const int64_t held = put(ReserveKind::Alarm, 5, "held while it went");
    ASSERT_GE(held, 0);
    // A file outside the data folder a link may lead to.
    TempFolder elsewhere;
    elsewhere.write("outside", "outside");
    const std::string outside = elsewhere.path() + "outside";
    GetParam().make(FullDiskReservePath(), outside);
    LookAtFullDiskReserve(1000);
    LookAtFullDiskReserve(1000);
    EXPECT_EQ(count(logText(), "was removed or replaced while the station ran"), 1u) << logText();
    struct stat there {};
    ASSERT_EQ(::lstat(FullDiskReservePath().c_str(), &there), 0);
    EXPECT_TRUE(S_ISREG(there.st_mode));
    EXPECT_EQ(there.st_mode & 07777, mode_t(0600));
    EXPECT_EQ(there.st_size, 64 * 1024);
    // New records go on into it.
    const int64_t later = put(ReserveKind::Alarm, 6, "put after");
    ASSERT_GE(later, 0);
    EXPECT_TRUE(ReserveKeeps(held));

    start();  // as after a kill
    EXPECT_EQ(payloads(TakeReserveRecords(ReserveKind::Alarm)),
              (std::vector<std::string>{"held while it went", "put after"}));
    EXPECT_EQ(count(logText(), "was removed or replaced while the station ran"), 1u);
    EXPECT_EQ(elsewhere.read("outside"), "outside") << "nothing written through what was put there";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ReserveGoneWhileRunning,
    ::testing::Values(FileCase{"Removed", [](const std::string& p, const std::string&) { ::unlink(p.c_str()); }},
                      FileCase{"ReplacedByALink",
                               [](const std::string& p, const std::string& outside) {
                                   ::unlink(p.c_str());
                                   ASSERT_EQ(::symlink(outside.c_str(), p.c_str()), 0);
                               }},
                      FileCase{"ReplacedByAPipe",
                               [](const std::string& p, const std::string&) {
                                   ::unlink(p.c_str());
                                   ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
                               }}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// A step's note or a done record's clearing that cannot be written (here:
// past the process's file size limit, as a write error would) leaves the
// record as it was, so a start after a kill does the step again; each said
// once while they fail, and once when they work again, with the count.
TEST_F(FullDiskReserveTest, ANoteThatFailsIsSaidOnceAndTheRecordStaysToBeDone)
{
    const int64_t low = put(ReserveKind::Alarm, 1, std::string(40 * 1024, 'a'));
    const int64_t high = put(ReserveKind::Alarm, 2, std::string(100, 'b'));
    const int64_t higher = put(ReserveKind::Alarm, 3, std::string(100, 'c'));
    ASSERT_GE(low, 0);
    ASSERT_GT(high, 32 * 1024) << "the later records must lie past the limit below";
    ASSERT_GT(higher, high);
    underFileSizeLimit(32 * 1024, [&] {
        MarkReserveProgress(high, 1);
        MarkReserveProgress(high, 2);
        ReleaseReserve(high);
        ReleaseReserve(higher);
    });
    EXPECT_EQ(count(logText(), "could not be noted in the reserve"), 1u) << logText();
    EXPECT_EQ(count(logText(), "could not be cleared from the reserve"), 1u) << logText();
    MarkReserveProgress(low, 1);
    EXPECT_EQ(count(logText(), "takes notes again; 2 steps could not be noted before"), 1u) << logText();
    const int64_t again = put(ReserveKind::Alarm, 4, "d");
    ReleaseReserve(again);
    EXPECT_EQ(count(logText(), "clears done records again; 2 could not be cleared before"), 1u) << logText();

    start();  // as after a kill
    const std::vector<ReserveRecord> alarms = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_EQ(alarms.size(), 3u) << "the records whose notes failed are still to be done";
    EXPECT_EQ(alarms[0].Progress, 1);
    EXPECT_EQ(alarms[1].Number, 2);
    EXPECT_EQ(alarms[1].Progress, 0);
    EXPECT_EQ(alarms[2].Number, 3);
}

// A reserve the start could not make (no room on the disk) is made at the
// first look once there is room.
TEST_F(FullDiskReserveTest, OneTheStartCouldNotMakeIsMadeOnceThereIsRoom)
{
    ASSERT_TRUE(DeleteFile(FullDiskReservePath()));
    underFileSizeLimit(256, [&] {
        start();
        LookAtFullDiskReserve(1000);
    });
    EXPECT_FALSE(opened);
    EXPECT_EQ(put(ReserveKind::Alarm, 1, "while the disk is full"), -1);

    LookAtFullDiskReserve(1000);
    EXPECT_EQ(stateOf(FullDiskReservePath()).mode, mode_t(0600));
    EXPECT_EQ(FileSize(FullDiskReservePath()), 64 * 1024);
    ASSERT_GE(put(ReserveKind::Alarm, 2, "written ahead again"), 0);

    start();  // as after a kill
    EXPECT_EQ(payloads(TakeReserveRecords(ReserveKind::Alarm)), std::vector<std::string>{"written ahead again"});
}

TEST_F(FullDiskReserveTest, AFullReserveTakesNoMore)
{
    ASSERT_TRUE(DeleteFile(FullDiskReservePath()));
    start(4096);
    int written = 0;
    while (put(ReserveKind::Alarm, written, std::string(500, 'z')) >= 0)
        ++written;
    EXPECT_GT(written, 3);
    EXPECT_LT(written, 8);
    EXPECT_EQ(FileSize(FullDiskReservePath()), 4096) << "never grows";
    EXPECT_EQ(put(ReserveKind::Alarm, 99, std::string(5000, 'z')), -1);
}

TEST_F(FullDiskReserveTest, SizeZeroSetsNothingAsideButGivesBackWhatItHeld)
{
    ASSERT_GE(put(ReserveKind::Alarm, 7, "kept"), 0);
    start(0);
    EXPECT_EQ(put(ReserveKind::Alarm, 8, "new"), -1) << "none set aside";
    std::vector<ReserveRecord> back = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_EQ(payloads(back), std::vector<std::string>{"kept"});
    ReleaseReserve(back[0].Slot);
    start(0);
    EXPECT_FALSE(FileExists(FullDiskReservePath()));
}

} // namespace
} // namespace orvane::test
