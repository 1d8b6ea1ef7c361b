#include "platform/HoldWatch.h"

#include "platform/files/FileSystemCalls.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

// As long as HoldName's own copy.
constexpr size_t kNameSize = 80;

// Set on the loop's thread before the watcher starts and after it ended.
bool g_on = false;
bool g_reportUnnamed = true;
HoldName* g_innermost = nullptr;

// The name of what runs now, for the watcher: written by the loop's thread
// only, read by the watcher, every byte an atomic, a sequence number around
// each write (odd while it is being written).
std::atomic<uint32_t> g_nameSequence{0};
std::array<std::atomic<char>, kNameSize> g_name{};
std::atomic<uint32_t> g_nameLength{0};

// When the heartbeat last came, on the steady clock (nanoseconds), how much
// processor time the loop's thread had used by then and how long it had
// spent in the station's own file calls. A hold in which the thread got
// little of the processor and made no long file call is the machine's, not
// the station's: a handler that really holds the loop uses the processor
// all the time, and one that waits on the disk waits in its file calls.
std::atomic<int64_t> g_beat{0};
std::atomic<int64_t> g_beatProcessor{0};
std::atomic<int64_t> g_beatFileCalls{0};
// With the detail asked for: the loop thread's minor page faults and the
// times the kernel took the processor from it, at the beat. A turn long on
// the processor with neither is the thread's own work or the machine's
// clock, not memory given or a processor shared.
bool g_detail = false;
std::atomic<int64_t> g_beatFaults{0};
std::atomic<int64_t> g_beatSwitches{0};
std::atomic<int64_t> g_beatSleeps{0};
std::atomic<int64_t> g_beatKernel{0};
pid_t g_loopThread = 0;
std::atomic<uint64_t> g_reported{0};
// The processor clock of the loop's thread, which the watcher reads itself
// when the loop does not come back to stamp it (the process ends).
clockid_t g_loopClock = CLOCK_THREAD_CPUTIME_ID;

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t processorNs(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Where the loop's thread stood at a moment: the time, the processor time
// it had used and the time it had spent in file calls.
struct Stand {
    int64_t time = 0;
    int64_t processor = 0;
    int64_t fileCalls = 0;
    int64_t faults = 0;
    int64_t switches = 0;
    int64_t sleeps = 0;  // voluntary switches: the thread waited in the kernel
    int64_t kernelNs = 0;  // of the processor time, in the kernel (sampled by the kernel's tick)
};

// The minor faults and involuntary and voluntary switches of the calling
// thread.
void ownFaultsAndSwitches(Stand& s)
{
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    s.faults = u.ru_minflt;
    s.switches = u.ru_nivcsw;
    s.sleeps = u.ru_nvcsw;
    s.kernelNs = int64_t(u.ru_stime.tv_sec) * 1000000000 + int64_t(u.ru_stime.tv_usec) * 1000;
}

// The same of the loop's thread read from another thread (the turn the
// program ends in); 0 where it cannot be read.
void loopFaultsAndSwitches(Stand& s)
{
    s.faults = 0;
    s.switches = 0;
    s.sleeps = 0;
    s.kernelNs = 0;
    const std::string task = "/proc/self/task/" + std::to_string(g_loopThread);
    char text[4096];
    auto readAll = [&text](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        text[n > 0 ? n : 0] = 0;
        return n > 0;
    };
    // minflt is the 10th field, stime the 15th; the name (2nd) ends at
    // the last ')'.
    if (readAll(task + "/stat"))
        if (const char* close = std::strrchr(text, ')')) {
            unsigned long minflt = 0;
            unsigned long stime = 0;
            if (std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %lu %*u %*u %*u %*u %lu", &minflt, &stime) == 2) {
                s.faults = int64_t(minflt);
                s.kernelNs = int64_t(stime) * (1000000000 / ::sysconf(_SC_CLK_TCK));
            }
        }
    if (readAll(task + "/status")) {
        if (const char* at = std::strstr(text, "\nvoluntary_ctxt_switches:"))
            s.sleeps = std::atoll(at + std::strlen("\nvoluntary_ctxt_switches:"));
        if (const char* at = std::strstr(text, "nonvoluntary_ctxt_switches:"))
            s.switches = std::atoll(at + std::strlen("nonvoluntary_ctxt_switches:"));
    }
}

// Stamped on the loop's thread: the processor and file-call times first, so
// a watcher that sees the new beat also sees their times (or later ones).
void stampBeat()
{
    g_beatProcessor.store(processorNs(CLOCK_THREAD_CPUTIME_ID), std::memory_order_relaxed);
    g_beatFileCalls.store(FileCallTimeNs(), std::memory_order_relaxed);
    if (g_detail) {
        Stand s;
        ownFaultsAndSwitches(s);
        g_beatFaults.store(s.faults, std::memory_order_relaxed);
        g_beatSwitches.store(s.switches, std::memory_order_relaxed);
        g_beatSleeps.store(s.sleeps, std::memory_order_relaxed);
        g_beatKernel.store(s.kernelNs, std::memory_order_relaxed);
    }
    g_beat.store(steadyNs(), std::memory_order_release);
}

// The last beat's stand, as one.
Stand readBeat()
{
    for (;;) {
        Stand s;
        s.time = g_beat.load(std::memory_order_acquire);
        s.processor = g_beatProcessor.load(std::memory_order_relaxed);
        s.fileCalls = g_beatFileCalls.load(std::memory_order_relaxed);
        s.faults = g_beatFaults.load(std::memory_order_relaxed);
        s.switches = g_beatSwitches.load(std::memory_order_relaxed);
        s.sleeps = g_beatSleeps.load(std::memory_order_relaxed);
        s.kernelNs = g_beatKernel.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g_beat.load(std::memory_order_relaxed) == s.time)
            return s;
    }
}

// Where the loop's thread stands now, read from any thread.
Stand standNow()
{
    Stand s;
    s.processor = processorNs(g_loopClock);
    s.fileCalls = FileCallTimeNs();
    if (g_detail)
        loopFaultsAndSwitches(s);
    s.time = steadyNs();
    return s;
}

void publish(const char* text, size_t size)
{
    const uint32_t s = g_nameSequence.load(std::memory_order_relaxed);
    g_nameSequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < size; ++i)
        g_name[i].store(text[i], std::memory_order_relaxed);
    g_nameLength.store(uint32_t(size), std::memory_order_relaxed);
    g_nameSequence.store(s + 2, std::memory_order_release);
}

// The name as it stands; false when the loop was writing it each time.
bool readName(std::string& out)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint32_t before = g_nameSequence.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        const size_t size = std::min<size_t>(g_nameLength.load(std::memory_order_relaxed), kNameSize);
        out.resize(size);
        for (size_t i = 0; i < size; ++i)
            out[i] = g_name[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g_nameSequence.load(std::memory_order_relaxed) == before)
            return true;
    }
    return false;
}

// Writes one whole line where the reports go.
void writeReport(const std::string& line, const std::string& file)
{
    int fd = 2;
    if (!file.empty())
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fd = 2;
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    if (fd != 2)
        ::close(fd);
}

// The watcher thread: it reads the clock, the heartbeat and the name.
class Watcher {
public:
    Watcher(std::string prefix, int64_t boundMs, int64_t beatMs, std::string file)
        : m_prefix(std::move(prefix)), m_bound(boundMs * 1000000), m_beat(beatMs * 1000000), m_file(std::move(file)),
          m_lookMs(std::max<int64_t>(1, std::min<int64_t>(beatMs, boundMs / 10))),
          m_thread([this] { run(); })
    {
    }
    // A watcher that ends with its watch (the program's end, or the process
    // ends from inside a turn) reports the turn under way, if it holds the
    // loop past the bound: that turn never comes back to the heartbeat. One
    // that gives way to a later watch leaves the turn to that one.
    ~Watcher()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void GiveWay() { m_last = false; }

private:
    struct Seen {
        std::string name;
        int count = 0;
    };

    void look()
    {
        std::string name;
        if (!readName(name))
            return;
        for (Seen& s : m_seen)
            if (s.name == name) {
                ++s.count;
                return;
            }
        if (m_seen.size() < 8)
            m_seen.push_back(Seen{name, 1});
        else
            ++m_others;
    }

    // The hold from the stand at its start to the one at its end (a beat
    // later than the loop came back, unless it is the last turn).
    void report(const Stand& from, const Stand& to, bool lastTurn)
    {
        const int64_t processorNs = std::max<int64_t>(0, to.processor - from.processor);
        const int64_t fileNs = std::max<int64_t>(0, to.fileCalls - from.fileCalls);
        // The beats tell the hold to within one beat; it lasted at least as
        // long as what the thread is known to have done in it.
        const int64_t heldNs = std::max({to.time - from.time - (lastTurn ? 0 : m_beat), processorNs, fileNs});
        // The processor time of the file calls themselves counts in both;
        // what neither covers is time the thread waited to run (or in a
        // call outside the file layer).
        const int64_t waitingNs = std::max<int64_t>(0, heldNs - processorNs - fileNs);
        std::sort(m_seen.begin(), m_seen.end(), [](const Seen& a, const Seen& b) { return a.count > b.count; });
        const bool named = std::any_of(m_seen.begin(), m_seen.end(), [](const Seen& s) { return !s.name.empty(); });
        if (named || g_reportUnnamed) {
            std::string line = m_prefix + "held " + std::to_string(heldNs / 1000000) + " ms, " +
                               std::to_string(processorNs / 1000000) + " ms on the processor, " +
                               std::to_string(fileNs / 1000000) + " ms in file calls, " +
                               std::to_string(waitingNs / 1000000) + " ms waiting" +
                               (lastTurn ? ", the last turn:" : ":");
            const char* separator = " ";
            for (const Seen& s : m_seen) {
                line += separator;
                line += s.name.empty() ? std::string("(unnamed)") : s.name;
                line += " (" + std::to_string(s.count) + ")";
                separator = ", ";
            }
            if (m_others > 0)
                line += std::string(separator) + "others (" + std::to_string(m_others) + ")";
            // The span on the steady clock (CLOCK_MONOTONIC, the same in
            // every process), so that a hold can be set beside what another
            // program saw at the time.
            if (g_detail)
                line += " [" + std::to_string(std::max<int64_t>(0, to.kernelNs - from.kernelNs) / 1000000) +
                        " ms in the kernel, " + std::to_string(std::max<int64_t>(0, to.faults - from.faults)) +
                        " minor faults, " +
                        std::to_string(std::max<int64_t>(0, to.switches - from.switches)) +
                        " involuntary switches, " + std::to_string(std::max<int64_t>(0, to.sleeps - from.sleeps)) +
                        " voluntary switches, from " + std::to_string(from.time / 1000000) + " to " +
                        std::to_string(to.time / 1000000) + " ms]";
            line += "\n";
            writeReport(line, m_file);
            g_reported.fetch_add(1, std::memory_order_relaxed);
        }
        m_seen.clear();
        m_others = 0;
    }

    void run()
    {
        bool holding = false;
        Stand start;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(m_lookMs), [this] { return m_stop; })) {
            const Stand beat = readBeat();
            const int64_t now = steadyNs();
            if (!holding) {
                // The loop owes its beat by more than the bound.
                if (beat.time != 0 && now - beat.time - m_beat > m_bound) {
                    holding = true;
                    start = beat;
                    look();
                }
                continue;
            }
            if (beat.time == start.time) {
                look();
                continue;
            }
            holding = false;
            report(start, beat, false);
        }
        if (!m_last)
            return;
        // The end: a hold that came back meanwhile is reported as it was,
        // and the turn under way up to now, if it holds past the bound.
        const Stand beat = readBeat();
        if (holding && beat.time != start.time) {
            holding = false;
            report(start, beat, false);
        }
        if (!holding)
            start = beat;
        const Stand now = standNow();
        if (start.time != 0 && now.time - start.time - m_beat > m_bound) {
            if (m_seen.empty())
                look();
            report(start, now, true);
        }
    }

    const std::string m_prefix;
    const int64_t m_bound;
    const int64_t m_beat;
    const std::string m_file;
    const int64_t m_lookMs;
    std::vector<Seen> m_seen;
    int m_others = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_last{true};
    std::thread m_thread;  // last: it runs on the members above
};

std::unique_ptr<Watcher> g_watcher;
QTimer* g_heartbeat = nullptr;

} // namespace

HoldName::HoldName(const char* What, std::string_view Detail)
{
    if (!g_on)
        return;
    m_active = true;
    size_t n = std::min(std::strlen(What), sizeof m_text);
    std::memcpy(m_text, What, n);
    if (!Detail.empty() && n + 1 < sizeof m_text) {
        m_text[n++] = ' ';
        const size_t d = std::min(Detail.size(), sizeof m_text - n);
        std::memcpy(m_text + n, Detail.data(), d);
        n += d;
    }
    m_size = uint8_t(n);
    m_outer = g_innermost;
    g_innermost = this;
    publish(m_text, m_size);
}

HoldName::~HoldName()
{
    if (!m_active)
        return;
    // Guards end in the reverse order they began; one that outlives the
    // watch changes nothing.
    if (g_innermost != this)
        return;
    g_innermost = m_outer;
    if (m_outer)
        publish(m_outer->m_text, m_outer->m_size);
    else
        publish("", 0);
}

namespace {

// The watches made, the last one running.
struct WatchSettings {
    std::string prefix;
    long boundMs = 0;
    std::string file;
    bool reportUnnamed = true;
    bool detail = false;
};
std::vector<WatchSettings> g_watches;

void startWatcher(const WatchSettings& w)
{
    g_reportUnnamed = w.reportUnnamed;
    g_detail = w.detail;
    g_loopThread = pid_t(::syscall(SYS_gettid));
    // A beat a fifth of the bound apart (at most 10 ms) tells a hold from a
    // loop that waits for work.
    const int beatMs = int(std::clamp<long>(w.boundMs / 5, 1, 10));
    if (!g_heartbeat) {
        g_heartbeat = new QTimer(QCoreApplication::instance());
        g_heartbeat->setTimerType(Qt::PreciseTimer);
        QObject::connect(g_heartbeat, &QTimer::timeout, [] { stampBeat(); });
    }
    g_heartbeat->setInterval(beatMs);
    g_loopClock = CLOCK_THREAD_CPUTIME_ID;
    if (clockid_t loop{}; ::pthread_getcpuclockid(::pthread_self(), &loop) == 0)
        g_loopClock = loop;
    TimeFileCallsOfThisThread(true);
    stampBeat();
    g_heartbeat->start();
    g_on = true;
    g_watcher = std::make_unique<Watcher>(w.prefix, w.boundMs, beatMs, w.file);
}

long boundFromEnvironment()
{
    const char* bound = std::getenv("ORVANE_HOLD_WATCH");
    return bound ? std::atol(bound) : 0;
}

bool detailFromEnvironment()
{
    const char* detail = std::getenv("ORVANE_HOLD_WATCH_DETAIL");
    return detail && *detail && std::strcmp(detail, "0") != 0;
}

std::string logFromEnvironment()
{
    const char* file = std::getenv("ORVANE_HOLD_WATCH_LOG");
    return file ? std::string(file) : std::string();
}

} // namespace

void MarkHoldPhase(std::string_view What, std::string_view Detail)
{
    if (!g_on || !g_detail || g_watches.empty())
        return;
    const WatchSettings& w = g_watches.back();
    std::string line = w.prefix + "phase " + std::string(What);
    if (!Detail.empty())
        line += " " + std::string(Detail);
    writeReport(line + " from " + std::to_string(steadyNs() / 1000000) + " ms\n", w.file);
}

HoldWatch::HoldWatch(std::string_view Program, bool ReportUnnamed)
    : HoldWatch(Program, ReportUnnamed, boundFromEnvironment(), logFromEnvironment())
{
}

HoldWatch::HoldWatch(std::string_view Program, bool ReportUnnamed, long BoundMs, std::string_view LogFile)
{
    if (BoundMs <= 0 || !QCoreApplication::instance())
        return;
    if (g_watcher)
        g_watcher->GiveWay();
    g_watcher.reset();
    g_watches.push_back(WatchSettings{std::string(Program) + "[" + std::to_string(::getpid()) + "]: ", BoundMs,
                                      std::string(LogFile), ReportUnnamed, detailFromEnvironment()});
    startWatcher(g_watches.back());
    m_on = true;
}

HoldWatch::~HoldWatch()
{
    if (!m_on)
        return;
    g_watches.pop_back();
    g_watcher.reset();
    if (!g_watches.empty()) {
        startWatcher(g_watches.back());
        return;
    }
    TimeFileCallsOfThisThread(false);
    delete g_heartbeat;
    g_heartbeat = nullptr;
    g_on = false;
    g_innermost = nullptr;
    g_beat.store(0, std::memory_order_release);
}

uint64_t HoldWatch::Reported() const { return g_reported.load(std::memory_order_relaxed); }

} // namespace orvane
