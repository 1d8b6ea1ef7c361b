// The server station under its client stations: the real orvane program runs
// headless as a network server on a data folder with 10,000 stored alarms
// and 10 translations of 3,000 objects each, fed by a text receiver port on
// loopback. Client stations are station-protocol connections of this program.
//
// Prints, with their targets:
//   1. the time from asking to having the full initial data (translation tree
//      and translations) and all events, for one client (target < 300 ms);
//   2. eight clients joining at once (version, main settings, initial data,
//      all events) until all have everything (target < 5 s);
//   3. at 50 new alarms a second, the time from a telegram to its NEWEVENT
//      at each of eight clients, 99th percentile (target < 50 ms);
//   4. the same with one of the eight connected but never reading: the other
//      seven's figure, and the server's memory; then that client keeps asking
//      for all events without reading (its requests wait until it reads), and
//      the server's peak memory shows the bound;
//   5. one client station's full join, made by this program's own client
//      code as a client's start-up makes it (connect, protocol version, main
//      settings, translation tree and translations, all alarms into both
//      alarm lists): the time from connect to filled lists (target < 2 s)
//      and the longest wait of a single request (target: at most half of
//      NetworkTimeout).
//   6. a Sur-Gard receiver's records, 20 a second, each sent when the one
//      before was acknowledged: the time from a record to its ACK, median
//      and 99th percentile, first with no login under way, then while one
//      client station sends valid logins of a user with a full-strength
//      password hash as fast as the server answers them, then while eight
//      client stations from eight addresses do so (each address has its own
//      burst, so the password worker is busy for seconds) (target p99 <
//      50 ms); and how many of those logins were answered.
//   7. on a second server with 100,000 objects (10 translations of 10,000),
//      20,000 stored alarms and maps of 40 MB, 5 MB and a folder of 3,000,
//      the slowest of a Sur-Gard receiver's acknowledgements (and the 99th
//      percentile) while clients ask much of it (target: slowest < 100 ms):
//      a client without a login reading the 40 MB map again and again, the
//      same map read by a client that takes 1 MB a second (and the server's
//      memory meanwhile), eight clients reading the 5 MB map again and
//      again, file lists of the 3,000 maps with long patterns, a logged-in
//      client closing 5,000 alarms in one message and then archiving them,
//      eight clients asking for the initial data (100,000 objects) and eight
//      for all alarms (20,000) again and again; and how long a stop takes
//      right after a client sent 20,000 alarm closes in one message;
//   8. the bytes the system log grows by during 10 s of one admitted address
//      connecting and closing in a loop (station network and paging link by
//      turns), and during 10 s of refused connections from 2,000 addresses
//      (target < 100 KB each);
//   9. on a third server with a folder of 10,000 maps, the slowest of a
//      Sur-Gard receiver's acknowledgements while eight clients list that
//      folder again and again (target: slowest < 100 ms).
//  12. a start with a GSM modem that never answers listed ahead of a
//      Sur-Gard port: the time from the program's start to the ACK of the
//      receiver's first heartbeat, without and with the modem (target
//      < 2 s).
//  13. the operators' record and the outsiders' lines, on a server of their
//      own: a logged-in client closes 1,000 alarms in one message while
//      2,000 addresses send the text receiver datagrams it refuses for the
//      given seconds: the closing lines written (target: all 1,000) and what
//      the flood grew the log by (target < 200 KB in 10 s); then an HTTP
//      event queue answers every poll with "ERROR:" and 1 MiB of text for
//      the given seconds: what the log grew by (target < 20 KB) and the
//      longest turn of the station's loop its hold watch saw (target
//      < 50 ms).
//  14. a receiver port taken over again and again by a newer connection
//      (Sur-Gard, SOS Access v4): a sender one record at a time, and every
//      0.3-1.0 s a newer connection with 200 records in one write: the
//      records answered and not stored (target 0) and the answers on a
//      connection that did not send their record (target 0).
//
// Usage: bench_network [seconds of alarms per phase] (default 10) ["scans":
// step 9 alone; "record": step 13 alone]; "bench_network silent-modem":
// step 12 alone; "bench_network takeover": step 14 alone; "bench_network record-rows": the operators' login under a
// flood of wrong logins and the log without a paging system alone. The data
// folder is made under TMPDIR; the station writes
// every alarm's file before its next alarm, so a disk that other programs
// keep busy shows in the figures (TMPDIR=/dev/shm leaves the disk out).
//
// The steps stand in their own files by what they measure.
#include "ClientStationRows.h"
#include "ModemRows.h"
#include "NetworkSupport.h"
#include "OutsiderRows.h"
#include "RecordRows.h"
#include "ServerLoadRows.h"
#include "TakeoverRows.h"
#include "WaitingSiaRows.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <string>
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString program = builtProgram();
    if (program.isEmpty())
        return 1;
    if (argc > 2 && std::string(argv[2]) == "scans")
        return eightScansOfTenThousandMaps(program, seconds);
    // "bench_network waiting-sia": only the row of the waiting SIA records.
    if (argc > 1 && std::string(argv[1]) == "waiting-sia")
        return waitingSiaRecords(program);
    // "bench_network silent-modem": only the row of the start with a silent modem.
    if (argc > 1 && std::string(argv[1]) == "silent-modem")
        return silentModemStart(program);
    // "bench_network takeover": only the rows of the takeovers.
    if (argc > 1 && std::string(argv[1]) == "takeover")
        return takeoverRows(program);
    // "bench_network record-rows": only the login and paging rows.
    if (argc > 1 && std::string(argv[1]) == "record-rows")
        return networkRecordRows(program);
    // "bench_network [seconds] record": only step 13.
    if (argc > 2 && std::string(argv[2]) == "record")
        return recordAndOutsiders(program, seconds);
    const int clients = serverUnderClients(program, seconds);
    if (clients < 0)
        return 1;
    const int more = requestsAndFloods(program, seconds);
    const int scans = eightScansOfTenThousandMaps(program, seconds);
    const int waiting = waitingSiaRecords(program);
    const int outside = outsideInputLog(program, seconds);
    const int record = recordAndOutsiders(program, seconds);
    const int modem = silentModemStart(program);
    const int takeover = takeoverRows(program);
    return clients == 0 && more == 0 && scans == 0 && waiting == 0 && outside == 0 && record == 0 && modem == 0 &&
                   takeover == 0
               ? 0
               : 1;
}
