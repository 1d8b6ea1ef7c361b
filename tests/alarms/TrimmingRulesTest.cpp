// Trimming's rules driven from their triggers on a real data folder: a pass
// that waits for a slow deleting thread lets the loop turn meanwhile, a file
// another program removed first counts as removed, the removals the system
// refuses are tried again at a pace that doubles up to its longest, and an
// alarm a port's note of presented input names stays while it names it.
#include "ProcessingFixture.h"

#include "alarms/store/AlarmArchiving.h"
#include "alarms/presentation/PresentAlarm.h"
#include "alarms/store/AlarmTrimming.h"
#include "alarms/store/ReadNoteNames.h"
#include "platform/files/DeleteWorker.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace orvane::test {
namespace {

class TrimmingRules : public ProcessingFixture {
public:
    void SetUp() override
    {
        ProcessingFixture::SetUp();
        s().MaxAlarms = 0;
        s().MaxTestAlarms = 0;
    }

    // Count alarms stored while no limit holds, oldest first.
    std::vector<std::shared_ptr<cAlarm>> stored(int count)
    {
        std::vector<std::shared_ptr<cAlarm>> all;
        for (int i = 0; i < count; ++i)
            all.push_back(present("A" + std::to_string(i)));
        return all;
    }
    std::shared_ptr<cAlarm> present(const std::string& id)
    {
        auto a = std::make_shared<cAlarm>();
        a->m_TimeStamp = Now();
        a->m_ArrivedTime = Now();
        a->m_IdCode = id;
        a->m_TypeCode = "10";
        a->m_TranslationFile = "Site";
        a->m_TranslatedPrio = "2";
        a->m_AlarmCodeToStore = id;
        a->m_TranslationIsOk = true;
        a->m_AlarmId = ++numbered;  // as the intake numbers each alarm
        PresentAlarm(a);
        return a;
    }
    // A new alarm past a limit of Limit: the pass it starts runs on the loop.
    void trimTo(int limit)
    {
        s().MaxAlarms = limit;
        s().MaxTestAlarms = limit;
        present("new" + std::to_string(++newAlarms));
    }

    std::string note() { return dir.exists("Data/Archive.TXT.pending") ? dir.read("Data/Archive.TXT.pending") : ""; }
    size_t archiveLines()
    {
        std::string text;
        ReadWholeFile(dir.path() + "Data/Archive.TXT", text);
        return SplitLines(text).size();
    }
    bool passOver() { return pumpUntil([] { return !AlarmRemovalJob().Running(); }); }
    bool logged(const std::string& text) { return logText().find(text) != std::string::npos; }

    int newAlarms = 0;
    int32_t numbered = 0;
};

// A disk slow to remove files: the pass archives a part, the deleting thread
// falls behind, and the next part waits for it without holding the loop, so
// a timer of the loop fires while the thread lags by more than a batch; it
// never lags by more than a batch and the part under way, and the pass ends
// with every alarm past the limit archived and its file gone. The loop never
// waits on the thread: between two of its turns the thread removes a file
// or two (each takes it 20 ms), never the batch a wait for it would last,
// however slowly a busy machine runs either of them.
TEST_F(TrimmingRules, APassThatWaitsForLaggingDeletesLetsTheLoopTurn)
{
    constexpr size_t Batch = 32;
    // A pass of five parts: without the wait the thread would lag by four.
    const std::vector<std::shared_ptr<cAlarm>> all = stored(150);
    ArchivedFilesDeleter().SlowDown(std::chrono::milliseconds(20));
    const size_t before = all.size() + 1;
    size_t turnsWhileLagging = 0;
    size_t mostLag = 0;
    // The longest gap between two turns of the loop while the pass runs, in
    // files the thread removed meanwhile.
    uint64_t deletedAtTheLastTurn = 0;
    uint64_t mostRemovedBetweenTurns = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const uint64_t deletedNow = ArchivedFilesDeleter().DeletedSoFar();
        const uint64_t removedMeanwhile = deletedNow - std::exchange(deletedAtTheLastTurn, deletedNow);
        if (!AlarmRemovalJob().Running())
            return;
        mostRemovedBetweenTurns = std::max(mostRemovedBetweenTurns, removedMeanwhile);
        const size_t archived = before - s().AlarmCollection.size();
        const size_t deleted = size_t(deletedNow);
        const size_t lag = archived > deleted ? archived - deleted : 0;
        mostLag = std::max(mostLag, lag);
        if (lag > Batch)
            ++turnsWhileLagging;
    });
    turns.start();
    trimTo(10);
    ASSERT_TRUE(passOver());
    turns.stop();
    EXPECT_GT(turnsWhileLagging, 0u) << "the loop stood still while the deleting thread lagged (most " << mostLag
                                     << " files)";
    EXPECT_LE(mostLag, 2 * Batch) << "the deleting thread lagged past a batch and the part under way";
    EXPECT_LT(mostRemovedBetweenTurns, Batch / 2)
        << "the loop waited on the deleting thread while it removed that many files";
    ASSERT_TRUE(pumpUntil([&] { return note().empty(); })) << note();
    EXPECT_EQ(s().AlarmCollection.size(), 10u);
    EXPECT_EQ(archiveLines(), all.size() - 9);
    for (size_t i = 0; i < all.size() - 9; ++i) {
        EXPECT_EQ(all[i]->m_Status, Deleted) << i;
        EXPECT_FALSE(FileExists(EventFilePath(all[i]->m_FilePointer))) << i;
    }
}

// Another program removed an archived alarm's file before the deleting
// thread got to it: the removal counts as done. The alarm is archived, the
// note lets its number go, nothing is tried again and no failure is told.
TEST_F(TrimmingRules, AFileRemovedMeanwhileCountsAsRemoved)
{
    const std::vector<std::shared_ptr<cAlarm>> all = stored(12);
    ArchivedFilesDeleter().HoldAfter(0);
    trimTo(6);  // the seven oldest leave
    ASSERT_TRUE(passOver());
    const int32_t gone = all[2]->m_FilePointer;
    ASSERT_TRUE(FileNumberNamedByArchivingNote(gone));
    ASSERT_TRUE(QFile::remove(QString::fromStdString(EventFilePath(gone))));
    ArchivedFilesDeleter().HoldAfter(-1);

    ASSERT_TRUE(pumpUntil([&] { return note().empty(); })) << note() << logText();
    EXPECT_EQ(archiveLines(), 7u);
    EXPECT_EQ(all[2]->m_Status, Deleted);
    EXPECT_FALSE(FileNumberNamedByArchivingNote(gone));
    EXPECT_EQ(RefusedRemovalsRetryDueForTests(), std::chrono::milliseconds(0)) << "a try again is due";
    EXPECT_FALSE(logged("could not be removed")) << logText();
    for (size_t i = 0; i < 7; ++i)
        EXPECT_FALSE(FileExists(EventFilePath(all[i]->m_FilePointer))) << i;
    EXPECT_EQ(s().AlarmCollection.size(), 6u);
}

// A file the system refuses to remove (a folder stands under its name) is
// tried again after a second, then after twice as long each time it is
// refused again, up to eight seconds; once it goes, a new refusal starts
// again at a second. Each try is the retry timer's own tick, made at once.
TEST_F(TrimmingRules, RefusedRemovalsAreTriedAgainAtAPaceThatDoublesUpToItsLongest)
{
    using std::chrono::milliseconds;
    const std::vector<std::shared_ptr<cAlarm>> all = stored(12);
    ArchivedFilesDeleter().HoldAfter(0);
    trimTo(6);
    ASSERT_TRUE(passOver());
    const std::string refused = EventFilePath(all[1]->m_FilePointer);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(refused)));
    ASSERT_TRUE(MakeDir(refused));
    ArchivedFilesDeleter().HoldAfter(-1);

    std::vector<milliseconds> pace;
    for (int tries = 0; tries < 6; ++tries) {
        if (tries > 0)
            RetryRefusedRemovalsSoonForTests();
        ASSERT_TRUE(pumpUntil([] { return RefusedRemovalsRetryDueForTests() > milliseconds(0); })) << logText();
        pace.push_back(RefusedRemovalsRetryDueForTests());
    }
    EXPECT_EQ(pace, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000), milliseconds(4000),
                                               milliseconds(8000), milliseconds(8000), milliseconds(8000)}));
    EXPECT_TRUE(logged(std::string("(") + std::strerror(EISDIR) + ")")) << logText();

    // The folder is taken away: the next try finds nothing under the name,
    // which counts as removed, and the episode ends.
    ASSERT_TRUE(QDir(QString::fromStdString(refused)).removeRecursively());
    RetryRefusedRemovalsSoonForTests();
    ASSERT_TRUE(pumpUntil([&] { return note().empty(); })) << note() << logText();
    EXPECT_TRUE(logged("all of them are gone now")) << logText();
    EXPECT_EQ(RefusedRemovalsRetryDueForTests(), milliseconds(0));

    // A new episode begins at the first pace again.
    const std::string next = EventFilePath(all[8]->m_FilePointer);
    ArchivedFilesDeleter().HoldAfter(0);
    s().MaxAlarms = 0;
    s().MaxTestAlarms = 0;
    for (int i = 0; i < 2; ++i)
        present("more" + std::to_string(i));
    trimTo(4);  // the five oldest leave, all[8] among them
    ASSERT_TRUE(passOver());
    ASSERT_TRUE(QFile::remove(QString::fromStdString(next)));
    ASSERT_TRUE(MakeDir(next));
    ArchivedFilesDeleter().HoldAfter(-1);
    ASSERT_TRUE(pumpUntil([] { return RefusedRemovalsRetryDueForTests() > milliseconds(0); })) << logText();
    EXPECT_EQ(RefusedRemovalsRetryDueForTests(), milliseconds(1000));
    ASSERT_TRUE(QDir(QString::fromStdString(next)).removeRecursively());
}

// A port's note of how far its input was presented (a stop's kept input, a
// drop file) names the alarms of the record it is at: a start after a kill
// decodes that record again and knows them presented only by finding them
// in the store. A new alarm past the limit leaves the named alarm there (the
// first trimming would take, named as the record's first or a further
// alarm) and takes the next oldest instead; once the note has moved on, the
// next pass takes it.
TEST_F(TrimmingRules, AnAlarmANoteOfPresentedInputNamesStaysUntilTheNoteMovesOn)
{
    for (const bool further : {false, true}) {
        SCOPED_TRACE(further ? "named as a further alarm of the record" : "named as the record's first alarm");
        s().MaxAlarms = 0;
        s().MaxTestAlarms = 0;
        stored(12);
        const std::shared_ptr<cAlarm> named = s().AlarmCollection[0];
        ReadNoteNames input;
        if (further)
            input.Name(named->m_AlarmId + 1000, {named->m_AlarmId});
        else
            input.Name(named->m_AlarmId, {});
        trimTo(4);
        ASSERT_TRUE(passOver());
        EXPECT_EQ(s().AlarmCollection.size(), 4u);
        EXPECT_NE(named->m_Status, Deleted);
        EXPECT_TRUE(FileExists(EventFilePath(named->m_FilePointer)));
        ASSERT_EQ(s().AlarmCollection[0], named);

        input.Forget();
        trimTo(2);
        ASSERT_TRUE(passOver());
        EXPECT_EQ(named->m_Status, Deleted);
        EXPECT_EQ(s().AlarmCollection.size(), 2u);
    }
}

} // namespace
} // namespace orvane::test
