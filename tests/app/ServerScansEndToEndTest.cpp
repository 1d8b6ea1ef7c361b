// The real program as a network server while eight client stations list a
// folder of 10,000 maps at once: a receiver beside them has every record
// acknowledged, each list is whole and in order, and no turn of the loop
// holds it for a time that grows with the folder.
#include "StationProcess.h"

#include "network/WireTestClient.h"
#include "platform/Cp1252.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"

#include <QTcpSocket>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int kMaps = 10000;
constexpr int kClients = 8;
// The server's turn gives each client a few milliseconds and then looks at
// its receivers: a turn holds the loop for about 20 ms with eight clients.
// A report of a hold is counted only with this much processor time in it,
// ten times that and more: a busy machine does not count, a folder listed
// and sorted in one turn for eight clients does.
constexpr long kHoldBoundMs = 200;

// The processor milliseconds of each hold the watch reported in the lines.
std::vector<long> processorTimesOfHolds(const std::string& lines)
{
    std::vector<long> times;
    for (const std::string& line : SplitLines(lines)) {
        const size_t at = line.find(" ms on the processor");
        if (at == std::string::npos)
            continue;
        size_t from = line.rfind(' ', at - 1);
        from = from == std::string::npos ? 0 : from + 1;
        times.push_back(std::atol(line.substr(from, at - from).c_str()));
    }
    return times;
}

// What a list of these names is: ordered as a case-ignoring listing (by
// the capitalised name, then the bytes), each followed by "|", as many as
// a String16 holds.
std::string expectedList(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string ua = toUpperCp1252(a), ub = toUpperCp1252(b);
        return ua != ub ? ua < ub : a < b;
    });
    std::string list;
    for (const std::string& name : names) {
        if (list.size() + name.size() + 1 > 32767)
            break;
        list += name + "|";
    }
    return list;
}

struct Scan {
    const char* name;
    std::string pattern;
    // Which of the map names it lists.
    bool (*lists)(const std::string& name);
};

class ServerScans : public HeadlessStationTest {};

TEST_F(ServerScans, EightClientsListTenThousandMapsWhileAReceiverIsAnsweredAndNoTurnGrowsWithTheFolder)
{
    const ExampleServerPorts ports = PrepareExampleServer(data);
    const int32_t surGardPort = FreeTcpPort();
    ASSERT_NE(surGardPort, 0);
    setKey("PortSurGard.ini", "General", "PortNumber", std::to_string(surGardPort));

    // Names in both cases, so that the order is the case-ignoring one; and
    // beside them what a list leaves out: a folder, a hidden file.
    std::vector<std::string> maps;
    for (int i = 0; i < kMaps; ++i)
        maps.push_back(std::string(i % 2 ? "plan " : "PLAN ") + std::to_string((i * 7919) % kMaps) + ".bmp");
    for (const std::string& name : maps)
        dir.write("Maps/Many/" + name, "BM");
    ASSERT_EQ(::mkdir((data + "Maps/Many/Folder.bmp").c_str(), 0755), 0);
    dir.write("Maps/Many/.hidden.bmp", "BM");

    const std::vector<Scan> scans{
        // Every map: the list is cut where a String16 is full.
        {"EveryMap", "Maps\\Many\\*.*", [](const std::string&) { return true; }},
        // One in ten, listed whole.
        {"EndingInSeven", "Maps\\Many\\*7.BMP",
         [](const std::string& n) { return n.size() > 5 && n[n.size() - 5] == '7'; }},
    };

    const std::string holds = dir.path() + "holds.log";
    StationProcess station(program, {"/PATH:" + data, "/RunAsService"});
    station.setEnv("ORVANE_HOLD_WATCH", std::to_string(kHoldBoundMs));
    station.setEnv("ORVANE_HOLD_WATCH_LOG", holds);
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();

    std::vector<std::unique_ptr<wire::Client>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<wire::Client>());
        clients.back()->servedBy(station.pid());
        ASSERT_TRUE(clients.back()->connectTo(ports.networkPort));
        ASSERT_TRUE(clients.back()->request(wire::NETWORK_PROTOCOLVERSION).has_value()) << i;
    }
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    // The start's own holds are behind us.
    std::string before;
    ReadWholeFile(holds, before);

    // The eight ask at once; the receiver sends a record as soon as the one
    // before was acknowledged, until every list has come.
    for (int i = 0; i < kClients; ++i)
        clients[size_t(i)]->send(wire::SCANFORFILES, wire::s16(scans[size_t(i) % scans.size()].pattern));
    std::vector<std::string> lists(kClients);
    std::vector<int> acksBeforeList(kClients, -1);
    int records = 0, acks = 0;
    const auto allListed = [&] {
        return std::all_of(acksBeforeList.begin(), acksBeforeList.end(), [](int n) { return n >= 0; });
    };
    while (!allListed() && records < 2000) {
        char record[40];
        std::snprintf(record, sizeof record, "5011 18%04dE13001%03d\x14", 1000 + records, records % 1000);
        receiver.write(record);
        receiver.flush();
        ++records;
        std::string ack;
        ASSERT_TRUE(WaitFor(
            [&] {
                ack += receiver.readAll().toStdString();
                return !ack.empty();
            },
            PatientMs))
            << "record " << records << " was not acknowledged";
        EXPECT_EQ(ack, "\x06") << records;
        ++acks;
        for (int i = 0; i < kClients; ++i) {
            if (acksBeforeList[size_t(i)] >= 0)
                continue;
            for (const wire::Frame& f : clients[size_t(i)]->collect(0))
                if (f.type == wire::SCANFORFILES) {
                    wire::Reader r(f.payload);
                    lists[size_t(i)] = r.s16();
                    EXPECT_TRUE(r.ok && r.atEnd()) << i;
                    acksBeforeList[size_t(i)] = acks;
                }
        }
    }
    ASSERT_TRUE(allListed()) << "the lists did not all come while " << records << " records were acknowledged";
    EXPECT_EQ(acks, records);
    // The receiver was answered while the lists were being made, not
    // only once they were all done.
    EXPECT_GT(*std::max_element(acksBeforeList.begin(), acksBeforeList.end()), 1);

    for (int i = 0; i < kClients; ++i) {
        const Scan& scan = scans[size_t(i) % scans.size()];
        std::vector<std::string> listed;
        std::copy_if(maps.begin(), maps.end(), std::back_inserter(listed), scan.lists);
        const std::string want = expectedList(listed);
        EXPECT_EQ(lists[size_t(i)].size(), want.size()) << scan.name << " of client " << i;
        EXPECT_TRUE(lists[size_t(i)] == want) << scan.name << " of client " << i << " differs";
    }
    // The watch reports a hold from its own thread once it sees the loop
    // back, and at the stop whatever it has not reported yet: read after
    // the stop. The stop's own last turn is not the lists'.
    EXPECT_EQ(station.stop(), 0);
    std::string after;
    ReadWholeFile(holds, after);
    std::string during;
    for (const std::string& line : SplitLines(after.substr(std::min(before.size(), after.size()))))
        if (line.find(", the last turn:") == std::string::npos)
            during += line + "\n";
    for (const long processorMs : processorTimesOfHolds(during))
        EXPECT_LT(processorMs, kHoldBoundMs) << "a turn held the loop with the station working all along:\n"
                                             << during;
}

} // namespace
