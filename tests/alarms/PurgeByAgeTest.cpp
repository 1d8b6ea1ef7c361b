// The purge of alarms past their age, in batches between other events.
#include "PresentFixture.h"

namespace orvane::test {
namespace {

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
