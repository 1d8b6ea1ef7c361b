// Event intake throughput by the number of alarms kept: events go through
// AppendAlarm into PresentAlarm (translation, reset matching, repeat
// detection, its record written ahead into the reserve for a full disk,
// alarm file, day-file line, list row, trimming) on a temporary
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
// At its end (alone with the argument "held"): alarms held on a full disk,
// by how many are held, and their write-back once there is room.
//
// Alone with the argument "empty": a station whose data folder was empty,
// its alarm files' folder made by it just before its load, takes in 10,000
// alarms with no limit: the file system calls per alarm over the whole run.
//
// With ORVANE_BENCH_BESIDE naming an earlier build's bench_intake: this
// build's rows and that one's side by side, alternated, with a bare loop
// of each alarm's file work on the same disk (IntakeBeside.h); objects
// and sizes as given, else 100,000 objects at 5,000 and 50,000 stored.
// ORVANE_BENCH_ONE_CORE=1 runs the side-by-side on one core (IntakeBeside.h).
// ORVANE_BENCH_NO_RESERVE=1 opens no reserve for a full disk: the rows
// without its writes ahead of each alarm.
//
//   bench_intake [objects [size ...]]
//   bench_intake held
//   bench_intake empty
#include "BenchSupport.h"
#include "IntakeBeside.h"

#include "alarms/store/AlarmArchiving.h"
#include "alarms/store/AlarmTrimming.h"
#include "platform/files/DeleteWorker.h"
#include "alarms/intake/AppendAlarm.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/translation/TranslationProtocol.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "app/Station.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "platform/files/FileSystemCalls.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <malloc.h>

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
    double medianCpuUs = 0;   // the median processor time of an alarm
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

// A station on a temporary data folder with a translation of `objects`
// objects and a receiver whose events are fed through the intake.
class BenchStation {
public:
    explicit BenchStation(int objects) : data(tmp.path().toStdString() + "/"), st(data, data), object(1, objects)
    {
        for (const char* f : {"Data/Events", "Settings", "LogFiles", "AlarmFiles"})
            MakeDir(data + f);
        // Held as a station holds its data folder: every path inside it
        // walked from the folder, as the calls counted here are then made.
        SetDataFolderOfOpens(data);
        InstallStationHooks(st);
        Station::setCurrent(&st);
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
        port.m_PortName = "COM1";
        port.m_PortDescription = "Receiver 1";
        port.m_DefaultPrio = 5;
        port.m_Translations[TranslationProtocol::Robofon].push_back(tr);
        // The room a station sets aside for a full disk at its start, of its
        // default size: a new alarm is written ahead into it.
        if (!qEnvironmentVariableIsSet("ORVANE_BENCH_NO_RESERVE"))
            OpenFullDiskReserve(int64_t(DefaultFullDiskReserveKB) * 1024);
    }
    ~BenchStation() { Station::setCurrent(nullptr); }

    void feed()
    {
        AppendAlarmArgs a;
        a.AlarmTime = Now();
        a.ProtocolType = "Robofon";
        a.DefaultAlarmCode = code(object(rng), types[type(rng)]);
        a.RawAlarmCode = a.DefaultAlarmCode;
        a.PortObject = &port;
        a.TranslationNumberToUse = TranslationProtocol::Robofon;
        AppendAlarm(a);
    }

    QTemporaryDir tmp;
    const std::string data;
    Station st;

private:
    cPort port;
    std::mt19937 rng{7};
    std::uniform_int_distribution<int> object;
    const char* types[4] = {"10", "11", "20", "30"};
    std::uniform_int_distribution<int> type{0, 3};
};

Result run(int objects, int stored)
{
    BenchStation bench(objects);
    Station& st = bench.st;
    // One event in four is a test alarm (priority -1): the limits split the
    // size the same way, so the collection stays at about `stored`.
    st.MaxAlarms = stored - stored / 4;
    st.MaxTestAlarms = stored / 4;
    const auto feed = [&bench] { bench.feed(); };

    while (st.AlarmCollection.size() < static_cast<size_t>(stored))
        feed();


    // Enough events for several trimming passes at every size.
    const int measured = std::max(5000, stored / 5);
    const auto measure = [&](bool trimmedByStation) {
        Figures f;
        f.stored = stored;
        f.measured = measured;
        f.storedAtStart = st.AlarmCollection.size();
        std::vector<double> us, cpuUs;
        us.reserve(static_cast<size_t>(measured));
        cpuUs.reserve(static_cast<size_t>(measured));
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
            cpuUs.push_back(cpu);
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            total += us.back();
            if (us.back() > f.maxUs) {
                f.maxUs = us.back();
                f.slowestCpuUs = cpu;
            }
            f.maxCpuUs = std::max(f.maxCpuUs, cpu);
            f.storedMost = std::max(f.storedMost, st.AlarmCollection.size());
            // Without the station's trimming, the oldest alarm is archived
            // here, outside the time taken, so the size stays the same; its
            // file's removal, on the deleting threads, is waited for here
            // too, so that none of it falls into the next alarm's time or
            // calls.
            if (!trimmedByStation) {
                while (st.AlarmCollection.size() > static_cast<size_t>(stored))
                    ArchiveAndRemoveAlarm(0);
                ArchivedFilesDeleter().WaitUntilAtMost(0);
                QCoreApplication::processEvents();
            }
        }
        f.callsPerAlarm = double(calls) / measured;
        std::sort(us.begin(), us.end());
        auto pct = [&](double p) { return us[static_cast<size_t>(p * static_cast<double>(us.size() - 1))]; };
        f.perSecond = measured / (total / 1e6);
        f.medianUs = pct(0.5);
        f.medianCpuUs = bench::percentile(cpuUs, 0.5);
        f.p99Us = pct(0.99);
        f.storedAtEnd = st.AlarmCollection.size();
        return f;
    };
    Result r;
    r.withTrimming = measure(true);
    // The intake alone: no trimming pass falls inside a measured alarm, nor
    // the removal of what the rows before archived.
    st.MaxAlarms = 0;
    st.MaxTestAlarms = 0;
    ArchivedFilesDeleter().WaitUntilAtMost(0);
    QCoreApplication::processEvents();
    r.intakeOnly = measure(false);
    return r;
}

void print(const char* what, const Figures& f)
{
    std::printf("%-14s stored %6d (%zu..%zu): %d alarms, %.0f alarms per second, time per alarm median %.0f us "
                "(processor %.0f us), p99 %.0f us, max %.0f us (processor %.0f us), most processor time of an alarm "
                "%.0f us, file system calls per alarm %.1f\n",
                what, f.stored, f.storedAtStart, f.storedAtEnd, f.measured, f.perSecond, f.medianUs, f.medianCpuUs,
                f.p99Us, f.maxUs, f.slowestCpuUs, f.maxCpuUs, f.callsPerAlarm);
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
                    trimmed ? "each one also archives one alarm" : "target at least 15000");
        if (last.stored != 5000)
            std::printf("%s, %s: alarms per second with 5000 stored / with %d stored: %.2f (target at most %s)\n",
                        name.c_str(), what, last.stored, at5000->perSecond / last.perSecond, trimmed ? "1.5" : "1.3");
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

// ---- alarms held on a full disk ----------------------------------------------
// The alarm files cannot be written (their folder is taken by a file, which
// refuses them as a full disk does): each alarm goes into the reserve for a
// full disk (made large enough for all of them) and is held. A row gives the
// time per alarm while 0, 1,000 and 50,000 are held (target: within 1.5 times
// the 0 row), beside alarms stored with room. The station keeps 52,000 alarms
// in every row (the station's own trimming archives the oldest as alarms
// come, its time counted with theirs; the loop turns between alarms), so the
// rows differ only in how many are held. Then there is room again and the
// system timer's ticks (every 100 ms) start the write-back of all that are
// held: its rate, the longest turn of the event loop it took, and the memory
// in use (the allocator's count) as they go.

constexpr int HeldRowAlarms = 1000;
constexpr size_t HeldRowsKept = 52000;

// Between two alarms the event loop turns, outside the time taken: the
// station's own trimming (its limit is the size kept) goes on with its
// slices and the files of what it archived are handed back.
void keepHeldRowsSize(Station&)
{
    QCoreApplication::processEvents();
}

// The bytes the allocator has handed out and not had back.
double memoryInUseMb()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1048576.0;
}

struct HeldRow {
    std::string what;
    size_t heldAtStart = 0;
    double perSecond = 0;
    double medianUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

HeldRow measureHeld(BenchStation& bench, const std::string& what)
{
    HeldRow row;
    row.what = what;
    row.heldAtStart = HeldBackCount();
    std::vector<double> us;
    double total = 0;
    for (int i = 0; i < HeldRowAlarms; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        bench.feed();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        total += us.back();
        keepHeldRowsSize(bench.st);
    }
    std::sort(us.begin(), us.end());
    row.perSecond = HeldRowAlarms / (total / 1e6);
    row.medianUs = us[us.size() / 2];
    row.p99Us = us[size_t(0.99 * double(us.size() - 1))];
    row.maxUs = us.back();
    std::printf("%-22s held at start %6zu, alarms kept %zu: %d alarms, %.0f alarms per second, time per alarm mean %.0f us, median "
                "%.0f us, p99 %.0f us, max %.0f us\n",
                row.what.c_str(), row.heldAtStart, bench.st.AlarmCollection.size(), HeldRowAlarms, row.perSecond, total / HeldRowAlarms, row.medianUs,
                row.p99Us, row.maxUs);
    std::fflush(stdout);
    return row;
}

void runHeld()
{
    std::printf("held on a full disk (objects 10000; the reserve for a full disk takes every one)\n");
    BenchStation bench(10000);
    Station& st = bench.st;
    st.MaxAlarms = 0;
    st.MaxTestAlarms = 0;
    OpenFullDiskReserve(int64_t(256) << 20);
    const auto fillStored = std::chrono::steady_clock::now();
    while (st.AlarmCollection.size() < HeldRowsKept)
        bench.feed();
    std::printf("filled to %zu alarms stored in %.1f s\n", st.AlarmCollection.size(), bench::secondsSince(fillStored));
    // From here the station trims to the size kept itself, as it does
    // after every new alarm: one alarm in four is a test alarm, counted
    // against its own limit.
    st.MaxAlarms = int32_t(HeldRowsKept * 3 / 4);
    st.MaxTestAlarms = int32_t(HeldRowsKept / 4);
    const HeldRow room = measureHeld(bench, "stored with room");

    const std::string events = bench.data + "Data/Events";
    RenameFile(events, events + ".aside");
    WriteFileAtomic(events, "not a folder");
    std::vector<HeldRow> rows;
    rows.push_back(measureHeld(bench, "held, 0 held"));
    rows.push_back(measureHeld(bench, "held, 1000 held"));
    const auto fill = std::chrono::steady_clock::now();
    while (HeldBackCount() < 50000) {
        bench.feed();
        keepHeldRowsSize(st);
    }
    std::printf("filled to %zu held in %.1f s\n", HeldBackCount(), bench::secondsSince(fill));
    rows.push_back(measureHeld(bench, "held, 50000 held"));
    for (const HeldRow& r : rows)
        std::printf("held: time per alarm with %zu held / with 0 held: %.2f (mean), %.2f (median) (target at most "
                    "1.5); / stored with room: %.2f (mean)\n",
                    r.heldAtStart, rows[0].perSecond / r.perSecond, r.medianUs / rows[0].medianUs,
                    room.perSecond / r.perSecond);

    // Room again: the alarm files' folder is back.
    DeleteFile(events);
    RenameFile(events + ".aside", events);
    const size_t held = HeldBackCount();
    const size_t filesBefore = ListFiles(events + "/", "A???????.EVE").size();
    std::printf("write-back of %zu held: memory in use %.1f MB before\n", held, memoryInUseMb());
    const auto start = std::chrono::steady_clock::now();
    double longestTurnMs = 0, longestTurnCpuMs = 0, mostTurnCpuMs = 0;
    // The station's own time of a turn: its processor time and its waits in
    // file calls (a file call's processor time counts in both), as the hold
    // watch splits a hold; the rest is a machine that did not run it.
    TimeFileCallsOfThisThread(true);
    double mostTurnOwnMs = 0, mostTurnOwnCpuMs = 0, mostTurnOwnFileMs = 0;
    size_t longestTurnAt = 0;  // how many were written before it
    size_t nextReport = held - 10000;
    // When the first tenth was written, and when the last tenth began: the
    // pace of each (target: the last at least half the first).
    const size_t tenth = std::max<size_t>(held / 10, 1);
    double firstTenthAt = -1, lastTenthFrom = -1;
    size_t firstTenthWritten = 0, lastTenthWrittenBefore = 0;
    auto lastTick = start - std::chrono::milliseconds(100);
    while (HeldBackCount() > 0 && bench::secondsSince(start) < 600) {
        const auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = threadCpuUs();
        const int64_t fileNs0 = FileCallTimeNs();
        const size_t writtenBefore = held - HeldBackCount();
        // The system timer ticks every 100 ms; the loop turns in between.
        if (t0 - lastTick >= std::chrono::milliseconds(100)) {
            lastTick = t0;
            WriteHeldBackFiles(100);
        }
        QCoreApplication::processEvents();
        const double turnMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const double turnCpuMs = (threadCpuUs() - cpu0) / 1000;
        if (turnMs > longestTurnMs) {
            longestTurnMs = turnMs;
            longestTurnCpuMs = turnCpuMs;
            longestTurnAt = writtenBefore;
        }
        mostTurnCpuMs = std::max(mostTurnCpuMs, turnCpuMs);
        const double turnFileMs = double(FileCallTimeNs() - fileNs0) / 1e6;
        if (const double own = std::min(turnMs, turnCpuMs + turnFileMs); own > mostTurnOwnMs) {
            mostTurnOwnMs = own;
            mostTurnOwnCpuMs = turnCpuMs;
            mostTurnOwnFileMs = turnFileMs;
        }
        const size_t writtenNow = held - HeldBackCount();
        if (firstTenthAt < 0 && writtenNow >= tenth) {
            firstTenthAt = bench::secondsSince(start);
            firstTenthWritten = writtenNow;
        }
        if (lastTenthFrom < 0 && writtenNow >= held - tenth) {
            lastTenthFrom = bench::secondsSince(start);
            lastTenthWrittenBefore = writtenNow;
        }
        if (HeldBackCount() <= nextReport || HeldBackCount() == 0) {
            std::printf("  %6zu written after %5.2f s: %7.0f per second, memory in use %.1f MB\n",
                        held - HeldBackCount(), bench::secondsSince(start),
                        double(held - HeldBackCount()) / bench::secondsSince(start), memoryInUseMb());
            std::fflush(stdout);
            nextReport = HeldBackCount() > 10000 ? HeldBackCount() - 10000 : 0;
        }
    }
    const double seconds = bench::secondsSince(start);
    const size_t files = ListFiles(events + "/", "A???????.EVE").size() - filesBefore;
    std::printf("held: write-back of %zu held: %.2f s, %.0f per second, longest turn of the loop %.1f ms (processor "
                "%.1f ms, after %zu written), most processor time of a turn %.1f ms, %zu files written, %zu left held, memory in use "
                "%.1f MB after\n",
                held, seconds, double(held - HeldBackCount()) / seconds, longestTurnMs, longestTurnCpuMs,
                longestTurnAt, mostTurnCpuMs, files, HeldBackCount(), memoryInUseMb());
    if (firstTenthAt > 0 && lastTenthFrom >= 0 && seconds > lastTenthFrom) {
        const double first = double(firstTenthWritten) / firstTenthAt;
        const double last = double(held - lastTenthWrittenBefore) / (seconds - lastTenthFrom);
        std::printf("held: write-back pace: first tenth %.0f per second, last tenth %.0f per second: %.2f of the "
                    "first (target at least 0.5); longest turn of the station's own time %.1f ms (target < 50: "
                    "%.1f ms on the processor, %.1f ms in file calls)\n",
                    first, last, last / first, mostTurnOwnMs, mostTurnOwnCpuMs, mostTurnOwnFileMs);
    }
    TimeFileCallsOfThisThread(false);
    std::fflush(stdout);
}

// A station started on an empty data folder: Data/Events made by it and
// loaded at once, then alarms taken in from the empty store up.
void runEmpty()
{
    constexpr int alarms = 10000;
    BenchStation bench(1000);
    Station& st = bench.st;
    st.MaxAlarms = 0;
    st.MaxTestAlarms = 0;
    QDir(QString::fromStdString(bench.data + "Data/Events")).removeRecursively();
    const uint64_t calls0 = FileSystemCallsMade();
    MakeDir(bench.data + "Data/Events");
    LoadEventStore();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < alarms; ++i) {
        bench.feed();
        QCoreApplication::processEvents();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("empty: a station started on an empty data folder took in %d alarms (%zu stored): %.1f file system "
                "calls per alarm over the whole run, %.0f alarms a second\n",
                alarms, st.AlarmCollection.size(), double(FileSystemCallsMade() - calls0) / alarms, alarms / seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "empty") {
        runEmpty();
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "held") {
        runHeld();
        return 0;
    }
    if (const QString beside = qEnvironmentVariable("ORVANE_BENCH_BESIDE"); !beside.isEmpty()) {
        QStringList arguments;
        std::vector<int> sizes;
        for (int i = 1; i < argc; ++i) {
            arguments << QString::fromLocal8Bit(argv[i]);
            if (i >= 2)
                sizes.push_back(std::max(1, std::atoi(argv[i])));
        }
        if (arguments.isEmpty())
            arguments << "100000";
        if (sizes.empty()) {
            sizes = {5000, 50000};
            arguments << "5000" << "50000";
        }
        bench::runBeside(beside, arguments, sizes);
        return 0;
    }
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
    runHeld();
    return 0;
}
