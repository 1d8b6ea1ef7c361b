// The room set aside for a full disk, as a start after a stop or a kill
// finds it: the records not done come back, in order and with their
// progress; a record cut short by a kill is not taken for one; the room is
// used from its start again once every record is done.
#include "alarms/store/FullDiskReserve.h"
#include "app/Station.h"
#include "common/TestSupport.h"
#include "platform/files/WriteInsideFile.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

    // New records go after those still held.
    const int64_t d = put(ReserveKind::Lines, 44, "lines");
    EXPECT_GT(d, c);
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

TEST_F(FullDiskReserveTest, RoomIsUsedFromTheStartAgainOnceEveryRecordIsDone)
{
    const int64_t a = put(ReserveKind::Alarm, 1, "one");
    const int64_t b = put(ReserveKind::Alarm, 2, "two");
    ReleaseReserve(a);
    EXPECT_GT(put(ReserveKind::Alarm, 3, "three"), b) << "one still held: no room is reused";
    ReleaseReserve(b);
    ReleaseReserve(a + 1000);  // not a record: nothing happens
    EXPECT_EQ(ReserveRecordsHeld(), 1u);

    start();
    std::vector<ReserveRecord> back = TakeReserveRecords(ReserveKind::Alarm);
    ASSERT_EQ(payloads(back), std::vector<std::string>{"three"});
    ReleaseReserve(back[0].Slot);
    EXPECT_EQ(put(ReserveKind::Alarm, 4, "four"), a) << "all done: from the start again";

    // Records of the rounds before are never read back.
    ReleaseReserve(a);
    start();
    EXPECT_EQ(ReserveRecordsHeld(), 0u);
    EXPECT_TRUE(TakeReserveRecords(ReserveKind::Alarm).empty());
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
