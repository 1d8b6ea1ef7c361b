// Long jobs on the one event loop, measured from outside. The real orvane
// program runs headless (/RunAsService) on a fresh data folder with a
// Sur-Gard TCP receiver port. A receiver sends a record every 20 ms (the
// heartbeat the station acknowledges at once) while one long job runs:
//
//   wildcard    a client that has not logged in asks SCANFORFILES for
//               "Maps/" + "*?" x 19 + "X" while Maps/ holds one map whose
//               name has 38 characters
//   sia         a Sur-Gard record on a second receiver port carries a SIA
//               text block of 1,000,000 letters
//   dropfile    a drop file of 10,000 lines
//   dropfile1m  a drop file of 1,000,000 lines (60 MB)
//   alivetests  100,000 objects whose alive tests expire in one pass
//   purge       the day timer's purge of 8,000 aged alarms
//   import      a service-mode import of 100,000 lines
//   import1m    a service-mode import of 1,000,000 lines (100,000 objects)
//   text10k     a text-format TCP port receives 10,000 messages in one write
//   text100k    the same with 100,000 messages
//   text1m      the same with 1,000,000 messages (the pace a drop file's
//               lines are set against)
//   udp3500     a text-format UDP port receives one datagram of 3,500 messages
//   udp20k      the same port receives 20,000 datagrams of one message each,
//               as fast as the sender can send them
//   held5k      5,000 Sur-Gard records in one write whose events are held as
//               reset events for alarms that never come
//   heldout5k   the time-outs of those 5,000 held events, all at once
//   siawait4k   4,000 Sur-Gard SIA records waiting for their text block
//               (within the bound of waiting records), released together by
//               their time-out
//   siawait50k  50,000 such records: as many as the bound allows wait, the
//               others are raised as they come
//   reload100k  a translation reload at 100,000 objects (one name changed)
//   reload1m    the same at 1,000,000 objects
//   initialdata1m  eight client stations asking INITIALDATA at once at
//               1,000,000 objects
//   supervise1m the supervision passes over 1,000,000 objects whose alive
//               tests do not expire, for 20 s (a pass a second)
//   stop1m      1,000,000 objects with their state kept, a few seconds of
//               steady work (the stop is the job)
//   stop200k    200,000 alarms in memory, loaded at the start (the stop is
//               the job; stored counts the alarm files left after it)
//   flood1m     a text-format TCP port receives 1,000,000 messages in one
//               write at a limit of 200,000 alarms; prints the alarm files
//               on disk 5 s after the flood, then the stop
//   steady      one alarm a second at 100,000 objects with alive tests, for
//               60 s (every 50th record is a Contact ID alarm)
//   stopheld50k 50,000 text messages held on a full disk (in the reserve for
//               a full disk), room made again, and SIGTERM while they are
//               written back; prints the stop and, after the next start,
//               the alarm files written
//   http10m     an HTTP event queue whose backlog is one answer of 10 MB;
//               prints the polls that asked for it, the bytes the queue
//               sent against the answer's size, and the longest turn
//
// Each row prints how long the job ran, the slowest and the 99th-percentile
// time from record to ACK while it ran, how many of the row's inputs became
// alarms (where the row counts them), and, from a second run on a fresh data
// folder, the time from SIGTERM (sent while the job runs) to the program's
// exit. Under each row stand the holds the station's watch reported (turns
// of its event loop longer than 50 ms, with what ran), for the job and for
// the stop, the job's longest turn split into the time on the processor,
// in the station's own file calls and waiting to run, and, for a row whose
// inputs each become an alarm, how many became alarms a second. The steady
// row prints instead the bytes the station wrote (write calls,
// /proc/<pid>/io wchar, the receiver's ACK bytes included) a minute and its
// share of one CPU. Targets: slowest ACK under 100 ms on a quiet machine,
// stop under 1 s, every input stored, at most 5 MB written a minute in the
// steady row, no turn with 50 ms of processor and file-call time together,
// a drop file's lines becoming alarms at least half as fast as the same
// number of text lines on a socket.
//
// ORVANE_BENCH_PROGRAM names another orvane program to run (an earlier
// build, for figures before a change).
//
// Usage: bench_longjobs [row ...] (default: every row)
#include "BenchSupport.h"

#include "alarms/AlarmFiles.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "network/StationProtocol.h"
#include "platform/files/ReadFile.h"
#include "platform/OleDate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr int kObjects = 100000;
// The bound of the station's watch over its event loop.
constexpr int kHoldBoundMs = 50;
// What a row waits at most for its job.
constexpr double kJobCapSeconds = 180;
constexpr double kMillionCapSeconds = 900;
constexpr double kWildcardCapSeconds = 40;

// Written under another name and renamed, so the station never sees it half
// written.
void dropFile(const std::string& path, const std::string& text)
{
    writeFile(path + ".part", text);
    // In place of a file of that name, if there is one.
    std::rename((path + ".part").c_str(), path.c_str());
}

bool exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

// The lines of a file that only grows, read on from where the last count
// of it ended (the rows look every 20 ms at files of many megabytes).
size_t countLines(const std::string& path)
{
    static std::map<std::string, std::pair<int64_t, size_t>> counted;
    auto& [offset, lines] = counted[path];
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() < offset) {
        offset = 0;
        lines = 0;
        if (!file.isOpen())
            return 0;
    }
    file.seek(offset);
    const QByteArray rest = file.readAll();
    offset += rest.size();
    lines += size_t(rest.count('\n'));
    return lines;
}

size_t countFiles(const std::string& folder)
{
    return size_t(QDir(QString::fromStdString(folder)).entryList(QDir::Files).size());
}

size_t countIn(const std::string& path, const std::string& what)
{
    std::string text;
    if (!ReadWholeFile(path, text))
        return 0;
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The program to run: this build's, unless ORVANE_BENCH_PROGRAM names another.
QString program()
{
    const QString other = qEnvironmentVariable("ORVANE_BENCH_PROGRAM");
    return other.isEmpty() ? builtProgram() : other;
}

std::string stamp14(const QDateTime& t) { return t.toString("yyyyMMddHHmmss").toStdString(); }

// User and system CPU time of a process in seconds.
double cpuSeconds(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Bytes the process passed to write calls.
long long writtenBytes(qint64 pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return 0;
}

// The heartbeat: a record of type 1 with "@" at position 16.
const std::string kHeartbeat = std::string("1011") + std::string(11, ' ') + "@    \x14";

std::string contactIdRecord(int account, int zone)
{
    char rec[48];
    std::snprintf(rec, sizeof rec, "5011 18%06dE13001%03d\x14", account, zone % 1000);
    return rec;
}

// Objects 100000 + i (six digits up to 999999, seven beyond), each with
// its alive test; resetOf gives object i's reset ID code ("" none).
std::string objectsFile(int count, const std::string& aliveTest,
                        const std::function<std::string(int)>& resetOf = {})
{
    std::string text = "FORMAT=1,6,9,1,10,3,13,2,15,3\r\n";
    text.reserve(size_t(count) * 32);
    for (int i = 0; i < count; ++i)
        text += std::to_string(100000 + i) + ";Object " + std::to_string(i) + ";" + aliveTest + ";;;;;;;" +
                (resetOf ? resetOf(i) : std::string()) + ";\r\n";
    return text;
}

std::string portIni(const char* type, int format, const std::string& setting, const std::string& translate)
{
    return std::string("[General]\r\nPortType=") + type + "\r\nBindSocketToAddress=127.0.0.1\r\nMessageFormat=" +
           std::to_string(format) + "\r\n" + setting + "[Translate]\r\n" + translate;
}

// One run of the real program on a fresh data folder.
class Run {
    QTemporaryDir m_dir;  // first: the members below are made from it

public:
    std::string data;
    quint16 receiverPort = 0;
    QProcess station;
    QTcpSocket receiver;
    QTcpSocket sender;  // a row's own sender on a second port
    std::vector<double> ackMs;
    int accountTurn = 0;
    Clock::time_point triggeredAt = Clock::now();

    explicit Run() : data(m_dir.path().toStdString() + "/") { receiverPort = freeTcpPort(); }
    ~Run()
    {
        if (station.state() != QProcess::NotRunning) {
            station.kill();
            station.waitForFinished(10000);
        }
    }

    // The settings every row shares, the row's own main-settings lines and
    // files, then the program.
    bool start(const std::string& mainIni, const QStringList& extraArgs = {})
    {
        // A row that sets the limits itself keeps its own.
        const std::string limits =
            mainIni.find("MaxAlarms=") == std::string::npos ? "MaxAlarms=20000\r\nMaxTestAlarms=20000\r\n" : "";
        writeFile(data + "Settings/Orvane.INI", "[General]\r\nLanguage=001\r\n" + limits + mainIni);
        writeFile(data + "Settings/PortSurGard.ini",
                  portIni("TCPS", 13, "PortNumber=" + std::to_string(receiverPort) + "\r\n", "ContactID=Panels\r\n"));
        if (!exists(data + "Settings/Panels.IDCode"))
            writeFile(data + "Settings/Panels.IDCode", objectsFile(10, "60"));
        writeFile(data + "Settings/Panels.TypeCode", "");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        // The station names every turn of its loop that holds it.
        env.insert("ORVANE_HOLD_WATCH", QString::number(kHoldBoundMs));
        env.insert("ORVANE_HOLD_WATCH_LOG", QString::fromStdString(holdsFile()));
        station.setProcessEnvironment(env);
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station.start(program(), QStringList{"/PATH:" + m_dir.path(), "/RunAsService"} + extraArgs);
        if (!station.waitForStarted(5000))
            return false;
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline && station.state() == QProcess::Running) {
            receiver.abort();
            receiver.connectToHost(QHostAddress::LocalHost, receiverPort);
            if (receiver.waitForConnected(200) && exchange(kHeartbeat, 5000) >= 0) {
                ackMs.clear();
                return true;
            }
            QThread::msleep(100);
        }
        std::fprintf(stderr, "the receiver port did not open\n");
        return false;
    }

    // One record and its answer: the time in ms, or -1 when none came
    // within capMs.
    double exchange(const std::string& record, int capMs)
    {
        const auto sent = Clock::now();
        receiver.write(record.data(), qint64(record.size()));
        receiver.flush();
        QByteArray reply;
        while (reply.isEmpty() && ms(Clock::now() - sent) < capMs &&
               receiver.waitForReadyRead(std::max(1, capMs - int(ms(Clock::now() - sent)))))
            reply = receiver.readAll();
        if (reply.isEmpty())
            return -1;
        const double took = ms(Clock::now() - sent);
        ackMs.push_back(took);
        return took;
    }

    // Records every 20 ms until done() holds or capSeconds have passed;
    // between records, between() runs. An unanswered record counts as
    // the time it waited. False when the cap ended it.
    bool pace(const std::function<bool()>& done, double capSeconds, const std::function<void()>& between = {},
              int alarmEvery = 0)
    {
        const auto start = Clock::now();
        auto next = start;
        long n = 0;
        while (station.state() == QProcess::Running) {
            if (done())
                return true;
            const double left = capSeconds - secondsSince(start);
            if (left <= 0)
                return false;
            const bool alarm = alarmEvery > 0 && ++n % alarmEvery == 0;
            const int turn = alarm ? ++accountTurn : 0;
            const std::string record = alarm ? contactIdRecord(100000 + (turn * 7919) % kObjects, turn) : kHeartbeat;
            if (exchange(record, int(left * 1000)) < 0) {
                ackMs.push_back(left * 1000);
                return false;
            }
            if (between)
                between();
            next += std::chrono::milliseconds(20);
            const auto now = Clock::now();
            if (next > now)
                QThread::msleep(unsigned(ms(next - now)));
            else
                next = now;
        }
        return false;
    }

    // SIGTERM now: the time until the program has ended, in ms (-1 when it
    // did not end within capMs; it is killed then).
    double stopMs(int capMs = 60000)
    {
        const auto sent = Clock::now();
        station.terminate();
        if (!station.waitForFinished(capMs)) {
            station.kill();
            station.waitForFinished(10000);
            return -1;
        }
        return ms(Clock::now() - sent);
    }

    std::string holdsFile() const { return data + "holds.log"; }
    // The holds reported since the mark.
    std::vector<std::string> holdsSince(size_t mark) const
    {
        std::string text;
        ReadWholeFile(holdsFile(), text);
        std::vector<std::string> lines;
        size_t at = mark;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    size_t holdsMark() const
    {
        std::string text;
        ReadWholeFile(holdsFile(), text);
        return text.size();
    }

    // Connects the row's own sender to a port of the station.
    bool connectSender(quint16 port)
    {
        sender.abort();
        sender.connectToHost(QHostAddress::LocalHost, port);
        return sender.waitForConnected(5000);
    }
    void sendAll(const std::string& bytes)
    {
        sender.write(bytes.data(), qint64(bytes.size()));
        sender.flush();
    }
    // ACK bytes the row's sender has had so far.
    size_t senderAcks()
    {
        sender.waitForReadyRead(0);
        m_senderAcks += size_t(sender.readAll().count('\x06'));
        return m_senderAcks;
    }

    // The station has used less than 15 % of a CPU over the last half
    // second (and a second has passed since the job began).
    bool quiet()
    {
        if (secondsSince(m_sampledAt) < 0.5)
            return false;
        const double cpu = cpuSeconds(station.processId());
        const double share = (cpu - m_cpu) / secondsSince(m_sampledAt);
        m_cpu = cpu;
        m_sampledAt = Clock::now();
        return secondsSince(triggeredAt) > 1 && share < 0.15;
    }

private:
    double m_cpu = 0;
    Clock::time_point m_sampledAt = Clock::now();
    size_t m_senderAcks = 0;
};

struct Figures {
    double jobSeconds = -1;
    bool jobEnded = false;
    double slowestAck = -1;
    double p99Ack = -1;
    double stop = -1;
    std::string stored;  // "became alarms / inputs"; empty where the row does not count
    double alarmsPerSecond = -1;
    std::vector<std::string> jobHolds;
    std::vector<std::string> stopHolds;
};

// Where the time of a reported hold went, in ms.
struct HoldSplit {
    long held = 0;
    long processor = 0;
    long fileCalls = 0;
    long waiting = 0;
    // The station's own share: its work and its waits on its disk (a file
    // call's processor time counts in both).
    long own() const { return std::min(held, processor + fileCalls); }
};

bool splitOf(const std::string& hold, HoldSplit& out)
{
    const size_t at = hold.find(" held ");
    return at != std::string::npos &&
           std::sscanf(hold.c_str() + at, " held %ld ms, %ld ms on the processor, %ld ms in file calls, %ld ms waiting",
                       &out.held, &out.processor, &out.fileCalls, &out.waiting) == 4;
}

// The hold with the most of the station's own time in it.
void printLongestTurn(const std::vector<std::string>& holds)
{
    HoldSplit longest;
    bool any = false;
    for (const std::string& h : holds) {
        HoldSplit split;
        if (splitOf(h, split) && (!any || split.own() > longest.own())) {
            longest = split;
            any = true;
        }
    }
    if (!any) {
        std::printf("    longest turn: none past %d ms\n", kHoldBoundMs);
        return;
    }
    std::printf("    longest turn: held %ld ms: %ld ms on the processor, %ld ms in file calls, %ld ms waiting "
                "(%ld ms the station's own, target < 50)\n",
                longest.held, longest.processor, longest.fileCalls, longest.waiting, longest.own());
}

void printHolds(const char* what, const std::vector<std::string>& holds)
{
    constexpr size_t kShown = 8;
    if (holds.empty()) {
        std::printf("    holds (%s): none\n", what);
        return;
    }
    for (size_t i = 0; i < holds.size() && i < kShown; ++i)
        std::printf("    holds (%s): %s\n", what, holds[i].c_str());
    if (holds.size() > kShown)
        std::printf("    holds (%s): ... %zu more\n", what, holds.size() - kShown);
}

void printRow(const char* name, const Figures& f, double cap)
{
    char job[32];
    if (f.jobEnded)
        std::snprintf(job, sizeof job, "%8.1f", f.jobSeconds);
    else
        std::snprintf(job, sizeof job, "  >%5.0f", cap);
    char stop[32];
    if (f.stop >= 0)
        std::snprintf(stop, sizeof stop, "%9.0f", f.stop);
    else
        std::snprintf(stop, sizeof stop, "  (>60 s)");
    std::printf("%-11s %s %14.1f %12.1f %s %15s\n", name, job, f.slowestAck, f.p99Ack, stop, f.stored.c_str());
    if (f.alarmsPerSecond >= 0)
        std::printf("    %.0f inputs became alarms a second\n", f.alarmsPerSecond);
    printLongestTurn(f.jobHolds);
    printHolds("job", f.jobHolds);
    printHolds("stop", f.stopHolds);
    std::fflush(stdout);
}

// A row: how its data folder is made, how its job starts, when it has
// ended, and when it is surely under way (for the SIGTERM).
struct Row {
    const char* name;
    double cap = kJobCapSeconds;
    std::function<std::string(Run&)> prepare;  // files; returns the row's main-settings lines
    QStringList args;
    std::function<void(Run&)> trigger;         // starts the job (none: the station's timers do)
    std::function<bool(Run&)> started;         // none: the trigger starts it
    std::function<bool(Run&)> ended;
    std::function<bool(Run&)> underWay;        // none: half a second after it started
    // After the trigger: the figures count from when this holds (none: at
    // once). A row whose job begins some time after its input (a time-out)
    // waits for it so.
    std::function<bool(Run&)> ready = {};
    // How many of the row's inputs became alarms, and how many there were.
    std::function<std::pair<size_t, size_t>(Run&)> stored = {};
};

// A run of the row on a fresh data folder up to its job's start; false
// when the station did not start or the job did not come.
bool startJob(Run& run, const Row& row)
{
    const std::string ini = row.prepare(run);
    if (!run.start(ini, row.args))
        return false;
    // A job the station's timers start is waited for; the figures count
    // from its start.
    if (row.started && !run.pace([&] { return row.started(run); }, row.cap))
        return false;
    run.ackMs.clear();
    run.triggeredAt = Clock::now();
    if (row.trigger)
        row.trigger(run);
    if (row.ready) {
        if (!run.pace([&] { return row.ready(run); }, row.cap))
            return false;
        run.ackMs.clear();
        run.triggeredAt = Clock::now();
    }
    return true;
}

Figures measure(const Row& row)
{
    Figures f;
    {
        Run run;
        if (!startJob(run, row))
            return f;
        const size_t mark = run.holdsMark();
        f.jobEnded = run.pace([&] { return row.ended(run); }, row.cap);
        f.jobSeconds = secondsSince(run.triggeredAt);
        f.slowestAck = run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end());
        f.p99Ack = percentile(run.ackMs, 0.99);
        if (row.stored) {
            const auto [alarms, inputs] = row.stored(run);
            f.stored = std::to_string(alarms) + "/" + std::to_string(inputs);
            if (f.jobEnded && f.jobSeconds > 0)
                f.alarmsPerSecond = double(alarms) / f.jobSeconds;
        }
        f.jobHolds = run.holdsSince(mark);
    }
    {
        Run run;
        if (!startJob(run, row))
            return f;
        run.pace([&] { return row.underWay ? row.underWay(run) : secondsSince(run.triggeredAt) > 0.5; }, row.cap);
        const size_t mark = run.holdsMark();
        f.stop = run.stopMs();
        f.stopHolds = run.holdsSince(mark);
    }
    return f;
}

std::string today() { return QDate::currentDate().toString("yyyy-MM-dd").toStdString(); }

size_t alarmsToday(Run& run) { return countLines(run.data + "AlarmFiles/" + today() + ".ALM"); }

// A row whose inputs each become one alarm: stored counts them.
std::function<std::pair<size_t, size_t>(Run&)> eachInputAnAlarm(size_t inputs)
{
    return [inputs](Run& run) { return std::make_pair(alarmsToday(run), inputs); };
}

std::string textLines(int count)
{
    std::string lines;
    lines.reserve(size_t(count) * 16);
    for (int i = 0; i < count; ++i)
        lines += std::to_string(1000000 + i) + " Door\n";
    return lines;
}

// Alarm files of alarms that arrived ageSeconds before now; shape, when
// given, makes alarm i another kind.
void writeAlarms(const std::string& data, int count, double ageDays,
                 const std::function<void(cAlarm&, int)>& shape = {})
{
    ScopedStation st(data);
    const VbDate arrived = Now() - ageDays;
    for (int i = 0; i < count; ++i) {
        cAlarm a;
        a.m_FilePointer = 1000 + i;
        a.m_AlarmId = i;
        a.m_Status = Closed;
        a.m_TimeStamp = arrived + i / 86400000.0;
        a.m_ArrivedTime = arrived;
        a.m_AckedTime = arrived;
        a.m_AlarmCode = "100000" + std::to_string(i);
        a.m_AlarmCodeToStore = a.m_AlarmCode;
        a.m_TranslatedPrio = "1";
        a.m_ProtocolType = "Contact ID";
        if (shape)
            shape(a, i);
        std::string bytes;
        a.WriteToDisk(bytes, 0);
        writeFile(EventFilePath(a.m_FilePointer), bytes);
    }
}

std::vector<Row> rows()
{
    std::vector<Row> all;

    // The server's port for the client asking SCANFORFILES.
    static quint16 networkPort = 0;
    static QTcpSocket* client = nullptr;
    all.push_back(Row{
        "wildcard", kWildcardCapSeconds,
        [](Run& run) {
            networkPort = freeTcpPort();
            writeFile(run.data + "Maps/" + std::string(34, 'A') + ".bmp", "BM");
            return "[NetWork]\r\nClientAddresses=127.0.0.1\r\nNetworkPort=" + std::to_string(networkPort) + "\r\n";
        },
        {},
        [](Run&) {
            delete client;
            client = new QTcpSocket;
            client->connectToHost(QHostAddress::LocalHost, networkPort);
            client->waitForConnected(5000);
            std::string pattern = "Maps/";
            for (int i = 0; i < 19; ++i)
                pattern += "*?";
            pattern += "X";
            const std::string frame = EncodeFrame(StationMessage::SCANFORFILES, EncodeString16(pattern));
            client->write(frame.data(), qint64(frame.size()));
            client->flush();
        },
        {},
        [](Run&) {
            client->waitForReadyRead(0);
            const QByteArray got = client->peek(1);
            return !got.isEmpty() && got[0] == char(StationMessage::SCANFORFILES);
        },
        {}});

    static quint16 siaPort = 0;
    static QTcpSocket* sender = nullptr;
    all.push_back(Row{
        "sia", kJobCapSeconds,
        [](Run& run) {
            siaPort = freeTcpPort();
            writeFile(run.data + "Settings/PortSia.ini",
                      portIni("TCPS", 13, "PortNumber=" + std::to_string(siaPort) + "\r\n", "SIA=Panels\r\n"));
            return std::string();
        },
        {},
        [](Run&) {
            delete sender;
            sender = new QTcpSocket;
            sender->connectToHost(QHostAddress::LocalHost, siaPort);
            sender->waitForConnected(5000);
            const std::string record = "S011[#1234|A" + std::string(1000000, 'B') + "]\x14";
            sender->write(record.data(), qint64(record.size()));
            sender->flush();
        },
        {},
        [](Run& run) {
            // Answered, and the station has done what the record brought.
            sender->waitForReadyRead(0);
            return sender->bytesAvailable() > 0 && run.quiet();
        },
        [](Run& run) {
            sender->waitForBytesWritten(0);
            return sender->bytesToWrite() == 0 && secondsSince(run.triggeredAt) > 0.3;
        }});

    // A drop file of count lines.
    for (const int count : {10000, 1000000}) {
        all.push_back(Row{
            count == 10000 ? "dropfile" : "dropfile1m", count == 10000 ? kJobCapSeconds : kMillionCapSeconds,
            [](Run& run) {
                writeFile(run.data + "Settings/PortDrop.ini",
                          "[General]\r\nPortType=FILE\r\nMessageFormat=12\r\nReopenInterval=0\r\nPortSetting=" +
                              run.data + "Drop/events.txt\r\n[Translate]\r\nFILE=Panels\r\n");
                QDir().mkpath(QString::fromStdString(run.data + "Drop"));
                return std::string();
            },
            {},
            [count](Run& run) {
                std::string lines;
                lines.reserve(size_t(count) * 64);
                for (int i = 0; i < count; ++i)
                    lines += "|2024-03-05|14:07:09|" + std::to_string(100000 + i) + "||5|3|Door open|Terminal " +
                             std::to_string(i) + "\r\n";
                dropFile(run.data + "Drop/events.txt", lines);
            },
            {},
            [](Run& run) {
                return !exists(run.data + "Drop/events.txt") && !exists(run.data + "Drop/OrvaneFile.$$$");
            },
            [](Run& run) {
                return exists(run.data + "Drop/OrvaneFile.$$$") && exists(run.data + "Data/PortDrop.DropFileRead");
            },
            {},
            eachInputAnAlarm(size_t(count))});
    }

    all.push_back(Row{
        "alivetests", kJobCapSeconds,
        [](Run& run) {
            // Every test started at the load expires 60 s later, all in the
            // same pass (/SPEEDUPALIVETEST counts the interval in seconds
            // and looks every second).
            writeFile(run.data + "Settings/Panels.IDCode", objectsFile(kObjects, "60"));
            return std::string();
        },
        {"/SPEEDUPALIVETEST"},
        {},
        [](Run& run) { return countLines(run.data + "AlarmFiles/" + today() + ".ALM") > 0; },
        [](Run& run) { return countLines(run.data + "AlarmFiles/" + today() + ".ALM") >= size_t(kObjects); },
        [](Run& run) { return countLines(run.data + "AlarmFiles/" + today() + ".ALM") >= 2000; }});

    all.push_back(Row{
        "purge", kJobCapSeconds,
        [](Run& run) {
            // Not yet aged at the load; aged by the day timer's first tick,
            // a minute after the start.
            writeAlarms(run.data, 8000, 1.0 - 20.0 / 86400.0);
            return std::string("MaxAlarmDays=1\r\n");
        },
        {},
        {},
        [](Run& run) { return countLines(run.data + "Data/Archive.TXT") > 0; },
        [](Run& run) { return countLines(run.data + "Data/Archive.TXT") >= 8000; },
        [](Run& run) { return countLines(run.data + "Data/Archive.TXT") >= 500; }});

    // 100,000 objects and the service-mode import on.
    auto importPrepare = [](Run& run) {
        writeFile(run.data + "Settings/Panels.IDCode", objectsFile(kObjects, ""));
        return std::string("AutoExchangeServiceInfo=1\r\n");
    };
    all.push_back(Row{
        "import", kJobCapSeconds, importPrepare,
        {},
        [](Run& run) {
            std::string lines;
            for (int i = 0; i < kObjects; ++i)
                lines += std::to_string(100000 + i) + ";3;20240101000000;20991231000000\r\n";
            dropFile(run.data + "Data/Panels.ServiceIn", lines);
        },
        {},
        [](Run& run) {
            return !exists(run.data + "Data/Panels.ServiceIn") && !exists(run.data + "Data/Panels.ServiceIn$$$");
        },
        [](Run& run) {
            static auto seen = Clock::time_point();
            if (!exists(run.data + "Data/Panels.ServiceIn$$$")) {
                seen = Clock::time_point();
                return false;
            }
            if (seen == Clock::time_point())
                seen = Clock::now();
            return secondsSince(seen) > 0.3;
        }});

    all.push_back(Row{
        "import1m", kJobCapSeconds, importPrepare,
        {},
        [](Run& run) {
            std::string lines;
            lines.reserve(size_t(1000000) * 48);
            for (int i = 0; i < 1000000; ++i)
                lines += std::to_string(100000 + i % kObjects) + (i % 2 ? ";3;" : ";0;") +
                         "20240101000000;20991231000000\r\n";
            dropFile(run.data + "Data/Panels.ServiceIn", lines);
        },
        {},
        [](Run& run) {
            return !exists(run.data + "Data/Panels.ServiceIn") && !exists(run.data + "Data/Panels.ServiceIn$$$");
        },
        [](Run& run) { return exists(run.data + "Data/Panels.ServiceIn$$$") && secondsSince(run.triggeredAt) > 2; }});
    // A text port on TCP (a message a line) receiving count messages in one
    // write.
    static quint16 textPort = 0;
    for (const int count : {10000, 100000, 1000000}) {
        all.push_back(Row{
            count == 10000 ? "text10k" : count == 100000 ? "text100k" : "text1m",
            count < 1000000 ? kJobCapSeconds : kMillionCapSeconds,
            [](Run& run) {
                textPort = freeTcpPort();
                writeFile(run.data + "Settings/PortText.ini",
                          portIni("TCPS", 2, "PortNumber=" + std::to_string(textPort) + "\r\nWrapWithSTXETX=0\r\n",
                                  "Text=Panels\r\n"));
                return std::string();
            },
            {},
            [count](Run& run) {
                run.connectSender(textPort);
                run.sendAll(textLines(count));
            },
            {},
            [count](Run& run) {
                // What the sender's socket still holds goes out as the
                // station takes it.
                run.sender.flush();
                return alarmsToday(run) >= size_t(count);
            },
            [](Run& run) { return alarmsToday(run) >= 500; },
            {},
            eachInputAnAlarm(size_t(count))});
    }

    // A text port on UDP: one datagram of 3,500 messages, and 20,000
    // datagrams of one message each as fast as they can be sent.
    static quint16 udpPort = 0;
    auto udpPrepare = [](Run& run) {
        udpPort = freeUdpPort();
        writeFile(run.data + "Settings/PortUdp.ini",
                  portIni("UDP", 2, "PortNumber=" + std::to_string(udpPort) + "\r\nWrapWithSTXETX=0\r\n",
                          "Text=Panels\r\n"));
        return std::string();
    };
    all.push_back(Row{
        "udp3500", kJobCapSeconds, udpPrepare, {},
        [](Run&) {
            QUdpSocket udp;
            const std::string lines = textLines(3500);
            udp.writeDatagram(lines.data(), qint64(lines.size()), QHostAddress::LocalHost, udpPort);
        },
        {}, [](Run& run) { return alarmsToday(run) >= 3500; }, [](Run& run) { return alarmsToday(run) >= 200; }, {},
        eachInputAnAlarm(3500)});
    all.push_back(Row{
        "udp20k", kJobCapSeconds, udpPrepare, {},
        [](Run&) {
            QUdpSocket udp;
            for (int i = 0; i < 20000; ++i) {
                const std::string line = std::to_string(1000000 + i) + " Door\n";
                udp.writeDatagram(line.data(), qint64(line.size()), QHostAddress::LocalHost, udpPort);
            }
        },
        {}, [](Run& run) { return alarmsToday(run) >= 20000; }, [](Run& run) { return alarmsToday(run) >= 200; }, {},
        eachInputAnAlarm(20000)});

    // Reset events held for alarms that never come: object 100000 + i names
    // 200000 + i as its reset ID code, and 200000 + i sends a Contact ID
    // event, on a second Sur-Gard port. Their arrival, then their time-outs.
    constexpr int kHeld = 5000;
    static quint16 heldPort = 0;
    auto heldPrepare = [](Run& run) {
        heldPort = freeTcpPort();
        writeFile(run.data + "Settings/Panels.IDCode",
                  objectsFile(kHeld, "", [](int i) { return std::to_string(200000 + i); }));
        writeFile(run.data + "Settings/PortHeld.ini",
                  portIni("TCPS", 13, "PortNumber=" + std::to_string(heldPort) + "\r\n", "ContactID=Panels\r\n"));
        return std::string("UnAssociatedResetEventsTimeout=15\r\n");
    };
    auto heldTrigger = [](Run& run) {
        run.connectSender(heldPort);
        std::string records;
        for (int i = 0; i < kHeld; ++i)
            records += contactIdRecord(200000 + i, i);
        run.sendAll(records);
    };
    auto allHeld = [](Run& run) { return countFiles(run.data + "Data/HeldResetEvents") >= size_t(kHeld); };
    all.push_back(Row{"held5k", kJobCapSeconds, heldPrepare, {}, heldTrigger, {}, allHeld,
                      [](Run& run) { return countFiles(run.data + "Data/HeldResetEvents") >= 500; }, {},
                      [](Run& run) {
                          return std::make_pair(countFiles(run.data + "Data/HeldResetEvents"), size_t(kHeld));
                      }});
    all.push_back(Row{"heldout5k", kJobCapSeconds, heldPrepare, {}, heldTrigger, {},
                      [](Run& run) { return alarmsToday(run) >= size_t(kHeld); },
                      [](Run& run) { return alarmsToday(run) >= 200; }, allHeld, eachInputAnAlarm(kHeld)});

    // Sur-Gard SIA records waiting for their text block that never comes,
    // released together when their time is up; past the bound of waiting
    // records the rest are raised as they come.
    static quint16 waitPort = 0;
    for (const int count : {4000, 50000}) {
        all.push_back(Row{
            count == 4000 ? "siawait4k" : "siawait50k", kJobCapSeconds,
            [count](Run& run) {
                waitPort = freeTcpPort();
                writeFile(run.data + "Settings/PortWait.ini",
                          portIni("TCPS", 13, "PortNumber=" + std::to_string(waitPort) + "\r\n", "SIA=Panels\r\n"));
                // Long enough for every record to arrive before the first is due.
                return std::string("WaitForMLR2SIAASCIIBlockTimeout=") + (count > 5000 ? "90" : "20") + "\r\n";
            },
            {},
            [count](Run& run) {
                run.connectSender(waitPort);
                std::string records;
                char record[64];
                for (int i = 0; i < count; ++i) {
                    std::snprintf(record, sizeof record, "S011[#%06d|NBA01]\x14", 300000 + i);
                    records += record;
                }
                run.sendAll(records);
            },
            {},
            [count](Run& run) { return alarmsToday(run) >= size_t(count); },
            [](Run& run) { return alarmsToday(run) >= 200; },
            [count](Run& run) { return run.senderAcks() >= size_t(count); },
            eachInputAnAlarm(size_t(count))});
    }

    // A reload of a translation whose file changed (one object's name), at
    // 100,000 and 1,000,000 objects; the station looks at the files every
    // 5 seconds.
    for (const int count : {100000, 1000000}) {
        all.push_back(Row{
            count == 100000 ? "reload100k" : "reload1m", kJobCapSeconds,
            [count](Run& run) {
                writeFile(run.data + "Settings/Panels.IDCode", objectsFile(count, "60"));
                return std::string("AutoReloadTranslations=5\r\n");
            },
            {},
            [count](Run& run) {
                std::string text = objectsFile(count, "60");
                const size_t name = text.find(";Object 0;");
                text.replace(name, 10, ";Object zero;");
                // A second later, so the file's time surely differs.
                QThread::msleep(1000);
                dropFile(run.data + "Settings/Panels.IDCode", text);
            },
            {},
            [](Run& run) { return countIn(run.data + "LogFiles/" + today() + ".LOG", "Translations reloaded") > 0; },
            [](Run& run) { return secondsSince(run.triggeredAt) > 6; }});
    }

    // Eight client stations ask for the initial data at once, at 1,000,000
    // objects in 31 translations (a message carries at most 32,767 objects
    // of a translation): the answer, some 100 MB, is made once for all of
    // them.
    static std::vector<std::unique_ptr<QTcpSocket>> clients;
    static std::vector<FrameCutter> answers;
    static std::vector<bool> answered;
    all.push_back(Row{
        "initialdata1m", kJobCapSeconds,
        [](Run& run) {
            networkPort = freeTcpPort();
            constexpr int kTranslations = 31;
            constexpr int kEach = 1000000 / kTranslations + 1;
            std::string names;
            for (int t = 0; t < kTranslations; ++t) {
                const std::string name = t == 0 ? "Panels" : "Panels" + std::to_string(t);
                writeFile(run.data + "Settings/" + name + ".IDCode", objectsFile(kEach, "60"));
                if (t > 0)
                    names += (names.empty() ? "" : ",") + name;
            }
            writeFile(run.data + "Settings/PortObjects.ini",
                      portIni("TCPS", 13, "PortNumber=" + std::to_string(freeTcpPort()) + "\r\n",
                              "ContactID=" + names + "\r\n"));
            return "[NetWork]\r\nClientAddresses=127.0.0.1\r\nNetworkPort=" + std::to_string(networkPort) + "\r\n";
        },
        {},
        [](Run&) {
            clients.clear();
            answers.assign(8, FrameCutter());
            answered.assign(8, false);
            for (int i = 0; i < 8; ++i) {
                clients.push_back(std::make_unique<QTcpSocket>());
                clients.back()->connectToHost(QHostAddress::LocalHost, networkPort);
            }
            const std::string frame = EncodeFrame(StationMessage::INITIALDATA, {});
            for (auto& c : clients) {
                c->waitForConnected(5000);
                c->write(frame.data(), qint64(frame.size()));
                c->flush();
            }
        },
        {},
        [](Run&) {
            // Every client has the answer to its end (CLOSEPENDING).
            for (size_t i = 0; i < clients.size(); ++i) {
                clients[i]->waitForReadyRead(0);
                const QByteArray got = clients[i]->readAll();
                answers[i].Append(std::string_view(got.constData(), size_t(got.size())));
                FrameCutter::Frame frame;
                while (answers[i].Next(frame) == FrameCutter::Result::Complete)
                    answered[i] = answered[i] || frame.Type == StationMessage::CLOSEPENDING;
            }
            return !clients.empty() && std::all_of(answered.begin(), answered.end(), [](bool a) { return a; });
        },
        [](Run& run) { return secondsSince(run.triggeredAt) > 0.2; }});

    // The supervision passes over 1,000,000 objects, heard at the start,
    // whose alive tests (an hour) do not expire while the row runs; with
    // /SPEEDUPALIVETEST a pass comes every second.
    all.push_back(Row{
        "supervise1m", kJobCapSeconds,
        [](Run& run) {
            writeFile(run.data + "Settings/Panels.IDCode", objectsFile(1000000, "3600"));
            return std::string();
        },
        {"/SPEEDUPALIVETEST"},
        {},
        {},
        [](Run& run) { return secondsSince(run.triggeredAt) > 20; },
        [](Run& run) { return secondsSince(run.triggeredAt) > 3; }});

    // The stop at 1,000,000 objects whose state is kept, after a few
    // seconds of steady work.
    all.push_back(Row{
        "stop1m", kJobCapSeconds,
        [](Run& run) {
            constexpr int count = 1000000;
            writeFile(run.data + "Settings/Panels.IDCode", objectsFile(count, "60"));
            const QDateTime now = QDateTime::currentDateTime();
            std::string lastEvents;
            lastEvents.reserve(size_t(count) * 96);
            for (int i = 0; i < count; ++i)
                lastEvents += std::to_string(100000 + i) + ";" + stamp14(now.addSecs(-300)) + ";" +
                              stamp14(now.addSecs(3300)) + ";0;0;18991230000000;18991230000000;18991230000000;0\r\n";
            writeFile(run.data + "Data/Panels.LastEvents", lastEvents);
            return std::string();
        },
        {}, {}, {}, [](Run& run) { return secondsSince(run.triggeredAt) > 5; },
        [](Run& run) { return secondsSince(run.triggeredAt) > 3; }});
    return all;
}

// One alarm a second at 100,000 objects with alive tests, every one heard
// before the start, for a minute.
void steadyRow()
{
    Run run;
    writeFile(run.data + "Settings/Panels.IDCode", objectsFile(kObjects, "60"));
    const QDateTime now = QDateTime::currentDateTime();
    std::string lastEvents;
    for (int i = 0; i < kObjects; ++i)
        lastEvents += std::to_string(100000 + i) + ";" + stamp14(now.addSecs(-300)) + ";" + stamp14(now.addSecs(3300)) +
                      ";0;0;18991230000000;18991230000000;18991230000000;0\r\n";
    writeFile(run.data + "Data/Panels.LastEvents", lastEvents);
    if (!run.start(""))
        return;
    // Past the start-up's own writes.
    run.pace([] { return false; }, 5, {}, 50);
    run.ackMs.clear();
    const qint64 pid = run.station.processId();
    const long long written = writtenBytes(pid);
    const double cpu = cpuSeconds(pid);
    const auto begin = Clock::now();
    run.pace([] { return false; }, 60, {}, 50);
    const double seconds = secondsSince(begin);
    const double perMinute = double(writtenBytes(pid) - written) * 60.0 / seconds;
    const double share = (cpuSeconds(pid) - cpu) / seconds;
    const double slowest = run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end());
    const double stop = run.stopMs();
    std::printf("%-11s %8.1f %14.1f %12.1f %9.0f\n", "steady", seconds, slowest, percentile(run.ackMs, 0.99), stop);
    std::printf("steady: %.2f MB written a minute, %.1f %% of one CPU, %zu records (one alarm in 50)\n",
                perMinute / 1e6, share * 100.0, run.ackMs.size());
    std::fflush(stdout);
}

// ---- The stop and the flood at a large store -------------------------------

// Alarm files of count alarms still to acknowledge, as a flood of text
// messages leaves them: each of another object, all filed for their reset
// and their repeats.
void writeActiveAlarms(const std::string& data, int count)
{
    writeAlarms(data, count, 0.5, [](cAlarm& a, int i) {
        a.m_Status = New;
        a.m_AckedTime = 0;
        a.m_IdCode = std::to_string(1000000 + i);
        a.m_ResetIdCode = std::to_string(2000000 + i);
        a.m_TypeCode = "Door";
        a.m_ResetTypeCode = "Closed";
        a.m_TranslationFile = "Panels";
        a.m_AlarmCode = a.m_IdCode + " Door";
        a.m_AlarmCodeToStore = a.m_AlarmCode;
        a.m_ProtocolType = "Text";
    });
}

// The stop with 200,000 alarms in memory (loaded at the start), a few
// seconds after the start: the time from SIGTERM to the end, and whether
// every alarm file is still there.
void stopStoreRow()
{
    const int count = qEnvironmentVariableIntValue("BENCH_STOP_ALARMS") > 0
                          ? qEnvironmentVariableIntValue("BENCH_STOP_ALARMS")
                          : 200000;
    Run run;
    writeActiveAlarms(run.data, count);
    if (!run.start("MaxAlarms=250000\r\nMaxTestAlarms=250000\r\n")) {
        std::printf("stop200k: the station did not start (exit code %d)\n", run.station.exitCode());
        return;
    }
    run.pace([] { return false; }, 3);
    const size_t mark = run.holdsMark();
    const double stop = run.stopMs();
    const size_t files = countFiles(run.data + "Data/Events");
    std::printf("%-11s %8s %14.1f %12.1f %9.0f %15s\n", "stop200k", "-",
                run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end()),
                percentile(run.ackMs, 0.99), stop, (std::to_string(files) + "/" + std::to_string(count)).c_str());
    std::printf("stop200k: exit code %d, %zu of %d alarm files kept\n", run.station.exitCode(), files, count);
    printHolds("stop", run.holdsSince(mark));
    std::fflush(stdout);
}

// The longest hold on the processor among the holds reported: a hold the
// station spent on the processor is its own work; the rest of a hold is a
// busy machine that did not run it.
double longestOnProcessor(const std::vector<std::string>& holds)
{
    double most = 0;
    for (const std::string& h : holds)
        if (const size_t at = h.find(" ms on the processor"); at != std::string::npos)
            most = std::max(most, std::atof(h.c_str() + h.rfind(' ', at - 1) + 1));
    return most;
}

// A flood of 1,000,000 text messages (one alarm each) in one write on a
// station limited to 200,000 alarms: the slowest ACK of the heartbeat while
// it runs, the alarm files on disk 5 s after its last alarm (against the
// limit), and then the stop.
void floodRow()
{
    // BENCH_FLOOD_MESSAGES and BENCH_FLOOD_LIMIT make it smaller.
    const int count = qEnvironmentVariableIntValue("BENCH_FLOOD_MESSAGES") > 0
                          ? qEnvironmentVariableIntValue("BENCH_FLOOD_MESSAGES")
                          : 1000000;
    const size_t limit = qEnvironmentVariableIntValue("BENCH_FLOOD_LIMIT") > 0
                             ? size_t(qEnvironmentVariableIntValue("BENCH_FLOOD_LIMIT"))
                             : 200000;
    Run run;
    const quint16 port = freeTcpPort();
    writeFile(run.data + "Settings/PortText.ini",
              portIni("TCPS", 2, "PortNumber=" + std::to_string(port) + "\r\nWrapWithSTXETX=0\r\n",
                      "Text=Panels\r\n"));
    if (!run.start("MaxAlarms=" + std::to_string(limit) + "\r\nMaxTestAlarms=20000\r\n"))
        return;
    const size_t mark = run.holdsMark();
    run.triggeredAt = Clock::now();
    run.connectSender(port);
    run.sendAll(textLines(count));
    // The alarm files on disk, looked at every second while the flood runs.
    size_t most = 0;
    auto lookedAt = Clock::now();
    const bool ended = run.pace(
        [&] { return alarmsToday(run) >= size_t(count); }, 1800,
        [&] {
            // What the sender's socket still holds goes out as the station
            // takes it.
            run.sender.flush();
            if (secondsSince(lookedAt) < 1)
                return;
            most = std::max(most, countFiles(run.data + "Data/Events"));
            lookedAt = Clock::now();
        });
    const double seconds = secondsSince(run.triggeredAt);
    run.pace([] { return false; }, 5);
    const size_t files = countFiles(run.data + "Data/Events");
    const double slowest = run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end());
    const double p99 = percentile(run.ackMs, 0.99);
    const std::vector<std::string> holds = run.holdsSince(mark);
    const size_t stopMark = run.holdsMark();
    const double stop = run.stopMs();
    std::printf("%-11s %8.1f %14.1f %12.1f %9.0f %15s\n", "flood1m", ended ? seconds : -1, slowest, p99, stop,
                (std::to_string(alarmsToday(run)) + "/" + std::to_string(count)).c_str());
    std::printf("flood1m: %zu alarm files on disk 5 s after the flood, %.3f times the limit of %zu; at most %zu "
                "(%.3f times) while it ran\n",
                files, double(files) / double(limit), limit, most, double(most) / double(limit));
    std::printf("flood1m: %zu holds past %d ms, the longest on the processor %.0f ms\n", holds.size(), kHoldBoundMs,
                longestOnProcessor(holds));
    printLongestTurn(holds);
    printHolds("job", holds);
    printHolds("stop", run.holdsSince(stopMark));
    std::fflush(stdout);
}

// Writes a filler file on to its end until the disk is full.
bool fillDisk(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f)
        return false;
    const std::string block(65536, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
    return true;
}

// 50,000 text messages held on a full disk, the disk given room again, and
// SIGTERM while the station writes them back: the time the stop takes, and
// the alarm files after the next start.
void heldStopRow()
{
    // BENCH_HELD_MESSAGES makes it smaller.
    const int count = qEnvironmentVariableIntValue("BENCH_HELD_MESSAGES") > 0
                          ? qEnvironmentVariableIntValue("BENCH_HELD_MESSAGES")
                          : 50000;
    Run run;
    // A file system of its own, so that it can be filled (needs root).
    if (::mount("tmpfs", run.data.c_str(), "tmpfs", 0, "size=1g") != 0) {
        std::printf("stopheld50k: no file system of its own could be mounted (%s)\n", std::strerror(errno));
        return;
    }
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{run.data};
    const quint16 port = freeTcpPort();
    writeFile(run.data + "Settings/PortText.ini",
              portIni("TCPS", 2, "PortNumber=" + std::to_string(port) + "\r\nWrapWithSTXETX=0\r\n",
                      "Text=Panels\r\n"));
    // No alarm is archived: every one stays to be written.
    const std::string limit = std::to_string(count + 1000);
    const std::string ini =
        "MaxAlarms=" + limit + "\r\nMaxTestAlarms=" + limit + "\r\nFullDiskReserveKB=262144\r\n";
    if (!run.start(ini))
        return;
    const std::string filler = run.data + "filler";
    fillDisk(filler);
    run.connectSender(port);
    run.sendAll(textLines(count));
    // Taken in once the station is quiet again.
    run.triggeredAt = Clock::now();
    run.pace([&] {
        run.sender.flush();
        return run.quiet();
    }, 600);
    const double heldSeconds = secondsSince(run.triggeredAt);
    std::remove(filler.c_str());
    // The write-back under way: its first files are there.
    run.pace([&] { return countFiles(run.data + "Data/Events") > 100; }, 60);
    const size_t writtenBefore = countFiles(run.data + "Data/Events");
    const size_t mark = run.holdsMark();
    const double stop = run.stopMs();
    const size_t writtenAtStop = countFiles(run.data + "Data/Events");
    const std::vector<std::string> stopHolds = run.holdsSince(mark);
    // The next start writes the rest.
    size_t written = 0;
    if (run.start(ini)) {
        run.triggeredAt = Clock::now();
        run.pace([&] {
            written = countFiles(run.data + "Data/Events");
            return written >= size_t(count);
        }, 600);
        run.stopMs();
    }
    std::printf("%-11s %8.1f %14s %12s %9.0f %15s\n", "stopheld50k", heldSeconds, "-", "-", stop,
                (std::to_string(written) + "/" + std::to_string(count)).c_str());
    std::printf("stopheld50k: %zu alarm files written when SIGTERM came, %zu when the station had ended, %zu after "
                "the next start\n",
                writtenBefore, writtenAtStop, written);
    printHolds("stop", stopHolds);
    std::fflush(stdout);
}

// An HTTP event queue on loopback in a thread of its own (the bench's own
// loop sleeps between records): a first poll gets the whole backlog in one
// answer, later polls an empty queue. It counts the polls that asked from
// the start and the bytes it sent.
class QueueThread {
public:
    explicit QueueThread(std::string backlog) : m_backlog(std::move(backlog))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), len) != 0 || ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &len) != 0)
            return;
        port = ntohs(at.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~QueueThread()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    quint16 port = 0;
    std::atomic<size_t> fromTheStart{0};  // polls that asked for the backlog
    std::atomic<size_t> polls{0};
    std::atomic<size_t> bytesSent{0};
    std::atomic<bool> askedPast{false};   // a poll asked from past the backlog

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            answer(c);
            ::close(c);
        }
    }
    void answer(int c)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return;
            const ssize_t n = ::read(c, buffer, sizeof buffer);
            if (n <= 0)
                return;
            request.append(buffer, size_t(n));
        }
        ++polls;
        const size_t at = request.find("event=");
        const bool first = at != std::string::npos && request.compare(at, 8, "event=0&") == 0;
        fromTheStart += first ? 1 : 0;
        askedPast = askedPast || !first;
        const std::string body = first ? m_backlog : std::string("ERROR: EVENTQUEUEEMPTY\r\n");
        const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        size_t sent = 0;
        while (sent < bytes.size() && !m_stop) {
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 100) < 0)
                return;
            if (!(p.revents & POLLOUT)) {
                if (p.revents & (POLLERR | POLLHUP))
                    return;
                continue;
            }
            const ssize_t n = ::send(c, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;  // the station let go of the answer
            sent += size_t(n);
            bytesSent += size_t(n);
        }
    }

    std::string m_backlog;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// An HTTP event queue whose backlog is one answer of 10 MB: the polls that
// asked for it, the bytes sent against its size, the slowest ACK while it is
// taken in and the longest turn.
void httpRow()
{
    // BENCH_HTTP_MB makes it smaller.
    const size_t megabytes = qEnvironmentVariableIntValue("BENCH_HTTP_MB") > 0
                                 ? size_t(qEnvironmentVariableIntValue("BENCH_HTTP_MB"))
                                 : 10;
    std::string backlog;
    int events = 0;
    std::string records;
    while (records.size() + 200 < megabytes * 1000000) {
        ++events;
        records += "<rocip100><EventCode>130</EventCode><site>" + std::to_string(100000 + events) +
                   "</site><EventText>Queue event " + std::to_string(events) +
                   " with some text as a real queue sends it</EventText></rocip100>";
    }
    backlog = "OK: " + std::to_string(events) + records + "\r\n";
    QueueThread queue(backlog);
    if (queue.port == 0) {
        std::printf("http10m: the queue could not listen\n");
        return;
    }
    Run run;
    writeFile(run.data + "Settings/PortQueue.ini",
              "[General]\r\nPortType=HTTP\r\nMessageFormat=10\r\nPortDescription=Event queue\r\nPortSetting=http://"
              "127.0.0.1:" +
                  std::to_string(queue.port) +
                  "/queue\r\nHTTPGetInterval&=1\r\nHTTPTimeout=30\r\nHTTPPolls=5\r\n[VirtualReceivers]\r\nA1=pw,Queue "
                  "account\r\n");
    if (!run.start("MaxAlarms=" + std::to_string(events + 1000) + "\r\n"))
        return;
    const size_t mark = run.holdsMark();
    run.triggeredAt = Clock::now();
    const bool ended = run.pace([&] { return queue.askedPast.load() && alarmsToday(run) >= size_t(events); }, 600);
    const double seconds = secondsSince(run.triggeredAt);
    const double slowest = run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end());
    const double p99 = percentile(run.ackMs, 0.99);
    const std::vector<std::string> holds = run.holdsSince(mark);
    const double stop = run.stopMs();
    std::printf("%-11s %8.1f %14.1f %12.1f %9.0f %15s\n", "http10m", ended ? seconds : -1, slowest, p99, stop,
                (std::to_string(alarmsToday(run)) + "/" + std::to_string(events)).c_str());
    std::printf("http10m: an answer of %zu bytes asked for by %zu polls; %zu bytes sent (%.2f times the answer); "
                "%zu polls in all\n",
                backlog.size(), queue.fromTheStart.load(), queue.bytesSent.load(),
                double(queue.bytesSent.load()) / double(backlog.size()), queue.polls.load());
    std::printf("http10m: %zu holds past %d ms, the longest on the processor %.0f ms\n", holds.size(), kHoldBoundMs,
                longestOnProcessor(holds));
    printLongestTurn(holds);
    printHolds("job", holds);
    std::fflush(stdout);
}

#include "LongJobsTrimRows.h"

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (program().isEmpty())
        return 1;
    std::vector<std::string> wanted(argv + 1, argv + argc);
    auto asked = [&](const std::string& name) {
        return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
    };
    std::printf("%-11s %8s %14s %12s %9s %15s\n", "row", "job s", "slowest ACK ms", "p99 ACK ms", "stop ms",
                "stored");
    std::fflush(stdout);
    for (const Row& row : rows())
        if (asked(row.name))
            printRow(row.name, measure(row), row.cap);
    if (asked("steady"))
        steadyRow();
    if (asked("stop200k"))
        stopStoreRow();
    if (asked("flood1m"))
        floodRow();
    if (asked("stopheld50k"))
        heldStopRow();
    if (asked("http10m"))
        httpRow();
    if (asked("trimstop1m"))
        trimFloodRow(false);
    if (asked("trimkill1m"))
        trimFloodRow(true);
    if (asked("trimfull"))
        fullDiskPastLimitRow();
    return 0;
}
