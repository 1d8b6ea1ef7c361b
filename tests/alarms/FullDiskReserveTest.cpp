// The room set aside for a full disk, as a start after a stop or a kill
// finds it: the records not done come back, in order and with their
// progress; a record cut short by a kill is not taken for one; the room of
// done records is used again while others are held, and a kill at any byte
// of that loses none held.
#include "alarms/store/FullDiskReserve.h"
#include "app/Station.h"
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
#include <sys/resource.h>
#include <sys/stat.h>

namespace orvane::test {
namespace {

class FullDiskReserveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeDir(dir.path() + "Data");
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

    TempFolder dir;
    std::unique_ptr<ScopedStation> st;
    bool opened = false;
};

TEST_F(FullDiskReserveTest, IsSetAsideWholeAtTheStart)
{
    ASSERT_TRUE(opened);
    EXPECT_EQ(FileSize(FullDiskReservePath()), 64 * 1024);
    EXPECT_EQ(ReserveRecordsHeld(), 0u);
}

// The key in its header is what keeps alarm text from passing for a
// record: nobody but the station's user reads it, also where an earlier
// start left the file readable by all.
TEST_F(FullDiskReserveTest, OnlyTheStationsUserMayReadIt)
{
    const auto mode = [] {
        struct stat st {};
        EXPECT_EQ(::stat(FullDiskReservePath().c_str(), &st), 0);
        return st.st_mode & 0777;
    };
    ASSERT_TRUE(opened);
    EXPECT_EQ(mode(), mode_t(0600));
    ASSERT_GE(put(ReserveKind::Alarm, 1, "held"), 0);
    ASSERT_EQ(::chmod(FullDiskReservePath().c_str(), 0644), 0);
    start();
    ASSERT_TRUE(opened);
    EXPECT_EQ(mode(), mode_t(0600));
}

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

TEST_F(FullDiskReserveTest, ARecordCutShortByAKillIsNotTakenForOne)
{
    const int64_t a = put(ReserveKind::Alarm, 1, "whole");
    const int64_t b = put(ReserveKind::Alarm, 2, std::string(200, 'y'));
    ASSERT_GE(b, 0);
    // The second record's last bytes never reached the file.
    ASSERT_TRUE(WriteAtOffset(FullDiskReservePath(), b + 24 + 150, std::string(50, '\0')));

    start();
    const std::vector<ReserveRecord> back = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Slot, a);
    // Its room is written over by the next record.
    EXPECT_EQ(put(ReserveKind::Alarm, 3, "next"), b);
}

// Alarms pass through the reserve one after the other (each written ahead,
// noted and done) while one record is held for as long as a full disk lasts:
// the room of the done ones is used again, round after round of the file,
// every alarm finds room, and the held records come back after a start in
// the order they were written, whatever their places.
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
        MarkReserveProgress(slot, 2);
        // One held from a later round, wherever that puts it.
        if (i == Alarms / 2) {
            heldLater = slot;
            continue;
        }
        ReleaseReserve(slot, 4);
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
// like a record; once its room is written over in part, what is left of it
// never comes back as a record: a record's checksums are keyed by the file.
TEST_F(FullDiskReserveTest, TextLeftInReusedRoomNeverPassesForARecord)
{
    ASSERT_TRUE(DeleteFile(FullDiskReservePath()));
    start(4096);
    // A record as it would be written without a key, at every offset of 8
    // in a payload.
    std::string fake;
    {
        std::string head;
        RecordWriter out(head);
        out.PutBytes("HREC");
        out.Put32(7);
        out.Put32(5);
        out.Put8(uint8_t(ReserveKind::Alarm));
        out.Put8(0);
        out.Put16(0);
        out.PutI32(4711);
        const std::string payload = "FAKE!";
        uint32_t h = Fnv1a32(std::string_view(head).substr(0, 13));
        h = Fnv1a32(std::string_view(head).substr(14, 6), h);
        h = Fnv1a32(payload, h);
        out.Put32(h);
        out.Put32(h);
        out.Put32(0);
        fake = head + payload;
        fake.resize(48, '\0');
    }
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += fake;
    ASSERT_EQ(put(ReserveKind::Alarm, 1, std::string(1000, 't') + text), 512);
    ReleaseReserve(512);
    // Too long for the room left at the end: it begins a round, over the
    // head of the done record, whose text stays behind it.
    ASSERT_EQ(put(ReserveKind::Alarm, 2, std::string(700, 'o')), 512);
    start(4096);
    EXPECT_EQ(ReserveRecordsHeld(), 1u);
    EXPECT_EQ(payloads(TakeReserveRecords(ReserveKind::Alarm)), std::vector<std::string>{std::string(700, 'o')});
}

// A reserve of the layout before (its records one behind the other, their
// checksums without a key) still gives back what it held; once that is
// done it is made anew, and its room is used again from then on.
TEST_F(FullDiskReserveTest, AReserveOfTheLayoutBeforeGivesBackWhatItHeld)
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
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Payload, "held before");
    EXPECT_EQ(back[0].Number, 6);
    EXPECT_EQ(back[0].Progress, 4);
    const int64_t behind = put(ReserveKind::Alarm, 7, "written behind");
    EXPECT_GT(behind, back[0].Slot);
    start();
    back = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_EQ(payloads(back), (std::vector<std::string>{"held before", "written behind"}));
    ReleaseReserve(back[0].Slot);
    ReleaseReserve(back[1].Slot);
    // All done: made anew, its room used from the start.
    EXPECT_EQ(put(ReserveKind::Alarm, 8, "new"), 512);
    start();
    EXPECT_EQ(payloads(TakeReserveRecords(ReserveKind::Alarm)), std::vector<std::string>{"new"});
}

// A step's note that cannot be written (here: past the process's file size
// limit, as a write error would) leaves the record as it was, so a start
// after a kill does the step again; said once while notes fail, and once
// when they work again, with the count.
TEST_F(FullDiskReserveTest, AProgressNoteThatFailsIsSaidOnceAndTheRecordStaysToBeDone)
{
    ASSERT_TRUE(MakeDir(dir.path() + "LogFiles"));
    const int64_t low = put(ReserveKind::Alarm, 1, std::string(40 * 1024, 'a'));
    const int64_t high = put(ReserveKind::Alarm, 2, std::string(100, 'b'));
    ASSERT_GE(low, 0);
    ASSERT_GT(high, 32 * 1024) << "the second record must lie past the limit below";
    const auto logText = [&] {
        std::string all;
        for (const std::string& f : ListFiles(dir.path() + "LogFiles", "*"))
            all += dir.read("LogFiles/" + f);
        return all;
    };
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    {
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit was {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
        rlimit limit = was;
        limit.rlim_cur = 32 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        MarkReserveProgress(high, 1);
        MarkReserveProgress(high, 2);
        ReleaseReserve(high);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(count(logText(), "could not be noted in the reserve"), 1u) << logText();
    MarkReserveProgress(low, 1);
    EXPECT_EQ(count(logText(), "takes notes again; 3 steps could not be noted before"), 1u) << logText();

    start();  // as after a kill
    const std::vector<ReserveRecord> alarms = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_EQ(alarms.size(), 2u) << "the record whose notes failed is still to be done";
    EXPECT_EQ(alarms[1].Number, 2);
    EXPECT_EQ(alarms[1].Progress, 0);
    EXPECT_EQ(alarms[0].Progress, 1);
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
