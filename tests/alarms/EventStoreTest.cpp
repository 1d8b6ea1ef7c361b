// The sorted insert, the load of the store, and the alarms it leaves past
// their limit or age.
#include "EventStoreFixture.h"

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
