// The order the load leaves, against inserting each stored alarm in turn.
#include "EventStoreFixture.h"

using namespace orvane;
using namespace orvane::test;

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
