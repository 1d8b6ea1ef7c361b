// A stop of the real program while alarms are held to be written on a full
// disk, watched from outside: what the reserve for a full disk holds stays
// there and the next start writes it, what was held in memory only goes to
// the reserve when the disk has room for it and is told as lost by its count
// when it has none, standard error tells the episode by counts instead of a
// line per alarm, and an alarm a client station's operator changed while it
// was held comes back once, as the operator left it.
#include "SmallDiskStation.h"

#include "network/WireTestClient.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"

#include <QUdpSocket>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>

using namespace orvane;
using namespace orvane::test;

namespace {

// The example station with its data folder on a small file system of its
// own, which the test fills once the first alarm is stored.
// The example station on the small disk (room for thousands more files).
class HeldAlarmsAtAStop : public SmallDiskStationTest {
protected:
    // The settings, then the data folder copied onto the small disk.
    void prepare(const char* reserveKB)
    {
        // Every alarm stays listed (none archived before its file is written).
        setKey("Orvane.INI", "General", "MaxAlarms", "100000");
        setKey("Orvane.INI", "General", "MaxTestAlarms", "100000");
        setKey("Orvane.INI", "General", "FullDiskReserveKB", reserveKB);
        setKey("Orvane.INI", "Nimbus", "Format", "[AlarmCodeToStore]");
        copyStationToTheDisk();
    }

    // The first alarm stored while the disk has room, then the disk filled
    // and `held` more taken in, each held to be written.
    void holdAlarms(int held)
    {
        ASSERT_TRUE(ConnectWhenListening(pager, pagingPort));
        ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(full), "PortTextLines"); }, PatientMs));
        sendLine(code(0));
        ASSERT_TRUE(WaitFor([&] { return paged() >= 1; }, PatientMs));
        ASSERT_TRUE(fillTheDisk());
        // Sent a few at a time, as a sender does, so none is lost in the
        // system's buffer.
        for (int i = 1; i <= held; ++i) {
            ASSERT_TRUE(WaitFor([&] { return paged() + 50 > size_t(i); }, PatientMs)) << paged();
            sendLine(code(i));
        }
        ASSERT_TRUE(WaitFor([&] { return paged() >= size_t(held + 1); }, PatientMs)) << paged();
    }

    // A start with room: once it has written `expected` alarm files, it is
    // stopped.
    void startWithRoom(size_t expected, const std::string& errors)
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

    // The stored alarms by their codes, each with every file that holds it.
    std::map<std::string, std::vector<cAlarm>> storedByCode() const
    {
        std::map<std::string, std::vector<cAlarm>> stored;
        for (const StoredAlarm& a : StoredAlarms(full))
            stored[a.alarm.m_AlarmCodeToStore].push_back(a.alarm);
        return stored;
    }

    // How many held in memory only the stop told as lost.
    static std::optional<int> toldLost(const std::string& errors)
    {
        std::smatch lost;
        if (!std::regex_search(errors, lost, std::regex("(\\d+) held in memory only are lost")))
            return std::nullopt;
        return std::stoi(lost[1]);
    }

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

// ---- what is held ----------------------------------------------------------------

struct HeldStopCase {
    const char* name;
    const char* reserveKB;  // FullDiskReserveKB: room for all held, or for a few
    bool roomAtTheStop;     // the disk has room again as the stop comes
    bool someLost;          // held in memory only, with no room anywhere at the stop
};
void PrintTo(const HeldStopCase& c, std::ostream* os) { *os << c.name; }

class HeldAtTheStop : public HeldAlarmsAtAStop, public ::testing::WithParamInterface<HeldStopCase> {};

TEST_P(HeldAtTheStop, NothingHeldInTheReserveIsLostAndTheNextStartWritesTheRest)
{
    const HeldStopCase& c = GetParam();
    prepare(c.reserveKB);
    constexpr int Held = 300;
    std::string errors;
    {
        auto station = StartServiceStation(program, full);
        holdAlarms(Held);
        if (HasFatalFailure())
            return;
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
    const std::optional<int> lost = toldLost(errors);
    EXPECT_EQ(lost.has_value(), c.someLost) << errors;
    if (lost) {
        EXPECT_GT(*lost, 0);
    }

    // The next start, with room, writes what was held; each alarm once.
    if (!c.roomAtTheStop) {
        ASSERT_EQ(::unlink(filler.c_str()), 0);
    }
    const size_t expected = size_t(Held + 1 - lost.value_or(0));
    startWithRoom(expected, errors);
    if (HasFatalFailure())
        return;
    const auto stored = storedByCode();
    int twice = 0;
    for (const auto& [storedCode, files] : stored)
        twice += files.size() != 1;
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

// ---- what an operator changed while it was held -----------------------------------

struct ChangedStopCase {
    const char* name;
    const char* reserveKB;     // FullDiskReserveKB: room for all held, or for a few
    bool roomToGrow;           // as the stop comes, the disk has room for the reserve to grow, none for a new file
    bool roomForAll;           // the stop found room for the changes and all held in memory only
    bool killedAfterItsWrite;  // the stop ends right after its one write
};
void PrintTo(const ChangedStopCase& c, std::ostream* os) { *os << c.name; }

// What a client station's operator does to the first held alarms, one
// change after the other.
struct OperatorChange {
    int alarm;  // code(alarm)
    int16_t status;
    const char* comment;
};
constexpr OperatorChange OperatorChanges[] = {
    {1, Closed, "on site"},
    {2, Commented, "owner called"},
    {3, Commented, "guard sent"},
    {3, Closed, "all clear"},
};

class ChangedWhileHeld : public HeldAlarmsAtAStop, public ::testing::WithParamInterface<ChangedStopCase> {
protected:
    void SetUp() override
    {
        HeldAlarmsAtAStop::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        networkPort = FreeTcpPort();
        ASSERT_NE(networkPort, 0);
        setKey("Orvane.INI", "NetWork", "ClientAddresses", "127.0.0.1");
        setKey("Orvane.INI", "NetWork", "NetworkPort", std::to_string(networkPort));
        setKey("Orvane.INI", "General", "SmallCommentSize", "20");
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Users.INI", "[Users]\r\nanna=Anna Berg,AB,secret,1\r\n"));
    }

    // The operator's records of the alarms the server lists, by code.
    std::map<std::string, std::string> listed()
    {
        std::map<std::string, std::string> records;
        op.send(wire::ALLEVENTS);
        for (const wire::Frame& f : op.until(wire::CLOSEPENDING))
            if (f.type == wire::INITIALEVENT)
                records[wire::readAlarm(f.payload).alarmCodeToStore] = f.payload;
        return records;
    }

    // Sends the change as a client station does; true once the server has
    // passed the changed alarm on to its clients.
    bool change(const std::string& record, const OperatorChange& c)
    {
        op.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, c.status, {2024, 3, 15, 10, 5, 0}, c.comment, "AB "));
        return !op.until(wire::OLDEVENT).empty();
    }

    wire::Client op;
    int32_t networkPort = 0;
};

std::string fileBytes(const std::string& path)
{
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
    return bytes;
}

TEST_P(ChangedWhileHeld, ComesBackOnceAsTheOperatorLeftIt)
{
    const ChangedStopCase& c = GetParam();
    prepare(c.reserveKB);
    constexpr int Held = 60;
    const std::string reservePath = full + "Data/FullDisk.reserve";
    const std::string everyFile = dir.path() + "disk/files";
    std::map<std::string, std::string> asHeld;
    std::string errors, reserveBefore;
    {
        auto station = StartServiceStation(program, full);
        op.servedBy(station->pid());
        ASSERT_TRUE(op.connectTo(networkPort));
        ASSERT_TRUE(op.request(wire::NETWORK_PROTOCOLVERSION).has_value());
        ASSERT_EQ(op.login("anna", "secret").type, wire::LOGIN);
        holdAlarms(Held);
        if (HasFatalFailure())
            return;
        asHeld = listed();
        for (const OperatorChange& change : OperatorChanges) {
            ASSERT_EQ(asHeld.count(code(change.alarm)), 1u) << "not listed to the client: " << code(change.alarm);
            ASSERT_TRUE(this->change(asHeld[code(change.alarm)], change)) << code(change.alarm);
        }
        // Room that no alarm file can take (each is a new file), so the
        // alarms are not written before the stop.
        if (c.roomToGrow) {
            ASSERT_TRUE(disk->takeEveryFile(everyFile));
            ASSERT_EQ(::truncate(filler.c_str(), 0), 0);
        }
        reserveBefore = fileBytes(reservePath);
        EXPECT_EQ(station->stop(), 0);
        errors = station->standardError();
    }
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    if (c.roomToGrow) {
        std::filesystem::remove_all(everyFile);
    }
    if (c.killedAfterItsWrite) {
        // A kill right after the stop's one write, before the records of
        // the alarms as they were held are marked done, cannot be timed from
        // outside. The reserve such a kill leaves is put together from the
        // two the test saw: as it was before the stop up to the end of its
        // records (those as held not done), and after them what the stop
        // wrote.
        const std::string after = fileBytes(reservePath);
        const size_t ended = reserveBefore.find_last_not_of('\0') + 1;
        ASSERT_GT(ended, 0u);
        ASSERT_NE(after.find_first_not_of('\0', ended), std::string::npos) << "the stop wrote no record";
        std::fstream reserve(reservePath, std::ios::in | std::ios::out | std::ios::binary);
        reserve.write(reserveBefore.data(), std::streamsize(ended));
        reserve.flush();
        ASSERT_TRUE(reserve.good());
    }
    // How each changed alarm stands after the last change.
    std::map<int, OperatorChange> last;
    for (const OperatorChange& change : OperatorChanges)
        last[change.alarm] = change;
    // The changes that found no room at the stop are told by their count,
    // as are those held in memory only that found none.
    const std::string comeBack = std::to_string(last.size()) + " held alarms come back as they were held";
    EXPECT_EQ(errors.find(comeBack) != std::string::npos, !c.roomForAll) << errors;
    EXPECT_EQ(toldLost(errors).has_value(), !c.roomForAll) << errors;

    startWithRoom(size_t(Held + 1 - toldLost(errors).value_or(0)), errors);
    if (HasFatalFailure())
        return;
    const auto stored = storedByCode();
    for (const auto& [alarm, change] : last) {
        const auto it = stored.find(code(alarm));
        ASSERT_NE(it, stored.end()) << code(alarm) << " is lost\n" << errors;
        ASSERT_EQ(it->second.size(), 1u) << code(alarm) << " is stored more than once";
        const cAlarm& a = it->second.front();
        if (c.roomForAll) {
            EXPECT_EQ(a.m_Status, change.status) << code(alarm);
            EXPECT_EQ(a.m_SmallComment, change.comment) << code(alarm);
            EXPECT_EQ(a.m_User, "AB ") << code(alarm);
        } else {
            const wire::Alarm held = wire::readAlarm(asHeld[code(alarm)]);
            EXPECT_EQ(a.m_Status, held.status) << code(alarm);
            EXPECT_EQ(a.m_SmallComment, held.smallComment) << code(alarm);
        }
    }
    int twice = 0;
    for (const auto& [storedCode, files] : stored)
        twice += files.size() != 1;
    EXPECT_EQ(twice, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, ChangedWhileHeld,
    // Stopped by the service manager (SIGTERM), with a reserve that holds
    // every held alarm or only the first few (the changed ones among them).
    ::testing::Values(ChangedStopCase{"InTheReserveDiskStillFull", "4096", false, true, false},
                      ChangedStopCase{"ReserveGrownAtTheStop", "16", true, true, false},
                      ChangedStopCase{"NoRoomForTheChanges", "16", false, false, false},
                      ChangedStopCase{"KilledAfterTheStopsWrite", "4096", false, true, true}),
    [](const ::testing::TestParamInfo<ChangedStopCase>& info) { return std::string(info.param.name); });

} // namespace
