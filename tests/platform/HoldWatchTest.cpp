// The watch over the event loop: a turn that holds the loop past the bound
// is reported with the names of what ran, once the loop is back.
#include "common/TestSupport.h"
#include "platform/files/ReadFile.h"
#include "platform/HoldWatch.h"
#include "platform/SystemCalls.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

// Holds the loop in a file call of the station's own that waits: reading a
// named pipe opens it, and the open waits until a writer comes, ms later.
void waitInAFileCall(const std::string& pipe, int ms)
{
    ::unlink(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The writer's open returns only once the reader's has, so its wait
    // falls wholly inside the reader's file calls, however late either
    // thread is run on a busy machine.
    std::thread writer([&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            (void)!::write(fd, "x", 1);
            ::close(fd);
        }
    });
    // The station's own counted calls (the file layer itself never waits
    // on a pipe: it opens none).
    std::string text(1, '\0');
    const int fd = sys::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(fd >= 0 ? sys::read(fd, text.data(), 1) : -1, 1);
    if (fd >= 0)
        sys::close(fd);
    writer.join();
    EXPECT_EQ(text, "x");
}

// Where a report says the time of a hold went, in milliseconds.
struct Split {
    long held = -1;
    long processor = -1;
    long fileCalls = -1;
    long waiting = -1;
    bool lastTurn = false;
};

Split splitIn(const std::string& report)
{
    std::smatch m;
    static const std::regex kSplit(
        R"(held ([0-9]+) ms, ([0-9]+) ms on the processor, ([0-9]+) ms in file calls, ([0-9]+) ms waiting(, the last turn)?: )");
    if (!std::regex_search(report, m, kSplit))
        return {};
    return Split{std::stol(m[1]), std::stol(m[2]), std::stol(m[3]), std::stol(m[4]), m[5].matched};
}

// The line of the log that names what, or "".
std::string reportOf(const std::string& log, const std::string& what)
{
    const size_t at = log.find(what);
    if (at == std::string::npos)
        return {};
    const size_t begin = log.rfind('\n', at);
    const size_t from = begin == std::string::npos ? 0 : begin + 1;
    return log.substr(from, log.find('\n', at) - from);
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
    // The reports of holds in the log (a phase's mark is a line, not one).
    size_t reports(const char* name = "holds.log") const
    {
        const std::string text = log(name);
        size_t count = 0;
        for (size_t at = text.find(" held "); at != std::string::npos; at = text.find(" held ", at + 1))
            ++count;
        return count;
    }
    // Runs the handler from the event loop, as a timer would, then the loop
    // until the log has one report more than before.
    bool holdAndWait(std::function<void()> handler, const char* name = "holds.log")
    {
        const size_t before = reports(name);
        QTimer::singleShot(0, std::move(handler));
        return pumpUntil([&] { return reports(name) > before; });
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
    ASSERT_TRUE(pumpUntil([&] { return reports() > 0; })) << "no report";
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

// Where a hold's time went: the station working, the station waiting in a
// file call of its own (on its disk), or the station not run at all (a
// sleep stands for a machine too busy to run it). Each part is checked
// against the hold that should fill it.
enum class Part { Processor, FileCalls, Waiting };
struct HoldCase {
    const char* name;
    Part filled;
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class HoldSplit : public HoldWatchTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HoldSplit, TheReportSaysWhereTheTimeOfTheHoldWent)
{
    const HoldWatch watch("watched", true, kBoundMs, path());
    const std::string pipe = dir.path() + "pipe";
    const Part filled = GetParam().filled;
    ASSERT_TRUE(holdAndWait([&] {
        const HoldName name("port receive", "PortHolding");
        switch (filled) {
        case Part::Processor: workTheLoop(kHoldMs); break;
        case Part::FileCalls: waitInAFileCall(pipe, kHoldMs); break;
        case Part::Waiting: holdTheLoop(kHoldMs); break;
        }
    })) << "no report";
    const std::string report = reportOf(log(), "PortHolding");
    const Split split = splitIn(report);
    // The hold is known to a heartbeat (a fifth of the bound) and in whole
    // milliseconds.
    constexpr long kNear = kBoundMs;
    ASSERT_GE(split.held, kHoldMs - kNear) << log();
    EXPECT_FALSE(split.lastTurn) << report;
    // The processor time a file call uses counts both as processor time and
    // as time in file calls, so the two may together pass the hold by that
    // much (a few ms on a slow machine); the waiting is only what is left of
    // the hold beyond both.
    EXPECT_LE(split.waiting + std::max(split.processor, split.fileCalls), split.held) << report;
    // A busy machine may add waiting to any hold, but neither processor
    // time nor time in file calls to a hold that has none of its own.
    const long part[] = {split.processor, split.fileCalls, split.waiting};
    for (const Part p : {Part::Processor, Part::FileCalls, Part::Waiting}) {
        if (p == filled) {
            EXPECT_GE(part[int(p)], kHoldMs - kNear) << report;
        } else if (p != Part::Waiting) {
            EXPECT_LT(part[int(p)], kHoldMs / 3) << report;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Holds, HoldSplit,
                         ::testing::Values(HoldCase{"Working", Part::Processor},
                                           HoldCase{"WaitingOnAFileCall", Part::FileCalls},
                                           HoldCase{"NotRun", Part::Waiting}),
                         [](const ::testing::TestParamInfo<HoldCase>& i) { return std::string(i.param.name); });

// The turn a program ends in never comes back to the heartbeat: it is
// reported as the last turn, whether the loop ends after it (a stop) or the
// process ends inside it (an exit from a handler).
enum class Ending { LoopEndsAfterIt, ExitInsideIt };
struct EndingCase {
    const char* name;
    Ending ending;
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class LastTurn : public HoldWatchTest, public ::testing::WithParamInterface<EndingCase> {};

// Where the reports go. An exit is made in a process of its own, which runs
// this test again from its start and learns the file from its parent.
constexpr const char* kEndingLogVariable = "ORVANE_TEST_LAST_TURN_LOG";

TEST_P(LastTurn, TheTurnTheProgramEndsInIsReported)
{
    ::setenv(kEndingLogVariable, path().c_str(), 0);
    const std::string file = std::getenv(kEndingLogVariable);
    auto endInsideALongTurn = [&](Ending ending) {
        std::optional<HoldWatch> watch;
        watch.emplace("ending", true, kBoundMs, file);
        bool ran = false;
        QTimer::singleShot(0, [&] {
            const HoldName name("stop");
            holdTheLoop(kHoldMs);
            if (ending == Ending::ExitInsideIt)
                std::exit(0);
            // The watch ends before the loop turns again, as the program's
            // does once its loop has ended.
            watch.reset();
            ran = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return ran; }));
    };
    if (GetParam().ending == Ending::ExitInsideIt) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(endInsideALongTurn(Ending::ExitInsideIt), ::testing::ExitedWithCode(0), "");
    } else {
        endInsideALongTurn(Ending::LoopEndsAfterIt);
    }
    ::unsetenv(kEndingLogVariable);
    const std::string report = reportOf(log(), "stop (");
    ASSERT_NE(report, "") << "no report: " << log();
    EXPECT_EQ(report.find("ending["), 0u) << report;
    const Split split = splitIn(report);
    EXPECT_TRUE(split.lastTurn) << report;
    EXPECT_GE(split.held, kHoldMs - kBoundMs) << report;
    EXPECT_GE(split.waiting, kHoldMs / 2) << report;
}

INSTANTIATE_TEST_SUITE_P(Endings, LastTurn,
                         ::testing::Values(EndingCase{"LoopEndsAfterIt", Ending::LoopEndsAfterIt},
                                           EndingCase{"ExitInsideIt", Ending::ExitInsideIt}),
                         [](const ::testing::TestParamInfo<EndingCase>& i) { return std::string(i.param.name); });

// With the detail asked for, a phase's beginning is a line of the log on
// the clock of the holds' spans, so that a hold is set in the phase it fell
// in by time, whatever ran in it; without it, the log holds holds only.
TEST_F(HoldWatchTest, APhaseIsMarkedOnTheClockOfTheHoldsWhenTheDetailIsAskedFor)
{
    {
        const HoldWatch plain("watched", true, kBoundMs, path("plain.log"));
        MarkHoldPhase("job starting", "listing");
        ASSERT_TRUE(holdAndWait([] { holdTheLoop(kHoldMs); }, "plain.log"));
        EXPECT_EQ(log("plain.log").find("phase"), std::string::npos) << log("plain.log");
    }
    ::setenv("ORVANE_HOLD_WATCH_DETAIL", "1", 1);
    {
        const HoldWatch watch("watched", true, kBoundMs, path());
        ::unsetenv("ORVANE_HOLD_WATCH_DETAIL");
        // As a job marks its step: inside the turn that begins it.
        ASSERT_TRUE(holdAndWait([] {
            MarkHoldPhase("job starting", "listing");
            const HoldName name("job starting", "listing");
            holdTheLoop(kHoldMs);
        }));
        const std::string text = log();
        std::smatch phase;
        ASSERT_TRUE(std::regex_search(text, phase, std::regex(R"(watched\[[0-9]+\]: phase job starting listing from ([0-9]+) ms\n)")))
            << text;
        std::smatch span;
        ASSERT_TRUE(std::regex_search(text, span, std::regex(R"(from ([0-9]+) to ([0-9]+) ms\])"))) << text;
        // The span starts at the loop's last beat before the turn, so the
        // mark falls inside it.
        EXPECT_LE(std::stoll(span[1]), std::stoll(phase[1])) << "the phase began in the hold";
        EXPECT_LE(std::stoll(phase[1]), std::stoll(span[2])) << "the phase began in the hold";
        EXPECT_LT(size_t(phase.position(0)), size_t(span.position(0))) << "the mark is written as the phase begins";
    }
    ::unsetenv("ORVANE_HOLD_WATCH_DETAIL");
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
