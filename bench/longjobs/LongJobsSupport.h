#pragma once
// What the long-job rows share: the real program on a fresh data folder
// with a Sur-Gard receiver sending its records, a row's parts (its
// settings, trigger and ends) and their measuring, the figures and the
// holds the station's watch reported.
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
#include <sys/resource.h>
#include <unistd.h>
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

// Runs a row with the program above and, when ORVANE_BENCH_BESIDE names
// another program (an earlier build), again with that one right after it,
// in the same run on the same disk: the two side by side.
void ownAndBeside(const std::function<void()>& row)
{
    const QByteArray own = qgetenv("ORVANE_BENCH_PROGRAM");
    row();
    const QByteArray beside = qgetenv("ORVANE_BENCH_BESIDE");
    if (beside.isEmpty())
        return;
    qputenv("ORVANE_BENCH_PROGRAM", beside);
    row();
    if (own.isEmpty())
        qunsetenv("ORVANE_BENCH_PROGRAM");
    else
        qputenv("ORVANE_BENCH_PROGRAM", own);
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

// The processor time (user and system) a running process has used so far;
// -1 when it cannot be read.
inline double processorMsOf(qint64 pid)
{
    std::string text;
    if (pid <= 0 || !ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", text))
        return -1;
    // The fields after the program's name (which may hold spaces) end it.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream in(text.substr(close + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    // utime and stime are the 14th and 15th fields; the name is the 2nd.
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15)
            stime = std::stod(field);
    }
    return (utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The processor time of this program's children that have ended.
inline double reapedChildrenMs()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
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
    // How long a start may take to answer its first record.
    int startCapSeconds = 120;
    // More of the station's environment (names and values).
    std::map<QString, QString> extraEnv;
    // The bound of the station's watch (a row that looks at shorter turns
    // sets a lower one).
    int holdBoundMs = kHoldBoundMs;

    explicit Run() : data(m_dir.path().toStdString() + "/") { receiverPort = freeTcpPort(); }
    // A run on a data folder of the row's own (ending in "/"), which outlives
    // the run: a row that starts the station several times on one store.
    explicit Run(const std::string& Folder) : data(Folder) { receiverPort = freeTcpPort(); }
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
        // With its window, the lists as a fresh station has them, the
        // number column first.
        const std::string lists =
            qEnvironmentVariableIntValue("BENCH_WINDOW") > 0
                ? "[ListView_Unacked]\r\nColumns=NUMBER,DATE,TIME,TRPRIO,TRIDCODE,TRTYPECODE,ALARMCODETOSTORE\r\n"
                  "[ListView_Acked]\r\nColumns=NUMBER,DATE,TIME,ACKDATE,ACKTIME,TRPRIO,TRIDCODE,TRTYPECODE\r\n"
                : "";
        writeFile(data + "Settings/Orvane.INI", "[General]\r\nLanguage=001\r\n" + limits + mainIni + lists);
        writeFile(data + "Settings/PortSurGard.ini",
                  portIni("TCPS", 13, "PortNumber=" + std::to_string(receiverPort) + "\r\n", "ContactID=Panels\r\n"));
        if (!exists(data + "Settings/Panels.IDCode"))
            writeFile(data + "Settings/Panels.IDCode", objectsFile(10, "60"));
        writeFile(data + "Settings/Panels.TypeCode", "");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        // The station names every turn of its loop that holds it.
        env.insert("ORVANE_HOLD_WATCH", QString::number(holdBoundMs));
        env.insert("ORVANE_HOLD_WATCH_LOG", QString::fromStdString(holdsFile()));
        for (const auto& [name, value] : extraEnv)
            env.insert(name, value);
        // BENCH_WINDOW=1: the program with its main window (off screen:
        // a display named, none used) instead of as a service.
        const bool window = qEnvironmentVariableIntValue("BENCH_WINDOW") > 0;
        if (window) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.insert("DISPLAY", ":0");
        }
        station.setProcessEnvironment(env);
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{"/PATH:" + QString::fromStdString(data.substr(0, data.size() - 1))};
        if (!window)
            args << "/RunAsService";
        station.start(program(), args + extraArgs);
        if (!station.waitForStarted(5000))
            return false;
        const auto deadline = Clock::now() + std::chrono::seconds(startCapSeconds);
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
    // The processor time the station used from the stop's signal to its
    // end, its exit's freeing of its memory included (-1: not known): what
    // of the stop was the station's own, the rest waiting for a processor.
    double stopProcessorMs = -1;

    double stopMs(int capMs = 60000)
    {
        stopProcessorMs = -1;
        const double usedBefore = processorMsOf(station.processId());
        const double childrenBefore = reapedChildrenMs();
        const auto sent = Clock::now();
        station.terminate();
        if (!station.waitForFinished(capMs)) {
            station.kill();
            station.waitForFinished(10000);
            return -1;
        }
        const double stop = ms(Clock::now() - sent);
        // The station is the one child reaped meanwhile: the children's
        // time grew by its whole life's.
        if (usedBefore >= 0)
            stopProcessorMs = std::max(0.0, reapedChildrenMs() - childrenBefore - usedBefore);
        return stop;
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
        std::printf("    longest turn: none past the watch's bound\n");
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
    // The bound of the station's watch: a row whose turns are short looks
    // at them from a lower one.
    int holdBoundMs = kHoldBoundMs;
};

// A run of the row on a fresh data folder up to its job's start; false
// when the station did not start or the job did not come.
bool startJob(Run& run, const Row& row)
{
    const std::string ini = row.prepare(run);
    run.holdBoundMs = row.holdBoundMs;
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
    // BENCH_NO_STOP=1 leaves out the second run (a row at a million alarms
    // writes its store again for it).
    if (qEnvironmentVariableIntValue("BENCH_NO_STOP") > 0)
        return f;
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

// An alarm sent right after a start's first ACK: acknowledged at once (its
// ACK in ms, printed by the caller) and presented once the stored alarms are
// loaded and what came meanwhile before it is presented: the seconds from
// the first ACK until its day-file line is there (-1: not within capSeconds).
struct AlarmAfterTheStart {
    double ackMs = -1;
    double presentedSeconds = -1;
};
inline AlarmAfterTheStart alarmAfterTheStart(Run& run, double capSeconds)
{
    AlarmAfterTheStart out;
    const size_t before = alarmsToday(run);
    const auto sent = Clock::now();
    out.ackMs = run.exchange(contactIdRecord(100001, 1), 60000);
    while (secondsSince(sent) < capSeconds && run.station.state() == QProcess::Running) {
        if (alarmsToday(run) > before) {
            out.presentedSeconds = secondsSince(sent);
            break;
        }
        QThread::msleep(10);
    }
    return out;
}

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
    // On the disk before the station starts: the write-back of a store just
    // written would otherwise hold the station's own writes up.
    ::sync();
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

// A file system of its own at a row's data folder, so that it can be filled
// (needs root); it goes with the object.
class OwnFileSystem {
public:
    OwnFileSystem(const std::string& at, const char* size, const char* row) : m_at(at)
    {
        m_mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
        if (!m_mounted)
            std::printf("%s: no file system of its own could be mounted (%s)\n", row, std::strerror(errno));
    }
    ~OwnFileSystem()
    {
        if (m_mounted)
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    OwnFileSystem(const OwnFileSystem&) = delete;
    OwnFileSystem& operator=(const OwnFileSystem&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::string m_at;
    bool m_mounted = false;
};

// A sender's text of about Bytes bytes that never repeats itself exactly.
std::string longSenderText(size_t Bytes)
{
    std::string text;
    text.reserve(Bytes + 64);
    while (text.size() < Bytes)
        text += " a sender's text that goes on and on " + std::to_string(text.size());
    text.resize(Bytes);
    return text;
}

// The turns of a phase picked by when they ran, not by the names the watch
// saw in them (a job a phase starts runs under its own name): the holds
// whose span on the steady clock meets [From, To] of this program's Clock
// (the same clock in every process). The watch writes the span only with
// its detail on: the run sets ORVANE_HOLD_WATCH_DETAIL=1 in its extraEnv.
inline std::vector<std::string> holdsWithin(const std::vector<std::string>& holds, Clock::time_point From,
                                            Clock::time_point To)
{
    const auto msOf = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    };
    std::vector<std::string> within;
    for (const std::string& h : holds) {
        const size_t at = h.rfind(", from ");
        long long fromMs = 0, toMs = 0;
        if (at != std::string::npos && std::sscanf(h.c_str() + at, ", from %lld to %lld ms]", &fromMs, &toMs) == 2 &&
            toMs >= msOf(From) && fromMs <= msOf(To))
            within.push_back(h);
    }
    return within;
}

// A text port on TCP at port, its lines translated by Panels.
void writeTextPanelsPort(const std::string& data, quint16 port)
{
    writeFile(data + "Settings/PortText.ini",
              portIni("TCPS", 2, "PortNumber=" + std::to_string(port) + "\r\nWrapWithSTXETX=0\r\n",
                      "Text=Panels\r\n"));
}

} // namespace
