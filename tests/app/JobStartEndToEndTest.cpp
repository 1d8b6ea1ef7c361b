// The first step of a long job of the real program is worked a piece at a
// time like the rest of it, however large what it works on: a drop file is
// picked up without being read whole, and the answer to the initial data
// asked by client stations is made without being copied as it grows. Each
// row measures the step by what the station did, not by how long it took:
// the bytes it read before the first line became an alarm, the memory it
// took while it made the answer against the answer's size. And each row's
// result is that of one pass.
#include "StationProcess.h"

#include "foundation/Helpers.h"
#include "network/WireTestClient.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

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
    void SetUp() override { ASSERT_NE(PrepareTextPortStation(data, "Objects"), 0); }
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
            for (std::string& line : SplitLines(text))
                lines.push_back(std::move(line));
        }
        return lines;
    }

    // The size of the day files so far (a look at each, not a read).
    int64_t alarmBytes() const
    {
        int64_t bytes = 0;
        for (const std::string& name : ListFiles(data + "AlarmFiles", "*.ALM"))
            bytes += std::max<int64_t>(0, FileSize(data + "AlarmFiles/" + name));
        return bytes;
    }

    std::unique_ptr<StationProcess> station;
    std::string dropText;   // the drop file's lines
    int32_t networkPort = 0;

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

TEST_P(JobStart, TheFirstStepIsWorkedAPieceAtATimeAndTheResultIsThatOfOnePass)
{
    GetParam().prepare(*this);
    station = start();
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
            },
            [](JobStart& t) {
                const qint64 pid = t.station->pid();
                const int64_t before = bytesRead(pid);
                // Written aside and renamed: the station takes it whole.
                t.write("Drop/Events.part", t.dropText);
                EXPECT_EQ(::rename((t.folder() + "Drop/Events.part").c_str(), (t.folder() + "Drop/Events.txt").c_str()), 0);
                // Once the first lines are alarms, little more than they can
                // have been read: the file is not read whole first.
                EXPECT_TRUE(WaitFor([&] { return t.alarmBytes() > 0; }, PatientMs));
                const int64_t read = bytesRead(pid) - before;
                EXPECT_LT(t.alarmLines().size(), size_t(kDropLines / 4)) << "seen too late to tell";
                return std::make_pair(before < 0 ? -1 : read, int64_t(t.dropText.size() / 2));
            },
            [](JobStart& t) {
                EXPECT_TRUE(WaitFor([&] { return t.alarmLines().size() >= size_t(kDropLines); }, 4 * PatientMs));
                EXPECT_TRUE(WaitFor([&] { return !FileExists(t.folder() + "Drop/OrvaneFile.$$$"); }, PatientMs));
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
            "memory taken while the answer was made, against 1.5 times the answer"}),
    [](const ::testing::TestParamInfo<JobStartCase>& i) { return std::string(i.param.name); });

} // namespace
