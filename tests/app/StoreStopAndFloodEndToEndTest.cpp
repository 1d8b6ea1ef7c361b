// The real program with a large alarm store: a stop with many alarms in
// memory keeps every one of them on disk, and a flood of messages past the
// store's limit keeps the store within it while the messages come, with
// every alarm either kept or archived, none lost and none twice, also when a
// stop or a kill cuts the deleting of archived alarms' files short.
#include "ExampleStation.h"
#include "StationProcess.h"

#include "alarms/AlarmFiles.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "foundation/Helpers.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>

using namespace orvane;
using namespace orvane::test;

namespace {

class StoreStopAndFlood : public HeadlessStationTest {
protected:
    void SetUp() override
    {
        for (const char* folder : {"Settings", "Data/Events", "LogFiles", "AlarmFiles"})
            ASSERT_TRUE(MakeDir(data + folder));
    }
    void write(const std::string& relative, const std::string& text)
    {
        ASSERT_TRUE(WriteFileAtomic(data + relative, text)) << relative;
    }
    void settings(int maxAlarms)
    {
        write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\nWidthForNumber=9\r\nMaxAlarms=" +
                                         std::to_string(maxAlarms) + "\r\nMaxTestAlarms=" + std::to_string(maxAlarms) +
                                         "\r\n");
    }
    std::vector<std::string> alarmFiles() const { return ListFiles(data + "Data/Events", "*.eve"); }
    std::string readAll(const std::string& path) const
    {
        std::string text;
        ReadWholeFile(path, text);
        return text;
    }
    // Lines of the alarm day files: one for every alarm stored.
    size_t dayLines() const
    {
        size_t n = 0;
        for (const std::string& f : ListFiles(data + "AlarmFiles", "*.ALM"))
            n += Occurrences(readAll(data + "AlarmFiles/" + f), "\n");
        return n;
    }
};

// Many alarms still to acknowledge in memory (loaded at the start, each of
// another object, filed for its reset and its repeats): the stop ends in
// order and leaves every alarm file as it was.
TEST_F(StoreStopAndFlood, StopWithManyAlarmsInMemoryKeepsEveryAlarmFile)
{
    // Enough for the stop to take seconds when it takes the store apart
    // alarm by alarm in a sanitizer build; the benchmark stops at 200,000.
    constexpr int count = 10000;
    settings(count * 2);
    write("Settings/Objects.IDCode", "FORMAT=1,6,9,1,10,3,13,2,15,3\r\n");
    std::map<std::string, std::string> written;
    {
        ScopedStation st(data);
        const VbDate arrived = Now() - 0.5;
        for (int i = 0; i < count; ++i) {
            cAlarm a;
            a.m_FilePointer = 1000 + i;
            a.m_AlarmId = i + 1;
            a.m_Status = i % 3 == 0 ? WaitingForReset : New;
            a.m_TimeStamp = arrived + i / 86400000.0;
            a.m_ArrivedTime = arrived;
            a.m_IdCode = std::to_string(1000000 + i);
            a.m_ResetIdCode = std::to_string(2000000 + i);
            a.m_TypeCode = "Door";
            a.m_ResetTypeCode = "Closed";
            a.m_TranslationFile = "Objects";
            a.m_ProtocolType = "Text";
            a.m_AlarmCode = a.m_IdCode + " Door";
            a.m_AlarmCodeToStore = a.m_AlarmCode;
            a.m_TranslatedPrio = "1";
            std::string bytes;
            a.WriteToDisk(bytes, 0);
            ASSERT_TRUE(WriteFileAtomic(EventFilePath(a.m_FilePointer), bytes));
            written[EventFileName(a.m_FilePointer)] = bytes;
        }
    }
    auto station = start();
    EXPECT_EQ(station->stop(), 0) << station->standardError();
    EXPECT_EQ(SystemLogText(data).find(LanguageText(1019)) != std::string::npos, true) << "the stop is logged";
    const std::vector<std::string> files = alarmFiles();
    ASSERT_EQ(files.size(), size_t(count));
    size_t changed = 0;
    for (const std::string& f : files) {
        const auto it = written.find(f);
        changed += it == written.end() ? 1 : 0;
    }
    EXPECT_EQ(changed, 0u) << "every alarm file is the one written";
    // The next start finds them all.
    const std::vector<StoredAlarm> stored = StoredAlarms(data);
    EXPECT_EQ(stored.size(), size_t(count));
}

// A flood of text messages, many times the store's limit, in one write: the
// station archives the oldest alarms while new ones come, and once they have
// come the alarm files stand no more than a little past the limit (a pass
// starts once the store is a twentieth over it); after the stop every
// message is an alarm either kept or archived, once. While the flood comes
// the files may stand further past it: the loop does not wait for the
// deleting thread, trimming does (tests/alarms/TrimmingRulesTest.cpp).
TEST_F(StoreStopAndFlood, FloodKeepsTheStoreWithinItsLimitAndLosesNothing)
{
    // Large enough that a pass is more than the few batches the alarm that
    // starts it archives itself.
    constexpr int limit = 2000;
    constexpr int count = 12000;
    // A pass starts at a twentieth over the limit; the files of the part
    // archived last may still wait to be deleted, two batches at most.
    constexpr size_t bound = size_t(limit + limit / 20 + 64);
    settings(limit);
    const int32_t port = FreeTcpPort();
    ASSERT_NE(port, 0);
    write("Settings/PortText.ini", "[General]\r\nPortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                                       std::to_string(port) +
                                       "\r\nMessageFormat=2\r\nWrapWithSTXETX=0\r\n[Translate]\r\nText=Objects\r\n");
    write("Settings/Objects.IDCode", "FORMAT=1,6,9,1,10,3,13,2,15,3\r\n");
    auto station = start();
    QTcpSocket sender;
    ASSERT_TRUE(ConnectWhenListening(sender, port));
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += std::to_string(1000000 + i) + " Door\n";
    sender.write(lines.data(), qint64(lines.size()));
    sender.flush();
    // A look every 20 ms at most, so the looks leave the station its share.
    auto lookedAt = std::chrono::steady_clock::time_point();
    const auto every20Ms = [&] {
        if (std::chrono::steady_clock::now() - lookedAt < std::chrono::milliseconds(20))
            return false;
        lookedAt = std::chrono::steady_clock::now();
        return true;
    };
    const bool all = WaitFor([&] { return every20Ms() && dayLines() >= size_t(count); }, PatientMs * 4);
    ASSERT_TRUE(all) << dayLines() << " of " << count << " messages stored";
    ASSERT_TRUE(WaitFor([&] { return every20Ms() && alarmFiles().size() <= bound; }, PatientMs * 4))
        << alarmFiles().size() << " alarm files once the flood came in (limit " << limit << ")";
    EXPECT_EQ(station->stop(), 0) << station->standardError();

    // Every message once: kept as an alarm file or archived, not both.
    const size_t kept = alarmFiles().size();
    EXPECT_LE(kept, bound);
    const std::vector<std::string> archived = SplitLines(readAll(data + "Data/Archive.TXT"));
    size_t archiveLines = 0;
    for (const std::string& l : archived)
        archiveLines += l.empty() ? 0 : 1;
    EXPECT_EQ(kept + archiveLines, size_t(count));
    std::set<std::string> codes;
    for (const StoredAlarm& a : StoredAlarms(data))
        codes.insert(a.alarm.m_AlarmCode);
    EXPECT_EQ(codes.size(), kept) << "each kept alarm is another message";
    EXPECT_EQ(readAll(data + "Data/Archive.TXT.pending"), "") << "no archiving left halfway";
}

// ---- trimming: stops and kills, a long note, a slow disk -------------------
// A stop or a kill at any point of the deleting of archived alarms' files
// leaves every alarm either archived once or back with its file; a start on
// a long archiving note answers its receivers while the note's files still
// go; and a disk slow to remove files holds up the intake rather than
// letting the store grow past its bound.
class Trimming : public StoreStopAndFlood {
protected:
    void SetUp() override
    {
        StoreStopAndFlood::SetUp();
        port = FreeTcpPort();
        ASSERT_NE(port, 0);
        write("Settings/PortText.ini", "[General]\r\nPortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                                           std::to_string(port) +
                                           "\r\nMessageFormat=2\r\nWrapWithSTXETX=0\r\n[Translate]\r\nText=Objects\r\n");
        write("Settings/Objects.IDCode", "FORMAT=1,6,9,1,10,3,13,2,15,3\r\n");
    }
    std::unique_ptr<StationProcess> startWith(const std::map<std::string, std::string>& env)
    {
        auto p = std::make_unique<StationProcess>(program, std::vector<std::string>{"/PATH:" + data, "/RunAsService"});
        for (const auto& [name, value] : env)
            p->setEnv(name, value);
        if (!p->start() || !p->waitForStartup())
            ADD_FAILURE() << "the station did not start: " << p->standardError();
        return p;
    }
    std::string note() const { return readAll(data + "Data/Archive.TXT.pending"); }
    // Text lines of objects first..first+count-1, sent in one write.
    void send(QTcpSocket& sender, int first, int count)
    {
        std::string lines;
        for (int i = first; i < first + count; ++i)
            lines += std::to_string(1000000 + i) + " Door\n";
        sender.write(lines.data(), qint64(lines.size()));
        sender.flush();
    }
    std::map<std::string, int> keptTimes() const { return KeptAlarmTimes(data); }
    void expectEachKeptOnce(size_t sent)
    {
        const std::map<std::string, int> times = keptTimes();
        EXPECT_EQ(times.size(), sent) << "every alarm stored is kept";
        for (const auto& [code, n] : times)
            EXPECT_EQ(n, 1) << code;
    }

    size_t archiveLines() const
    {
        size_t n = 0;
        for (const std::string& line : SplitLines(readAll(data + "Data/Archive.TXT")))
            n += line.empty() ? 0 : 1;
        return n;
    }

    int32_t port = 0;
};

// Where a stop or a kill lands while the files of archived alarms are being
// deleted: with none of them deleted yet, with some deleted and handed back
// (their numbers free for new alarms while the note still names them), and
// with every file deleted. After the next start every alarm that has its
// day-file line is in exactly one of Data/Events and Data/Archive.TXT.
struct CutCase {
    const char* name;
    const char* deletedBeforeTheEnd;  // files the deleting thread may remove ("" any)
    bool killed;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class TrimmingCut : public Trimming, public ::testing::WithParamInterface<CutCase> {};

TEST_P(TrimmingCut, EveryAlarmIsArchivedOnceOrBackWithItsFile)
{
    const CutCase& c = GetParam();
    constexpr int limit = 200;
    constexpr int count = 1500;
    settings(limit);
    std::map<std::string, std::string> env;
    if (*c.deletedBeforeTheEnd)
        env["ORVANE_TEST_HOLD_DELETES_AFTER"] = c.deletedBeforeTheEnd;
    auto station = startWith(env);
    {
        QTcpSocket sender;
        ASSERT_TRUE(ConnectWhenListening(sender, port));
        send(sender, 0, count);
        ASSERT_TRUE(WaitFor([&] { return dayLines() >= size_t(count); }, PatientMs * 4))
            << dayLines() << " of " << count << " stored";
    }
    if (c.killed) {
        ::kill(pid_t(station->pid()), SIGKILL);
        station->waitForExit();
    } else {
        EXPECT_EQ(station->stop(), 0) << station->standardError();
    }
    if (*c.deletedBeforeTheEnd) {
        EXPECT_FALSE(note().empty()) << "the end came while files were still to go";
    }

    station = startWith({});
    ASSERT_TRUE(WaitFor([&] { return note().empty(); }, PatientMs)) << "the note is worked through";
    EXPECT_EQ(station->stop(), 0) << station->standardError();
    EXPECT_FALSE(FileExists(data + "Data/Archive.TXT.pending"));
    expectEachKeptOnce(count);
    EXPECT_LE(alarmFiles().size(), size_t(limit + limit / 20 + 1));
}

INSTANTIATE_TEST_SUITE_P(Points, TrimmingCut,
                         ::testing::Values(CutCase{"StoppedWithNothingDeleted", "0", false},
                                           CutCase{"KilledWithNothingDeleted", "0", true},
                                           CutCase{"StoppedWithSomeDeletedAndHandedBack", "70", false},
                                           CutCase{"KilledWithSomeDeletedAndHandedBack", "70", true},
                                           CutCase{"KilledWithEveryFileDeleted", "", true}),
                         [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.name); });

// A start on a note of 50,000 archived alarms (half of their files deleted
// before the kill, half still there) takes in and stores a receiver's alarm
// while the note's files are still to go, is stopped then in order, and the
// start after that finishes the note: no alarm the note names is loaded, and
// none of the others is lost.
TEST_F(Trimming, AStartOnALongNoteTakesAlarmsInWhileTheNoteIsWorkedThrough)
{
    constexpr int named = 50000;
    constexpr int kept = 100;
    settings(0);
    std::string archive = "earlier line\r\n";
    const int64_t before = int64_t(archive.size());
    std::string numbers;
    {
        ScopedStation st(data);
        cAlarm a;
        a.m_Status = Closed;
        a.m_TimeStamp = a.m_ArrivedTime = Now();
        a.m_TranslatedPrio = "1";
        const auto fileOf = [&](const std::string& code) {
            a.m_AlarmCodeToStore = code;
            a.m_AlarmCode = code;
            std::string bytes;
            a.WriteToDisk(bytes, 0);
            return bytes;
        };
        for (int i = 0; i < named; ++i) {
            const int32_t n = 1000 + i;
            archive += "5;0;;;;archived " + std::to_string(i) + ";\r\n";
            numbers += std::to_string(n) + "\r\n";
            if (i % 2 == 0) {
                ASSERT_TRUE(WriteFileAtomic(data + "Data/Events/" + EventFileName(n),
                                            fileOf("archived " + std::to_string(i))));
            }
        }
        for (int i = 0; i < kept; ++i)
            ASSERT_TRUE(
                WriteFileAtomic(data + "Data/Events/" + EventFileName(200000 + i), fileOf("kept " + std::to_string(i))));
    }
    write("Data/Archive.TXT", archive);
    write("Data/Archive.TXT.pending",
          std::to_string(before) + ";" + std::to_string(archive.size()) + "\r\n" + numbers);

    // The disk removes nothing while the first alarm comes in.
    auto station = startWith({{"ORVANE_TEST_HOLD_DELETES_AFTER", "0"}});
    {
        QTcpSocket sender;
        ASSERT_TRUE(ConnectWhenListening(sender, port));
        send(sender, 0, 1);
        ASSERT_TRUE(WaitFor([&] { return dayLines() >= 1; }, PatientMs));
    }
    EXPECT_TRUE(FileExists(data + "Data/Events/" + EventFileName(1000))) << "the note's files still go";
    EXPECT_FALSE(note().empty());
    EXPECT_EQ(station->stop(), 0) << station->standardError();
    EXPECT_FALSE(note().empty()) << "the stop leaves the rest to the next start";

    station = startWith({});
    ASSERT_TRUE(WaitFor([&] { return note().empty(); }, PatientMs * 4)) << "the note is worked through";
    EXPECT_EQ(station->stop(), 0) << station->standardError();
    EXPECT_EQ(alarmFiles().size(), size_t(kept + 1));
    EXPECT_EQ(readAll(data + "Data/Archive.TXT").size(), archive.size()) << "nothing archived twice";
    const std::map<std::string, int> times = keptTimes();
    for (int i = 0; i < kept; ++i)
        EXPECT_EQ(times.count("kept " + std::to_string(i)), 1u) << i;
}

// A flood of text lines, many times the limit, while the disk takes its time
// over each removal: the intake goes on while trimming waits for the
// deleting thread, and once the flood is in and the thread has caught up the
// store on disk stands no more than a few batches past its limit.
TEST_F(Trimming, AFloodWithSlowDeletingComesBackWithinItsBound)
{
    constexpr int limit = 500;
    constexpr int count = 4000;
    // A pass starts at a twentieth over the limit; the thread may lag a
    // batch behind, and the part under way holds another.
    constexpr size_t bound = size_t(limit + limit / 20 + 64);
    settings(limit);
    auto station = startWith({{"ORVANE_TEST_DELETES_WAIT_US", "2000"}});
    QTcpSocket sender;
    ASSERT_TRUE(ConnectWhenListening(sender, port));
    send(sender, 0, count);
    const bool all = WaitFor([&] { return dayLines() >= size_t(count); }, PatientMs * 8);
    ASSERT_TRUE(all) << dayLines() << " of " << count << " stored";
    ASSERT_TRUE(WaitFor([&] { return alarmFiles().size() <= bound; }, PatientMs * 8))
        << alarmFiles().size() << " alarm files once the flood came in (limit " << limit << ")";
    EXPECT_EQ(station->stop(), 0) << station->standardError();
    station = startWith({});
    ASSERT_TRUE(WaitFor([&] { return note().empty(); }, PatientMs));
    EXPECT_EQ(station->stop(), 0) << station->standardError();
    expectEachKeptOnce(count);
}

// The alarm files in a folder as a read of it sees them, read on a thread of
// the test while the station works: each name once, though a read of a
// folder that changes may meet a name twice.
size_t alarmFilesSeen(const std::string& folder)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return 0;
    std::unordered_set<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && (name.ends_with(".eve") || name.ends_with(".EVE")))
            names.insert(name);
    }
    ::closedir(d);
    return names.size();
}

// A flood of text lines at the station's full speed, many times the limit,
// into the temporary folder's disk, each removal of a file waiting 2 ms for
// the disk as on a disk that discards the freed blocks of every file it
// removes (such a disk still removes thousands of files a second when asked
// for many at once; one at a time, it removed fewer than the flood stored).
// No read of Data/Events while the flood comes sees more files than the
// limit, its twentieth and a few dozen, and every alarm is kept or archived
// once.
TEST_F(Trimming, AFloodAtFullSpeedKeepsTheStoreWithinItsBoundWhileItComes)
{
    constexpr int limit = 1000;
    constexpr int count = 8000;
    // A pass starts at a twentieth over the limit; the part under way and
    // the files handed over and not yet removed add a few batches. How many
    // wait to be removed depends on how soon the removers get a processor,
    // which a busy machine delays: the bound here is half the limit over it,
    // which a trimming that does not keep pace passes many times over (one
    // remover: six times the limit); the figure on a quiet machine, the
    // limit and its twentieth and a few dozen, is bench_longjobs
    // trimflood100k's.
    constexpr size_t bound = size_t(limit + limit / 2);
    settings(limit);
    auto station = startWith({{"ORVANE_TEST_DELETES_WAIT_US", "2000"}});
    const std::string events = data + "Data/Events";
    std::atomic<bool> counting{true};
    std::atomic<size_t> most{0};
    std::thread counter([&] {
        while (counting.load()) {
            const size_t n = alarmFilesSeen(events);
            if (n > most.load())
                most.store(n);
            // Leaves the station its share of a busy machine.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QTcpSocket sender;
    const bool connected = ConnectWhenListening(sender, port);
    if (connected)
        send(sender, 0, count);
    const bool all = connected && WaitFor([&] { return dayLines() >= size_t(count); }, PatientMs * 8);
    counting = false;
    counter.join();
    ASSERT_TRUE(connected);
    ASSERT_TRUE(all) << dayLines() << " of " << count << " stored";
    EXPECT_LE(most.load(), bound) << "alarm files seen in Data/Events while the flood came (limit " << limit << ")";
    EXPECT_EQ(station->stop(), 0) << station->standardError();
    // The next start finishes what the stop left to the note.
    station = startWith({});
    ASSERT_TRUE(WaitFor([&] { return note().empty(); }, PatientMs));
    EXPECT_EQ(station->stop(), 0) << station->standardError();
    expectEachKeptOnce(size_t(count));
}

// Trimming on a full disk: the data folder on a small file system of its
// own, filled while alarms keep coming past the limit, so that the
// archiving note and the archive lines cannot be written (the alarms go to
// the reserve for a full disk). Then a stop or a kill, and a start with room
// again: every alarm with a day-file line is in exactly one of Data/Events
// and Data/Archive.TXT. Also with parts still named by the note when the
// disk fills (the deleting thread holds their files).
struct FullDiskCase {
    const char* name;
    bool deletesHeld;
    bool killed;
};
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class TrimmingOnAFullDisk : public Trimming, public ::testing::WithParamInterface<FullDiskCase> {
protected:
    void SetUp() override
    {
        disk.emplace(dir.path() + "disk", "16m");
        ASSERT_TRUE(disk->mounted()) << "a small file system (tmpfs) for the data folder cannot be mounted at "
                                     << dir.path() << "disk (" << disk->error() << "): this test runs as root";
        data = dir.path() + "disk/station/";
        ASSERT_TRUE(MakeDir(data));
        // The system log lies on a file system of its own, mounted at its
        // folder (a link there would not be followed): the test reads in it
        // when trimming failed, while nothing more fits on the disk.
        logs.emplace(data + "LogFiles", "8m");
        ASSERT_TRUE(logs->mounted()) << logs->error();
        Trimming::SetUp();
    }
    bool notArchivedLogged() const
    {
        return SystemLogText(data).find("was not archived: its line could not be written") != std::string::npos;
    }
    // Each alarm with a day-file line kept once, none kept without one.
    bool eachWithItsLineKeptOnce(size_t& lines, size_t& kept) const
    {
        lines = dayLines();
        const std::map<std::string, int> times = keptTimes();
        kept = times.size();
        return kept == lines && std::all_of(times.begin(), times.end(), [](const auto& t) { return t.second == 1; });
    }

    std::optional<SmallFileSystem> disk;
    std::optional<SmallFileSystem> logs;  // below the disk: let go first
};

TEST_P(TrimmingOnAFullDisk, EveryAlarmWithItsLineIsArchivedOnceOrKeptWithItsFile)
{
    const FullDiskCase& c = GetParam();
    constexpr int limit = 100;
    constexpr int withRoom = 300;
    constexpr int whileFull = 60;
    write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\nWidthForNumber=9\r\nMaxAlarms=" +
                                     std::to_string(limit) + "\r\nMaxTestAlarms=" + std::to_string(limit) +
                                     "\r\nFullDiskReserveKB=512\r\n");
    std::map<std::string, std::string> env;
    if (c.deletesHeld)
        env["ORVANE_TEST_HOLD_DELETES_AFTER"] = "0";
    auto station = startWith(env);
    QTcpSocket sender;
    ASSERT_TRUE(ConnectWhenListening(sender, port));
    // With room: past the limit, trimming archives.
    send(sender, 0, withRoom);
    ASSERT_TRUE(WaitFor([&] { return dayLines() >= size_t(withRoom) && archiveLines() >= size_t(withRoom - 2 * limit); },
                        PatientMs * 4))
        << dayLines() << " stored, " << archiveLines() << " archived";
    if (c.deletesHeld) {
        EXPECT_FALSE(note().empty()) << "the note names parts whose files wait";
    }

    // The disk full, and alarms past the limit again.
    ASSERT_TRUE(disk->fill(dir.path() + "disk/filler"));
    send(sender, withRoom, whileFull);
    ASSERT_TRUE(WaitFor([&] { return notArchivedLogged(); }, PatientMs * 4)) << "trimming ran on the full disk";
    if (c.killed) {
        ::kill(pid_t(station->pid()), SIGKILL);
        station->waitForExit();
    } else {
        EXPECT_EQ(station->stop(), 0) << station->standardError();
    }
    sender.abort();

    // Room again.
    ASSERT_EQ(::unlink((dir.path() + "disk/filler").c_str()), 0);
    station = startWith({});
    size_t lines = 0, kept = 0;
    EXPECT_TRUE(WaitFor([&] { return note().empty() && eachWithItsLineKeptOnce(lines, kept) && lines > size_t(withRoom); },
                        PatientMs * 4))
        << lines << " alarms with a day-file line, " << kept << " kept";
    EXPECT_EQ(station->stop(), 0) << station->standardError();
    EXPECT_FALSE(FileExists(data + "Data/Archive.TXT.pending"));
    EXPECT_GT(dayLines(), size_t(withRoom)) << "alarms taken in on the full disk are stored once there is room";
    expectEachKeptOnce(dayLines());
}

INSTANTIATE_TEST_SUITE_P(Points, TrimmingOnAFullDisk,
                         ::testing::Values(FullDiskCase{"Stopped", false, false},
                                           FullDiskCase{"Killed", false, true},
                                           FullDiskCase{"StoppedWithPartsNoted", true, false},
                                           FullDiskCase{"KilledWithPartsNoted", true, true}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& i) { return std::string(i.param.name); });

} // namespace
