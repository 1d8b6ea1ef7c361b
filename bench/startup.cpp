// Time from the program's start to the end of its start-up, and its resident
// memory then, for a headless station on a data folder holding 10,000 stored
// alarms, 20 port settings files and a translation of 100,000 objects.
// Runs the real orvane program of this build (../orvane) three times.
#include "BenchSupport.h"

#include "alarms/AlarmFiles.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::bench;

namespace {

// Plain writes: the atomic writer syncs every file, which would make
// building ten thousand alarm files take minutes.
void writePlain(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps the "\r\n" pairs built into the text exactly as they are, and the stream's
    // destructor flushes and closes the file on return.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Distinct port numbers free for TCP and UDP on loopback right now.
std::vector<quint16> freePortNumbers(size_t count)
{
    // These listeners stay bound until the function returns, so the system cannot offer the same
    // number twice. All of them close on return, which is when the numbers become free for the
    // station.
    std::vector<std::unique_ptr<QTcpServer>> held;
    std::vector<quint16> numbers;
    while (numbers.size() < count) {
        auto probe = std::make_unique<QTcpServer>();
        // A failed listen ends the search early, so the result may be shorter than count and the
        // caller has to check its size.
        if (!probe->listen(QHostAddress::LocalHost, 0))
            break;
        QUdpSocket udp;
        // TCP and UDP number their ports separately, so this bind succeeds beside the probe unless
        // another UDP socket holds the number. A refused number is skipped, but its probe is still
        // held.
        if (udp.bind(QHostAddress::LocalHost, probe->serverPort()))
            numbers.push_back(probe->serverPort());
        held.push_back(std::move(probe));  // held, so the next probe gets another number
    }
    return numbers;
}

constexpr int kAlarms = 10000;
// The port loop below splits this count by hand: 1 to 8 UDP, 9 to 16 TCP, the rest folders.
// Changing it alters only the number of folder ports unless the split and the 16 requested numbers
// change too.
constexpr int kPorts = 20;
constexpr int kObjects = 100000;

void buildDataFolder(const std::string& data)
{
    MakeDir(data + "Settings");
    MakeDir(data + "Data/Events");
    MakeDir(data + "Drop");
    // Both limits are derived from kAlarms, so they grow with the number of stored alarms.
    WriteFileAtomic(data + "Settings/Orvane.INI",
                    "[General]\r\nLanguage=001\r\nMaxAlarms=" + std::to_string(kAlarms) +
                        "\r\nMaxTestAlarms=" + std::to_string(kAlarms) + "\r\n");

    std::string idcodes;
    // The longest line, "200000;Object 100000" with its line end, is 22 bytes, so 24 per object
    // avoids any reallocation.
    idcodes.reserve(size_t(kObjects) * 24);
    for (int i = 1; i <= kObjects; ++i)
        idcodes += std::to_string(100000 + i) + ";Object " + std::to_string(i) + "\r\n";
    writePlain(data + "Settings/Big.IDCode", idcodes);
    WriteFileAtomic(data + "Settings/Big.TypeCode", "1;5;Alarm\r\n2;3;Restore\r\n");

    // 8 UDP, 8 TCP listeners and 4 drop-file folders, all on the one
    // translation; the socket ports on numbers the system has just found free.
    const std::vector<quint16> numbers = freePortNumbers(16);
    if (numbers.size() < 16) {
        std::fprintf(stderr, "no 16 free port numbers on loopback\n");
        std::exit(1);
    }
    for (int p = 1; p <= kPorts; ++p) {
        std::string general;
        // Ports 1 to 16 take numbers[0] to numbers[15], which is why a shorter list had to stop
        // the run above.
        const std::string number = p <= 16 ? std::to_string(numbers[size_t(p - 1)]) : std::string();
        if (p <= 8)
            general = "PortType=UDP\r\nPortSetting=0\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" + number +
                      "\r\nMessageFormat=2\r\n";
        else if (p <= 16)
            general = "PortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" + number +
                      "\r\nMessageFormat=2\r\n";
        else
            general = "PortType=FILE\r\nPortSetting=" + data + "Drop/*.txt\r\nMessageFormat=12\r\n";
        WriteFileAtomic(data + "Settings/Port" + std::to_string(p) + ".ini",
                        "[General]\r\n" + general + "[Translate]\r\nText=Big\r\n");
    }

    ScopedStation st(data, data);
    const VbDate now = Now();
    for (int n = 1; n <= kAlarms; ++n) {
        cAlarm a;
        a.m_FilePointer = n;
        // Dates count in days, so the alarms lie 4.32 seconds apart in rising order, from about 24
        // hours ago for the first to 12 hours ago for number 10,000.
        a.m_ArrivedTime = now - 1.0 + double(n) / (kAlarms * 2.0);
        a.m_TimeStamp = a.m_ArrivedTime;
        a.m_TranslatedPrio = std::to_string(n % 9);
        a.m_TranslatedIDCode = "Object " + std::to_string(n % kObjects + 1);
        a.m_IdCode = std::to_string(100001 + n % kObjects);
        a.m_Status = int16_t(n % 3 == 0 ? 5 : 0);
        a.m_AlarmCode = "18" + std::to_string(100000 + n) + "113001";
        a.m_ProtocolType = "ContactID";
        std::string bytes;
        a.WriteToDisk(bytes, 0);
        // The file name is made from the same number as m_FilePointer.
        writePlain(data + "Data/Events/" + EventFileName(n), bytes);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string program = buildFolder() + "orvane";
    QTemporaryDir dir;
    const std::string data = dir.path().toStdString() + "/";
    std::printf("building the data folder: %d alarms, %d port files, %d objects ...\n", kAlarms, kPorts, kObjects);
    std::fflush(stdout);
    buildDataFolder(data);

    std::vector<double> times;
    std::vector<long> memory;
    for (int run = 1; run <= 3; ++run) {
        // The appearance of this file is the signal that ends the wait below, so each run needs
        // its own name; a leftover dump would end the next run's wait at once.
        const QString dump = dir.path() + "/dump" + QString::number(run) + ".txt";
        QProcess station;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these variables the child cannot find the desktop of whoever runs the benchmark.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("ORVANE_DUMP_SETTINGS", dump);
        env.insert("ORVANE_UNIT_DIR", dir.path());
        station.setProcessEnvironment(env);
        QElapsedTimer timer;
        // Started before the process is launched, so creating it is part of the measured time.
        timer.start();
        station.start(QString::fromStdString(program),
                      {QString::fromStdString("/PATH:" + data), QStringLiteral("/RunAsService")});
        if (!station.waitForStarted(5000)) {
            std::printf("the program %s did not start\n", program.c_str());
            return 1;
        }
        // The wait ends when the dump appears, the program exits or a minute passes; the check for
        // the dump further down tells success from the other two. Polling every 200 microseconds
        // adds little to the figure.
        while (!QFileInfo::exists(dump) && station.state() != QProcess::NotRunning && timer.elapsed() < 60000)
            QThread::usleep(200);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // Read while the process is still running, and after the time is taken so that the reading
        // does not count.
        const long kb = memoryKb(station.processId());
        std::string text;
        ReadWholeFile(dump.toStdString(), text);
        auto value = [&](const std::string& key) {
            // The leading newline stops a key from matching the tail of a longer one. For
            // "\nDebugPortCount=4\n" found at 0, the value starts at 0 + 14 + 2 = 16 and is one
            // character long. A missing key prints as "?".
            const size_t at = text.find("\n" + key + "=");
            if (at == std::string::npos)
                return std::string("?");
            const size_t from = at + key.size() + 2;
            return text.substr(from, text.find('\n', from) - from);
        };
        const std::string loaded = value("AlarmCollection");
        const std::string translations = value("TranslationCollection");
        const std::string ports = value("DebugPortCount");
        station.terminate();
        // The next run uses the same folder and port numbers, so this one must have ended first.
        // If ten seconds are not enough, the QProcess destructor kills it at the end of the pass.
        station.waitForFinished(10000);
        if (!QFileInfo::exists(dump)) {
            std::printf("run %d: the start did not complete (exit code %d)\n", run, station.exitCode());
            return 1;
        }
        std::printf("run %d: StartupComplete after %.0f ms, resident memory %.1f MB (%s alarms, translations %s, "
                    "%s port filter boxes)\n",
                    run, ms, kb / 1024.0, loaded.c_str(), translations.c_str(), ports.c_str());
        std::fflush(stdout);
        times.push_back(ms);
        memory.push_back(kb);
    }
    std::sort(times.begin(), times.end());
    // Index 1 is the median only because there are exactly three sorted runs.
    std::printf("median time to StartupComplete: %.0f ms (target under 2000 ms)\n", times[1]);
    std::printf("largest resident memory then: %.1f MB (target under 200 MB)\n",
                *std::max_element(memory.begin(), memory.end()) / 1024.0);
    return 0;
}
