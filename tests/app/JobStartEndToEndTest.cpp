// The first step of a long job of the real program is worked a piece at a
// time like the rest of it, however large what it works on: a drop file is
// picked up without being read whole, the answer to the initial data
// asked by client stations is made without being copied as it grows, and a
// supervision pass over many objects makes its room and takes its objects
// after the tick that started it has ended, while a receiver's lines are
// raised. Each row measures the step by what the station did, not by how
// long it took: the bytes it read before the first line became an alarm,
// the memory it took while it made the answer against the answer's size,
// the order of the alarm log's lines. And each row's result is that of one
// pass: a reload of a large table, while a receiver's lines are raised as
// it is read, puts every object's new name in place at once.
#include "StationProcess.h"

#include "foundation/Helpers.h"
#include "network/WireTestClient.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <QElapsedTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

using namespace orvane;
using namespace orvane::test;

namespace {

// A value of the process's /proc/<pid>/<file> ("rchar:", "VmHWM:", ...);
// -1 when it cannot be read.
int64_t procValue(qint64 pid, const char* file, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atoll(line.c_str() + key.size());
    return -1;
}

// Bytes the process has read so far (files and sockets).
int64_t bytesRead(qint64 pid) { return procValue(pid, "io", "rchar:"); }
// Its resident memory now, and the most since the peak was last set back.
int64_t residentKb(qint64 pid) { return procValue(pid, "status", "VmRSS:"); }
int64_t peakResidentKb(qint64 pid) { return procValue(pid, "status", "VmHWM:"); }
bool setBackPeak(qint64 pid)
{
    std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

class JobStart;

// A row: the files of its data folder, and what it does with the running
// station. Measure gives what the station did in the job's first step and
// the most it may do there; Result checks what the whole job left.
struct JobStartCase {
    const char* name;
    std::function<void(JobStart&)> prepare;
    std::function<std::pair<int64_t, int64_t>(JobStart&)> measure;
    std::function<void(JobStart&)> result;
    const char* measured;  // what Measure counts, for the message
};
void PrintTo(const JobStartCase& c, std::ostream* os) { *os << c.name; }

class JobStart : public HeadlessStationTest, public ::testing::WithParamInterface<JobStartCase> {
protected:
    void SetUp() override
    {
        textPort = PrepareTextPortStation(data, "Objects");
        ASSERT_NE(textPort, 0);
    }
    void TearDown() override
    {
        if (m_checks)
            qputenv("ASAN_OPTIONS", *m_checks);
    }

public:
    // A build that checks memory keeps what is freed aside for a while, so
    // its resident memory is not what it holds: the station started next
    // lets it go at once.
    void freedMemoryGoesAtOnce()
    {
        m_checks = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", *m_checks + (m_checks->isEmpty() ? "" : ":") + "quarantine_size_mb=0");
    }
    std::string folder() const { return data; }
    void settings(const std::string& more)
    {
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Orvane.INI", "[General]\r\nLanguage=001\r\nMaxAlarms=20000\r\n"
                                                                  "MaxTestAlarms=20000\r\n" + more));
    }
    void write(const std::string& relative, const std::string& text)
    {
        ASSERT_TRUE(WriteFileAtomic(data + relative, text)) << relative;
    }
    // The alarm lines of the day file so far, the lines as the station wrote
    // them.
    std::vector<std::string> alarmLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& name : ListFiles(data + "AlarmFiles", "*.ALM")) {
            std::string text;
            ReadWholeFile(data + "AlarmFiles/" + name, text);
            for (std::string& line : WholeLines(text))
                lines.push_back(std::move(line));
        }
        return lines;
    }

    // The settings with an alarm log (Alarm.LOG in the data folder) whose
    // lines for an alarm have the given format.
    void settingsWithAlarmLog(const std::string& format, const std::string& more)
    {
        settings("CreateLogFile=1\r\nAlarmLogFileName=" + data + "Alarm.LOG\r\nAlarmLogFileFileFormat=" + format +
                 "\r\n" + more);
    }
    // The lines of the alarm log so far.
    std::vector<std::string> alarmLog() const
    {
        std::string text;
        ReadWholeFile(data + "Alarm.LOG", text);
        return WholeLines(text);
    }

    std::unique_ptr<StationProcess> station;
    std::string dropText;   // the drop file's lines
    int32_t networkPort = 0;
    int32_t textPort = 0;
    std::vector<std::string> extra;  // the program's arguments beyond the usual
    std::map<std::string, std::string> env;  // and its environment

private:
    std::optional<QByteArray> m_checks;
};

// A drop file of long lines: a piece of the file holds a few of them.
constexpr int kDropLines = 1000;
constexpr size_t kDropLineBytes = 4000;

std::string dropLine(int i)
{
    const std::string head = "|2024-03-05|14:07:09|" + std::to_string(100000 + i) + "||5|3|Line " + std::to_string(i) + "|";
    return head + std::string(kDropLineBytes - head.size(), 'x') + "\r\n";
}

// Translations whose objects the initial data carries, each as many as a
// message holds.
constexpr int kTranslations = 6;
constexpr int kObjectsEach = 32767;
constexpr size_t kFrameHead = 5;

// The objects of translation k as its file names them, in the TRANSLATION
// message's payload.
void expectEveryObject(const std::string& name, const std::string& payload)
{
    wire::Reader r(payload);
    r.s16();
    ASSERT_EQ(r.i16(), kObjectsEach) << name;
    const std::string k = name.substr(std::string("Objects").size());
    for (int i = 0; i < kObjectsEach; ++i) {
        r.s16();  // alive test
        r.i16();  // exceeded
        ASSERT_EQ(r.s16(), std::to_string(100000 + i)) << name;
        r.dt();   // last event
        r.dt();   // next expiry
        r.s16();  // map
        r.i16();  // service mode
        r.dt();   // service period
        r.dt();
        ASSERT_EQ(r.s16(), "Object " + k + "/" + std::to_string(i)) << name;
        for (int f = 0; f < 6; ++f)
            r.s16();  // originator .. alive test 2
        r.i16();
        r.dt();
    }
    EXPECT_TRUE(r.ok) << name;
}

// A supervision pass over more objects than a pass makes room for with the
// rest of its first slice; the first and the last of them are silent, the
// others heard at the start for longer than the row runs.
constexpr int kSupervised = 70000;
std::string supervisedId(int i) { return std::to_string(100000 + i); }
bool silent(int i) { return i == 0 || i == kSupervised - 1; }
// Lines a receiver sends in one datagram, many a second, so that its port
// has work while a pass begins.
constexpr int kProbeLines = 100;
constexpr const char* kProbeId = "900000";

// A pass as the alarm log shows it: the port timer's tick that started it
// writes its cyclic line ("TICK|<time>") once it has started the pass, and
// each alarm a line "<time>|<code>" (the pass's alarms have the tick's
// time). A pass whose first alarm came within that tick is followed at once
// by the tick's line; one that began after the tick had ended follows it.
// A pass ends with the alarm of the last silent object: the log is read as
// far as the last such alarm, so a pass still raising its alarms is not
// read, and a pass is told from the next by that alarm, never by its time
// (two ticks may share a second).
struct Pass {
    std::string time;
    std::vector<std::string> ids;  // of the objects whose alarms it raised, in order
    size_t firstAt = 0;
    bool withinTheTick = false;
    size_t tickAt = std::string::npos;  // the last tick's line before the first alarm
};

bool isProbe(const std::string& line) { return GetField(line, 1, "|").rfind(kProbeId, 0) == 0; }
bool isTick(const std::string& line) { return line.rfind("TICK|", 0) == 0; }
std::string idOf(const std::string& line) { return GetField(line, 1, "|").substr(0, 6); }
bool endsAPass(const std::string& line)
{
    return !isTick(line) && !isProbe(line) && idOf(line) == supervisedId(kSupervised - 1);
}

// The whole passes of the log.
std::vector<Pass> passesIn(const std::vector<std::string>& log)
{
    size_t end = log.size();
    while (end > 0 && !endsAPass(log[end - 1]))
        --end;
    std::vector<Pass> passes;
    bool open = false;
    size_t lastEnd = 0;  // the line after the previous pass's end
    for (size_t at = 0; at < end; ++at) {
        if (isTick(log[at]) || isProbe(log[at]))
            continue;
        if (!open) {
            const std::string time = GetField(log[at], 0, "|");
            Pass p{time, {}, at};
            // Its tick's line right after its first alarm, and none of that
            // time before it since the pass before.
            const bool tickBefore = std::find(log.begin() + std::ptrdiff_t(lastEnd),
                                              log.begin() + std::ptrdiff_t(at), "TICK|" + time) !=
                                    log.begin() + std::ptrdiff_t(at);
            p.withinTheTick = !tickBefore && at + 1 < log.size() && log[at + 1] == "TICK|" + time;
            for (size_t back = at; back-- > 0 && p.tickAt == std::string::npos;)
                if (isTick(log[back]))
                    p.tickAt = back;
            passes.push_back(std::move(p));
            open = true;
        }
        passes.back().ids.push_back(idOf(log[at]));
        if (endsAPass(log[at])) {
            open = false;
            lastEnd = at + 1;
        }
    }
    return passes;
}

// A reload of a table of many objects, each renamed.
constexpr int kReloaded = 100000;
std::string reloadedObjects(const std::string& name)
{
    std::string objects = "FORMAT=1,6\r\n";
    for (int i = 0; i < kReloaded; ++i)
        objects += std::to_string(100000 + i) + ";" + name + " " + std::to_string(i) + "\r\n";
    return objects;
}

// A datagram of many lines, each a message of its own.
std::string textPortSettings(int32_t port)
{
    return "[General]\r\nPortType=UDP\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" + std::to_string(port) +
           "\r\nMessageFormat=2\r\nWrapWithSTXETX=0\r\n[Translate]\r\nText=Objects\r\n";
}

TEST_P(JobStart, TheFirstStepIsWorkedAPieceAtATimeAndTheResultIsThatOfOnePass)
{
    GetParam().prepare(*this);
    station = start(extra, env);
    const auto [did, most] = GetParam().measure(*this);
    ASSERT_GE(did, 0) << "nothing measured";
    EXPECT_LT(did, most) << GetParam().measured;
    GetParam().result(*this);
    EXPECT_EQ(station->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobStart,
    ::testing::Values(
        JobStartCase{
            "DropFile",
            [](JobStart& t) {
                t.settings("");
                t.write("Settings/PortDrop.ini", "[General]\r\nPortType=FILE\r\nMessageFormat=12\r\nPortSetting=" +
                                                     t.folder() + "Drop/Events.txt\r\n[Translate]\r\nFILE=Objects\r\n");
                t.write("Settings/Objects.IDCode", "FORMAT=1,6\r\n");
                ASSERT_TRUE(MakeDir(t.folder() + "Drop"));
                for (int i = 0; i < kDropLines; ++i)
                    t.dropText += dropLine(i);
                // The first alarm stands still once its day line is written,
                // so what was read for it is counted on a station that reads
                // nothing more, however late this test looks.
                t.env["ORVANE_TEST_STAND_IN_STORING"] = "dayline:" + t.folder() + "goOn";
            },
            [](JobStart& t) {
                const qint64 pid = t.station->pid();
                const int64_t before = bytesRead(pid);
                // Written aside and renamed: the station takes it whole.
                t.write("Drop/Events.part", t.dropText);
                EXPECT_EQ(::rename((t.folder() + "Drop/Events.part").c_str(), (t.folder() + "Drop/Events.txt").c_str()), 0);
                // Once the first line is an alarm, little more than it can
                // have been read: the file is not read whole first.
                const std::string goOn = t.folder() + "goOn";
                EXPECT_TRUE(WaitFor([&] { return FileExists(goOn + ".held") || !t.station->running(); }, PatientMs))
                    << "the first alarm never stood still";
                const int64_t read = bytesRead(pid) - before;
                EXPECT_EQ(t.alarmLines().size(), 1u);
                t.write("goOn", "");
                return std::make_pair(before < 0 ? -1 : read, int64_t(t.dropText.size() / 2));
            },
            [](JobStart& t) {
                EXPECT_TRUE(
                    WaitWhileWorking(t.station->pid(), [&] { return t.alarmLines().size() >= size_t(kDropLines); }));
                EXPECT_TRUE(
                    WaitWhileWorking(t.station->pid(), [&] { return !FileExists(t.folder() + "Drop/OrvaneFile.$$$"); }));
                // Every line once, in the file's order.
                const std::vector<std::string> lines = t.alarmLines();
                ASSERT_EQ(lines.size(), size_t(kDropLines));
                for (int i = 0; i < kDropLines; ++i)
                    EXPECT_NE(lines[size_t(i)].find("Line " + std::to_string(i) + ";"), std::string::npos)
                        << i << ": " << lines[size_t(i)].substr(0, 120);
            },
            "bytes read before the first line became an alarm, against half the file"},
        JobStartCase{
            "InitialData",
            [](JobStart& t) {
                t.freedMemoryGoesAtOnce();
                t.networkPort = FreeTcpPort();
                ASSERT_NE(t.networkPort, 0);
                t.settings("[NetWork]\r\nClientAddresses=127.0.0.1\r\nNetworkPort=" + std::to_string(t.networkPort) +
                           "\r\n");
                std::string names;
                for (int k = 0; k < kTranslations; ++k) {
                    std::string objects = "FORMAT=1,6\r\n";
                    for (int i = 0; i < kObjectsEach; ++i)
                        objects += std::to_string(100000 + i) + ";Object " + std::to_string(k) + "/" +
                                   std::to_string(i) + ";60\r\n";
                    const std::string name = "Objects" + std::to_string(k);
                    t.write("Settings/" + name + ".IDCode", objects);
                    names += (k ? "," : "") + name;
                }
                t.write("Settings/PortText.ini", "[General]\r\nPortType=UDP\r\nBindSocketToAddress=127.0.0.1\r\n"
                                                 "PortNumber=" + std::to_string(FreeUdpPort()) +
                                                     "\r\nMessageFormat=2\r\n[Translate]\r\nText=" + names + "\r\n");
            },
            [](JobStart& t) {
                const qint64 pid = t.station->pid();
                const int64_t before = residentKb(pid);
                EXPECT_TRUE(setBackPeak(pid));
                // Two clients ask at once; both get the one answer.
                wire::Client first, second;
                first.servedBy(pid);
                second.servedBy(pid);
                EXPECT_TRUE(first.connectTo(t.networkPort));
                EXPECT_TRUE(second.connectTo(t.networkPort));
                first.send(wire::INITIALDATA);
                second.send(wire::INITIALDATA);
                std::map<std::string, std::string> translations[2];
                size_t answerBytes = 0;
                int client = 0;
                for (wire::Client* c : {&first, &second}) {
                    const std::vector<wire::Frame> frames = c->until(wire::CLOSEPENDING, 4 * PatientMs);
                    EXPECT_FALSE(frames.empty()) << "no whole answer";
                    for (const wire::Frame& f : frames) {
                        if (client == 0)
                            answerBytes += kFrameHead + f.payload.size();
                        if (f.type == wire::TRANSLATION) {
                            wire::Reader r(f.payload);
                            translations[client][r.s16()] = f.payload;
                        }
                    }
                    ++client;
                }
                // The answer is held once while it is made, not copied as it
                // grows.
                const int64_t grew = (peakResidentKb(pid) - before) * 1024;
                // Each translation whole: its objects all there, in order,
                // the same for both.
                EXPECT_EQ(translations[0].size(), size_t(kTranslations));
                EXPECT_TRUE(translations[0] == translations[1]) << "the clients got different answers";
                for (const auto& [name, payload] : translations[0])
                    expectEveryObject(name, payload);
                return std::make_pair(before < 0 ? -1 : grew, int64_t(answerBytes * 3 / 2));
            },
            [](JobStart&) {},
            "memory taken while the answer was made, against 1.5 times the answer"},
        JobStartCase{
            "SupervisionPass",
            [](JobStart& t) {
                t.settingsWithAlarmLog("[Time]|[AlarmCodeToStore]",
                                       "AlarmLogFileCyclicWritePeriod=1\r\nCyclicWriteTimePeriodInSeconds=1\r\n"
                                       "AlarmLogFileCyclicWriteString=TICK|[Time]\r\nAliveTestType=15\r\n");
                std::string objects = "FORMAT=1,6,0,0,7,2\r\n";
                for (int i = 0; i < kSupervised; ++i)
                    objects += supervisedId(i) + ";Object;" + (silent(i) ? "1" : "3600") + ";;;;;;;;\r\n";
                t.write("Settings/Objects.IDCode", objects);
                t.write("Settings/Objects.TypeCode", "15;2;Alive test missing;\r\n");
                t.write("Settings/PortText.ini", textPortSettings(t.textPort));
                t.extra = {"/SPEEDUPALIVETEST"};
            },
            [](JobStart& t) {
                // Before each tick, a receiver's lines keep coming: the
                // port works on them while the tick
                // starts the next pass, and every line still becomes its
                // alarm. (Whether one of them comes between the tick and the
                // pass's first alarm depends on how much of the pass one
                // slice holds on this machine, so it is not asked.)
                QUdpSocket receiver;
                int sent = 0;
                auto ticks = [&] {
                    size_t n = 0;
                    for (const std::string& line : t.alarmLog())
                        n += isTick(line);
                    return n;
                };
                // Three passes, each begun while the port has lines waiting.
                for (int tries = 0; tries < 3; ++tries) {
                    const size_t before = ticks();
                    if (!WaitFor([&] { return ticks() > before; }, PatientMs))
                        break;
                    QElapsedTimer sinceTheTick;
                    sinceTheTick.start();
                    WaitFor([&] { return sinceTheTick.elapsed() >= 800; }, PatientMs);
                    // Lines keep coming until just past the next tick, so the
                    // port has work across it however late either side is
                    // run.
                    const size_t next = ticks() + 1;
                    int afterTheTick = 0;
                    while (afterTheTick < 2 && sinceTheTick.elapsed() < 2500) {
                        std::string lines;
                        for (int i = 0; i < kProbeLines; ++i)
                            lines += std::string(kProbeId) + " Probe " + std::to_string(sent++) + "\n";
                        receiver.writeDatagram(lines.data(), qint64(lines.size()), QHostAddress::LocalHost,
                                               quint16(t.textPort));
                        QElapsedTimer gap;
                        gap.start();
                        WaitFor([&] { return gap.elapsed() >= 15; }, PatientMs);
                        if (ticks() >= next)
                            ++afterTheTick;
                    }
                }
                // Every line in, and a pass over since the last of them: the
                // station stores tens of thousands of lines here, which on a
                // loaded machine takes as long as it takes, so this waits
                // while the station works at them.
                EXPECT_TRUE(WaitWhileWorking(
                    t.station->pid(),
                    [&] {
                        const std::vector<std::string> log = t.alarmLog();
                        const auto last = std::find_if(log.rbegin(), log.rend(), isProbe);
                        const size_t probes = size_t(std::count_if(log.begin(), log.end(), isProbe));
                        return probes >= size_t(sent) && std::any_of(log.rbegin(), last, endsAPass);
                    },
                    PatientMs));
                // Every pass begins after the tick that started it has
                // ended: its first alarm follows the tick's line.
                int64_t withinTheTick = 0;
                size_t after = 0;
                for (const Pass& p : passesIn(t.alarmLog())) {
                    withinTheTick += p.withinTheTick;
                    after += !p.withinTheTick && p.tickAt != std::string::npos;
                }
                EXPECT_GE(after + size_t(withinTheTick), 1u) << "no pass raised an alarm";
                return std::make_pair(withinTheTick, int64_t(1));
            },
            [](JobStart& t) {
                // Each pass raised the alarms of the silent objects, each
                // once, in the table's order.
                for (const Pass& p : passesIn(t.alarmLog()))
                    EXPECT_EQ(p.ids, (std::vector<std::string>{supervisedId(0), supervisedId(kSupervised - 1)}))
                        << p.time;
            },
            "passes whose first alarm came within the tick that started them"},
        JobStartCase{
            "Reload",
            [](JobStart& t) {
                t.settingsWithAlarmLog("[AlarmCodeToStore]|[TrIDCode]", "AutoReloadTranslations=1\r\n");
                t.write("Settings/Objects.IDCode", reloadedObjects("Object"));
                t.write("Settings/PortText.ini", textPortSettings(t.textPort));
            },
            [](JobStart& t) {
                const qint64 pid = t.station->pid();
                const int64_t before = bytesRead(pid);
                // Every object renamed; written aside and renamed, so the
                // station reads it whole.
                t.write("Settings/Objects.part", reloadedObjects("Renamed"));
                EXPECT_EQ(::rename((t.folder() + "Settings/Objects.part").c_str(),
                                   (t.folder() + "Settings/Objects.IDCode").c_str()),
                          0);
                // Once the reload reads the file, a receiver sends lines of
                // the first object until the reload is over.
                const std::string reloaded = LanguageText(1048);
                auto over = [&] { return SystemLogText(t.folder()).find(reloaded) != std::string::npos; };
                EXPECT_TRUE(WaitFor([&] { return bytesRead(pid) - before >= 128 * 1024 || over(); }, PatientMs));
                EXPECT_FALSE(over()) << "the reload was over before its reading was seen";
                QUdpSocket receiver;
                int sent = 0;
                auto send = [&](const std::vector<int>& objects) {
                    std::string lines;
                    for (const int i : objects)
                        lines += std::to_string(100000 + i) + " Probe " + std::to_string(sent++) + "\n";
                    receiver.writeDatagram(lines.data(), qint64(lines.size()), QHostAddress::LocalHost,
                                           quint16(t.textPort));
                };
                QElapsedTimer sinceSent;
                sinceSent.start();
                send({0});
                EXPECT_TRUE(WaitFor(
                    [&] {
                        if (sinceSent.elapsed() >= 5) {
                            send({0});
                            sinceSent.restart();
                        }
                        return over();
                    },
                    PatientMs));
                // Then lines of the first, a middle and the last object.
                send({0, kReloaded / 2, kReloaded - 1});
                EXPECT_TRUE(WaitFor([&] { return t.alarmLog().size() >= size_t(sent); }, PatientMs));
                // The names the lines were raised with, in the order of the
                // lines: the old name while the reload ran, the new one once
                // it was in place, never the old one again.
                const std::vector<std::string> log = t.alarmLog();
                int old = 0, oldAgain = 0;
                bool renamed = false;
                for (const std::string& line : log) {
                    const std::string name = GetField(line, 1, "|");
                    if (name.rfind("Object ", 0) == 0) {
                        ++old;
                        oldAgain += renamed;
                    }
                    renamed = renamed || name.rfind("Renamed ", 0) == 0;
                }
                EXPECT_GT(old, 0) << "no line was raised while the reload ran";
                EXPECT_TRUE(renamed);
                return std::make_pair(int64_t(oldAgain), int64_t(1));
            },
            [](JobStart& t) {
                // The reload put every object's new name in place at once.
                const std::vector<std::string> log = t.alarmLog();
                ASSERT_GE(log.size(), 3u);
                const int last[] = {0, kReloaded / 2, kReloaded - 1};
                for (size_t k = 0; k < 3; ++k)
                    EXPECT_EQ(GetField(log[log.size() - 3 + k], 1, "|"), "Renamed " + std::to_string(last[k]));
            },
            "lines raised with an object's old name after one had its new name"}),
    [](const ::testing::TestParamInfo<JobStartCase>& i) { return std::string(i.param.name); });

} // namespace
