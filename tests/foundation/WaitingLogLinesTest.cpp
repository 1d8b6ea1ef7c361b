// The system log's lines on a full disk: they wait in their order and are
// written once there is room, lines made meanwhile behind them; past the
// bound the rest is counted and the count written where they would have
// been; the stop writes what the disk takes and counts what it does not.
#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Log.h"
#include "foundation/WaitingLogLines.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/files/ReadFile.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace orvane;

namespace {

class WaitingLogLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeDir(disk);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=40m") != 0)
            GTEST_SKIP() << "a small file system cannot be mounted here (" << std::strerror(errno)
                         << "); the test needs to run as root";
        mounted = true;
        ASSERT_TRUE(MakeDir(data));
        st.emplace(data);
        ASSERT_TRUE(MakeDir((*st)->DataPath + "LogFiles"));
        SetClockForTests([] { return QDateTime(QDate(2024, 3, 5), QTime(8, 7, 6)); });
    }
    void TearDown() override
    {
        ClearClockForTests();
        st.reset();
        if (mounted)
            ::umount2(disk.c_str(), MNT_DETACH);
    }
    bool fill() const
    {
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::string block(1 << 16, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    std::string log() const
    {
        std::string text;
        ReadWholeFile(data + "LogFiles/2024-03-05.LOG", text);
        return text;
    }
    // The system timer's ticks, each with the loop's turns after it, until
    // nothing waits (or a bound of ticks is spent).
    void tickUntilWritten()
    {
        for (int i = 0; i < 200 && LogLinesWaiting() > 0; ++i) {
            WriteWaitingLogLines(1000);
            QCoreApplication::processEvents();
        }
    }
    static std::string line(int i) { return "line " + std::to_string(i) + " " + std::string(900, 'x'); }

    test::TempFolder base;
    const std::string disk = base.path() + "disk/";
    const std::string data = disk + "station/";
    const std::string filler = disk + "filler";
    bool mounted = false;
    std::optional<ScopedStation> st;
};

} // namespace

TEST_F(WaitingLogLinesTest, WaitInTheirOrderAndPastTheBoundAreCountedWhereTheyWouldHaveBeen)
{
    WriteLog("before the disk filled", LogNormal, LogKind::Station);
    ASSERT_TRUE(fill());
    // More than the bound: each line about a thousand bytes.
    const int made = int(MostWaitingLogBytes / 900) + 500;
    for (int i = 0; i < made; ++i)
        WriteLog(line(i), LogNormal, LogKind::Station);
    ASSERT_GT(LogLinesWaiting(), size_t(made / 2)) << "the disk had no room (but the last page of the log)";
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    // Room again, but lines wait: a new one goes behind them.
    WriteLog("after the room came back", LogNormal, LogKind::Station);
    tickUntilWritten();
    ASSERT_EQ(LogLinesWaiting(), 0u);

    const std::string text = log();
    const size_t before = text.find("before the disk filled");
    ASSERT_NE(before, std::string::npos);
    // The lines kept, in their order, then the count of the rest, then the
    // line made once there was room.
    size_t at = before;
    int kept = 0;
    for (; kept < made; ++kept) {
        const size_t next = text.find("line " + std::to_string(kept) + " ", at);
        if (next == std::string::npos)
            break;
        at = next;
    }
    EXPECT_GT(kept, 1000);
    EXPECT_LT(kept, made);
    const std::string counted = std::to_string(made - kept) + " lines of the system log from 2024-03-05 08:07:06 on "
                                                              "could not be kept";
    const size_t count = text.find(counted, at);
    EXPECT_NE(count, std::string::npos) << text.substr(text.size() - 600);
    EXPECT_LT(count, text.find("after the room came back"));
}

TEST_F(WaitingLogLinesTest, TheStopWritesWhatTheDiskTakesAndCountsTheRest)
{
    ASSERT_TRUE(fill());
    for (int i = 0; i < 10; ++i)
        WriteLog(line(i), LogNormal, LogKind::Station);
    LogLinesLost lost = WriteWaitingLogLinesAtStop();
    EXPECT_EQ(lost.lines, 10u);
    EXPECT_EQ(lost.since, "2024-03-05 08:07:06");

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    lost = WriteWaitingLogLinesAtStop();
    EXPECT_EQ(lost.lines, 0u);
    const std::string text = log();
    EXPECT_LT(text.find("line 0 "), text.find("line 9 "));
    EXPECT_NE(text.find("line 9 "), std::string::npos);
}
