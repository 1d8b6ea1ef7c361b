#pragma once
#include "LongJobsSupport.h"

#include <dirent.h>

#include <map>
#include <set>
#include <unordered_set>

namespace {
// Rows of bench_longjobs about trimming (they use the Run, the text lines
// and the hold figures of LongJobsSupport.h):
//   trimstop1m, trimkill1m  a flood of 1,000,000 text lines at a limit of
//       200,000 alarms, ended by a stop or a kill once 234,000 are stored:
//       the alarms lost and those kept twice after the next start (target 0;
//       the files of archived alarms its own stop leaves to the archiving
//       note are not counted, the start after deletes them), its first
//       ACK (target < 2 s), the most alarm files on disk while the flood ran
//       (target at most the limit times 1.05 plus 4,096), and trimming's
//       longest turn apart from the intake's (target < 50 ms of processor
//       and file calls): trimming runs in slices of its own, in the hand-backs
//       of the deleting thread and inside the intake's turns (each sixteen
//       alarms past the limit archive a batch), so a hold's time is split by
//       what the watch saw running in it.
//   trimfull  intake on a full disk past the limit: the station's processor
//       time per alarm taken in with 1,000 and with 50,000 held (target within
//       1.5 times).
//   trimload2k  a start on 7,002 stored alarms at a limit of 5,000 on a disk
//       that takes 30 ms to remove a file (the deleting thread slowed
//       down): the longest wait of a receiver's record from the first ACK
//       until the 2,002 alarms past the limit are archived and their files
//       removed (target < 2 s), and how long that took.
//   trimflood100k  100,000 text lines in one write, taken in at the
//       station's full speed, at a limit of 5,000 alarms: the most alarms in
//       the store (day-file lines less archive lines, every 20 ms) and the
//       most names a read of Data/Events saw while the flood came (a thread
//       of the bench reads it over and over; a read of a folder that changes
//       sees every name that was there during it); target at most the
//       limit, its twentieth and a few dozen files: 5,314), and the time
//       from the flood's last alarm until the folder is within that bound;
//       ORVANE_BENCH_BESIDE names another program (an earlier build) whose
//       figures follow in the same run.
// BENCH_TRIM_MESSAGES and BENCH_TRIM_LIMIT make the flood smaller;
// BENCH_TRIM_HELD the most held; BENCH_TRIM_SLOW_US the time a removal takes
// in trimload2k.

// The file numbers the archiving note a stop left names in parts whose lines
// are in the archive (its size is at least the part's second size): those
// alarms are archived, and the next start deletes their files as theirs.
// Only whole lines count, and a part's first line holds its two sizes.
inline std::set<int32_t> archivedFilesLeftToTheNextStart(const std::string& data)
{
    std::set<int32_t> left;
    std::string note;
    if (!ReadWholeFile(data + "Data/Archive.TXT.pending", note))
        return left;
    const int64_t archived = int64_t(QFileInfo(QString::fromStdString(data + "Data/Archive.TXT")).size());
    bool in = false;
    size_t at = 0;
    for (size_t end; (end = note.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = note.substr(at, end - at);
        if (const size_t semi = line.find(';'); semi != std::string::npos)
            in = std::atoll(line.c_str() + semi + 1) <= archived;
        else if (in && !line.empty() && line != "\r")
            left.insert(int32_t(std::atol(line.c_str())));
    }
    return left;
}

// How often each alarm of a data folder is kept: its archive lines and its
// alarm files, by the code it was stored under. The files of archived
// alarms the note left to the next start (Left) are not counted: the next
// start deletes them; Skipped counts them.
inline std::map<std::string, int> keptAlarmCodes(const std::string& data, const std::set<int32_t>& left,
                                                 size_t& skipped)
{
    skipped = 0;
    std::map<std::string, int> kept;
    std::string archive;
    ReadWholeFile(data + "Data/Archive.TXT", archive);
    size_t at = 0;
    while (at < archive.size()) {
        const size_t end = archive.find('\n', at);
        const std::string line = archive.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? archive.size() : end + 1;
        // The sixth field: the code stored.
        size_t from = 0;
        for (int f = 0; f < 5 && from != std::string::npos; ++f)
            from = line.find(';', from) == std::string::npos ? std::string::npos : line.find(';', from) + 1;
        if (from != std::string::npos)
            ++kept[line.substr(from, line.find(';', from) - from)];
    }
    ScopedStation st(data);
    std::string bytes;
    const QString events = QString::fromStdString(data + "Data/Events");
    for (const QString& name : QDir(events).entryList({"*.eve", "*.EVE"}, QDir::Files)) {
        int32_t number = 0;
        if (EventFileNumberOf(name.toStdString(), number) && left.count(number) != 0) {
            ++skipped;
            continue;
        }
        cAlarm a;
        if (ReadWholeFile(data + "Data/Events/" + name.toStdString(), bytes) && a.ReadFromDisk(bytes, 1) > 0)
            ++kept[a.m_AlarmCodeToStore];
    }
    return kept;
}

// A hold's time split by the names the watch saw in it: trimming's (its
// slices, the deleting thread's hand-backs) and the rest. The watch looks a
// few times while a hold lasts, so the split is an estimate.
struct TrimShare {
    HoldSplit hold;
    double trimming = 0;  // the share of the looks that saw trimming
    std::string line;
};

inline bool trimShareOf(const std::string& line, TrimShare& out)
{
    if (!splitOf(line, out.hold))
        return false;
    out.line = line;
    const size_t waiting = line.find(" ms waiting");
    const size_t names = waiting == std::string::npos ? std::string::npos : line.find(':', waiting);
    if (names == std::string::npos)
        return false;
    int trim = 0, all = 0;
    size_t at = names + 1;
    while (at < line.size()) {
        size_t end = line.find("), ", at);
        end = end == std::string::npos ? line.size() : end + 1;
        const std::string item = line.substr(at, end - at);
        const size_t open = item.rfind(" (");
        const int looks = open == std::string::npos ? 0 : std::atoi(item.c_str() + open + 2);
        all += looks;
        if (item.find("job trimming alarms") != std::string::npos ||
            item.find("deleted files handed back") != std::string::npos)
            trim += looks;
        at = end + 2;
    }
    out.trimming = all > 0 ? double(trim) / all : 0;
    return true;
}

// Trimming's longest turn and the intake's (all that is not trimming), each
// its share of the station's own time (processor and file calls) in a hold.
inline void printTrimmingAndIntakeTurns(const char* name, const std::vector<std::string>& holds)
{
    TrimShare trimming, intake;
    double trimmingMs = 0, intakeMs = 0;
    for (const std::string& line : holds) {
        TrimShare t;
        if (!trimShareOf(line, t))
            continue;
        const double own = double(t.hold.own());
        if (own * t.trimming > trimmingMs) {
            trimmingMs = own * t.trimming;
            trimming = t;
        }
        if (own * (1 - t.trimming) > intakeMs) {
            intakeMs = own * (1 - t.trimming);
            intake = t;
        }
    }
    const auto print = [&](const char* what, double ms, const TrimShare& t, double share) {
        if (ms <= 0) {
            std::printf("%s: %s's longest turn: none seen in a hold past %d ms\n", name, what, kHoldBoundMs);
            return;
        }
        std::printf("%s: %s's longest turn %.0f ms of processor and file calls (%.0f %% of a hold of %ld ms: %.0f ms "
                    "on the processor, %.0f ms in file calls)%s\n",
                    name, what, ms, share * 100, t.hold.held, t.hold.processor * share, t.hold.fileCalls * share,
                    std::string(what) == "trimming" ? " (target < 50)" : "");
        std::printf("    %s\n", t.line.c_str());
    };
    print("trimming", trimmingMs, trimming, trimming.trimming);
    print("intake", intakeMs, intake, 1 - intake.trimming);
}

inline void trimFloodRow(bool killed)
{
    const char* name = killed ? "trimkill1m" : "trimstop1m";
    const int count = qEnvironmentVariableIntValue("BENCH_TRIM_MESSAGES") > 0
                          ? qEnvironmentVariableIntValue("BENCH_TRIM_MESSAGES")
                          : 1000000;
    const size_t limit = qEnvironmentVariableIntValue("BENCH_TRIM_LIMIT") > 0
                             ? size_t(qEnvironmentVariableIntValue("BENCH_TRIM_LIMIT"))
                             : 200000;
    const size_t endAt = limit * 117 / 100;  // 234,000 at a limit of 200,000
    Run run;
    const quint16 port = freeTcpPort();
    writeFile(run.data + "Settings/PortText.ini",
              portIni("TCPS", 2, "PortNumber=" + std::to_string(port) + "\r\nWrapWithSTXETX=0\r\n",
                      "Text=Panels\r\n"));
    const std::string ini = "MaxAlarms=" + std::to_string(limit) + "\r\nMaxTestAlarms=20000\r\n";
    if (!run.start(ini))
        return;
    const size_t mark = run.holdsMark();
    run.connectSender(port);
    run.sendAll(textLines(count));
    size_t most = 0;
    auto lookedAt = Clock::now();
    run.pace([&] { return alarmsToday(run) >= endAt; }, 1800, [&] {
        run.sender.flush();
        if (secondsSince(lookedAt) < 1)
            return;
        most = std::max(most, countFiles(run.data + "Data/Events"));
        lookedAt = Clock::now();
    });
    const std::vector<std::string> holds = run.holdsSince(mark);
    if (killed) {
        run.station.kill();
        run.station.waitForFinished(60000);
    } else {
        run.stopMs();
    }
    run.sender.abort();
    const size_t stored = alarmsToday(run);
    const bool noteLeft = countLines(run.data + "Data/Archive.TXT.pending") > 0;
    // The next start: its first ACK, then the note worked through: every
    // file of an archived alarm the stop left to it gone. The note itself
    // may name new parts meanwhile (the lines the stop left unread come
    // first and trim the store again), and be empty only between two of
    // them. A file is gone once it is not there or the note no longer
    // names it (its number may then go to a new alarm).
    std::set<int32_t> toGo = archivedFilesLeftToTheNextStart(run.data);
    const size_t leftAtTheStop = toGo.size();
    const auto started = Clock::now();
    double firstAck = -1;
    double noteDone = -1;
    AlarmAfterTheStart alarm;
    if (run.start(ini)) {
        firstAck = secondsSince(started);
        alarm = alarmAfterTheStart(run, 600);
        run.pace([&] {
            const std::set<int32_t> named = archivedFilesLeftToTheNextStart(run.data);
            std::erase_if(toGo, [&](int32_t n) {
                const std::string file = run.data + "Data/Events/" + EventFileName(n);
                return named.count(n) == 0 || !QFileInfo::exists(QString::fromStdString(file));
            });
            return toGo.empty();
        }, 600);
        noteDone = secondsSince(started);
        run.stopMs();
    }
    // That stop may come while a part's files are being removed: the next
    // start deletes them, so they do not count as kept.
    const std::set<int32_t> leftAgain = archivedFilesLeftToTheNextStart(run.data);
    size_t leftFiles = 0;
    const std::map<std::string, int> kept = keptAlarmCodes(run.data, leftAgain, leftFiles);
    size_t twice = 0;
    for (const auto& [code, n] : kept)
        twice += n > 1 ? 1 : 0;
    const size_t lost = stored > kept.size() ? stored - kept.size() : 0;
    std::printf("%s: %zu alarms stored when the %s came (the note %s, %zu names of archived alarms' files); after "
                "the next start %zu lost (target 0), %zu archived twice (target 0; not counted: %zu files of "
                "archived alarms its stop left to the note)\n",
                name, stored, killed ? "kill" : "stop", noteLeft ? "named files still to go" : "was empty",
                leftAtTheStop, lost, twice, leftFiles);
    std::printf("%s: the next start's first ACK %.2f s after it began (target < 2), its note worked through after "
                "%.1f s\n",
                name, firstAck, noteDone);
    std::printf("%s: an alarm sent after the first ACK acknowledged in %.0f ms, presented %.2f s after it was sent "
                "(the load over)\n",
                name, alarm.ackMs, alarm.presentedSeconds);
    std::printf("%s: at most %zu alarm files on disk while the flood ran (target at most %zu)\n", name, most,
                limit * 105 / 100 + 4096);
    printTrimmingAndIntakeTurns(name, holds);
    printLongestTurn(holds);
    printHolds("job", holds);
    std::fflush(stdout);
}

// The entries of a folder, read straight from it (a count of a folder of
// 100,000 files while it changes, many times a second). A folder read while
// files come and go may hand a name over twice (a memory disk does): each
// name counts once.
inline size_t entriesIn(const std::string& folder)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return 0;
    static thread_local std::unordered_set<std::string> names;
    names.clear();
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
            names.insert(e->d_name);
    ::closedir(d);
    return names.size();
}

inline void trimFloodAtFullSpeedRun(const std::string& which)
{
    constexpr int count = 100000;
    constexpr size_t limit = 5000;
    constexpr size_t bound = limit + limit / 20 + 64;
    Run run;
    const quint16 port = freeTcpPort();
    writeTextPanelsPort(run.data, port);
    if (!run.start("MaxAlarms=" + std::to_string(limit) + "\r\nMaxTestAlarms=20000\r\n"))
        return;
    const std::string events = run.data + "Data/Events";
    std::atomic<bool> counting{true};
    std::atomic<size_t> most{0};
    std::atomic<size_t> looks{0};
    std::thread counter([&] {
        while (counting.load()) {
            const size_t n = entriesIn(events);
            if (n > most.load())
                most.store(n);
            ++looks;
        }
    });
    run.connectSender(port);
    const auto sent = Clock::now();
    run.sendAll(textLines(count));
    // The alarms in the store, looked at every 20 ms: those stored (their
    // day-file lines) less those archived (their archive lines).
    size_t mostAlarms = 0;
    const bool stored = run.pace([&] {
        run.sender.flush();
        const size_t archived = countLines(run.data + "Data/Archive.TXT");
        const size_t today = alarmsToday(run);
        mostAlarms = std::max(mostAlarms, today > archived ? today - archived : 0);
        return today >= size_t(count);
    }, 900);
    const double floodSeconds = secondsSince(sent);
    counting = false;
    counter.join();
    const auto floodOver = Clock::now();
    size_t after = entriesIn(events);
    run.pace([&] { return (after = entriesIn(events)) <= bound; }, 120);
    const double within = after <= bound ? secondsSince(floodOver) : -1;
    const double slowest = run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end());
    run.stopMs();
    std::printf("trimflood100k %s: %d text lines at a limit of %zu %s in %.1f s: at most %zu alarms in the store and "
                "%zu names in a read of Data/Events while they came (%zu reads; a read of a folder that changes sees "
                "the names of its whole length; target at most %zu), within the bound %.2f s after the last was "
                "stored%s; slowest ACK of the receiver %.0f ms\n",
                which.c_str(), count, limit, stored ? "stored" : "NOT all stored", floodSeconds, mostAlarms, most.load(),
                looks.load(), bound, within,
                within < 0 ? (" (still " + std::to_string(after) + " files after 120 s)").c_str() : "", slowest);
    std::fflush(stdout);
}

// The flood with this build's program (or ORVANE_BENCH_PROGRAM's) and, when
// ORVANE_BENCH_BESIDE names another program (an earlier build), with that
// one right after it in the same run, on the same disk: the two rows side
// by side.
inline void trimFloodAtFullSpeedRow()
{
    ownAndBeside([] { trimFloodAtFullSpeedRun(program().toStdString()); });
}

inline void trimAtTheLoadRow()
{
    constexpr int limit = 5000;
    constexpr int over = 2002;
    const int slowUs = qEnvironmentVariableIntValue("BENCH_TRIM_SLOW_US") > 0
                           ? qEnvironmentVariableIntValue("BENCH_TRIM_SLOW_US")
                           : 30000;
    Run run;
    writeAlarms(run.data, limit + over, 0.5, [](cAlarm& a, int i) {
        a.m_FilePointer = int32_t((int64_t(i) * 7919 + 12345) % 10000000);
        a.m_Status = New;
    });
    qputenv("ORVANE_TEST_SLOW_DELETES_US", QByteArray::number(slowUs));
    const auto started = Clock::now();
    const std::string ini =
        "MaxAlarms=" + std::to_string(limit) + "\r\nMaxTestAlarms=" + std::to_string(limit) + "\r\n";
    const bool answered = run.start(ini);
    qunsetenv("ORVANE_TEST_SLOW_DELETES_US");
    if (!answered) {
        std::printf("trimload2k: the station did not answer\n");
        return;
    }
    const double firstAck = secondsSince(started);
    const size_t mark = run.holdsMark();
    run.ackMs.clear();
    const auto from = Clock::now();
    double archivedAt = -1;
    const std::string events = run.data + "Data/Events";
    const bool done = run.pace(
        [&] {
            if (archivedAt < 0 && countLines(run.data + "Data/Archive.TXT") >= size_t(over))
                archivedAt = secondsSince(from);
            return archivedAt >= 0 && countLines(run.data + "Data/Archive.TXT.pending") == 0 &&
                   countFiles(events) <= size_t(limit);
        },
        900);
    const double removedAt = secondsSince(from);
    const double slowest = run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end());
    const std::vector<std::string> holds = run.holdsSince(mark);
    run.stopMs();
    std::printf("trimload2k: %d alarms past the limit of %d at the start, a removal taking %d us: the first ACK %.2f s "
                "after the start; from then the longest wait of a receiver's record %.0f ms (target < 2000) over %zu "
                "records; archived after %.2f s, their files removed after %.1f s%s\n",
                over, limit, slowUs, firstAck, slowest, run.ackMs.size(), archivedAt, removedAt,
                done ? "" : " (not done)");
    printLongestTurn(holds);
    printHolds("job", holds);
    std::fflush(stdout);
}

inline void fullDiskPastLimitRow()
{
    const int mostHeld = qEnvironmentVariableIntValue("BENCH_TRIM_HELD") > 0
                             ? qEnvironmentVariableIntValue("BENCH_TRIM_HELD")
                             : 50000;
    constexpr int limit = 1000;
    constexpr int measured = 1000;
    Run run;
    const OwnFileSystem own(run.data, "512m", "trimfull");
    if (!own.mounted())
        return;
    const quint16 port = freeTcpPort();
    writeTextPanelsPort(run.data, port);
    const std::string ini = "MaxAlarms=" + std::to_string(limit) + "\r\nMaxTestAlarms=" + std::to_string(limit) +
                            "\r\nFullDiskReserveKB=262144\r\n";
    if (!run.start(ini))
        return;
    run.connectSender(port);
    int sent = 0;
    // Lines numbered on from those sent before, taken in once the station
    // is quiet again: its processor time per line.
    const auto take = [&](int lines) {
        std::string text;
        for (int i = sent; i < sent + lines; ++i)
            text += std::to_string(1000000 + i) + " Door\n";
        sent += lines;
        const double cpu = cpuSeconds(run.station.processId());
        run.triggeredAt = Clock::now();
        run.sendAll(text);
        run.pace([&] {
            run.sender.flush();
            return run.quiet();
        }, 1200);
        return (cpuSeconds(run.station.processId()) - cpu) * 1e6 / lines;
    };
    // Past the limit with room, then the disk full.
    take(limit + limit / 10);
    fillDisk(run.data + "filler");
    take(measured);
    const double few = take(measured);
    take(mostHeld - 2 * measured);
    const double many = take(measured);
    std::printf("trimfull: processor time per alarm taken in on a full disk past the limit of %d: %.0f us with %d "
                "held, %.0f us with %d held: %.2f times (target at most 1.5)\n",
                limit, few, measured, many, mostHeld, many / few);
    run.station.kill();
    run.station.waitForFinished(60000);
    std::fflush(stdout);
}

} // namespace
