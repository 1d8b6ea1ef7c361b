// Presentation of a new alarm: repeats of active alarms along a timeline,
// the final status, storing, type and object logs, guarded steps, trimming.
#include "ProcessingFixture.h"

#include "foundation/SlicedJob.h"

#include <QTimer>
#include <algorithm>

#include "alarms/AlarmProcessing.h"
#include "alarms/store/AlarmTrimming.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/presentation/Reactions.h"
#include "alarms/presentation/Templates.h"
#include "platform/files/DeleteWorker.h"
#include "platform/files/FileSystemCalls.h"
#include "alarms/translation/TranslationProtocol.h"
#include "foundation/Helpers.h"
#include "platform/VbValue.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {
namespace {

namespace TP = TranslationProtocol;

class PresentTest : public ProcessingFixture {
public:
    // A translated alarm as the intake hands it over.
    std::shared_ptr<cAlarm> alarm(const std::string& id, const std::string& type = "10",
                                  const std::string& prio = "2")
    {
        auto a = std::make_shared<cAlarm>();
        a->m_TimeStamp = Now();
        a->m_ArrivedTime = Now();
        a->m_IdCode = id;
        a->m_TypeCode = type;
        a->m_TranslationFile = "Site";
        a->m_ProtocolType = "Robofon";
        a->m_TranslatedPrio = prio;
        a->m_TranslatedIDCode = "Object " + id;
        a->m_TranslatedTypeCode = "Type " + type;
        a->m_AlarmCodeToStore = id + type;
        a->m_TranslationIsOk = true;
        a->m_TranslationNumberToUse = TP::Robofon;
        return a;
    }
    std::shared_ptr<cAlarm> present(std::shared_ptr<cAlarm> a)
    {
        PresentAlarm(a);
        return a;
    }

    // The lines told about storing, the episodes' beginnings and ends, and
    // the rows selected as new ones.
    void watchStoring()
    {
        s().AlarmStoreStateChanged = [this](bool storing, const std::string& text) {
            told.emplace_back(storing, text);
        };
        s().RoomEpisodeChanged = [this](bool began, const std::string& text) { episodes.emplace_back(began, text); };
        s().Menu_Show_TabAutomatic = true;
        s().SelectNewAlarmRow = [this](const std::string& key) { selected.push_back(key); };
    }
    std::vector<std::pair<bool, std::string>> told;
    std::vector<std::pair<bool, std::string>> episodes;
    std::vector<std::string> selected;

    // A file where the alarm files' folder belongs: no alarm file can be
    // written until the folder is back.
    void blockAlarmFiles()
    {
        ASSERT_TRUE(QDir(QString::fromStdString(dir.path() + "Data")).removeRecursively());
        MakeDir(dir.path() + "Data");
        dir.write("Data/Events", "not a folder");
    }
    void unblockAlarmFiles()
    {
        ASSERT_TRUE(QFile::remove(QString::fromStdString(dir.path() + "Data/Events")));
        MakeDir(dir.path() + "Data/Events");
    }
};

// ---- repeat detection -------------------------------------------------

struct RepeatCase {
    const char* name;
    std::function<void(cAlarm& earlier, cAlarm& next)> change;
    bool repeated;
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

class RepeatTest : public PresentTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatTest, Detection)
{
    auto e = alarm("1234");
    auto n = alarm("1234");
    GetParam().change(*e, *n);
    present(e);
    present(n);
    EXPECT_EQ(n->m_Repeated != 0, GetParam().repeated);
    if (GetParam().repeated) {
        // The earlier alarm is stored again and its row refreshed.
        EXPECT_EQ(unacked().icon(unacked().findRow(e->m_ListItem)), AlarmRowIcon(e->m_Status, false));
        AlarmListModel& list = n->m_Status == Closed ? acked() : unacked();
        EXPECT_EQ(list.icon(list.findRow(n->m_ListItem)), AlarmRowIcon(n->m_Status, true));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatTest,
    ::testing::Values(
        RepeatCase{"SameCodesOtherTextAndPrio", [](cAlarm&, cAlarm& n) { n.m_TranslatedPrio = "7"; n.m_ExtraText = "x"; }, true},
        RepeatCase{"EarlierClosed", [](cAlarm& e, cAlarm&) { e.m_Status = Closed; }, false},
        RepeatCase{"EarlierReset", [](cAlarm& e, cAlarm&) { e.m_Status = Reset; }, false},
        RepeatCase{"EarlierCommentedWaiting", [](cAlarm& e, cAlarm&) { e.m_Status = WaitingForResetCommented; }, true},
        RepeatCase{"OtherTypeCode", [](cAlarm&, cAlarm& n) { n.m_TypeCode = "11"; }, false},
        RepeatCase{"OtherProtocol", [](cAlarm&, cAlarm& n) { n.m_ProtocolType = "GSM"; }, false},
        RepeatCase{"OtherTranslation", [](cAlarm&, cAlarm& n) { n.m_TranslationFile = "Else"; }, false},
        RepeatCase{"LeadingZerosWithZeroTrim", [](cAlarm& e, cAlarm& n) { e.m_IdCode = "001234"; n.m_ZeroTrim = 1; }, true},
        RepeatCase{"LeadingZerosWithoutZeroTrim", [](cAlarm& e, cAlarm&) { e.m_IdCode = "001234"; }, false},
        RepeatCase{"EarlierResetIdCode", [](cAlarm& e, cAlarm&) { e.m_IdCode = "9999"; e.m_ResetIdCode = "1234"; }, true},
        RepeatCase{"EmptyResetIdCodeNeverMatches", [](cAlarm& e, cAlarm& n) { e.m_IdCode = "9999"; n.m_IdCode = ""; }, false},
        RepeatCase{"SiaSameCodeAndAddress", [](cAlarm& e, cAlarm& n) {
            for (cAlarm* a : {&e, &n}) { a->m_TranslationNumberToUse = TP::SIA; a->m_SIADataCode = "BA"; a->m_SIAAddress = "3"; } }, true},
        RepeatCase{"SiaOtherAddress", [](cAlarm& e, cAlarm& n) {
            for (cAlarm* a : {&e, &n}) { a->m_TranslationNumberToUse = TP::SIA; a->m_SIADataCode = "BA"; }
            e.m_SIAAddress = "3"; n.m_SIAAddress = "5"; }, false},
        RepeatCase{"ContactIdOtherAddress", [](cAlarm& e, cAlarm& n) {
            n.m_TranslationNumberToUse = TP::ContactID; e.m_SIAAddress = "Zone 1"; n.m_SIAAddress = "Zone 2"; }, false},
        RepeatCase{"OtherKindsNeedNoAddress", [](cAlarm& e, cAlarm& n) { e.m_SIAAddress = "1"; n.m_SIAAddress = "2"; }, true},
        RepeatCase{"ConfirmationSmsNeverRepeats", [](cAlarm&, cAlarm& n) { n.m_IsAConfirmationSMS = true; }, false},
        RepeatCase{"ArrivingClosedStillMarked", [](cAlarm&, cAlarm& n) { n.m_Status = Closed; }, true}),
    [](const ::testing::TestParamInfo<RepeatCase>& i) { return std::string(i.param.name); });

TEST_F(PresentTest, RepeatsAlongATimelineCloseWithinTheWindow)
{
    s().AutoAckRepeatedEvents = 60;
    auto first = present(alarm("1234"));
    struct Step {
        int at;  // seconds after 10:00:00
        int16_t status;
    } steps[] = {{30, Closed}, {59, Closed}, {70, New}, {100, Closed}, {135, New}};
    for (const Step& st : steps) {
        setNow(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)).addSecs(st.at));
        auto r = present(alarm("1234"));
        EXPECT_TRUE(r->m_Repeated) << st.at;
        EXPECT_EQ(r->m_Status, st.status) << st.at;
        if (st.status == Closed) {
            EXPECT_EQ(r->m_AckedTime, Now());
        }
    }
    EXPECT_EQ(first->m_Status, New);
}

TEST_F(PresentTest, RepeatsStayOpenWithoutAutoAck)
{
    present(alarm("1234"));
    advance(1);
    auto r = present(alarm("1234"));
    EXPECT_TRUE(r->m_Repeated);
    EXPECT_EQ(r->m_Status, New);
}

// ---- status -------------------------------------------------------------

TEST_F(PresentTest, LogOnlyPriorityClosesUnlessItIsAnotherNumber)
{
    struct Row {
        const char* prio;
        int16_t status;
    } rows[] = {{"-1", Closed}, {"  -1", Closed}, {"-10", New}, {"x", New}};
    int n = 0;
    for (const Row& r : rows) {
        auto a = present(alarm(std::to_string(1000 + n++), "10", r.prio));
        EXPECT_EQ(a->m_Status, r.status) << r.prio;
        EXPECT_EQ(a->m_AckedTime, r.status == Closed ? Now() : 0) << r.prio;
    }
}

TEST_F(PresentTest, UntranslatedGoesToAckedListWhenConfigured)
{
    auto a = alarm("1");
    a->m_TranslationIsOk = false;
    present(a);
    EXPECT_EQ(a->m_Status, New);
    s().SendNotTranslatedToOldAlarms = true;
    auto b = alarm("2");
    b->m_TranslationIsOk = false;
    present(b);
    EXPECT_EQ(b->m_Status, Closed);
    EXPECT_EQ(acked().rows(), 1);
    EXPECT_EQ(unacked().rows(), 1);
}

TEST_F(PresentTest, SpeechNote)
{
    auto a = alarm("1");
    a->m_MessageIsFollowedBySpeech = true;
    present(a);
    EXPECT_EQ(a->m_SIAStatus, lang(1097));
    auto b = alarm("2");
    b->m_MessageIsFollowedBySpeech = true;
    b->m_SIAStatus = "New event";
    present(b);
    EXPECT_EQ(b->m_SIAStatus, "New event " + lang(1097));
}

TEST_F(PresentTest, ClientListsWithNumberZeroAndWritesNoFile)
{
    s().IsNetworkClient = true;
    auto a = present(alarm("1"));
    EXPECT_EQ(a->m_FilePointer, 0);
    EXPECT_EQ(unacked().key(0), "K0");
    EXPECT_TRUE(ListFiles(dir.path() + "Data/Events", "*").empty());
}

TEST_F(PresentTest, SelectionOnlyForActiveAlarmsWhenShownAutomatically)
{
    std::vector<std::string> selected;
    s().SelectNewAlarmRow = [&](const std::string& key) { selected.push_back(key); };
    present(alarm("1"));
    EXPECT_TRUE(selected.empty());
    s().Menu_Show_TabAutomatic = true;
    auto a = present(alarm("2"));
    present(alarm("3", "10", "-1"));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], a->m_ListItem);
}

// ---- type and object logs ----------------------------------------------

TEST_F(PresentTest, TypeLogOneFilePerSecondAndType)
{
    s().CreateTypeLogFiles = true;
    auto a = alarm("1234", "10");
    a->m_TimeStamp = DateSerial(2024, 3, 14) + TimeSerial(23, 59, 58);
    present(a);
    present(alarm("5678", "10"));
    advance(1);
    present(alarm("5678", "10"));
    const auto files = ListFiles(dir.path() + "LogFiles/Site/10", "*");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "20240315_100000.LOG");
    EXPECT_EQ(dir.read("LogFiles/Site/10/20240315_100000.LOG"),
              "24-03-14;23:59:58;Robofon;2;Object 1234;Type 10;123410\r\n"
              "24-03-15;10:00:00;Robofon;2;Object 5678;Type 10;567810\r\n");
}

TEST_F(PresentTest, TypeLogOfReceivedCodeThatWouldLeaveTheFolder)
{
    s().CreateTypeLogFiles = true;
    present(alarm("1", ".."));
    present(alarm("2", "a/../../b"));
    EXPECT_FALSE(dir.exists("LogFiles/20240315_100000.LOG"));
    EXPECT_TRUE(ListFiles(dir.path() + "LogFiles/Site", "*.LOG").empty());
    EXPECT_EQ(s().AlarmCollection.size(), 2u);  // the alarms themselves are fine
    // Each is told, with the name it received.
    const std::string log = logText();
    EXPECT_NE(log.find("the received name 'Site/..' cannot be used in a file path"), std::string::npos) << log;
    EXPECT_NE(log.find("the received name 'Site/a/../../b' cannot be used in a file path"), std::string::npos) << log;
}

// A file that someone put under the number set aside for the next alarm
// (after the number was found unused) is never replaced: the alarm takes
// another number and is stored under it.
TEST_F(PresentTest, AFileUnderTheAlarmsNumberIsLeftAndTheAlarmTakesAnother)
{
    const int32_t taken = 4242;
    dir.write("Data/Events/" + EventFileName(taken), "someone else's");
    {
        UseFileNumberForNextAlarm use(taken);
        present(alarm("1234"));
    }
    EXPECT_EQ(dir.read("Data/Events/" + EventFileName(taken)), "someone else's");
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    const cAlarm& a = *s().AlarmCollection.front();
    EXPECT_NE(a.m_FilePointer, taken);
    EXPECT_TRUE(a.m_IsStored);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(EventFilePath(a.m_FilePointer), bytes));
    cAlarm stored;
    ASSERT_GT(stored.ReadFromDisk(bytes, 1), 0);
    EXPECT_EQ(stored.m_IdCode, "1234");
    EXPECT_EQ(ListFiles(dir.path() + "Data/Events", "A???????.EVE").size(), 2u);
    EXPECT_NE(logText().find("was there already and is left as it is"), std::string::npos);
}

// Whether a number is free is answered from what the station knows of the
// alarm files' folder. Files someone else puts there between two alarms, under
// the numbers the next alarm draws and spelled in small letters, are left as
// they are, and the alarm is stored once, under a third number.
TEST_F(PresentTest, FilesPutUnderTheNextNumbersBetweenTwoAlarmsAreLeftAndTheAlarmIsStoredOnce)
{
    // A few alarms first: the station then knows the folder as its own
    // writes left it.
    for (const char* id : {"1", "2", "3"})
        present(alarm(id));
    s().Randomize(4711);
    const int32_t first = CLng(s().Rnd() * 9999999.0);
    const int32_t second = CLng(s().Rnd() * 9999999.0);
    s().Randomize(4711);
    const auto small = [](int32_t n) {
        return "Data/Events/" + QString::fromStdString(EventFileName(n)).toLower().toStdString();
    };
    dir.write(small(first), "someone else's");
    dir.write(small(second), "someone else's too");

    auto a = present(alarm("4"));
    EXPECT_EQ(dir.read(small(first)), "someone else's");
    EXPECT_EQ(dir.read(small(second)), "someone else's too");
    EXPECT_TRUE(a->m_IsStored);
    EXPECT_NE(a->m_FilePointer, first);
    EXPECT_NE(a->m_FilePointer, second);
    EXPECT_EQ(stored(*a).m_IdCode, "4");
    EXPECT_EQ(ListFiles(dir.path() + "Data/Events", "A???????.EVE").size(), 6u);
    // Once the folder is read again the second file is known: its name is
    // never tried.
    EXPECT_EQ(logText().find(EventFileName(second)), std::string::npos);
}

TEST_F(PresentTest, ObjectLogNamedBySafeFileName)
{
    s().CreateObjectLogFiles = true;
    s().ObjectLogFileFormat = "[Date] [TrIDCode] [TrTypeCode]";
    auto a = alarm("1");
    a->m_TranslatedIDCode = "Shop/Main:1";
    present(a);
    EXPECT_EQ(dir.read("LogFiles/Objects/Shop_Main_1.LOG"), "2024-03-15 Shop/Main:1 Type 10\r\n");
}

TEST_F(PresentTest, SafeFileNameReplacesItsCharacters)
{
    EXPECT_EQ(SafeFileName("a!\"#@$%&/=?+\\`{[]}^~'*;-:<>b"), "a" + std::string(26, '_') + "b");
    EXPECT_EQ(SafeFileName(std::string("\xBD\xA7\xA3\xA4\xB4\xA8")), "______");
    EXPECT_EQ(SafeFileName("a|b. c"), "a|b. c");
    // What a sender sent may hold control characters: a name of a log file
    // holds none.
    EXPECT_EQ(SafeFileName("Gate\r\nHall\x01\x7F"), "Gate__Hall__");
}

TEST_F(PresentTest, FailingLogStepIsLoggedAndLaterStepsStillRun)
{
    s().CreateObjectLogFiles = true;
    dir.write("LogFiles/Objects", "a file where the folder should be");
    std::vector<std::string> selected;
    s().Menu_Show_TabAutomatic = true;
    s().SelectNewAlarmRow = [&](const std::string& key) { selected.push_back(key); };
    auto a = present(alarm("1"));
    present(alarm("2"));
    EXPECT_EQ(s().AlarmCollection.size(), 2u);
    EXPECT_EQ(selected.size(), 2u);
    EXPECT_TRUE(s().RefreshListNumbers);
    EXPECT_EQ(stored(*a).m_IdCode, "1");
    const std::string log = logText();
    const size_t first = log.find("Could not write the object log");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("Could not write the object log", first + 1), std::string::npos);
}

TEST_F(PresentTest, AlarmThatCannotBeStoredLeavesNothingBehindAndTheEpisodeIsToldOnce)
{
    // A source that is told and gives the alarm again (a receiver's NAK).
    EventCircumstances refused;
    refused.mayBeRefused = true;
    watchStoring();
    ASSERT_NO_FATAL_FAILURE(blockAlarmFiles());

    const uint64_t before = AlarmsNotStored();
    for (const char* id : {"1", "2", "3"})
        PresentAlarm(alarm(id), refused);
    EXPECT_EQ(AlarmsNotStored(), before + 3);
    EXPECT_TRUE(s().AlarmCollection.empty());
    EXPECT_EQ(unacked().rowCount(), 0);
    EXPECT_EQ(acked().rowCount(), 0);
    EXPECT_TRUE(selected.empty());
    ASSERT_EQ(told.size(), 1u) << "once for the whole episode";
    EXPECT_FALSE(told[0].first);
    EXPECT_NE(told[0].second.find("cannot be stored"), std::string::npos) << told[0].second;
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_TRUE(episodes[0].first);

    ASSERT_NO_FATAL_FAILURE(unblockAlarmFiles());
    // The same alarm once more: stored once, no copy of the refused one beside it.
    auto again = present(alarm("1"));
    present(alarm("4"));
    EXPECT_EQ(s().AlarmCollection.size(), 2u);
    EXPECT_EQ(again->m_Repeated, 0);
    EXPECT_EQ(ListFiles(dir.path() + "Data/Events", "*.eve").size(), 2u);
    EXPECT_EQ(told.size(), 1u);
    ASSERT_EQ(episodes.size(), 2u) << "its end told once";
    EXPECT_FALSE(episodes[1].first);
    EXPECT_EQ(episodes[1].second, "New alarms are stored again in '" + dir.path() +
                                      "Data/Events' (3 alarms were refused to their senders meanwhile)");
    EXPECT_NE(logText().find(episodes[1].second), std::string::npos);
}

TEST_F(PresentTest, AlarmThatCannotBeStoredNowIsListedForwardedAndWrittenOnceStoringWorks)
{
    // A source that cannot give it again (a datagram): the alarm is kept.
    watchStoring();
    std::vector<std::string> paged;
    SetPagingLinkForwarder([&](cAlarm& a) {
        paged.push_back(a.m_AlarmCodeToStore);
        a.m_SentToNimbus = VbTrue;
    });
    ASSERT_NO_FATAL_FAILURE(blockAlarmFiles());

    const uint64_t refusedBefore = AlarmsNotStored();
    std::vector<std::shared_ptr<cAlarm>> held;
    for (int i = 1; i <= 3; ++i) {
        auto a = alarm(std::to_string(i));
        a->m_AlarmId = 40 + i;
        a->m_PortDescription = "Text lines";
        held.push_back(present(a));
    }
    SetPagingLinkForwarder({});
    EXPECT_EQ(AlarmsNotStored(), refusedBefore) << "nothing refused";
    EXPECT_EQ(s().AlarmCollection.size(), 3u);
    EXPECT_EQ(unacked().rowCount(), 3);
    EXPECT_EQ(selected.size(), 3u);
    EXPECT_EQ(paged, (std::vector<std::string>{"110", "210", "310"})) << "forwarded as it is held";
    ASSERT_EQ(told.size(), 3u) << "one line per held alarm";
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(told[size_t(i)].first);
        EXPECT_NE(told[size_t(i)].second.find("alarm " + std::to_string(41 + i) + " '" + std::to_string(i + 1) +
                                              "10' from 'Text lines' is kept in the lists and held to be written"),
                  std::string::npos)
            << told[size_t(i)].second;
    }
    // An operator closes the second one while it waits for its file; the
    // third is archived away before it could ever be written.
    held[1]->m_Status = Closed;
    EXPECT_FALSE(held[1]->UpdateToDisk(OLDEVENT));
    held[2]->m_Status = Deleted;
    held[2]->UpdateToDisk(OLDEVENT);
    std::set<int32_t> numbers;
    for (const auto& a : held)
        numbers.insert(a->m_FilePointer);
    EXPECT_EQ(numbers.size(), 3u) << "each keeps a number of its own";

    // Room again: the system timer's pass writes what waits, once.
    ASSERT_NO_FATAL_FAILURE(unblockAlarmFiles());
    WriteHeldBackFiles(100);
    EXPECT_EQ(stored(*held[0]).m_AlarmCodeToStore, "110");
    EXPECT_EQ(stored(*held[0]).m_AlarmId, 41);
    EXPECT_EQ(stored(*held[1]).m_Status, Closed) << "written as it stands";
    EXPECT_FALSE(FileExists(EventFilePath(held[2]->m_FilePointer)));
    EXPECT_TRUE(HeldBackCount() == 0);
    EXPECT_TRUE(held[0]->m_IsStored);
    // The system log names what is written; the program's own channels
    // are told the episode's end with its count.
    EXPECT_EQ(told.size(), 3u);
    EXPECT_NE(logText().find("now written: alarm 41 '110', alarm 42 '210'"), std::string::npos) << logText();
    ASSERT_EQ(episodes.size(), 2u);
    EXPECT_EQ(episodes[1], std::make_pair(false, "New alarms are stored again in '" + dir.path() +
                                                     "Data/Events' (3 alarms held to be written are written)"));

    // Later passes and alarms write nothing twice.
    WriteHeldBackFiles(1000);
    auto next = present(alarm("4"));
    EXPECT_EQ(ListFiles(dir.path() + "Data/Events", "*.eve").size(), 3u);
    EXPECT_FALSE(numbers.count(next->m_FilePointer));
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(episodes.size(), 2u);
}

TEST_F(PresentTest, AlarmLogAndDayLineUseTheirTemplates)
{
    s().AlarmFileFormat = "[TrIDCode]|[Status]";
    present(alarm("1", "10", "-1"));
    const auto lines = dayLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "5;24-03-15;10:00:00 ;Object 1|5");
}

// ---- the lines of a stored alarm ------------------------------------------
// Every line of an alarm (day file, alarm log, object log) is written once,
// when the alarm is stored: a held alarm's when its file is written, a
// refused copy's never.

class StoredLinesTest : public PresentTest {
public:
    void SetUp() override
    {
        PresentTest::SetUp();
        s().CreateLogFile = true;
        s().AlarmLogFileName = dir.path() + "Alarm.LOG";
        s().CreateObjectLogFiles = true;
        s().ObjectLogFileFormat = "[TrIDCode] [AlarmId]";
        dir.write("Settings/Orvane.INI", "[General]\r\nNextAlarmId=7\r\n");
        receiver = port("Receiver", TP::Robofon,
                        {translation("Site", "FORMAT=1,4\r\n1234;Main;\r\n5678;Hall;\r\n9999;Gate;\r\n")});
    }
    // An event of the receiver, through the intake; a receiver is told when
    // its event cannot be stored, and sends it again.
    void receive(const std::string& code)
    {
        const PortRefusesUnstored refused(*receiver);
        AppendAlarm(event(code, receiver.get(), TP::Robofon));
    }
    std::vector<std::string> alarmLogLines() { return SplitLines(dir.exists("Alarm.LOG") ? dir.read("Alarm.LOG") : ""); }
    std::vector<std::string> objectLogLines(const std::string& object)
    {
        const std::string file = "LogFiles/Objects/" + object + ".LOG";
        return SplitLines(dir.exists(file) ? dir.read(file) : "");
    }
    std::unique_ptr<cPort> receiver;
};

TEST_F(StoredLinesTest, ARefusedCopyLeavesNoLineAndUsesNoNumber)
{
    ASSERT_NO_FATAL_FAILURE(blockAlarmFiles());
    receive("1234");
    receive("1234");
    EXPECT_TRUE(s().AlarmCollection.empty());
    EXPECT_TRUE(dayLines().empty());
    EXPECT_TRUE(alarmLogLines().empty());
    EXPECT_TRUE(objectLogLines("Main").empty());
    EXPECT_EQ(PeekNextAlarmId(), 7) << "both copies gave their number back";

    ASSERT_NO_FATAL_FAILURE(unblockAlarmFiles());
    receive("1234");
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(last()->m_AlarmId, 7);
    EXPECT_EQ(dayLines().size(), 1u);
    EXPECT_EQ(alarmLogLines().size(), 1u);
    EXPECT_EQ(objectLogLines("Main"), std::vector<std::string>{"Main 7"});
    EXPECT_EQ(PeekNextAlarmId(), 8);
}

TEST_F(StoredLinesTest, AHeldAlarmGetsItsLinesOnceWhenItsFileIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(blockAlarmFiles());
    // A datagram's alarm: no sender could give it again, so it is held.
    AppendAlarm(event("1234", receiver.get(), TP::Robofon));
    AppendAlarm(event("5678", receiver.get(), TP::Robofon));
    ASSERT_EQ(s().AlarmCollection.size(), 2u);
    EXPECT_TRUE(dayLines().empty()) << "no line before its file";
    EXPECT_TRUE(alarmLogLines().empty());
    EXPECT_EQ(HeldBackCount(), 2u);

    ASSERT_NO_FATAL_FAILURE(unblockAlarmFiles());
    WriteHeldBackFiles(1000);
    EXPECT_EQ(HeldBackCount(), 0u);
    ASSERT_EQ(dayLines().size(), 2u);
    EXPECT_NE(dayLines()[0].find(";Main;"), std::string::npos) << dayLines()[0];
    EXPECT_NE(dayLines()[1].find(";Hall;"), std::string::npos) << dayLines()[1];
    EXPECT_EQ(alarmLogLines().size(), 2u);
    EXPECT_EQ(objectLogLines("Main"), std::vector<std::string>{"Main 7"});
    EXPECT_EQ(objectLogLines("Hall"), std::vector<std::string>{"Hall 8"});

    // Later passes and alarms write no line twice.
    WriteHeldBackFiles(1000);
    AppendAlarm(event("9999", receiver.get(), TP::Robofon));
    EXPECT_EQ(dayLines().size(), 3u);
    EXPECT_EQ(alarmLogLines().size(), 3u);
    EXPECT_EQ(objectLogLines("Main").size(), 1u);
}

TEST_F(StoredLinesTest, AnAlarmInTheReserveIsAnsweredAndOutlivesAKillWithItsLines)
{
    ASSERT_NO_FATAL_FAILURE(blockAlarmFiles());
    ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
    const uint64_t refusedBefore = AlarmsNotStored();
    receive("1234");
    EXPECT_EQ(AlarmsNotStored(), refusedBefore) << "in the reserve: its receiver is answered";
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    const int32_t number = last()->m_FilePointer;
    EXPECT_TRUE(dayLines().empty());

    // Killed: a new start on the same folder, its alarm files still blocked.
    st.reset();
    st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
    s().AlarmDateFormat = "YYYY-MM-DD";
    s().CreateLogFile = true;
    s().AlarmLogFileName = dir.path() + "Alarm.LOG";
    InstallAlarmListViews(s());
    ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
    LoadEventStore();
    ASSERT_EQ(s().AlarmCollection.size(), 1u) << "listed again";
    EXPECT_EQ(last()->m_FilePointer, number);
    EXPECT_EQ(last()->m_AlarmCodeToStore, "1234");
    EXPECT_EQ(last()->m_AlarmId, 7);
    EXPECT_EQ(HeldBackCount(), 1u);

    ASSERT_NO_FATAL_FAILURE(unblockAlarmFiles());
    WriteHeldBackFiles(1000);
    EXPECT_EQ(stored(*last()).m_AlarmCodeToStore, "1234");
    EXPECT_EQ(dayLines().size(), 1u);
    EXPECT_EQ(alarmLogLines().size(), 1u);
    EXPECT_EQ(ReserveRecordsHeld(), 0u);

    // And once only, at the next start too.
    st.reset();
    st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
    InstallAlarmListViews(s());
    ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
    LoadEventStore();
    EXPECT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(HeldBackCount(), 0u);
    EXPECT_EQ(dayLines().size(), 1u);
}

// Someone else's file under the number of an alarm held in the reserve is no
// file of it: after a kill the alarm is listed and written again, under
// another number, and that file is left as it is.
TEST_F(StoredLinesTest, AnAlarmInTheReserveIsNotTakenForWrittenBySomeoneElsesFileUnderItsNumber)
{
    ASSERT_NO_FATAL_FAILURE(blockAlarmFiles());
    ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
    receive("1234");
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    const int32_t number = last()->m_FilePointer;
    ASSERT_NO_FATAL_FAILURE(unblockAlarmFiles());
    const std::string foreign = "Data/Events/" + EventFileName(number);
    dir.write(foreign, "someone else's");

    // Killed: a new start on the same folder.
    st.reset();
    st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
    InstallAlarmListViews(s());
    ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
    LoadEventStore();
    ASSERT_EQ(s().AlarmCollection.size(), 1u) << "listed again";
    EXPECT_EQ(HeldBackCount(), 1u);
    WriteHeldBackFiles(1000);
    EXPECT_NE(last()->m_FilePointer, number);
    EXPECT_EQ(stored(*last()).m_AlarmCodeToStore, "1234");
    EXPECT_EQ(dir.read(foreign), "someone else's");
    EXPECT_EQ(ReserveRecordsHeld(), 0u);
}

// ---- trimming -------------------------------------------------------------

class TrimTest : public PresentTest {
public:
    int archiveLines()
    {
        std::string text;
        ReadWholeFile(dir.path() + "Data/Archive.TXT", text);
        return static_cast<int>(SplitLines(text).size());
    }
    // The archiving note: the archived parts whose files are still being
    // deleted.
    std::string note() { return dir.exists("Data/Archive.TXT.pending") ? dir.read("Data/Archive.TXT.pending") : ""; }
    // Runs the loop until the deleting thread has handed back the files of
    // every part archived so far.
    bool filesDeleted()
    {
        return pumpUntil([&] { return note().empty(); });
    }
    // Count alarms at a limit of 100, while the deleting thread deletes
    // nothing.
    std::vector<std::shared_ptr<cAlarm>> presentPastTheLimitWithDeletesHeld(int count)
    {
        ArchivedFilesDeleter().HoldAfter(0);
        s().MaxAlarms = 100;
        s().MaxTestAlarms = 100;
        std::vector<std::shared_ptr<cAlarm>> all;
        for (int i = 0; i < count; ++i)
            all.push_back(present(alarm(std::to_string(i))));
        return all;
    }
};

TEST_F(TrimTest, PassStartsPastFivePercentAndCutsToTheLimit)
{
    s().MaxAlarms = 100;
    s().MaxTestAlarms = 100;
    present(alarm("T1", "10", "-1"));  // a test alarm, oldest of all
    std::vector<std::shared_ptr<cAlarm>> normals;
    for (int i = 0; i < 105; ++i)
        normals.push_back(present(alarm(std::to_string(i))));
    EXPECT_EQ(s().AlarmCollection.size(), 106u);
    EXPECT_EQ(archiveLines(), 0);

    normals.push_back(present(alarm("105")));
    EXPECT_EQ(s().AlarmCollection.size(), 101u);
    EXPECT_EQ(archiveLines(), 6);
    EXPECT_EQ(s().AlarmCollection.front()->m_IdCode, "T1");  // test alarm untouched
    EXPECT_EQ(s().AlarmCollection[1]->m_IdCode, "6");
    ASSERT_TRUE(filesDeleted());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(normals[static_cast<size_t>(i)]->m_Status, Deleted);
        EXPECT_FALSE(FileExists(EventFilePath(normals[static_cast<size_t>(i)]->m_FilePointer)));
        EXPECT_LT(unacked().findRow("K" + std::to_string(normals[static_cast<size_t>(i)]->m_FilePointer)), 0);
    }
    EXPECT_EQ(unacked().rows(), 100);
    EXPECT_EQ(acked().rows(), 1);
    EXPECT_NE(logText().find("6 " + lang(1149)), std::string::npos);
}

TEST_F(TrimTest, ZeroTestAlarmsRemovesEachAtOnce)
{
    s().MaxAlarms = 10;
    s().MaxTestAlarms = 0;
    auto t = present(alarm("T", "10", "-1"));
    EXPECT_TRUE(s().AlarmCollection.empty());
    EXPECT_EQ(t->m_Status, Deleted);
    EXPECT_EQ(acked().rows(), 0);

    s().MaxAlarms = 0;
    present(alarm("U", "10", "-1"));
    for (int i = 0; i < 20; ++i)
        present(alarm(std::to_string(i)));
    EXPECT_EQ(s().AlarmCollection.size(), 21u);  // both limits 0: nothing trimmed
}

TEST_F(TrimTest, AnAlarmThatCannotBeArchivedStaysWithItsFileUntilItCanBe)
{
    s().MaxAlarms = 10;
    s().MaxTestAlarms = 10;
    s().MaxAlarmDays = 1;
    std::vector<std::shared_ptr<cAlarm>> all;
    for (int i = 0; i < 10; ++i)
        all.push_back(present(alarm(std::to_string(i))));
    ASSERT_EQ(s().AlarmCollection.size(), 10u);
    // The archive file cannot be written: a folder stands where it belongs.
    ASSERT_TRUE(MakeDir(dir.path() + "Data/Archive.TXT"));

    all.push_back(present(alarm("10")));  // past the limit by more than 5 per cent
    EXPECT_EQ(s().AlarmCollection.size(), 11u) << "nothing leaves without its archive line";
    for (const auto& a : all) {
        EXPECT_NE(a->m_Status, Deleted) << a->m_IdCode;
        EXPECT_TRUE(FileExists(EventFilePath(a->m_FilePointer))) << a->m_IdCode;
    }
    EXPECT_EQ(unacked().rows(), 11);
    const std::string notArchived = "The alarm K" + std::to_string(all[0]->m_FilePointer) + " was not archived";
    EXPECT_NE(logText().find(notArchived), std::string::npos) << logText();
    EXPECT_EQ(logText().find(lang(1149)), std::string::npos) << "no alarm counted as removed";

    setNow(QDateTime(QDate(2030, 1, 1), QTime(0, 0, 0)));
    PurgeOldAlarms();
    EXPECT_EQ(s().AlarmCollection.size(), 11u) << "the purge by age keeps them too";

    // Once the archive can be written, the next pass archives them.
    ASSERT_TRUE(QDir(QString::fromStdString(dir.path() + "Data/Archive.TXT")).removeRecursively());
    PurgeOldAlarms();
    EXPECT_TRUE(s().AlarmCollection.empty());
    EXPECT_EQ(archiveLines(), 11);
    ASSERT_TRUE(filesDeleted());
    EXPECT_FALSE(FileExists(EventFilePath(all[0]->m_FilePointer)));
}

TEST_F(TrimTest, AlarmsThatComeWhileALongPassRunsAreTrimmedOnceItIsOver)
{
    // Limits off while 1000 alarms come, then 100: the next alarm starts a
    // pass over 901 of them, and 20 more come while it runs.
    s().MaxAlarms = 0;
    s().MaxTestAlarms = 0;
    for (int i = 0; i < 1000; ++i)
        present(alarm(std::to_string(i)));
    s().MaxAlarms = 100;
    s().MaxTestAlarms = 100;
    std::vector<std::shared_ptr<cAlarm>> late;
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < 20; ++i)
            late.push_back(present(alarm("L" + std::to_string(i))));
    });
    present(alarm("1000"));
    ASSERT_TRUE(pumpUntil([&] {
        return late.size() == 20 && s().AlarmCollection.size() == 100 &&
               logText().find("20 " + lang(1149)) != std::string::npos;
    })) << s().AlarmCollection.size()
        << " alarms";
    EXPECT_EQ(s().AlarmCollection.back(), late.back());
    EXPECT_EQ(s().AlarmCollection[0]->m_IdCode, "921");
    EXPECT_EQ(archiveLines(), 921);
    const std::string log = logText();
    EXPECT_NE(log.find("901 " + lang(1149)), std::string::npos) << log;
    EXPECT_NE(log.find("20 " + lang(1149)), std::string::npos) << log;
}

// Alarms leave by every route that archives them in passes: a new alarm
// past the limit, the purge by age, and new alarms that come while a long
// pass runs (each archives two of the oldest in its own turn). No turn of
// the loop waits on the removal of their files: those go on the thread that
// deletes them. Every alarm that left is archived once and its file is gone
// once the thread has handed the files back.
enum class LeaveBy { Trimming, Purging, NewAlarmsDuringALongPass };
struct LeaveCase {
    const char* name;
    LeaveBy by;
};
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class LeaveTest : public TrimTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveTest, NoTurnWaitsOnTheFilesOfAlarmsThatLeave)
{
    s().MaxAlarms = 0;
    s().MaxTestAlarms = 0;
    s().MaxAlarmDays = 1;
    std::vector<std::shared_ptr<cAlarm>> all;
    for (int i = 0; i < 300; ++i)
        all.push_back(present(alarm(std::to_string(i))));
    const uint64_t loopUnlinks = UnlinksOfThisThread();
    switch (GetParam().by) {
    case LeaveBy::Trimming:
        s().MaxAlarms = 100;
        s().MaxTestAlarms = 100;
        all.push_back(present(alarm("new")));
        break;
    case LeaveBy::Purging:
        advance(2 * 24 * 3600);
        all.push_back(present(alarm("new")));
        PurgeOldAlarms();
        break;
    case LeaveBy::NewAlarmsDuringALongPass:
        // A part of a few alarms a turn: the new alarms come while the pass
        // runs and are past the limit.
        SetTrimmingPartForTests(3);
        s().MaxAlarms = 100;
        s().MaxTestAlarms = 100;
        all.push_back(present(alarm("new")));
        ASSERT_TRUE(AlarmRemovalJob().Running());
        for (int i = 0; i < 20; ++i)
            all.push_back(present(alarm("during" + std::to_string(i))));
        break;
    }
    ASSERT_TRUE(pumpUntil([] { return !AlarmRemovalJob().Running(); }));
    ASSERT_TRUE(filesDeleted());
    EXPECT_EQ(UnlinksOfThisThread(), loopUnlinks) << "a turn of the loop removed files";

    std::map<std::string, int> archived;
    for (const std::string& line : SplitLines(dir.read("Data/Archive.TXT")))
        ++archived[GetField(line, 5, ";")];
    size_t left = 0;
    for (const auto& a : all) {
        if (a->m_Status != Deleted) {
            EXPECT_TRUE(FileExists(EventFilePath(a->m_FilePointer))) << a->m_IdCode;
            EXPECT_EQ(archived.count(a->m_AlarmCodeToStore), 0u) << a->m_IdCode;
            continue;
        }
        ++left;
        EXPECT_FALSE(FileExists(EventFilePath(a->m_FilePointer))) << a->m_IdCode;
        EXPECT_EQ(archived[a->m_AlarmCodeToStore], 1) << a->m_IdCode;
    }
    EXPECT_GE(left, 200u);
    EXPECT_EQ(ListFiles(dir.path() + "Data/Events/", "*.*").size(), s().AlarmCollection.size());
}

INSTANTIATE_TEST_SUITE_P(Routes, LeaveTest,
                         ::testing::Values(LeaveCase{"Trimming", LeaveBy::Trimming},
                                           LeaveCase{"Purging", LeaveBy::Purging},
                                           LeaveCase{"NewAlarmsDuringALongPass", LeaveBy::NewAlarmsDuringALongPass}),
                         [](const ::testing::TestParamInfo<LeaveCase>& i) { return std::string(i.param.name); });

// A deleting thread that got far ahead of a busy loop hands its work back a
// few batches a turn, not all in one turn; on the way each alarm past the
// limit is archived once, in the order the alarms came, the note names every
// part until its files are back, and each archived alarm's file goes.
TEST_F(TrimTest, DeletedFilesComeBackAFewBatchesATurnAndEveryAlarmLeavesOnce)
{
    const std::vector<std::shared_ptr<cAlarm>> all = presentPastTheLimitWithDeletesHeld(420);
    ASSERT_TRUE(pumpUntil([] { return !AlarmRemovalJob().Running(); }));
    size_t archived = 0;
    for (const auto& a : all)
        archived += a->m_Status == Deleted ? 1 : 0;
    ASSERT_GE(archived, 300u);
    // The thread deletes every file while the loop stands still.
    ArchivedFilesDeleter().HoldAfter(-1);
    QElapsedTimer waited;
    waited.start();
    while (ArchivedFilesDeleter().DeletedSoFar() < archived && waited.elapsed() < 120000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ArchivedFilesDeleter().DeletedSoFar(), archived);
    ASSERT_FALSE(note().empty());

    // Its batches of 32 come back over many turns.
    int turns = 0;
    while (!note().empty() && turns < 1000) {
        QCoreApplication::processEvents();
        ++turns;
    }
    EXPECT_TRUE(note().empty());
    EXPECT_GE(turns, int(archived / 32 / 2)) << "turns to hand back " << archived << " files";

    // Each archived alarm once, in the order they came, without its file;
    // the others kept with theirs.
    std::vector<std::string> codes;
    for (const std::string& line : SplitLines(dir.read("Data/Archive.TXT")))
        if (!line.empty())
            codes.push_back(GetField(line, 5, ";"));
    ASSERT_EQ(codes.size(), archived);
    for (size_t i = 0; i < all.size(); ++i) {
        const bool gone = all[i]->m_Status == Deleted;
        EXPECT_EQ(gone, i < archived) << i;
        if (i < archived) {
            EXPECT_EQ(codes[i], all[i]->m_AlarmCodeToStore) << i;
        }
        EXPECT_EQ(FileExists(EventFilePath(all[i]->m_FilePointer)), !gone) << i;
    }
    EXPECT_EQ(ListFiles(dir.path() + "Data/Events/", "*.*").size(), s().AlarmCollection.size());
}

// A flood: each turn of the loop takes in more alarms past the limit than a
// few parts' worth, so each turn hands the deleting thread several parts,
// and the thread keeps up. What it has done comes back as fast as it is
// handed over, so trimming never waits for it: the store on disk keeps its
// bound and the note its size however long the flood; once it ends every
// alarm has left once, without its file, or kept it.
TEST_F(TrimTest, AFloodTakesBackAsManyDeletedFilesAsItHandsOverAndKeepsTheStoreBound)
{
    s().MaxAlarms = 100;
    s().MaxTestAlarms = 100;
    constexpr int turns = 160;
    constexpr int perTurn = 64;  // two archived for each: four parts a turn
    const auto archivedSoFar = [](const std::vector<std::shared_ptr<cAlarm>>& alarms) {
        uint64_t n = 0;
        for (const auto& a : alarms)
            n += a->m_Status == Deleted ? 1 : 0;
        return n;
    };
    std::vector<std::shared_ptr<cAlarm>> all;
    size_t mostNoted = 0;
    size_t mostFiles = 0;
    for (int turn = 0; turn < turns; ++turn) {
        for (int i = 0; i < perTurn; ++i)
            all.push_back(present(alarm(std::to_string(turn * perTurn + i))));
        // A quick disk: the thread has deleted what it was given before the
        // loop's next turn.
        QElapsedTimer waited;
        waited.start();
        while (ArchivedFilesDeleter().DeletedSoFar() < archivedSoFar(all) && waited.elapsed() < 60000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(ArchivedFilesDeleter().DeletedSoFar(), archivedSoFar(all));
        QCoreApplication::processEvents();
        size_t noted = 0;
        for (const std::string& line : SplitLines(note()))
            noted += line.find(';') == std::string::npos ? 1 : 0;
        mostNoted = std::max(mostNoted, noted);
        mostFiles = std::max(mostFiles, ListFiles(dir.path() + "Data/Events/", "*.*").size());
    }
    EXPECT_LE(mostFiles, size_t(105 + 2 * perTurn)) << "alarm files while the flood came";
    // The note holds the names of parts done until it is written anew at
    // 4,096 of them, and the parts under way: a turn or two's.
    EXPECT_LE(mostNoted, size_t(4096 + 2 * 2 * perTurn)) << "names in the archiving note";

    ASSERT_TRUE(pumpUntil([&] { return !AlarmRemovalJob().Running() && note().empty(); }));
    std::map<std::string, int> archived;
    for (const std::string& line : SplitLines(dir.read("Data/Archive.TXT")))
        if (!line.empty())
            ++archived[GetField(line, 5, ";")];
    for (const auto& a : all) {
        const bool gone = a->m_Status == Deleted;
        ASSERT_EQ(archived[a->m_AlarmCodeToStore], gone ? 1 : 0) << a->m_IdCode;
        ASSERT_EQ(FileExists(EventFilePath(a->m_FilePointer)), !gone) << a->m_IdCode;
    }
    EXPECT_EQ(ListFiles(dir.path() + "Data/Events/", "*.*").size(), s().AlarmCollection.size());
    EXPECT_LE(s().AlarmCollection.size(), 105u + size_t(perTurn));
}

// A disk slower at removing files than the station at storing them: the
// files waiting for the deleting thread are bounded (the note names each),
// the alarms past it stay in the store meanwhile, with their files, and once
// the thread catches up the store goes back to its limit. Nothing is lost
// and nothing archived twice on the way.
TEST_F(TrimTest, FilesWaitingToBeDeletedAreBoundedAndTheStoreCatchesUp)
{
    const std::vector<std::shared_ptr<cAlarm>> all = presentPastTheLimitWithDeletesHeld(5000);
    pumpUntil([] { return !AlarmRemovalJob().Running(); }, 200);
    size_t noted = 0;
    for (const std::string& line : SplitLines(note()))
        noted += line.find(';') == std::string::npos ? 1 : 0;
    EXPECT_LE(noted, 4096u + 32u) << "files waiting for the thread";
    EXPECT_GE(noted, 4096u);
    EXPECT_GT(s().AlarmCollection.size(), 500u) << "the alarms past the bound stay";
    for (const auto& a : s().AlarmCollection)
        ASSERT_TRUE(FileExists(EventFilePath(a->m_FilePointer))) << a->m_IdCode;

    ArchivedFilesDeleter().HoldAfter(-1);
    ASSERT_TRUE(pumpUntil([&] { return !AlarmRemovalJob().Running() && note().empty(); }));
    EXPECT_LE(s().AlarmCollection.size(), 105u);
    std::map<std::string, int> archived;
    for (const std::string& line : SplitLines(dir.read("Data/Archive.TXT")))
        ++archived[GetField(line, 5, ";")];
    for (const auto& a : all)
        ASSERT_EQ(archived[a->m_AlarmCodeToStore], a->m_Status == Deleted ? 1 : 0) << a->m_IdCode;
    EXPECT_EQ(ListFiles(dir.path() + "Data/Events/", "*.*").size(), s().AlarmCollection.size());
}

// A part whose archive lines do not go in (the disk filled) while earlier
// parts' files are still being deleted: the part leaves the note again, so
// that a later part that makes the archive longer cannot pass its lines off
// as written to a start after a kill (which would delete the files of alarms
// that are still only there). The file size limit of a child process stands
// for the full disk: the note may still grow, the archive not.
TEST_F(TrimTest, APartWhoseArchiveLinesDoNotGoInLeavesTheNoteAsItWas)
{
    s().MaxAlarms = 0;
    s().MaxTestAlarms = 0;
    for (int i = 0; i < 30; ++i)
        present(alarm(std::to_string(i)));
    SetTrimmingPartForTests(3);
    ArchivedFilesDeleter().HoldAfter(0);
    s().MaxAlarms = 10;
    s().MaxTestAlarms = 10;
    present(alarm("30"));
    const auto parts = [&] {
        const std::string text = note();
        return std::count(text.begin(), text.end(), ';');
    };
    while (parts() < 2 && AlarmRemovalJob().Running())
        QCoreApplication::processEvents();
    ASSERT_TRUE(AlarmRemovalJob().Running()) << "the pass was over";
    const std::string noteBefore = note();
    const std::string archiveBefore = dir.read("Data/Archive.TXT");
    const size_t alarmsBefore = s().AlarmCollection.size();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = rlim_t(archiveBefore.size() + 10);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The slice a new alarm runs while the store is over its limit.
        AlarmRemovalJob().RunItemsNow(2);
        const bool asBefore = note() == noteBefore && dir.read("Data/Archive.TXT") == archiveBefore &&
                              s().AlarmCollection.size() == alarmsBefore;
        ::_exit(asBefore ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the note, the archive and the store are as they were";
}

// ---- the file numbers the archiving note names ------------------------------
// The next start deletes every file the note names: so long as the note may
// name a number, no new alarm's file takes it, even once the file that had it
// is gone. The fixture seeds the random numbers, so that seeding them again
// makes a new alarm draw the numbers the first alarms drew, in their order.
class NotedNumbersTest : public TrimTest {
protected:
    // The numbers the archiving note names now.
    std::set<int32_t> notedNumbers()
    {
        std::set<int32_t> numbers;
        for (const std::string& line : SplitLines(note()))
            if (!line.empty() && line.find(';') == std::string::npos)
                numbers.insert(std::stoi(line));
        return numbers;
    }
    // A new alarm after the random numbers are seeded again, passing over
    // the first Passed draws; its file number.
    int32_t numberAfterSeedingAgain(int passed)
    {
        s().Randomize(12345);
        for (int i = 0; i < passed; ++i)
            s().Rnd();
        return present(alarm("new " + std::to_string(++newAlarms)))->m_FilePointer;
    }
    bool logged(const std::string& text) { return logText().find(text) != std::string::npos; }
    int newAlarms = 0;
};

// A part whose files are partly removed (one of them the system refuses: a
// folder stands under its name) is under way when the parts done after it
// make the note be written anew: the numbers of its removed files stay kept,
// while those of the parts done are free again.
TEST_F(NotedNumbersTest, OfAPartUnderWayStayKeptWhenTheNoteIsWrittenAnew)
{
    SetNoteRewriteForTests(1);
    SetTrimmingPartForTests(3);
    s().MaxAlarms = 0;
    s().MaxTestAlarms = 0;
    std::vector<std::shared_ptr<cAlarm>> all;
    for (int i = 0; i < 12; ++i)
        all.push_back(present(alarm(std::to_string(i))));
    ArchivedFilesDeleter().HoldAfter(0);
    s().MaxAlarms = 6;
    s().MaxTestAlarms = 6;
    present(alarm("12"));  // a pass of the seven oldest, three a part
    ASSERT_TRUE(pumpUntil([] { return !AlarmRemovalJob().Running(); }));
    const std::string refused = EventFilePath(all[1]->m_FilePointer);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(refused)));
    ASSERT_TRUE(MakeDir(refused));
    ArchivedFilesDeleter().HoldAfter(-1);

    const std::set<int32_t> firstPart{all[0]->m_FilePointer, all[1]->m_FilePointer, all[2]->m_FilePointer};
    ASSERT_TRUE(pumpUntil([&] { return notedNumbers() == firstPart && logged("could not be removed"); }))
        << note() << logText();
    EXPECT_TRUE(logged(std::string("(") + std::strerror(EISDIR) + ")")) << logText();
    EXPECT_FALSE(FileExists(EventFilePath(all[0]->m_FilePointer)));
    EXPECT_FALSE(FileExists(EventFilePath(all[3]->m_FilePointer)));
    // The first three draws are the part's numbers, the fourth the first of
    // a part done.
    EXPECT_EQ(numberAfterSeedingAgain(0), all[3]->m_FilePointer);
}

// A kill left a note whose part's lines are in; two of its files were
// removed before the kill. While the start removes the third, the note
// names all three, and no new alarm takes one of their numbers.
TEST_F(NotedNumbersTest, TheNoteNamesAtAStartStayKeptWhileItsFilesGo)
{
    s().MaxAlarms = 0;
    s().MaxTestAlarms = 0;
    std::vector<std::shared_ptr<cAlarm>> all;
    for (int i = 0; i < 4; ++i)
        all.push_back(present(alarm(std::to_string(i))));
    std::string lines, numbers;
    for (int i = 0; i < 3; ++i) {
        lines += ArchiveLine(*all[size_t(i)]);
        numbers += std::to_string(all[size_t(i)]->m_FilePointer) + "\r\n";
    }
    dir.write("Data/Archive.TXT", lines);
    dir.write("Data/Archive.TXT.pending", "0;" + std::to_string(lines.size()) + "\r\n" + numbers);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(QFile::remove(QString::fromStdString(EventFilePath(all[size_t(i)]->m_FilePointer))));

    // The station started again, without the listing of Data/Events the
    // one before kept (a new process has none).
    st.reset();
    st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
    ForgetFolderListing(FolderOf(EventFilePath(0)));
    s().MaxAlarms = 0;
    s().MaxTestAlarms = 0;
    InstallAlarmListViews(s());
    ArchivedFilesDeleter().HoldAfter(0);
    LoadEventStore();
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    const int32_t number = numberAfterSeedingAgain(0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(number, all[size_t(i)]->m_FilePointer) << i;
    EXPECT_EQ(notedNumbers().size(), 3u);
}

// The note's parts are done, and the note can be neither emptied nor
// removed (a folder stands under its name): the numbers it names stay kept
// until it can be, and are free again once it is.
TEST_F(NotedNumbersTest, OfANoteThatCanBeNeitherEmptiedNorRemovedStayKeptUntilItIs)
{
    s().MaxAlarms = 0;
    s().MaxTestAlarms = 0;
    std::vector<std::shared_ptr<cAlarm>> all;
    for (int i = 0; i < 5; ++i)
        all.push_back(present(alarm(std::to_string(i))));
    ArchivedFilesDeleter().HoldAfter(0);
    s().MaxAlarms = 2;
    s().MaxTestAlarms = 2;
    present(alarm("5"));  // archives the four oldest
    ASSERT_TRUE(pumpUntil([] { return !AlarmRemovalJob().Running(); }));
    ASSERT_EQ(notedNumbers().size(), 4u);
    const std::string notePath = dir.path() + "Data/Archive.TXT.pending";
    ASSERT_TRUE(QFile::rename(QString::fromStdString(notePath), QString::fromStdString(notePath + ".aside")));
    ASSERT_TRUE(MakeDir(notePath));
    ArchivedFilesDeleter().HoldAfter(-1);
    ASSERT_TRUE(pumpUntil([&] { return logged("could not be emptied nor removed"); })) << logText();
    for (int i = 0; i < 4; ++i)
        ASSERT_FALSE(FileExists(EventFilePath(all[size_t(i)]->m_FilePointer))) << i;

    const int32_t kept = numberAfterSeedingAgain(0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(kept, all[size_t(i)]->m_FilePointer) << i;

    ASSERT_TRUE(QDir(QString::fromStdString(notePath)).removeRecursively());
    ASSERT_TRUE(pumpUntil([&] { return logged("is written again"); })) << logText();
    EXPECT_EQ(numberAfterSeedingAgain(0), all[0]->m_FilePointer) << "free once the note no longer names it";
}

// ---- an archiving note that cannot be written --------------------------------

// A folder stands where the note belongs: nothing is archived (the note must
// name the lines before they go in), the alarms stay with their files, and
// the log says why.
TEST_F(TrimTest, ANoteThatCannotBeWrittenArchivesNothingAndSaysSo)
{
    s().MaxAlarms = 0;
    s().MaxTestAlarms = 0;
    std::vector<std::shared_ptr<cAlarm>> all;
    for (int i = 0; i < 4; ++i)
        all.push_back(present(alarm(std::to_string(i))));
    ASSERT_TRUE(MakeDir(dir.path() + "Data/Archive.TXT.pending"));
    s().MaxAlarms = 2;
    s().MaxTestAlarms = 2;
    all.push_back(present(alarm("4")));
    EXPECT_EQ(s().AlarmCollection.size(), 5u);
    EXPECT_EQ(archiveLines(), 0);
    for (const auto& a : all)
        EXPECT_TRUE(FileExists(EventFilePath(a->m_FilePointer))) << a->m_IdCode;
    EXPECT_NE(logText().find("was not archived: its line could not be written: the archiving note"),
              std::string::npos)
        << logText();
}

// A kill left a note whose first part's lines are in and whose second
// part's are not; the start cannot write the note anew (it is read-only).
// The alarms of the first part are taken as archived all the same (not
// loaded again), and nothing more is archived while the note still names
// the second part: more archive lines would pass that part's off as written.
TEST_F(TrimTest, ANoteThatCannotBeWrittenAnewAtAStartTakesNothingAgainAndStopsArchiving)
{
    s().MaxAlarms = 0;
    s().MaxTestAlarms = 0;
    std::vector<std::shared_ptr<cAlarm>> all;
    for (int i = 0; i < 6; ++i)
        all.push_back(present(alarm(std::to_string(i))));
    const std::string lines = ArchiveLine(*all[0]) + ArchiveLine(*all[1]);
    const std::string size = std::to_string(lines.size());
    dir.write("Data/Archive.TXT", lines);
    const std::string written = "0;" + size + "\r\n" + std::to_string(all[0]->m_FilePointer) + "\r\n" +
                             std::to_string(all[1]->m_FilePointer) + "\r\n" + size + ";" +
                             std::to_string(lines.size() + 100) + "\r\n" +
                             std::to_string(all[2]->m_FilePointer) + "\r\n";
    const std::string notePath = dir.path() + "Data/Archive.TXT.pending";
    dir.write("Data/Archive.TXT.pending", written);
    ASSERT_EQ(::chmod(notePath.c_str(), 0444), 0);

    st.reset();
    st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
    s().MaxAlarms = 0;
    s().MaxTestAlarms = 0;
    InstallAlarmListViews(s());
    ArchivedFilesDeleter().HoldAfter(0);
    LoadEventStore();
    std::set<int32_t> loaded;
    for (const auto& a : s().AlarmCollection)
        loaded.insert(a->m_FilePointer);
    EXPECT_EQ(loaded.count(all[0]->m_FilePointer) + loaded.count(all[1]->m_FilePointer), 0u)
        << "archived before the start: not loaded again";
    EXPECT_EQ(loaded.size(), 4u);
    EXPECT_NE(logText().find("names archive lines that are not in the archive"), std::string::npos) << logText();

    // Past the limit: nothing is archived while the note names lines that
    // are not in.
    s().MaxAlarms = 2;
    s().MaxTestAlarms = 2;
    present(alarm("6"));
    EXPECT_EQ(dir.read("Data/Archive.TXT"), lines);
    EXPECT_EQ(s().AlarmCollection.size(), 5u);
    EXPECT_EQ(note(), written);

    // Writable again: the note names the first part only, and the files of
    // its alarms go.
    ASSERT_EQ(::chmod(notePath.c_str(), 0644), 0);
    ArchivedFilesDeleter().HoldAfter(-1);
    ASSERT_TRUE(pumpUntil([&] { return note().empty(); })) << note();
    EXPECT_FALSE(FileExists(EventFilePath(all[0]->m_FilePointer)));
    EXPECT_FALSE(FileExists(EventFilePath(all[1]->m_FilePointer)));
    EXPECT_TRUE(FileExists(EventFilePath(all[2]->m_FilePointer))) << "its line is not in: it stays";
}

// 1500 alarms of yesterday morning and 20 of this morning's: the purge
// takes the first ones a batch at a time.
class PurgeManyTest : public TrimTest {
protected:
    void SetUp() override
    {
        TrimTest::SetUp();
        s().MaxAlarmDays = 1;
        for (int i = 0; i < 1500; ++i)
            aged.push_back(present(alarm("O" + std::to_string(i))));
        advance(3600);
        for (int i = 0; i < 20; ++i)
            young.push_back(present(alarm("Y" + std::to_string(i))));
        for (const auto& a : aged)
            expected += ArchiveLine(*a);
        setNow(QDateTime(QDate(2024, 3, 16), QTime(10, 30)));
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }
    std::vector<std::shared_ptr<cAlarm>> aged, young;
    std::string expected;  // the archive lines of one go over the collection
};

TEST_F(PurgeManyTest, GoesOnBetweenOtherEventsWithTheResultOfOneGo)
{
    bool servedBetween = false;
    QTimer::singleShot(0, [&] { servedBetween = s().AlarmCollection.size() > young.size(); });
    PurgeOldAlarms();
    ASSERT_TRUE(pumpUntil([&] {
        return s().AlarmCollection.size() == young.size() && count(logText(), lang(1150)) > 0 && note().empty();
    }));
    EXPECT_TRUE(servedBetween) << "the purge held the loop to its end";
    EXPECT_EQ(dir.read("Data/Archive.TXT"), expected);
    EXPECT_EQ(s().AlarmCollection.alarms(), young);
    for (const auto& a : aged) {
        ASSERT_EQ(a->m_Status, Deleted);
        ASSERT_FALSE(FileExists(EventFilePath(a->m_FilePointer)));
        ASSERT_LT(unacked().findRow("K" + std::to_string(a->m_FilePointer)), 0);
    }
    EXPECT_EQ(unacked().rows(), 20);
    const std::string log = logText();
    EXPECT_EQ(count(log, lang(1150)), 1u) << log;
    EXPECT_EQ(count(log, "1500 " + lang(1150)), 1u) << log;
}

// The choice of the aged alarms looks at one alarm a turn; between its turns
// alarms leave and come.
enum class Meanwhile { NextToLookAtLeaves, OldestLeaveAndNewCome };
struct ChoiceCase {
    const char* name;
    Meanwhile meanwhile;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class PurgeChoiceTest : public PurgeManyTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(PurgeChoiceTest, ChoosesWhatOneWalkAtItsStartWouldChoose)
{
    SetAgedAlarmChoiceForTests(1);
    std::map<std::string, int> archived;  // an aged alarm's archive line: times written
    for (const auto& a : aged)
        archived[ArchiveLine(*a)] = 0;
    std::vector<std::shared_ptr<cAlarm>> later;
    int turns = 0;
    QTimer between;
    between.setInterval(0);
    QObject::connect(&between, &QTimer::timeout, [&] {
        IndexedAlarmCollection& all = s().AlarmCollection;
        ++turns;
        if (GetParam().meanwhile == Meanwhile::NextToLookAtLeaves) {
            // After the first turn the choice is to look at the second
            // alarm: it leaves with those around it.
            if (turns == 1)
                ArchiveAlarmsByOperator({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        } else if (turns % 50 == 0 && !all.empty() && all.front()->m_IdCode[0] == 'O') {
            // The oldest alarm leaves (every position behind it moves), a
            // new one comes.
            ArchiveAlarmsByOperator({0});
            later.push_back(present(alarm("N" + std::to_string(turns))));
        }
    });
    between.start();
    PurgeOldAlarms();
    const bool over = pumpUntil([&] { return count(logText(), lang(1150)) > 0 && note().empty(); });
    between.stop();
    SetAgedAlarmChoiceForTests(0);
    ASSERT_TRUE(over);
    ASSERT_GT(turns, 100) << "the choice was made in one go";

    // Every aged alarm was archived once, by the operator or the purge; the
    // young alarms and those that came stay.
    for (const std::string& line : SplitLines(dir.read("Data/Archive.TXT")))
        if (auto at = archived.find(line + "\r\n"); at != archived.end())
            ++at->second;
    for (const auto& [line, times] : archived)
        ASSERT_EQ(times, 1) << line;
    std::vector<std::shared_ptr<cAlarm>> staying = young;
    staying.insert(staying.end(), later.begin(), later.end());
    EXPECT_EQ(s().AlarmCollection.alarms(), staying);
}

INSTANTIATE_TEST_SUITE_P(Meanwhile, PurgeChoiceTest,
                         ::testing::Values(ChoiceCase{"NextToLookAtLeaves", Meanwhile::NextToLookAtLeaves},
                                           ChoiceCase{"OldestLeaveAndNewCome", Meanwhile::OldestLeaveAndNewCome}),
                         [](const ::testing::TestParamInfo<ChoiceCase>& i) { return std::string(i.param.name); });

TEST_F(PurgeManyTest, StoppedWhileChoosingItArchivesNothingAndTheNextPurgeTakesThemAll)
{
    // The choice writes nothing: a stop (or a kill) while it runs leaves
    // the store as it was before the purge.
    SetAgedAlarmChoiceForTests(1);
    bool stopped = false;
    QTimer::singleShot(0, [&] {
        StopSlicedJobs();
        stopped = true;
    });
    PurgeOldAlarms();
    const bool ended = pumpUntil([&] { return stopped; });
    SetAgedAlarmChoiceForTests(0);
    ASSERT_TRUE(ended);
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(s().AlarmCollection.size(), aged.size() + young.size());
    EXPECT_FALSE(dir.exists("Data/Archive.TXT"));
    EXPECT_EQ(count(logText(), lang(1150)), 0u);

    PurgeOldAlarms();
    ASSERT_TRUE(pumpUntil([&] { return count(logText(), lang(1150)) > 0 && note().empty(); }));
    EXPECT_EQ(dir.read("Data/Archive.TXT"), expected);
    EXPECT_EQ(s().AlarmCollection.alarms(), young);
}

TEST_F(PurgeManyTest, StoppedBetweenTwoBatchesItCountsWhatWentAndTheNextStartTakesTheRest)
{
    // The shut-down ends every long job between two of its slices.
    bool stopped = false;
    QTimer::singleShot(0, [&] {
        StopSlicedJobs();
        stopped = true;
    });
    PurgeOldAlarms();
    ASSERT_TRUE(pumpUntil([&] { return stopped; }));
    const size_t gone = aged.size() + young.size() - s().AlarmCollection.size();
    ASSERT_GT(gone, 0u);
    ASSERT_LT(gone, aged.size()) << "the purge was over before the stop";
    EXPECT_EQ(dir.read("Data/Archive.TXT"), expected.substr(0, dir.read("Data/Archive.TXT").size()));
    EXPECT_EQ(count(dir.read("Data/Archive.TXT"), "\n"), gone);
    EXPECT_EQ(count(logText(), std::to_string(gone) + " " + lang(1150)), 1u) << logText();
    for (size_t i = gone; i < aged.size(); ++i)
        ASSERT_TRUE(FileExists(EventFilePath(aged[i]->m_FilePointer))) << i;

    // The next start archives the rest after it loads the alarms, by
    // trimming's pass.
    st.reset();
    st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
    s().MaxAlarmDays = 1;
    InstallAlarmListViews(s());
    LoadEventStore();
    EXPECT_EQ(s().AlarmCollection.size(), young.size());
    ASSERT_TRUE(pumpUntil([&] { return !AlarmRemovalJob().Running() && note().empty(); }));
    std::vector<std::string> archived = SplitLines(dir.read("Data/Archive.TXT"));
    std::vector<std::string> wanted = SplitLines(expected);
    std::sort(archived.begin(), archived.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(archived, wanted) << "every aged alarm archived once";
}

// A trimming pass of one batch ended while the files of the parts it has
// archived are being deleted, by a stop or by a kill (the data folder as a
// kill leaves it), and the station started again on what was left: every
// alarm is either archived once or back with its file, none both and none
// lost.
enum class FilesGone { None, OneOfTheFirstPart, TheFirstPartAndOneOfTheNext, TheFirstPartAndItsNumbersTaken };
struct CutCase {
    const char* name;
    bool killed;
    // What the deleting thread has done when the pass is ended, with three
    // parts archived.
    FilesGone gone;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class TrimCutTest : public TrimTest, public ::testing::WithParamInterface<CutCase> {
protected:
    // What the archiving note names: parts, alarm files (those of the
    // first part apart), and how many of those files are still there.
    struct Noted {
        size_t parts = 0;
        size_t files = 0;
        size_t firstPartFiles = 0;
        size_t left = 0;
    };
    Noted noted()
    {
        Noted n;
        for (const std::string& line : SplitLines(note())) {
            if (line.find(';') != std::string::npos) {
                ++n.parts;
            } else {
                ++n.files;
                n.firstPartFiles += n.parts == 1 ? 1 : 0;
                n.left += FileExists(EventFilePath(std::stoi(line))) ? 1 : 0;
            }
        }
        return n;
    }
};

TEST_P(TrimCutTest, EveryAlarmIsArchivedOnceOrBackWithItsFile)
{
    const CutCase& c = GetParam();
    s().MaxAlarms = 0;
    s().MaxTestAlarms = 0;
    std::vector<std::string> codes;
    for (int i = 0; i < 30; ++i)
        codes.push_back(present(alarm(std::to_string(i)))->m_AlarmCodeToStore);
    // A few alarms a turn: the pass of 21 alarms (one batch) takes many
    // parts; the deleting thread deletes nothing until it is let.
    SetTrimmingPartForTests(3);
    ArchivedFilesDeleter().HoldAfter(0);
    s().MaxAlarms = 10;
    s().MaxTestAlarms = 10;
    codes.push_back(present(alarm("30"))->m_AlarmCodeToStore);
    while (noted().parts < 3 && AlarmRemovalJob().Running())
        QCoreApplication::processEvents();
    ASSERT_TRUE(AlarmRemovalJob().Running()) << "the pass was over";
    // The loop stands still while the thread deletes what it is let.
    const Noted before = noted();
    const size_t allowed = c.gone == FilesGone::None                             ? 0
                           : c.gone == FilesGone::OneOfTheFirstPart              ? 1
                           : c.gone == FilesGone::TheFirstPartAndItsNumbersTaken ? before.firstPartFiles
                                                                                 : before.firstPartFiles + 1;
    ArchivedFilesDeleter().HoldAfter(int64_t(allowed));
    QElapsedTimer waited;
    waited.start();
    while (ArchivedFilesDeleter().DeletedSoFar() < allowed && waited.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Noted n = noted();
    ASSERT_EQ(n.left, n.files - allowed) << n.parts << " parts noted";
    ASSERT_LT(archiveLines(), 21) << "the pass was over";
    if (c.gone == FilesGone::TheFirstPartAndItsNumbersTaken) {
        // The first part's files handed back while the note still names
        // them; new alarms then draw the numbers the oldest alarms had.
        for (int turn = 0; turn < 50; ++turn) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        s().Randomize(12345);
        for (int i = 100; i < 103; ++i)
            codes.push_back(present(alarm(std::to_string(i)))->m_AlarmCodeToStore);
        n = noted();
    }

    std::string folder = dir.path();
    QTemporaryDir left;
    if (c.killed) {
        // What the disk holds at this moment is what a kill leaves.
        folder = left.path().toStdString() + "/";
        std::filesystem::copy(dir.path(), folder, std::filesystem::copy_options::recursive);
        st.reset();
    } else {
        // The stop does not wait for the files: the note names those left.
        StopSlicedJobs();
        st.reset();
        EXPECT_NE(note(), "");
    }
    st = std::make_unique<ScopedStation>(folder, sourceDir() + "resources/");
    InstallAlarmListViews(s());
    LoadEventStore();
    // The files of the alarms archived before go on the deleting thread.
    EXPECT_TRUE(pumpUntil([&] {
        std::string left;
        ReadWholeFile(folder + "Data/Archive.TXT.pending", left);
        return ListFiles(folder + "Data/Events/", "*.*").size() == s().AlarmCollection.size() && left.empty();
    }));
    CloseArchivingNote();

    std::map<std::string, int> seen;
    std::string archive;
    ReadWholeFile(folder + "Data/Archive.TXT", archive);
    for (const std::string& line : SplitLines(archive))
        ++seen[GetField(line, 5, ";")];
    for (const auto& a : s().AlarmCollection) {
        ++seen[a->m_AlarmCodeToStore];
        EXPECT_TRUE(FileExists(EventFilePath(a->m_FilePointer))) << a->m_AlarmCodeToStore;
    }
    EXPECT_EQ(seen.size(), codes.size());
    for (const std::string& code : codes)
        EXPECT_EQ(seen[code], 1) << code;
    if (c.gone != FilesGone::TheFirstPartAndItsNumbersTaken) {
        EXPECT_GT(s().AlarmCollection.size(), 10u) << "the pass was cut";
    }
    EXPECT_EQ(ListFiles(folder + "Data/Events/", "*.*").size(), s().AlarmCollection.size()) << "no file left over";
    EXPECT_FALSE(FileExists(folder + "Data/Archive.TXT.pending"));
}

INSTANTIATE_TEST_SUITE_P(Endings, TrimCutTest,
                         ::testing::Values(CutCase{"StoppedWithPartsWaiting", false, FilesGone::None},
                                           CutCase{"StoppedWhileAPartsFilesGo", false, FilesGone::OneOfTheFirstPart},
                                           CutCase{"KilledWithPartsWaiting", true, FilesGone::None},
                                           CutCase{"KilledWhileAPartsFilesGo", true, FilesGone::OneOfTheFirstPart},
                                           CutCase{"KilledWhileALaterPartsFilesGo", true,
                                                   FilesGone::TheFirstPartAndOneOfTheNext},
                                           CutCase{"StoppedAfterAPartsNumbersWereTaken", false,
                                                   FilesGone::TheFirstPartAndItsNumbersTaken},
                                           CutCase{"KilledAfterAPartsNumbersWereTaken", true,
                                                   FilesGone::TheFirstPartAndItsNumbersTaken}),
                         [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.name); });

// Someone else moves, replaces or removes the archive file between two
// trimming passes: the next pass's lines go to the file under the name
// (found ignoring case), and the archiving note gives that file's sizes.
struct ArchiveTakenCase {
    const char* name;
    std::string movedTo;   // where the archive goes ("" removed)
    std::string replacement;  // what is then put under the name ("" nothing)
    std::string underName;    // the file the next lines belong to
    bool keepsFirstLines;     // that file holds the first pass's lines
};
void PrintTo(const ArchiveTakenCase& c, std::ostream* os) { *os << c.name; }

class ArchiveTakenTest : public TrimTest, public ::testing::WithParamInterface<ArchiveTakenCase> {};

TEST_P(ArchiveTakenTest, TheNextPassWritesUnderTheName)
{
    const ArchiveTakenCase& c = GetParam();
    // Limits off while alarms come, then on: the next alarm starts a pass.
    const auto pass = [&](int first, int count) {
        s().MaxAlarms = 0;
        s().MaxTestAlarms = 0;
        for (int i = first; i < first + count - 1; ++i)
            present(alarm(std::to_string(i)));
        s().MaxAlarms = 10;
        s().MaxTestAlarms = 10;
        present(alarm(std::to_string(first + count - 1)));
    };
    pass(0, 31);
    ASSERT_TRUE(pumpUntil([&] { return !AlarmRemovalJob().Running() && note().empty(); }));
    const std::string firstLines = dir.read("Data/Archive.TXT");
    ASSERT_EQ(SplitLines(firstLines).size(), 21u);

    // Someone else, not through the station.
    const std::filesystem::path archive = dir.path() + "Data/Archive.TXT";
    if (c.movedTo.empty())
        std::filesystem::remove(archive);
    else
        std::filesystem::rename(archive, dir.path() + c.movedTo);
    if (!c.replacement.empty()) {
        dir.write("Data/replacement.tmp", c.replacement);
        std::filesystem::rename(dir.path() + "Data/replacement.tmp", archive);
    }
    const std::string before = c.keepsFirstLines ? firstLines : c.replacement;

    // A few alarms a turn: the note of the pass's first part is seen.
    SetTrimmingPartForTests(3);
    pass(100, 21);
    ASSERT_TRUE(AlarmRemovalJob().Running()) << "the pass was over at once";
    const std::vector<std::string> note = SplitLines(dir.read("Data/Archive.TXT.pending"));
    ASSERT_GE(note.size(), 2u);
    const std::string now = dir.read(c.underName);
    EXPECT_EQ(note[0], std::to_string(before.size()) + ";" + std::to_string(now.size()));
    EXPECT_EQ(now.substr(0, before.size()), before);
    EXPECT_EQ(SplitLines(now.substr(before.size())).size(), note.size() - 1) << "the part's lines, under the name";

    ASSERT_TRUE(pumpUntil([] { return !AlarmRemovalJob().Running(); }));
    const std::string all = dir.read(c.underName);
    ASSERT_EQ(all.substr(0, before.size()), before);
    // Every alarm is archived once or still there.
    std::map<std::string, int> seen;
    for (const std::string& line : SplitLines(firstLines + all.substr(before.size())))
        ++seen[GetField(line, 5, ";")];
    for (const auto& a : s().AlarmCollection)
        ++seen[a->m_AlarmCodeToStore];
    EXPECT_EQ(seen.size(), 52u);
    for (const auto& [code, times] : seen)
        EXPECT_EQ(times, 1) << code;
    if (!c.movedTo.empty() && c.movedTo != c.underName) {
        EXPECT_EQ(dir.read(c.movedTo), firstLines) << "nothing more went to the file moved away";
    }
    if (c.underName != "Data/Archive.TXT") {
        EXPECT_FALSE(std::filesystem::exists(archive)) << "no second archive beside the one in other letters";
    }
}

INSTANTIATE_TEST_SUITE_P(
    SomeoneElse, ArchiveTakenTest,
    ::testing::Values(ArchiveTakenCase{"Moved", "Data/Archive.old", "", "Data/Archive.TXT", false},
                      ArchiveTakenCase{"Replaced", "Data/Archive.old", "someone else's line\r\n", "Data/Archive.TXT", false},
                      ArchiveTakenCase{"Removed", "", "", "Data/Archive.TXT", false},
                      ArchiveTakenCase{"RenamedInOtherLetters", "Data/archive.txt", "", "Data/archive.txt", true}),
    [](const ::testing::TestParamInfo<ArchiveTakenCase>& i) { return std::string(i.param.name); });

TEST_F(TrimTest, PurgeByArrivalAge)
{
    s().MaxAlarmDays = 1;
    auto a = alarm("old");
    a->m_ArrivedTime = DateSerial(2024, 3, 14) + TimeSerial(0, 0, 10);
    auto b = alarm("young");
    b->m_ArrivedTime = DateSerial(2024, 3, 14) + TimeSerial(0, 1, 0);
    present(a);
    present(b);
    setNow(QDateTime(QDate(2024, 3, 15), QTime(0, 0, 30)));
    PurgeOldAlarms();
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(s().AlarmCollection[0], b);
    EXPECT_EQ(archiveLines(), 1);
    EXPECT_NE(logText().find("1 " + lang(1150)), std::string::npos);
}

} // namespace
} // namespace orvane::test
