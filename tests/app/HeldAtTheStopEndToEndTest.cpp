// A stop of the real program while alarms are held to be written on a full
// disk, watched from outside: what the reserve for a full disk holds stays
// there and the next start writes it, what was held in memory only goes to
// the reserve when the disk has room for it and is told as lost by its count
// when it has none, and standard error tells the episode by counts instead
// of a line per alarm.
#include "ExampleStation.h"

#include <QUdpSocket>

#include <map>
#include <regex>

using namespace orvane;
using namespace orvane::test;

namespace {

struct HeldStopCase {
    const char* name;
    const char* reserveKB;  // FullDiskReserveKB: room for all held, or for a few
    bool roomAtTheStop;     // the disk has room again as the stop comes
    bool someLost;          // held in memory only, with no room anywhere at the stop
};
void PrintTo(const HeldStopCase& c, std::ostream* os) { *os << c.name; }

class HeldAtTheStop : public ExampleStationTest, public ::testing::WithParamInterface<HeldStopCase> {
protected:
    void sendLine(const std::string& text)
    {
        udp.writeDatagram(QByteArray::fromStdString(text + "\n"), QHostAddress::LocalHost, quint16(textPort));
    }
    // Lines the paging link has passed on: one for each alarm taken in,
    // held or stored.
    size_t paged()
    {
        pagedLines += size_t(pager.readAll().count('\n'));
        return pagedLines;
    }
    static std::string code(int i)
    {
        char text[32];
        std::snprintf(text, sizeof text, "7%06d Held %d", i, i);
        return text;
    }
    static size_t lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

    QUdpSocket udp;
    QTcpSocket pager;
    size_t pagedLines = 0;
};

TEST_P(HeldAtTheStop, NothingHeldInTheReserveIsLostAndTheNextStartWritesTheRest)
{
    const HeldStopCase& c = GetParam();
    SmallFileSystem disk(dir.path() + "disk", "8m");
    if (!disk.mounted())
        GTEST_SKIP() << "a small file system for the data folder cannot be mounted here (" << disk.error()
                     << "); the test needs to run as root";
    // Every alarm stays listed (none archived before its file is written).
    setKey("Orvane.INI", "General", "MaxAlarms", "100000");
    setKey("Orvane.INI", "General", "MaxTestAlarms", "100000");
    setKey("Orvane.INI", "General", "FullDiskReserveKB", c.reserveKB);
    setKey("Orvane.INI", "Nimbus", "Format", "[AlarmCodeToStore]");
    const std::string full = dir.path() + "disk/station/";
    const std::string filler = dir.path() + "disk/filler";
    CopyFolder(data, full);

    constexpr int Held = 300;
    std::string errors;
    {
        auto station = StartServiceStation(program, full);
        ASSERT_TRUE(ConnectWhenListening(pager, pagingPort));
        ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(full), "PortTextLines"); }, PatientMs));
        sendLine(code(0));
        ASSERT_TRUE(WaitFor([&] { return paged() >= 1; }, PatientMs));
        ASSERT_TRUE(disk.fill(filler));
        // Sent a few at a time, as a sender does, so none is lost in the
        // system's buffer.
        for (int i = 1; i <= Held; ++i) {
            ASSERT_TRUE(WaitFor([&] { return paged() + 50 > size_t(i); }, PatientMs)) << paged();
            sendLine(code(i));
        }
        ASSERT_TRUE(WaitFor([&] { return paged() >= size_t(Held + 1); }, PatientMs)) << paged();
        if (c.roomAtTheStop) {
            ASSERT_EQ(::unlink(filler.c_str()), 0);
        }
        EXPECT_EQ(station->stop(), 0);
        errors = station->standardError();
    }
    // Standard error tells the episode and the stop by counts: one line per
    // held alarm would be hundreds here.
    EXPECT_LT(lines(errors), size_t(Held / 4)) << errors;
    // What the stop could keep nowhere is named as lost, by its count.
    std::smatch lost;
    const bool someLost = std::regex_search(errors, lost, std::regex("(\\d+) held in memory only are lost"));
    const int lostCount = someLost ? std::stoi(lost[1]) : 0;
    EXPECT_EQ(someLost, c.someLost) << errors;
    if (someLost) {
        EXPECT_GT(lostCount, 0);
    }

    // The next start, with room, writes what was held; each alarm once.
    if (!c.roomAtTheStop) {
        ASSERT_EQ(::unlink(filler.c_str()), 0);
    }
    const size_t expected = size_t(Held + 1 - lostCount);
    {
        auto station = StartServiceStation(program, full);
        size_t files = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                files = ListFiles(full + "Data/Events", "A???????.EVE").size();
                return files >= expected;
            },
            PatientMs))
            << files << " of " << expected << "\n"
            << errors;
        EXPECT_EQ(station->stop(), 0);
    }
    std::map<std::string, int> stored;
    for (const StoredAlarm& a : StoredAlarms(full))
        ++stored[a.alarm.m_AlarmCodeToStore];
    int twice = 0;
    for (const auto& [storedCode, n] : stored)
        twice += n != 1;
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(stored.size(), expected) << errors;
    EXPECT_EQ(stored.count(code(0)), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, HeldAtTheStop,
    // Stopped by the service manager (SIGTERM), with a reserve that holds
    // every held alarm or only a few of them (the rest held in memory only).
    ::testing::Values(HeldStopCase{"InTheReserveDiskStillFull", "4096", false, false},
                      HeldStopCase{"InTheReserveRoomAgain", "4096", true, false},
                      HeldStopCase{"MostInMemoryDiskStillFull", "16", false, true},
                      HeldStopCase{"MostInMemoryRoomAgain", "16", true, false}),
    [](const ::testing::TestParamInfo<HeldStopCase>& info) { return std::string(info.param.name); });

} // namespace
