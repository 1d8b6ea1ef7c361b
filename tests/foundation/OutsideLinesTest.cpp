// A system-log line is of the kind its writer names, and nothing else
// decides how it is written: what outside input causes is bounded (one line
// a second per source and text, a limit over all, counts for the rest),
// while the station's own lines, the operators' record and the alarm day
// file are written whole, under any flood and within any scope.
#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Log.h"
#include "foundation/OutsideLines.h"
#include "platform/files/TextLines.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace orvane::test {
namespace {

// A line cannot be written without its kind, nor with one made up.
template <class... Args>
concept CanWriteLog = requires(Args... args) { WriteLog(args...); };
static_assert(CanWriteLog<std::string_view, int16_t, LogKind>);
static_assert(!CanWriteLog<std::string_view, int16_t>);
static_assert(!std::is_default_constructible_v<LogKind>);
static_assert(!std::is_constructible_v<LogKind, int>);

struct KindCase {
    const char* name;
    std::function<void()> write;
    // System-log lines right after the writes, and once the counts are
    // written; lines that must be among them.
    size_t linesAtOnce;
    size_t linesWithCounts;
    std::vector<std::string> mustHave = {};
    size_t alarmDayLines = 0;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

void repeat(int n, const std::function<void(int)>& write)
{
    for (int i = 0; i < n; ++i)
        write(i);
}

// Refusals from 100 addresses, three each: the bound lets 20 through.
void floodFromManySources(int i)
{
    const OutsideInput input("10.0.1." + std::to_string(i / 3));
    WriteLog("a foreign sender was refused", LogWarning, LogKind::Outside);
}

class LineKinds : public ::testing::TestWithParam<KindCase> {
protected:
    void SetUp() override
    {
        MakeDir(st->DataPath + "LogFiles");
        MakeDir(st->DataPath + "AlarmFiles");
        SetClockForTests([] { return QDateTime(QDate(2024, 3, 5), QTime(8, 7, 6)); });
        // Every line of a case falls in one window.
        outsideLines().WindowMs = 1'000'000'000;
    }
    void TearDown() override { ClearClockForTests(); }
    size_t lines(const std::string& file) { return SplitLines(folder.read(file)).size(); }

    TempFolder folder;
    ScopedStation st{folder.path()};
};

TEST_P(LineKinds, AreWrittenAsTheirKindPromises)
{
    const KindCase& c = GetParam();
    c.write();
    EXPECT_EQ(lines("LogFiles/2024-03-05.LOG"), c.linesAtOnce) << folder.read("LogFiles/2024-03-05.LOG");
    outsideLines().Flush();
    const std::string log = folder.read("LogFiles/2024-03-05.LOG");
    EXPECT_EQ(lines("LogFiles/2024-03-05.LOG"), c.linesWithCounts) << log;
    for (const std::string& line : c.mustHave)
        EXPECT_NE(log.find(";" + line + "\r\n"), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(lines("AlarmFiles/2024-03-05.ALM"), c.alarmDayLines);
}

INSTANTIATE_TEST_SUITE_P(
    OutsideLines, LineKinds,
    ::testing::Values(
        KindCase{"OneSourceRepeatingALineWritesItOnceAndItsCount",
                 [] {
                     const OutsideInput input("10.0.0.7");
                     repeat(500, [](int) { WriteLog("10.0.0.7 logged out user ''", LogNormal, LogKind::Outside); });
                 },
                 1, 2, {"10.0.0.7: 499 more lines within a second: 499 '10.0.0.7 logged out user '''"}},
        KindCase{"EachTextOfASourceHasItsOwnLine",
                 [] {
                     const OutsideInput input("10.0.0.7");
                     repeat(300, [](int i) {
                         WriteLog("request refused " + std::to_string(i % 3), LogWarning, LogKind::Outside);
                     });
                 },
                 3, 6, {"10.0.0.7: 99 more lines within a second: 99 'request refused 2'"}},
        KindCase{"ManySourcesWriteNoMoreThanTheLimitOfAll", [] { repeat(300, floodFromManySources); }, 20, 21,
                 {"280 more lines within a second, past the limit of 20 a second: 280 'a foreign sender was refused'"}},
        KindCase{"ALineWithAnInnerSourceCountsForThatSource",
                 [] {
                     const OutsideInput port("Port1");
                     {
                         const OutsideInput sender("10.0.0.9");
                         repeat(10, [](int) { WriteLog("complaint", LogWarning, LogKind::Outside); });
                     }
                     repeat(10, [](int) { WriteLog("complaint", LogWarning, LogKind::Outside); });
                 },
                 2, 4,
                 {"10.0.0.9: 9 more lines within a second: 9 'complaint'",
                  "Port1: 9 more lines within a second: 9 'complaint'"}},
        // Outside any input's scope, by the text alone.
        KindCase{"OutsideLinesOfNoSourceAreBoundedByTheirText",
                 [] { repeat(50, [](int) { WriteLog("a text was cut", LogWarning, LogKind::Outside); }); }, 1, 2,
                 {"49 more lines within a second: 49 'a text was cut'"}},
        // A long text is named by its start and its length, as the log
        // quotes; all of its lines are one text.
        KindCase{"ACountQuotesALongTextAsTheLogQuotes",
                 [] {
                     const OutsideInput input("10.0.0.7");
                     repeat(5, [](int) { WriteLog(std::string(5000, 'z'), LogWarning, LogKind::Outside); });
                 },
                 1, 2,
                 {"10.0.0.7: 4 more lines within a second: 4 '" + std::string(256, 'z') + "... (5000 characters)'"}},
        KindCase{"StationLinesWithinAFloodAreWrittenWhole",
                 [] {
                     repeat(300, [](int i) {
                         floodFromManySources(i);
                         const OutsideInput input("Port1");
                         WriteLog("Alarm printed", LogNormal, LogKind::Station);
                     });
                 },
                 320, 321},
        KindCase{"OperatorLinesWithinAFloodAreWrittenWhole",
                 [] {
                     repeat(300, [](int i) {
                         floodFromManySources(i);
                         const OutsideInput input("10.0.0.5");
                         WriteLog("Alarm " + std::to_string(i) + " closed by operator ED",
                                  LogNormal, LogKind::Operator);
                     });
                 },
                 320, 321, {"Alarm 0 closed by operator ED", "Alarm 299 closed by operator ED"}},
        KindCase{"AlarmDayLinesOfAnyKindAreWrittenWhole",
                 [] {
                     const OutsideInput input("Port1");
                     repeat(50, [](int) { WriteLog("alarm 4711", LogAlarmDayFile, LogKind::Outside); });
                 },
                 0, 0, {}, 50},
        KindCase{"StationLinesOutsideAnyScopeAreWrittenWhole",
                 [] { repeat(50, [](int) { WriteLog("Port COM1 opened", LogNormal, LogKind::Station); }); }, 50, 50}),
    [](const auto& info) { return std::string(info.param.name); });

// A kind that must stay traceable (refused logins) names every source in its
// count past the limit of all, eight to a line, never only 'others'.
TEST_F(LineKinds, ACountOfRefusedLoginsPastTheLimitNamesEveryAddressWithItsNumber)
{
    for (int round = 0; round < 3; ++round)
        for (int a = 0; a < 100; ++a) {
            const std::string address = "10.0.2." + std::to_string(a);
            const std::string text = "Login refused 'x" + std::to_string(round) + "'";
            outsideLines().WriteNamingSource(address, "refused logins", text, address + " " + text, LogNormal, 1000);
        }
    EXPECT_EQ(lines("LogFiles/2024-03-05.LOG"), 20u);
    outsideLines().Flush();
    const std::string log = folder.read("LogFiles/2024-03-05.LOG");
    // The first 20 addresses had their line, the other 80 had all three
    // counted past the limit; the first 20's further two are counted too.
    size_t countLines = 0;
    for (const std::string& line : SplitLines(log))
        countLines += line.find(" more refused logins within a second, past the limit of 20 a second: ") !=
                      std::string::npos;
    EXPECT_EQ(countLines, 100u / 8 + 1) << log;
    for (int a = 0; a < 100; ++a)
        EXPECT_NE(log.find((a < 20 ? " 2 '10.0.2." : " 3 '10.0.2.") + std::to_string(a) + "'"), std::string::npos)
            << a << "\n" << log;
    EXPECT_EQ(log.find("'others'"), std::string::npos) << log;
}

TEST(OutsideLines, KeepsABoundedNumberOfSourcesWhateverComes)
{
    OutsideLines lines;
    lines.WindowMs = 1'000'000'000;
    lines.MaxLinesPerWindow = 1'000'000;
    TempFolder folder;
    ScopedStation st{folder.path()};
    MakeDir(st->DataPath + "LogFiles");
    // Each a source of its own with a long text, as forged senders would be.
    const std::string text(300, 'x');
    for (int i = 0; i < 6000; ++i)
        lines.Write("10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256),
                    std::string(), text + std::to_string(i), text, LogWarning);
    EXPECT_LE(lines.KeptCount(), 4096u);
    EXPECT_LE(lines.KeptBytes(), size_t(1) << 20);
}

} // namespace
} // namespace orvane::test
