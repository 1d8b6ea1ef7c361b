#pragma once
// The intake beside another build and beside a bare loop on the same disk.
//
// ORVANE_BENCH_BESIDE names another build's bench_intake (an earlier main):
// this program then runs its own rows and the other's, each as a program of
// its own with the same arguments, alternated (this first in one round, the
// other first in the next, ORVANE_BENCH_ROUNDS rounds, 3 unless set, the
// disk flushed before each), and between them a bare
// loop that does each alarm's file work and nothing else (a new file made
// and written, a line appended to a day file kept open) in a folder of
// the same size on the same disk, and that loop again with the bare file
// work of the station's guarantees (bareLoop's Guarded). Only ratios taken
// in one run mean anything on a shared machine: for each size the medians of the intake
// alone (alarms per second and file system calls per alarm), their ratio to
// the other build's, and each build's ratio to the bare loop.
#include "BenchSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace orvane::bench {

// One size's figures of the intake alone, as a bench_intake prints them.
struct IntakeRow {
    double perSecond = 0;
    double callsPerAlarm = 0;
};

// The "intake only" rows of a bench_intake's output, by size stored.
inline std::map<int, IntakeRow> intakeRowsOf(const QString& Output)
{
    std::map<int, IntakeRow> rows;
    static const QRegularExpression row(
        QStringLiteral(R"(^intake only\s+stored\s+(\d+)\b.*?(\d+) alarms per second.*file system calls per alarm ([0-9.]+))"),
        QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(Output); it.hasNext();) {
        const auto m = it.next();
        rows[m.captured(1).toInt()] = {m.captured(2).toDouble(), m.captured(3).toDouble()};
    }
    return rows;
}

// Runs Program with Arguments (ORVANE_BENCH_BESIDE left out of its
// environment) and returns its rows; none when it failed.
inline std::map<int, IntakeRow> runIntakeProgram(const QString& Program, const QStringList& Arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ORVANE_BENCH_BESIDE"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(Program, Arguments);
    if (!p.waitForStarted(30000) || !p.waitForFinished(3600 * 1000) || p.exitCode() != 0) {
        std::printf("beside: %s did not run to its end\n", qPrintable(Program));
        return {};
    }
    return intakeRowsOf(QString::fromLocal8Bit(p.readAllStandardOutput()));
}

// The bare loop: Stored files in a folder on the same disk, then Measured
// alarms each made as a new file written whole and a day-file line, the
// oldest file removed after each outside the time taken (as the intake's
// rows keep their size); alarms per second. Guarded, each alarm also does
// the bare file work of what the station guarantees beyond that: a record
// written ahead into a reserve file and cleared after the line, the file
// made unnamed and linked in whole. The two loops tell what the kernel's
// side of the guarantees costs apart from the station's own work.
inline double bareLoop(int Stored, int Measured, bool Guarded = false)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/Events/";
    ::mkdir(folder.c_str(), 0755);
    const int events = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int reserve = ::open((dir.path().toStdString() + "/reserve").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const std::string zeros(512, '\0');
    const std::string reserveRecord(510, 'h');
    off_t reserveAt = 0;
    const std::string page(4096, '\0');
    for (int at = 0; at < 4096 && reserve >= 0; ++at)
        if (::pwrite(reserve, page.data(), page.size(), off_t(at) * 4096) != ssize_t(page.size()))
            break;
    const int day = ::open((dir.path().toStdString() + "/day.ALM").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                           0644);
    if (day < 0)
        return 0;
    // An alarm's record and its day line, of the sizes the station writes.
    const std::string record(210, 'r');
    const std::string line(96, 'l');
    const auto name = [&folder](int n) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "A%07d.eve", n);
        return folder + buf;
    };
    const auto make = [&](int n) {
        if (!Guarded) {
            const int fd = ::open(name(n).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            bool ok = fd >= 0 && ::write(fd, record.data(), record.size()) == ssize_t(record.size());
            ok = fd >= 0 && ::close(fd) == 0 && ok;
            return ::write(day, line.data(), line.size()) == ssize_t(line.size()) && ok;
        }
        bool ok = ::pwrite(reserve, reserveRecord.data(), reserveRecord.size(), reserveAt) ==
                  ssize_t(reserveRecord.size());
        const int fd = ::openat(events, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
        ok = fd >= 0 && ::write(fd, record.data(), record.size()) == ssize_t(record.size()) && ok;
        const std::string base = name(n).substr(folder.size());
        ok = fd >= 0 && ::linkat(fd, "", events, base.c_str(), AT_EMPTY_PATH) == 0 && ok;
        ok = fd >= 0 && ::close(fd) == 0 && ok;
        ok = ::write(day, line.data(), line.size()) == ssize_t(line.size()) && ok;
        ok = ::pwrite(reserve, zeros.data(), reserveRecord.size(), reserveAt) == ssize_t(reserveRecord.size()) && ok;
        reserveAt = (reserveAt + 512) % (4096 * 4096);
        return ok;
    };
    for (int n = 0; n < Stored; ++n)
        make(n);
    double seconds = 0;
    bool whole = true;
    for (int i = 0; i < Measured; ++i) {
        const auto t0 = Clock::now();
        whole = make(Stored + i) && whole;
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        ::unlink(name(i).c_str());
    }
    ::close(day);
    if (events >= 0)
        ::close(events);
    if (reserve >= 0)
        ::close(reserve);
    if (!whole)
        std::printf("beside: the bare loop could not write every file\n");
    return seconds > 0 ? Measured / seconds : 0;
}

inline double medianOf(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// The side-by-side run, when ORVANE_BENCH_BESIDE names another build.
// Arguments: this program's own (objects, sizes).
inline void runBeside(const QString& Beside, const QStringList& Arguments, const std::vector<int>& Sizes)
{
    const int rounds = qEnvironmentVariableIsSet("ORVANE_BENCH_ROUNDS")
                           ? std::max(1, qEnvironmentVariableIntValue("ORVANE_BENCH_ROUNDS"))
                           : 3;
    const QString own = QCoreApplication::applicationFilePath();
    std::printf("beside %s, alternated %d times on the same disk, with a bare loop of each alarm's file work\n",
                qPrintable(Beside), rounds);
    // ORVANE_BENCH_ONE_CORE=1: both builds and the bare loops on one core
    // (the programs inherit it, their threads too). Between two measured
    // alarms a build may wait for its deleting threads (this one does) or
    // not (older ones); a loop thread that slept wakes where the scheduler
    // puts it, with caches gone cold, and the builds would be measured
    // unlike each other. On one core neither moves.
    if (qEnvironmentVariableIntValue("ORVANE_BENCH_ONE_CORE") == 1) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            int core = -1;
            for (int c = CPU_SETSIZE - 1; c >= 0 && core < 0; --c)
                if (CPU_ISSET(c, &allowed))
                    core = c;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(core, &one);
            if (core >= 0 && ::sched_setaffinity(0, sizeof one, &one) == 0)
                std::printf("all on core %d\n", core);
            else
                std::printf("could not keep to one core: %s\n", std::strerror(errno));
        }
    }
    std::map<int, std::vector<double>> ownRate, ownCalls, besideRate, besideCalls, bareRate, guardedRate;
    for (int r = 0; r < rounds; ++r) {
        // Each after the disk has taken what the one before left to write
        // (a store of 50,000 files removed), in turns first and second.
        std::map<int, IntakeRow> mine, theirs;
        for (const bool ownFirst : {r % 2 == 0, r % 2 != 0}) {
            ::sync();
            (ownFirst ? mine : theirs) = runIntakeProgram(ownFirst ? own : Beside, Arguments);
        }
        for (const int size : Sizes) {
            const auto m = mine.find(size);
            const auto t = theirs.find(size);
            ::sync();
            const double bare = bareLoop(size, std::max(5000, size / 5));
            bareRate[size].push_back(bare);
            ::sync();
            const double guarded = bareLoop(size, std::max(5000, size / 5), true);
            guardedRate[size].push_back(guarded);
            if (m != mine.end()) {
                ownRate[size].push_back(m->second.perSecond);
                ownCalls[size].push_back(m->second.callsPerAlarm);
            }
            if (t != theirs.end()) {
                besideRate[size].push_back(t->second.perSecond);
                besideCalls[size].push_back(t->second.callsPerAlarm);
            }
            std::printf("round %d, stored %6d: this %7.0f alarms/s, %5.1f calls/alarm; beside %7.0f alarms/s, %5.1f "
                        "calls/alarm; bare loop %7.0f alarms/s, guarded %7.0f\n",
                        r + 1, size, m != mine.end() ? m->second.perSecond : 0.0,
                        m != mine.end() ? m->second.callsPerAlarm : 0.0,
                        t != theirs.end() ? t->second.perSecond : 0.0,
                        t != theirs.end() ? t->second.callsPerAlarm : 0.0, bare, guarded);
            std::fflush(stdout);
        }
    }
    for (const int size : Sizes) {
        const double mine = medianOf(ownRate[size]), theirs = medianOf(besideRate[size]), bare = medianOf(bareRate[size]);
        const double guarded = medianOf(guardedRate[size]);
        std::printf("beside, stored %6d (medians): this %.0f alarms/s, %.1f file system calls per alarm (target at most "
                    "14); beside %.0f alarms/s, %.1f calls; this / beside %.2f (target at least 1); this / bare loop "
                    "%.2f (target at least 0.5), beside / bare loop %.2f; the guarded bare loop %.0f alarms/s, %.2f of "
                    "the bare loop, this / guarded %.2f\n",
                    size, mine, medianOf(ownCalls[size]), theirs, medianOf(besideCalls[size]),
                    theirs > 0 ? mine / theirs : 0.0, bare > 0 ? mine / bare : 0.0, bare > 0 ? theirs / bare : 0.0,
                    guarded, bare > 0 ? guarded / bare : 0.0, guarded > 0 ? mine / guarded : 0.0);
    }
    std::fflush(stdout);
}

} // namespace orvane::bench
