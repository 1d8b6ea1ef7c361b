// Event intake throughput: events go through AppendAlarm into PresentAlarm
// (translation, reset matching, repeat detection, alarm file, day-file line,
// list row, trimming) on a temporary data folder, with 5,000 alarms already
// in the collection and a translation of 100,000 objects.
// Prints alarms per second and the 99th-percentile time per alarm.
#include "alarms/AppendAlarm.h"
#include "alarms/TranslationProtocol.h"
#include "alarms/cAlarm.h"
#include "alarms/cTranslate.h"
#include "app/Station.h"
#include "mainwindow/models/AlarmListModel.h"
#include "mainwindow/models/AlarmListViews.h"
#include "platform/FileIo.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace orvane;

namespace {

int kObjects = 100000;
int kPrefill = 5000;
int kMeasured = 20000;

std::string code(int object, const char* type)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06d", object);
    return std::string(buf) + type;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Optional sizes for a quick run: alarms before, alarms measured, objects.
    if (argc > 1)
        kPrefill = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        kMeasured = std::max(1, std::atoi(argv[2]));
    if (argc > 3)
        kObjects = std::max(1, std::atoi(argv[3]));
    QTemporaryDir tmp;
    const std::string data = tmp.path().toStdString() + "/";
    for (const char* f : {"Data/Events", "Settings", "LogFiles", "AlarmFiles"})
        MakeDir(data + f);

    Station st(data, data);
    InstallStationHooks(st);
    Station::setCurrent(&st);
    st.MaxAlarms = kPrefill;
    st.MaxTestAlarms = kPrefill;
    st.Randomize(42);
    InstallAlarmListViews(st);
    WriteFileAtomic(data + "Settings/Orvane.INI",
                    "[ListView_UnAcked]\r\nColumns=STATUS,DATE,TIME,TRPRIO,TRIDCODE,TRTYPECODE,NUMBER\r\n"
                    "[ListView_Acked]\r\nColumns=STATUS,DATE,TIME,ACKTIME,TRPRIO,TRIDCODE,TRTYPECODE,NUMBER\r\n");
    SetupAlarmListColumns(*st.ListView_Unacked, "ListView_UnAcked");
    SetupAlarmListColumns(*st.ListView_Acked, "ListView_Acked");

    std::string ids = "FORMAT=1,6,0,0,7,2\r\n";
    ids.reserve(static_cast<size_t>(kObjects) * 40);
    for (int i = 1; i <= kObjects; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%06d;Object number %d;;map.bmp/%d/%d;;;Customer %d;;;;\r\n", i, i,
                      i % 800, i % 600, i % 97);
        ids += line;
    }
    WriteFileAtomic(data + "Settings/Bench.IDCode", ids);
    WriteFileAtomic(data + "Settings/Bench.TypeCode",
                    "10;2;Burglary;11\r\n11;3;Burglary restore;\r\n20;4;Technical alarm;\r\n30;-1;Test report;\r\n");
    auto tr = FindOrReloadTranslation("Bench", true);

    cPort port;
    port.m_PortName = "COM1";
    port.m_PortDescription = "Receiver 1";
    port.m_DefaultPrio = 5;
    port.m_Translations[TranslationProtocol::Robofon].push_back(tr);

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> object(1, kObjects);
    const char* types[] = {"10", "11", "20", "30"};
    std::uniform_int_distribution<int> type(0, 3);
    auto feed = [&] {
        AppendAlarmArgs a;
        a.AlarmTime = Now();
        a.ProtocolType = "Robofon";
        a.DefaultAlarmCode = code(object(rng), types[type(rng)]);
        a.RawAlarmCode = a.DefaultAlarmCode;
        a.PortObject = &port;
        a.TranslationNumberToUse = TranslationProtocol::Robofon;
        AppendAlarm(a);
    };

    for (int i = 0; i < kPrefill; ++i)
        feed();
    std::printf("objects %d, alarms in the collection before measuring %zu\n", kObjects,
                st.AlarmCollection.size());

    std::vector<double> us;
    us.reserve(kMeasured);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kMeasured; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        feed();
        const auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(us.begin(), us.end());
    auto pct = [&](double p) { return us[static_cast<size_t>(p * (us.size() - 1))]; };

    std::printf("alarms fed: %d in %.2f s\n", kMeasured, total);
    std::printf("alarms per second: %.0f\n", kMeasured / total);
    std::printf("time per alarm: median %.0f us, p99 %.0f us, max %.0f us\n", pct(0.5), pct(0.99), us.back());
    std::printf("alarms in the collection at the end: %zu (rows: %d unacknowledged, %d acknowledged)\n",
                st.AlarmCollection.size(), st.ListView_Unacked->rows(), st.ListView_Acked->rows());
    Station::setCurrent(nullptr);
    return 0;
}
