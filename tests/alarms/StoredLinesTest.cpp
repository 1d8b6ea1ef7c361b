// The lines of a stored alarm: day file, alarm log and object log, each
// written once when the alarm is stored.
#include "PresentFixture.h"

#include "alarms/AlarmFiles.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/store/AlarmTrimming.h"
#include "alarms/store/HeldBackFiles.h"
#include "alarms/store/ReadNoteNames.h"
#include "common/ReserveBytes.h"
#include "platform/RecordCodec.h"
#include "platform/files/FileSystemCalls.h"

#include <QEventLoop>

namespace orvane::test {
namespace {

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
    IntakeAnswer receive(const std::string& code)
    {
        AppendAlarmArgs e = event(code, receiver.get(), TP::Robofon);
        e.MayBeRefused = true;
        return AppendAlarm(e);
    }
    std::vector<std::string> alarmLogLines() { return SplitLines(dir.exists("Alarm.LOG") ? dir.read("Alarm.LOG") : ""); }
    std::vector<std::string> objectLogLines(const std::string& object)
    {
        const std::string file = "LogFiles/Objects/" + object + ".LOG";
        return SplitLines(dir.exists(file) ? dir.read(file) : "");
    }
    // A receiver's alarm held in the reserve while its file could not be
    // written; its file number (alarm files writable again afterwards).
    void holdInTheReserve(const std::string& code, int32_t& number)
    {
        ASSERT_NO_FATAL_FAILURE(blockAlarmFiles());
        ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
        receive(code);
        ASSERT_EQ(s().AlarmCollection.size(), 1u);
        number = last()->m_FilePointer;
        ASSERT_NO_FATAL_FAILURE(unblockAlarmFiles());
    }
    // A new start on the same folder (after a kill, or a stop) that loads
    // what is stored.
    void startAgain()
    {
        st.reset();
        st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
        InstallAlarmListViews(s());
        ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
        LoadEventStore();
    }
    // A start after a kill on the same folder, with the settings of the
    // run before (its alarm log, its object logs).
    void startAgainAsBefore()
    {
        st.reset();
        st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
        s().AlarmDateFormat = "YYYY-MM-DD";
        s().CreateLogFile = true;
        s().AlarmLogFileName = dir.path() + "Alarm.LOG";
        s().CreateObjectLogFiles = true;
        s().ObjectLogFileFormat = "[TrIDCode] [AlarmId]";
        InstallAlarmListViews(s());
        if (limitAtNextStart >= 0) {
            s().MaxAlarms = limitAtNextStart;
            s().MaxTestAlarms = 1;
        }
        ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
        LoadEventStore();
    }
    // The receiver's alarm of an hour before the others (the oldest).
    void receiveAnHourEarlier(const std::string& code)
    {
        setNow(QDateTime(QDate(2024, 3, 15), QTime(9, 0, 0)));
        ASSERT_EQ(receive(code), IntakeAnswer::Kept);
    }
    std::unique_ptr<cPort> receiver;
    // The limit of normal alarms the next start loads under (-1: none).
    int32_t limitAtNextStart = -1;
    // A port's note of presented input, naming alarms across the start.
    ReadNoteNames inputNote;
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
    EXPECT_EQ(receive("1234"), IntakeAnswer::Kept) << "in the reserve: its receiver is answered";
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    const int32_t number = last()->m_FilePointer;
    EXPECT_TRUE(dayLines().empty());

    // Killed: a new start on the same folder, its alarm files still blocked.
    ASSERT_NO_FATAL_FAILURE(startAgainAsBefore());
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
    ASSERT_NO_FATAL_FAILURE(startAgain());
    EXPECT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(HeldBackCount(), 0u);
    EXPECT_EQ(dayLines().size(), 1u);
}

// Someone else's file under the number of an alarm held in the reserve is no
// file of it: after a kill the alarm is listed and written again, under
// another number, and that file is left as it is.
TEST_F(StoredLinesTest, AnAlarmInTheReserveIsNotTakenForWrittenBySomeoneElsesFileUnderItsNumber)
{
    int32_t number = 0;
    ASSERT_NO_FATAL_FAILURE(holdInTheReserve("1234", number));
    const std::string foreign = "Data/Events/" + EventFileName(number);
    dir.write(foreign, "someone else's");

    // Killed: a new start on the same folder.
    ASSERT_NO_FATAL_FAILURE(startAgain());
    ASSERT_EQ(s().AlarmCollection.size(), 1u) << "listed again";
    EXPECT_EQ(HeldBackCount(), 1u);
    WriteHeldBackFiles(1000);
    EXPECT_NE(last()->m_FilePointer, number);
    EXPECT_EQ(stored(*last()).m_AlarmCodeToStore, "1234");
    EXPECT_EQ(dir.read(foreign), "someone else's");
    EXPECT_EQ(ReserveRecordsHeld(), 0u);
}

// A new alarm's file is made under its name and then written while its record
// in the reserve stands for it: a kill in between leaves the file empty or cut
// short. The next start writes the alarm whole under its own number, once,
// with its lines once, and says what it found.
struct CutFile {
    const char* name;
    size_t (*kept)(size_t whole);  // the bytes the kill left of the whole file
};
void PrintTo(const CutFile& c, std::ostream* os) { *os << c.name; }

class AlarmFileCutByAKill : public StoredLinesTest, public ::testing::WithParamInterface<CutFile> {};

TEST_P(AlarmFileCutByAKill, IsWrittenWholeUnderItsNumberAtTheNextStart)
{
    int32_t number = 0;
    ASSERT_NO_FATAL_FAILURE(holdInTheReserve("1234", number));
    std::string whole;
    cAlarm(*last()).WriteToDisk(whole, 0);
    const std::string file = "Data/Events/" + EventFileName(number);
    const size_t kept = GetParam().kept(whole.size());
    dir.write(file, whole.substr(0, kept));

    // Killed: a new start on the same folder.
    ASSERT_NO_FATAL_FAILURE(startAgain());
    ASSERT_EQ(s().AlarmCollection.size(), 1u) << "listed again";
    WriteHeldBackFiles(1000);
    ASSERT_TRUE(pumpUntil([] { return HeldBackCount() == 0; })) << logText();
    EXPECT_EQ(last()->m_FilePointer, number) << "under its own number";
    EXPECT_EQ(dir.read(file), whole);
    EXPECT_EQ(dayLines().size(), 1u);
    EXPECT_EQ(ReserveRecordsHeld(), 0u);
    EXPECT_NE(logText().find("Alarm file " + EventFileName(number) + " was left cut short by a stop while it was "
                             "written (" + std::to_string(kept) + " of " + std::to_string(whole.size()) + " bytes)"),
              std::string::npos)
        << logText();

    // The next start loads it as it is.
    ASSERT_NO_FATAL_FAILURE(startAgain());
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(last()->m_FilePointer, number);
    EXPECT_EQ(last()->m_AlarmCodeToStore, "1234");
    EXPECT_EQ(HeldBackCount(), 0u);
    EXPECT_EQ(dayLines().size(), 1u);
}

const CutFile cutFiles[] = {
    {"Empty", [](size_t) { return size_t(0); }},
    {"CutInItsRecord", [](size_t whole) { return whole / 2; }},
    {"ItsLastByteMissing", [](size_t whole) { return whole - 1; }},
};
INSTANTIATE_TEST_SUITE_P(Kills, AlarmFileCutByAKill, ::testing::ValuesIn(cutFiles),
                         [](const ::testing::TestParamInfo<CutFile>& info) { return std::string(info.param.name); });

// A file someone else put under a held alarm's number before the start is
// never written over, also when the alarm changes before its own first file
// is written (a repeat of it arrives, an operator closes it): the change
// waits for that file, which goes under another number.
TEST_F(StoredLinesTest, AHeldAlarmChangedBeforeItsFileIsWrittenLeavesAFileAtItsNumberAlone)
{
    int32_t number = 0;
    ASSERT_NO_FATAL_FAILURE(holdInTheReserve("1234", number));
    const std::string file = "Data/Events/" + EventFileName(number);
    dir.write(file, "someone else's bytes\n");

    ASSERT_NO_FATAL_FAILURE(startAgain());
    ASSERT_EQ(s().AlarmCollection.size(), 1u) << "listed again";
    last()->m_Status = Closed;
    last()->UpdateToDisk(OLDEVENT);
    EXPECT_EQ(dir.read(file), "someone else's bytes\n") << "not written over by the change";
    WriteHeldBackFiles(1000);
    ASSERT_TRUE(pumpUntil([] { return HeldBackCount() == 0; })) << logText();
    EXPECT_EQ(dir.read(file), "someone else's bytes\n");
    ASSERT_NE(last()->m_FilePointer, number);
    std::string whole;
    cAlarm(*last()).WriteToDisk(whole, 0);
    EXPECT_EQ(dir.read("Data/Events/" + EventFileName(last()->m_FilePointer)), whole) << "as it stands, closed";
    EXPECT_EQ(dayLines().size(), 1u);
    EXPECT_EQ(ReserveRecordsHeld(), 0u);
    EXPECT_NE(logText().find("File " + EventFileName(number) + " was there already and is left as it is"),
              std::string::npos)
        << logText();
}

// A held alarm's lines are placed again before they are written (others may
// have gone where they were to go); where the full reserve takes no record
// of that, the lines are written all the same, said once while that lasts
// and once with their count when places are noted again.
TEST_F(StoredLinesTest, LinesWrittenWithoutTheirPlaceNotedAreSaidOnceWithTheirCount)
{
    ASSERT_NO_FATAL_FAILURE(blockAlarmFiles());
    ASSERT_TRUE(OpenFullDiskReserve(8 * 1024));
    EXPECT_EQ(receive("1234"), IntakeAnswer::Kept);
    std::vector<int64_t> fillers;
    for (int64_t slot = 0; slot >= 0;) {
        slot = PutInReserve(ReserveKind::WaitingSiaRecord, 1, std::string(100, 'f'));
        if (slot >= 0)
            fillers.push_back(slot);
    }
    ASSERT_NO_FATAL_FAILURE(unblockAlarmFiles());
    WriteHeldBackFiles(1000);
    ASSERT_TRUE(pumpUntil([] { return HeldBackCount() == 0; })) << logText();
    EXPECT_EQ(dayLines().size(), 1u);
    EXPECT_EQ(alarmLogLines().size(), 1u);
    const auto count = [&](const std::string& what) {
        const std::string log = logText();
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("could not be noted in the reserve for a full disk (the reserve for a full disk is full)"), 1u)
        << logText();

    for (const int64_t slot : fillers)
        ReleaseReserve(slot);
    receive("5678");
    EXPECT_EQ(count("noted in the reserve for a full disk again; 3 lines were written without before"), 1u)
        << logText();
    EXPECT_EQ(dayLines().size(), 2u);
}

// Alarms held in memory only (the reserve full) had their lines placed when
// they were held, all at the same ends: written without a record, each line
// lands where its file ends then, and that real end is what the station
// keeps as the place of the next line, which the next record notes (a kill
// after a line a record placed wrongly has the next start write it again).
TEST_F(StoredLinesTest, LinesWrittenWithoutARecordLeaveTheirFilesRealEndsForTheNextRecord)
{
    ASSERT_TRUE(OpenFullDiskReserve(8 * 1024));
    EXPECT_EQ(receive("9999"), IntakeAnswer::Kept) << "the files of its lines exist when the others are held";
    ASSERT_EQ(dayLines().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(blockAlarmFiles());
    while (PutInReserve(ReserveKind::WaitingSiaRecord, 1, std::string(100, 'f')) >= 0) {
    }
    // Datagrams' alarms: held in memory only.
    AppendAlarm(event("1234", receiver.get(), TP::Robofon));
    AppendAlarm(event("5678", receiver.get(), TP::Robofon));
    ASSERT_EQ(HeldBackCount(), 2u);
    ASSERT_NO_FATAL_FAILURE(unblockAlarmFiles());
    WriteHeldBackFiles(1000);
    ASSERT_TRUE(pumpUntil([] { return HeldBackCount() == 0; })) << logText();
    // And the next alarm's lines after them.
    EXPECT_EQ(receive("1234"), IntakeAnswer::Kept);
    EXPECT_EQ(dayLines().size(), 4u);
    EXPECT_EQ(alarmLogLines().size(), 4u);

    // Where the station keeps a file's end (one it does not is looked at again).
    const auto& ends = HeldBackOfStation().lineFileEnds;
    for (const std::string& file : {s().AlarmFilesFolder() + FormatVbDate(Now(), "YYYY-MM-DD") + ".ALM",
                                    dir.path() + "Alarm.LOG", dir.path() + "LogFiles/Objects/Main.LOG"}) {
        SCOPED_TRACE(file);
        if (const auto it = ends.find(file); it != ends.end()) {
            EXPECT_EQ(it->second, FileSize(file)) << "the place the next line's record notes";
        }
    }
}

// A reserve of the layout before names the files of an alarm's lines by
// their whole paths and keeps the day line's text alone: taken up once, a
// path inside the data folder is written to (once), one elsewhere never.
TEST_F(StoredLinesTest, LinesKeptInTheLayoutBeforeAreWrittenOnceAndOnlyInsideTheDataFolder)
{
    const uint64_t key = 0x1122334455667788ULL;
    TempFolder elsewhere;
    elsewhere.write("Other.LOG", "theirs\r\n");
    std::string payload;
    {
        RecordWriter out(payload);
        out.Put8(AlarmLines::Day | AlarmLines::TypeLog | AlarmLines::ObjectLog);
        for (const std::string& t : {std::string("Day line kept before"), std::string(),
                                     elsewhere.path() + "Other.LOG", std::string("Type line kept before\r\n"),
                                     dir.path() + "LogFiles/Objects/Main.LOG",
                                     std::string("Object line kept before\r\n")})
            out.PutText32(t);
    }
    const std::string file = KeyedReserveFile(
        "ORVANE RESERVE2\n", key, 64 * 1024,
        {{512, KeyedReserveRecord(key, 1, uint8_t(ReserveKind::Lines), 4711, 0, 0, payload)}});
    dir.write("Data/FullDisk.reserve", file);

    for (int start = 0; start < 2; ++start) {
        ASSERT_NO_FATAL_FAILURE(startAgain());
        WriteHeldBackFiles(1000);
        ASSERT_TRUE(pumpUntil([] { return HeldBackCount() == 0; })) << logText();
    }
    ASSERT_EQ(dayLines().size(), 1u);
    EXPECT_NE(dayLines()[0].find(";Day line kept before"), std::string::npos) << dayLines()[0];
    EXPECT_EQ(objectLogLines("Main"), std::vector<std::string>{"Object line kept before"});
    EXPECT_EQ(elsewhere.read("Other.LOG"), "theirs\r\n");
    EXPECT_NE(logText().find("names the type log '" + elsewhere.path() + "Other.LOG', which is not a file inside"),
              std::string::npos)
        << logText();
    EXPECT_EQ(dir.read("Data/FullDisk.reserve").substr(0, 16), "ORVANE RESERVE3\n");
}

// A stored alarm's record in the reserve is cleared with the next alarm's
// record in one write, or once the loop is about to wait. Meanwhile the
// record still stands on disk: an alarm that leaves the store, or a file of
// its lines that is moved away, clears it first, so a kill then brings back
// no alarm and writes no line a second time; nor does a next start that
// finds the store past its limit.
struct LeftWhileCleared {
    const char* name;
    void (*change)(StoredLinesTest& t);
    size_t alarmsAfter;  // listed after the next start
    size_t lines = 1;    // in the day file and in Alarm.LOG
};
void PrintTo(const LeftWhileCleared& c, std::ostream* os) { *os << c.name; }

class RecordClearedLater : public StoredLinesTest, public ::testing::WithParamInterface<LeftWhileCleared> {};

TEST_P(RecordClearedLater, AKillBringsBackNothingThatWentAndWritesNoLineTwice)
{
    ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
    ASSERT_EQ(receive("1234"), IntakeAnswer::Kept);
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(ReserveRecordsHeld(), 0u) << "done, its zeros put off";
    GetParam().change(*this);

    // Killed before the loop waited: a new start on the same folder.
    ASSERT_NO_FATAL_FAILURE(startAgainAsBefore());
    WriteHeldBackFiles(1000);
    ASSERT_TRUE(pumpUntil([] { return HeldBackCount() == 0; })) << logText();
    EXPECT_EQ(s().AlarmCollection.size(), GetParam().alarmsAfter) << logText();
    EXPECT_EQ(dayLines().size(), GetParam().lines);
    const std::string alarmLog =
        (dir.exists("Alarm.LOG") ? dir.read("Alarm.LOG") : "") + (dir.exists("Taken.LOG") ? dir.read("Taken.LOG") : "");
    EXPECT_EQ(SplitLines(alarmLog).size(), GetParam().lines) << alarmLog;
    EXPECT_EQ(objectLogLines("Main"), std::vector<std::string>{"Main 7"});
    EXPECT_EQ(ReserveRecordsHeld(), 0u);
}

const LeftWhileCleared leftWhileCleared[] = {
    {"NothingChanged", [](StoredLinesTest&) {}, 1},
    {"ArchivedAndItsFileRemoved",
     [](StoredLinesTest&) {
         ASSERT_TRUE(ArchiveAndRemoveAlarm(0));
         ArchivedFilesDeleter().WaitUntilAtMost(0);
         // Its removal handed back and its archiving note done, the loop
         // not waiting meanwhile.
         for (int turn = 0; turn < 10; ++turn)
             QCoreApplication::processEvents();
     },
     0},
    {"DeletedByItsStatus",
     [](StoredLinesTest& t) {
         const std::shared_ptr<cAlarm> a = t.s().AlarmCollection.front();
         a->m_Status = Deleted;
         ASSERT_TRUE(a->UpdateToDisk(OLDEVENT));
         t.s().AlarmCollection.clear();
     },
     0},
    {"AlarmLogTakenAway",
     [](StoredLinesTest& t) { ASSERT_TRUE(RenameFile(t.dir.path() + "Alarm.LOG", t.dir.path() + "Taken.LOG")); },
     1},
    // An older alarm after it (its record now the one that stands), and a
    // next start that finds the store past its limit and archives that
    // alarm after the load: it was stored, so it is not written again.
    {"PastTheLimitAtTheNextStart",
     [](StoredLinesTest& t) {
         t.receiveAnHourEarlier("5678");
         t.limitAtNextStart = 1;
     },
     1, 2},
    // A port's note names that alarm as the one of the record the note is
    // at: the play-back finds it presented only in the store, so it stays.
    {"PastTheLimitAtTheNextStartNamedByAPortsNote",
     [](StoredLinesTest& t) {
         t.receiveAnHourEarlier("5678");
         t.limitAtNextStart = 1;
         for (const auto& a : t.s().AlarmCollection)
             if (a->m_AlarmCodeToStore == "5678")
                 t.inputNote.Name(a->m_AlarmId, {});
     },
     2, 2},
};
INSTANTIATE_TEST_SUITE_P(Kills, RecordClearedLater, ::testing::ValuesIn(leftWhileCleared),
                         [](const ::testing::TestParamInfo<LeftWhileCleared>& info) {
                             return std::string(info.param.name);
                         });

// With no alarm after it in its turn, the record is cleared on its own
// before the loop waits: a kill while the station waits finds nothing
// left in the reserve.
TEST_F(StoredLinesTest, ARecordIsClearedBeforeTheLoopWaits)
{
    ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
    ASSERT_EQ(receive("1234"), IntakeAnswer::Kept);
    // The loop as the station runs it, waiting until its timer is due.
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();

    ASSERT_NO_FATAL_FAILURE(startAgainAsBefore());
    EXPECT_EQ(logText().find("taken up again"), std::string::npos) << logText();
    EXPECT_EQ(s().AlarmCollection.size(), 1u);
}

// A new alarm's file is the alarm as it stands once stored, and its record
// written ahead holds the very same bytes: a start after a kill before the
// file rebuilds what a store without one writes.
TEST_F(StoredLinesTest, ANewAlarmsFileAndItsRecordAheadHoldTheSameBytes)
{
    ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
    for (const std::string code : {"1234", "5678", "9999"}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(receive(code), IntakeAnswer::Kept);
        const std::string file = dir.read("Data/Events/" + EventFileName(last()->m_FilePointer));
        EXPECT_EQ(file, AlarmFileBytes(*last()));
        // The record is done, its zeros put off until the next is written
        // or the loop waits: still there whole.
        EXPECT_NE(dir.read("Data/FullDisk.reserve").find(file), std::string::npos);
    }
}

// Alarms that follow one another in one turn clear the record before in
// the write of their own: one write of the reserve each, where clearing on
// its own took two.
TEST_F(StoredLinesTest, AlarmsInOneTurnWriteTheReserveOnceEach)
{
    ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
    // The first alarms meet their files for the first time in the run.
    ASSERT_EQ(receive("1234"), IntakeAnswer::Kept);
    ASSERT_EQ(receive("1234"), IntakeAnswer::Kept);
    const auto callsFor = [this](int alarms) {
        const uint64_t before = FileSystemCallsMade();
        for (int i = 0; i < alarms; ++i)
            receive("1234");
        return FileSystemCallsMade() - before;
    };
    const uint64_t withReserve = callsFor(4);
    // The same alarms without a reserve: its writes are what differs.
    ReleasePutOffRecord();
    CloseFullDiskReserve();
    const uint64_t withoutReserve = callsFor(4);
    EXPECT_EQ(withReserve - withoutReserve, 4u) << withReserve << " calls with the reserve, " << withoutReserve
                                                << " without";
}

} // namespace
} // namespace orvane::test
