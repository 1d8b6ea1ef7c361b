// A data folder moved away from its path, removed, or replaced by a new one
// while the real program runs on it. The station holds the folder itself;
// every file it writes is reached by the path. Once the path leads elsewhere
// the station must say so (standard error, syslog, the system log of the
// folder it held), end with its own exit code, and write nothing into what
// is at the path now: a second station started there runs alone, and the
// folder the first one held is left whole for the next start in it.
#include "StationProcess.h"

#include "app/ExitCodes.h"
#include "platform/files/FileEntries.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <QUdpSocket>
#include <gtest/gtest.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <map>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

namespace fs = std::filesystem;

// What stands at the data folder's path after the move.
enum class AtThePath {
    NewFolder,  // a folder made ready for a second station
    Nothing,    // the folder was renamed away
    Removed,    // the folder was removed with all it held
};

struct MoveCase {
    const char* name;
    bool duringStart;  // the move comes while the start's load has not begun
    AtThePath after;
    // The move comes while the first alarm stands between its file and its
    // lines (the station does nothing else meanwhile).
    bool betweenFileAndLines = false;
    // A stop is asked for right after the move, before the station's own
    // next look (the stop writes settings by the path).
    bool stopAtOnce = false;
    // Where a move during the start comes: before the start's load (its
    // ports open), or right after the folder is held (nothing read or made
    // in it yet).
    const char* startStep = "loading";
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

// Every entry below a folder with what it holds (a file's bytes, its mode),
// by its path inside the folder: two looks are equal only if nothing was
// made, removed, renamed or written in between.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string inside = fs::relative(entry.path(), folder).string();
        const auto status = fs::symlink_status(entry.path());
        std::string what = std::to_string(int(status.type())) + ":" + std::to_string(int(status.permissions())) + ":";
        if (fs::is_regular_file(status)) {
            std::string bytes;
            EXPECT_TRUE(ReadWholeFile(entry.path().string(), bytes)) << entry.path();
            what += bytes;
        }
        all[inside] = what;
    }
    return all;
}

class DataFolderMoved : public ::testing::TestWithParam<MoveCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeDir(data));
        textPort = PrepareTextPortStation(data, "Objects");
        ASSERT_NE(textPort, 0);
        SetStationKey(data, "PortText.ini", "General", "AutoPurgeBufferTime", "0");
        SetStationKey(data, "PortText.ini", "General", "WrapWithSTXETX", "0");
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Orvane.INI", "[General]\r\nLanguage=001\r\n"));
        ASSERT_TRUE(
            WriteFileAtomic(data + "Settings/Objects.IDCode", "FORMAT=1,4,0,0,5,3\r\n4711;Room 12;;;;;;;;;\r\n"));
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Objects.TypeCode", "001;1;Door forced;\r\n"));
        // The folder a second station finds at the path: the same settings,
        // so the same port, which it can take only once the first is gone.
        CopyFolder(data, ready);
        for (const char* folder : {"Data", "Data/Events", "LogFiles", "AlarmFiles"})
            ASSERT_TRUE(MakeDir(ready + folder));
    }

    void send(const std::string& text) const
    {
        QUdpSocket socket;
        ASSERT_EQ(socket.writeDatagram(QByteArray::fromStdString(text), QHostAddress::LocalHost, quint16(textPort)),
                  qint64(text.size()));
    }
    static std::vector<std::string> codes(const std::string& folder)
    {
        std::vector<std::string> all;
        for (const StoredAlarm& a : StoredAlarms(folder))
            all.push_back(a.alarm.m_AlarmCodeToStore);
        return all;
    }
    // The station's text port is open: its opening is in the folder's log.
    bool listening(const std::string& folder, size_t times = 1) const
    {
        return Occurrences(SystemLogText(folder), ":" + std::to_string(textPort)) >= times;
    }
    std::unique_ptr<StationProcess> launch(const std::string& folder, const std::string& holdStart = {},
                                           const std::string& standBeforeLines = {})
    {
        auto p = std::make_unique<StationProcess>(program, std::vector<std::string>{"/PATH:" + folder, "/RunAsService"});
        if (!holdStart.empty())
            p->setEnv("ORVANE_TEST_HOLD_START", holdStart);
        if (!standBeforeLines.empty())
            p->setEnv("ORVANE_TEST_STAND_BEFORE_LINES", standBeforeLines);
        if (root) {
            EXPECT_TRUE(syslog.listening());
            p->sendSyslogTo(syslog);
        }
        EXPECT_TRUE(p->start()) << p->standardError();
        return p;
    }

    ProgramFolder program;
    TempFolder parent;
    TempFolder beside;
    const std::string data = parent.path() + "data/";
    const std::string ready = parent.path() + "ready/";
    const std::string moved = parent.path() + "moved/";
    int32_t textPort = 0;
    // Syslog is caught in a mount namespace of the program's own, which
    // needs root; the rest is checked in any case.
    const bool root = ::geteuid() == 0;
    SyslogListener syslog;
};

const std::string kSaid = " is no longer the folder this station holds";

} // namespace

TEST_P(DataFolderMoved, TheStationSaysSoEndsAndWritesNothingAtThePath)
{
    const MoveCase& c = GetParam();
    const std::string release = beside.path() + "release";
    auto first = launch(data, c.duringStart ? std::string(c.startStep) + ":" + release : std::string(),
                        c.betweenFileAndLines ? "1:" + release : std::string());
    if (c.duringStart) {
        // The start stands at its step.
        ASSERT_TRUE(WaitFor([&] { return FileExists(release + ".held") || !first->running(); }, PatientMs));
        ASSERT_TRUE(first->running()) << first->standardError();
    } else {
        ASSERT_TRUE(first->waitForStartup()) << first->standardError();
        ASSERT_TRUE(WaitFor([&] { return listening(data); }, PatientMs)) << SystemLogText(data);
        send("4711001 Before the move\n");
        ASSERT_TRUE(WaitFor([&] { return codes(data).size() == 1; }, PatientMs)) << SystemLogText(data);
    }

    const bool newFolder = c.after == AtThePath::NewFolder;
    // The new folder as it is made ready; for a stop right after the move,
    // looked at before it, so that nothing comes between the two.
    std::map<std::string, std::string> atThePath;
    if (newFolder && c.stopAtOnce)
        atThePath = Snapshot(ready);
    switch (c.after) {
    case AtThePath::NewFolder:
        // Moved away and a new folder in its place, one right after the other.
        ASSERT_EQ(std::rename(data.c_str(), moved.c_str()), 0);
        ASSERT_EQ(std::rename(ready.c_str(), data.c_str()), 0);
        break;
    case AtThePath::Nothing:
        ASSERT_EQ(std::rename(data.c_str(), moved.c_str()), 0);
        break;
    case AtThePath::Removed:
        fs::remove_all(data);
        break;
    }
    if (c.stopAtOnce) {
        ASSERT_EQ(::kill(pid_t(first->pid()), SIGTERM), 0);
    } else if (newFolder) {
        atThePath = Snapshot(data);
    }
    // A station standing still (not in its loop) goes on once released.
    if (c.betweenFileAndLines || std::string_view(c.startStep) == "held") {
        ASSERT_TRUE(WriteFileAtomic(release, "go"));
    }

    // The end comes within a second of the move; a station standing in its
    // start's hold looks for its release file all along, and is never still.
    EXPECT_EQ(first->waitForExitWithin(PatientMs), ExitDataFolderLost) << first->standardError();
    const std::string error = first->standardError();
    EXPECT_NE(error.find("The data folder " + data + kSaid), std::string::npos) << error;
    if (root) {
        const std::string logged = syslog.messages();
        EXPECT_NE(logged.find("The data folder " + data + kSaid), std::string::npos) << logged;
    }
    // Nothing at the path was made, changed or taken away by the first
    // station.
    if (newFolder) {
        EXPECT_EQ(Snapshot(data), atThePath);
    } else {
        EXPECT_FALSE(EntryExists(parent.path() + "data"));
    }

    if (c.after != AtThePath::Removed) {
        // The folder it held got the line, through the folder itself, and
        // is whole: a station started in it finds what the first one stored
        // once, and nothing of what came after.
        EXPECT_NE(SystemLogText(moved).find(kSaid), std::string::npos) << SystemLogText(moved);
        auto again = launch(moved);
        ASSERT_TRUE(again->waitForStartup()) << again->standardError();
        const auto stored = codes(moved);
        EXPECT_EQ(stored.size(), c.duringStart ? 0u : 1u);
        if (!c.duringStart && !stored.empty()) {
            EXPECT_NE(stored.front().find("Before the move"), std::string::npos) << stored.front();
        }
        EXPECT_EQ(again->stop(), 0) << again->standardError();
    }

    if (newFolder) {
        // A station started on the new folder runs alone there.
        auto second = launch(data);
        ASSERT_TRUE(second->waitForStartup()) << second->standardError();
        ASSERT_TRUE(WaitFor([&] { return listening(data); }, PatientMs)) << SystemLogText(data);
        send("4711001 After the move\n");
        ASSERT_TRUE(WaitFor([&] { return codes(data).size() == 1; }, PatientMs)) << SystemLogText(data);
        EXPECT_NE(codes(data).front().find("After the move"), std::string::npos);
        EXPECT_EQ(SystemLogText(data).find(kSaid), std::string::npos);
        EXPECT_EQ(second->stop(), 0) << second->standardError();
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, DataFolderMoved,
                         ::testing::Values(MoveCase{"MovedAndReplacedWhileRunning", false, AtThePath::NewFolder},
                                           MoveCase{"MovedAwayWhileRunning", false, AtThePath::Nothing},
                                           MoveCase{"RemovedWhileRunning", false, AtThePath::Removed},
                                           MoveCase{"MovedAndReplacedDuringTheStart", true, AtThePath::NewFolder},
                                           MoveCase{"RemovedDuringTheStart", true, AtThePath::Removed},
                                           MoveCase{"MovedAndReplacedRightAfterTheFolderIsHeld", true,
                                                    AtThePath::NewFolder, false, false, "held"},
                                           MoveCase{"MovedAndReplacedBetweenAnAlarmsFileAndItsLines", false,
                                                    AtThePath::NewFolder, true},
                                           MoveCase{"MovedAndReplacedJustBeforeAStop", false, AtThePath::NewFolder,
                                                    false, true}),
                         [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// Alarms that come in the same turn as the look that finds the folder gone
// (one datagram of many lines, its first alarm standing between its file and
// its lines while the folder is removed) cannot be written anywhere: the
// program's channels say so once, not once an alarm, and do not blame a full
// reserve that was merely removed with the folder.
using AlarmsAfterTheLoss = DataFolderMoved;

TEST_P(AlarmsAfterTheLoss, AreToldOnce)
{
    const std::string release = beside.path() + "release";
    auto first = launch(data, {}, "1:" + release);
    ASSERT_TRUE(first->waitForStartup()) << first->standardError();
    ASSERT_TRUE(WaitFor([&] { return listening(data); }, PatientMs)) << SystemLogText(data);
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "4711001 After the removal " + std::to_string(i) + "\n";
    send(lines);
    // The first alarm's file is written: it stands before its lines.
    ASSERT_TRUE(WaitFor([&] { return !codes(data).empty(); }, PatientMs)) << SystemLogText(data);
    fs::remove_all(data);
    ASSERT_TRUE(WriteFileAtomic(release, "go"));

    EXPECT_EQ(first->waitForExitWithin(PatientMs), ExitDataFolderLost) << first->standardError();
    const std::string error = first->standardError();
    EXPECT_EQ(Occurrences(error, "New alarms cannot be stored"), 1u) << error;
    EXPECT_EQ(error.find("reserve for a full disk is full"), std::string::npos) << error;
    if (root) {
        const std::string logged = syslog.messages();
        EXPECT_EQ(Occurrences(logged, "New alarms cannot be stored"), 1u) << logged;
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, AlarmsAfterTheLoss,
                         ::testing::Values(MoveCase{"RemovedUnderManyLines", false, AtThePath::Removed}),
                         [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });
