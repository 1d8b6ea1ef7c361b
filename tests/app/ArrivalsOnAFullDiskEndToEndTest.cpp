// The real program with its data folder on a small disk that fills up while
// its stored alarms load: what comes meanwhile cannot be noted and goes the
// way of an alarm on a full disk. Text lines (whose sender is never answered)
// are kept in the reserve for a full disk, or else in memory; a Sur-Gard
// record (whose receiver sends it again) is answered ACK when the reserve
// keeps it and NAK when nothing can. A stop during the load keeps what waits
// in memory in the reserve or the note where the disk has room again, and
// tells by its count on standard error what it could keep nowhere. After the
// next start every event kept is stored once.
#include "SmallDiskStation.h"

#include "alarms/AlarmFiles.h"
#include "app/Station.h"
#include "platform/OleDate.h"
#include "platform/files/WriteFileAtomic.h"

#include <QUdpSocket>

#include <optional>
#include <regex>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int Lines = 5;

struct FullDiskCase {
    const char* name;
    const char* reserveKB;   // FullDiskReserveKB: room for every line, for none, or none set aside
    bool roomAtTheStop;      // the disk has room again as the stop comes
    bool recordAcknowledged; // the Sur-Gard record (smaller than a line) is kept in the reserve
    bool someLost;           // held in memory only, with no room anywhere at the stop
};
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class ArrivalsOnAFullDisk : public SmallDiskStationTest, public ::testing::WithParamInterface<FullDiskCase> {
protected:
    void SetUp() override
    {
        SmallDiskStationTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setKey("Orvane.INI", "General", "FullDiskReserveKB", GetParam().reserveKB);
        // A few stored alarms: the load that the test holds.
        ASSERT_TRUE(MakeDir(data + "Data/Events"));
        ScopedStation st(data);
        for (int i = 0; i < 10; ++i) {
            cAlarm a;
            a.m_FilePointer = 3000 + i;
            a.m_AlarmId = i + 1;
            a.m_TimeStamp = Now() - 1.0 + i / 86400.0;
            a.m_ArrivedTime = a.m_TimeStamp;
            a.m_AlarmCode = "Stored " + std::to_string(i);
            a.m_AlarmCodeToStore = a.m_AlarmCode;
            std::string bytes;
            a.WriteToDisk(bytes, 0);
            ASSERT_TRUE(WriteFileAtomic(EventFilePath(a.m_FilePointer), bytes));
        }
        copyStationToTheDisk();
    }

    // Lines of a kilobyte: none takes room the disk or a small reserve has
    // left over in a block it holds.
    static std::string code(int i)
    {
        return "70000" + std::to_string(i) + " Line " + std::to_string(i) + " " + std::string(1000, char('a' + i));
    }
    void sendLine(const std::string& text)
    {
        udp.writeDatagram(QByteArray::fromStdString(text + "\n"), QHostAddress::LocalHost, quint16(textPort));
    }
    // How many the stop told as lost.
    static std::optional<int> toldLost(const std::string& errors)
    {
        std::smatch lost;
        if (!std::regex_search(errors, lost, std::regex("(\\d+) of them are lost with the stop")))
            return std::nullopt;
        return std::stoi(lost[1]);
    }

    QUdpSocket udp;
};

TEST_P(ArrivalsOnAFullDisk, EveryEventKeptIsStoredOnceAfterTheNextStartAndTheRestIsCounted)
{
    const FullDiskCase& c = GetParam();
    std::string errors;
    {
        StationProcess station(program, {"/PATH:" + full, "/RunAsService"});
        station.setEnv("ORVANE_TEST_HOLD_LOAD", "0:" + dir.path() + "never");
        ASSERT_TRUE(station.start()) << station.standardError();
        ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(full), "PortTextLines"); }, PatientMs))
            << station.standardError();
        ASSERT_TRUE(fillTheDisk());
        for (int i = 0; i < Lines; ++i)
            sendLine(code(i));
        // Taken in by the station, and told before the record is answered.
        ASSERT_TRUE(WaitFor([&] { return UdpBytesWaiting(textPort) == 0; }, PatientMs));
        {
            QTcpSocket receiver;
            ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
            EXPECT_EQ(record("S011[#1234|NBA07]", receiver), std::string(1, c.recordAcknowledged ? ACK : NAK));
        }
        if (c.roomAtTheStop) {
            ASSERT_TRUE(freeTheDisk());
        }
        EXPECT_EQ(station.stop(), 0);
        errors = station.standardError();
    }
    const std::optional<int> lost = toldLost(errors);
    EXPECT_EQ(lost.has_value(), c.someLost) << errors;
    if (!c.roomAtTheStop) {
        ASSERT_TRUE(freeTheDisk());
    }

    auto station = StartServiceStation(program, full);
    int stored = 0, twice = 0, records = 0;
    for (int i = 0; i < Lines; ++i) {
        int times = 0;
        for (const StoredAlarm& a : StoredAlarms(full))
            times += a.alarm.m_AlarmCodeToStore == code(i);
        stored += times > 0;
        twice += times > 1;
    }
    for (const StoredAlarm& a : StoredAlarms(full))
        records += a.alarm.m_RawAlarmCode.find("NBA07") != std::string::npos;
    EXPECT_EQ(stored + lost.value_or(0), Lines) << errors;
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(records, c.recordAcknowledged ? 1 : 0);
    // Each was told as it came, on the program's own channels too.
    const std::string told = "could not be noted in '" + full + "Data/Arrivals.Noted' (No space left on device): ";
    for (int i = 0; i < Lines; ++i)
        EXPECT_EQ(occurrences(errors, told + "the event '" + code(i).substr(0, 14)), 1u) << i << "\n" << errors;
    EXPECT_EQ(station->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, ArrivalsOnAFullDisk,
    // Stopped by the service manager during the load.
    ::testing::Values(FullDiskCase{"InTheReserve", "4096", false, true, false},
                      FullDiskCase{"InMemoryRoomAtTheStop", "1", true, true, false},
                      FullDiskCase{"InMemoryDiskStillFull", "1", false, true, true},
                      FullDiskCase{"NoReserveRoomAtTheStop", "0", true, false, false}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

} // namespace
