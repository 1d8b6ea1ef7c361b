// Alarms held on a full disk cost what stored ones do, watched from outside
// the real program: a burst of text lines on a full disk is taken in, none
// lost, for about the processor time the same number takes on a disk with
// room, however many are held already; once there is room, every one is
// stored once.
#include "SmallDiskStation.h"

#include <QElapsedTimer>
#include <QUdpSocket>

#include <fstream>
#include <map>
#include <sstream>

using namespace orvane;
using namespace orvane::test;

namespace {

// The processor time a process has used (user and system), in clock ticks.
long processorTicks(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the program's name, which ends at the last ')':
    // state is the 3rd field, user time the 14th and system time the 15th.
    const size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long user = -1, system = -1;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stol(field);
        if (i == 15)
            system = std::stol(field);
    }
    return user < 0 || system < 0 ? -1 : user + system;
}

// The datagrams the system dropped for want of room in the receive buffer of
// the UDP socket bound to 127.0.0.1:port; -1 when there is none.
long datagramsDropped(int32_t port)
{
    std::ifstream in("/proc/net/udp");
    std::string line;
    char local[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", unsigned(port));
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field, drops;
        std::vector<std::string> all;
        while (fields >> field)
            all.push_back(field);
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
        if (all.size() >= 13 && all[1] == local)
            return std::stol(all.back());
    }
    return -1;
}

class HeldAtAFlatCost : public OnASmallDisk<ExampleStationTest> {
protected:
    // Room for the alarm files of every line once the filler goes (a file
    // takes a page of its own).
    HeldAtAFlatCost() { diskSize = "96m"; }
    void sendLine(const std::string& text)
    {
        udp.writeDatagram(QByteArray::fromStdString(text + "\n"), QHostAddress::LocalHost, quint16(textPort));
    }
    // Lines the paging link has passed on: one for each alarm taken in,
    // held or stored.
    size_t paged()
    {
        const QByteArray got = pager.readAll();
        pagedLines += size_t(got.count('\n'));
        return pagedLines;
    }
    // Sends the lines from..to as a sender does that a station with room
    // keeps up with: a few hundred ahead of what is taken in. False when
    // the station stopped taking them in.
    bool sendTakenIn(int from, int to)
    {
        constexpr size_t Ahead = 400;
        for (int i = from; i < to; ++i) {
            if (!WaitFor([&] { return paged() + Ahead > size_t(i); }, PatientMs))
                return false;
            sendLine(code(i));
        }
        return WaitFor([&] { return paged() >= size_t(to); }, PatientMs);
    }
    static std::string code(int i)
    {
        char text[32];
        std::snprintf(text, sizeof text, "7%06d Burst %d", i, i);
        return text;
    }

    QUdpSocket udp;
    QTcpSocket pager;
    size_t pagedLines = 0;
};

TEST_F(HeldAtAFlatCost, ABurstOnAFullDiskIsTakenInAsWithRoomAndStoredOnceThereIsRoom)
{
    // Every alarm stays listed (none archived before its file is written).
    setKey("Orvane.INI", "General", "MaxAlarms", "100000");
    setKey("Orvane.INI", "General", "MaxTestAlarms", "100000");
    setKey("Orvane.INI", "Nimbus", "Format", "[AlarmCodeToStore]");
    copyStationToTheDisk();
    auto station = StartServiceStation(program, full);
    ASSERT_TRUE(ConnectWhenListening(pager, pagingPort));
    ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(full), "PortTextLines"); }, PatientMs));

    // With room: the processor time of a batch stored.
    constexpr int Batch = 1000;
    constexpr int Held = 16000;
    long ticks = processorTicks(station->pid());
    ASSERT_TRUE(sendTakenIn(0, Batch));
    const long withRoom = processorTicks(station->pid()) - ticks;

    // The disk full: a burst, its last batch taken in while the others are
    // held.
    ASSERT_TRUE(fillTheDisk());
    constexpr int Lines = Batch + Held + Batch;
    ASSERT_TRUE(sendTakenIn(Batch, Batch + Held)) << paged();
    ticks = processorTicks(station->pid());
    ASSERT_TRUE(sendTakenIn(Batch + Held, Lines)) << paged();
    const long whileHeld = processorTicks(station->pid()) - ticks;
    EXPECT_EQ(datagramsDropped(textPort), 0) << "none lost in the system's buffer";
    EXPECT_EQ(paged(), size_t(Lines)) << "each taken in once";
    // A held alarm costs about what a stored one does, with thousands held
    // as with none (a walk over all held made it eight times more here).
    EXPECT_LT(whileHeld, 4 * std::max(withRoom, 10L))
        << "processor ticks for " << Batch << " alarms: " << whileHeld << " with " << Held << " held, "
        << withRoom << " stored with room";

    // Room again: each is stored, once.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    // The folder is listed a few times a second, not at every turn of the wait.
    QElapsedTimer sinceListed;
    size_t files = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (sinceListed.isValid() && sinceListed.elapsed() < 200)
                return false;
            sinceListed.start();
            files = ListFiles(full + "Data/Events", "A???????.EVE").size();
            return files >= size_t(Lines);
        },
        4 * PatientMs))
        << files;
    EXPECT_EQ(station->stop(), 0);
    std::map<std::string, int> stored;
    for (const StoredAlarm& a : StoredAlarms(full))
        ++stored[a.alarm.m_AlarmCodeToStore];
    EXPECT_EQ(stored.size(), size_t(Lines));
    int missing = 0, twice = 0;
    for (int i = 0; i < Lines; ++i) {
        const auto it = stored.find(code(i));
        missing += it == stored.end();
        twice += it != stored.end() && it->second != 1;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(twice, 0);
}

} // namespace
