// The station without a window tells its operator of alarms refused for want
// of room the way the main window's banner does: once on its standard error
// (and syslog) as the episode begins, with the count, the sender, the folder
// that is full and what to do, and once as it ends.
#include "ExampleStation.h"

using namespace orvane;
using namespace orvane::test;

namespace {

class RoomNotice : public ExampleStationTest {};

TEST_F(RoomNotice, TheServiceWritesTheNoticeOncePerEpisodeAndOnceAsItEnds)
{
    SmallFileSystem disk(dir.path() + "disk", "8m");
    if (!disk.mounted())
        GTEST_SKIP() << "a small file system for the data folder cannot be mounted here (" << disk.error()
                     << "); the test needs to run as root";
    // No room set aside for a full disk: the receiver's records are refused.
    setKey("Orvane.INI", "General", "FullDiskReserveKB", "0");
    const std::string full = dir.path() + "disk/station/";
    CopyFolder(data, full);
    auto station = StartServiceStation(program, full);
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    ASSERT_EQ(record("1011           @", receiver), std::string(1, ACK));

    const std::string began = "New alarms cannot be stored: files cannot be written to '" + full + "Data/Events'";
    const std::string ended = "New alarms are stored again in '" + full + "Data/Events'";
    const std::string filler = dir.path() + "disk/filler";
    const std::string contactId = "5011 181231E13001015";
    for (int episode = 1; episode <= 2; ++episode) {
        SCOPED_TRACE("episode " + std::to_string(episode));
        ASSERT_TRUE(disk.fill(filler));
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

} // namespace
