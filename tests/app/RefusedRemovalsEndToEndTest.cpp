// The real program on a disk that refuses to remove the files of archived
// alarms (a folder whose permissions changed, a disk with errors, a
// read-only file system): on every path that archives and removes (running
// trimming, an operator's archiving, the start's deletion of what its note
// names, the trimming at the load) an archived alarm whose file stays keeps
// its part in the archiving note, the log says what failed, and once the
// disk removes again (after a stop and a start, or while the station runs)
// every alarm with a day-file line is in exactly one of Data/Events and
// Data/Archive.TXT. Also a kill between the archive line and the removal at
// the load's trimming.
#include "ExampleStation.h"
#include "StationProcess.h"

#include "foundation/Helpers.h"
#include "network/WireTestClient.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// How the disk refuses: the folder made read-only for the station (which
// runs without root's power over permissions), a disk with errors (the
// removal fault loaded into the program), the folder's file system mounted
// read-only again.
enum class Refusal { PermissionDenied, IoError, ReadOnlyFileSystem };

int errorOf(Refusal r)
{
    switch (r) {
    case Refusal::PermissionDenied:
        return EACCES;
    case Refusal::IoError:
        return EIO;
    case Refusal::ReadOnlyFileSystem:
        return EROFS;
    }
    return 0;
}

class RefusedRemovals : public HeadlessStationTest {
protected:
    void SetUp() override
    {
        for (const char* folder : {"Settings", "Data/Events", "LogFiles", "AlarmFiles"})
            ASSERT_TRUE(MakeDir(data + folder));
        // Data/Events on a file system of its own, so that it can be made
        // read-only while the station runs.
        events.emplace(data + "Data/Events", "64m");
        if (!events->mounted())
            GTEST_SKIP() << "a file system (tmpfs) for Data/Events cannot be mounted here (" << events->error()
                         << "); the test needs to run as root";
        char real[PATH_MAX] = {};
        ASSERT_NE(::realpath((data + "Data/Events").c_str(), real), nullptr);
        eventsFolder = std::string(real) + "/";
        faultSwitch = dir.path() + "removals.switch";
        port = FreeTcpPort();
        ASSERT_NE(port, 0);
        write("Settings/PortText.ini",
              "[General]\r\nPortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" + std::to_string(port) +
                  "\r\nMessageFormat=2\r\nWrapWithSTXETX=0\r\n[Translate]\r\nText=Objects\r\n");
        write("Settings/Objects.IDCode", "FORMAT=1,6,9,1,10,3,13,2,15,3\r\n");
        settings(0);
    }
    void TearDown() override
    {
        // Writable again, so that the folders can be taken away.
        ::chmod(eventsFolder.c_str(), 0755);
        ::mount(nullptr, eventsFolder.c_str(), nullptr, MS_REMOUNT, nullptr);
    }

    void write(const std::string& relative, const std::string& text)
    {
        ASSERT_TRUE(WriteFileAtomic(data + relative, text)) << relative;
    }
    // The limits, a reserve for a full disk (new alarms' files cannot be
    // written to a folder that refuses removals for its permissions or a
    // read-only file system either), and extra settings.
    void settings(int maxAlarms, const std::string& extra = "")
    {
        write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\nWidthForNumber=9\r\nMaxAlarms=" +
                                         std::to_string(maxAlarms) + "\r\nMaxTestAlarms=" +
                                         std::to_string(maxAlarms) + "\r\nFullDiskReserveKB=512\r\n" + extra);
    }

    std::unique_ptr<StationProcess> startStation(const std::map<std::string, std::string>& env = {})
    {
        auto p = std::make_unique<StationProcess>(program, std::vector<std::string>{"/PATH:" + data, "/RunAsService"});
        p->setEnv("LD_PRELOAD", ORVANE_REMOVAL_FAULTS);
        p->setEnv("ORVANE_REMOVAL_FAULTS_FOLDER", eventsFolder);
        p->setEnv("ORVANE_REMOVAL_FAULTS_SWITCH", faultSwitch);
        p->withoutPermissionOverride();
        for (const auto& [name, value] : env)
            p->setEnv(name, value);
        if (!p->start() || !p->waitForStartup())
            ADD_FAILURE() << "the station did not start: " << p->standardError();
        started = p->pid();
        return p;
    }

    void refuse(Refusal r)
    {
        switch (r) {
        case Refusal::PermissionDenied:
            ASSERT_EQ(::chmod(eventsFolder.c_str(), 0555), 0) << std::strerror(errno);
            break;
        case Refusal::IoError:
            write("removals.switch", "EIO");
            break;
        case Refusal::ReadOnlyFileSystem:
            ASSERT_EQ(::mount(nullptr, eventsFolder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
            break;
        }
    }
    void allow(Refusal r)
    {
        switch (r) {
        case Refusal::PermissionDenied:
            ASSERT_EQ(::chmod(eventsFolder.c_str(), 0755), 0) << std::strerror(errno);
            break;
        case Refusal::IoError:
            ASSERT_EQ(::unlink(faultSwitch.c_str()), 0) << std::strerror(errno);
            break;
        case Refusal::ReadOnlyFileSystem:
            ASSERT_EQ(::mount(nullptr, eventsFolder.c_str(), nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
            break;
        }
    }

    std::string readAll(const std::string& path) const
    {
        std::string text;
        ReadWholeFile(path, text);
        return text;
    }
    std::string note() const { return readAll(data + "Data/Archive.TXT.pending"); }
    std::vector<std::string> alarmFiles() const { return ListFiles(data + "Data/Events", "*.eve"); }
    size_t dayLines() const
    {
        size_t n = 0;
        for (const std::string& f : ListFiles(data + "AlarmFiles", "*.ALM"))
            n += Occurrences(readAll(data + "AlarmFiles/" + f), "\n");
        return n;
    }
    size_t archiveLines() const
    {
        size_t n = 0;
        for (const std::string& line : SplitLines(readAll(data + "Data/Archive.TXT")))
            n += line.empty() ? 0 : 1;
        return n;
    }
    // Text lines of objects first..first+count-1, sent in one write; then
    // the loop runs until Done holds, while the station works towards it.
    void sendUntil(int first, int count, const std::function<bool()>& done)
    {
        QTcpSocket sender;
        ASSERT_TRUE(ConnectWhenListening(sender, port));
        std::string lines;
        for (int i = first; i < first + count; ++i)
            lines += std::to_string(1000000 + i) + " Door\n";
        sender.write(lines.data(), qint64(lines.size()));
        sender.flush();
        EXPECT_TRUE(WaitWhileWorking(started, [&] { return sender.bytesToWrite() == 0 && done(); }))
            << dayLines() << " of " << first + count << " stored; " << SystemLogText(data);
    }
    // Stored, each with its day-file line.
    void send(int first, int count)
    {
        sendUntil(first, count, [&] { return dayLines() >= size_t(first + count); });
    }

    // The system log's line that tells of removals refused, empty when none.
    std::string refusedLine() const
    {
        const std::string log = SystemLogText(data);
        const size_t at = log.find("of archived alarms could not be removed from");
        if (at == std::string::npos)
            return {};
        const size_t begin = log.rfind('\n', at);
        return log.substr(begin == std::string::npos ? 0 : begin + 1, log.find('\n', at) - begin);
    }
    bool removalRefusedTold() const { return !refusedLine().empty(); }
    // (Not fatal: what the next start makes of the disk is checked all the
    // same.)
    void waitForRefusalTold()
    {
        EXPECT_TRUE(WaitWhileWorking(started, [&] { return removalRefusedTold(); })) << SystemLogText(data);
    }

    // Every alarm with a day-file line is in exactly one of Data/Events and
    // Data/Archive.TXT.
    void expectEachWithItsLineOnce(size_t alarms)
    {
        EXPECT_EQ(dayLines(), alarms) << "every alarm stored once there is room";
        const std::map<std::string, int> times = KeptAlarmTimes(data);
        EXPECT_EQ(times.size(), dayLines());
        int twice = 0;
        for (const auto& [code, n] : times) {
            EXPECT_EQ(n, 1) << code;
            twice += n > 1 ? 1 : 0;
        }
        EXPECT_EQ(twice, 0) << "alarms both archived and kept";
    }
    // The next start on a disk that removes again works the note through,
    // and writes the alarms held to be written (there are Alarms in all).
    void startAgainAndWorkTheNoteThrough(size_t alarms)
    {
        auto station = startStation();
        ASSERT_TRUE(WaitWhileWorking(started, [&] { return note().empty() && dayLines() >= alarms; }))
            << dayLines() << " of " << alarms << " stored; note: " << note();
        EXPECT_EQ(station->stop(), 0) << station->standardError();
        EXPECT_FALSE(FileExists(data + "Data/Archive.TXT.pending"));
    }

    std::optional<SmallFileSystem> events;
    std::string eventsFolder;  // as the system names it, ending in "/"
    std::string faultSwitch;   // read by the removal fault loaded into the program
    int32_t port = 0;
};

// ---- the table: how the disk refuses, and which path archives ----------------

enum class Path { Trimming, OperatorsArchiving, StartsDeletion, TrimmingAtTheLoad };

struct RefusedCase {
    const char* name;
    Refusal refusal;
    Path path;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedRemoval : public RefusedRemovals, public ::testing::WithParamInterface<RefusedCase> {
protected:
    // Running trimming archives while removals are refused: alarms past the
    // limit come in (held to be written where their own files cannot be
    // written either).
    void trimming(Refusal r)
    {
        settings(20);
        auto station = startStation();
        send(0, 30);
        ASSERT_TRUE(WaitWhileWorking(started, [&] { return note().empty() && archiveLines() >= 8; }));
        refuse(r);
        if (r == Refusal::IoError)
            send(30, 30);
        else
            // Taken in and held to be written: their own files cannot be
            // written either.
            sendUntil(30, 30, [&] { return removalRefusedTold(); });
        waitForRefusalTold();
        EXPECT_FALSE(note().empty()) << "the parts whose files stay are still noted";
        EXPECT_EQ(station->stop(), 0) << station->standardError();
    }

    // A client station's operator archives alarms on a server whose disk
    // refuses their removal.
    void operatorsArchiving(Refusal r)
    {
        const int32_t networkPort = FreeTcpPort();
        ASSERT_NE(networkPort, 0);
        settings(0, "[NetWork]\r\nClientAddresses=127.0.0.1\r\nNetworkPort=" + std::to_string(networkPort) + "\r\n");
        write("Settings/Users.INI", "[Users]\r\nanna=Anna Berg,AB,secret,1\r\n");
        auto station = startStation();
        send(0, 10);
        wire::Client op;
        op.servedBy(station->pid());
        ASSERT_TRUE(op.connectTo(networkPort));
        ASSERT_TRUE(op.request(wire::NETWORK_PROTOCOLVERSION).has_value());
        ASSERT_EQ(op.login("anna", "secret").type, wire::LOGIN);
        std::map<std::string, std::string> records;
        op.send(wire::ALLEVENTS);
        for (const wire::Frame& f : op.until(wire::CLOSEPENDING))
            if (f.type == wire::INITIALEVENT)
                records[wire::readAlarm(f.payload).alarmCodeToStore] = f.payload;
        ASSERT_EQ(records.size(), 10u);
        refuse(r);
        int archived = 0;
        for (const auto& [code, record] : records) {
            if (archived++ == 4)
                break;
            op.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, -1, {2024, 3, 15, 10, 5, 0}, "", "AB "));
            ASSERT_FALSE(op.until(wire::OLDEVENT).empty()) << code;
        }
        waitForRefusalTold();
        EXPECT_EQ(archiveLines(), 4u);
        EXPECT_EQ(alarmFiles().size(), 10u) << "their files stay";
        EXPECT_FALSE(note().empty());
        EXPECT_EQ(station->stop(), 0) << station->standardError();
    }

    // A stop leaves files of archived alarms to the next start (the deleting
    // thread removed none of them), which finds them refused.
    void startsDeletion(Refusal r)
    {
        settings(20);
        {
            auto station = startStation({{"ORVANE_TEST_HOLD_DELETES_AFTER", "0"}});
            send(0, 30);
            ASSERT_TRUE(WaitWhileWorking(started, [&] { return archiveLines() >= 8; }));
            EXPECT_EQ(station->stop(), 0) << station->standardError();
        }
        ASSERT_FALSE(note().empty()) << "the stop came while files were still to go";
        refuse(r);
        auto station = startStation();
        waitForRefusalTold();
        EXPECT_FALSE(note().empty());
        EXPECT_EQ(station->stop(), 0) << station->standardError();
    }

    // Alarms stored past a limit set since: the load finds them, and
    // trimming's pass after it archives them.
    void trimmingAtTheLoad(Refusal r)
    {
        {
            auto station = startStation();
            send(0, 30);
            EXPECT_EQ(station->stop(), 0) << station->standardError();
        }
        settings(20);
        refuse(r);
        auto station = startStation();
        waitForRefusalTold();
        EXPECT_EQ(archiveLines(), 10u);
        EXPECT_EQ(alarmFiles().size(), 30u) << "their files stay";
        EXPECT_FALSE(note().empty());
        EXPECT_EQ(station->stop(), 0) << station->standardError();
    }
};

TEST_P(RefusedRemoval, EveryAlarmIsArchivedOnceOrKeptWithItsFile)
{
    const RefusedCase& c = GetParam();
    size_t alarms = 0;
    switch (c.path) {
    case Path::Trimming:
        trimming(c.refusal);
        alarms = 60;
        break;
    case Path::OperatorsArchiving:
        operatorsArchiving(c.refusal);
        alarms = 10;
        break;
    case Path::StartsDeletion:
        startsDeletion(c.refusal);
        alarms = 30;
        break;
    case Path::TrimmingAtTheLoad:
        trimmingAtTheLoad(c.refusal);
        alarms = 30;
        break;
    }
    if (HasFatalFailure())
        return;
    // The log says what failed.
    const std::string line = refusedLine();
    EXPECT_NE(line.find(std::strerror(errorOf(c.refusal))), std::string::npos) << line;

    // The disk removes again: the next start works the note through.
    allow(c.refusal);
    startAgainAndWorkTheNoteThrough(alarms);
    expectEachWithItsLineOnce(alarms);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, RefusedRemoval,
    ::testing::Values(
        RefusedCase{"PermissionDeniedWhileTrimming", Refusal::PermissionDenied, Path::Trimming},
        RefusedCase{"IoErrorWhileTrimming", Refusal::IoError, Path::Trimming},
        RefusedCase{"ReadOnlyFileSystemWhileTrimming", Refusal::ReadOnlyFileSystem, Path::Trimming},
        RefusedCase{"PermissionDeniedToAnOperatorsArchiving", Refusal::PermissionDenied, Path::OperatorsArchiving},
        RefusedCase{"IoErrorToAnOperatorsArchiving", Refusal::IoError, Path::OperatorsArchiving},
        RefusedCase{"ReadOnlyFileSystemToAnOperatorsArchiving", Refusal::ReadOnlyFileSystem,
                    Path::OperatorsArchiving},
        RefusedCase{"PermissionDeniedToTheStartsDeletion", Refusal::PermissionDenied, Path::StartsDeletion},
        RefusedCase{"IoErrorToTheStartsDeletion", Refusal::IoError, Path::StartsDeletion},
        RefusedCase{"ReadOnlyFileSystemToTheStartsDeletion", Refusal::ReadOnlyFileSystem, Path::StartsDeletion},
        RefusedCase{"PermissionDeniedToTrimmingAtTheLoad", Refusal::PermissionDenied, Path::TrimmingAtTheLoad},
        RefusedCase{"IoErrorToTrimmingAtTheLoad", Refusal::IoError, Path::TrimmingAtTheLoad},
        RefusedCase{"ReadOnlyFileSystemToTrimmingAtTheLoad", Refusal::ReadOnlyFileSystem, Path::TrimmingAtTheLoad}),
    [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

// ---- while the station runs ------------------------------------------------------

// Every removal refused (a disk with errors) while a flood comes past the
// limit: every alarm is still taken in and stored, the store grows past its
// limit with the files that stay, and the log says so once. Once the disk
// removes again, the station removes them by itself, without a start, and
// says so once with the count.
TEST_F(RefusedRemovals, AreTriedAgainUntilTheyGoAndToldOnceWithTheirCount)
{
    settings(20);
    refuse(Refusal::IoError);
    auto station = startStation();
    send(0, 60);
    ASSERT_TRUE(WaitWhileWorking(started, [&] { return archiveLines() >= 38 && removalRefusedTold(); }))
        << archiveLines() << " archived";
    const size_t archived = archiveLines();
    EXPECT_EQ(alarmFiles().size(), 60u) << "no file removed: the store grows past its limit";
    EXPECT_NE(refusedLine().find("the store grows past its limit of 20 alarms"), std::string::npos) << refusedLine();

    allow(Refusal::IoError);
    // The note emptied, and the line that ends the episode written after it.
    ASSERT_TRUE(WaitWhileWorking(started, [&] {
        return note().empty() && SystemLogText(data).find("are removed again") != std::string::npos;
    })) << "the refused removals are tried again";
    const std::string log = SystemLogText(data);
    EXPECT_EQ(Occurrences(log, "of archived alarms could not be removed from"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "Files of archived alarms are removed again"), 1u) << log;
    // The count of the files refused: those of the parts archived while the
    // disk refused (the last ones may have come to the thread after it
    // removed again).
    const std::string end = "could not be removed at first (" + std::string(std::strerror(EIO)) + ")";
    const size_t at = log.find(end);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t count = std::stoul(log.substr(log.rfind(": ", at) + 2));
    // Trimming may have archived a part or two more since the first look:
    // every alarm archived by now has its file removed.
    const size_t archivedInAll = archiveLines();
    EXPECT_GE(archivedInAll, archived);
    EXPECT_GE(count, 2u) << log;
    EXPECT_LE(count, archivedInAll) << log;
    EXPECT_EQ(alarmFiles().size(), 60u - archivedInAll);
    EXPECT_EQ(station->stop(), 0) << station->standardError();
    expectEachWithItsLineOnce(60);
}

// ---- a kill at the load's trimming ------------------------------------------------

// Alarms stored past a limit set since are archived after the load; a kill
// lands after their archive lines and before their files are removed (the
// disk holds every removal). The next start removes those files and archives
// none of them again.
TEST_F(RefusedRemovals, AKillBetweenTheArchiveLinesAndTheRemovalsAtTheLoadArchivesEachOnce)
{
    {
        auto station = startStation();
        send(0, 30);
        EXPECT_EQ(station->stop(), 0) << station->standardError();
    }
    settings(20);
    write("removals.switch", "HOLD");
    auto station = startStation();
    ASSERT_TRUE(WaitWhileWorking(started, [&] { return archiveLines() == 10; })) << archiveLines() << " archived";
    EXPECT_EQ(alarmFiles().size(), 30u) << "no file removed yet";
    ::kill(pid_t(station->pid()), SIGKILL);
    station->waitForExit();
    ASSERT_EQ(::unlink(faultSwitch.c_str()), 0);

    startAgainAndWorkTheNoteThrough(30);
    EXPECT_EQ(archiveLines(), 10u) << "none archived again";
    EXPECT_EQ(alarmFiles().size(), 20u);
    expectEachWithItsLineOnce(30);
}

} // namespace
