#pragma once
// Rows of bench_longjobs about the note of events that come during a start's
// load (Data/Arrivals.Noted) as the start finds it:
//   notebound   a note an earlier run left at its bound (100,000 events
//               waiting or 16 MB, whichever comes first) on a small store whose load is held
//               (ORVANE_TEST_HOLD_LOAD) for 3 s: the first ACK after the
//               program's start (target < 2 s), the resident memory then and
//               the most it had by the end of the held load, against the same
//               start without a note (target: less than 100 MB above it)
//   notesparse  the same with a sparse note of 2 GiB (holes only)
//   noteplay1m  the start on the store of start1m (1,000,000 alarm files,
//               BENCH_START_FOLDER as there) while every record the receiver
//               sends during it is a Contact ID alarm (every 20 ms): each is
//               noted, then played after the load; the longest turn of the
//               play-back by the watch (bound 10 ms), split into the
//               station's own time (processor and file calls) and waiting
//               (target: own time < 50 ms)
#include "LongJobsSupport.h"
#include "StartRows.h"

#include "alarms/intake/ArrivalRecord.h"

#include <sys/stat.h>

namespace {

// The machine's load over the last 1, 5 and 15 minutes, as uptime says it.
inline std::string loadAverage()
{
    std::string text;
    ReadWholeFile("/proc/loadavg", text);
    const size_t third = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
    return text.substr(0, third);
}

// A note of records not yet presented at its bound, as an earlier run
// leaves it.
inline void writeNoteAtItsBound(const std::string& path)
{
    constexpr size_t events = 100000;
    constexpr size_t bytes = size_t(16) << 20;
    std::string note;
    note.reserve(bytes);
    for (size_t i = 0; i < events; ++i) {
        ArrivalRecord r;
        r.Sequence = uint64_t(i + 1);
        r.Arrived = Now() - 0.01;
        r.Args.AlarmTime = r.Arrived;
        r.Args.ProtocolType = "Contact ID";
        const std::string record = contactIdRecord(100000 + int(i) % kObjects, int(i));
        r.Args.DefaultAlarmCode = record.substr(5, 16);
        r.Args.RawAlarmCode = record;
        r.Args.TranslationNumberToUse = 12;
        r.HasPort = true;
        r.PortName = "SurGard";
        const std::string noted = NoteRecordOf(EncodeArrivalBody(r));
        if (note.size() + noted.size() > bytes)
            break;
        note += noted;
    }
    writeFile(path, note);
}

struct HeldStart {
    bool started = false;
    double firstAck = -1;
    long kbAtFirstAck = 0;
    long mostKb = 0;
    size_t noteBytes = 0;
};

// The small store started with its load held for 3 s; what makes the note
// runs first.
inline HeldStart heldStart(const std::function<void(const std::string& notePath)>& makeNote)
{
    HeldStart h;
    Run run;
    writeAlarms(run.data, 100, 0.5);
    const std::string note = run.data + "Data/Arrivals.Noted";
    if (makeNote)
        makeNote(note);
    struct stat st {};
    h.noteBytes = ::stat(note.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
    const std::string release = run.data + "release";
    run.extraEnv["ORVANE_TEST_HOLD_LOAD"] = QString::fromStdString("0:" + release);
    const auto began = Clock::now();
    if (!run.start(""))
        return h;
    h.started = true;
    h.firstAck = secondsSince(began);
    h.kbAtFirstAck = memoryKb(run.station.processId());
    run.pace([&] { return secondsSince(began) >= 3; }, 10);
    h.mostKb = memoryKb(run.station.processId(), "VmHWM:");
    run.stopMs();
    return h;
}

inline void noteStartRow(const char* name, const std::function<void(const std::string&)>& makeNote)
{
    const HeldStart without = heldStart({});
    const HeldStart with = heldStart(makeNote);
    if (!without.started || !with.started) {
        std::printf("%s: the station did not answer\n", name);
        return;
    }
    std::printf("%s: a note of %zu bytes (load average %s): the first ACK %.2f s after the program's start (target < 2; %.2f s "
                "without a note); resident memory %ld kB at the first ACK, at most %ld kB in the held load: "
                "%ld kB above the same start without a note (%ld kB, at most %ld kB; target < 102400)\n",
                name, with.noteBytes, loadAverage().c_str(), with.firstAck, without.firstAck, with.kbAtFirstAck, with.mostKb,
                with.mostKb - without.mostKb, without.kbAtFirstAck, without.mostKb);
    std::fflush(stdout);
}

inline void notePlayRow()
{
    StartFolder folder;
    const std::string& data = folder.data;
    if (!folder.written)
        writeStartStore(data, 1000000, keepWaitingSiaRecord(data));
    Run run(data);
    run.holdBoundMs = 10;
    const StartFigures f = measureStart(run, startLimits(1000000, 0), 1);
    if (!f.started) {
        std::printf("noteplay1m: the station did not answer (exit code %d)\n", run.station.exitCode());
        return;
    }
    run.stopMs();
    std::vector<std::string> playing;
    for (const std::string& h : f.holds)
        if (h.find("job presenting the events noted during the load") != std::string::npos)
            playing.push_back(h);
    std::printf("noteplay1m (load average %s): 1000000 alarm files; %zu alarms sent during the start (each noted, then played); the "
                "start over %.2f s after the first ACK; the longest wait of a record %.0f ms\n",
                loadAverage().c_str(), f.records, f.length, f.longestWait);
    std::printf("  the play-back's turns past 10 ms: %zu\n", playing.size());
    printLongestTurn(playing);
    printHolds("play-back", playing);
    std::printf("  every turn of the start past 10 ms:\n");
    printLongestTurn(f.holds);
    std::fflush(stdout);
}

inline void runNoteRows(const std::function<bool(const std::string&)>& asked)
{
    if (asked("notebound"))
        noteStartRow("notebound", [](const std::string& path) { writeNoteAtItsBound(path); });
    if (asked("notesparse"))
        noteStartRow("notesparse", [](const std::string& path) {
            writeFile(path, "");
            if (::truncate(path.c_str(), off_t(2) << 30) != 0)
                std::printf("notesparse: the sparse note could not be made\n");
        });
    if (asked("noteplay1m"))
        notePlayRow();
}

} // namespace
