// Drop-file ports: real files written into the watched folder become events
// and disappear; a file is taken only once its writer is done, a working file
// left behind is read before the next file, and an unreadable file is kept.
#include "PortsFixture.h"

#include "alarms/store/EventStore.h"
#include "alarms/store/ReadNoteNames.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/SlicedJob.h"
#include "platform/VbValue.h"
#include "ports/PortMemory.h"

#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::test {
namespace {

class DropFileTest : public PortsFixture {
protected:
    void SetUp() override
    {
        PortsFixture::SetUp();
        MakeDir(dir.path() + "Drop");
        setNow(QDateTime(QDate(2024, 6, 1), QTime(12, 0, 0)));
    }

    // A FILE port on Drop/Events.txt with the given message format; scanned
    // on every port-timer tick.
    cPort* filePort(int format, const std::string& setting = {})
    {
        writePort("F", "PortType=FILE\r\nMessageFormat=" + std::to_string(format) + "\r\nPortSetting=" +
                           (setting.empty() ? agreed() : setting) + "\r\nReopenInterval=0\r\n");
        return addPort("F");
    }
    std::string agreed() const { return dir.path() + "Drop/Events.txt"; }
    std::string working(const char* name = "OrvaneFile.$$$") const { return dir.path() + "Drop/" + name; }
    bool exists(const std::string& path) const
    {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0;
    }
};

TEST_F(DropFileTest, EventFileLinesBecomeEventsInFileOrderAndBothFilesGo)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    dir.write("Drop/Events.txt", "|2024-03-05|14:07:09|123456|||3|Door open|Terminal 1\r\n"
                                 "||||x|7||Second|\r\n"
                                 "|1999-12-31|23:59:58|A9|x|12|-1|Third|T3");
    port->OpenPort();

    ASSERT_EQ(events.size(), 3u);
    const AppendAlarmArgs& e = events[0];
    EXPECT_DOUBLE_EQ(e.AlarmTime, DateSerial(2024, 3, 5) + TimeSerial(14, 7, 9));
    EXPECT_EQ(e.ProtocolType, "File");
    EXPECT_EQ(e.DefaultAlarmCode, "123456");
    EXPECT_EQ(e.DefaultPrio, 3);
    EXPECT_EQ(e.DefaultType, -1);
    EXPECT_EQ(e.ExtraText, "Door open");
    EXPECT_EQ(e.Originator, "Terminal 1");
    EXPECT_EQ(e.TranslationNumberToUse, TranslationProtocol::FILE);
    EXPECT_FALSE(e.IsAConfirmationSMS);
    EXPECT_EQ(e.RawAlarmCode, "|2024-03-05|14:07:09|123456|||3|Door open|Terminal 1");
    EXPECT_EQ(e.PortObject, port);

    // An empty date field: dated at the time of reading.
    EXPECT_DOUBLE_EQ(events[1].AlarmTime, Now());
    EXPECT_EQ(events[1].DefaultType, 7);
    EXPECT_EQ(events[1].DefaultPrio, -1);
    EXPECT_EQ(events[1].ExtraText, "Second");
    EXPECT_EQ(events[1].Originator, "");

    EXPECT_DOUBLE_EQ(events[2].AlarmTime, DateSerial(1999, 12, 31) + TimeSerial(23, 59, 58));
    EXPECT_EQ(events[2].DefaultType, 12);
    EXPECT_EQ(events[2].DefaultPrio, -1);
    EXPECT_EQ(events[2].Originator, "T3");

    EXPECT_FALSE(exists(agreed()));
    EXPECT_FALSE(exists(working()));
    EXPECT_FALSE(port->m_PleaseCheckForFile);

    port->OpenPort();  // nothing new: nothing twice
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(DropFileTest, ConfirmationFileLinesBecomeConfirmationEvents)
{
    cPort* port = filePort(8);
    ASSERT_NE(port, nullptr);
    dir.write("Drop/Events.txt", "1|2|3|0701234|A100|SIA|2|10|4711\r\n\r\nx|y|z|0709999\r\n");
    port->OpenPort();

    ASSERT_EQ(events.size(), 3u);  // the empty line is an event too
    const AppendAlarmArgs& e = events[0];
    EXPECT_TRUE(e.IsAConfirmationSMS);
    EXPECT_EQ(e.ExtraText, "A100|SIA|2|10|4711");
    EXPECT_EQ(e.Originator, "0701234");
    EXPECT_EQ(e.RawAlarmCode, "1|2|3|0701234|A100|SIA|2|10|4711");
    EXPECT_EQ(e.ProtocolType, "Orvane");
    EXPECT_EQ(e.DefaultAlarmCode, "");
    EXPECT_EQ(e.TranslationNumberToUse, TranslationProtocol::Orvane);
    EXPECT_DOUBLE_EQ(e.AlarmTime, Now());
    EXPECT_EQ(events[1].RawAlarmCode, "");
    EXPECT_EQ(events[1].ExtraText, "||||");
    EXPECT_EQ(events[2].ExtraText, "||||");
    EXPECT_EQ(events[2].Originator, "0709999");
    EXPECT_FALSE(exists(agreed()));
    EXPECT_FALSE(exists(working("OrvaneNimbus.$$$")));
}

TEST_F(DropFileTest, PathOfTheSettingsIsFoundWithoutRegardToCase)
{
    cPort* port = filePort(12, dir.path() + "DROP/events.TXT");
    ASSERT_NE(port, nullptr);
    dir.write("Drop/Events.txt", "|||77\r\n");
    port->OpenPort();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "77");
    EXPECT_FALSE(exists(agreed()));
    EXPECT_FALSE(exists(working()));
}

TEST_F(DropFileTest, FileIsTakenOnlyOnceItsWriterHasFinished)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    int fd = ::open(agreed().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string first = "|||1|||||\r\n|||2";
    ASSERT_EQ(::write(fd, first.data(), first.size()), ssize_t(first.size()));

    port->OpenPort();  // the writer still holds it: not taken, not renamed
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(exists(agreed()));
    EXPECT_FALSE(exists(working()));

    const std::string rest = "2|||||\r\n|||3\r\n";
    ASSERT_EQ(::write(fd, rest.data(), rest.size()), ssize_t(rest.size()));
    ::close(fd);
    port->OpenPort();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "1");
    EXPECT_EQ(events[1].DefaultAlarmCode, "22");  // the line the writer finished
    EXPECT_EQ(events[2].DefaultAlarmCode, "3");
    EXPECT_FALSE(exists(agreed()));
}

TEST_F(DropFileTest, WorkingFileLeftBehindIsReadFirstAndNotOverwritten)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    dir.write("Drop/OrvaneFile.$$$", "|||left\r\n");
    dir.write("Drop/Events.txt", "|||new\r\n");

    port->OpenPort();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "left");
    EXPECT_TRUE(exists(agreed()));  // waits for the next scan

    port->OpenPort();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].DefaultAlarmCode, "new");
    EXPECT_FALSE(exists(agreed()));
    EXPECT_FALSE(exists(working()));
}

TEST_F(DropFileTest, UnreadableFileIsKeptUntilItCanBeRead)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    const std::string target = dir.path() + "Elsewhere.txt";

    // The agreed name points at a file that is not there (yet).
    ASSERT_EQ(::symlink(target.c_str(), agreed().c_str()), 0);
    port->OpenPort();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(exists(agreed()));
    EXPECT_FALSE(exists(working()));
    dir.write("Elsewhere.txt", "|||via link\r\n");
    port->OpenPort();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "via link");
    EXPECT_FALSE(exists(agreed()));
    EXPECT_FALSE(exists(working()));

    // A file its reader may not open (only a station without root rights is
    // refused by file modes).
    if (::geteuid() != 0) {
        dir.write("Drop/Events.txt", "|||locked\r\n");
        ASSERT_EQ(::chmod(agreed().c_str(), 0), 0);
        port->OpenPort();
        EXPECT_EQ(events.size(), 1u);
        EXPECT_TRUE(exists(agreed()) || exists(working()));
        ASSERT_EQ(::chmod((exists(working()) ? working() : agreed()).c_str(), 0644), 0);
        port->OpenPort();
        port->OpenPort();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].DefaultAlarmCode, "locked");
        EXPECT_FALSE(exists(agreed()));
        EXPECT_FALSE(exists(working()));
    }
    const std::string log = "\n" + logText();
    EXPECT_EQ(count(log, "\n1;") + count(log, "\n3;"), 0u) << "no failure is logged:\n" << log;
}

// How far a reading got is noted before each line is handed on: the offset
// of the line, the number its alarm gets and the time.
TEST_F(DropFileTest, EachLineIsNotedBeforeItIsHandedOnAndTheNoteGoesWithTheFile)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    dir.write("Drop/Events.txt", "|||one\r\n|||two\n|||three");
    std::vector<std::string> notes;
    SetAppendAlarmHookForTests([&](const AppendAlarmArgs& a) {
        events.push_back(a);
        const std::vector<std::string> note = ReadPortMemory("F", DropFileReadKind);
        // Each field as a number: the note keeps its fields' widths.
        std::string fields;
        for (int i = 0; i < 3 && !note.empty(); ++i)
            fields += (i ? ";" : "") + std::to_string(int64_t(Val(GetField(note.front(), i, ";"))));
        notes.push_back(fields);
        GetNextAlarmId();  // as the intake numbers the event's alarm
    });
    port->OpenPort();
    ASSERT_EQ(events.size(), 3u);
    const std::string ms = std::to_string(DateMs(Now()));
    EXPECT_EQ(notes, (std::vector<std::string>{"0;0;" + ms, "8;1;" + ms, "15;2;" + ms}));
    EXPECT_FALSE(exists(working()));
    EXPECT_TRUE(ReadPortMemory("F", DropFileReadKind).empty());
    EXPECT_FALSE(FileExists(PortMemoryPath("F", DropFileReadKind)));
}

// A station stopped or killed while it handed on the lines of a working
// file: the next reading goes on after the lines that became alarms. The
// note left says line 3 was being handed on, as alarm number 42.
struct ResumeCase {
    const char* name;
    std::function<void(cAlarm&)> alarm;  // an alarm found in the store; none when empty
    std::vector<std::string> handedOn;   // the codes handed on by the next reading
};
void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class DropFileResume : public DropFileTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(DropFileResume, GoesOnAfterTheLinesThatBecameAlarms)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    const std::string lines = "|||L1\r\n|||L2\r\n|||L3\r\n|||L4\r\n|||L5\r\n";
    dir.write("Drop/OrvaneFile.$$$", lines);
    const size_t third = lines.find("|||L3");
    ASSERT_TRUE(WritePortMemory("F", DropFileReadKind,
                                {std::to_string(third) + ";42;" + std::to_string(DateMs(Now()))}));
    if (GetParam().alarm) {
        auto a = std::make_shared<cAlarm>();
        a->m_AlarmId = 42;
        a->m_RawAlarmCode = "|||L3";
        a->m_ArrivedTime = Now();
        GetParam().alarm(*a);
        s().AlarmCollection.push_back(a);
    }

    port->OpenPort();
    std::vector<std::string> codes;
    for (const AppendAlarmArgs& e : events)
        codes.push_back(e.DefaultAlarmCode);
    EXPECT_EQ(codes, GetParam().handedOn);
    EXPECT_FALSE(exists(working()));
    EXPECT_FALSE(FileExists(PortMemoryPath("F", DropFileReadKind)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropFileResume,
    ::testing::Values(
        ResumeCase{"StoppedBeforeTheLineBecameAnAlarm", {}, {"L3", "L4", "L5"}},
        // The line is handed on again: the intake passes over its alarms
        // presented before (DropFileEndToEndTest shows none twice).
        ResumeCase{"StoppedAfterTheLineBecameAnAlarm", [](cAlarm&) {}, {"L3", "L4", "L5"}},
        ResumeCase{"SameNumberFromAnEarlierRoundOfNumbers",
                   [](cAlarm& a) { a.m_ArrivedTime = a.m_ArrivedTime - 1; }, {"L3", "L4", "L5"}},
        ResumeCase{"SameNumberFromAnotherLine", [](cAlarm& a) { a.m_RawAlarmCode = "|||L2"; }, {"L3", "L4", "L5"}}),
    [](const ::testing::TestParamInfo<ResumeCase>& i) { return std::string(i.param.name); });

// A file of many lines is handed on a slice at a time: other events are
// served in between, and every line becomes one alarm, in file order.
TEST_F(DropFileTest, LongFileIsHandedOnBetweenOtherEventsEveryLineOnceInFileOrder)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines += "|||L" + std::to_string(i) + "\r\n";
    dir.write("Drop/Events.txt", lines);
    bool servedBetween = false;
    QTimer::singleShot(0, [&] { servedBetween = port->m_DropFileReading.Running(); });
    port->OpenPort();
    ASSERT_TRUE(pump([&] { return !port->m_DropFileReading.Running(); }));
    EXPECT_TRUE(servedBetween) << "the file held the loop to its end";
    ASSERT_EQ(events.size(), 2000u);
    for (size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(events[i].DefaultAlarmCode, "L" + std::to_string(i));
    EXPECT_FALSE(exists(working()));
    EXPECT_FALSE(FileExists(PortMemoryPath("F", DropFileReadKind)));
}

// The file is read a piece at a time: a line that a piece ends inside, and
// a line longer than a piece, are handed on whole, each once, in file order.
TEST_F(DropFileTest, LinesAcrossThePiecesOfTheFileAreHandedOnWhole)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    std::vector<std::string> codes;
    std::string lines;
    for (int i = 0; i < 40; ++i) {
        // Lines of many lengths, one of them longer than a piece of the file.
        codes.push_back((i == 17 ? std::string(300000, 'L') : std::string(size_t(i * 997 % 20011), 'x')) +
                        std::to_string(i));
        lines += "|||" + codes.back() + (i % 3 ? "\r\n" : "\n");
    }
    lines.pop_back();  // the last line without its line end
    dir.write("Drop/Events.txt", lines);
    port->OpenPort();
    ASSERT_TRUE(pump([&] { return !port->m_DropFileReading.Running(); }));
    ASSERT_EQ(events.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(events[i].DefaultAlarmCode, codes[i]) << i;
    EXPECT_FALSE(exists(working()));
    EXPECT_FALSE(FileExists(PortMemoryPath("F", DropFileReadKind)));
}

// A stop between two slices (the shut-down ends every long job) leaves the
// working file and a note on the next line: the next reading hands on the
// rest, each line once.
TEST_F(DropFileTest, StopBetweenTwoSlicesLeavesTheRestForTheNextReading)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    SetAppendAlarmHookForTests({});  // the real intake: each line becomes a stored alarm
    MakeDir(dir.path() + "Data/Events");
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines += "|||L" + std::to_string(i) + "\r\n";
    dir.write("Drop/Events.txt", lines);
    QTimer::singleShot(0, [] { StopSlicedJobs(); });
    port->OpenPort();
    ASSERT_TRUE(pump([&] { return !port->m_DropFileReading.Running(); }));
    const size_t atTheStop = s().AlarmCollection.size();
    ASSERT_GT(atTheStop, 0u);
    ASSERT_LT(atTheStop, 2000u) << "the file was read to its end before the stop";
    EXPECT_TRUE(exists(working()));

    port->OpenPort();
    ASSERT_TRUE(pump([&] { return !port->m_DropFileReading.Running(); }));
    ASSERT_EQ(s().AlarmCollection.size(), 2000u) << atTheStop << " at the stop";
    for (size_t i = 0; i < 2000; ++i)
        ASSERT_EQ(s().AlarmCollection[i]->m_RawAlarmCode, "|||L" + std::to_string(i));
    EXPECT_FALSE(exists(working()));
}

TEST_F(DropFileTest, NoteWithoutItsWorkingFileDoesNotApplyToTheNextFile)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WritePortMemory("F", DropFileReadKind, {"8;0;0"}));
    dir.write("Drop/Events.txt", "|||L1\r\n|||L2\r\n");
    port->OpenPort();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "L1");
}

// The alarm a note left by a kill names stays in the store from the port's
// creation on: the stored alarms load, and their trimming runs, before the
// port's first scan, and an alarm archived then would be presented again
// from its line. The reading takes the note over; a note without its working
// file names nothing once the scan has found so.
TEST_F(DropFileTest, TheAlarmsALeftNoteNamesAreKeptFromThePortsCreationOn)
{
    for (const bool withFile : {true, false}) {
        SCOPED_TRACE(withFile ? "its working file left" : "no working file");
        ForgetPortMemory("F", DropFileReadKind);
        if (withFile)
            dir.write("Drop/OrvaneFile.$$$", "|||L1\r\n|||L2\r\n");
        ASSERT_TRUE(WritePortMemory("F", DropFileReadKind, {"7;42;0;43"}));
        cPort* port = filePort(12);
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(NamedByReadNote(42)) << "the line's first alarm";
        EXPECT_TRUE(NamedByReadNote(43)) << "a further alarm of the line";
        port->OpenPort();
        ASSERT_TRUE(pump([&] { return !port->m_DropFileReading.Running(); }));
        EXPECT_FALSE(exists(working()));
        EXPECT_FALSE(NamedByReadNote(42));
        EXPECT_FALSE(NamedByReadNote(43));
        s().PortCollection.clear();
    }
}

TEST_F(DropFileTest, LineWhoseAlarmIsRefusedIsOfferedAgainWithTheRestAtTheNextScan)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    dir.write("Drop/Events.txt", "|||L1\r\n|||L2\r\n|||L3\r\n");
    bool diskFull = true;
    SetAnsweringAppendAlarmHookForTests([&](const AppendAlarmArgs& a) {
        events.push_back(a);
        GetNextAlarmId();
        // As the intake answers for an alarm whose file cannot be written.
        return diskFull && a.DefaultAlarmCode == "L2" && a.MayBeRefused ? IntakeAnswer::Refused : IntakeAnswer::Kept;
    });
    port->OpenPort();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(exists(working())) << "kept for the next scan";

    diskFull = false;
    port->OpenPort();
    std::vector<std::string> codes;
    for (const AppendAlarmArgs& e : events)
        codes.push_back(e.DefaultAlarmCode);
    EXPECT_EQ(codes, (std::vector<std::string>{"L1", "L2", "L2", "L3"}));
    EXPECT_FALSE(exists(working()));
}

TEST_F(DropFileTest, PipeAtTheAgreedPathIsLeftAlone)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(::mkfifo(agreed().c_str(), 0644), 0);
    {
        const PipeWaitWatch watch(agreed());
        port->OpenPort();  // a pipe is never opened for reading
        EXPECT_FALSE(watch.LetGo()) << "the port waited on the pipe until it was let go";
    }
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(exists(agreed()));
    EXPECT_FALSE(exists(working()));
}

} // namespace
} // namespace orvane::test
