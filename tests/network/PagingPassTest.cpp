// The delayed sender's pass over the alarms still to be passed to the
// paging link goes a slice at a time: a pass over 200,000 of them begins
// without taking them all in its first turn, and what it sends is what a
// walk in collection order sends, while alarms come, leave and change
// between its slices.
#include "PagingFixture.h"

#include "alarms/AlarmFiles.h"
#include "alarms/cAlarm.h"
#include "alarms/store/AlarmIndex.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/intake/ResetMatching.h"
#include "foundation/Helpers.h"

#include <QTimer>

#include <algorithm>
#include <memory>

namespace orvane::test {
namespace {

// The link, and its pass's share with it, goes with each test.
class PagingPassTest : public PagingFixture {
public:
    static SlicedJob& pass() { return pagingLink().DelayedSendsJob(); }
    // The lines of these alarms as alarm() makes them for "Shop <code>":
    // those whose code begins with N came 6 s after the others.
    static std::string lines(const std::vector<std::string>& codes)
    {
        std::string text;
        for (const std::string& c : codes)
            text += line(c, "Shop " + c, c[0] == 'N' ? "10:00:06" : "10:00:00");
        return text;
    }
};

TEST_F(PagingPassTest, APassOverTwoHundredThousandUnsentAlarmsTakesOnlyItsSliceInATurn)
{
    // A paging system away for a day at a busy room: every alarm waits to
    // be tried again.
    openLink();
    s().NimbusDelayAndWaitForAck = 5;
    s().NimbusRetryFailedTransmissions = true;
    constexpr int kAlarms = 200000;
    s().AlarmCollection.reserve(kAlarms);
    for (int i = 0; i < kAlarms; ++i) {
        auto a = alarm("U" + std::to_string(i), "Shop " + std::to_string(i % 50), i % 7 == 0 ? Closed : New);
        a->m_FilePointer = i + 1;
        s().AlarmCollection.push_back(std::move(a));
    }
    advance(60);
    // The index the station keeps over its alarms is there before the pass,
    // as it is after a start.
    AlarmIndex::Of(s().AlarmCollection);
    std::vector<long> before;
    before.reserve(kAlarms);
    for (const auto& a : s().AlarmCollection)
        before.push_back(a.use_count());

    pass().SetShare(1, 0);
    systemTimer(10000);  // the tick that begins the pass, and its first slice
    ASSERT_TRUE(pass().Running()) << "the pass was over within its first turn";
    // What the pass keeps of the alarms between its turns: its place among
    // them, not a list of them all.
    size_t kept = 0;
    for (size_t i = 0; i < s().AlarmCollection.size(); ++i)
        kept += s().AlarmCollection[i].use_count() > before[i] ? 1 : 0;
    EXPECT_LE(kept, 1u) << "alarms the pass holds after a turn of one alarm";

    // The rest at the loop's next turns: nothing could be sent, and with
    // retries every alarm waits for the next pass.
    pass().SetShare(1, DefaultSliceMs);
    ASSERT_TRUE(pumpUntil([&] { return !pass().Running(); }, 120000));
    size_t unsent = 0;
    for (const auto& a : s().AlarmCollection)
        unsent += a->m_SentToNimbus == 0 ? 1 : 0;
    EXPECT_EQ(unsent, size_t(kAlarms));
}

// Without retries each alarm the pass reaches is given up after its one
// attempt and its file written again with the mark. Where that costs more
// than a slice's time, the pass stores one alarm a turn, its first turn
// too, however many wait; every one is stored in the end. The link's clock
// is the test's: each alarm stored costs 20 ms on it.
TEST_F(PagingPassTest, AlarmsDearerThanASliceAreStoredOneATurn)
{
    openLink();  // no paging system connects
    s().NimbusDelayAndWaitForAck = 5;
    s().NimbusRetryFailedTransmissions = false;
    constexpr int kAlarms = 200;
    for (int i = 0; i < kAlarms; ++i)
        present(alarm("G" + std::to_string(i), "Shop " + std::to_string(i)));
    advance(6);
    auto clock = std::make_shared<std::chrono::nanoseconds>(0);
    pagingLink().SetStoreClockForTests([clock] { return *clock += std::chrono::milliseconds(20); });
    const auto stored = [this] {
        int n = 0;
        for (const auto& a : s().AlarmCollection)
            n += a->m_SentToNimbus != 0 ? 1 : 0;
        return n;
    };

    systemTimer(10000);  // the tick that begins the pass, and its first slice
    int last = stored();
    int most = last;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        most = std::max(most, stored() - last);
        last = stored();
    });
    turn.start(0);
    ASSERT_TRUE(pumpUntil([&] { return !pass().Running(); }));
    turn.stop();
    pagingLink().SetStoreClockForTests({});
    EXPECT_EQ(most, 1) << "alarms stored in one turn";
    ASSERT_EQ(stored(), kAlarms);
    cAlarm onDisk;
    const std::string bytes = dir.read("Data/Events/" + EventFileName(s().AlarmCollection[kAlarms - 1]->m_FilePointer));
    ASSERT_GT(onDisk.ReadFromDisk(bytes, 1), 0);
    EXPECT_NE(onDisk.m_SentToNimbus, 0) << "the mark is in the last alarm's file";
}

// Six alarms whose delay is over; the pass sends one a turn, and after its
// first turn something happens to them.
struct PassCase {
    const char* name;
    // Positions in the collection: A0 A1 A2 A3 A4 A5.
    std::function<void(PagingPassTest&)> meanwhile;
    std::vector<std::string> thisPass;
    std::vector<std::string> nextPass;
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class PassBetweenItsTurns : public PagingPassTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassBetweenItsTurns, SendsWhatAWalkInCollectionOrderSends)
{
    PagingReceiver r;
    ASSERT_TRUE(connectReceiver(r, openLink()));
    s().NimbusDelayAndWaitForAck = 5;
    for (int i = 0; i < 6; ++i) {
        const std::string code = "A" + std::to_string(i);
        auto a = alarm(code, "Shop " + code, i == 1 ? Closed : New);  // a status not passed on
        a->m_IsAConfirmationSMS = i == 2;                               // the delayed sender sends these too
        present(a);
    }
    advance(6);

    pass().SetShare(1, 0);
    systemTimer(10000);
    ASSERT_TRUE(pass().Running());
    GetParam().meanwhile(*this);
    ASSERT_TRUE(pumpUntil([&] { return !pass().Running(); }));
    const std::string expected = lines(GetParam().thisPass);
    EXPECT_EQ(r.take(expected.size()), expected);

    advance(10);
    systemTimer(10000);
    ASSERT_TRUE(pumpUntil([&] { return !pass().Running(); }));
    const std::string next = lines(GetParam().nextPass);
    EXPECT_EQ(r.take(next.size()), next);
}

size_t at(PagingPassTest& t, const std::string& code)
{
    const IndexedAlarmCollection& all = t.s().AlarmCollection;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i]->m_AlarmCodeToStore == code)
            return i;
    ADD_FAILURE() << code << " is not in the collection";
    return 0;
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, PassBetweenItsTurns,
    ::testing::Values(
        PassCase{"NothingHappens", [](PagingPassTest&) {}, {"A0", "A2", "A3", "A4", "A5"}, {}},
        PassCase{"AnAlarmAheadIsArchived",
                 [](PagingPassTest& t) { ASSERT_TRUE(ArchiveAlarmsByOperator({at(t, "A4")})); },
                 {"A0", "A2", "A3", "A5"},
                 {}},
        PassCase{"AnAlarmAheadIsClosed",
                 [](PagingPassTest& t) { ASSERT_TRUE(CloseAlarmToAckedList(t.s().AlarmCollection[at(t, "A3")])); },
                 {"A0", "A2", "A4", "A5"},
                 {}},
        PassCase{"ANewAlarmComesAndWaitsForItsDelay",
                 [](PagingPassTest& t) { t.present(t.alarm("N1", "Shop N1")); },
                 {"A0", "A2", "A3", "A4", "A5"},
                 {"N1"}},
        PassCase{"TheAlarmSentLastIsArchivedAndNewOnesCome",
                 [](PagingPassTest& t) {
                     ASSERT_TRUE(ArchiveAlarmsByOperator({at(t, "A0")}));
                     t.present(t.alarm("N1", "Shop N1"));
                 },
                 {"A0", "A2", "A3", "A4", "A5"},
                 {"N1"}}),
    [](const ::testing::TestParamInfo<PassCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
