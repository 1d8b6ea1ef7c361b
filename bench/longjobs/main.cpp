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
//   dropfile1m  a drop file of 1,000,000 lines (60 MB)
//   alivetests  100,000 objects whose alive tests expire in one pass
//   purge       the day timer's purge of 8,000 aged alarms
//   purge200k   the same of 100,000 aged alarms spread over a list of 200,000
//   purge1m     the same of 100,000 aged alarms, every tenth of 1,000,000,
//               closed; purge1mnew the same New (never passed to the paging
//               link), purge1mcommented the same commented by an operator,
//               purge1mblock the same New in one block: the purge's
//               longest turn and the slowest ACK from the end of the start
//               to the purge's end, beside ORVANE_BENCH_BESIDE's program
//               (StoreRows.h)
//   import      a service-mode import of 100,000 lines
//   import1m    a service-mode import of 1,000,000 lines (100,000 objects)
//   text10k     a text-format TCP port receives 10,000 messages in one write
//   text100k    the same with 100,000 messages
//   text1m      the same with 1,000,000 messages (the pace a drop file's
//               lines are set against)
//   udp3500     a text-format UDP port receives one datagram of 3,500 messages
//   udp20k      the same port receives 20,000 datagrams of one message each,
//               as fast as the sender can send them
//   held5k      5,000 Sur-Gard records in one write whose events are held as
//               reset events for alarms that never come
//   heldout5k   the time-outs of those 5,000 held events, all at once
//   siawait4k   4,000 Sur-Gard SIA records waiting for their text block
//               (within the bound of waiting records), released together by
//               their time-out
//   siawait50k  50,000 such records: as many as the bound allows wait, the
//               others are raised as they come
//   reload100k  a translation reload at 100,000 objects (one name changed)
//   reload1m    the same at 1,000,000 objects
//   initialdata1m  eight client stations asking INITIALDATA at once at
//               1,000,000 objects
//   allevents1m two client stations asking ALLEVENTS at once at 1,000,000
//               stored alarms, after the start's load
//   supervise1m the supervision passes over 1,000,000 objects whose alive
//               tests do not expire, for 20 s (a pass a second)
//   stop1m      1,000,000 objects with their state kept, a few seconds of
//               steady work (the stop is the job)
//   stop200k    200,000 alarms in memory, loaded at the start (the stop is
//               the job; stored counts the alarm files left after it)
//   flood1m     a text-format TCP port receives 1,000,000 messages in one
//               write at a limit of 200,000 alarms; prints the alarm files
//               on disk 5 s after the flood, then the stop
//   steady      one alarm a second at 100,000 objects with alive tests, for
//               60 s (every 50th record is a Contact ID alarm)
//   stopheld50k 50,000 text messages held on a full disk (in the reserve for
//               a full disk), room made again, and SIGTERM while they are
//               written back; prints the stop and, after the next start,
//               the alarm files written
//   load210k    a start on 210,000 alarm files as a flood past a limit of
//               200,000 leaves them (LoadRows.h)
//   note1m      20 text lines of 1 MiB that come during a start's load: the
//               note's bytes for a line against its alarm file (LoadRows.h)
//   line900k, mail900k, daytick200k  long input: a long line, long mails
//               and the day timer's tick over a large store
//               (LongInputRows.h)
//   trimflood100k  100,000 text lines at full speed into a limit of 5,000:
//               the most files in Data/Events while they come (TrimRows.h)
//   trimacks100k  that flood beside a Sur-Gard receiver's records at 16, 4
//               and 1 removers and without trimming: the ACKs, the files
//               and what the loop's thread waited on (TrimAckRows.h)
//   siawait200k, siawait1m  waiting SIA records during a start on 200,000
//               and 1,000,000 alarm files: their longest wait (StartRows.h)
//   start10k, start210k, start1m, start210kover, start1mover,
//   startstop210k, startstop1m the whole start on 10,000, 210,000 and
//               1,000,000 alarm files with a waiting SIA record: the time to
//               the ports' opening, the longest wait of a record from the
//               first ACK to the start's end, the longest turn of each step,
//               and SIGTERM within the start and at each of its steps
//               (StartRows.h)
//   paging200k, paging1m, paging1monce  the paging link's delayed sends
//               over 200,000 and 1,000,000 stored alarms not yet passed to
//               it, with and without retries (PagingRows.h)
//   notebound, notesparse, noteplay1m  the note of events that come
//               during the load as a start finds it: at its bound, a sparse
//               file of 2 GiB, and its play-back at 1,000,000 alarm files
//               (NoteRows.h)
//   http10m     an HTTP event queue whose backlog is one answer of 10 MB;
//               prints the polls that asked for it, the bytes the queue
//               sent against the answer's size, and the longest turn
//
// Each row prints how long the job ran, the slowest and the 99th-percentile
// time from record to ACK while it ran, how many of the row's inputs became
// alarms (where the row counts them), and, from a second run on a fresh data
// folder, the time from SIGTERM (sent while the job runs) to the program's
// exit. Under each row stand the holds the station's watch reported (turns
// of its event loop longer than 50 ms, with what ran), for the job and for
// the stop, the job's longest turn split into the time on the processor,
// in the station's own file calls and waiting to run, and, for a row whose
// inputs each become an alarm, how many became alarms a second. The steady
// row prints instead the bytes the station wrote (write calls,
// /proc/<pid>/io wchar, the receiver's ACK bytes included) a minute and its
// share of one CPU. Targets: slowest ACK under 100 ms on a quiet machine,
// stop under 1 s, every input stored, at most 5 MB written a minute in the
// steady row, no turn with 50 ms of processor and file-call time together,
// a drop file's lines becoming alarms at least half as fast as the same
// number of text lines on a socket.
//
// ORVANE_BENCH_PROGRAM names another orvane program to run (an earlier
// build, for figures before a change); ORVANE_BENCH_BESIDE one whose
// figures the trimflood100k and purge1m rows print after their own, in the
// same run.
// BENCH_NO_STOP=1 leaves out the rows' second run (the stop).
//
// Usage: bench_longjobs [row ...] (default: every row)
//
// The rows stand in their own files by what they measure; the list below
// names them in the order they run.
#include "ClientRows.h"
#include "HttpRows.h"
#include "IntakeRows.h"
#include "LoadRows.h"
#include "LongInputRows.h"
#include "LongJobsSupport.h"
#include "ObjectRows.h"
#include "PagingRows.h"
#include "StartRows.h"
#include "StopRows.h"
#include "MillionStopRows.h"
#include "NoteRows.h"
#include "StoreRows.h"
#include "TrimAckRows.h"
#include "TrimRows.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The rows measured alike (a job beside the receiver's records), in the
// order they run.
std::vector<Row> rows()
{
    std::vector<Row> all;
    addWildcardRow(all);
    addSiaRow(all);
    addDropFileRows(all);
    addAliveTestRow(all);
    addPurgeRow(all);
    addImportRows(all);
    addTextRows(all);
    addUdpRows(all);
    addHeldRows(all);
    addWaitingSiaRows(all);
    addReloadRows(all);
    addInitialDataRow(all);
    addSupervisionRow(all);
    addStopRow(all);
    addLongLineRow(all);
    addLongMailRow(all);
    return all;
}

// The rows that print figures of their own, run after those above.
const std::vector<std::pair<const char*, void (*)()>>& ownRows()
{
    static const std::vector<std::pair<const char*, void (*)()>> all{
        {"steady", steadyRow},
        {"stop200k", stopStoreRow},
        {"flood1m", floodRow},
        {"stopheld50k", heldStopRow},
        {"http10m", httpRow},
        {"trimstop1m", [] { trimFloodRow(false); }},
        {"trimkill1m", [] { trimFloodRow(true); }},
        {"trimfull", fullDiskPastLimitRow},
        {"trimflood100k", trimFloodAtFullSpeedRow},
        {"trimacks100k", trimAcksRow},
        {"trimload2k", trimAtTheLoadRow},
        {"http10mstop", [] { httpStopRestartRow(0); httpStopRestartRow(256 * 1024); }},
        {"text900k", longTextMemoryRow},
        {"load210k", loadRow},
        {"note1m", noteRow},
        {"daytick200k", dayTickRow},
        {"purge1m", [] { ownAndBeside([] { purgeMillionRun("purge1m", Closed, Aged::Scattered); }); }},
        {"purge1mnew", [] { ownAndBeside([] { purgeMillionRun("purge1mnew", New, Aged::Scattered); }); }},
        {"purge1mcommented",
         [] { ownAndBeside([] { purgeMillionRun("purge1mcommented", Commented, Aged::Scattered); }); }},
        {"purge1mblock", [] { ownAndBeside([] { purgeMillionRun("purge1mblock", New, Aged::Block); }); }},
        {"paging200k", [] { pagingPassRow("paging200k", 200000); }},
        {"paging1m", [] { pagingPassRow("paging1m", 1000000); }},
        {"paging1monce", [] { pagingPassRow("paging1monce", 1000000, false); }},
    };
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (program().isEmpty())
        return 1;
    std::vector<std::string> wanted(argv + 1, argv + argc);
    auto asked = [&](const std::string& name) {
        return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
    };
    std::printf("%-11s %8s %14s %12s %9s %15s\n", "row", "job s", "slowest ACK ms", "p99 ACK ms", "stop ms",
                "stored");
    std::fflush(stdout);
    for (const Row& row : rows())
        if (asked(row.name))
            printRow(row.name, measure(row), row.cap);
    for (const auto& [name, run] : ownRows())
        if (asked(name))
            run();
    runStopRows(asked);
    runStartRows(asked);
    runNoteRows(asked);
    return 0;
}
