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
//   alivetests  100,000 objects whose alive tests expire in one pass
//   purge       the day timer's purge of 8,000 aged alarms
//   import      a service-mode import of 100,000 lines
//   steady      one alarm a second at 100,000 objects with alive tests, for
//               60 s (every 50th record is a Contact ID alarm)
//
// Each row prints how long the job ran, the slowest and the 99th-percentile
// time from record to ACK while it ran, and, from a second run on a fresh
// data folder, the time from SIGTERM (sent while the job runs) to the
// program's exit. The steady row prints instead the bytes the station wrote
// (write calls, /proc/<pid>/io wchar, the receiver's ACK bytes included) a
// minute and its share of one CPU. Targets: slowest ACK under 100 ms, stop
// under 1 s, at most 5 MB written a minute in the steady row.
//
// Usage: bench_longjobs [row ...] (default: every row)
#include "BenchSupport.h"

#include "alarms/AlarmFiles.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "network/StationProtocol.h"
#include "platform/FileIo.h"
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

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr int kObjects = 100000;
// What a row waits at most for its job.
constexpr double kJobCapSeconds = 180;
constexpr double kWildcardCapSeconds = 40;

// Written under another name and renamed, so the station never sees it half
// written.
void dropFile(const std::string& path, const std::string& text)
{
    writeFile(path + ".part", text);
    QFile::rename(QString::fromStdString(path + ".part"), QString::fromStdString(path));
}

bool exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

size_t countLines(const std::string& path)
{
    std::string text;
    if (!ReadWholeFile(path, text))
        return 0;
    return size_t(std::count(text.begin(), text.end(), '\n'));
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

std::string objectsFile(int count, const std::string& aliveTest)
{
    std::string text = "FORMAT=1,6,9,1,10,3,13,2,15,3\r\n";
    text.reserve(size_t(count) * 32);
    for (int i = 0; i < count; ++i)
        text += std::to_string(100000 + i) + ";Object " + std::to_string(i) + ";" + aliveTest + ";;;;;;;;\r\n";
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
        writeFile(data + "Settings/Orvane.INI", "[General]\r\nLanguage=001\r\nMaxAlarms=20000\r\nMaxTestAlarms=20000\r\n" + mainIni);
        writeFile(data + "Settings/PortSurGard.ini",
                  portIni("TCPS", 13, "PortNumber=" + std::to_string(receiverPort) + "\r\n", "ContactID=Panels\r\n"));
        if (!exists(data + "Settings/Panels.IDCode"))
            writeFile(data + "Settings/Panels.IDCode", objectsFile(10, "60"));
        writeFile(data + "Settings/Panels.TypeCode", "");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        station.setProcessEnvironment(env);
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station.start(builtProgram(), QStringList{"/PATH:" + m_dir.path(), "/RunAsService"} + extraArgs);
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
            const std::string record =
                alarm ? contactIdRecord(100000 + (accountTurn++ * 7919) % kObjects, accountTurn) : kHeartbeat;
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
};

struct Figures {
    double jobSeconds = -1;
    bool jobEnded = false;
    double slowestAck = -1;
    double p99Ack = -1;
    double stop = -1;
};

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
    std::printf("%-11s %s %14.1f %12.1f %s\n", name, job, f.slowestAck, f.p99Ack, stop);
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
    return true;
}

Figures measure(const Row& row)
{
    Figures f;
    {
        Run run;
        if (!startJob(run, row))
            return f;
        f.jobEnded = run.pace([&] { return row.ended(run); }, row.cap);
        f.jobSeconds = secondsSince(run.triggeredAt);
        f.slowestAck = run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end());
        f.p99Ack = percentile(run.ackMs, 0.99);
    }
    {
        Run run;
        if (!startJob(run, row))
            return f;
        run.pace([&] { return row.underWay ? row.underWay(run) : secondsSince(run.triggeredAt) > 0.5; }, row.cap);
        f.stop = run.stopMs();
    }
    return f;
}

std::string today() { return QDate::currentDate().toString("yyyy-MM-dd").toStdString(); }

// Alarm files of alarms that arrived ageSeconds before now.
void writeAlarms(const std::string& data, int count, double ageDays)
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

    all.push_back(Row{
        "dropfile", kJobCapSeconds,
        [](Run& run) {
            writeFile(run.data + "Settings/PortDrop.ini",
                      "[General]\r\nPortType=FILE\r\nMessageFormat=12\r\nReopenInterval=0\r\nPortSetting=" + run.data +
                          "Drop/events.txt\r\n[Translate]\r\nFILE=Panels\r\n");
            QDir().mkpath(QString::fromStdString(run.data + "Drop"));
            return std::string();
        },
        {},
        [](Run& run) {
            std::string lines;
            for (int i = 0; i < 10000; ++i)
                lines += "|2024-03-05|14:07:09|" + std::to_string(100000 + i) + "||5|3|Door open|Terminal " +
                         std::to_string(i) + "\r\n";
            dropFile(run.data + "Drop/events.txt", lines);
        },
        {},
        [](Run& run) { return !exists(run.data + "Drop/events.txt") && !exists(run.data + "Drop/OrvaneFile.$$$"); },
        [](Run& run) { return exists(run.data + "Drop/OrvaneFile.$$$") && exists(run.data + "Data/PortDrop.DropFileRead"); }});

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

    all.push_back(Row{
        "import", kJobCapSeconds,
        [](Run& run) {
            writeFile(run.data + "Settings/Panels.IDCode", objectsFile(kObjects, ""));
            return std::string("AutoExchangeServiceInfo=1\r\n");
        },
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (builtProgram().isEmpty())
        return 1;
    std::vector<std::string> wanted(argv + 1, argv + argc);
    auto asked = [&](const std::string& name) {
        return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
    };
    std::printf("%-11s %8s %14s %12s %9s\n", "row", "job s", "slowest ACK ms", "p99 ACK ms", "stop ms");
    std::fflush(stdout);
    for (const Row& row : rows())
        if (asked(row.name))
            printRow(row.name, measure(row), row.cap);
    if (asked("steady"))
        steadyRow();
    return 0;
}
