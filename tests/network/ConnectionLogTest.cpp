// The lines about connections: one address writes a line a second at most
// and all addresses together a bounded number, every line that is not
// written is counted, and the counts name what they count.
#include "alarms/ProcessingFixture.h"
#include "foundation/Log.h"
#include "network/ConnectionLog.h"
#include "platform/files/TextLines.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

class ConnectionLogTest : public ProcessingFixture {
protected:
    void TearDown() override
    {
        log.Flush();
        ProcessingFixture::TearDown();
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    size_t lines() { return SplitLines(logText()).size(); }

    OutsideLines bound;
    ConnectionLog log{bound};
};

// Windows far longer than a test, so that every line falls in the one the
// test starts in.
constexpr int64_t kLongWindowMs = 1'000'000'000;

TEST_F(ConnectionLogTest, OneAddressWritesItsFirstLineAndCountsTheRestByText)
{
    log.WindowMs = kLongWindowMs;
    log.Write("A client station connected:", "10.0.0.7", LogNormal);
    for (int i = 0; i < 500; ++i) {
        log.Write("A client station disconnected:", "10.0.0.7", LogNormal);
        log.Write("A client station connected:", "10.0.0.7", LogNormal);
    }
    log.Write("The connection to a client station failed:", "10.0.0.7", LogFailure, "reset by peer");
    EXPECT_EQ(lines(), 1u) << logText();
    EXPECT_EQ(count(logText(), "2;24-03-15;10:00:00 ;A client station connected: 10.0.0.7\r\n"), 1u) << logText();
    log.Flush();
    // The count has the most serious category of what it counts.
    EXPECT_EQ(count(logText(), "1;24-03-15;10:00:00 ;10.0.0.7: 1001 more connection lines within a second: 500 "
                               "'A client station disconnected:'; 500 'A client station connected:'; 1 'The "
                               "connection to a client station failed:'\r\n"),
              1u)
        << logText();
    EXPECT_EQ(lines(), 2u);
}

TEST_F(ConnectionLogTest, ManyAddressesWriteNoMoreThanTheLimitAndCountTheRest)
{
    log.WindowMs = kLongWindowMs;
    log.MaxLinesPerWindow = 20;
    for (int a = 0; a < 100; ++a)
        for (int i = 0; i < 3; ++i)
            log.Write("A client station was refused:", "10.0.1." + std::to_string(a), LogFailure);
    EXPECT_EQ(lines(), 20u) << logText();
    for (int a = 0; a < 20; ++a)
        EXPECT_EQ(count(logText(), ";A client station was refused: 10.0.1." + std::to_string(a) + "\r\n"), 1u) << a;
    // The counts of those 20 no longer fit either: all 280 lines not written
    // are told in one line.
    log.Flush();
    EXPECT_EQ(count(logText(), ";280 more connection lines within a second, past the limit of 20 a second: 280 'A "
                               "client station was refused:'\r\n"),
              1u)
        << logText();
    EXPECT_EQ(lines(), 21u);
}

TEST_F(ConnectionLogTest, TheCountComesOnceTheSecondIsOverAndOpensTheNext)
{
    log.WindowMs = 200;
    for (int i = 0; i < 5; ++i)
        log.Write("Paging system connected", "10.0.0.9", LogNormal);
    EXPECT_EQ(lines(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return lines() == 2; }));
    EXPECT_EQ(count(logText(), ";10.0.0.9: 4 more connection lines within a second: 4 'Paging system connected'"), 1u)
        << logText();
    // The count opened a new window of the address: a line right after it
    // is counted again, and told when that one is over.
    log.Write("Paging system disconnected", "10.0.0.9", LogNormal);
    EXPECT_EQ(lines(), 2u);
    ASSERT_TRUE(pumpUntil([&] { return lines() == 3; }));
    EXPECT_EQ(count(logText(), ";10.0.0.9: 1 more connection lines within a second: 1 'Paging system disconnected'"),
              1u)
        << logText();
    // A quiet window later, the next line is written at once.
    ASSERT_TRUE(pumpUntil([&] {
        pumpUntil([] { return false; }, 250);
        log.Write("Paging system connected", "10.0.0.9", LogNormal);
        return lines() == 4;
    }));
    EXPECT_EQ(count(logText(), ";Paging system connected 10.0.0.9\r\n"), 2u) << logText();
}

} // namespace
} // namespace orvane::test
