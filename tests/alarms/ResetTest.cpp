// Reset pairing: waiting alarms reset by their reset events under each
// AutoAckResetEvents / AutoCloseResetEvents setting, and reset events that
// arrive before their alarm held, released and timed out.
#include "ProcessingFixture.h"

#include "alarms/intake/ResetMatching.h"
#include "alarms/translation/TranslationProtocol.h"
#include "alarms/translation/cIDCode.h"
#include "foundation/MessageBox.h"
#include "foundation/SlicedJob.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <utility>

namespace orvane::test {
namespace {

namespace TP = TranslationProtocol;

class ResetTest : public ProcessingFixture {
public:
    void SetUp() override
    {
        ProcessingFixture::SetUp();
        columns("STATUS,TRIDCODE,ACKTIME");
        tr = translation("Site",
                         "FORMAT=1,4,0,0,5,2\r\n1234;Main;;;;;ACME;;;5678;\r\n5678;Door contact;\r\n"
                         "9000;Other;\r\n",
                         "10;2;Alarm;11\r\n11;3;Restore;\r\n20;2;Plain;\r\n");
        p = port("COM1", TP::Robofon, {tr});
    }
    std::shared_ptr<cAlarm> feed(const std::string& code)
    {
        AppendAlarm(event(code, p.get(), TP::Robofon));
        return last();
    }

    std::shared_ptr<cTranslate> tr;
    std::unique_ptr<cPort> p;
};

struct AckCase {
    const char* name;
    int16_t autoAck;
    bool autoClose;
    int16_t earlierStatus;  // afterwards
    bool earlierInAckedList;
    int16_t eventStatus;
};

void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }

class ResetVariantTest : public ResetTest, public ::testing::WithParamInterface<AckCase> {};

TEST_P(ResetVariantTest, RestoreResetsWaitingAlarm)
{
    const AckCase& c = GetParam();
    s().AutoAckResetEvents = c.autoAck;
    s().AutoCloseResetEvents = c.autoClose;
    auto alarm = feed("123410");
    ASSERT_EQ(alarm->m_Status, WaitingForReset);
    advance(20);
    auto restore = feed("123411");

    EXPECT_EQ(alarm->m_Status, c.earlierStatus);
    EXPECT_EQ(stored(*alarm).m_Status, c.earlierStatus);  // its file follows
    EXPECT_EQ(restore->m_Status, c.eventStatus);
    EXPECT_EQ(restore->m_AckedTime, Now());
    const std::string key = "K" + std::to_string(alarm->m_FilePointer);
    EXPECT_EQ(acked().findRow(key) >= 0, c.earlierInAckedList);
    EXPECT_EQ(unacked().findRow(key) >= 0, !c.earlierInAckedList);
    if (c.earlierStatus == Reset || c.earlierStatus == Closed) {
        EXPECT_EQ(alarm->m_AckedTime, Now());
        AlarmListModel& list = c.earlierInAckedList ? acked() : unacked();
        const int row = list.findRow(key);
        EXPECT_EQ(list.icon(row), c.earlierStatus == Reset ? 3 : 2);
        EXPECT_EQ(list.cell(row, 0), std::to_string(c.earlierStatus));
        EXPECT_EQ(list.cell(row, 2), "10:00:20");
    } else {
        EXPECT_EQ(alarm->m_AckedTime, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ResetVariantTest,
    ::testing::Values(AckCase{"NoAutoAckLeavesTheAlarmWaiting", 0, false, WaitingForReset, false, Reset},
                      AckCase{"AutoAck1ClosesTheAlarm", 1, false, Closed, true, Reset},
                      AckCase{"AutoAck1AndAutoCloseCloseBoth", 1, true, Closed, true, Closed},
                      AckCase{"AutoAck2MarksTheAlarmReset", 2, false, Reset, false, Reset},
                      AckCase{"AutoAck2AndAutoCloseCloseTheEvent", 2, true, Reset, false, Closed},
                      AckCase{"AutoAck3AndAutoCloseCloseOnlyTheEvent", 3, true, WaitingForReset, false, Closed},
                      AckCase{"AutoAckOutOfRangeActsAsNone", 7, false, WaitingForReset, false, Reset}),
    [](const ::testing::TestParamInfo<AckCase>& i) { return std::string(i.param.name); });

TEST_F(ResetTest, ClosingByResetAsksForRepaint)
{
    s().AutoAckResetEvents = 1;
    feed("123410");
    s().RefreshUnackedList = s().RefreshAckedList = false;
    feed("123411");
    EXPECT_TRUE(s().RefreshUnackedList);
    EXPECT_TRUE(s().RefreshAckedList);
}

// A client station whose server is gone cannot send the change a reset
// makes: it says so in a message nothing waits for, so no other event of the
// station runs inside the event's intake.
TEST_F(ResetTest, AClientThatCannotSendTheResetSaysSoWithoutWaiting)
{
    struct Boxes : MessageBoxPresenter {
        std::vector<std::string> shown;
        int open(const std::string& text, int32_t, std::function<void(int32_t)>) override
        {
            shown.push_back(text);
            return int(shown.size());
        }
        void close(int) override {}
    };
    s().AutoAckResetEvents = 1;
    auto alarm = feed("123410");
    ASSERT_EQ(alarm->m_Status, WaitingForReset);
    const auto boxes = std::make_shared<Boxes>();
    s().MessageBoxWindow = boxes;
    s().IsNetworkClient = true;
    bool otherEventRan = false;
    QTimer::singleShot(0, [&otherEventRan] { otherEventRan = true; });
    feed("123411");
    EXPECT_FALSE(otherEventRan) << "the intake ran the event loop";
    EXPECT_EQ(alarm->m_Status, WaitingForReset) << "not shown as reset";
    EXPECT_EQ(boxes->shown.size(), 1u);
    s().IsNetworkClient = false;
    s().MessageBoxWindow.reset();
}

TEST_F(ResetTest, OnlyWaitingAlarmsOfTheSameTranslationAreReset)
{
    s().AutoAckResetEvents = 2;
    auto plain = feed("123410");
    plain->m_Status = New;  // an alarm that is not waiting is never reset, whatever its codes
    auto commented = feed("123410");
    commented->m_Status = WaitingForResetCommented;
    auto other = translation("Other", "FORMAT=1,4,0,0,5,2\r\n1234;Elsewhere;\r\n", "10;2;Alarm;11\r\n");
    auto p2 = port("COM2", TP::Robofon, {other});
    AppendAlarm(event("123410", p2.get(), TP::Robofon));
    auto foreign = last();
    ASSERT_EQ(foreign->m_Status, WaitingForReset);

    auto restore = feed("123411");
    EXPECT_EQ(plain->m_Status, New);
    EXPECT_EQ(commented->m_Status, Reset);
    EXPECT_EQ(foreign->m_Status, WaitingForReset);
    EXPECT_EQ(restore->m_Status, Reset);
}

TEST_F(ResetTest, NoMatchLeavesEventUnchanged)
{
    feed("123410");
    auto unrelated = feed("900020");
    EXPECT_EQ(unrelated->m_Status, New);
    EXPECT_EQ(unrelated->m_AckedTime, 0);
}

TEST_F(ResetTest, ResetIdCodeEventTakesTheTextsOfWhatItResets)
{
    s().AutoAckResetEvents = 1;
    dir.write("Information/Site/1234.TXT", "Key under the mat\r\n");
    AppendAlarmArgs a = event("123410", p.get(), TP::Robofon);
    a.ExtraText = "window";
    a.Originator = "0701";
    AppendAlarm(a);
    auto alarm = last();
    ASSERT_EQ(alarm->m_ResetIdCode, "5678");

    auto reset = feed("567820");  // any type of the second object
    EXPECT_EQ(alarm->m_Status, Closed);
    EXPECT_EQ(reset->m_Status, Reset);
    EXPECT_EQ(reset->m_TranslatedIDCode, "Main");
    EXPECT_EQ(reset->m_ObjectInformation, "Key under the mat");
    EXPECT_EQ(reset->m_Originator, "0701");
    EXPECT_EQ(reset->m_Customer, "ACME");
}

TEST_F(ResetTest, OneEventResetsEveryWaitingAlarm)
{
    s().AutoAckResetEvents = 2;
    auto first = feed("123410");
    auto second = feed("123410");
    feed("123411");
    EXPECT_EQ(first->m_Status, Reset);
    EXPECT_EQ(second->m_Status, Reset);
}

TEST_F(ResetTest, SiaRestoreOfTheSameZoneOnly)
{
    s().AutoAckResetEvents = 2;
    auto sia = translation("Sia", "FORMAT=1,4\r\n4321;Vault;\r\n", "",
                           "[Event]\r\nBA=Burglary;BR;2\r\nBR=Burglary restore;;3\r\n");
    auto ps = port("SIA1", TP::SIA, {sia});
    auto send = [&](const char* code) {
        AppendAlarmArgs a = event(code, ps.get(), TP::SIA);
        a.ObjectID = "4321";
        a.SIABlockType = "N";
        AppendAlarm(a);
        return last();
    };
    auto burglary = send("BA003");
    ASSERT_EQ(burglary->m_Status, WaitingForReset);
    auto otherZone = send("BR005");
    EXPECT_EQ(burglary->m_Status, WaitingForReset);
    EXPECT_EQ(otherZone->m_Status, New);
    auto sameZone = send("BR003");
    EXPECT_EQ(burglary->m_Status, Reset);
    EXPECT_EQ(sameZone->m_Status, Reset);
}

TEST_F(ResetTest, ContactIdQualifierThreeResets)
{
    s().AutoAckResetEvents = 2;
    auto cid = translation("Cid", "FORMAT=1,4,5,1,6,3,9,2,11,3\r\n1234;Shop;\r\n", "",
                           "[Event]\r\n130=Burglary;Z;1\r\n400=Restore;Z;\r\n");
    auto pc = port("CID", TP::ContactID, {cid});
    auto send = [&](const char* code) {
        AppendAlarm(event(code, pc.get(), TP::ContactID));
        return last();
    };
    auto burglary = send("1234113001015");
    ASSERT_EQ(burglary->m_ResetTypeCode, "*");
    send("1234613001015");  // qualifier 6: a status report, resets nothing
    EXPECT_EQ(burglary->m_Status, WaitingForReset);
    send("1234340001015");  // other event code, same zone, qualifier 3
    EXPECT_EQ(burglary->m_Status, Reset);
}

// ---------------------------------------------------------------------------
// Reset events held until their alarm comes.

class HeldResetTest : public ResetTest {
public:
    void SetUp() override
    {
        ResetTest::SetUp();
        s().UnAssociatedResetEventsTimeout = 30;
        s().AutoAckResetEvents = 1;
    }
};

TEST_F(HeldResetTest, ResetBeforeItsAlarmIsHeldThenReleasedByTheAlarm)
{
    AppendAlarm(event("567820", p.get(), TP::Robofon));
    EXPECT_TRUE(s().AlarmCollection.empty());
    ASSERT_EQ(s().UnAssociatedResetEvents.size(), 1u);
    EXPECT_EQ(unacked().rows(), 0);
    EXPECT_TRUE(dayLines().empty());  // not logged while held

    advance(10);
    feed("123410");
    // The alarm first, then the held reset event that ended it.
    ASSERT_EQ(s().AlarmCollection.size(), 2u);
    auto alarm = s().AlarmCollection[0];
    EXPECT_EQ(alarm->m_IdCode, "1234");
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty());
    EXPECT_EQ(alarm->m_Status, Closed);
    EXPECT_EQ(s().AlarmCollection[1]->m_IdCode, "5678");
    EXPECT_EQ(s().AlarmCollection[1]->m_Status, Reset);
    EXPECT_EQ(dayLines().size(), 2u);
}

TEST_F(HeldResetTest, HeldEventTimesOutOnTheSystemTimer)
{
    AppendAlarm(event("567820", p.get(), TP::Robofon));
    ASSERT_EQ(s().UnAssociatedResetEvents.size(), 1u);
    advance(30);
    ReleaseHeldResetEvents();  // exactly 30 s: not yet
    EXPECT_EQ(s().UnAssociatedResetEvents.size(), 1u);
    advance(1);
    ReleaseHeldResetEvents();
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty());
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(last()->m_Status, New);  // presented as it is: it reset nothing
    EXPECT_EQ(unacked().rows(), 1);
}

TEST_F(HeldResetTest, TimerReleasesHeldEventWhoseAlarmIsThere)
{
    AppendAlarm(event("567820", p.get(), TP::Robofon));
    // An alarm that came another way (here: put into the collection directly).
    auto waiting = std::make_shared<cAlarm>();
    waiting->m_Status = WaitingForReset;
    waiting->m_IdCode = "1234";
    waiting->m_ResetIdCode = "5678";
    waiting->m_TranslationFile = "Site";
    waiting->m_FilePointer = 77;
    s().AlarmCollection.push_back(waiting);
    ReleaseHeldResetEvents();
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty());
    EXPECT_EQ(waiting->m_Status, Closed);
    EXPECT_EQ(last()->m_Status, Reset);
}

// Many objects, each naming another as its reset ID code: object 1000 + i
// is reset by the events of 2000 + i, which no object is.
class ManyHeldResetTest : public HeldResetTest {
public:
    static constexpr int kTargets = 30;
    void SetUp() override
    {
        HeldResetTest::SetUp();
        std::string objects = "FORMAT=1,4,0,0,5,2\r\n";
        for (int i = 0; i < kTargets; ++i)
            objects += std::to_string(1000 + i) + ";Target " + std::to_string(i) + ";;;;;;;;" +
                       std::to_string(2000 + i) + ";\r\n";
        many = translation("Many", objects, "10;2;Alarm;\r\n20;2;Reset;\r\n");
        manyPort = port("COM3", TP::Robofon, {many});
    }
    void hold(int target) { AppendAlarm(event(std::to_string(2000 + target) + "20", manyPort.get(), TP::Robofon)); }
    std::vector<std::string> presentedIdCodes()
    {
        std::vector<std::string> ids;
        for (const auto& a : s().AlarmCollection)
            ids.push_back(a->m_IdCode);
        return ids;
    }
    std::shared_ptr<cTranslate> many;
    std::unique_ptr<cPort> manyPort;
};

TEST_F(ManyHeldResetTest, AnAlarmReleasesOnlyTheEventsHeldForItInTheOrderTheyWereHeld)
{
    s().AutoAckResetEvents = 3;  // the alarm stays waiting: both events reset it
    hold(3);
    hold(7);
    hold(3);
    ASSERT_EQ(s().UnAssociatedResetEvents.size(), 3u);
    std::vector<int32_t> held;
    for (const auto& e : s().UnAssociatedResetEvents)
        held.push_back(e->m_AlarmId);

    AppendAlarm(event("100310", manyPort.get(), TP::Robofon));
    // The alarm, then both events held for it, the earlier first.
    EXPECT_EQ(presentedIdCodes(), (std::vector<std::string>{"1003", "2003", "2003"}));
    EXPECT_EQ(s().AlarmCollection[1]->m_AlarmId, held[0]);
    EXPECT_EQ(s().AlarmCollection[2]->m_AlarmId, held[2]);
    ASSERT_EQ(s().UnAssociatedResetEvents.size(), 1u);
    EXPECT_EQ(s().UnAssociatedResetEvents.front()->m_IdCode, "2007");
}

TEST_F(ManyHeldResetTest, EventsTimedOutTogetherArePresentedInTurnsAsInOneGo)
{
    for (int i = 0; i < kTargets; ++i)
        hold(i);
    std::vector<int32_t> numbers, files;
    for (const auto& e : s().UnAssociatedResetEvents) {
        numbers.push_back(e->m_AlarmId);
        files.push_back(e->m_FilePointer);
    }
    // Every new alarm keeps off the file numbers the held events keep.
    AppendAlarm(event("900020", p.get(), TP::Robofon));
    EXPECT_EQ(std::count(files.begin(), files.end(), last()->m_FilePointer), 0);
    s().AlarmCollection.clear();

    advance(31);
    s().UnAssociatedResetEvents.ReleaseJob.SetShare(1, 0);
    ReleaseHeldResetEvents();
    EXPECT_EQ(s().AlarmCollection.size(), 1u) << "one event in the first turn";
    ASSERT_TRUE(pumpUntil([&] { return s().UnAssociatedResetEvents.empty(); }));
    ASSERT_EQ(s().AlarmCollection.size(), size_t(kTargets));
    for (int i = 0; i < kTargets; ++i) {
        const cAlarm& a = *s().AlarmCollection[size_t(i)];
        EXPECT_EQ(a.m_IdCode, std::to_string(2000 + i));
        EXPECT_EQ(a.m_AlarmId, numbers[size_t(i)]);
        EXPECT_EQ(a.m_FilePointer, files[size_t(i)]);
        EXPECT_EQ(stored(a).m_AlarmId, a.m_AlarmId);
    }
}

TEST_F(ManyHeldResetTest, AStopBetweenTurnsLeavesTheRestHeldOnDisk)
{
    for (int i = 0; i < kTargets; ++i)
        hold(i);
    advance(31);
    s().UnAssociatedResetEvents.ReleaseJob.SetShare(1, 0);
    // The stop comes between two turns, as the shut-down ends every job.
    QTimer::singleShot(0, [] { StopSlicedJobs(); });
    ReleaseHeldResetEvents();
    ASSERT_TRUE(pumpUntil([&] { return !s().UnAssociatedResetEvents.ReleaseJob.Running(); }));
    const size_t presented = s().AlarmCollection.size();
    ASSERT_LT(presented, size_t(kTargets));
    EXPECT_EQ(s().UnAssociatedResetEvents.size(), kTargets - presented);
    // What is left is on disk, to be held again by the next start; what was
    // presented is not.
    EXPECT_EQ(ListFiles(dir.path() + "Data/HeldResetEvents", "*.EVE").size(), kTargets - presented);
    for (const auto& e : s().UnAssociatedResetEvents)
        EXPECT_EQ(std::count_if(s().AlarmCollection.begin(), s().AlarmCollection.end(),
                                [&](const auto& a) { return a->m_AlarmId == e->m_AlarmId; }),
                  0);
}

TEST_F(HeldResetTest, NothingHeldOnAClientOrWithoutTimeout)
{
    AppendAlarm(event("567820", p.get(), TP::Robofon));
    s().IsNetworkClient = true;
    advance(60);
    ReleaseHeldResetEvents();
    EXPECT_EQ(s().UnAssociatedResetEvents.size(), 1u);
    s().IsNetworkClient = false;

    s().UnAssociatedResetEventsTimeout = 0;
    ReleaseHeldResetEvents();
    EXPECT_EQ(s().UnAssociatedResetEvents.size(), 1u);
    AppendAlarm(event("567820", p.get(), TP::Robofon));
    EXPECT_EQ(s().AlarmCollection.size(), 1u);  // presented at once
}

TEST_F(HeldResetTest, ResetTargetInServiceClosesInsteadOfHolding)
{
    tr->FindIdCode("1234")->m_ServiceMode = LoggingOnly;
    AppendAlarm(event("567820", p.get(), TP::Robofon));
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty());
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(last()->m_Status, Closed);
}

TEST_F(HeldResetTest, ObjectsBehindTheMatchAreNotExamined)
{
    // 9000 is matched before the object that names it as its reset code.
    auto t2 = translation("Order", "FORMAT=1,4\r\n9000;First;\r\n1111;Second;;;;;;;;9000;\r\n", "");
    auto p2 = port("COM2", TP::Robofon, {t2});
    AppendAlarm(event("9000", p2.get(), TP::Robofon));
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty());
    EXPECT_EQ(s().AlarmCollection.size(), 1u);
}

// ---------------------------------------------------------------------------
// Held reset events on disk: what their sender is told is stored, and a
// restart holds them again.

class HeldOnDiskTest : public HeldResetTest {
public:
    std::shared_ptr<cAlarm> holdReset()
    {
        AppendAlarm(event("567820", p.get(), TP::Robofon));
        return s().UnAssociatedResetEvents.empty() ? nullptr : s().UnAssociatedResetEvents.back();
    }
    // What a start does with the data folder: the stored alarms and the
    // held reset events are loaded again, into a collection with no index
    // yet, as in a new process.
    void restart()
    {
        s().UnAssociatedResetEvents.clear();
        s().AlarmCollection.clear();
        s().AlarmCollection.SetIndex(nullptr);
        LoadEventStore();
    }
    size_t alarmFiles() { return ListFiles(dir.path() + "Data/Events", "*.eve").size(); }
    size_t heldFiles() { return ListFiles(dir.path() + "Data/HeldResetEvents", "*.eve").size(); }
};

TEST_F(HeldOnDiskTest, HeldAgainAfterARestartWithTheTimeItHasLeft)
{
    auto held = holdReset();
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(FileExists(HeldEventFilePath(held->m_FilePointer)));
    EXPECT_EQ(alarmFiles(), 0u);

    advance(20);
    restart();
    ASSERT_EQ(s().UnAssociatedResetEvents.size(), 1u);
    const auto again = s().UnAssociatedResetEvents.front();
    EXPECT_EQ(again->m_IdCode, "5678");
    EXPECT_EQ(again->m_AlarmId, held->m_AlarmId);
    EXPECT_EQ(again->m_TranslationNumberToUse, TP::Robofon);
    EXPECT_EQ(again->m_ArrivedTime, held->m_ArrivedTime);

    advance(10);  // 30 s since it arrived: not yet
    ReleaseHeldResetEvents();
    EXPECT_EQ(s().UnAssociatedResetEvents.size(), 1u);
    advance(1);
    ReleaseHeldResetEvents();
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty());
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(last()->m_FilePointer, held->m_FilePointer) << "stored under the number it was held with";
    EXPECT_EQ(stored(*last()).m_IdCode, "5678");
    EXPECT_EQ(heldFiles(), 0u);

    restart();
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty()) << "released once";
    EXPECT_EQ(s().AlarmCollection.size(), 1u);
}

TEST_F(HeldOnDiskTest, ItsAlarmAfterARestartIsResetOnce)
{
    ASSERT_NE(holdReset(), nullptr);
    restart();
    advance(5);
    feed("123410");
    ASSERT_EQ(s().AlarmCollection.size(), 2u);
    EXPECT_EQ(s().AlarmCollection[0]->m_IdCode, "1234");
    EXPECT_EQ(s().AlarmCollection[0]->m_Status, Closed);
    EXPECT_EQ(last()->m_IdCode, "5678");
    EXPECT_EQ(last()->m_Status, Reset);
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty());
    EXPECT_EQ(alarmFiles(), 2u);
    EXPECT_EQ(heldFiles(), 0u);

    restart();
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty());
    EXPECT_EQ(s().AlarmCollection.size(), 2u);
}

TEST_F(HeldOnDiskTest, AStoredAlarmIsResetByTheFirstEventAfterARestart)
{
    feed("123410");
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    ASSERT_EQ(last()->m_Status, WaitingForReset);
    restart();
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_TRUE(s().AlarmCollection.HasIndex()) << "the index is made from the load on";
    AppendAlarm(event("567820", p.get(), TP::Robofon));
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty()) << "its alarm is there: not held";
    ASSERT_EQ(s().AlarmCollection.size(), 2u);
    EXPECT_EQ(s().AlarmCollection[0]->m_IdCode, "1234");
    EXPECT_EQ(s().AlarmCollection[0]->m_Status, Closed);
    EXPECT_EQ(last()->m_IdCode, "5678");
    EXPECT_EQ(last()->m_Status, Reset);
}

TEST_F(HeldOnDiskTest, OneStoredBeforeTheStopIsNotHeldAgain)
{
    // The stop came after its alarm file was written and before its
    // held-event file was removed.
    auto held = holdReset();
    ASSERT_NE(held, nullptr);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(HeldEventFilePath(held->m_FilePointer), bytes));
    ASSERT_TRUE(WriteFileAtomic(EventFilePath(held->m_FilePointer), bytes));
    restart();
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty());
    EXPECT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(heldFiles(), 0u);
}

// A file or folder someone else put under the alarm file name of a held
// event's number is no alarm of it: after a restart the event is held again,
// and its alarm releases it once, under another number.
class HeldBesideAForeignName : public HeldOnDiskTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldBesideAForeignName, IsHeldAgainAfterARestart)
{
    auto held = holdReset();
    ASSERT_NE(held, nullptr);
    const std::string foreign = "Data/Events/" + EventFileName(held->m_FilePointer);
    if (GetParam())
        ASSERT_TRUE(MakeDir(dir.path() + foreign));
    else
        dir.write(foreign, "someone else's");
    restart();
    ASSERT_EQ(s().UnAssociatedResetEvents.size(), 1u);
    EXPECT_EQ(heldFiles(), 1u);

    feed("123410");
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty());
    ASSERT_EQ(s().AlarmCollection.size(), 2u);
    EXPECT_EQ(last()->m_IdCode, "5678");
    EXPECT_NE(last()->m_FilePointer, held->m_FilePointer);
    EXPECT_EQ(heldFiles(), 0u);
    if (!GetParam()) {
        EXPECT_EQ(dir.read(foreign), "someone else's");
    }
    restart();
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty()) << "released once";
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldBesideAForeignName, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "AFolder" : "AFile");
                         });

TEST_F(HeldOnDiskTest, HoldingSwitchedOffSinceTheStopPresentsItAtOnce)
{
    ASSERT_NE(holdReset(), nullptr);
    s().UnAssociatedResetEventsTimeout = 0;
    restart();
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty());
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(last()->m_IdCode, "5678");
    EXPECT_EQ(heldFiles(), 0u);
    EXPECT_EQ(alarmFiles(), 1u);
}

TEST_F(HeldOnDiskTest, OneThatCannotBeWrittenIsRefusedOrHeldToBeWritten)
{
    dir.write("Data/HeldResetEvents", "a file where the folder belongs");
    {
        // A source told so gives it again: nothing is held.
        AppendAlarmArgs resent = event("567820", p.get(), TP::Robofon);
        resent.MayBeRefused = true;
        EXPECT_EQ(AppendAlarm(resent), IntakeAnswer::Refused);
        EXPECT_TRUE(s().UnAssociatedResetEvents.empty());
    }
    // Any other is held as before and written once it can be.
    auto held = holdReset();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(HeldBackCount(), 1u);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir.path() + "Data/HeldResetEvents")));
    WriteHeldBackFiles(100);
    EXPECT_TRUE(FileExists(HeldEventFilePath(held->m_FilePointer)));
    EXPECT_TRUE(HeldBackCount() == 0);
    EXPECT_EQ(s().UnAssociatedResetEvents.size(), 1u);

    feed("123410");
    EXPECT_TRUE(s().UnAssociatedResetEvents.empty());
    EXPECT_EQ(heldFiles(), 0u);
    EXPECT_EQ(alarmFiles(), 2u);
}

// The event a sender gives again may be refused, but a held reset event it
// releases was taken long before: one that cannot be stored is held to be
// written.
TEST_F(HeldOnDiskTest, OneReleasedByAnEventThatMayBeRefusedIsNeverRefused)
{
    // Held while its own file could not be written: in memory only.
    dir.write("Data/HeldResetEvents", "a file where the folder belongs");
    auto held = holdReset();
    ASSERT_NE(held, nullptr);
    ASSERT_FALSE(held->m_Files.heldFileOnDisk);
    // Once the event's alarm is stored and shown, a file takes the place of
    // the alarm files' folder: the released one cannot be stored.
    s().Menu_Show_TabAutomatic = true;
    bool blocked = false;
    s().SelectNewAlarmRow = [this, &blocked](const std::string&) {
        if (std::exchange(blocked, true))
            return;
        EXPECT_TRUE(QDir(QString::fromStdString(dir.path() + "Data/Events")).removeRecursively());
        dir.write("Data/Events", "not a folder");
    };
    AppendAlarmArgs resent = event("123410", p.get(), TP::Robofon);
    resent.MayBeRefused = true;
    EXPECT_EQ(AppendAlarm(resent), IntakeAnswer::Kept) << "nothing refused";
    ASSERT_EQ(s().AlarmCollection.size(), 2u);
    EXPECT_FALSE(s().AlarmCollection[0]->m_Files.toBeWritten) << "the event's alarm stored";
    EXPECT_EQ(s().AlarmCollection[1], held);
    EXPECT_TRUE(held->m_Files.toBeWritten) << "the released one held to be written";
}

} // namespace
} // namespace orvane::test
