// The conversion of the old single store.
#include "EventStoreFixture.h"

using namespace orvane;
using namespace orvane::test;

// ---- conversion of the old single store ------------------------------------

namespace {

std::string OldRecord(int16_t status, const std::string& code)
{
    static int hour = 0;
    cAlarm a;
    a.m_Status = status;
    a.m_AlarmCode = code;
    a.m_ArrivedTime = At(2024, 3, 14, ++hour % 24);
    a.m_TimeStamp = a.m_ArrivedTime;
    // In the old store the leading Long is the distance to the next record.
    std::string b;
    const int32_t distance = a.WriteToDisk(b, 1);
    EXPECT_EQ(distance, int32_t(b.size()));
    return b;
}

} // namespace

TEST_F(EventStoreTest, OldStoreIsConvertedOnce)
{
    std::string store = OldRecord(New, "one");
    store += OldRecord(Deleted, "two");
    store += OldRecord(Closed, "three");
    dir.write("Data/Events.DAT", store);
    LoadEventStore();

    EXPECT_EQ(EventFiles().size(), 2u);
    EXPECT_FALSE(dir.exists("Data/Events.DAT"));
    EXPECT_TRUE(dir.exists("Data/Events.OLD"));
    ASSERT_EQ(s().AlarmCollection.size(), 2u);
    EXPECT_EQ(s().AlarmCollection[0]->m_AlarmCode, "one");
    EXPECT_EQ(s().AlarmCollection[1]->m_AlarmCode, "three");
    EXPECT_EQ(s().AlarmCollection[1]->m_Status, Closed);

    LoadEventStore();
    EXPECT_EQ(EventFiles().size(), 2u);
    EXPECT_EQ(s().AlarmCollection.size(), 2u);
}

TEST_F(EventStoreTest, OldStoreWithANonAdvancingRecordStops)
{
    std::string zero = OldRecord(New, "bad");
    zero.replace(0, 4, std::string(4, '\0'));
    std::string store = OldRecord(New, "one");
    store += zero;
    store += OldRecord(New, "never");
    dir.write("Data/Events.DAT", store);
    LoadEventStore();
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(s().AlarmCollection[0]->m_AlarmCode, "one");
    EXPECT_TRUE(dir.exists("Data/Events.OLD"));
}

TEST_F(EventStoreTest, OldStoreThatCannotBeRenamedIsNotConverted)
{
    dir.write("Data/Events.DAT", OldRecord(New, "one"));
    // A folder in the way of Events.OLD can be neither deleted nor replaced.
    dir.write("Data/Events.OLD/keep", "x");
    LoadEventStore();
    LoadEventStore();
    EXPECT_TRUE(EventFiles().empty());
    EXPECT_TRUE(dir.exists("Data/Events.DAT"));
    EXPECT_NE(logText().find("Events.DAT"), std::string::npos);
}
