#include "common/TestSupport.h"

#include "foundation/OutsideLines.h"
#include "foundation/Station.h"
#include "network/PagingLink.h"
#include "platform/files/ReadFile.h"

#include <QTimer>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdio>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string_view>

namespace orvane::test {

namespace {
class OutsideLinesReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { outsideLines().Reset(); }
};
} // namespace

void ForgetOutsideLinesBeforeEachTest()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new OutsideLinesReset);
}

TempFolder::TempFolder() { m_dir.setAutoRemove(true); }

std::string TempFolder::path() const { return m_dir.path().toStdString() + "/"; }

void TempFolder::write(const std::string& relative, const std::string& bytes, std::source_location where) const
{
    const QString full = QString::fromStdString(path() + relative);
    QFile f(full);
    std::string why;
    if (!QDir().mkpath(QFileInfo(full).absolutePath()))
        why = "its folder cannot be made";
    else if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
             f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !f.flush())
        why = f.errorString().toStdString();
    if (!why.empty())
        ADD_FAILURE_AT(where.file_name(), int(where.line()))
            << "test file not written: " << full.toStdString() << " (" << why << ")";
}

std::string TempFolder::read(const std::string& relative) const
{
    QFile f(QString::fromStdString(path() + relative));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), size_t(b.size()));
}

bool TempFolder::exists(const std::string& relative) const
{
    return QFileInfo::exists(QString::fromStdString(path() + relative));
}

void TempFolder::backDate(const std::string& relative, std::source_location where) const
{
    const QByteArray native = QFile::encodeName(QString::fromStdString(path() + relative));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    if (::utimensat(AT_FDCWD, native.constData(), times, 0) != 0)
        ADD_FAILURE_AT(where.file_name(), int(where.line())) << "not back-dated: " << native.constData();
}

bool pumpUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done())
            return true;
        if (clock.elapsed() >= ms)
            return false;
        QThread::usleep(500);
    }
}

namespace {

// The processor time a process (all its threads) has used so far, in ms;
// -1 once it is gone.
int64_t processorMsOf(int64_t pid)
{
    std::string stat;
    if (pid <= 0 || !ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat))
        return -1;
    // After the name, which may hold blanks: utime and stime are the 12th
    // and 13th fields.
    const size_t name = stat.rfind(')');
    std::istringstream after(stat.substr(name == std::string::npos ? 0 : name + 1));
    std::vector<std::string> fields;
    for (std::string f; after >> f;)
        fields.push_back(f);
    if (fields.size() < 13)
        return -1;
    const int64_t ticks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

// The process and the processes it started, theirs too (a sanitizer's leak
// check at the end runs in a process of its own, with the program's own
// threads stopped meanwhile; a mail server works in its children).
std::vector<int64_t> withDescendants(int64_t pid)
{
    std::vector<int64_t> all;
    if (pid > 0)
        all.push_back(pid);
    for (size_t k = 0; k < all.size() && all.size() < 1000; ++k) {
        const std::string task = "/proc/" + std::to_string(all[k]) + "/task";
        for (const QString& tid : QDir(QString::fromStdString(task)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            std::string children;
            ReadWholeFile(task + "/" + tid.toStdString() + "/children", children);
            std::istringstream in(children);
            for (int64_t child = 0; in >> child;)
                if (std::find(all.begin(), all.end(), child) == all.end())
                    all.push_back(child);
        }
    }
    return all;
}

// Whether a thread of the process waits for the disk now (state D): a
// program that writes or deletes its files on a busy disk is at work while
// it uses next to no processor.
bool waitsForDisk(int64_t pid)
{
    if (pid <= 0)
        return false;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    for (const QString& tid : QDir(QString::fromStdString(task)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::string stat;
        if (!ReadWholeFile(task + "/" + tid.toStdString() + "/stat", stat))
            continue;
        const size_t name = stat.rfind(')');
        if (name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'D')
            return true;
    }
    return false;
}

} // namespace

// Declared with the processes the tests start (app/StationProcess.h).
bool WaitWhileWorking(const std::vector<int64_t>& pids, const std::function<bool()>& done, int stillMs, int mostMs);

bool WaitWhileWorking(int64_t pid, const std::function<bool()>& done, int stillMs)
{
    return WaitWhileWorking(std::vector<int64_t>{pid}, done, stillMs, -1);
}

bool WaitWhileWorking(const std::vector<int64_t>& pids, const std::function<bool()>& done, int stillMs, int mostMs)
{
    // Measured over spans of stillMs: a span in which the processes used
    // less than a hundredth of a processor together, and none was seen
    // waiting for the disk, is standing still. A process at work gets far
    // more even on a machine loaded many times over; an idle program whose
    // timers tick gets far less, and sleeps between its ticks.
    // The processes they started count too; one that has ended keeps what
    // it used.
    std::map<int64_t, int64_t> seen;
    const auto used = [&] {
        bool any = false;
        for (const int64_t pid : pids) {
            if (processorMsOf(pid) < 0)
                continue;
            any = true;
            for (const int64_t p : withDescendants(pid))
                seen[p] = std::max(seen[p], processorMsOf(p));
        }
        int64_t sum = 0;
        for (const auto& [p, ms] : seen)
            sum += ms;
        return any ? sum : -1;
    };
    const auto onDiskNow = [&] {
        for (const int64_t pid : pids)
            for (const int64_t p : withDescendants(pid))
                if (waitsForDisk(p))
                    return true;
        return false;
    };
    int64_t spanStart = used();
    bool onDisk = false;
    QElapsedTimer span, all;
    span.start();
    all.start();
    for (;;) {
        if (pumpUntil(done, std::min(stillMs, 250)))
            return true;
        if (mostMs >= 0 && all.elapsed() >= mostMs)
            return done();
        onDisk = onDisk || onDiskNow();
        if (span.elapsed() < stillMs)
            continue;
        const int64_t now = used();
        if (now < 0 || spanStart < 0 || (now - spanStart < std::max<int64_t>(span.elapsed() / 100, 1) && !onDisk))
            return done();
        spanStart = now;
        onDisk = false;
        span.restart();
    }
}

struct PipeWaitWatch::State {
    std::string path;
    std::atomic<bool> stop{false};
    std::atomic<bool> letGo{false};
    std::thread watch;
    struct sigaction pipeSignalBefore {};
};

PipeWaitWatch::PipeWaitWatch(std::string Path) : m_state(std::make_shared<State>())
{
    State& s = *m_state;
    s.path = std::move(Path);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &s.pipeSignalBefore);
    // The thread that uses the pipe is this one: its kernel state tells
    // whether it waits for the pipe's other end.
    const std::string wchan = "/proc/self/task/" + std::to_string(::gettid()) + "/wchan";
    s.watch = std::thread([&s, wchan] {
        const auto since = std::chrono::steady_clock::now();
        while (!s.stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::string waitsIn;
            if (FILE* f = std::fopen(wchan.c_str(), "r")) {
                char name[64] = {};
                if (std::fgets(name, sizeof name, f))
                    waitsIn = name;
                std::fclose(f);
            }
            const bool overdue = std::chrono::steady_clock::now() - since > std::chrono::milliseconds(PatientMs);
            if (waitsIn != "wait_for_partner" && waitsIn != "fifo_open" && !overdue)
                continue;
            // Both ends for a moment: an open waiting for either returns,
            // and the pipe is left with none, so a read ends at once.
            const int fd = ::open(s.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                s.letGo = true;
                ::close(fd);
            }
        }
    });
}

PipeWaitWatch::~PipeWaitWatch()
{
    m_state->stop = true;
    m_state->watch.join();
    ::sigaction(SIGPIPE, &m_state->pipeSignalBefore, nullptr);
}

bool PipeWaitWatch::LetGo() const { return m_state->letGo; }

void repeatUntilDone(QObject& owner, int intervalMs, std::function<bool()> step)
{
    auto* timer = new QTimer(&owner);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)] {
        timer->stop();
        if (step())
            timer->deleteLater();
        else
            timer->start();
    });
    timer->start(intervalMs);
}

std::string systemLogText(const std::string& dataFolder, const std::string& logFolder)
{
    std::string all;
    const QDir folder(QString::fromStdString(dataFolder + logFolder));
    for (const QString& name : folder.entryList({QStringLiteral("*.LOG"), QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray b = f.readAll();
            all.append(b.constData(), size_t(b.size()));
        }
    }
    return all;
}

SystemLogLine findLogLine(const std::string& log, const std::string& message)
{
    constexpr size_t npos = std::string_view::npos;
    for (size_t start = 0; start < log.size();) {
        const size_t newline = log.find('\n', start);
        const size_t end = newline == std::string::npos ? log.size() : newline + 1;
        std::string_view line(log.data() + start, end - start);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        // The message is everything after the third ";" (it may hold more).
        const size_t afterCategory = line.find(';');
        const size_t afterDate = afterCategory == npos ? npos : line.find(';', afterCategory + 1);
        const size_t afterTime = afterDate == npos ? npos : line.find(';', afterDate + 1);
        if (afterTime != npos && line.substr(afterTime + 1) == message) {
            int category = -1;
            const char* first = line.data();
            const char* last = first + afterCategory;
            if (std::from_chars(first, last, category).ptr != last)
                category = -1;
            return {category, start};
        }
        start = end;
    }
    return {};
}

std::string sourceDir() { return std::string(ORVANE_SOURCE_DIR) + "/"; }
std::string binaryDir() { return std::string(ORVANE_BINARY_DIR) + "/"; }

namespace {

// The ports the kernel hands out for outgoing connections (and for a bind to
// port 0); the test blocks lie outside them.
std::pair<int, int> ephemeralRange()
{
    int low = 32768, high = 60999;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d %d", &low, &high) != 2)
            low = 32768, high = 60999;
        std::fclose(f);
    }
    return {low, high};
}

// True when a listener could take the port on every IPv4 address now, and a
// datagram socket could bind it: nothing listens on it or has bound it.
bool portIsFree(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bool free = true;
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        // A listener reuses the address as the station's does, so a
        // connection of an earlier test that waits out its close does not
        // count as taken.
        const int on = 1;
        if (type == SOCK_STREAM)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            (type == SOCK_STREAM && ::listen(fd, 1) != 0))
            free = false;
        ::close(fd);
    }
    return free;
}

// The blocks of ports this process holds, and the next port to hand out.
class PortBlocks {
public:
    int next()
    {
        for (;;) {
            while (m_next < m_end) {
                const int port = m_next++;
                if (portIsFree(port))
                    return port;
            }
            if (!takeBlock())
                return 0;
        }
    }

private:
    bool takeBlock()
    {
        const auto [low, high] = ephemeralRange();
        const std::vector<int> firsts = TestPortBlocks(low, high, ::geteuid() == 0);
        if (firsts.empty())
            return false;
        const QString folder = QDir::tempPath() + "/orvane-test-ports";
        QDir().mkpath(folder);
        ::chmod(folder.toLocal8Bit().constData(), 01777);
        // Processes that start together spread over the blocks of the first
        // stretch by their number, so they seldom try the same lock first.
        size_t spread = 1;
        while (spread < firsts.size() && firsts[spread] == firsts[spread - 1] + TestPortBlockSize)
            ++spread;
        const size_t start = size_t(::getpid()) % spread;
        for (size_t i = 0; i < firsts.size(); ++i) {
            const int first = firsts[(start + i) % firsts.size()];
            if (std::find(m_held.begin(), m_held.end(), first) != m_held.end())
                continue;
            // Whatever the range, two processes name one block alike: from
            // 12000 up to the range by its number there (as those blocks
            // were always named), elsewhere by its first port.
            const QString name = first >= 12000 && first < low
                                     ? "block-" + QString::number((first - 12000) / TestPortBlockSize)
                                     : "ports-" + QString::number(first);
            const QByteArray lock = (folder + "/" + name).toLocal8Bit();
            const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            // Held until the process ends, whichever way it ends: the
            // kernel lets go of the lock with the process.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                continue;
            }
            m_held.push_back(first);
            m_next = first;
            m_end = first + TestPortBlockSize;
            return true;
        }
        return false;
    }

    std::vector<int> m_held;
    int m_next = 0;
    int m_end = 0;
};

} // namespace

std::vector<int> TestPortBlocks(int Low, int High, bool Privileged)
{
    // From 12000 up to the range (clear of the usual services' ports), above
    // it, then below 12000, and below 1024 only where the tests may bind
    // there; a stretch is taken in whole blocks.
    const std::pair<int, int> stretches[] = {{12000, Low - 1},
                                             {High + 1, 65535},
                                             {1024, std::min(Low, 12000) - 1},
                                             {Privileged ? 1 : 1024, std::min(Low, 1024) - 1}};
    std::vector<int> firsts;
    for (const auto& [from, to] : stretches)
        for (int first = std::max(from, 1); first + TestPortBlockSize - 1 <= to; first += TestPortBlockSize)
            if (first + TestPortBlockSize - 1 < Low || first > High)
                firsts.push_back(first);
    return firsts;
}

namespace {

int32_t reservedPort()
{
    static PortBlocks blocks;
    return blocks.next();
}

} // namespace

int32_t FreeTcpPort() { return reservedPort(); }

int32_t FreeUdpPort() { return reservedPort(); }

int32_t openPagingLinkOnAFreePort()
{
    station().NimbusPort = FreeTcpPort();
    return station().NimbusPort && OpenPagingLink() ? pagingLink().ListeningPort() : 0;
}

std::string Visible(std::string_view bytes)
{
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || c == '<') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace orvane::test
