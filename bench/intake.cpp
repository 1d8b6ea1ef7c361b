// Event intake throughput by the number of alarms kept: events go through
// AppendAlarm into PresentAlarm (translation, reset matching, repeat
// detection, alarm file, day-file line, list row, trimming) on a temporary
// data folder with a translation of 100,000 objects. For each size the
// collection is first filled to that many alarms and then held there by the
// trimming limits (a quarter of the events are test alarms), as on a station
// that keeps that much history; then a run of events is timed.
// Prints alarms per second and the median, 99th-percentile and longest time
// per alarm for each size, and how the largest size compares with 5,000.
//
//   bench_intake [objects [size ...]]   default: 100000 1000 5000 20000 50000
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

struct Figures {
    int stored = 0;
    size_t storedAtStart = 0;
    size_t storedAtEnd = 0;
    int measured = 0;
    double perSecond = 0;
    double medianUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

std::string code(int object, const char* type)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06d", object);
    return std::string(buf) + type;
}

Figures run(int objects, int stored)
{
    QTemporaryDir tmp;
    const std::string data = tmp.path().toStdString() + "/";
    for (const char* f : {"Data/Events", "Settings", "LogFiles", "AlarmFiles"})
        MakeDir(data + f);

    Station st(data, data);
    InstallStationHooks(st);
    Station::setCurrent(&st);
    // One event in four is a test alarm (priority -1): the limits split the
    // size the same way, so the collection stays at about `stored`.
    st.MaxAlarms = stored - stored / 4;
    st.MaxTestAlarms = stored / 4;
    st.Randomize(42);
    InstallAlarmListViews(st);
    WriteFileAtomic(data + "Settings/Orvane.INI",
                    "[ListView_UnAcked]\r\nColumns=STATUS,DATE,TIME,TRPRIO,TRIDCODE,TRTYPECODE,NUMBER\r\n"
                    "[ListView_Acked]\r\nColumns=STATUS,DATE,TIME,ACKTIME,TRPRIO,TRIDCODE,TRTYPECODE,NUMBER\r\n");
    SetupAlarmListColumns(*st.ListView_Unacked, "ListView_UnAcked");
    SetupAlarmListColumns(*st.ListView_Acked, "ListView_Acked");

    std::string ids = "FORMAT=1,6,0,0,7,2\r\n";
    ids.reserve(static_cast<size_t>(objects) * 40);
    for (int i = 1; i <= objects; ++i) {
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
    std::uniform_int_distribution<int> object(1, objects);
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

    while (st.AlarmCollection.size() < static_cast<size_t>(stored))
        feed();

    Figures f;
    f.stored = stored;
    f.storedAtStart = st.AlarmCollection.size();
    // Enough events for several trimming passes at every size.
    f.measured = std::max(5000, stored / 5);
    std::vector<double> us;
    us.reserve(static_cast<size_t>(f.measured));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < f.measured; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        feed();
        const auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(us.begin(), us.end());
    auto pct = [&](double p) { return us[static_cast<size_t>(p * static_cast<double>(us.size() - 1))]; };
    f.perSecond = f.measured / total;
    f.medianUs = pct(0.5);
    f.p99Us = pct(0.99);
    f.maxUs = us.back();
    f.storedAtEnd = st.AlarmCollection.size();
    Station::setCurrent(nullptr);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int objects = 100000;
    std::vector<int> sizes = {1000, 5000, 20000, 50000};
    if (argc > 1)
        objects = std::max(1, std::atoi(argv[1]));
    if (argc > 2) {
        sizes.clear();
        for (int i = 2; i < argc; ++i)
            sizes.push_back(std::max(1, std::atoi(argv[i])));
    }

    std::printf("objects %d; one event in four a test alarm; trimming holds each size\n", objects);
    std::vector<Figures> all;
    for (int n : sizes) {
        const Figures f = run(objects, n);
        all.push_back(f);
        std::printf("stored %6d (%zu..%zu): %d alarms, %.0f alarms per second, time per alarm median %.0f us, "
                    "p99 %.0f us, max %.0f us\n",
                    f.stored, f.storedAtStart, f.storedAtEnd, f.measured, f.perSecond, f.medianUs, f.p99Us,
                    f.maxUs);
        std::fflush(stdout);
    }
    const auto at = [&](int n) -> const Figures* {
        for (const Figures& f : all)
            if (f.stored == n)
                return &f;
        return nullptr;
    };
    if (const Figures* a = at(5000)) {
        const Figures& b = all.back();
        if (b.stored != 5000)
            std::printf("alarms per second with 5000 stored / with %d stored: %.2f (target at most 1.5)\n", b.stored,
                        a->perSecond / b.perSecond);
        std::printf("alarms per second with 5000 stored: %.0f (target at least 10000)\n", a->perSecond);
    }
    double worstP99 = 0;
    for (const Figures& f : all)
        worstP99 = std::max(worstP99, f.p99Us);
    std::printf("highest p99: %.0f us (target below 1000 us)\n", worstP99);
    return 0;
}
