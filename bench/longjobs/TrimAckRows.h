#pragma once
// trimacks100k: the flood of trimflood100k (100,000 text lines at full
// speed into a limit of 5,000) while a Sur-Gard receiver on its own port
// sends a record every 20 ms, a Contact ID alarm and a heartbeat in turn:
// the slowest and the 99th-percentile ACK of each kind (an alarm is
// answered once it is stored, a heartbeat at once; target slowest < 100 ms
// where the flood without trimming keeps to that), the most files in
// Data/Events (counted as they come and go; target at most 5,314), and where
// the loop's thread spent the slow ones: a thread of the bench looks at its
// state and its scheduling times every millisecond and, while it is in an
// uninterruptible wait, at its kernel stack. One run a setting, side by side: 16, 4 and 1 removers (the
// ORVANE_TEST_REMOVERS switch), the program's own count, trimming off (a
// limit above the flood), and ORVANE_BENCH_BESIDE's program (an earlier
// build) with its own count.
// BENCH_TRIMACKS_RUNS names the settings to run ("16,4,1,own,off"; default
// all).
#include "LongJobsSupport.h"
#include "TrimRows.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a thread of the station was doing at a look: its state and, in an
// uninterruptible wait, the first frames of its kernel stack.
struct ThreadLook {
    Clock::time_point at;
    char state = '?';        // R running or ready to run, S asleep, D in an uninterruptible wait
    int64_t onProcessorNs = 0;  // its time on a processor so far
    int64_t readyNs = 0;        // its time ready to run and not run so far
    std::string where;          // in state D: the frames, innermost first
};

inline std::string firstFramesOf(const std::string& stack, int frames)
{
    std::string out;
    size_t at = 0;
    for (int i = 0; i < frames && at < stack.size(); ++i) {
        const size_t end = stack.find('\n', at);
        std::string line = stack.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? stack.size() : end + 1;
        // "[<0>] name+0x12/0x40": the name.
        const size_t open = line.find("] ");
        if (open != std::string::npos)
            line = line.substr(open + 2);
        if (const size_t plus = line.find('+'); plus != std::string::npos)
            line.resize(plus);
        out += (out.empty() ? "" : " < ") + line;
    }
    return out;
}

// Looks at one thread of a process every millisecond until stopped.
class ThreadWatch {
public:
    ThreadWatch(qint64 pid, qint64 tid) : m_task("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/")
    {
        m_thread = std::thread([this] { run(); });
    }
    ~ThreadWatch() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    const std::vector<ThreadLook>& looks() const { return m_looks; }

private:
    void run()
    {
        std::string text;
        while (!m_stop) {
            ThreadLook look;
            look.at = Clock::now();
            if (ReadWholeFile(m_task + "stat", text)) {
                const size_t close = text.rfind(')');
                if (close != std::string::npos && close + 2 < text.size())
                    look.state = text[close + 2];
                if (look.state == 'D' && ReadWholeFile(m_task + "stack", text))
                    look.where = firstFramesOf(text, 6);
            }
            if (ReadWholeFile(m_task + "schedstat", text)) {
                long long on = 0, ready = 0;
                if (std::sscanf(text.c_str(), "%lld %lld", &on, &ready) == 2) {
                    look.onProcessorNs = on;
                    look.readyNs = ready;
                }
            }
            m_looks.push_back(std::move(look));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::string m_task;
    std::atomic<bool> m_stop{false};
    std::vector<ThreadLook> m_looks;
    std::thread m_thread;
};

// The flood from a thread of its own, so that the receiver's waits for its
// ACKs do not hold it up: all of it sent, what the station answers read and
// passed by.
class FloodSender {
public:
    FloodSender(quint16 port, std::string text) : m_text(std::move(text))
    {
        m_thread = std::thread([this, port] { run(port); });
    }
    ~FloodSender() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        size_t sent = 0;
        char buffer[65536];
        while (!m_stop) {
            pollfd p{fd, short(POLLIN | (sent < m_text.size() ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 50) < 0)
                break;
            if ((p.revents & POLLOUT) != 0) {
                const ssize_t n = ::send(fd, m_text.data() + sent, m_text.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0)
                    sent += size_t(n);
            }
            if ((p.revents & POLLIN) != 0 && ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) == 0)
                break;
        }
        ::close(fd);
    }
    std::string m_text;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The names in a folder counted as they come and go (inotify), from one
// read of it at the start: no read of the folder while the station writes in
// it, which would hold the station's links and renames into it up as long
// as the read lasts.
class FolderCount {
public:
    explicit FolderCount(const std::string& folder)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_watched = m_fd >= 0 && ::inotify_add_watch(m_fd, folder.c_str(),
                                                     IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) >= 0;
        m_count = int64_t(entriesIn(folder));
        m_most = m_count;
        if (m_watched)
            m_thread = std::thread([this] { run(); });
    }
    ~FolderCount()
    {
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The most names seen at once; -1 when they could not be counted (no
    // watch, or the system's queue of changes overflowed).
    int64_t most() const { return m_watched && !m_overflowed ? m_most : -1; }

private:
    void run()
    {
        alignas(inotify_event) char buffer[1 << 16];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            for (;;) {
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                    at += ssize_t(sizeof(inotify_event) + e->len);
                    if ((e->mask & IN_Q_OVERFLOW) != 0)
                        m_overflowed = true;
                    if (e->len == 0 || e->name[0] == '.' || (e->mask & IN_ISDIR) != 0)
                        continue;
                    m_count += (e->mask & (IN_CREATE | IN_MOVED_TO)) != 0 ? 1 : -1;
                    m_most = std::max(m_most, m_count);
                }
            }
        }
    }
    int m_fd = -1;
    bool m_watched = false;
    std::atomic<bool> m_stop{false};
    bool m_overflowed = false;
    int64_t m_count = 0;
    int64_t m_most = 0;
    std::thread m_thread;
};

struct TrimAckSetting {
    std::string name;
    int removers = 0;  // 0: the program's own count
    bool trimming = true;
    QString program;   // empty: this build's
};

struct SentRecord {
    Clock::time_point sent;
    double ackMs = -1;
    bool alarm = false;
};

inline void printAckKind(const char* kind, const std::vector<SentRecord>& records, bool alarms)
{
    std::vector<double> acks;
    for (const SentRecord& r : records)
        if (r.alarm == alarms)
            acks.push_back(r.ackMs);
    std::printf("    %-10s %5zu: slowest ACK %7.1f ms, p99 %6.1f ms, p50 %5.1f ms\n", kind, acks.size(),
                acks.empty() ? -1.0 : *std::max_element(acks.begin(), acks.end()), percentile(acks, 0.99),
                percentile(acks, 0.5));
}

// Where the loop's thread spent the records answered after more than 100 ms:
// on a processor, ready to run and not run (a busy machine), in an
// uninterruptible wait (the share of the looks in state D) and asleep (the
// rest); and the kernel stacks it waited in, most seen first, over the whole
// flood and within those records.
inline void printLoopWaits(const std::vector<ThreadLook>& looks, const std::vector<SentRecord>& records)
{
    std::map<std::string, size_t> all, slow;
    size_t waiting = 0, slowLooks = 0, slowRecords = 0;
    double slowMs = 0, onMs = 0, readyMs = 0, waitMs = 0;
    double worst = 0, worstOn = 0, worstReady = 0, worstWait = 0;
    for (const ThreadLook& l : looks)
        if (l.state == 'D') {
            ++waiting;
            ++all[l.where];
        }
    size_t from = 0;
    for (const SentRecord& r : records) {
        if (r.ackMs <= 100)
            continue;
        const auto end = r.sent + std::chrono::microseconds(int64_t(r.ackMs * 1000));
        while (from + 1 < looks.size() && looks[from + 1].at <= r.sent)
            ++from;
        size_t to = from, inD = 0, in = 0;
        for (; to < looks.size() && looks[to].at < end; ++to) {
            if (looks[to].at < r.sent)
                continue;
            ++in;
            if (looks[to].state == 'D') {
                ++inD;
                ++slow[looks[to].where];
            }
        }
        if (to >= looks.size() || in == 0)
            continue;
        const double on = double(looks[to].onProcessorNs - looks[from].onProcessorNs) / 1e6;
        const double ready = double(looks[to].readyNs - looks[from].readyNs) / 1e6;
        const double wait = r.ackMs * double(inD) / double(in);
        ++slowRecords;
        slowLooks += in;
        slowMs += r.ackMs;
        onMs += on;
        readyMs += ready;
        waitMs += wait;
        if (r.ackMs > worst) {
            worst = r.ackMs;
            worstOn = on;
            worstReady = ready;
            worstWait = wait;
        }
    }
    std::printf("    the loop's thread in an uninterruptible wait at %zu of %zu looks\n", waiting, looks.size());
    std::printf("    %zu records answered after more than 100 ms, %.0f ms in all: the loop's thread %.0f ms on a "
                "processor, %.0f ms ready and not run, about %.0f ms in uninterruptible waits; the slowest %.0f ms: "
                "%.0f on a processor, %.0f ready and not run, about %.0f waiting\n",
                slowRecords, slowMs, onMs, readyMs, waitMs, worst, worstOn, worstReady, worstWait);
    const auto top = [](const std::map<std::string, size_t>& counts, const char* what, size_t of) {
        std::vector<std::pair<size_t, std::string>> sorted;
        for (const auto& [where, n] : counts)
            sorted.emplace_back(n, where);
        std::sort(sorted.rbegin(), sorted.rend());
        for (size_t i = 0; i < sorted.size() && i < 4; ++i)
            std::printf("      %s %5zu of %zu looks: %s\n", what, sorted[i].first, of, sorted[i].second.c_str());
    };
    top(all, "all ", looks.size());
    top(slow, "slow", slowLooks);
}

inline void trimAcksRun(const TrimAckSetting& setting)
{
    constexpr int count = 100000;
    constexpr size_t limit = 5000;
    constexpr size_t bound = limit + limit / 20 + 64;
    Run run;
    if (setting.removers > 0)
        run.extraEnv["ORVANE_TEST_REMOVERS"] = QString::number(setting.removers);
    const QByteArray own = qgetenv("ORVANE_BENCH_PROGRAM");
    if (!setting.program.isEmpty())
        qputenv("ORVANE_BENCH_PROGRAM", setting.program.toUtf8());
    const quint16 port = freeTcpPort();
    writeTextPanelsPort(run.data, port);
    const size_t max = setting.trimming ? limit : size_t(count) * 2;
    const bool started = run.start("MaxAlarms=" + std::to_string(max) + "\r\nMaxTestAlarms=20000\r\n");
    if (own.isEmpty())
        qunsetenv("ORVANE_BENCH_PROGRAM");
    else
        qputenv("ORVANE_BENCH_PROGRAM", own);
    if (!started)
        return;
    const std::string events = run.data + "Data/Events";
    FolderCount files(events);
    ThreadWatch loop(run.station.processId(), run.station.processId());
    const size_t before = alarmsToday(run);
    const auto floodStart = Clock::now();
    FloodSender flood(port, textLines(count));
    std::vector<SentRecord> records;
    size_t alarmsSent = 0;
    auto next = Clock::now();
    bool stored = false;
    for (long n = 0; run.station.state() == QProcess::Running && secondsSince(floodStart) < 900; ++n) {
        if (n % 10 == 0 && alarmsToday(run) >= before + size_t(count) + alarmsSent) {
            stored = true;
            break;
        }
        SentRecord r;
        r.alarm = n % 2 == 0;
        r.sent = Clock::now();
        r.ackMs = run.exchange(r.alarm ? contactIdRecord(100000 + int(n % 10), int(n)) : kHeartbeat, 60000);
        if (r.ackMs < 0)
            break;
        alarmsSent += r.alarm ? 1 : 0;
        records.push_back(r);
        next += std::chrono::milliseconds(20);
        const auto now = Clock::now();
        if (next > now)
            std::this_thread::sleep_until(next);
        else
            next = now;
    }
    const double floodSeconds = secondsSince(floodStart);
    loop.stop();
    flood.stop();
    files.stop();
    run.stopMs();
    std::printf("trimacks100k %-14s %d lines %s in %.1f s at a limit of %zu: at most %lld files in Data/Events "
                "(target at most %zu%s)\n",
                setting.name.c_str(), count, stored ? "stored" : "NOT all stored", floodSeconds, max, (long long)files.most(),
                bound, setting.trimming ? "" : "; no trimming");
    printAckKind("alarms", records, true);
    printAckKind("heartbeats", records, false);
    printLoopWaits(loop.looks(), records);
    std::fflush(stdout);
}

inline void trimAcksRow()
{
    const std::string wanted = qEnvironmentVariable("BENCH_TRIMACKS_RUNS", "16,4,1,own,off").toStdString();
    const auto asked = [&](const char* name) {
        return ("," + wanted + ",").find("," + std::string(name) + ",") != std::string::npos;
    };
    std::vector<TrimAckSetting> settings;
    for (const auto& [name, removers] : {std::pair{"16", 16}, std::pair{"4", 4}, std::pair{"1", 1}})
        if (asked(name))
            settings.push_back({std::string("removers ") + name, removers, true, {}});
    if (asked("own"))
        settings.push_back({"own count", 0, true, {}});
    if (asked("off"))
        settings.push_back({"trimming off", 0, false, {}});
    const QString beside = qEnvironmentVariable("ORVANE_BENCH_BESIDE");
    if (!beside.isEmpty())
        settings.push_back({"beside", 0, true, beside});
    for (const TrimAckSetting& s : settings)
        trimAcksRun(s);
}

} // namespace
