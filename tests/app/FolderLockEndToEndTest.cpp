// One data folder, one station, watched from outside the real program: the
// folder is held by the running station itself, so whatever a file named
// Orvane.lock is (left empty by a power cut, garbled, a folder, a link that
// leads nowhere or out of the folder, or removed while the station runs) a
// first start runs and a second one is refused, naming the process that
// holds the folder.
#include "StationProcess.h"

#include "app/ExitCodes.h"
#include "platform/files/FileEntries.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

const std::string kMinimalIni = "[General]\r\nLanguage=001\r\n";

// What lies at Orvane.lock before the first start (in a folder beside the
// data folder where it needs one), and what the test does to it while the
// first station runs.
struct LockFileCase {
    const char* name;
    std::function<void(const std::string& data, const std::string& beside)> before;
    bool removedWhileRunning = false;
};
void PrintTo(const LockFileCase& c, std::ostream* os) { *os << c.name; }

class LockFileLeftInTheFolder : public ::testing::TestWithParam<LockFileCase> {
protected:
    ProgramFolder program;
    TempFolder data;
    TempFolder beside;
    std::string pathArg() const { return "/PATH:" + data.path(); }
};

const std::string kOutsideText = "the text of a file outside the data folder\n";

} // namespace

TEST_P(LockFileLeftInTheFolder, NeverRefusesAStartAndASecondStartIsRefusedNamingTheHolder)
{
    const LockFileCase& c = GetParam();
    data.write("Settings/Orvane.INI", kMinimalIni);
    if (c.before)
        c.before(data.path(), beside.path());

    StationProcess first(program, {pathArg(), "/RunAsService"});
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForStartup()) << first.standardError();

    if (c.removedWhileRunning)
        std::filesystem::remove_all(data.path() + "Orvane.lock");

    // A second station on the folder, as a service restarted while the
    // first still runs: refused, and told who holds the folder.
    StationProcess second(program, {pathArg(), "/RunAsService"});
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.waitForExit(), ExitAnotherInstance) << second.standardError();
    EXPECT_NE(second.standardError().find("The data folder " + data.path() + " is held by process " +
                                          std::to_string(first.pid()) + ";"),
              std::string::npos)
        << second.standardError();

    EXPECT_EQ(first.stop(), 0);
    // Nothing outside the folder was followed into.
    std::string outside;
    if (ReadWholeFile(beside.path() + "outside.txt", outside)) {
        EXPECT_EQ(outside, kOutsideText);
    }
    EXPECT_FALSE(EntryExists(beside.path() + "nowhere")) << "a dangling link is never made to lead somewhere";

    // Free again once the station has ended.
    StationProcess third(program, {pathArg(), "/RunAsService"});
    ASSERT_TRUE(third.start());
    EXPECT_TRUE(third.waitForStartup()) << third.standardError();
    EXPECT_EQ(third.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, LockFileLeftInTheFolder,
    ::testing::Values(
        LockFileCase{"Empty", [](const std::string& d, const std::string&) { ASSERT_TRUE(WriteFileAtomic(d + "Orvane.lock", "")); }},
        LockFileCase{"OtherBytes",
                     [](const std::string& d, const std::string&) {
                         ASSERT_TRUE(WriteFileAtomic(d + "Orvane.lock", std::string("\x01\xff garbled\n12\n", 14)));
                     }},
        LockFileCase{"AFolder",
                     [](const std::string& d, const std::string&) {
                         ASSERT_TRUE(MakeDir(d + "Orvane.lock"));
                         ASSERT_TRUE(WriteFileAtomic(d + "Orvane.lock/inside", "x"));
                     }},
        LockFileCase{"ADanglingLink",
                     [](const std::string& d, const std::string& b) {
                         ASSERT_EQ(::symlink((b + "nowhere").c_str(), (d + "Orvane.lock").c_str()), 0);
                     }},
        LockFileCase{"ALinkToAFileOutside",
                     [](const std::string& d, const std::string& b) {
                         ASSERT_TRUE(WriteFileAtomic(b + "outside.txt", kOutsideText));
                         ASSERT_EQ(::symlink((b + "outside.txt").c_str(), (d + "Orvane.lock").c_str()), 0);
                     }},
        LockFileCase{"RemovedWhileTheStationRuns", {}, true}),
    [](const ::testing::TestParamInfo<LockFileCase>& info) { return std::string(info.param.name); });

namespace {

class FolderLockTest : public ::testing::Test {
protected:
    ProgramFolder program;
    TempFolder data;
    std::string pathArg() const { return "/PATH:" + data.path(); }
};

} // namespace

// A station of an older version held its lock file Orvane.lock locked while
// it ran: while one does, the folder is its, and the refusal names it.
TEST_F(FolderLockTest, ALockFileAnOlderVersionHoldsRefusesTheStartNamingItsProcess)
{
    data.write("Settings/Orvane.INI", kMinimalIni);
    data.write("Orvane.lock", "4242\norvane\nhost\n");
    const int fd = ::open((data.path() + "Orvane.lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    StationProcess refused(program, {pathArg(), "/RunAsService"});
    ASSERT_TRUE(refused.start());
    EXPECT_EQ(refused.waitForExit(), ExitAnotherInstance) << refused.standardError();
    EXPECT_NE(refused.standardError().find("is held by process " + std::to_string(::getpid()) +
                                           " (an older version of the program"),
              std::string::npos)
        << refused.standardError();

    // Let go: the same file no longer refuses anything.
    ::close(fd);
    StationProcess next(program, {pathArg(), "/RunAsService"});
    ASSERT_TRUE(next.start());
    EXPECT_TRUE(next.waitForStartup()) << next.standardError();
    EXPECT_EQ(next.stop(), 0);
}
