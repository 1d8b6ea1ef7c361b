// The station without a window tells its operator of alarms refused for want
// of room the way the main window's banner does: once on its standard error
// (and syslog) as the episode begins, with the count, the sender, the folder
// that is full and what to do, and once as it ends; the notice follows the
// disk, not the start, and a few bytes freed do not end the episode.
#include "SmallDiskStation.h"

#include <QCoreApplication>
#include <QUdpSocket>

#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

class RoomNotice : public OnASmallDisk<ExampleStationTest> {
protected:
    // The example station on the small disk, with this much room set aside
    // for a full disk.
    void onTheDisk(const std::string& reserveKB)
    {
        setKey("Orvane.INI", "General", "FullDiskReserveKB", reserveKB);
        copyStationToTheDisk();
        data = full;
        began = "New alarms cannot be stored: files cannot be written to '" + full + "Data/Events'";
        ended = "New alarms are stored again in '" + full + "Data/Events'";
    }
    // With room again the episode ends, told once; then the station stops.
    // Of its episode standard error tells the beginning once and the end once.
    void endsOnceAndStops(StationProcess& station)
    {
        EXPECT_TRUE(WaitFor([&] { return occurrences(station.standardError(), ended) == 1; }, PatientMs))
            << station.standardError();
        EXPECT_EQ(station.stop(), 0);
        const std::string err = station.standardError();
        EXPECT_EQ(occurrences(err, began), 1u) << err;
        EXPECT_EQ(occurrences(err, "stored again"), 1u) << err;
    }
    // The line of standard error that holds the text (empty when none).
    static std::string lineWith(const std::string& err, const std::string& text)
    {
        const size_t at = err.rfind(text);
        return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
    }

    std::string began, ended;
};

TEST_F(RoomNotice, TheServiceWritesTheNoticeOncePerEpisodeAndOnceAsItEnds)
{
    // No room set aside for a full disk: the receiver's records are refused.
    onTheDisk("0");
    auto station = StartServiceStation(program, full);
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    ASSERT_EQ(record("1011           @", receiver), std::string(1, ACK));

    const std::string contactId = "5011 181231E13001015";
    for (int episode = 1; episode <= 2; ++episode) {
        SCOPED_TRACE("episode " + std::to_string(episode));
        ASSERT_TRUE(fillTheDisk());
        for (int attempt = 0; attempt < 3; ++attempt)
            ASSERT_EQ(record(contactId, receiver), std::string(1, NAK));
        EXPECT_TRUE(WaitFor([&] { return occurrences(station->standardError(), began) == size_t(episode); },
                            PatientMs))
            << station->standardError();
        const std::string err = station->standardError();
        const size_t at = err.rfind(began);
        ASSERT_NE(at, std::string::npos);
        const std::string notice = err.substr(at, err.find('\n', at) - at);
        EXPECT_NE(notice.find("No space left on device"), std::string::npos) << notice;
        EXPECT_NE(notice.find("1 alarm was refused to its sender 'Sur-Gard receiver"), std::string::npos) << notice;
        EXPECT_NE(notice.find("To do: make room on the disk"), std::string::npos) << notice;
        EXPECT_EQ(occurrences(err, ended), size_t(episode - 1)) << "not ended yet";

        ASSERT_EQ(::unlink(filler.c_str()), 0);
        EXPECT_EQ(record(contactId, receiver), std::string(1, ACK));
        EXPECT_TRUE(WaitFor([&] { return occurrences(station->standardError(), ended) == size_t(episode); },
                            PatientMs))
            << station->standardError();
        const std::string after = station->standardError();
        const size_t end = after.rfind(ended);
        EXPECT_NE(after.substr(end, after.find('\n', end) - end).find("3 alarms were refused to their senders"),
                  std::string::npos)
            << after;
    }
    EXPECT_EQ(station->stop(), 0);
    EXPECT_EQ(occurrences(station->standardError(), began), 2u) << "once per episode";
    EXPECT_EQ(occurrences(station->standardError(), ended), 2u);
}

// Alarms held in the reserve at the stop, and the disk still full at the
// next start: the start says that nothing can be written, and what to do,
// not that alarms are stored again.
TEST_F(RoomNotice, AStartOnADiskStillFullSaysAlarmsCannotBeStoredAndWhatToDo)
{
    onTheDisk("256");
    auto station = StartServiceStation(program, full);
    ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(full), "PortTextLines"); }, PatientMs));
    ASSERT_TRUE(fillTheDisk());
    QUdpSocket udp;
    const std::string code = "7000001 Held over the stop";
    udp.writeDatagram(QByteArray::fromStdString(code + "\n"), QHostAddress::LocalHost, quint16(textPort));
    ASSERT_TRUE(WaitFor([&] { return station->standardError().find("'" + code + "'") != std::string::npos; },
                        PatientMs))
        << station->standardError();
    ASSERT_NE(station->standardError().find("(kept in the reserve for a full disk)"), std::string::npos)
        << station->standardError();
    EXPECT_EQ(station->stop(), 0);

    station = StartServiceStation(program, full);
    EXPECT_TRUE(WaitFor([&] { return occurrences(station->standardError(), began) == 1; }, PatientMs))
        << station->standardError();
    const std::string err = station->standardError();
    const std::string notice = lineWith(err, began);
    EXPECT_NE(notice.find("No space left on device"), std::string::npos) << notice;
    EXPECT_NE(notice.find("1 alarm or line waits to be written"), std::string::npos) << notice;
    EXPECT_NE(notice.find("To do: make room on the disk"), std::string::npos) << notice;
    EXPECT_EQ(occurrences(err, "stored again"), 0u) << "nothing was written\n" << err;

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    EXPECT_TRUE(WaitFor([&] { return storedByCode(code).has_value(); }, PatientMs)) << SystemLogText(full);
    endsOnceAndStops(*station);
    // The alarm held over the stop is counted in the end.
    EXPECT_NE(lineWith(station->standardError(), ended).find("(1 alarm or line held before the start is written)"),
              std::string::npos)
        << station->standardError();
}

// Alarms held in the reserve at the stop, and at the next start on a disk
// still full an event that comes during the load is held before they are
// listed again: the end of the episode counts both, and comes only once the
// event held during the load is written too, not as the alarms held over the
// stop are written ahead of it.
TEST_F(RoomNotice, TheEndCountsWhatWasHeldOverTheStopWhateverWasHeldFirst)
{
    onTheDisk("256");
    constexpr int HeldOver = 3;
    const auto line = [](int i) { return "700000" + std::to_string(i) + " Held " + std::to_string(i); };
    QUdpSocket udp;
    {
        auto station = StartServiceStation(program, full);
        ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(full), "PortTextLines"); }, PatientMs));
        ASSERT_TRUE(fillTheDisk());
        for (int i = 1; i <= HeldOver; ++i)
            udp.writeDatagram(QByteArray::fromStdString(line(i) + "\n"), QHostAddress::LocalHost, quint16(textPort));
        ASSERT_TRUE(WaitFor(
            [&] { return occurrences(station->standardError(), "(kept in the reserve for a full disk)") == HeldOver; },
            PatientMs))
            << station->standardError();
        EXPECT_EQ(station->stop(), 0);
    }

    // The next start waits in its load until the event has come and is held,
    // and its presentation of that event until the disk has room.
    const std::string release = dir.path() + "release-load";
    const std::string present = dir.path() + "present";
    const std::string stand = dir.path() + "stand";
    StationProcess station(program, {"/PATH:" + full, "/RunAsService"});
    station.setEnv("ORVANE_TEST_HOLD_LOAD", "0:" + release);
    station.setEnv("ORVANE_TEST_HOLD_PLAYING", "0:" + present);
    station.setEnv("ORVANE_TEST_STAND_IN_STORING", "record:" + stand);
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(WaitFor([&] { return FileExists(release + ".held"); }, PatientMs)) << station.standardError();
    const std::string during = "7000009 During the load";
    udp.writeDatagram(QByteArray::fromStdString(during + "\n"), QHostAddress::LocalHost, quint16(textPort));
    ASSERT_TRUE(WaitFor([&] { return station.standardError().find("could not be noted") != std::string::npos; },
                        PatientMs))
        << station.standardError();
    ASSERT_TRUE(WriteFileAtomic(release, "go"));
    ASSERT_TRUE(WaitFor([&] { return station.standardError().find("are listed again") != std::string::npos; },
                        PatientMs))
        << station.standardError();
    ASSERT_TRUE(WaitFor([&] { return FileExists(present + ".held"); }, PatientMs)) << station.standardError();

    // Room again; the presentation writes what waits before the event's own
    // alarm, which stands still before its file is written.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    ASSERT_TRUE(WriteFileAtomic(present, "go"));
    ASSERT_TRUE(WaitFor([&] { return FileExists(stand + ".held"); }, PatientMs)) << station.standardError();
    // What it wrote to standard error before it stood still is all read.
    QCoreApplication::processEvents();
    const std::string storedAgain = "New alarms are stored again in '" + full + "Data";
    EXPECT_EQ(occurrences(station.standardError(), storedAgain), 0u)
        << "the episode ended before the event held during the load was written\n"
        << station.standardError();
    EXPECT_FALSE(storedByCode(during).has_value()) << "it stands before its file";

    ASSERT_TRUE(WriteFileAtomic(stand, "go"));
    // The folder the end names is the last one that could not be written
    // (the note's or the alarms'), as the station's turns fell.
    ASSERT_TRUE(WaitFor([&] { return occurrences(station.standardError(), storedAgain) == 1; }, PatientMs))
        << station.standardError();
    const std::string end = lineWith(station.standardError(), storedAgain);
    EXPECT_NE(end.find(std::to_string(HeldOver) + " alarms and lines held before the start are written"),
              std::string::npos)
        << end;
    EXPECT_NE(end.find("1 alarm held to be written is written"), std::string::npos) << end;
    for (int i = 1; i <= HeldOver; ++i)
        EXPECT_TRUE(storedByCode(line(i)).has_value()) << i;
    EXPECT_TRUE(storedByCode(during).has_value()) << "the end was told before the event held during the load was "
                                                     "written\n"
                                                  << end;
    EXPECT_EQ(station.stop(), 0);
}

// An event held during the load and presented while the disk is still full
// is held once more, now as its alarm: one alarm, counted once in the end.
TEST_F(RoomNotice, AnEventHeldDuringTheLoadAndAgainAsItsAlarmIsCountedOnce)
{
    onTheDisk("256");
    // The episode begins with the note of the events that come during the
    // load, in the data folder.
    began = "New alarms cannot be stored: files cannot be written to '" + full + "Data";
    const std::string release = dir.path() + "release-load";
    const std::string present = dir.path() + "present";
    StationProcess station(program, {"/PATH:" + full, "/RunAsService"});
    station.setEnv("ORVANE_TEST_HOLD_LOAD", "0:" + release);
    station.setEnv("ORVANE_TEST_HOLD_PLAYING", "0:" + present);
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(WaitFor([&] { return FileExists(release + ".held"); }, PatientMs)) << station.standardError();
    ASSERT_TRUE(fillTheDisk());
    QUdpSocket udp;
    const std::string during = "7000010 Held twice over";
    udp.writeDatagram(QByteArray::fromStdString(during + "\n"), QHostAddress::LocalHost, quint16(textPort));
    ASSERT_TRUE(WaitFor([&] { return station.standardError().find("could not be noted") != std::string::npos; },
                        PatientMs))
        << station.standardError();
    ASSERT_TRUE(WriteFileAtomic(release, "go"));
    ASSERT_TRUE(WaitFor([&] { return FileExists(present + ".held"); }, PatientMs)) << station.standardError();

    // Presented on the disk still full: its alarm is held to be written.
    ASSERT_TRUE(WriteFileAtomic(present, "go"));
    ASSERT_TRUE(WaitFor([&] { return station.standardError().find("and held to be written") != std::string::npos; },
                        PatientMs))
        << station.standardError();

    ASSERT_TRUE(freeTheDisk());
    EXPECT_TRUE(WaitFor([&] { return storedByCode(during).has_value(); }, PatientMs)) << SystemLogText(full);
    endsOnceAndStops(station);
    const std::string end = lineWith(station.standardError(), ended);
    EXPECT_NE(end.find("(1 alarm held to be written is written)"), std::string::npos) << end;
}

// The disk freed a little at a time while it fills (as the station's own
// archiving does): each time a record is stored and the next refused. One
// episode: begun once, and its end told once, when there is room again.
TEST_F(RoomNotice, AFewBytesFreedAtATimeDoNotEndTheEpisode)
{
    onTheDisk("0");
    auto station = StartServiceStation(program, full);
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    ASSERT_EQ(record("1011           @", receiver), std::string(1, ACK));
    ASSERT_TRUE(fillTheDisk());
    int account = 1000;
    const auto contactId = [&account] { return "5011 18" + std::to_string(account++) + "E13001015"; };
    ASSERT_EQ(record(contactId(), receiver), std::string(1, NAK));

    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Room for a few files.
        struct stat st {};
        ASSERT_EQ(::stat(filler.c_str(), &st), 0);
        ASSERT_EQ(::truncate(filler.c_str(), st.st_size - 16 * 1024), 0);
        int acknowledged = 0;
        std::string answer;
        for (int i = 0; i < 12 && (answer = record(contactId(), receiver)) == std::string(1, ACK); ++i)
            ++acknowledged;
        EXPECT_GT(acknowledged, 0) << "stored while there was room";
        EXPECT_EQ(answer, std::string(1, NAK)) << "refused once it was full again";
    }
    const std::string err = station->standardError();
    EXPECT_EQ(occurrences(err, began), 1u) << err;
    EXPECT_EQ(occurrences(err, "stored again"), 0u) << err;

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    EXPECT_EQ(record(contactId(), receiver), std::string(1, ACK));
    endsOnceAndStops(*station);
}

} // namespace
