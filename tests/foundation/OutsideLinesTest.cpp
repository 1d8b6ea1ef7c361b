// The system-log lines written while outside input is handled are bounded
// wherever they are written: one line a second per source and text, a limit
// over all, and counts for the rest; the station's own work and the alarm
// day file are written whole.
#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Log.h"
#include "foundation/OutsideLines.h"
#include "platform/files/TextLines.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane::test {
namespace {

struct OutsideCase {
    const char* name;
    std::function<void()> write;
    // System-log lines right after the writes, and once the counts are
    // written; a line that must be among them.
    size_t linesAtOnce;
    size_t linesWithCounts;
    std::string countLine;
    size_t alarmDayLines = 0;
};
void PrintTo(const OutsideCase& c, std::ostream* os) { *os << c.name; }

void repeat(int n, const std::function<void(int)>& write)
{
    for (int i = 0; i < n; ++i)
        write(i);
}

class OutsideLinesRun : public ::testing::TestWithParam<OutsideCase> {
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

TEST_P(OutsideLinesRun, WritesWhatTheBoundAllowsAndCountsTheRest)
{
    const OutsideCase& c = GetParam();
    c.write();
    EXPECT_EQ(lines("LogFiles/2024-03-05.LOG"), c.linesAtOnce) << folder.read("LogFiles/2024-03-05.LOG");
    outsideLines().Flush();
    const std::string log = folder.read("LogFiles/2024-03-05.LOG");
    EXPECT_EQ(lines("LogFiles/2024-03-05.LOG"), c.linesWithCounts) << log;
    if (!c.countLine.empty()) {
        EXPECT_NE(log.find(";" + c.countLine + "\r\n"), std::string::npos) << log;
    }
    EXPECT_EQ(lines("AlarmFiles/2024-03-05.ALM"), c.alarmDayLines);
}

INSTANTIATE_TEST_SUITE_P(
    OutsideLines, OutsideLinesRun,
    ::testing::Values(
        OutsideCase{"OneSourceRepeatingALineWritesItOnceAndItsCount",
                    [] {
                        const OutsideInput input("10.0.0.7");
                        repeat(500, [](int) { WriteLog("10.0.0.7 logged out user ''", LogNormal); });
                    },
                    1, 2, "10.0.0.7: 499 more lines within a second: 499 '10.0.0.7 logged out user '''"},
        OutsideCase{"EachTextOfASourceHasItsOwnLine",
                    [] {
                        const OutsideInput input("10.0.0.7");
                        repeat(300, [](int i) { WriteLog("request refused " + std::to_string(i % 3), LogWarning); });
                    },
                    3, 6, "10.0.0.7: 99 more lines within a second: 99 'request refused 2'"},
        OutsideCase{"ManySourcesWriteNoMoreThanTheLimitOfAll",
                    [] {
                        repeat(300, [](int i) {
                            const OutsideInput input("10.0.1." + std::to_string(i / 3));
                            WriteLog("a foreign sender was refused", LogWarning);
                        });
                    },
                    20, 21,
                    "280 more lines within a second, past the limit of 20 a second: 280 'a foreign sender was "
                    "refused'"},
        OutsideCase{"ALineWithAnInnerSourceCountsForThatSource",
                    [] {
                        const OutsideInput port("Port1");
                        {
                            const OutsideInput sender("10.0.0.9");
                            repeat(10, [](int) { WriteLog("complaint", LogWarning); });
                        }
                        repeat(10, [](int) { WriteLog("complaint", LogWarning); });
                    },
                    2, 4, "Port1: 9 more lines within a second: 9 'complaint'"},
        OutsideCase{"TheStationsOwnWorkWithinIsWrittenWhole",
                    [] {
                        const OutsideInput input("Port1");
                        const StationWork alarm;
                        repeat(50, [](int) { WriteLog("Alarm printed", LogNormal); });
                    },
                    50, 50, ""},
        OutsideCase{"AlarmDayLinesAreWrittenWhole",
                    [] {
                        const OutsideInput input("Port1");
                        repeat(50, [](int) { WriteLog("alarm 4711", LogAlarmDayFile); });
                    },
                    0, 0, "", 50},
        OutsideCase{"LinesOutsideAnyScopeAreWrittenWhole",
                    [] { repeat(50, [](int) { WriteLog("Port COM1 opened", LogNormal); }); }, 50, 50, ""}),
    [](const auto& info) { return std::string(info.param.name); });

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
