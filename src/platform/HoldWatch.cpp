#include "platform/HoldWatch.h"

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
#include <string>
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

// When the heartbeat last came, on the steady clock (nanoseconds), and how
// much processor time the loop's thread had used by then. A hold in which
// the thread got little of the processor is the machine's, not the
// station's: a handler that really holds the loop uses it all the time.
std::atomic<int64_t> g_beat{0};
std::atomic<int64_t> g_beatProcessor{0};
std::atomic<uint64_t> g_reported{0};

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t threadProcessorNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Stamped on the loop's thread: the processor time first, so a watcher that
// sees the new beat also sees its processor time (or a later one).
void stampBeat()
{
    g_beatProcessor.store(threadProcessorNs(), std::memory_order_relaxed);
    g_beat.store(steadyNs(), std::memory_order_release);
}

// The beat and its processor time as one pair.
void readBeat(int64_t& beat, int64_t& processor)
{
    for (;;) {
        beat = g_beat.load(std::memory_order_acquire);
        processor = g_beatProcessor.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g_beat.load(std::memory_order_relaxed) == beat)
            return;
    }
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
    ~Watcher()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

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

    void report(int64_t heldNs, int64_t processorNs)
    {
        std::sort(m_seen.begin(), m_seen.end(), [](const Seen& a, const Seen& b) { return a.count > b.count; });
        const bool named = std::any_of(m_seen.begin(), m_seen.end(), [](const Seen& s) { return !s.name.empty(); });
        if (named || g_reportUnnamed) {
            std::string line = m_prefix + "held " + std::to_string(heldNs / 1000000) + " ms, " +
                               std::to_string(std::max<int64_t>(0, processorNs) / 1000000) + " ms on the processor:";
            const char* separator = " ";
            for (const Seen& s : m_seen) {
                line += separator;
                line += s.name.empty() ? std::string("(unnamed)") : s.name;
                line += " (" + std::to_string(s.count) + ")";
                separator = ", ";
            }
            if (m_others > 0)
                line += std::string(separator) + "others (" + std::to_string(m_others) + ")";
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
        int64_t lastBeat = 0;
        int64_t lastProcessor = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(m_lookMs), [this] { return m_stop; })) {
            int64_t beat = 0;
            int64_t processor = 0;
            readBeat(beat, processor);
            const int64_t now = steadyNs();
            if (!holding) {
                // The loop owes its beat by more than the bound.
                if (beat != 0 && now - beat - m_beat > m_bound) {
                    holding = true;
                    lastBeat = beat;
                    lastProcessor = processor;
                    look();
                }
                continue;
            }
            if (beat == lastBeat) {
                look();
                continue;
            }
            holding = false;
            report(beat - lastBeat - m_beat, processor - lastProcessor);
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
};
std::vector<WatchSettings> g_watches;

void startWatcher(const WatchSettings& w)
{
    g_reportUnnamed = w.reportUnnamed;
    // A beat a fifth of the bound apart (at most 10 ms) tells a hold from a
    // loop that waits for work.
    const int beatMs = int(std::clamp<long>(w.boundMs / 5, 1, 10));
    if (!g_heartbeat) {
        g_heartbeat = new QTimer(QCoreApplication::instance());
        g_heartbeat->setTimerType(Qt::PreciseTimer);
        QObject::connect(g_heartbeat, &QTimer::timeout, [] { stampBeat(); });
    }
    g_heartbeat->setInterval(beatMs);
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

std::string logFromEnvironment()
{
    const char* file = std::getenv("ORVANE_HOLD_WATCH_LOG");
    return file ? std::string(file) : std::string();
}

} // namespace

HoldWatch::HoldWatch(std::string_view Program, bool ReportUnnamed)
    : HoldWatch(Program, ReportUnnamed, boundFromEnvironment(), logFromEnvironment())
{
}

HoldWatch::HoldWatch(std::string_view Program, bool ReportUnnamed, long BoundMs, std::string_view LogFile)
{
    if (BoundMs <= 0 || !QCoreApplication::instance())
        return;
    g_watcher.reset();
    g_watches.push_back(WatchSettings{std::string(Program) + "[" + std::to_string(::getpid()) + "]: ", BoundMs,
                                      std::string(LogFile), ReportUnnamed});
    startWatcher(g_watches.back());
    m_on = true;
}

HoldWatch::~HoldWatch()
{
    if (!m_on)
        return;
    g_watcher.reset();
    g_watches.pop_back();
    if (!g_watches.empty()) {
        startWatcher(g_watches.back());
        return;
    }
    delete g_heartbeat;
    g_heartbeat = nullptr;
    g_on = false;
    g_innermost = nullptr;
    g_beat.store(0, std::memory_order_release);
}

uint64_t HoldWatch::Reported() const { return g_reported.load(std::memory_order_relaxed); }

} // namespace orvane
