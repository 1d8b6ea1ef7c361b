// Event intake throughput by the number of alarms kept: events go through
// AppendAlarm into PresentAlarm (translation, reset matching, repeat
// detection, alarm file, day-file line, list row, trimming) on a temporary
// data folder with a translation of 100,000 objects. For each size the
// collection is first filled to that many alarms and then held there by the
// trimming limits (a quarter of the events are test alarms), as on a station
// that keeps that much history; then a run of events is timed.
// Prints alarms per second and the median, 99th-percentile and longest time
// per alarm for each size, and how the largest size compares with 5,000;
// once with the station's trimming inside the time taken, and once for the
// intake alone (the size then kept by archiving the oldest alarm between
// alarms, outside the time taken). Beside the slowest alarm: the processor
// time the thread had for it, and the most processor time any alarm took,
// which tell an alarm slowed by the machine (the process got no processor)
// from one slowed by the station's own work. The station's event loop runs after each
// alarm of the "with trimming" rows, so its trimming passes, which run in
// slices on the loop, hold the size and count with the alarms. Beside each
// row: the system calls the station's file layer made per alarm timed.
// Without arguments it runs 100,000 objects at 1,000, 5,000, 20,000 and
// 50,000 alarms kept, and then the flood case, in which the whole history
// belongs to 1 object or to 10 objects (a faulty transmitter that sends all
// night), at 5,000 and 50,000 alarms kept.
//
//   bench_intake [objects [size ...]]
#include "alarms/AlarmProcessing.h"
#include "alarms/AppendAlarm.h"
#include "alarms/TranslationProtocol.h"
#include "alarms/cAlarm.h"
#include "alarms/cTranslate.h"
#include "app/Station.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "platform/FileIo.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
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
    size_t storedMost = 0;  // the most alarms stored after any alarm timed
    int measured = 0;
    double perSecond = 0;
    double medianUs = 0;
    double p99Us = 0;
    double maxUs = 0;
    double slowestCpuUs = 0;  // the processor time of the slowest alarm
    double maxCpuUs = 0;      // the most processor time of any alarm
    double callsPerAlarm = 0;  // the file layer's system calls, per alarm timed
};

// The processor time this thread has had, in microseconds.
double threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

std::string code(int object, const char* type)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06d", object);
    return std::string(buf) + type;
}

struct Result {
    Figures withTrimming;  // the station's own trimming holds the size
    Figures intakeOnly;    // the oldest alarm archived between alarms, untimed
};

Result run(int objects, int stored)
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


    // Enough events for several trimming passes at every size.
    const int measured = std::max(5000, stored / 5);
    const auto measure = [&](bool trimmedByStation) {
        Figures f;
        f.stored = stored;
        f.measured = measured;
        f.storedAtStart = st.AlarmCollection.size();
        std::vector<double> us;
        us.reserve(static_cast<size_t>(measured));
        double total = 0;
        uint64_t calls = 0;
        for (int i = 0; i < measured; ++i) {
            const uint64_t calls0 = FileSystemCallsMade();
            const double cpu0 = threadCpuUs();
            const auto t0 = std::chrono::steady_clock::now();
            feed();
            // The station's trimming runs in slices on the event loop, as
            // between two alarms on a station: its turns count with the alarm.
            if (trimmedByStation)
                QCoreApplication::processEvents();
            const auto t1 = std::chrono::steady_clock::now();
            const double cpu = threadCpuUs() - cpu0;
            calls += FileSystemCallsMade() - calls0;
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            total += us.back();
            if (us.back() > f.maxUs) {
                f.maxUs = us.back();
                f.slowestCpuUs = cpu;
            }
            f.maxCpuUs = std::max(f.maxCpuUs, cpu);
            f.storedMost = std::max(f.storedMost, st.AlarmCollection.size());
            // Without the station's trimming, the oldest alarm is archived
            // here, outside the time taken, so the size stays the same.
            if (!trimmedByStation)
                while (st.AlarmCollection.size() > static_cast<size_t>(stored))
                    ArchiveAndRemoveAlarm(0);
        }
        f.callsPerAlarm = double(calls) / measured;
        std::sort(us.begin(), us.end());
        auto pct = [&](double p) { return us[static_cast<size_t>(p * static_cast<double>(us.size() - 1))]; };
        f.perSecond = measured / (total / 1e6);
        f.medianUs = pct(0.5);
        f.p99Us = pct(0.99);
        f.storedAtEnd = st.AlarmCollection.size();
        return f;
    };
    Result r;
    r.withTrimming = measure(true);
    // The intake alone: no trimming pass falls inside a measured alarm.
    st.MaxAlarms = 0;
    st.MaxTestAlarms = 0;
    r.intakeOnly = measure(false);
    Station::setCurrent(nullptr);
    return r;
}

void print(const char* what, const Figures& f)
{
    std::printf("%-14s stored %6d (%zu..%zu): %d alarms, %.0f alarms per second, time per alarm median %.0f us, "
                "p99 %.0f us, max %.0f us (processor %.0f us), most processor time of an alarm %.0f us, "
                "file system calls per alarm %.1f\n",
                what, f.stored, f.storedAtStart, f.storedAtEnd, f.measured, f.perSecond, f.medianUs, f.p99Us,
                f.maxUs, f.slowestCpuUs, f.maxCpuUs, f.callsPerAlarm);
}

void summary(const std::string& name, const char* what, bool trimmed, const std::vector<Figures>& all)
{
    const Figures* at5000 = nullptr;
    for (const Figures& f : all)
        if (f.stored == 5000)
            at5000 = &f;
    if (at5000) {
        const Figures& last = all.back();
        // The rate asked for is the intake's: in the rows with trimming every
        // alarm also archives one (its archive line and its file's removal).
        std::printf("%s, %s: alarms per second with 5000 stored: %.0f (%s)\n", name.c_str(), what,
                    at5000->perSecond,
                    trimmed ? "each one also archives one alarm" : "target at least 10000");
        if (last.stored != 5000)
            std::printf("%s, %s: alarms per second with 5000 stored / with %d stored: %.2f (target at most 1.5)\n",
                        name.c_str(), what, last.stored, at5000->perSecond / last.perSecond);
    }
    double worstP99 = 0, mostCalls = 0, mostCpu = 0;
    const Figures* slowest = &all.front();
    for (const Figures& f : all) {
        worstP99 = std::max(worstP99, f.p99Us);
        if (f.maxUs > slowest->maxUs)
            slowest = &f;
        mostCalls = std::max(mostCalls, f.callsPerAlarm);
        mostCpu = std::max(mostCpu, f.maxCpuUs);
    }
    std::printf("%s, %s: highest p99: %.0f us (target below 1000 us)\n", name.c_str(), what, worstP99);
    std::printf("%s, %s: slowest alarm: %.1f ms, of it on the processor %.1f ms (target below 10 ms)\n",
                name.c_str(), what, slowest->maxUs / 1000, slowest->slowestCpuUs / 1000);
    std::printf("%s, %s: most processor time of one alarm: %.1f ms\n", name.c_str(), what, mostCpu / 1000);
    std::printf("%s, %s: most file system calls per alarm: %.1f (target below 31)\n", name.c_str(), what,
                mostCalls);
    if (trimmed) {
        // Trimming starts once a class of alarms is 5% over its limit, and a
        // pass runs in slices between alarms: held means never 10% over.
        bool held = true;
        for (const Figures& f : all)
            held = held && f.storedMost <= size_t(f.stored) + size_t(f.stored) / 10;
        std::printf("%s, %s: store held at its limit: %s (most stored:", name.c_str(), what, held ? "yes" : "NO");
        for (const Figures& f : all)
            std::printf(" %zu of %d", f.storedMost, f.stored);
        std::printf(")\n");
    }
}

void runCase(const std::string& name, int objects, const std::vector<int>& sizes)
{
    std::printf("%s (objects %d; one event in four a test alarm)\n", name.c_str(), objects);
    std::vector<Figures> trimmed, intake;
    for (int n : sizes) {
        const Result r = run(objects, n);
        trimmed.push_back(r.withTrimming);
        intake.push_back(r.intakeOnly);
        print("with trimming", r.withTrimming);
        print("intake only", r.intakeOnly);
        std::fflush(stdout);
    }
    summary(name, "with trimming", true, trimmed);
    summary(name, "intake only", false, intake);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("with trimming: the station's trimming holds the size, its passes are part of the time\n");
    std::printf("intake only:   the oldest alarm is archived between alarms, outside the time taken\n");
    if (argc > 1) {
        const int objects = std::max(1, std::atoi(argv[1]));
        std::vector<int> sizes;
        for (int i = 2; i < argc; ++i)
            sizes.push_back(std::max(1, std::atoi(argv[i])));
        if (sizes.empty())
            sizes = {1000, 5000, 20000, 50000};
        runCase("as asked", objects, sizes);
        return 0;
    }
    runCase("many objects", 100000, {1000, 5000, 20000, 50000});
    runCase("flood, 1 object", 1, {5000, 50000});
    runCase("flood, 10 objects", 10, {5000, 50000});
    return 0;
}
