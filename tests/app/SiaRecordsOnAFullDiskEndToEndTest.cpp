// Sur-Gard SIA records on a full disk, watched from outside the real
// program: the receiver gets ACK only for what the station kept, so every
// acknowledged record is an alarm after a stop or a kill; a waiting record
// whose time runs out while its alarm can be kept nowhere stays on disk for
// it; and a waiting record whose port is gone does not keep the reserve for
// a full disk from serving later full-disk episodes.
#include "SmallDiskStation.h"

#include <QUdpSocket>

using namespace orvane;
using namespace orvane::test;

namespace {

class SiaOnAFullDisk : public SmallDiskStationTest {
protected:
    // The example station on the small disk, with this much room set aside
    // for a full disk (0: none, the reserve as full as it can be) and SIA
    // records waiting this long for their text.
    std::unique_ptr<StationProcess> firstStart(int reserveKB, int waitSeconds)
    {
        copyStationToTheDisk();
        SetStationKey(full, "Orvane.INI", "General", "FullDiskReserveKB", std::to_string(reserveKB));
        SetStationKey(full, "Orvane.INI", "General", "WaitForMLR2SIAASCIIBlockTimeout", std::to_string(waitSeconds));
        return startAgain();
    }
    std::unique_ptr<StationProcess> startAgain() { return StartServiceStation(program, full); }
    // How many alarms of the account's SIA records are stored (each record's
    // message once: its further events carry "::" before its raw text).
    size_t raised(const std::string& account) const
    {
        size_t n = 0;
        for (const StoredAlarm& a : StoredAlarms(full))
            n += !a.alarm.m_RawAlarmCode.starts_with("::") && a.alarm.m_RawAlarmCode.find(account) != std::string::npos;
        return n;
    }
    std::vector<std::string> waitingFiles() const { return ListFiles(full + "Data/WaitingSIARecords", "*"); }
};

// ---- every acknowledged record is stored after the stop -------------------------

struct AnswerCase {
    const char* name;
    int waitSeconds;  // WaitForMLR2SIAASCIIBlockTimeout
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class SiaAnswersOnAFullDisk : public SiaOnAFullDisk, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SiaAnswersOnAFullDisk, EveryAcknowledgedRecordIsStoredAfterTheStop)
{
    const bool waiting = GetParam().waitSeconds > 0;
    auto station = firstStart(0, GetParam().waitSeconds);
    std::vector<std::string> acknowledged;  // the accounts the receiver may forget
    {
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
        if (waiting) {
            // It waits for its text while there is room: on disk, answered.
            ASSERT_EQ(record("S011[#1234|NBA01]", receiver), std::string(1, ACK));
            acknowledged.push_back("#1234");
        }
        ASSERT_TRUE(fillTheDisk());
        for (int i = 0; i < 5; ++i) {
            // With waiting on, the text block of the waiting record, as the
            // receiver sends it again after each NAK; without, records of
            // their own.
            const std::string account = "#56780" + std::to_string(i);
            const std::string sent = waiting ? "S012[#1234|Afront door]" : "S012[" + account + "|NBA0" +
                                                                                std::to_string(i) + "]";
            const std::string answer = record(sent, receiver);
            EXPECT_EQ(answer, std::string(1, NAK)) << "nothing of it could be kept: " << sent;
            if (answer == std::string(1, ACK) && !waiting)
                acknowledged.push_back(account);
        }
    }
    station->stop();

    ASSERT_TRUE(freeTheDisk());
    station = startAgain();
    for (const std::string& account : acknowledged)
        EXPECT_TRUE(WaitFor([&] { return raised(account) == 1; }, PatientMs))
            << account << " was acknowledged; system log:\n"
            << SystemLogText(full);
    // With room again the receiver's repeat is taken.
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    EXPECT_EQ(record("S013[#9999|NBA09]", receiver), std::string(1, ACK));
    if (!waiting) {
        EXPECT_EQ(raised("#9999"), 1u);
    }
    EXPECT_EQ(station->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SiaAnswersOnAFullDisk,
                         ::testing::Values(AnswerCase{"WaitingOff", 0}, AnswerCase{"TextBlockOfAWaitingRecord", 2}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// ---- a waiting record whose time runs out on a full disk ------------------------

class SiaTimedOutOnAFullDisk : public SiaOnAFullDisk, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SiaTimedOutOnAFullDisk, StaysOnDiskUntilItsAlarmIs)
{
    auto station = firstStart(0, 1);
    {
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
        ASSERT_EQ(record("S011[#1234|NBA01]", receiver), std::string(1, ACK));
    }
    ASSERT_EQ(waitingFiles().size(), 1u);
    ASSERT_TRUE(fillTheDisk());
    // Its time runs out: raised, and held in memory only.
    ASSERT_TRUE(WaitFor([&] { return station->standardError().find("in memory only") != std::string::npos; },
                        PatientMs))
        << station->standardError();
    EXPECT_EQ(waitingFiles().size(), 1u) << "its record stands for it on disk";
    StopStationBy(station, GetParam().signal);

    ASSERT_TRUE(freeTheDisk());
    station = startAgain();
    ASSERT_TRUE(WaitFor([&] { return raised("#1234") == 1; }, PatientMs)) << SystemLogText(full);
    EXPECT_TRUE(WaitFor([&] { return waitingFiles().empty(); }, PatientMs));
    EXPECT_EQ(station->stop(), 0);
    EXPECT_EQ(raised("#1234"), 1u);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SiaTimedOutOnAFullDisk, stopCases, stopCaseName);

// ---- a waiting record whose port is gone ------------------------------------------

// The record of the removed port is moved out of the reserve at the start
// when there is room, or once there is room.
struct RemovedPortCase {
    const char* name;
    bool roomAtTheStart;
};
void PrintTo(const RemovedPortCase& c, std::ostream* os) { *os << c.name; }

class SiaOfARemovedPort : public SiaOnAFullDisk, public ::testing::WithParamInterface<RemovedPortCase> {};

TEST_P(SiaOfARemovedPort, LeavesTheReserveToLaterFullDiskEpisodes)
{
    // Room for the waiting record and one held alarm, not for two.
    auto station = firstStart(2, 60);
    {
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
        ASSERT_TRUE(fillTheDisk());
        // On the full disk it waits in the reserve.
        const std::string record900 = "S011[#1234|NBA01^" + std::string(880, 'x') + "^]";
        ASSERT_EQ(record(record900, receiver), std::string(1, ACK));
    }
    station->stop();
    // The Sur-Gard port is taken out.
    ASSERT_EQ(::unlink((full + "Settings/PortSurGard.ini").c_str()), 0);
    if (GetParam().roomAtTheStart) {
        ASSERT_TRUE(freeTheDisk());
    }
    station = startAgain();
    ASSERT_TRUE(WaitFor([&] { return portOpenings(SystemLogText(full), "PortTextLines") == 2; }, PatientMs));
    if (!GetParam().roomAtTheStart) {
        ASSERT_TRUE(freeTheDisk());
        ASSERT_TRUE(WaitFor([&] { return waitingFiles().size() == 1; }, PatientMs));
    }

    QUdpSocket udp;
    for (int episode = 0; episode < 3; ++episode) {
        SCOPED_TRACE(episode);
        const std::string code = "8" + std::to_string(episode) + "00001 Episode " + std::to_string(episode);
        ASSERT_TRUE(fillTheDisk());
        udp.writeDatagram(QByteArray::fromStdString(code + "\n"), QHostAddress::LocalHost, quint16(textPort));
        ASSERT_TRUE(WaitFor([&] { return station->standardError().find("'" + code + "'") != std::string::npos; },
                            PatientMs))
            << station->standardError();
        EXPECT_EQ(occurrences(station->standardError(), "'" + code + "' from 'Text lines' is kept in the lists and held "
                                                        "to be written (kept in the reserve for a full disk)"),
                  1u)
            << station->standardError();
        ASSERT_TRUE(freeTheDisk());
        // Written once there is room: the reserve is free again.
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const StoredAlarm& a : StoredAlarms(full))
                    if (a.alarm.m_AlarmCodeToStore == code)
                        return true;
                return false;
            },
            PatientMs));
    }
    EXPECT_EQ(station->stop(), 0);
    // The record of the removed port is kept for when its port is back.
    EXPECT_EQ(waitingFiles().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SiaOfARemovedPort,
                         ::testing::Values(RemovedPortCase{"RoomAtTheStart", true},
                                           RemovedPortCase{"RoomOnlyAfterTheStart", false}),
                         [](const ::testing::TestParamInfo<RemovedPortCase>& info) { return std::string(info.param.name); });

} // namespace
