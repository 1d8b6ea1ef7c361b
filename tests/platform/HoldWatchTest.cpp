// The watch over the event loop: a turn that holds the loop past the bound
// is reported with the names of what ran, once the loop is back.
#include "common/TestSupport.h"
#include "platform/files/ReadFile.h"
#include "platform/HoldWatch.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr long kBoundMs = 20;
// Far past the bound, so that the watcher sees it however busy the machine.
constexpr int kHoldMs = 300;

void holdTheLoop(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t threadProcessorMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Holds the loop working: until the thread has used ms of the processor,
// however long that takes on a busy machine.
void workTheLoop(int ms)
{
    const int64_t end = threadProcessorMs() + ms;
    volatile uint64_t sink = 0;
    while (threadProcessorMs() < end)
        for (int i = 0; i < 1000; ++i)
            sink = sink + uint64_t(i);
}

// The processor time a report gives, -1 when it gives none.
long processorMsIn(const std::string& report)
{
    std::smatch m;
    static const std::regex kProcessor(R"(held [0-9]+ ms, ([0-9]+) ms on the processor: )");
    return std::regex_search(report, m, kProcessor) ? std::stol(m[1]) : -1;
}

class HoldWatchTest : public ::testing::Test {
protected:
    std::string log(const char* name = "holds.log") const
    {
        std::string text;
        ReadWholeFile(dir.path() + name, text);
        return text;
    }
    std::string path(const char* name = "holds.log") const { return dir.path() + name; }
    size_t lines(const char* name = "holds.log") const
    {
        const std::string text = log(name);
        return size_t(std::count(text.begin(), text.end(), '\n'));
    }
    // Runs the handler from the event loop, as a timer would, then the loop
    // until the log has one report more than before.
    bool holdAndWait(std::function<void()> handler, const char* name = "holds.log")
    {
        const size_t before = lines(name);
        QTimer::singleShot(0, std::move(handler));
        return pumpUntil([&] { return lines(name) > before; });
    }

    TempFolder dir;
};

TEST_F(HoldWatchTest, AHoldIsReportedWithTheNameOfWhatRan)
{
    const HoldWatch watch("watched", true, kBoundMs, path());
    ASSERT_TRUE(watch.On());
    ASSERT_TRUE(holdAndWait([] {
        const HoldName name("port receive", "PortText");
        holdTheLoop(kHoldMs);
    })) << "no report";
    const std::string text = log();
    EXPECT_NE(text.find("watched["), std::string::npos) << text;
    EXPECT_NE(text.find(" held "), std::string::npos) << text;
    EXPECT_NE(text.find("port receive PortText ("), std::string::npos) << text;
}

TEST_F(HoldWatchTest, NamesNestAndEachIsSeenWhileItRuns)
{
    const HoldWatch watch("watched", true, kBoundMs, path());
    ASSERT_TRUE(holdAndWait([] {
        const HoldName outer("timer Timer_System");
        {
            const HoldName inner("job releasing held reset events");
            holdTheLoop(kHoldMs);
        }
        holdTheLoop(kHoldMs);
    }));
    const std::string text = log();
    EXPECT_NE(text.find("job releasing held reset events ("), std::string::npos) << text;
    EXPECT_NE(text.find("timer Timer_System ("), std::string::npos) << text;
}

TEST_F(HoldWatchTest, AHoldWithoutANameIsLeftOutWhereAskedSo)
{
    const HoldWatch watch("tests", false, kBoundMs, path());
    // An unnamed hold, then a named one, with turns of the loop between them
    // (the named one is started after a gap of many heartbeats): the watch
    // reports holds in the order they end, so a report of the unnamed hold
    // would come before the named one's.
    QTimer::singleShot(0, [] {
        holdTheLoop(kHoldMs);
        QTimer::singleShot(5 * kBoundMs, [] {
            const HoldName name("station server request");
            holdTheLoop(kHoldMs);
        });
    });
    ASSERT_TRUE(pumpUntil([&] { return lines() > 0; })) << "no report";
    const std::string text = log();
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_NE(first.find("station server request ("), std::string::npos) << text;
}

TEST_F(HoldWatchTest, ALaterWatchTakesOverAndGivesBack)
{
    const HoldWatch first("first", true, kBoundMs, path("first.log"));
    {
        const HoldWatch second("second", true, kBoundMs, path("second.log"));
        ASSERT_TRUE(holdAndWait(
            [] {
                const HoldName name("stop");
                holdTheLoop(kHoldMs);
            },
            "second.log"));
        EXPECT_NE(log("second.log").find("second["), std::string::npos);
    }
    ASSERT_TRUE(holdAndWait(
        [] {
            const HoldName name("timer Timer_Open");
            holdTheLoop(kHoldMs);
        },
        "first.log"));
    EXPECT_NE(log("first.log").find("timer Timer_Open ("), std::string::npos) << log("first.log");
}

// A hold the station spent working tells itself from one in which it got no
// processor (a sleep stands for a machine too busy to run it).
TEST_F(HoldWatchTest, AHoldGivesTheProcessorTimeTheLoopUsedInIt)
{
    const HoldWatch watch("watched", true, kBoundMs, path());
    ASSERT_TRUE(holdAndWait([] {
        const HoldName name("port receive", "PortWorking");
        workTheLoop(kHoldMs);
    })) << "no report";
    const long working = processorMsIn(log());
    EXPECT_GE(working, kHoldMs - 1) << log();  // both ends counted in whole milliseconds

    ASSERT_TRUE(holdAndWait([] {
        const HoldName name("port receive", "PortWaiting");
        holdTheLoop(kHoldMs);
    })) << "no report";
    const std::string text = log();
    const std::string waiting = text.substr(text.find('\n', text.find("PortWorking")) + 1);
    const long used = processorMsIn(waiting);
    EXPECT_GE(used, 0) << waiting;
    EXPECT_LT(used, kHoldMs / 2) << waiting;
}

TEST_F(HoldWatchTest, WithoutABoundThereIsNoWatch)
{
    // A watch that runs already goes on watching while one of no bound
    // lives: that one neither takes over nor writes a report of its own.
    const HoldWatch earlier("earlier", false, kBoundMs, path("earlier.log"));
    {
        const HoldWatch none("none", true, 0, path());
        EXPECT_FALSE(none.On());
        ASSERT_TRUE(holdAndWait(
            [] {
                const HoldName name("held while a watch of no bound lives");
                holdTheLoop(kHoldMs);
            },
            "earlier.log"))
            << "the watch that ran before stopped watching";
    }
    EXPECT_NE(log("earlier.log").find("earlier["), std::string::npos) << log("earlier.log");
    EXPECT_NE(log("earlier.log").find("held while a watch of no bound lives ("), std::string::npos)
        << log("earlier.log");
    // Only one watcher runs at a time: the report of the one that ran before
    // shows that no other one watched the hold.
    EXPECT_EQ(log(), "");
}

} // namespace
