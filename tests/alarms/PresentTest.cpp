// Presentation of a new alarm: repeats of active alarms along a timeline,
// the final status, storing, type and object logs, guarded steps.
#include "PresentFixture.h"

#include "alarms/store/RoomState.h"

namespace orvane::test {
namespace {

// ---- repeat detection -------------------------------------------------

struct RepeatCase {
    const char* name;
    // Alters the two alarms before either is presented; without a change they would be a repeat.
    std::function<void(cAlarm& earlier, cAlarm& next)> change;
    bool repeated;
};

// GoogleTest finds this by its argument type and prints the name instead of the bytes of the
// struct.
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

// PresentTest is already a test fixture, so the parameter comes in through the interface class
// instead of TestWithParam.
class RepeatTest : public PresentTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatTest, Detection)
{
    auto e = alarm("1234");
    auto n = alarm("1234");
    GetParam().change(*e, *n);
    // The order matters: a repeat is looked for among alarms already presented, so the earlier one
    // must go in first.
    present(e);
    present(n);
    EXPECT_EQ(n->m_Repeated != 0, GetParam().repeated);
    if (GetParam().repeated) {
        // The earlier alarm is stored again and its row refreshed.
        EXPECT_EQ(unacked().icon(unacked().findRow(e->m_ListItem)), AlarmRowIcon(e->m_Status, false));
        // An alarm that arrives closed is listed among the acknowledged ones, so its row must be
        // looked up there.
        AlarmListModel& list = n->m_Status == Closed ? acked() : unacked();
        EXPECT_EQ(list.icon(list.findRow(n->m_ListItem)), AlarmRowIcon(n->m_Status, true));
    }
}

// An earlier alarm counts while it is New or WaitingForResetCommented, but not once Closed or
// Reset. Type code, protocol and translation must agree; text and priority need not. The ID code
// may match the earlier alarm's own or its reset code, but an empty one does not match an empty
// reset code. With m_ZeroTrim set, 001234 equals 1234.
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
            // alarm() makes Robofon alarms, so both have to be turned into SIA ones, here agreeing
            // in code and address.
            for (cAlarm* a : {&e, &n}) { a->m_TranslationNumberToUse = TP::SIA; a->m_SIADataCode = "BA"; a->m_SIAAddress = "3"; } }, true},
        RepeatCase{"SiaOtherAddress", [](cAlarm& e, cAlarm& n) {
            for (cAlarm* a : {&e, &n}) { a->m_TranslationNumberToUse = TP::SIA; a->m_SIADataCode = "BA"; }
            // The code BA is the same on both sides, so address 3 against 5 alone prevents the
            // match.
            e.m_SIAAddress = "3"; n.m_SIAAddress = "5"; }, false},
        RepeatCase{"ContactIdOtherAddress", [](cAlarm& e, cAlarm& n) {
            // Only the new alarm becomes ContactID; the earlier one stays Robofon, so the pair
            // differs in kind as well as in address.
            n.m_TranslationNumberToUse = TP::ContactID; e.m_SIAAddress = "Zone 1"; n.m_SIAAddress = "Zone 2"; }, false},
        RepeatCase{"OtherKindsNeedNoAddress", [](cAlarm& e, cAlarm& n) { e.m_SIAAddress = "1"; n.m_SIAAddress = "2"; }, true},
        RepeatCase{"ConfirmationSmsNeverRepeats", [](cAlarm&, cAlarm& n) { n.m_IsAConfirmationSMS = true; }, false},
        RepeatCase{"ArrivingClosedStillMarked", [](cAlarm&, cAlarm& n) { n.m_Status = Closed; }, true}),
    [](const ::testing::TestParamInfo<RepeatCase>& i) { return std::string(i.param.name); });

TEST_F(PresentTest, RepeatsAlongATimelineCloseWithinTheWindow)
{
    // The window runs from the latest repeat left open, not from those closed at once. At 59 the
    // first alarm is 59 seconds old, so the repeat closes; at 70 it is too old, so the repeat
    // stays New and starts a new window. That one covers 100, but at 135 it is 65 seconds old,
    // although a closed repeat came only 35 seconds before.
    s().AutoAckRepeatedEvents = 60;
    auto first = present(alarm("1234"));
    struct Step {
        int at;  // seconds after 10:00:00
        int16_t status;
    } steps[] = {{30, Closed}, {59, Closed}, {70, New}, {100, Closed}, {135, New}};
    for (const Step& st : steps) {
        // Each time is set from 10:00:00 rather than added to the last step, so the values of at
        // do not add up.
        setNow(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)).addSecs(st.at));
        auto r = present(alarm("1234"));
        EXPECT_TRUE(r->m_Repeated) << st.at;
        EXPECT_EQ(r->m_Status, st.status) << st.at;
        if (st.status == Closed) {
            // A repeat closed on arrival is acknowledged at that same moment.
            EXPECT_EQ(r->m_AckedTime, Now());
        }
    }
    // Closing the repeats leaves the alarm they repeat open for the operator.
    EXPECT_EQ(first->m_Status, New);
}

// Here no window is set: even a repeat one second later is marked but stays New.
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
    // Leading blanks are allowed before -1, but the whole number has to match: -10 merely begins
    // the same way and stays New.
    struct Row {
        const char* prio;
        int16_t status;
    } rows[] = {{"-1", Closed}, {"  -1", Closed}, {"-10", New}, {"x", New}};
    int n = 0;
    for (const Row& r : rows) {
        // A new ID code for each row keeps the rows from being repeats of one another.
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
    // Switched on between the two alarms: the first stays in the list it was given, and only the
    // second goes to the acknowledged ones, which leaves one row in each.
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
    // An empty status is replaced by the note alone, without a leading blank; a status already
    // there keeps its text and gets the note after one blank.
    EXPECT_EQ(a->m_SIAStatus, lang(1097));
    auto b = alarm("2");
    b->m_MessageIsFollowedBySpeech = true;
    b->m_SIAStatus = "New event";
    present(b);
    EXPECT_EQ(b->m_SIAStatus, "New event " + lang(1097));
}

TEST_F(PresentTest, ClientListsWithNumberZeroAndWritesNoFile)
{
    // A network client stores nothing itself, so the alarm gets no number of its own: the pointer
    // stays 0 and the row's key is K0.
    s().IsNetworkClient = true;
    auto a = present(alarm("1"));
    EXPECT_EQ(a->m_FilePointer, 0);
    EXPECT_EQ(unacked().key(0), "K0");
    EXPECT_TRUE(ListFiles(dir.path() + "Data/Events", "*").empty());
}

TEST_F(PresentTest, SelectionOnlyForActiveAlarmsWhenShownAutomatically)
{
    // A local list is used because watchStoring() would also switch Menu_Show_TabAutomatic on, and
    // the first alarm needs it off.
    std::vector<std::string> selected;
    s().SelectNewAlarmRow = [&](const std::string& key) { selected.push_back(key); };
    present(alarm("1"));
    EXPECT_TRUE(selected.empty());
    s().Menu_Show_TabAutomatic = true;
    auto a = present(alarm("2"));
    // Priority -1 closes this alarm on arrival, so it must not take the selection from the one
    // before it.
    present(alarm("3", "10", "-1"));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], a->m_ListItem);
}

// ---- type and object logs ----------------------------------------------

TEST_F(PresentTest, TypeLogOneFilePerSecondAndType)
{
    s().CreateTypeLogFiles = true;
    auto a = alarm("1234", "10");
    // The sender's time lies on the day before. It appears in the log line, while the file is
    // named for 10:00:00 on the 15th, when the alarm is presented.
    a->m_TimeStamp = DateSerial(2024, 3, 14) + TimeSerial(23, 59, 58);
    present(a);
    present(alarm("5678", "10"));
    // One second later the same type gets a second file; the two alarms before share the first.
    advance(1);
    present(alarm("5678", "10"));
    const auto files = ListFiles(dir.path() + "LogFiles/Site/10", "*");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "20240315_100000.LOG");
    // Both lines stand in order of presentation, each with its own time stamp; the last field is
    // the ID code followed by the type code, 1234 and 10 giving 123410.
    EXPECT_EQ(dir.read("LogFiles/Site/10/20240315_100000.LOG"),
              "24-03-14;23:59:58;Robofon;2;Object 1234;Type 10;123410\r\n"
              "24-03-15;10:00:00;Robofon;2;Object 5678;Type 10;567810\r\n");
}

TEST_F(PresentTest, TypeLogOfReceivedCodeThatWouldLeaveTheFolder)
{
    s().CreateTypeLogFiles = true;
    // As a folder name this type code would lead from LogFiles/Site/.. back to LogFiles, which is
    // why the next check looks for the log there.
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
        // The block ends the object's life before the results are examined, so the forced number
        // concerns this one alarm.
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
    // Reading the file back proves that a whole alarm was written under the new number, not just
    // that a file exists.
    ASSERT_GT(stored.ReadFromDisk(bytes, 1), 0);
    EXPECT_EQ(stored.m_IdCode, "1234");
    // The foreign file and the alarm's own: the first attempt left no third file.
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
    // The same seed is set twice: first to learn which two numbers come next, then so that the
    // next alarm draws those very numbers.
    s().Randomize(4711);
    // Must repeat the station's own way of drawing a number; otherwise the files put there would
    // not stand in the alarm's way.
    const int32_t first = CLng(s().Rnd() * 9999999.0);
    const int32_t second = CLng(s().Rnd() * 9999999.0);
    s().Randomize(4711);
    // Small letters make the names differ from the station's spelling, so a check that minds case
    // would miss them.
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
    // Three alarms from the start, two foreign files and the new alarm make six; the pattern finds
    // the small-letter names as well.
    EXPECT_EQ(ListFiles(dir.path() + "Data/Events", "A???????.EVE").size(), 6u);
    // Once the folder is read again the second file is known: its name is
    // never tried.
    EXPECT_EQ(logText().find(EventFileName(second)), std::string::npos);
}

TEST_F(PresentTest, ObjectLogNamedBySafeFileName)
{
    s().CreateObjectLogFiles = true;
    // The format shapes the line only. The file's name comes from the translated ID code, whose
    // "/" and ":" become underscores, while the line keeps them.
    s().ObjectLogFileFormat = "[Date] [TrIDCode] [TrTypeCode]";
    auto a = alarm("1");
    a->m_TranslatedIDCode = "Shop/Main:1";
    present(a);
    EXPECT_EQ(dir.read("LogFiles/Objects/Shop_Main_1.LOG"), "2024-03-15 Shop/Main:1 Type 10\r\n");
}

TEST_F(PresentTest, SafeFileNameReplacesItsCharacters)
{
    // Each of the 26 characters between a and b becomes one underscore, so the length stays the
    // same.
    EXPECT_EQ(SafeFileName("a!\"#@$%&/=?+\\`{[]}^~'*;-:<>b"), "a" + std::string(26, '_') + "b");
    EXPECT_EQ(SafeFileName(std::string("\xBD\xA7\xA3\xA4\xB4\xA8")), "______");
    // Bar, dot and blank are left as they are.
    EXPECT_EQ(SafeFileName("a|b. c"), "a|b. c");
    // What a sender sent may hold control characters: a name of a log file
    // holds none.
    EXPECT_EQ(SafeFileName("Gate\r\nHall\x01\x7F"), "Gate__Hall__");
}

TEST_F(PresentTest, FailingLogStepIsLoggedAndLaterStepsStillRun)
{
    s().CreateObjectLogFiles = true;
    // A plain file under the folder's name makes every object log write fail, while the other
    // files can still be written.
    dir.write("LogFiles/Objects", "a file where the folder should be");
    std::vector<std::string> selected;
    s().Menu_Show_TabAutomatic = true;
    s().SelectNewAlarmRow = [&](const std::string& key) { selected.push_back(key); };
    auto a = present(alarm("1"));
    present(alarm("2"));
    EXPECT_EQ(s().AlarmCollection.size(), 2u);
    EXPECT_EQ(selected.size(), 2u);
    // The refreshed numbers, like the two selections, show that the steps after the failed log
    // were still carried out.
    EXPECT_TRUE(s().RefreshListNumbers);
    EXPECT_EQ(stored(*a).m_IdCode, "1");
    const std::string log = logText();
    const size_t first = log.find("Could not write the object log");
    ASSERT_NE(first, std::string::npos);
    // Two alarms failed to log, but the message stands there once: a run of failures counts as one
    // episode.
    EXPECT_EQ(log.find("Could not write the object log", first + 1), std::string::npos);

    // A line written ends the episode: the next failure is said again.
    ASSERT_TRUE(DeleteFile(dir.path() + "LogFiles/Objects"));
    present(alarm("3"));
    ASSERT_FALSE(ListFiles(dir.path() + "LogFiles/Objects", "*").empty()) << "the object log written";
    // The folder now holds a log, so it is moved aside to free its name for the file that blocks
    // it again.
    ASSERT_TRUE(RenameFile(dir.path() + "LogFiles/Objects", dir.path() + "LogFiles/Written"));
    dir.write("LogFiles/Objects", "in the way again");
    present(alarm("4"));
    const std::string again = logText();
    // Searching from behind the first message finds only one written for the new episode.
    const size_t second = again.find("Could not write the object log", first + 1);
    EXPECT_NE(second, std::string::npos) << "a new episode is said";
}

TEST_F(PresentTest, AlarmThatCannotBeStoredLeavesNothingBehindAndTheEpisodeIsToldOnce)
{
    // A source that is told and gives the alarm again (a receiver's NAK).
    EventCircumstances refused;
    refused.mayBeRefused = true;
    watchStoring();
    // An ASSERT inside the helper leaves only the helper, so the wrapper is needed to stop the
    // test when blocking fails.
    ASSERT_NO_FATAL_FAILURE(blockAlarmFiles());

    // Calls PresentAlarm directly, because present() passes no circumstances and the alarm would
    // not count as one that may be refused.
    for (const char* id : {"1", "2", "3"})
        PresentAlarm(alarm(id), refused);
    EXPECT_EQ(AlarmRoomNotice().refused, 3u) << "the operator's count";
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
    // The refused alarm had the same codes; had it stayed in the collection, this one would be
    // marked as its repeat.
    EXPECT_EQ(again->m_Repeated, 0);
    EXPECT_EQ(ListFiles(dir.path() + "Data/Events", "*.eve").size(), 2u);
    EXPECT_EQ(told.size(), 1u);
    ASSERT_EQ(episodes.size(), 2u) << "its end told once";
    EXPECT_FALSE(episodes[1].first);
    // The end of the episode carries the count of its refusals, three here, in the text that also
    // goes to the system log.
    EXPECT_EQ(episodes[1].second, "New alarms are stored again in '" + dir.path() +
                                      "Data/Events' (3 alarms were refused to their senders meanwhile)");
    EXPECT_NE(logText().find(episodes[1].second), std::string::npos);
}

TEST_F(PresentTest, AlarmThatCannotBeStoredNowIsListedForwardedAndWrittenOnceStoringWorks)
{
    // A source that cannot give it again (a datagram): the alarm is kept.
    watchStoring();
    std::vector<std::string> paged;
    // Stands in for the paging link: it notes the code and marks the alarm as sent, so the test
    // can see forwarding happen without a file.
    SetPagingLinkForwarder([&](cAlarm& a) {
        paged.push_back(a.m_AlarmCodeToStore);
        a.m_SentToNimbus = VbTrue;
    });
    ASSERT_NO_FATAL_FAILURE(blockAlarmFiles());

    std::vector<std::shared_ptr<cAlarm>> held;
    for (int i = 1; i <= 3; ++i) {
        auto a = alarm(std::to_string(i));
        // The IDs run from 41 to 43 so that the messages below can be matched to their alarms.
        a->m_AlarmId = 40 + i;
        a->m_PortDescription = "Text lines";
        held.push_back(present(a));
    }
    // The forwarder refers to the local list, so it must be taken out before that list goes out of
    // scope.
    SetPagingLinkForwarder({});
    EXPECT_EQ(AlarmRoomNotice().refused, 0u) << "nothing refused";
    EXPECT_EQ(s().AlarmCollection.size(), 3u);
    EXPECT_EQ(unacked().rowCount(), 3);
    EXPECT_EQ(selected.size(), 3u);
    EXPECT_EQ(paged, (std::vector<std::string>{"110", "210", "310"})) << "forwarded as it is held";
    ASSERT_EQ(told.size(), 3u) << "one line per held alarm";
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(told[size_t(i)].first);
        // For i = 0 this expects alarm 41 '110': ID code 1 followed by type code 10.
        EXPECT_NE(told[size_t(i)].second.find("alarm " + std::to_string(41 + i) + " '" + std::to_string(i + 1) +
                                              "10' from 'Text lines' is kept in the lists and held to be written"),
                  std::string::npos)
            << told[size_t(i)].second;
    }
    // An operator closes the second one while it waits for its file; the
    // third is archived away before it could ever be written.
    held[1]->m_Status = Closed;
    // The folder is still blocked, so the update reports failure, yet the new status stays in
    // memory and is what gets written later.
    EXPECT_FALSE(held[1]->UpdateToDisk(OLDEVENT));
    held[2]->m_Status = Deleted;
    held[2]->UpdateToDisk(OLDEVENT);
    std::set<int32_t> numbers;
    for (const auto& a : held)
        numbers.insert(a->m_FilePointer);
    // The numbers must differ even though no file exists yet to show that one is taken; otherwise
    // the held alarms would later be written over each other.
    EXPECT_EQ(numbers.size(), 3u) << "each keeps a number of its own";

    // Room again: the system timer's pass writes what waits, once.
    ASSERT_NO_FATAL_FAILURE(unblockAlarmFiles());
    WriteHeldBackFiles(100);
    EXPECT_EQ(stored(*held[0]).m_AlarmCodeToStore, "110");
    EXPECT_EQ(stored(*held[0]).m_AlarmId, 41);
    EXPECT_EQ(stored(*held[1]).m_Status, Closed) << "written as it stands";
    // An alarm deleted while it waited gets no file, or it would come back after its removal.
    EXPECT_FALSE(FileExists(EventFilePath(held[2]->m_FilePointer)));
    EXPECT_TRUE(HeldBackCount() == 0);
    EXPECT_TRUE(held[0]->m_IsStored);
    // The system log names what is written; the program's own channels
    // are told the episode's end with its count.
    EXPECT_EQ(told.size(), 3u);
    // Only 41 and 42 are named, since the deleted third alarm was never written.
    EXPECT_NE(logText().find("now written: alarm 41 '110', alarm 42 '210'"), std::string::npos) << logText();
    ASSERT_EQ(episodes.size(), 2u);
    EXPECT_EQ(episodes[1], std::make_pair(false, "New alarms are stored again in '" + dir.path() +
                                                     "Data/Events' (3 alarms held to be written are written)"));

    // Later passes and alarms write nothing twice.
    WriteHeldBackFiles(1000);
    auto next = present(alarm("4"));
    // Two held alarms and the new one make three files; the second pass added none.
    EXPECT_EQ(ListFiles(dir.path() + "Data/Events", "*.eve").size(), 3u);
    // The new alarm must not reuse a number held earlier, including that of the alarm that never
    // got a file.
    EXPECT_FALSE(numbers.count(next->m_FilePointer));
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(episodes.size(), 2u);
}

TEST_F(PresentTest, AlarmLogAndDayLineUseTheirTemplates)
{
    // The template supplies only what follows the third semicolon of the day line. [Status] gives
    // 5 because priority -1 closes the alarm before the line is written.
    s().AlarmFileFormat = "[TrIDCode]|[Status]";
    present(alarm("1", "10", "-1"));
    const auto lines = dayLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "5;24-03-15;10:00:00 ;Object 1|5");
}

} // namespace
} // namespace orvane::test
