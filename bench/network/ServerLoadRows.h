/*
 * Measures how long a Sur-Gard receiver waits for its ACKs while client stations load the same
 * server, then how the system log grows under short connections and how long a stop takes with
 * much work pending. Rows share one pattern: receiverRecords sends the records and times them, and
 * calls a function that keeps the clients asking meanwhile. Clients are dropped and the server is
 * given a moment before the next row, so that loads do not overlap. The two functions use a
 * station and a data folder of their own each, and figures are printed, not judged.
 */
#pragma once
// A receiver's ACKs while clients ask much of a server (large maps, long
// file lists, many closes, initial data and all alarms again and again),
// and the system log under connections that come and go.
#include "NetworkSupport.h"

namespace {

// Phases 7 and 8, on a server of their own.
int requestsAndFloods(const QString& program, int seconds)
{
    // Some row titles below spell out 3,000, 20,000 and 100,000 as text, so change them along with
    // these constants.
    constexpr int kBigObjects = 10000;
    constexpr int kBigAlarms = 20000;
    constexpr int kMaps = 3000;
    // Declared before the station and so destroyed after it: the folder is removed when the
    // process is gone.
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 networkPort = freeTcpPort();
    const quint16 textPort = freeUdpPort();
    const quint16 surGardPort = freeTcpPort();
    const quint16 pagingPort = freeTcpPort();
    std::printf("\nbuilding a second data folder: %d stored alarms, %d translations of %d objects, maps of 40 MB "
                "and 5 MB and %d more\n",
                kBigAlarms, kTranslations, kBigObjects, kMaps);
    std::fflush(stdout);
    buildDataFolder(data, networkPort, textPort, surGardPort, kBigObjects, kBigAlarms, pagingPort);
    std::string map(size_t(40) << 20, '\0');
    // Fills the map with changing bytes in place of one long run of zeros. The cast keeps the low
    // 8 bits after the shift: i = 1 gives 0x9E, i = 2 gives 0x3C.
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = char((i * 2654435761u) >> 24);
    writeFile(data + "Maps/Large.bmp", map);
    writeFile(data + "Maps/Five.bmp", map.substr(0, size_t(5) << 20));
    // The floor number makes the names unique, the wing just repeats: 15 gives wing 1, floor 15.
    // The sync after the loop writes the files out now, so that this does not fall into the
    // measured time.
    for (int i = 0; i < kMaps; ++i)
        writeFile(data + "Maps/Many/Plan of the care home, wing " + std::to_string(i % 7) + ", floor " +
                      std::to_string(i) + ".bmp",
                  "BM small plan");
    ::sync();

    // Started once all alarms are loaded.
    QProcess station;
    // A minute is allowed here, against 10 s for the small folder of phase 9, because of the
    // 20,000 alarms.
    if (!startServingStation(station, program, dataDir.path(), networkPort, "second", 60000))
        return 1;
    std::printf("7. a Sur-Gard receiver's records, one every 50 ms, each waiting for its ACK, for %d s each, "
                "while:\n",
                seconds);
    // The first alarm after a start also pays for the first look into the
    // folder of 20,000 alarm files; it is shown on its own.
    printSlowest("the first second after the start", receiverRecords(surGardPort, 1, [] {}));
    // The row to compare the others with: same server, same folder, no clients.
    printSlowest("nothing else happens", receiverRecords(surGardPort, seconds, [] {}));

    // Runs one row with the given clients and empties the vector. The answers must be summed
    // before clear() destroys the clients; the 500 ms after it let the server deal with the closed
    // connections before the next row.
    const auto underRepeaters = [&](const char* title, std::vector<std::unique_ptr<Repeater>>& clients) {
        const std::vector<double> acks = receiverRecords(surGardPort, seconds, [&] {
            for (auto& c : clients)
                c->keepComing();
        });
        int answers = 0;
        for (const auto& c : clients)
            answers += c->answers;
        printSlowest(title, acks);
        std::printf("      %d answers\n", answers);
        clients.clear();
        pump([] { return false; }, 500);
    };
    const std::string largeMap = EncodeString16("Maps\\Large.bmp");
    {
        std::vector<std::unique_ptr<Repeater>> c;
        c.push_back(std::make_unique<Repeater>(networkPort, StationMessage::READBINARYFILE, largeMap,
                                               StationMessage::READBINARYFILE));
        underRepeaters("a client without a login reads the 40 MB map again and again", c);
    }
    {
        std::vector<std::unique_ptr<Repeater>> c;
        // 64 KiB every 62 ms come to 1,057,032 bytes a second, the 1 MB a second of the title.
        c.push_back(std::make_unique<Repeater>(networkPort, StationMessage::READBINARYFILE, largeMap,
                                               StationMessage::READBINARYFILE, "127.0.0.1", 64 << 10, 62));
        // This row does not use underRepeaters, because the bytes taken and the memory have to be
        // read while the slow client is still connected.
        const long before = memoryKb(station.processId());
        // Refers into c, so it must not be used after c.clear() below.
        Repeater& slow = *c.back();
        const std::vector<double> acks = receiverRecords(surGardPort, seconds, [&] { slow.keepComing(); });
        printSlowest("the 40 MB map read by a client that takes 1 MB a second", acks);
        std::printf("      %.1f MB taken; server resident memory %ld kB before, %ld kB after\n",
                    double(slow.bytes) / 1048576.0, before, memoryKb(station.processId()));
        c.clear();
        pump([] { return false; }, 500);
    }
    {
        std::vector<std::unique_ptr<Repeater>> c;
        for (int i = 0; i < kClients; ++i)
            c.push_back(std::make_unique<Repeater>(networkPort, StationMessage::READBINARYFILE,
                                                   EncodeString16("Maps\\Five.bmp"), StationMessage::READBINARYFILE,
                                                   QString("127.0.0.%1").arg(2 + i)));
        underRepeaters("eight clients read the 5 MB map again and again", c);
    }
    {
        // The folder part has 10 characters; 120 times "*?" bring it to 250 and "*.bmp" to 255.
        // With ? standing for one character, a match needs at least 120 before the ending, while
        // the names have 45 at most in all. So a matcher has to find out for each map that nothing
        // fits, which is the costly case.
        std::string pattern = "Maps\\Many\\";
        while (pattern.size() < 250)
            pattern += "*?";
        pattern += "*.bmp";
        std::vector<std::unique_ptr<Repeater>> c;
        c.push_back(std::make_unique<Repeater>(networkPort, StationMessage::SCANFORFILES, EncodeString16(pattern),
                                               StationMessage::SCANFORFILES));
        underRepeaters("a client lists the 3,000 maps with a long pattern again and again", c);
    }
    {
        // The answer to INITIALDATA is many frames, so the type to wait for is the closing
        // CLOSEPENDING and not the type of the request, as it is with the maps and file lists.
        std::vector<std::unique_ptr<Repeater>> c;
        for (int i = 0; i < kClients; ++i)
            c.push_back(std::make_unique<Repeater>(networkPort, StationMessage::INITIALDATA, std::string(),
                                                   StationMessage::CLOSEPENDING, QString("127.0.0.%1").arg(2 + i)));
        underRepeaters("eight clients ask for the initial data (100,000 objects) again and again", c);
    }
    {
        std::vector<std::unique_ptr<Repeater>> c;
        for (int i = 0; i < kClients; ++i)
            c.push_back(std::make_unique<Repeater>(networkPort, StationMessage::ALLEVENTS, std::string(),
                                                   StationMessage::CLOSEPENDING, QString("127.0.0.%1").arg(2 + i)));
        underRepeaters("eight clients ask for all alarms (20,000) again and again", c);
    }

    // A logged-in operator's station closes 5,000 alarms in one message,
    // then archives them in one more.
    {
        // One connection serves both passes, since the login belongs to it.
        WireClient op(networkPort);
        op.send(EncodeFrame(StationMessage::LOGIN, EncodeString16("bench") + EncodeString16("bench")));
        op.until(StationMessage::LOGIN);
        op.send(EncodeFrame(StationMessage::ALLEVENTS, {}));
        // Holds copies of the payloads as they came. Both batches are made from them with just the
        // status replaced, so the second does not wait for the server's answers to the first.
        std::vector<std::string> open;
        for (const FrameCutter::Frame& f : op.until(StationMessage::CLOSEPENDING))
            if (f.Type == StationMessage::INITIALEVENT && open.size() < 5000 &&
                (uint8_t(f.Payload[6]) << 8 | uint8_t(f.Payload[7])) == New)
                open.push_back(f.Payload);
        // The order matters: the alarms are closed first and archived after that.
        for (const int16_t status : {int16_t(Closed), int16_t(Deleted)}) {
            std::string batch;
            for (const std::string& record : open)
                batch += EncodeFrame(StationMessage::OLDEVENT, withStatus(record, status));
            // The callback runs again and again during the row, and the flag lets the batch out
            // once. Sending from in there puts it among the records being timed and not before
            // them.
            bool sent = false;
            const std::vector<double> acks = receiverRecords(surGardPort, seconds, [&] {
                if (!sent) {
                    sent = true;
                    op.send(batch);
                }
                // Reads the server's answers to the batch, so that they do not pile up on the
                // connection.
                op.drain();
            });
            char title[120];
            std::snprintf(title, sizeof title, "a logged-in client %s %zu alarms in one message",
                          status == Closed ? "closes" : "archives", open.size());
            printSlowest(title, acks);
        }
    }
    std::fflush(stdout);

    // 8. The log while hosts connect and close.
    const auto logGrowth = [&](const std::function<void()>& flood) {
        const uint64_t before = logBytes(data);
        QElapsedTimer run;
        run.start();
        int connections = 0;
        while (run.elapsed() < seconds * 1000) {
            flood();
            ++connections;
            if (connections % 50 == 0)
                pump([] { return false; }, 0);
        }
        // The counts of the last second come once it is over.
        pump([] { return false; }, 2500);
        return std::make_pair(connections, logBytes(data) - before);
    };
    std::printf("\n8. the system log while hosts connect (target < 100 KB each):\n");
    int turn = 0;
    // turn is raised first, so odd calls go to the station network and even ones to the paging
    // link, beginning with the network.
    const auto loop = logGrowth([&] { connectAndClose("127.0.0.1", ++turn % 2 ? networkPort : pagingPort); });
    std::printf("    one admitted address connects and closes for %d s (%d connections, station network and paging "
                "link by turns): the log grew by %.1f KB\n",
                seconds, loop.first, double(loop.second) / 1024);
    // Kept outside the lambda so that the addresses go on from call to call and start over after
    // 2,000.
    int address = 0;
    const auto refused = logGrowth([&] {
        char from[32];
        std::snprintf(from, sizeof from, "127.0.%d.%d", 10 + address / 250, 1 + address % 250);
        address = (address + 1) % 2000;
        connectAndClose(from, networkPort);
    });
    std::printf("    2,000 addresses not admitted connect by turns for %d s (%d connections): the log grew by %.1f "
                "KB\n",
                seconds, refused.first, double(refused.second) / 1024);
    std::fflush(stdout);

    // A stop right after 20,000 changes came in one message.
    {
        WireClient op(networkPort);
        op.send(EncodeFrame(StationMessage::LOGIN, EncodeString16("bench") + EncodeString16("bench")));
        op.until(StationMessage::LOGIN);
        op.send(EncodeFrame(StationMessage::ALLEVENTS, {}));
        std::string batch;
        int changes = 0;
        for (const FrameCutter::Frame& f : op.until(StationMessage::CLOSEPENDING))
            if (f.Type == StationMessage::INITIALEVENT) {
                // An alarm gets two changes, first Commented and then Closed, so the limit of
                // 20,000 is reached after 10,000 alarms. With fewer alarms the batch is smaller,
                // and the printed number is the real one.
                for (int k = 0; k < 2 && changes < 20000; ++k, ++changes)
                    batch += EncodeFrame(StationMessage::OLDEVENT, withStatus(f.Payload, k ? Closed : Commented));
            }
        op.send(batch);
        // Gives the batch time to reach the station, so that the stop meets pending work. The
        // client stays connected during the stop, as op lives to the end of the block.
        pump([] { return false; }, 100);
        // Started right before terminate(), so the time shown is that of the stop alone, without
        // the 100 ms.
        QElapsedTimer stop;
        stop.start();
        station.terminate();
        const bool ended = station.waitForFinished(60000);
        std::printf("\n    a stop 100 ms after a client sent %d alarm changes in one message: the station %s after "
                    "%lld ms\n",
                    changes, ended ? "ended" : "DID NOT END", static_cast<long long>(stop.elapsed()));
    }
    // Reached with a live process if the stop took more than 60 s; it is then ended by force, so
    // that it does not outlast its data folder.
    if (station.state() != QProcess::NotRunning) {
        station.kill();
        station.waitForFinished(5000);
    }
    return 0;
}

// 9. Eight client stations list a folder of 10,000 maps again and again
//    (no login needed) beside a Sur-Gard receiver, on a server of its own
//    (target: slowest ACK < 100 ms).
int eightScansOfTenThousandMaps(const QString& program, int seconds)
{
    constexpr int kScanMaps = 10000;
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 networkPort = freeTcpPort();
    const quint16 surGardPort = freeTcpPort();
    // Just 100 objects and 100 alarms, so that the load comes from the file lists and not from the
    // stored data.
    buildDataFolder(data, networkPort, freeUdpPort(), surGardPort, 100, 100);
    for (int i = 0; i < kScanMaps; ++i)
        writeFile(data + "Maps/Many/Plan of the care home, wing " + std::to_string(i % 7) + ", floor " +
                      std::to_string(i) + ".bmp",
                  "BM small plan");
    ::sync();
    QProcess station;
    if (!startServingStation(station, program, dataDir.path(), networkPort, "scanned", 10000))
        return 1;
    std::printf("\n9. a Sur-Gard receiver's records, one every 50 ms, each waiting for its ACK, for %d s, while:\n",
                seconds);
    // The first alarm after a start also pays for the first look into the
    // station's folders; it is shown on its own.
    printSlowest("the first second after the start", receiverRecords(surGardPort, 1, [] {}));
    std::vector<std::unique_ptr<Repeater>> scanners;
    for (int i = 0; i < kClients; ++i)
        scanners.push_back(std::make_unique<Repeater>(networkPort, StationMessage::SCANFORFILES,
                                                      EncodeString16("Maps\\Many\\*.*"), StationMessage::SCANFORFILES,
                                                      QString("127.0.0.%1").arg(2 + i)));
    const std::vector<double> acks = receiverRecords(surGardPort, seconds, [&] {
        for (auto& c : scanners)
            c->keepComing();
    });
    // Summed before scanners.clear() below, which destroys the counters with the clients.
    int lists = 0;
    for (const auto& c : scanners)
        lists += c->answers;
    printSlowest("eight clients list a folder of 10,000 maps again and again", acks);
    std::printf("      %d lists answered\n", lists);
    // Ends the requests before the stop, so that the station does not have to shut down under load
    // as in the test above.
    scanners.clear();
    station.terminate();
    // After 30 s the process is killed, so that a station that hangs does not hold up the rows
    // that follow.
    if (!station.waitForFinished(30000))
        station.kill();
    return 0;
}

} // namespace
