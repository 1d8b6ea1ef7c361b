// Alarm numbers and their counter, and file numbers.
#include "EventStoreFixture.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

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

// Another program leaves the main settings file without the counter while
// numbers go out (removes it, cuts it short, writes it without the key, puts
// something other than a plain file at its name, which is set aside
// unread): no number another program wrote, so numbering goes on where it
// was, never from 0 again over numbers given out; a counter written later is
// where it goes on, as before.
struct CounterGone {
    const char* name;
    void (*change)(TempFolder& dir, const std::string& file);
};
void PrintTo(const CounterGone& c, std::ostream* os) { *os << c.name; }

class SettingsWithoutTheCounter : public EventStoreTest, public ::testing::WithParamInterface<CounterGone> {};

TEST_P(SettingsWithoutTheCounter, NumberingGoesOnWhereItWas)
{
    s().WidthForNumber = 4;
    dir.write("Settings/Orvane.INI", "[General]\r\nNextAlarmId=20\r\n");
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_EQ(GetNextAlarmId(), 20 + i);
    GetParam().change(dir, s().MainIniFile());
    for (int32_t i = 3; i < 40; ++i)
        ASSERT_EQ(GetNextAlarmId(), 20 + i) << "a number given out before was given again";
    ::unlink(s().MainIniFile().c_str());
    dir.write("Settings/Orvane.INI", "[General]\r\nNextAlarmId=500\r\n");
    EXPECT_EQ(GetNextAlarmId(), 500) << "a counter another program wrote is seen at the next event";
}

const CounterGone countersGone[] = {
    {"Removed", [](TempFolder&, const std::string& file) { ASSERT_EQ(::unlink(file.c_str()), 0); }},
    {"CutShort", [](TempFolder& dir, const std::string&) { dir.write("Settings/Orvane.INI", ""); }},
    {"WrittenWithoutTheKey",
     [](TempFolder& dir, const std::string&) { dir.write("Settings/Orvane.INI", "[General]\r\nLanguage=044\r\n"); }},
    {"APipeAtItsName",
     [](TempFolder&, const std::string& file) {
         ASSERT_EQ(::unlink(file.c_str()), 0);
         ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
     }},
};
INSTANTIATE_TEST_SUITE_P(ByAnotherProgram, SettingsWithoutTheCounter, ::testing::ValuesIn(countersGone),
                         [](const ::testing::TestParamInfo<CounterGone>& i) { return std::string(i.param.name); });
