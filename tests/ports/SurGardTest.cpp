#include "DecoderFixture.h"

#include "alarms/AlarmFiles.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/translation/TranslationProtocol.h"
#include "foundation/Language.h"
#include "platform/VbValue.h"
#include "ports/SiaParser.h"
#include "ports/formats/DecoderSupport.h"
#include "ports/SurGardWaiting.h"

#include <filesystem>
#include <map>
#include <set>

using namespace orvane;
using namespace orvane::test;

namespace {

namespace TP = TranslationProtocol;

class SurGard : public DecoderFixture {
protected:
    void SetUp() override
    {
        DecoderFixture::SetUp();
        format(MessageFormat::SurGardMLR2DG);
    }

    std::string ev(std::string protocol, int16_t kind, int16_t prio, const std::string& code, const std::string& extra,
                   const std::string& lineCard, const std::string& record)
    {
        AppendAlarmArgs a = event(std::move(protocol), kind);
        a.DefaultPrio = prio;
        a.DefaultAlarmCode = code;
        a.ExtraText = extra;
        a.LineCardNumber = lineCard;
        a.RawAlarmCode = record;
        return Ev(a);
    }
    std::string system(const std::string& record, const std::string& text)
    {
        return ev("Orvane", TP::Orvane, -1, record, text, "0", record);
    }
    // What ParseSIABlocks makes of a Sur-Gard packet with these arguments.
    std::vector<std::string> sia(const std::string& packet, const std::string& lineCard)
    {
        const size_t before = transcript.size();
        TelegramIntake intake(false);
        ParseSIABlocks(*port, packet, 13, "", lineCard, false, "", intake);
        std::vector<std::string> out(transcript.begin() + static_cast<std::ptrdiff_t>(before), transcript.end());
        transcript.resize(before);
        events.resize(events.size() - out.size());
        return out;
    }
    static std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(SurGard, RecordTable)
{
    struct Case {
        const char* name;
        std::string record;  // without its DC4
        std::vector<std::string> expected;
    };
    const std::string cid = "50A3x181234R13001007";  // 20 characters: qualifier at 12
    const std::vector<Case> cases = {
        {"heartbeat", "10A3           @", {"alive", Reply(ACK)}},
        {"heartbeat without @ is unrecognised", "10A3           x",
         {"alive", Reply(NAK), ev("Orvane", TP::Orvane, -1, "00000000", GetLanguageText(1059), "10:3", "10A3           x")}},
        {"system message", "0000a05", {"alive", system("0000a05", "COM#1 Absent"), Reply(ACK)}},
        {"system message T19", "0000T19xx", {"alive", system("0000T19xx", "CPM2 Master Fail"), Reply(ACK)}},
        {"internal communication error", "0000ACE", {"alive", system("0000ACE", "Internal communication error"), Reply(ACK)}},
        {"line card absent", "0000AFB", {"alive", system("0000AFB", "Line Card B Absent"), Reply(ACK)}},
        {"line card restored", "0000REC", {"alive", system("0000REC", "Line Card C Restored"), Reply(ACK)}},
        {"unknown system message", "0000ACF", {"alive", Reply(NAK), system("0000ACF", "Unknown system message: ACF")}},
        {"unknown system message AF0", "0000AF0 more", {"alive", Reply(NAK), system("0000AF0 more", "Unknown system message: AF0 more")}},
        {"contact id", cid,
         {"alive", ev(GetLanguageText(2011), TP::ContactID, 3, "1234" "18" "3" "13001007", "", "10:3", cid), Reply(ACK)}},
        {"contact id with a longer account", "50A3x18123456E13001007",
         {"alive",
          ev(GetLanguageText(2011), TP::ContactID, 1, "123456" "18" "1" "13001007", "", "10:3", "50A3x18123456E13001007"),
          Reply(ACK)}},
        {"H record", "H0A3xxxx123456yyyy78zz",
         {"alive", ev(GetLanguageText(2000), TP::Robofon, -1, "12345678", "", "10:3", "H0A3xxxx123456yyyy78zz"), Reply(ACK)}},
        {"empty record", "", {"alive", Reply(NAK), ev("Orvane", TP::Orvane, -1, "00000000", GetLanguageText(1059), "0:0", "")}},
        {"unrecognised record", "Zgarbage",
         {"alive", Reply(NAK), ev("Orvane", TP::Orvane, -1, "00000000", GetLanguageText(1059), "10:0", "Zgarbage")}},
    };
    // Heartbeats around the row, the start of a further record behind.
    const Neighbour heartbeat{"1013           @" + DC4, {"alive", Reply(ACK)}, "50"};
    for (const auto& c : cases)
        checkFedThreeWays(c.name, c.record + DC4, c.expected, heartbeat);
}

TEST_F(SurGard, ContactIdQualifiers)
{
    struct Case {
        std::string record;
        bool asNumber;
        std::string code;
        int16_t prio;
    };
    const std::vector<Case> cases = {
        // 20 characters: account at 8..11, qualifier at 12.
        {"5011 181234R13001007", true, "1234" "18" "3" "13001007", 3},
        {"5011 181234R13001007", false, "1234" "18" "R" "13001007", 3},
        {"5011 181234p13001007", false, "1234" "18" "P" "13001007", 6},
        {"5011 181234X13001007", true, "1234" "18" "1" "13001007", 1},
        // 15 characters or fewer: the first non-digit from position 8 on.
        {"5011 1812E1300", true, "12" "18" "1" "1300", 1},
        // Too short for a qualifier: what is there.
        {"5011 18", true, "18" "1", 1},
        {"501", false, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record + (c.asNumber ? " as number" : " as letter"));
        reset();
        port->m_MLR2QualifierAsNumber = c.asNumber;
        feed(c.record + DC4);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].DefaultAlarmCode, c.code);
        EXPECT_EQ(events[0].DefaultPrio, c.prio);
        EXPECT_EQ(replies, ACK);
    }
}

TEST_F(SurGard, RecordsWaitForTheirDC4)
{
    const std::string hb = "1013           @";
    feed(hb + DC4 + hb + DC4 + "0000A0");
    EXPECT_EQ(replies, ACK + ACK);
    EXPECT_EQ(port->m_AlarmBuffer.str(), "0000A0");
    feed("1");
    EXPECT_EQ(events.size(), 0u);
    feed(DC4);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ExtraText, "Printer Error");
}

TEST_F(SurGard, SiaRecordsWithoutWaiting)
{
    st->get().WaitForMLR2SIAASCIIBlockTimeout = 0;
    feed("S0A3[#1234|NBA01]" + DC4 + "S0A4[#1234|Afront door]" + DC4);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "BA01");
    EXPECT_EQ(events[1].ExtraText, "front door");
    // Each record is answered once its alarm is kept.
    EXPECT_EQ(transcript, join(join(join({"alive"}, sia("[#1234|NBA01]", "10:3")), {Reply(ACK), "alive"}),
                               join(sia("[#1234|Afront door]", "10:4"), {Reply(ACK)})));
    EXPECT_TRUE(port->m_MLR2_SIA_EventCollection.empty());
}

TEST_F(SurGard, SiaRecordsJoinedWithTheirAsciiBlock)
{
    st->get().WaitForMLR2SIAASCIIBlockTimeout = 30;
    // The event waits for its text block, which the receiver sends only
    // after this answer: answered at once.
    feed("S0A3[#1234|NBA01]" + DC4);
    EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Reply(ACK)}));
    ASSERT_EQ(port->m_MLR2_SIA_EventCollection.size(), 1u);
    const cMRL5SIAEvent w = port->m_MLR2_SIA_EventCollection.InOrder()[0];
    EXPECT_EQ(w.m_SenderID, "#1234");
    EXPECT_EQ(w.m_Packet, "[#1234|NBA01]");
    EXPECT_EQ(w.m_LineCardNumber, "10:3");
    EXPECT_EQ(w.m_TimeStamp, now());
    EXPECT_EQ(w.m_Port, port.get());
    EXPECT_EQ(w.m_MessageFormat, 13);

    // Another account between them does not disturb the pair.
    feed("s0A5[#5678|NBA02]" + DC4);
    forget();
    feed("S0A7[#1234|Afront door]" + DC4);
    // The text block completes the alarm, answered once that is kept.
    EXPECT_EQ(transcript, join(join({"alive"}, sia("[#1234|NBA01\\Afront door]", "10:7")), {Reply(ACK)}));
    ASSERT_EQ(port->m_MLR2_SIA_EventCollection.size(), 1u);
    EXPECT_EQ(port->m_MLR2_SIA_EventCollection.InOrder()[0].m_SenderID, "#5678");
}

TEST_F(SurGard, SecondEventOfAnAccountReleasesTheFirst)
{
    st->get().WaitForMLR2SIAASCIIBlockTimeout = 30;
    feed("S0A3[#1234|NBA01]" + DC4);
    forget();
    feed("S0A4[#1234|NBA02]" + DC4);
    EXPECT_EQ(transcript, join({"alive", Reply(ACK)}, sia("[#1234|NBA01]", "10:3")));
    ASSERT_EQ(port->m_MLR2_SIA_EventCollection.size(), 1u);
    EXPECT_EQ(port->m_MLR2_SIA_EventCollection.InOrder()[0].m_Packet, "[#1234|NBA02]");
}

TEST_F(SurGard, SiaRecordsThatDoNotWait)
{
    st->get().WaitForMLR2SIAASCIIBlockTimeout = 30;
    // Its own ASCII block: parsed at once.
    feed("S0A3[#1234|NBA01|Atext]" + DC4);
    EXPECT_EQ(transcript, join(join({"alive"}, sia("[#1234|NBA01|Atext]", "10:3")), {Reply(ACK)}));
    // An ASCII block with nothing waiting: parsed alone.
    forget();
    feed("S0A3[#9999|Atext]" + DC4);
    EXPECT_EQ(transcript, join(join({"alive"}, sia("[#9999|Atext]", "10:3")), {Reply(ACK)}));
    // An empty packet: acknowledged, nothing else.
    forget();
    feed("S0A3" + DC4);
    EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Reply(ACK)}));
    // No account: it waits under the empty key.
    forget();
    feed("S0A3#1234|NBA01" + DC4);
    ASSERT_EQ(port->m_MLR2_SIA_EventCollection.size(), 1u);
    EXPECT_EQ(port->m_MLR2_SIA_EventCollection.InOrder()[0].m_SenderID, "");
}

// Which waiting record a new record finds is a matter of its account alone.
struct WaitingKeyCase {
    const char* name;
    std::vector<std::string> waiting;  // packets that wait, in this order (line card 10:3)
    std::string arriving;              // the next record's packet (line card 10:7)
    std::string raised;                // the packet that becomes alarms, "" none
    std::string raisedLineCard;
    std::vector<std::string> left;  // the accounts still waiting, in order
};
void PrintTo(const WaitingKeyCase& c, std::ostream* os) { *os << c.name; }

class SurGardWaitingKeys : public SurGard, public ::testing::WithParamInterface<WaitingKeyCase> {};

TEST_P(SurGardWaitingKeys, ARecordFindsTheWaitingRecordOfItsAccount)
{
    const WaitingKeyCase& c = GetParam();
    st->get().WaitForMLR2SIAASCIIBlockTimeout = 30;
    for (const std::string& packet : c.waiting)
        feed("S0A3" + packet + DC4);
    ASSERT_EQ(port->m_MLR2_SIA_EventCollection.size(), c.waiting.size());
    forget();
    feed("S0A7" + c.arriving + DC4);
    const std::vector<std::string> raised = c.raised.empty() ? std::vector<std::string>{}
                                                             : sia(c.raised, c.raisedLineCard);
    // Answered ACK once (a text block once its alarm is kept; a record
    // that waits once it is on disk, before the one it sets going).
    std::vector<std::string> withoutAnswer = transcript;
    std::erase(withoutAnswer, Reply(ACK));
    EXPECT_EQ(transcript.size() - withoutAnswer.size(), 1u);
    EXPECT_EQ(withoutAnswer, join({"alive"}, raised));
    std::vector<std::string> left;
    for (const cMRL5SIAEvent& w : port->m_MLR2_SIA_EventCollection.InOrder())
        left.push_back(w.m_SenderID);
    EXPECT_EQ(left, c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, SurGardWaitingKeys,
    ::testing::Values(
        WaitingKeyCase{"TextJoinsTheRecordOfItsAccount",
                       {"[#1234|NBA01]", "[#5678|NBA02]"},
                       "[#1234|Adoor]",
                       "[#1234|NBA01\\Adoor]",
                       "10:7",
                       {"#5678"}},
        WaitingKeyCase{"AnAccountThatStartsLikeAnotherIsAnother",
                       {"[#1234|NBA01]", "[#123|NBA02]", "[#12345|NBA03]"},
                       "[#123|Adoor]",
                       "[#123|NBA02\\Adoor]",
                       "10:7",
                       {"#1234", "#12345"}},
        WaitingKeyCase{"AnotherEventOfTheAccountRaisesItsRecordAloneAndWaits",
                       {"[#1234|NBA01]", "[#5678|NBA02]"},
                       "[#5678|NBA03]",
                       "[#5678|NBA02]",
                       "10:3",
                       {"#1234", "#5678"}},
        WaitingKeyCase{"TextOfAnAccountWithNothingWaitingStandsAlone",
                       {"[#1234|NBA01]"},
                       "[#9999|Adoor]",
                       "[#9999|Adoor]",
                       "10:7",
                       {"#1234"}},
        WaitingKeyCase{"ANewAccountWaitsBesideTheOthers",
                       {"[#1234|NBA01]"},
                       "[#5678|NBA02]",
                       "",
                       "",
                       {"#1234", "#5678"}}),
    [](const ::testing::TestParamInfo<WaitingKeyCase>& i) { return std::string(i.param.name); });

} // namespace

// ---- waiting records on disk -----------------------------------------------
// A record that waits for its text is on disk before its receiver is told it
// has it; a start lets it wait again for the rest of its time, and raises it
// once.

namespace {

class SurGardWaitingOnDisk : public SurGard {
protected:
    void SetUp() override
    {
        SurGard::SetUp();
        st->get().WaitForMLR2SIAASCIIBlockTimeout = 30;
        st->get().PortCollection.push_back(port);
    }
    std::vector<std::string> waitingFiles() const
    {
        return ListFiles(dir.path() + "Data/WaitingSIARecords", "W???????.SIA");
    }
    // The file numbers of the stored alarms.
    std::set<int32_t> storedNumbers() const
    {
        std::set<int32_t> numbers;
        for (const auto& a : st->get().AlarmCollection)
            numbers.insert(a->m_FilePointer);
        return numbers;
    }
    int32_t numberOfTheWaitingFile() const
    {
        const std::vector<std::string> files = waitingFiles();
        return files.size() == 1 ? std::stoi(files[0].substr(1, 7)) : -1;
    }
    // A start after a kill: a new station on the same folder with the same
    // port, which loads the stored alarms and takes the records back.
    void restart(VbDate at, int32_t wait = 30)
    {
        port->m_MLR2_SIA_EventCollection.clear();
        st->get().PortCollection.clear();
        st.reset();
        st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
        SetClockForTests([at] { return FromVbDate(at); });
        st->get().WaitForMLR2SIAASCIIBlockTimeout = wait;
        auto again = std::make_shared<cPort>();
        again->m_PortName = "PORTTEST";  // found without regard to case
        again->m_PortDescription = "Test port";
        again->m_MessageFormat = MessageFormat::SurGardMLR2DG;
        again->m_IsFramedFormat = true;
        port = again;
        st->get().PortCollection.push_back(port);
        OpenFullDiskReserve(0);
        LoadEventStore();
        RestoreWaitingSiaRecords();
    }
};

TEST_F(SurGardWaitingOnDisk, ARecordIsOnDiskBeforeItsAnswer)
{
    std::vector<size_t> filesAtAnswer;
    DecoderObserverForTests observer;
    observer.onReply = [&](cPort&, const std::string&) { filesAtAnswer.push_back(waitingFiles().size()); };
    SetDecoderObserverForTests(observer);
    feed("S0A3[#1234|NBA01]" + DC4 + "S0A4[#5678|NBA02]" + DC4);
    EXPECT_EQ(filesAtAnswer, (std::vector<size_t>{1, 2}));
    // Joined with its text, it needs its file no more.
    feed("S0A7[#1234|Afront door]" + DC4);
    EXPECT_EQ(waitingFiles().size(), 1u);
    EXPECT_EQ(port->m_MLR2_SIA_EventCollection.size(), 1u);
}

TEST_F(SurGardWaitingOnDisk, ARecordThatCanBePutNowhereIsRefusedAndChangesNothing)
{
    feed("S0A3[#1234|NBA01]" + DC4);
    // The folder cannot take another file, and no room is set aside.
    const std::vector<std::string> before = waitingFiles();
    ASSERT_EQ(before.size(), 1u);
    const std::string kept = dir.read("Data/WaitingSIARecords/" + before[0]);
    ASSERT_TRUE(QDir(QString::fromStdString(dir.path() + "Data/WaitingSIARecords")).removeRecursively());
    dir.write("Data/WaitingSIARecords", "a file where the folder belongs");
    forget();
    feed("S0A4[#1234|NBA02]" + DC4);
    EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Reply(NAK)})) << "the receiver sends it again";
    ASSERT_EQ(port->m_MLR2_SIA_EventCollection.size(), 1u);
    EXPECT_EQ(port->m_MLR2_SIA_EventCollection.InOrder()[0].m_Packet, "[#1234|NBA01]") << "the first still waits";
    EXPECT_NE(systemLogText(dir.path()).find("are refused until they can be"), std::string::npos);
}

TEST_F(SurGardWaitingOnDisk, RecordsWaitAgainAfterAKillForWhatIsLeftOfTheirTime)
{
    feed("S0A3[#1234|NBA01]" + DC4);
    feed("S0A4[#5678|NBA02]" + DC4);
    feed("S0A5[#4321|NBA03]" + DC4);
    ASSERT_EQ(waitingFiles().size(), 3u);
    // The alarm of 4321 was stored just before the kill; its record was
    // still on disk.
    const std::vector<std::string> files = waitingFiles();
    int32_t number4321 = -1;
    for (const std::string& f : files)
        if (dir.read("Data/WaitingSIARecords/" + f).find("#4321") != std::string::npos)
            number4321 = std::stoi(f.substr(1, 7));
    ASSERT_GE(number4321, 0);
    cAlarm itsAlarm;
    itsAlarm.m_IdCode = "4321";
    itsAlarm.m_TimeStamp = now();
    itsAlarm.m_ArrivedTime = now();
    std::string bytes;
    itsAlarm.WriteToDisk(bytes, 0);
    dir.write("Data/Events/" + EventFileName(number4321), bytes);

    // 20 s later: 10 s of their 30 are left.
    restart(now() + 20 / 86400.0);
    forget();
    EXPECT_EQ(waitingFiles().size(), 2u) << "the raised one went";
    ASSERT_EQ(port->m_MLR2_SIA_EventCollection.size(), 2u);
    const std::vector<cMRL5SIAEvent> waiting = port->m_MLR2_SIA_EventCollection.InOrder();
    EXPECT_EQ(waiting[0].m_Packet, "[#1234|NBA01]");
    EXPECT_EQ(waiting[0].m_LineCardNumber, "10:3");
    EXPECT_EQ(waiting[0].m_TimeStamp, now());
    EXPECT_EQ(waiting[0].m_Port, port.get());
    EXPECT_EQ(waiting[1].m_Packet, "[#5678|NBA02]");
    port->CyclicPortService(true, 1000);
    EXPECT_TRUE(events.empty()) << "their time is not up yet";

    // The text of 1234 comes: joined as before the kill.
    feed("S0A7[#1234|Afront door]" + DC4);
    EXPECT_EQ(transcript, join(join({"alive"}, sia("[#1234|NBA01\\Afront door]", "10:7")), {Reply(ACK)}));
    // 5678's time runs out: raised once, its file gone.
    SetClockForTests([] { return FromVbDate(now() + 31 / 86400.0); });
    forget();
    port->CyclicPortService(true, 1000);
    port->CyclicPortService(true, 1000);
    EXPECT_EQ(transcript, sia("[#5678|NBA02]", "10:4"));
    EXPECT_TRUE(waitingFiles().empty());
    EXPECT_TRUE(port->m_MLR2_SIA_EventCollection.empty());
}

TEST_F(SurGardWaitingOnDisk, AStartWithWaitingSwitchedOffRaisesThemAtOnce)
{
    feed("S0A3[#1234|NBA01]" + DC4 + "S0A4[#5678|NBA02]" + DC4);
    forget();
    restart(now() + 1 / 86400.0, 0);
    EXPECT_EQ(transcript, join(sia("[#1234|NBA01]", "10:3"), sia("[#5678|NBA02]", "10:4")));
    EXPECT_TRUE(port->m_MLR2_SIA_EventCollection.empty());
    EXPECT_TRUE(waitingFiles().empty());
}

TEST_F(SurGardWaitingOnDisk, ManyRecordsTimingOutTogetherAreRaisedInTheirOrder)
{
    constexpr int Records = 1500;
    std::string chunk;
    for (int i = 0; i < Records; ++i)
        chunk += "S0A3[#" + std::to_string(100000 + i) + "|NBA01]" + DC4;
    feed(chunk);
    ASSERT_TRUE(pumpUntil([&] { return port->m_MLR2_SIA_EventCollection.size() == size_t(Records); }));
    forget();
    SetClockForTests([] { return FromVbDate(now() + 31 / 86400.0); });
    port->CyclicPortService(true, 1000);
    // Raised a slice at a time while the loop turns.
    ASSERT_TRUE(pumpUntil([&] { return events.size() == size_t(Records); }));
    for (int i = 0; i < Records; ++i)
        ASSERT_EQ(events[size_t(i)].ObjectID, std::to_string(100000 + i)) << i;
    EXPECT_TRUE(port->m_MLR2_SIA_EventCollection.empty());
    EXPECT_TRUE(waitingFiles().empty());
}

// Someone else's file or folder under the alarm file name of a record's
// number: the record's alarm is stored under another number, and the record
// (its file, or its copy in the reserve for a full disk) moves with it before
// the alarm's file is written. A kill just after the alarm is stored leaves
// the record on disk; the start finds its alarm and raises it no second
// time, whatever lies under the first number by then.
struct ForeignNameCase {
    const char* name;
    bool folder;                 // a folder, else a file
    bool removedBeforeTheStart;  // gone again when the station starts
    bool recordInReserve;        // the record came while it could not have a file
};

void PrintTo(const ForeignNameCase& c, std::ostream* os) { *os << c.name; }

class SurGardWaitingBesideForeignNames : public SurGardWaitingOnDisk,
                                         public ::testing::WithParamInterface<ForeignNameCase> {};

TEST_P(SurGardWaitingBesideForeignNames, ARecordRaisedJustBeforeAKillIsRaisedOnce)
{
    namespace fs = std::filesystem;
    const ForeignNameCase& c = GetParam();
    Station& s = st->get();
    SetAppendAlarmHookForTests({});  // the station's own intake stores the alarms
    if (c.recordInReserve) {
        ASSERT_TRUE(MakeDir(dir.path() + "Data"));
        ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
        dir.write("Data/WaitingSIARecords", "a file where the folder belongs");
    }
    s.Randomize(4711);
    const int32_t number = CLng(s.Rnd() * 9999999.0);
    s.Randomize(4711);
    feed("S0A3[#1234|NBA01]" + DC4);
    ASSERT_EQ(port->m_MLR2_SIA_EventCollection.size(), 1u);
    if (c.recordInReserve) {
        ASSERT_TRUE(ReserveHoldsNumber(ReserveKind::WaitingSiaRecord, number));
        fs::remove(dir.path() + "Data/WaitingSIARecords");
    } else {
        ASSERT_EQ(numberOfTheWaitingFile(), number);
    }
    const std::string foreign = dir.path() + "Data/Events/" + EventFileName(number);
    if (c.folder)
        ASSERT_TRUE(MakeDir(foreign));
    else
        dir.write("Data/Events/" + EventFileName(number), "someone else's");

    // The disk as a kill leaves it right after the record's alarm is stored.
    TempFolder killed;
    std::set<int32_t> stored;
    s.Menu_Show_TabAutomatic = true;
    s.SelectNewAlarmRow = [&](const std::string&) {
        if (!stored.empty())
            return;
        stored = storedNumbers();
        fs::copy(dir.path() + "Data", killed.path() + "Data", fs::copy_options::recursive);
    };
    feed("S0A7[#1234|Afront door]" + DC4);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.count(number), 0u);

    fs::remove_all(dir.path() + "Data");
    fs::copy(killed.path() + "Data", dir.path() + "Data", fs::copy_options::recursive);
    if (c.removedBeforeTheStart)
        fs::remove_all(foreign);
    restart(now() + 1 / 86400.0);
    EXPECT_TRUE(port->m_MLR2_SIA_EventCollection.empty()) << "its record waits again";
    EXPECT_TRUE(waitingFiles().empty());
    EXPECT_EQ(ReserveRecordsHeld(), 0u);
    EXPECT_EQ(storedNumbers(), stored);
    if (c.removedBeforeTheStart) {
        EXPECT_FALSE(fs::exists(foreign));
    } else if (c.folder) {
        EXPECT_TRUE(fs::is_directory(foreign));
    } else {
        EXPECT_EQ(dir.read("Data/Events/" + EventFileName(number)), "someone else's");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurGardWaitingBesideForeignNames,
    ::testing::Values(ForeignNameCase{"AFolder", true, false, false},
                      ForeignNameCase{"AFileRemovedBeforeTheStart", false, true, false},
                      ForeignNameCase{"AFileLeftThere", false, false, false},
                      ForeignNameCase{"AFolderWithTheRecordInTheReserve", true, false, true}),
    [](const ::testing::TestParamInfo<ForeignNameCase>& i) { return std::string(i.param.name); });

// A file someone else put under the alarm file name of a waiting record's
// number is no alarm of it: after a kill the record waits again and its alarm
// is stored once its text comes.
TEST_F(SurGardWaitingOnDisk, AFileSomeoneElsePutUnderARecordsNumberIsNotItsAlarm)
{
    SetAppendAlarmHookForTests({});
    feed("S0A3[#1234|NBA01]" + DC4);
    const int32_t number = numberOfTheWaitingFile();
    ASSERT_GE(number, 0);
    dir.write("Data/Events/" + EventFileName(number), "someone else's");

    restart(now() + 1 / 86400.0);
    ASSERT_EQ(port->m_MLR2_SIA_EventCollection.size(), 1u);
    EXPECT_TRUE(st->get().AlarmCollection.empty());
    feed("S0A7[#1234|Afront door]" + DC4);
    EXPECT_TRUE(port->m_MLR2_SIA_EventCollection.empty());
    EXPECT_TRUE(waitingFiles().empty());
    EXPECT_EQ(st->get().AlarmCollection.size(), 2u) << "the record and its text block";
    EXPECT_EQ(storedNumbers().count(number), 0u);
    EXPECT_EQ(dir.read("Data/Events/" + EventFileName(number)), "someone else's");
}

// ---- the bound of all waiting records -----------------------------------------
// A record that would take the waiting records past their bound, in count or
// in bytes, or that is longer than an alarm keeps, does not wait: it is raised
// at once, as when its time runs out, and answered once that is kept. The
// records that wait do so after a stop too, and each account is raised once.

struct WaitingBoundCase {
    const char* name;
    size_t records;       // sent, each from an account of its own
    size_t packetLength;  // of each record's packet
    size_t waiting;       // how many of them wait
};
void PrintTo(const WaitingBoundCase& c, std::ostream* os) { *os << c.name; }

class SurGardWaitingBound : public SurGardWaitingOnDisk, public ::testing::WithParamInterface<WaitingBoundCase> {
protected:
    static std::string account(size_t i) { return std::to_string(100000 + i); }
    static std::string packet(size_t i, size_t length)
    {
        std::string p = "[#" + account(i) + "|NBA01";
        p += std::string(length > p.size() + 1 ? length - p.size() - 1 : 0, 'x');
        return p + "]";
    }
    // How often each account was raised (its record's first event, or the
    // decode error of a record too long for a block; its raw text names the
    // account).
    std::map<std::string, int> raisedAccounts() const
    {
        std::map<std::string, int> n;
        for (const AppendAlarmArgs& a : events)
            if (const size_t at = a.RawAlarmCode.find('#'); !a.RawAlarmCode.starts_with("::") && at != std::string::npos)
                ++n[a.RawAlarmCode.substr(at + 1, 6)];
        return n;
    }
};

TEST_P(SurGardWaitingBound, ARecordPastTheBoundIsRaisedOnceAndNothingIsLost)
{
    const WaitingBoundCase& c = GetParam();
    ASSERT_EQ(packet(0, c.packetLength).size(), c.packetLength);
    std::map<std::string, int> raised;
    size_t acknowledged = 0;
    for (size_t i = 0; i < c.records; ++i) {
        forget();
        feed("S0A3" + packet(i, c.packetLength) + DC4);
        acknowledged += transcript.back() == Reply(ACK);
        for (const auto& [a, n] : raisedAccounts())
            raised[a] += n;
    }
    EXPECT_EQ(acknowledged, c.records);
    EXPECT_EQ(port->m_MLR2_SIA_EventCollection.size(), c.waiting);
    EXPECT_EQ(waitingFiles().size(), c.waiting);
    // Those past the bound were raised at once.
    EXPECT_EQ(raised.size(), c.records - c.waiting);
    for (size_t i = c.waiting; i < c.records; ++i)
        EXPECT_EQ(raised[account(i)], 1) << account(i);

    forget();
    restart(now() + 1 / 86400.0);
    EXPECT_TRUE(events.empty()) << "nothing raised twice";
    EXPECT_EQ(port->m_MLR2_SIA_EventCollection.size(), c.waiting);
    SetClockForTests([] { return FromVbDate(now() + 31 / 86400.0); });
    port->CyclicPortService(true, 1000);
    ASSERT_TRUE(pumpUntil([&] { return port->m_MLR2_SIA_EventCollection.empty(); }));
    for (const auto& [a, n] : raisedAccounts())
        raised[a] += n;
    EXPECT_EQ(raised.size(), c.records);
    for (size_t i = 0; i < c.records; ++i)
        ASSERT_EQ(raised[account(i)], 1) << account(i);
    EXPECT_TRUE(waitingFiles().empty());
}

// The bound counts a record's packet, account and line card ("10:3").
constexpr size_t LongestWaiting = SIARawTextShown;
constexpr size_t BytesOfALongest = LongestWaiting + 6 + 1 + 4;

INSTANTIATE_TEST_SUITE_P(
    Records, SurGardWaitingBound,
    ::testing::Values(WaitingBoundCase{"ByCount", MaxWaitingSiaRecords + 3, 16, MaxWaitingSiaRecords},
                      WaitingBoundCase{"ByBytes", MaxWaitingSiaBytes / BytesOfALongest + 3, LongestWaiting,
                                       MaxWaitingSiaBytes / BytesOfALongest},
                      WaitingBoundCase{"LongerThanAnAlarmKeeps", 2, LongestWaiting + 1, 0}),
    [](const ::testing::TestParamInfo<WaitingBoundCase>& i) { return std::string(i.param.name); });

} // namespace
