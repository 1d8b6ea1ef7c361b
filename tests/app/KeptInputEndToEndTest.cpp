// The input a stop kept of a port whose lines get no answer
// (Data/<port>.Received), played back at the next start: each line once
// whenever a kill falls, and only the plain file of the data folder read,
// a piece at a time.
#include "StationProcess.h"
#include "LineAlarms.h"
#include "common/KeptInputBytes.h"

#include "platform/Paths.h"
#include "platform/files/FileEntries.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

class KeptInputPlayback : public HeadlessStationTest {
protected:
    void SetUp() override
    {
        textPort = PrepareTextLineStation(data);
        ASSERT_NE(textPort, 0);
    }

    std::string keptPath() const { return data + "Data/PortText.Received"; }

    static std::string record(char type, const std::string& bytes) { return KeptRecord(type, bytes); }
    static std::string line(int n) { return KeptLine(n); }
    // Lines 0..count-1 as the stop of a datagram port keeps them: its
    // sender, then pieces of up to a receive buffer, a line cut between two.
    static std::string keptLines(int from, int count)
    {
        std::string all;
        for (int n = from; n < from + count; ++n)
            all += line(n);
        std::string file = record('S', "127.0.0.1:40000");
        for (size_t at = 0; at < all.size(); at += 2990)
            file += record('D', all.substr(at, 2990));
        return file;
    }

    // A station on Folder whose objects Objects prepares plays back the
    // kept input Kept and is killed once KillAfter alarms are stored; the
    // next start plays back what is left and stops once Alarms are stored.
    void playBackKilledAfter(const std::string& folder, int killAfter, void (*objects)(const std::string&),
                             const std::string& kept, size_t alarms)
    {
        ASSERT_NE(PrepareTextPortStation(folder, "Objects"), 0);
        SetStationKey(folder, "PortText.ini", "General", "WrapWithSTXETX", "0");
        ASSERT_NO_FATAL_FAILURE(objects(folder));
        ASSERT_TRUE(WriteFileAtomic(folder + "Data/PortText.Received", kept));
        ASSERT_NO_FATAL_FAILURE(KillWhenStored(program, folder, killAfter, folder + "Data/PortText.Received"));
        auto station = StartServiceStation(program, folder);
        ASSERT_TRUE(WaitFor(
            [&] { return !EntryExists(folder + "Data/PortText.Received") && StoredAlarms(folder).size() >= alarms; },
            PatientMs));
        EXPECT_EQ(station->stop(), 0);
    }

    // How often each line was stored (by its number).
    std::map<int, int> storedLines() const { return StoredLineNumbers(data); }
    size_t stored() const { return ListFiles(data + "Data/Events", "*.eve").size(); }

    void send(const std::string& text) const
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(textPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  ssize_t(text.size()));
        ::close(fd);
    }

    int32_t textPort = 0;
};

// Killed early, in the middle and near the end of the play-back: the next
// start goes on where the last one got, and every line is stored once.
TEST_F(KeptInputPlayback, AKillAnywhereInThePlayBackLeavesEveryLineStoredOnce)
{
    constexpr int kLines = 2000;
    ASSERT_TRUE(WriteFileAtomic(keptPath(), keptLines(0, kLines)));
    const std::string notePath = data + "Data/Arrivals.Noted";
    // The last kill falls within the last piece of the file (some 200 lines).
    for (const size_t killAfter : {size_t(20), size_t(kLines / 2), size_t(kLines - 150)}) {
        SCOPED_TRACE("killed after " + std::to_string(killAfter) + " alarms");
        // Not waited for: the play-back may begin before the start is over.
        auto station = std::make_unique<StationProcess>(program, std::vector<std::string>{"/PATH:" + data, "/RunAsService"});
        ASSERT_TRUE(station->start());
        // Lines taken: stored, or noted while the stored alarms load (a
        // noted line takes well over 40 bytes). The kept file goes only
        // once the play-back has taken every line of it: then the count is
        // looked at at once, whatever it is.
        const auto taken = [&] { return stored() >= killAfter || FileSize(notePath) >= int64_t(killAfter) * 40; };
        ASSERT_TRUE(WaitFor([&] { return taken() || !EntryExists(keptPath()); }, PatientMs)) << stored();
        ASSERT_TRUE(taken()) << "the play-back was over with " << stored() << " lines stored";
        ::kill(pid_t(station->pid()), SIGKILL);
        station->waitForExit();
    }
    auto station = start();
    ASSERT_TRUE(WaitFor([&] { return !EntryExists(keptPath()) && stored() >= size_t(kLines); }, PatientMs))
        << stored();
    // A line sent now comes after them all, and once it is stored the
    // play-back is over.
    send(line(kLines));
    ASSERT_TRUE(WaitFor([&] { return storedLines().count(kLines) > 0; }, PatientMs));
    EXPECT_EQ(station->stop(), 0);
    const std::map<int, int> seen = storedLines();
    int twice = 0, missing = 0;
    for (int n = 0; n <= kLines; ++n) {
        const auto it = seen.find(n);
        if (it == seen.end())
            ++missing;
        else if (it->second != 1)
            ++twice;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(twice, 0);
}

// A line that makes two alarms (its own and the reset of its object's
// missed alive test, which is stored first): a kill after each of them is
// stored leaves each alarm stored once after the next start.
TEST_F(KeptInputPlayback, AKillBetweenTheAlarmsOfALineLeavesEachOfThemOnce)
{
    for (const int killAfter : {1, 2}) {
        SCOPED_TRACE("killed after " + std::to_string(killAfter) + " alarms stored");
        TempFolder round;
        const std::string folder = round.path();
        ASSERT_NO_FATAL_FAILURE(
            playBackKilledAfter(folder, killAfter, PrepareObjectWithFailedAliveTest, keptLines(0, 3), 4));
        ExpectEachLineAndTheResetOnce(folder, {"4711001 L00000", "4711001 L00001", "4711001 L00002"});
    }
}

// Kept lines of two objects whose alive tests had failed, each heard twice
// (stored in this order: reset 4711, K0, reset 4712, K1, K2, K3): a kill
// after any stored alarm brings no failed test back, so no later line of
// its object resets it again, and loses no reset.
TEST_F(KeptInputPlayback, AKillAfterAnyAlarmKeepsWhatTheLinesDidToTheirObjects)
{
    const std::vector<std::string> lines = {"4711001 K0", "4712001 K1", "4711001 K2", "4712001 K3"};
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    for (const int killAfter : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE("killed after " + std::to_string(killAfter) + " alarms stored");
        TempFolder round;
        const std::string folder = round.path();
        ASSERT_NO_FATAL_FAILURE(playBackKilledAfter(folder, killAfter, PrepareTwoObjectsWithFailedAliveTests,
                                                    record('S', "127.0.0.1:40000") + record('D', all),
                                                    lines.size() + 2));
        ExpectEachLineAndTheResetOnce(folder, lines, 2);
    }
}

// What lies at the kept input's name and is not a kept input the station
// can read: said in the system log, nothing outside the data folder read or
// touched, the memory bounded, and the port answers its senders.
TEST_F(KeptInputPlayback, WhatIsNoKeptInputIsSaidAndThePortServesItsSenders)
{
    TempFolder elsewhere;
    const std::string outside = elsewhere.path() + "outside.txt";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string said;        // in the system log
        std::vector<int> lines;  // of it stored
    };
    const std::string outsideText = record('D', line(900) + line(901));
    const std::vector<Case> cases = {
        {"damaged after two lines",
         [&] {
             ASSERT_TRUE(WriteFileAtomic(keptPath(), keptLines(0, 2) + "\x01\x02garbage of no record"));
         },
         "bytes of PortText.Received from byte ", {0, 1}},
        {"huge and sparse",
         [&] {
             const int fd = ::open(keptPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, off_t(4) << 30), 0);
             ::close(fd);
         },
         "bytes of PortText.Received from byte 0 on are not records of kept input", {}},
        {"a link to a file outside",
         [&] {
             ASSERT_TRUE(WriteFileAtomic(outside, outsideText));
             ASSERT_EQ(::symlink(outside.c_str(), keptPath().c_str()), 0);
         },
         "not a plain file of the data folder: it is not followed but set aside", {}},
        {"a pipe",
         [&] { ASSERT_EQ(::mkfifo(keptPath().c_str(), 0644), 0); },
         "not a plain file of the data folder: it is not followed but set aside", {}},
    };
    int probe = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++probe;
        const std::map<int, int> before = storedLines();
        ::unlink(keptPath().c_str());
        c.make();
        const size_t logged = SystemLogText(data).size();
        auto station = start();
        ASSERT_TRUE(station->running()) << SystemLogText(data).substr(logged);
        send(line(probe));
        ASSERT_TRUE(WaitFor([&] { return storedLines().count(probe) > 0; }, PatientMs)) << SystemLogText(data);
        // The most the station held at once: far below the file.
        std::string status;
        ASSERT_TRUE(ReadWholeFile("/proc/" + std::to_string(station->pid()) + "/status", status));
        const size_t hwm = status.find("VmHWM:");
        ASSERT_NE(hwm, std::string::npos);
        EXPECT_LT(std::atoll(status.c_str() + hwm + 6), 1024LL * 1024) << "kB";
        EXPECT_EQ(station->stop(), 0);
        const std::string log = SystemLogText(data).substr(logged);
        EXPECT_NE(log.find(c.said), std::string::npos) << log.substr(0, 4000);
        std::map<int, int> added = storedLines();
        for (const auto& [n, times] : before)
            added[n] -= times;
        std::vector<int> lines;
        for (const auto& [n, times] : added) {
            EXPECT_LE(times, 1) << n;
            if (times > 0 && n != probe)
                lines.push_back(n);
        }
        EXPECT_EQ(lines, c.lines);
    }
    std::string after;
    ASSERT_TRUE(ReadWholeFile(outside, after));
    EXPECT_EQ(after, outsideText) << "the outside file is untouched";
    ::unlink(outside.c_str());
}

} // namespace
