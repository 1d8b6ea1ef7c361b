// The archiving note: the file numbers it keeps, a note that cannot be
// written, a pass cut by a stop or a kill, and an archive someone else took.
#include "PresentFixture.h"

namespace orvane::test {
namespace {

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

    std::map<std::string, int> seen = archivedOrStored(folder);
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

} // namespace
} // namespace orvane::test
