// Alarm numbers, file numbers, the sorted insert and the load of the store.
#include "AlarmsFixture.h"

#include "alarms/store/AlarmFiles.h"
#include "alarms/AlarmProcessing.h"
#include "alarms/store/AlarmTrimming.h"
#include "alarms/presentation/AlarmViews.h"
#include "alarms/store/EventStore.h"
#include "alarms/cAlarm.h"
#include "foundation/Language.h"
#include "foundation/Settings.h"
#include "foundation/SlicedJob.h"
#include "platform/files/FileEntries.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/IniFile.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <tuple>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Records what the load asks of the lists and the progress window.
class RecordingViews : public AlarmViews {
public:
    void ShowAlarmInList(std::string_view item, const std::shared_ptr<cAlarm>& alarm, bool showLast,
                         bool useStoredItem) override
    {
        shown.push_back(alarm);
        EXPECT_TRUE(item.empty());
        EXPECT_FALSE(showLast);
        EXPECT_FALSE(useStoredItem);
        EXPECT_FALSE(visible[0] || visible[1]) << "lists are hidden while they are filled";
        ++rows[alarm->m_Status == Closed ? 1 : 0];
    }
    void RenumberAlarmLists() override { ++renumbered; }
    bool IsListVisible(AlarmList l) const override { return visible[int(l)]; }
    void SetListVisible(AlarmList l, bool v) override { visible[int(l)] = v; }
    void ClearList(AlarmList l) override
    {
        rows[int(l)] = 0;
        ++cleared;
    }
    int32_t ListRowCount(AlarmList l) const override { return rows[int(l)]; }
    void ScrollLastRowIntoView(AlarmList l) override { scrolled.push_back(int(l)); }
    void SetStartupProgress(int16_t v) override
    {
        progress.push_back(v);
        AlarmViews::SetStartupProgress(v);
    }

    std::vector<std::shared_ptr<cAlarm>> shown;
    bool visible[2] = {true, false};
    int rows[2] = {0, 0};
    int cleared = 0, renumbered = 0;
    std::vector<int> scrolled;
    std::vector<int16_t> progress;
};

std::shared_ptr<cAlarm> AlarmAt(double ts, const std::string& code = {})
{
    auto a = std::make_shared<cAlarm>();
    a->m_TimeStamp = ts;
    a->m_AlarmCode = code;
    return a;
}

} // namespace

class EventStoreTest : public AlarmsFixture {
protected:
    // Writes an alarm file with the given number.
    // Name: the file's name when it is not the station's own spelling.
    void Store(int32_t n, double arrived, const std::string& prio = "1", int16_t status = New,
               double ts = 0, int32_t alarmId = 0, const std::string& name = {})
    {
        cAlarm a;
        a.m_FilePointer = n;
        a.m_AlarmId = alarmId;
        a.m_ArrivedTime = arrived;
        a.m_TimeStamp = ts ? ts : arrived;
        a.m_TranslatedPrio = prio;
        a.m_Status = status;
        a.m_AlarmCode = "C" + std::to_string(n);
        // Written directly: the store's own writer syncs every file, which
        // would make fixtures of a thousand files slow.
        std::string bytes;
        a.WriteToDisk(bytes, 0);
        dir.write("Data/Events/" + (name.empty() ? EventFileName(n) : name), bytes);
    }
    std::string NextAlarmIdKey() { return GetPrivateProfileString("General", "NextAlarmId", "?", s().MainIniFile()); }
    std::vector<std::string> EventFiles() { return ListFiles(dir.path() + "Data/Events", "*"); }
    // The alarms a load finds past their age or their limit leave after it,
    // by trimming's pass: the loop runs until the pass is over and their
    // files are gone (the archiving note empty).
    bool PassOfTheLoadOver()
    {
        return pumpUntil([&] {
            return !AlarmRemovalJob().Running() &&
                   (!dir.exists("Data/Archive.TXT.pending") || dir.read("Data/Archive.TXT.pending").empty());
        });
    }
};

TEST_F(EventStoreTest, AlarmNumbersWrapAtTheWidth)
{
    // The number given for a counter another program wrote, and the counter
    // the stop leaves in the settings file.
    struct Case {
        int16_t width;
        std::string stored;
        int32_t id;
        std::string next;
    } cases[] = {
        {4, "", 0, "1"},        {4, "5", 5, "6"},         {4, "9999", 9999, "0"},
        {4, "12345", 12345, "0"}, {2, "98", 98, "99"},    {2, "99", 99, "0"},
        {0, "3", 3, "4"},       {0, "9", 9, "0"},  // width taken as 1
        {-3, "9", 9, "0"},      {12, "5", 5, "6"},        {12, "999999999", 999999999, "0"},
        {4, "abc", 0, "1"},     {4, "2.5", 2, "3"},       {4, "99999999999", 0, "1"},
    };
    for (const Case& c : cases) {
        s().WidthForNumber = c.width;
        if (c.stored.empty())
            DeleteFile(s().MainIniFile());
        else
            WritePrivateProfileString("General", "NextAlarmId", c.stored, s().MainIniFile());
        EXPECT_EQ(GetNextAlarmId(), c.id) << c.width << " " << c.stored;
        KeepAlarmCounterAtStop();
        EXPECT_EQ(NextAlarmIdKey(), c.next) << c.width << " " << c.stored;
    }
}

TEST_F(EventStoreTest, NumbersRunOnAcrossCalls)
{
    s().WidthForNumber = 1;
    std::vector<int32_t> got;
    for (int i = 0; i < 12; ++i)
        got.push_back(GetNextAlarmId());
    EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
}

// Another program's editor saves the main settings file by writing a new
// file and renaming it over the name, with the counter it read earlier. An
// alarm that read the file just before (within its read scope) and steps
// the counter just after must step it in the file the name now leads to:
// a step written into the replaced file is lost, and after a kill the next
// start gives the same numbers again.
TEST_F(EventStoreTest, ACounterStepAfterTheFileWasReplacedByRenameGoesToTheNewFile)
{
    // Ten numbers a step.
    s().WidthForNumber = 2;
    const std::string file = s().MainIniFile();
    dir.write("Settings/Orvane.INI", "[General]\r\nNextAlarmId=60\r\nLanguage=044\r\n");
    std::vector<int32_t> got;
    // Every other alarm, the ones that step the counter among them, finds
    // the file replaced between its read and its step.
    for (int alarm = 0; alarm < 20; ++alarm) {
        const bool edited = alarm % 2 == 0;
        // The editor's copy is made beforehand from the file as it is; only
        // the rename falls between the alarm's read and its step.
        if (edited) {
            std::string text = dir.read("Settings/Orvane.INI");
            text.replace(text.find("Language=") + 9, 3, "0" + std::to_string(10 + alarm));
            dir.write("Settings/Orvane.INI.edit", text);
        }
        SettingsReadScope alarmScope;
        ASSERT_EQ(PeekNextAlarmId(), 60 + alarm);
        if (edited) {
            ASSERT_EQ(::rename((file + ".edit").c_str(), file.c_str()), 0);  // by the other program
        }
        got.push_back(GetNextAlarmId());
    }
    std::vector<int32_t> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a number given out twice";
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], 60 + int32_t(i)) << i;
    KeepAlarmCounterAtStop();
    EXPECT_EQ(dir.read("Settings/Orvane.INI"), "[General]\r\nNextAlarmId=80\r\nLanguage=028\r\n")
        << "the step is in the file under the name, the editor's change kept";
}

TEST_F(EventStoreTest, ClientGetsZeroAndWritesNothing)
{
    s().IsNetworkClient = true;
    EXPECT_EQ(GetNextAlarmId(), 0);
    EXPECT_FALSE(FileExists(s().MainIniFile()));
}

TEST_F(EventStoreTest, CounterGoesOnWhileItsKeyCannotBeWritten)
{
    // The key has to be added, and the file cannot be written (as on a full
    // disk): the numbers still run on, and the file catches up once it can
    // (the stop writes it).
    s().WidthForNumber = 4;
    dir.write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\n");
    ASSERT_TRUE(SetReadOnly(s().MainIniFile(), true));
    std::vector<int32_t> got;
    for (int i = 0; i < 6; ++i)
        got.push_back(GetNextAlarmId());
    EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(NextAlarmIdKey(), "?");
    EXPECT_EQ(PeekNextAlarmId(), 6);
    const std::string log = logText();
    const size_t said = log.find("NextAlarmId could not be written");
    EXPECT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find("NextAlarmId could not be written", said + 1), std::string::npos) << "said once";

    ASSERT_TRUE(SetReadOnly(s().MainIniFile(), false));
    EXPECT_EQ(GetNextAlarmId(), 6);
    EXPECT_EQ(GetNextAlarmId(), 7);
    KeepAlarmCounterAtStop();
    EXPECT_EQ(NextAlarmIdKey(), "8");
}

// Numbers are taken ahead in blocks (of 32 at this width): what the first
// alarm after a start gets, as the end of the run before and what happened
// while the station was down left the settings file and the record of the
// numbers taken ahead. Five numbers from 20 were given before.
struct RestartCase {
    const char* name;
    bool keyReadOnly;                    // the settings file cannot be written
    bool stopped;                        // an orderly stop, or a kill
    const char* keyWrittenWhileDown;     // another program's counter ("": none)
    const char* recordWhileDown;         // Data/AlarmNumbers.block then (nullptr: as left, "": gone)
    int32_t next;
};
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class CounterAfterARestart : public EventStoreTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(CounterAfterARestart, NoNumberGivenOutIsGivenAgain)
{
    const RestartCase& c = GetParam();
    dir.write("Settings/Orvane.INI", "[General]\r\nNextAlarmId=20\r\n");
    if (c.keyReadOnly) {
        ASSERT_TRUE(SetReadOnly(s().MainIniFile(), true));
    }
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(GetNextAlarmId(), 20 + i);
    }
    if (c.stopped)
        KeepAlarmCounterAtStop();
    st.reset();
    if (c.keyReadOnly) {
        ASSERT_TRUE(SetReadOnly(dir.path() + "Settings/Orvane.INI", false));
    }
    if (*c.keyWrittenWhileDown)
        dir.write("Settings/Orvane.INI", std::string("[General]\r\nNextAlarmId=") + c.keyWrittenWhileDown + "\r\n");
    if (c.recordWhileDown && *c.recordWhileDown) {
        dir.write("Data/AlarmNumbers.block", c.recordWhileDown);
    } else if (c.recordWhileDown) {
        ASSERT_TRUE(DeleteFile(dir.path() + "Data/AlarmNumbers.block"));
    }

    st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
    EXPECT_EQ(GetNextAlarmId(), c.next);
    EXPECT_EQ(GetNextAlarmId(), c.next + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Store, CounterAfterARestart,
    ::testing::Values(RestartCase{"StoppedLeavesNoGap", false, true, "", nullptr, 25},
                      RestartCase{"KilledGoesOnAfterTheBlock", false, false, "", nullptr, 52},
                      RestartCase{"StoppedWhileTheKeyCouldNotBeWritten", true, true, "", nullptr, 25},
                      RestartCase{"KilledWhileTheKeyCouldNotBeWritten", true, false, "", nullptr, 52},
                      RestartCase{"KeySetByAnotherProgramWhileDown", false, true, "3", nullptr, 3},
                      RestartCase{"RecordUnreadableTheKeyHoldsTheBlock", false, false, "", "ORVANE NUMBERS1\nx", 52},
                      RestartCase{"RecordGoneTheKeyHoldsTheBlock", false, false, "", "", 52}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// While numbers go out, a receiver waits: NextAlarmId is then only ever
// rewritten in place. A value with a digit more, or one whose changed bytes
// cross a disk sector of the settings file, would need the whole file
// written and flushed to disk; it is left, the record of the numbers taken
// standing for it, and the file stays the one it was until the stop writes
// the key. After a kill numbering goes on after the numbers taken all the
// same.
struct InPlaceCase {
    const char* name;
    size_t keyAt;        // where "NextAlarmId=" begins in the file
    int32_t first;       // the key before
    const char* during;  // the key while 40 numbers went out
    bool stopped;        // an orderly stop, or a kill
    int32_t next;        // the number after the start
};
void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

class CounterInPlace : public EventStoreTest, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(CounterInPlace, TheSettingsFileIsNotWrittenWholeWhileNumbersGoOut)
{
    const InPlaceCase& c = GetParam();
    std::string text = "[General]\r\n";
    const std::string pad = "Pad=";
    text += pad + std::string(c.keyAt - text.size() - pad.size() - 2, 'x') + "\r\n";
    text += "NextAlarmId=" + std::to_string(c.first) + "\r\n";
    dir.write("Settings/Orvane.INI", text);
    const auto inode = [&] {
        struct stat st {};
        ::stat(s().MainIniFile().c_str(), &st);
        return st.st_ino;
    };
    s().WidthForNumber = 6;
    const ino_t before = inode();
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(GetNextAlarmId(), c.first + i);
    EXPECT_EQ(inode(), before) << "the settings file was written whole";
    EXPECT_EQ(NextAlarmIdKey(), c.during);
    if (c.stopped) {
        KeepAlarmCounterAtStop();
        EXPECT_EQ(NextAlarmIdKey(), std::to_string(c.first + 40));
    }
    st.reset();
    st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
    s().WidthForNumber = 6;
    EXPECT_EQ(GetNextAlarmId(), c.next);
}

INSTANTIATE_TEST_SUITE_P(
    Store, CounterInPlace,
    ::testing::Values(InPlaceCase{"InPlaceKilled", 40, 20, "84", false, 84},
                      InPlaceCase{"ADigitMoreKilled", 40, 99990, "99990", false, 100054},
                      InPlaceCase{"ADigitMoreStopped", 40, 99990, "99990", true, 100030},
                      // The value's bytes from 509: "1000" to "1032" changes 511 and 512.
                      InPlaceCase{"AcrossASectorKilled", 497, 1000, "1000", false, 1064},
                      InPlaceCase{"AcrossASectorStopped", 497, 1000, "1000", true, 1040}),
    [](const ::testing::TestParamInfo<InPlaceCase>& info) { return std::string(info.param.name); });

// The alarms in the store, each with its number, in the order they
// arrived; the counter found in the settings file (empty: no key); the
// number the next alarm gets after the load.
struct CounterCase {
    const char* name;
    std::vector<int32_t> numbersInArrivalOrder;
    std::string counter;
    int32_t next;
    bool sameMoment = false;  // the last two arrived within the same moment
};
void PrintTo(const CounterCase& c, std::ostream* os) { *os << c.name; }

class CounterAfterLoad : public EventStoreTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(CounterAfterLoad, NextNumberFollowsTheNewestStoredAlarm)
{
    const CounterCase& c = GetParam();
    s().WidthForNumber = 4;
    const size_t n = c.numbersInArrivalOrder.size();
    for (size_t i = 0; i < n; ++i) {
        const int sec = c.sameMoment && i + 1 == n ? int(i) - 1 : int(i);
        // File numbers run against the arrival, so the folder's order says nothing.
        Store(int32_t(900 - i), At(2024, 3, 15, 9, 0, sec), "1", New, 0, c.numbersInArrivalOrder[i]);
    }
    if (!c.counter.empty())
        WritePrivateProfileString("General", "NextAlarmId", c.counter, s().MainIniFile());

    LoadEventStore();

    EXPECT_EQ(GetNextAlarmId(), c.next);
    const bool moved = c.counter != std::to_string(c.next) && !(c.counter.empty() && c.next == 0);
    EXPECT_EQ(logText().find("lay behind the stored alarms") != std::string::npos, moved) << logText();
}

INSTANTIATE_TEST_SUITE_P(
    Store, CounterAfterLoad,
    ::testing::Values(CounterCase{"CounterInStep", {0, 1, 2, 3, 4, 5}, "6", 6},
                      CounterCase{"KeyNeverWrittenBeforeTheRestart", {0, 1, 2, 3, 4, 5}, "", 6},
                      CounterCase{"CounterBehindTheNewest", {0, 1, 2, 3, 4, 5}, "3", 6},
                      CounterCase{"CounterAheadAfterRefusedAlarms", {0, 1, 2, 3, 4, 5}, "9", 9},
                      CounterCase{"CounterSetAheadOnPurpose", {0, 1, 2, 3, 4, 5}, "4000", 4000},
                      CounterCase{"NumbersWrappedInStep", {9998, 9999, 0, 1}, "2", 2},
                      CounterCase{"KeyNeverWrittenAcrossTheWrap", {9998, 9999, 0, 1}, "", 2},
                      CounterCase{"OlderAlarmsWithHigherNumbers", {7000, 7001, 3, 4}, "5", 5},
                      CounterCase{"SameMomentTakesTheNumberFurthestOn", {0, 1, 2, 3, 4, 5}, "", 6, true},
                      CounterCase{"EmptyStore", {}, "", 0}),
    [](const ::testing::TestParamInfo<CounterCase>& info) { return std::string(info.param.name); });

TEST_F(EventStoreTest, FileNumberSkipsNumbersWhoseFileExists)
{
    s().Randomize(1234);
    const int32_t first = NewEventFilePointer();
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 9999999);
    ASSERT_TRUE(WriteFileAtomic(EventFilePath(first), "x"));
    s().Randomize(1234);
    const int32_t second = NewEventFilePointer();
    EXPECT_NE(second, first);
    EXPECT_FALSE(dir.exists("Data/Events/" + EventFileName(second)));
}

TEST_F(EventStoreTest, InsertIntoEmptyCollection)
{
    for (int32_t max : {0, 1, 5}) {
        std::vector<std::shared_ptr<cAlarm>> c;
        auto a = AlarmAt(1);
        EXPECT_TRUE(InsertAlarmSorted(c, a, max));
        ASSERT_EQ(c.size(), 1u);
    }
}

TEST_F(EventStoreTest, EqualTimeGoesRightAfterTheEqualAlarm)
{
    std::vector<std::shared_ptr<cAlarm>> c;
    for (auto [h, code] : {std::pair{10, "a"}, {9, "b"}, {11, "c"}, {10, "d"}}) {
        auto a = AlarmAt(At(2024, 1, 1, h), code);
        EXPECT_TRUE(InsertAlarmSorted(c, a, 0));
    }
    std::string order;
    for (const auto& a : c)
        order += a->m_AlarmCode;
    EXPECT_EQ(order, "badc");
}

TEST_F(EventStoreTest, InsertKeepsAnyOrderOfTimesSorted)
{
    std::mt19937 rng(7);
    for (int n : {2, 3, 5, 8, 50, 500}) {
        std::vector<std::shared_ptr<cAlarm>> c;
        for (int i = 0; i < n; ++i) {
            auto a = AlarmAt(double(rng() % 1000) / 7.0);
            InsertAlarmSorted(c, a, 0);
        }
        ASSERT_EQ(int(c.size()), n);
        EXPECT_TRUE(std::is_sorted(c.begin(), c.end(),
                                   [](const auto& x, const auto& y) { return x->m_TimeStamp < y->m_TimeStamp; }))
            << n;
    }
}

TEST_F(EventStoreTest, OverTheLimitTheOldestIsArchivedAndHandedBack)
{
    std::vector<std::shared_ptr<cAlarm>> c;
    for (int h : {10, 11, 12}) {
        auto a = AlarmAt(At(2024, 1, 1, h));
        InsertAlarmSorted(c, a, 3);
    }
    auto older = AlarmAt(At(2024, 1, 1, 9), "old");
    older->m_FilePointer = 77;
    ASSERT_TRUE(older->UpdateToDisk(OLDEVENT));
    const auto inserted = older;
    EXPECT_FALSE(InsertAlarmSorted(c, older, 3));
    EXPECT_EQ(older, inserted);  // the new alarm itself was the oldest
    EXPECT_EQ(older->m_Status, Deleted);
    EXPECT_EQ(c.size(), 3u);
    EXPECT_FALSE(dir.exists("Data/Events/A0000077.eve"));
    EXPECT_NE(dir.read("Data/Archive.TXT").find(";old;"), std::string::npos);

    auto newer = AlarmAt(At(2024, 1, 1, 13), "new");
    const auto first = c.front();
    EXPECT_FALSE(InsertAlarmSorted(c, newer, 3));
    EXPECT_EQ(newer, first);
    EXPECT_EQ(c.back()->m_AlarmCode, "new");
}

TEST_F(EventStoreTest, LoadSortsByTimeAndFillsTheLists)
{
    auto views = std::make_shared<RecordingViews>();
    s().AlarmListViews = views;
    Store(30, At(2024, 3, 10, 12));
    Store(10, At(2024, 3, 10, 14), "1", Closed);
    Store(20, At(2024, 3, 10, 8));
    s().AlarmCollection.push_back(AlarmAt(1));  // not in the store: gone after the load

    LoadEventStore();

    ASSERT_EQ(s().AlarmCollection.size(), 3u);
    std::vector<int32_t> numbers;
    for (const auto& a : s().AlarmCollection)
        numbers.push_back(a->m_FilePointer);
    EXPECT_EQ(numbers, (std::vector<int32_t>{20, 30, 10}));
    EXPECT_EQ(s().AlarmCollection[2]->m_Status, Closed);
    EXPECT_EQ(views->shown, s().AlarmCollection);
    EXPECT_EQ(views->rows[0], 2);
    EXPECT_EQ(views->rows[1], 1);
    EXPECT_EQ(views->scrolled, (std::vector<int>{0, 1}));
    EXPECT_EQ(views->renumbered, 1);
    EXPECT_TRUE(views->visible[0]);
    EXPECT_FALSE(views->visible[1]);  // visibility given back as it was
    EXPECT_EQ(views->progress, (std::vector<int16_t>{85}));
}

TEST_F(EventStoreTest, DeletedFilesGoForeignNamesStay)
{
    Store(1234567, At(2024, 3, 10), "1", Deleted);
    Store(1, At(2024, 3, 10));
    dir.write("Data/Events/AB123456.EVE", "not an alarm");
    dir.write("Data/Events/A12.eve", "short name");
    // A file cut inside its record is neither loaded nor deleted.
    std::string cut = dir.read("Data/Events/A0000001.eve");
    dir.write("Data/Events/A0000002.EVE", cut.substr(0, cut.size() - 3));

    LoadEventStore();

    EXPECT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_FALSE(dir.exists("Data/Events/A1234567.eve"));
    EXPECT_TRUE(dir.exists("Data/Events/AB123456.EVE"));
    EXPECT_TRUE(dir.exists("Data/Events/A12.eve"));
    EXPECT_TRUE(dir.exists("Data/Events/A0000002.EVE"));
    EXPECT_FALSE(dir.exists("Data/Archive.TXT"));  // a stored deletion is not archived
}

// A kill while a batch was archived: the archive holds an earlier line and
// (all or part of) the line of alarm 5, whose file is still there, and the
// note says what the batch was, in whole or as a power cut left it. The
// load finishes the batch only by a whole note, and never loses a line.
struct ArchivingCase {
    const char* name;
    std::string archiveAfterEarlier;  // the bytes after "earlier line\r\n"
    std::string note;
    bool fileStays;        // alarm 5 is loaded (to be archived anew)
    std::string archive;   // after the load, after "earlier line\r\n"
};
void PrintTo(const ArchivingCase& c, std::ostream* os) { *os << c.name; }

class InterruptedArchiving : public EventStoreTest, public ::testing::WithParamInterface<ArchivingCase> {};

TEST_P(InterruptedArchiving, IsFinishedByTheLoadWithoutLosingALine)
{
    const ArchivingCase& c = GetParam();
    Store(5, At(2024, 3, 10));
    dir.write("Data/Archive.TXT", "earlier line\r\n" + c.archiveAfterEarlier);
    dir.write("Data/Archive.TXT.pending", c.note);

    LoadEventStore();

    EXPECT_EQ(s().AlarmCollection.size(), c.fileStays ? 1u : 0u);
    // The file of an alarm archived before goes on the deleting thread; the
    // note names it until then.
    EXPECT_TRUE(pumpUntil([&] {
        return dir.exists("Data/Events/" + EventFileName(5)) == c.fileStays &&
               (!dir.exists("Data/Archive.TXT.pending") || dir.read("Data/Archive.TXT.pending").empty());
    }));
    EXPECT_EQ(dir.read("Data/Archive.TXT"), "earlier line\r\n" + c.archive);
    CloseArchivingNote();
    EXPECT_FALSE(dir.exists("Data/Archive.TXT.pending"));
}

// "earlier line\r\n" is 14 bytes, "5;archived\r\n" 12.
INSTANTIATE_TEST_SUITE_P(
    EventStoreTest, InterruptedArchiving,
    ::testing::Values(ArchivingCase{"LinesIn", "5;archived\r\n", "14;26\r\n5\r\n", false, "5;archived\r\n"},
                      ArchivingCase{"LinesCutShort", "5;arch", "14;26\r\n5\r\n", true, ""},
                      ArchivingCase{"NoNoteOfTheBatch", "5;archived\r\n", "", true, "5;archived\r\n"},
                      ArchivingCase{"NoteCutShort", "5;archived\r\n", "14;2", true, "5;archived\r\n"},
                      ArchivingCase{"NoteLeftBlank", "5;archived\r\n", std::string(12, '\0'), true,
                                    "5;archived\r\n"}),
    [](const ::testing::TestParamInfo<ArchivingCase>& i) { return std::string(i.param.name); });

TEST_F(EventStoreTest, UpperCaseFileNamesLoadWithTheirNumber)
{
    Store(55, At(2024, 3, 10));
    QFile::rename(QString::fromStdString(dir.path() + "Data/Events/A0000055.eve"),
                  QString::fromStdString(dir.path() + "Data/Events/A0000055.EVE"));
    LoadEventStore();
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(s().AlarmCollection[0]->m_FilePointer, 55);
}

TEST_F(EventStoreTest, AlarmsOlderThanMaxAlarmDaysAreArchived)
{
    s().MaxAlarmDays = 30;
    Store(1, At(2024, 2, 13, 9));   // 31 days before "now" (2024-03-15 10:00)
    Store(2, At(2024, 2, 14, 11));  // 29.9 days
    Store(3, At(2024, 1, 1), "-1");  // a test alarm ages out too
    LoadEventStore();
    ASSERT_TRUE(PassOfTheLoadOver());

    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(s().AlarmCollection[0]->m_FilePointer, 2);
    EXPECT_FALSE(dir.exists("Data/Events/A0000001.eve"));
    EXPECT_FALSE(dir.exists("Data/Events/A0000003.eve"));
    const std::string archive = dir.read("Data/Archive.TXT");
    EXPECT_NE(archive.find(";C1;"), std::string::npos);
    EXPECT_EQ(archive.substr(0, 2), "0;");  // archived with the status it had
    EXPECT_NE(logText().find("2 " + GetLanguageText(1150)), std::string::npos);
    EXPECT_EQ(logText().find(GetLanguageText(1149)), std::string::npos);
}

TEST_F(EventStoreTest, NoAgeLimitWhenMaxAlarmDaysIsZero)
{
    s().MaxAlarmDays = 0;
    Store(1, At(2000, 1, 1));
    LoadEventStore();
    EXPECT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_FALSE(dir.exists("Data/Archive.TXT"));
}

TEST_F(EventStoreTest, NormalAndTestAlarmsAreTrimmedSeparately)
{
    s().MaxAlarmDays = 0;
    s().MaxAlarms = 50;
    s().MaxTestAlarms = 5;
    s().AliveTest2ResetTimerPrio = 7;
    for (int i = 0; i < 60; ++i)
        Store(100 + i, At(2024, 3, 1) + i / 24.0);
    for (int i = 0; i < 8; ++i)
        Store(200 + i, At(2024, 3, 1) + i / 24.0 + 0.001, i % 2 ? "-1" : "7");
    LoadEventStore();
    ASSERT_TRUE(PassOfTheLoadOver());

    ASSERT_EQ(s().AlarmCollection.size(), 55u);
    int normal = 0, test = 0;
    for (const auto& a : s().AlarmCollection)
        (IsTestAlarm(*a) ? test : normal)++;
    EXPECT_EQ(normal, 50);
    EXPECT_EQ(test, 5);
    EXPECT_TRUE(std::is_sorted(s().AlarmCollection.begin(), s().AlarmCollection.end(),
                               [](const auto& x, const auto& y) { return x->m_TimeStamp < y->m_TimeStamp; }));
    // The oldest of each class went: 100..109 and 200..202.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(dir.exists("Data/Events/" + EventFileName(100 + i))) << i;
    EXPECT_TRUE(dir.exists("Data/Events/" + EventFileName(110)));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(dir.exists("Data/Events/" + EventFileName(200 + i))) << i;
    EXPECT_TRUE(dir.exists("Data/Events/" + EventFileName(203)));
    EXPECT_EQ(EventFiles().size(), 55u);
    EXPECT_NE(logText().find("13 " + GetLanguageText(1149)), std::string::npos);
}

// What the load leaves, against inserting each stored alarm in the order of
// the folder's listing at its sorted place, test alarms apart and then among
// the others, the oldest trimmed over a limit as each comes in: the order
// (ties included: several alarms of one second), the alarms trimmed and the
// order of their archive lines, the aged ones, the files left.
struct StoredAlarm {
    int32_t number;
    double time;
    std::string prio;
    double arrived;
    std::string name = {};  // another spelling of its file's name
};
struct LoadCase {
    const char* name;
    int32_t maxAlarms, maxTestAlarms, maxAlarmDays;
    std::vector<StoredAlarm> (*alarms)();
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

namespace {

// Count alarms over a few seconds, numbers drawn at random (so the listing
// is in no order of time), every testEvery-th a test alarm, every agedEvery-th
// arrived 40 days ago.
std::vector<StoredAlarm> drawn(int count, int seconds, int testEvery, int agedEvery, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<StoredAlarm> out;
    std::vector<bool> taken(10000000, false);
    for (int i = 0; i < count; ++i) {
        int32_t n;
        do
            n = int32_t(rng() % 9999999);
        while (taken[size_t(n)]);
        taken[size_t(n)] = true;
        const double t = At(2024, 3, 14, 9) + double(rng() % unsigned(seconds)) / 86400.0;
        const bool test = testEvery > 0 && i % testEvery == 0;
        const bool aged = agedEvery > 0 && i % agedEvery == 1;
        out.push_back({n, t, test ? (i % 2 ? "-1" : "7") : "1", aged ? At(2024, 2, 1) : t});
    }
    return out;
}

} // namespace

// Read in one go, or a file a slice between the turns of the event loop.
class LoadOrder : public EventStoreTest, public ::testing::WithParamInterface<std::tuple<LoadCase, bool>> {};

TEST_P(LoadOrder, IsTheOrderOfInsertingEachAlarmInTurn)
{
    const LoadCase& c = std::get<0>(GetParam());
    const bool sliced = std::get<1>(GetParam());
    s().MaxAlarms = c.maxAlarms;
    s().MaxTestAlarms = c.maxTestAlarms;
    s().MaxAlarmDays = c.maxAlarmDays;
    s().AliveTest2ResetTimerPrio = 7;
    int32_t id = 0;
    for (const StoredAlarm& a : c.alarms())
        Store(a.number, a.arrived, a.prio, New, a.time, ++id, a.name);

    // What inserting each in turn gives, from the files as they are now.
    std::vector<std::shared_ptr<cAlarm>> others, tests;
    std::vector<int32_t> trimmed, aged;
    const auto insert = [&](std::vector<std::shared_ptr<cAlarm>>& into, std::shared_ptr<cAlarm> a, int32_t max) {
        InsertAlarmSorted(into, a, 0);
        if (max > 0 && int32_t(into.size()) > max) {
            trimmed.push_back(into.front()->m_FilePointer);
            into.erase(into.begin());
        }
    };
    for (const std::string& name : ListFiles(dir.path() + "Data/Events", "A???????.EVE")) {
        auto a = std::make_shared<cAlarm>();
        ASSERT_GT(a->ReadFromDisk(dir.read("Data/Events/" + name), 1), 0);
        a->m_FilePointer = std::stoi(name.substr(1, 7));
        if (c.maxAlarmDays > 0 && a->m_ArrivedTime + c.maxAlarmDays < Now())
            aged.push_back(a->m_FilePointer);
        else if (IsTestAlarm(*a))
            insert(tests, a, c.maxTestAlarms);
        else
            insert(others, a, c.maxAlarms);
    }
    for (const auto& t : tests)
        insert(others, t, 0);
    std::vector<int32_t> expected, expectedIds;
    for (const auto& a : others) {
        expected.push_back(a->m_FilePointer);
        expectedIds.push_back(a->m_AlarmId);
    }

    if (sliced) {
        EventStoreLoadJobForTests().SetShare(1, 0);
        bool loaded = false;
        int turns = 0;
        LoadEventStoreInSlices([&] { loaded = true; });
        while (!loaded) {
            EXPECT_TRUE(EventStoreLoading());
            QCoreApplication::processEvents();
            ++turns;
        }
        EXPECT_FALSE(EventStoreLoading());
        // Not in one go: the loop turned between the files.
        EXPECT_GE(turns, int(c.alarms().size()) / 2);
        EventStoreLoadJobForTests().SetShare(1, DefaultSliceMs);
    } else {
        LoadEventStore();
    }
    ASSERT_TRUE(PassOfTheLoadOver());

    std::vector<int32_t> loaded, loadedIds;
    for (const auto& a : s().AlarmCollection) {
        loaded.push_back(a->m_FilePointer);
        loadedIds.push_back(a->m_AlarmId);
    }
    EXPECT_EQ(loaded, expected);
    // Alarms of one number told apart.
    EXPECT_EQ(loadedIds, expectedIds);
    // Each trimmed or aged alarm archived once, the trimmed in the order they
    // went; only the loaded alarms' files are left.
    const std::string archive = dir.read("Data/Archive.TXT");
    std::vector<int32_t> trimmedInArchive;
    size_t archivedLines = 0;
    for (size_t at = 0; at < archive.size(); at = archive.find('\n', at) + 1) {
        ++archivedLines;
        const size_t code = archive.find(";C", at) + 2;
        const int32_t n = std::stoi(archive.substr(code, archive.find(';', code) - code));
        if (std::find(trimmed.begin(), trimmed.end(), n) != trimmed.end())
            trimmedInArchive.push_back(n);
        else
            EXPECT_NE(std::find(aged.begin(), aged.end(), n), aged.end()) << n;
    }
    EXPECT_EQ(trimmedInArchive, trimmed);
    EXPECT_EQ(archivedLines, trimmed.size() + aged.size());
    std::vector<int32_t> files = expected;
    std::sort(files.begin(), files.end());
    std::vector<int32_t> left;
    for (const std::string& name : EventFiles())
        left.push_back(std::stoi(name.substr(1, 7)));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, files);
    if (!trimmed.empty()) {
        EXPECT_NE(logText().find(std::to_string(trimmed.size()) + " " + GetLanguageText(1149)), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EventStoreTest, LoadOrder,
    ::testing::Combine(::testing::Values(
        LoadCase{"ManyAlarmsASecond", 0, 0, 0, [] { return drawn(700, 6, 0, 0, 1); }},
        LoadCase{"AllOfOneSecondPastTheLimit", 180, 0, 0, [] { return drawn(300, 1, 0, 0, 2); }},
        // A second of more alarms than a step orders at a time.
        LoadCase{"ThousandsOfOneSecond", 1500, 30, 0, [] { return drawn(2000, 1, 9, 0, 11); }},
        LoadCase{"TheLimitFallsInASecond", 250, 0, 0, [] { return drawn(400, 9, 0, 0, 3); }},
        LoadCase{"TestAlarmsTrimmedApartThenAmongTheOthers", 200, 40, 0, [] { return drawn(400, 5, 4, 0, 4); }},
        LoadCase{"AgedAlarmsArchivedAndNotCounted", 150, 20, 30, [] { return drawn(350, 4, 5, 3, 5); }},
        LoadCase{"EveryOneItsOwnTime", 90, 10, 0, [] { return drawn(200, 100000, 7, 0, 6); }},
        LoadCase{"ALimitOfOne", 1, 1, 0, [] { return drawn(60, 3, 3, 0, 7); }},
        // Files of other spellings than the station's own, two of them of one
        // number: read in the order of a listing that ignores case.
        LoadCase{"OtherSpellingsOfTheNames", 0, 0, 0, [] {
                     auto a = drawn(150, 4, 0, 0, 9);
                     const auto spelled = [](int32_t n, const char* form) {
                         char name[16];
                         std::snprintf(name, sizeof name, form, n);
                         return std::string(name);
                     };
                     a[3].name = spelled(a[3].number, "A%07d.EVE");
                     a[8].name = spelled(a[8].number, "a%07d.Eve");
                     // Pairs of one number and time, each spelling written
                     // first in turn, so that whatever order the folder
                     // keeps them in, some come in an order to be put right.
                     for (size_t i = 20; i < 80; i += 10) {
                         const bool upper = i % 20 == 0;
                         a[i + 1].number = a[i].number;
                         a[i + 1].time = a[i].time;
                         a[i + (i % 40 < 20 ? 0 : 1)].name = spelled(a[i].number, upper ? "A%07d.EVE" : "a%07d.eve");
                     }
                     return a;
                 }},
        // A time that is no number (a damaged file) equals every time to the
        // search.
        LoadCase{"TimesThatAreNoNumber", 40, 10, 0, [] {
                     auto a = drawn(80, 4, 6, 0, 8);
                     a[10].time = a[31].time = a[32].time = std::nan("");
                     return a;
                 }}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<LoadCase, bool>>& i) {
        return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "InSlices" : "");
    });

// Trimmed and aged alarms leave only with their archive lines: an archive
// file that cannot be written keeps every one of them in Data/Events, files
// and all, and they are archived once it can be written (without a start).
TEST_F(EventStoreTest, AnArchiveThatCannotBeWrittenKeepsTheAlarmsPastTheirLimitOrAge)
{
    s().MaxAlarms = 5;
    s().MaxTestAlarms = 2;
    s().MaxAlarmDays = 30;
    for (int i = 0; i < 8; ++i)
        Store(100 + i, At(2024, 3, 14, i));
    for (int i = 0; i < 2; ++i)
        Store(200 + i, At(2024, 2, 1), "1", New, At(2024, 3, 14, 20 + i));  // arrived 43 days ago
    for (int i = 0; i < 4; ++i)
        Store(300 + i, At(2024, 3, 14, 10 + i), "-1");
    // A folder stands where the archive file belongs.
    ASSERT_TRUE(MakeDir(dir.path() + "Data/Archive.TXT"));

    LoadEventStore();
    ASSERT_TRUE(pumpUntil([&] { return logText().find("was not archived") != std::string::npos; })) << logText();
    // The loop turns a while: the pass tries again, and nothing goes.
    pumpUntil([] { return false; }, 300);

    EXPECT_EQ(s().AlarmCollection.size(), 7u);
    EXPECT_EQ(EventFiles().size(), 14u);
    for (const auto& a : s().AlarmCollection)
        EXPECT_NE(a->m_Status, Deleted) << a->m_FilePointer;
    EXPECT_TRUE(std::is_sorted(s().AlarmCollection.begin(), s().AlarmCollection.end(),
                               [](const auto& x, const auto& y) { return x->m_TimeStamp < y->m_TimeStamp; }));
    const auto occurrences = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(occurrences(logText(), "was not archived"), 1u) << "told once: " << logText();
    EXPECT_EQ(logText().find(GetLanguageText(1149)), std::string::npos);
    EXPECT_EQ(logText().find(GetLanguageText(1150)), std::string::npos);

    // The archive can be written again: the pass goes on by itself.
    ASSERT_TRUE(QDir(QString::fromStdString(dir.path() + "Data/Archive.TXT")).removeRecursively());
    ASSERT_TRUE(PassOfTheLoadOver());
    EXPECT_EQ(EventFiles().size(), 7u);
    EXPECT_EQ(s().AlarmCollection.size(), 7u);
    EXPECT_EQ(occurrences(dir.read("Data/Archive.TXT"), "\n"), 7u);
    EXPECT_NE(logText().find("2 " + GetLanguageText(1150)), std::string::npos) << logText();
    EXPECT_NE(logText().find("5 " + GetLanguageText(1149)), std::string::npos) << logText();
}

TEST_F(EventStoreTest, ProgressMovesOneStepPer501Files)
{
    s().MaxAlarmDays = 0;
    auto views = std::make_shared<RecordingViews>();
    s().AlarmListViews = views;
    for (int i = 0; i < 1003; ++i)
        Store(i, At(2024, 3, 1));
    LoadEventStore();
    EXPECT_EQ(views->progress, (std::vector<int16_t>{85, 86, 87}));

    views->progress.clear();
    s().StartupComplete = true;
    LoadEventStore();
    EXPECT_TRUE(views->progress.empty());
}

TEST_F(EventStoreTest, IsTestAlarmRule)
{
    struct Case {
        std::string prio;
        int16_t resetPrio;
        bool test;
    } cases[] = {{"-1", 9999, true}, {"-1 ", 9999, false}, {"5", 9999, false},
                 {"5", 5, true},     {"5x", 5, true},      {"9999", 9999, false},
                 {"-2", 9999, false}, {"-10", 9999, false}, {" -1", 9999, false}, {"", 9999, false}};
    for (const Case& c : cases) {
        s().AliveTest2ResetTimerPrio = c.resetPrio;
        cAlarm a;
        a.m_TranslatedPrio = c.prio;
        EXPECT_EQ(IsTestAlarm(a), c.test) << c.prio << " " << c.resetPrio;
    }
}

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
