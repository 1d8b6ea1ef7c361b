// Trimming the store to its limit in passes, with the files of the alarms
// that leave removed by the deleting thread.
#include "PresentFixture.h"

namespace orvane::test {
namespace {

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

// A flood at the station's full speed: thousands of alarms in one turn of
// the loop, so that no slice of the trimming job runs between them, on a
// disk that removes a file as fast as the station writes one (the thread
// has removed what it was handed before the next alarm comes). Each alarm
// past the limit pays for the alarms it adds, in its own turn: the files in
// Data/Events never stand past the limit, its twentieth and a part.
TEST_F(TrimTest, AFloodInOneTurnKeepsTheStoreWithinItsBound)
{
    constexpr size_t Limit = 1000;
    constexpr int Flood = 3000;
    s().MaxAlarms = int32_t(Limit);
    s().MaxTestAlarms = int32_t(Limit);
    const std::string events = dir.path() + "Data/Events";
    size_t mostFiles = 0;
    size_t mostAlarms = 0;
    for (int i = 0; i < Flood; ++i) {
        present(alarm(std::to_string(i)));
        ASSERT_TRUE(deleterCaughtUp()) << "the thread still removes files";
        mostAlarms = std::max(mostAlarms, s().AlarmCollection.size());
        if (i % 16 == 0 || i + 1 == Flood)
            mostFiles = std::max(mostFiles, size_t(QDir(QString::fromStdString(events)).entryList(QDir::Files).size()));
    }
    const size_t bound = Limit + Limit / 20 + 32;
    EXPECT_LE(mostAlarms, bound) << "alarms kept while the flood came";
    EXPECT_LE(mostFiles, bound) << "files in Data/Events while the flood came";
    EXPECT_GE(archiveLines(), Flood - int(bound));
}

// A pass with far to go (the store holds hundreds of alarms past its limit
// as it starts, as a disk that lagged behind trimming leaves it) while a
// flood comes at full speed: every alarm in one turn of the loop, so that no
// slice of the pass runs between them. Each alarm that comes while the store
// is over its limit archives two of the oldest, a part at a time, so the
// store shrinks by one for every alarm that comes: counted in alarms kept
// and archive lines, whatever each part costs of the processor.
TEST_F(TrimTest, AFloodInOneTurnShrinksAStoreFarPastItsLimitByOneAnAlarm)
{
    constexpr int Held = 600;
    constexpr int Flood = 200;
    for (int i = 0; i < Held; ++i)
        present(alarm("H" + std::to_string(i)));
    ASSERT_EQ(s().AlarmCollection.size(), size_t(Held));
    ASSERT_EQ(archiveLines(), 0);
    // The limit the store is now far past: the flood's first alarm starts
    // a pass of some 500 alarms. The parts keep their whole batch.
    s().MaxAlarms = 100;
    s().MaxTestAlarms = 100;
    SetTrimmingProcessorClockForTests([] { return std::chrono::nanoseconds(0); });
    for (int i = 0; i < Flood; ++i) {
        present(alarm("F" + std::to_string(i)));
        ASSERT_TRUE(deleterCaughtUp()) << "the thread still removes files";
    }
    SetTrimmingProcessorClockForTests({});
    ASSERT_TRUE(AlarmRemovalJob().Running()) << "the pass ended before the flood did";
    // Two for every alarm, less the part still owed.
    EXPECT_GE(archiveLines(), 2 * Flood - 32);
    EXPECT_LE(s().AlarmCollection.size(), size_t(Held - Flood + 32)) << "alarms kept after the flood";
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
// that are still only there). A file size limit stands for the full disk: the
// note may still grow, the archive not. It is set on this process for the one
// slice and lifted after (a forked child would share a lock some thread held
// at the fork and could wait on it for good).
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

    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto xfsz = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = before;
    limit.rlim_cur = rlim_t(archiveBefore.size() + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The slice a new alarm runs while the store is over its limit.
    AlarmRemovalJob().RunItemsNow(2);
    const std::string noteAfter = note();
    const std::string archiveAfter = dir.read("Data/Archive.TXT");
    const size_t alarmsAfter = s().AlarmCollection.size();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    ::signal(SIGXFSZ, xfsz);

    EXPECT_EQ(noteAfter, noteBefore) << "the note is as it was";
    EXPECT_EQ(archiveAfter, archiveBefore) << "no line of the part went in";
    EXPECT_EQ(alarmsAfter, alarmsBefore) << "the store is as it was";
    ArchivedFilesDeleter().HoldAfter(-1);
}


// Alarms held to be written on a full disk, their records in the reserve,
// that leave the store before their files could be written: their archive
// lines are in, so after a kill a start with room neither writes their files
// nor lists them again (a later pass would archive them a second time).
class HeldArchivedTest : public TrimTest {
protected:
    // Alarms held in the reserve while the alarm files' folder cannot be
    // written; nothing trimmed yet.
    std::vector<std::shared_ptr<cAlarm>> holdAlarms(int count)
    {
        s().MaxAlarms = 0;
        s().MaxTestAlarms = 0;
        blockAlarmFiles();
        EXPECT_TRUE(OpenFullDiskReserve(64 * 1024));
        std::vector<std::shared_ptr<cAlarm>> held;
        for (int i = 0; i < count; ++i) {
            held.push_back(present(alarm(std::to_string(i))));
            EXPECT_TRUE(held.back()->m_Files.toBeWritten) << i;
        }
        return held;
    }
    // What a kill leaves of the data folder, started on with the alarm
    // files' folder writable again, until everything held is written.
    void startAfterAKill()
    {
        folder = left.path().toStdString() + "/";
        std::filesystem::copy(dir.path(), folder, std::filesystem::copy_options::recursive);
        st.reset();
        std::filesystem::remove(folder + "Data/Events");
        MakeDir(folder + "Data/Events");
        st = std::make_unique<ScopedStation>(folder, sourceDir() + "resources/");
        InstallAlarmListViews(s());
        ASSERT_TRUE(OpenFullDiskReserve(64 * 1024));
        LoadEventStore();
        WriteHeldBackFiles(1000);
        ASSERT_TRUE(pumpUntil([] { return HeldBackCount() == 0; })) << logText();
    }
    // Each alarm is archived once or stored (listed, with its file), never
    // both, and has its day line once.
    void expectEachOnce(const std::vector<std::string>& codes)
    {
        std::map<std::string, int> seen = archivedOrStored(folder);
        for (const std::string& code : codes)
            EXPECT_EQ(seen[code], 1) << code;
        EXPECT_EQ(seen.size(), codes.size());
        EXPECT_EQ(ListFiles(folder + "Data/Events/", "*.*").size(), s().AlarmCollection.size())
            << "no file of an archived alarm";
        EXPECT_EQ(dayLines().size(), codes.size()) << "each alarm's day line once";
    }
    QTemporaryDir left;
    std::string folder;
};

TEST_F(HeldArchivedTest, TrimmedBeforeTheDiskHadRoomAndKilled)
{
    std::vector<std::string> codes;
    for (const auto& a : holdAlarms(4))
        codes.push_back(a->m_AlarmCodeToStore);
    s().MaxAlarms = 2;
    s().MaxTestAlarms = 2;
    codes.push_back(present(alarm("4"))->m_AlarmCodeToStore);
    ASSERT_TRUE(pumpUntil([&] { return !AlarmRemovalJob().Running(); }));
    ASSERT_EQ(archiveLines(), 3) << logText();
    ASSERT_NO_FATAL_FAILURE(startAfterAKill());
    expectEachOnce(codes);
}

// The kill came after the archive lines went in under the note, before
// anything else of the pass was done.
TEST_F(HeldArchivedTest, KilledOnceItsArchiveLineWasIn)
{
    const auto held = holdAlarms(2);
    const std::string line = ArchiveLine(*held[0]);
    dir.write("Data/Archive.TXT", line);
    dir.write("Data/Archive.TXT.pending",
              "0;" + std::to_string(line.size()) + "\r\n" + std::to_string(held[0]->m_FilePointer) + "\r\n");
    ASSERT_NO_FATAL_FAILURE(startAfterAKill());
    expectEachOnce({held[0]->m_AlarmCodeToStore, held[1]->m_AlarmCodeToStore});
}

} // namespace
} // namespace orvane::test
