// ALLEVENTS on a large store: the answer is made a slice at a time from the
// collection itself, no turn reading (or copying) every alarm, and it
// carries the same records as before: the alarms held when it was asked
// for, in order, each in its state when its slice makes it, without those
// removed before their slice or added after the request.
#include "StationServerFixture.h"

#include "network/StationRecords.h"

#include <QTimer>

#include <algorithm>

namespace orvane::test {
namespace {

class AllEventsTurnsTest : public StationServerTest {};

TEST_F(AllEventsTurnsTest, TheAnswerIsMadeInTurnsAndCarriesTheAlarmsHeldWhenAskedFor)
{
    constexpr size_t kAlarms = 60000;
    IndexedAlarmCollection& all = s().AlarmCollection;
    all.reserve(kAlarms);
    const VbDate today = Now();
    for (size_t i = 0; i < kAlarms; ++i) {
        auto a = std::make_shared<cAlarm>();
        a->m_FilePointer = int32_t(i + 1);
        a->m_AlarmCodeToStore = "C" + std::to_string(i);
        a->m_IdCode = a->m_AlarmCodeToStore;
        a->m_Status = New;
        a->m_TimeStamp = today;
        a->m_ArrivedTime = today;
        all.push_back(a);
    }
    const std::vector<std::shared_ptr<cAlarm>> held = all.alarms();

    Client c;
    join(c);
    // The collection's alarms read in each turn of the loop from the request on.
    const uint64_t readsBefore = all.Reads();
    uint64_t lastReads = readsBefore;
    uint64_t mostReadsInATurn = 0;
    const auto lookAtTurn = [&] {
        mostReadsInATurn = std::max(mostReadsInATurn, all.Reads() - lastReads);
        lastReads = all.Reads();
    };
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, lookAtTurn);
    turn.start(0);
    c.send(wire::ALLEVENTS);
    const auto first = c.next();
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->type, wire::INITIALEVENT);
    ASSERT_EQ(first->payload, NetworkAlarmRecord(*held.front()));

    // While the rest is made: the first alarm, already sent, and the last
    // hundred, not yet, leave; one further down is closed; new alarms come.
    all.erase(size_t(0));
    std::vector<size_t> last;
    for (size_t i = kAlarms - 100; i < kAlarms; ++i)
        last.push_back(i - 1);
    all.EraseAt(last);
    held[kAlarms - 200]->m_Status = Closed;
    for (int i = 0; i < 5; ++i) {
        auto a = std::make_shared<cAlarm>();
        a->m_FilePointer = int32_t(kAlarms + 1 + size_t(i));
        a->m_Status = New;
        all.push_back(a);
    }
    // Taken as they come (a wait for each of 60,000 frames one by one
    // would run the loop once for each).
    std::vector<Frame> rest;
    const bool ended = pumpUntil([&] {
        for (Frame& f : c.collect(0))
            rest.push_back(std::move(f));
        return !rest.empty() && rest.back().type == wire::CLOSEPENDING;
    });
    turn.stop();
    lookAtTurn();
    ASSERT_TRUE(ended);

    std::vector<std::string> records{first->payload};
    for (const Frame& f : rest)
        if (f.type == wire::INITIALEVENT)
            records.push_back(f.payload);
    ASSERT_EQ(records.size(), kAlarms - 100);
    for (size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(records[i], NetworkAlarmRecord(*held[i])) << "alarm " << i;
    EXPECT_EQ(wire::readAlarm(records[kAlarms - 200]).status, Closed);
    // Each alarm is read once, as its record is made: a copy of the
    // collection, or of a part of it, reads them again.
    EXPECT_LE(all.Reads() - readsBefore, kAlarms) << "the collection's alarms read for the answer";
    // A slice makes a few thousand records (some 6,000 in its 10 ms on a
    // fast machine); the whole answer in one turn, or a copy of half the
    // collection in any, reads far more.
    EXPECT_LE(mostReadsInATurn, kAlarms / 4) << "the collection's alarms read in one turn";
}

} // namespace
} // namespace orvane::test
