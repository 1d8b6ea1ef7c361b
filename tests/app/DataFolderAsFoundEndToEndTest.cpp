// The real program started on a data folder where a power cut or an
// outsider left something else than a plain file at the names of the
// station's own files (the settings, the running marks, the numbers, the
// reserve for a full disk, today's day files, an alarm file): a link to a
// file outside, a link that leads nowhere, a pipe, a link to /dev/zero, a
// sparse file of gigabytes, a folder. Each row puts its thing at every one
// of those names at once. The start answers its receivers, SIGTERM ends it,
// its memory stays bounded, nothing outside the data folder is read into
// the station's files or written, and each thing is said in the system log.
#include "ExampleStation.h"
#include "PeakMemory.h"

#include "platform/files/ReadFile.h"

#include <QDate>
#include <QUdpSocket>

#include <fstream>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr const char* OutsideText = "a file of someone else's, not the station's\n";
constexpr off_t SparseSize = off_t(3) << 30;

// A name of the data folder, and whether the start reads it whole (a sparse
// file there is then said to be larger than such a file may hold; a day
// file is only ever appended to). A name found by a listing of its folder's
// files (a port's settings, an alarm file) is set aside as the others are
// when it holds a folder: passed over, its port or alarm would be missing
// without a word.
struct Target {
    std::string relative;
    bool readWhole;
};

std::vector<Target> targets()
{
    const std::string day = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    return {
        {"Settings/PortTextLines.ini", true},
        // The store of window places and debug filter boxes: read at the
        // start, written at the stop.
        {"Registry.ini", true},
        {"Orvane.running", true},            {"Data/AlarmNumbers.block", true},
        {"Data/FullDisk.reserve", true},     {"Data/Events/A0002100.eve", true},
        {"AlarmFiles/" + day + ".ALM", false},
        // Today's system log last: the test reads it.
        {"LogFiles/" + day + ".LOG", false},
    };
}

// What a row leaves at each name.
struct FoundCase {
    const char* name;
    // Makes it at Path; Outside is this name's own file outside the folder.
    void (*make)(const std::string& Path, const std::string& Outside);
    bool linksOut;  // to a file outside that must stay as it is
    bool sparse;
    bool folder = false;
};
void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

class DataFolderFixture : public ExampleStationTest {
protected:
    void SetUp() override
    {
        ExampleStationTest::SetUp();
        writeStoredAlarms(3, 2000, 7);
        outside = dir.path() + "outside/";
        ASSERT_TRUE(MakeDir(outside));
        ASSERT_TRUE(MakeDir(data + "AlarmFiles"));
        ASSERT_TRUE(MakeDir(data + "LogFiles"));
    }
    static std::string outsideName(const std::string& relative)
    {
        std::string name = relative;
        std::replace(name.begin(), name.end(), '/', '_');
        return name;
    }

    std::string outside;
};

class DataFolderAsFound : public DataFolderFixture, public ::testing::WithParamInterface<FoundCase> {};

class DataFolderAsFoundMain : public DataFolderFixture {};

TEST_P(DataFolderAsFound, TheStartAnswersEndsOnSigtermAndTouchesNothingOutside)
{
    const FoundCase& c = GetParam();
    for (const Target& t : targets()) {
        const std::string path = data + t.relative;
        ::unlink(path.c_str());
        const std::string theirs = outside + outsideName(t.relative);
        std::ofstream(theirs) << OutsideText;
        c.make(path, theirs);
    }

    auto station = launch({});
    {
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort)) << station->standardError();
        EXPECT_EQ(record("S011[#1234|NBA01]", receiver), std::string(1, ACK)) << "the receiver is answered";
    }
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    // The event is stored (a line of today's alarm day file with it).
    EXPECT_TRUE(waitForStoredRaw("NBA01"));
    const long peakKb = PeakResidentKb(station->pid());
    EXPECT_EQ(station->stop(), 0) << "SIGTERM ends it" << station->standardError();
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 512 * 1024) << "nothing at those names is read whole into memory";

    // Today's system log: past its sparse gigabytes where it was one.
    std::string log;
    const std::string logPath = data + targets().back().relative;
    ASSERT_TRUE(ReadFilePiece(logPath, c.sparse ? int64_t(SparseSize) : 0, size_t(1) << 20, log));
    for (const Target& t : targets()) {
        SCOPED_TRACE(t.relative);
        const std::string path = data + t.relative;
        const std::string theirs = outside + outsideName(t.relative);
        std::string after;
        if (c.linksOut) {
            EXPECT_TRUE(ReadWholeFile(theirs + ".target", after));
            EXPECT_EQ(after, OutsideText) << "the file outside is as it was";
        } else {
            EXPECT_FALSE(FileExists(theirs + ".target")) << "nothing is made outside the data folder";
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "only a plain file is left at the name";
        }
        if (c.sparse) {
            if (t.readWhole) {
                EXPECT_NE(log.find(t.relative + "' holds " + std::to_string(SparseSize) + " bytes, more than"),
                          std::string::npos)
                    << log;
            }
        } else {
            EXPECT_NE(log.find(t.relative + "' of the data folder was "), std::string::npos) << log;
            struct stat aside {};
            EXPECT_EQ(::lstat((path + ".aside1").c_str(), &aside), 0) << "set aside, as it was";
        }
    }
}

// The main settings file as a link out of the folder (or a pipe, a folder):
// it is set aside and said, and the station starts as on a folder without
// one, on the default settings copied in its place; the file outside is as
// it was.
TEST_F(DataFolderAsFoundMain, TheMainSettingsFileAsALinkOutsideIsSetAsideAndTheDefaultsTakeItsPlace)
{
    const std::string path = data + "Settings/Orvane.INI";
    const std::string theirs = outside + "Orvane.INI";
    ASSERT_EQ(::rename(path.c_str(), theirs.c_str()), 0);
    ASSERT_EQ(::symlink(theirs.c_str(), path.c_str()), 0);
    std::string before;
    ASSERT_TRUE(ReadWholeFile(theirs, before));
    auto station = launch({});
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    EXPECT_EQ(station->stop(), 0) << station->standardError();
    std::string after;
    EXPECT_TRUE(ReadWholeFile(theirs, after));
    EXPECT_EQ(after, before) << "the file outside is as it was";
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the defaults are a plain file of the folder";
    const std::string log = SystemLogText(data);
    EXPECT_NE(log.find("Settings/Orvane.INI' of the data folder was a link to '" + theirs + "'"), std::string::npos)
        << log;
}

// A main settings file larger than a settings file may hold is damaged:
// set aside and said, and the station starts on the default settings (it
// ended as if no language were set).
TEST_F(DataFolderAsFoundMain, AMainSettingsFileTooLargeIsSetAsideAndTheDefaultsTakeItsPlace)
{
    const std::string path = data + "Settings/Orvane.INI";
    ASSERT_EQ(::truncate(path.c_str(), SparseSize), 0);
    auto station = launch({});
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    EXPECT_EQ(station->stop(), 0) << station->standardError();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_LT(st.st_size, off_t(1) << 20) << "the defaults are in its place";
    ASSERT_EQ(::lstat((path + ".aside1").c_str(), &st), 0) << "set aside, as it was";
    EXPECT_EQ(st.st_size, SparseSize);
    const std::string log = SystemLogText(data);
    EXPECT_NE(log.find("Settings/Orvane.INI' holds " + std::to_string(SparseSize) + " bytes, more than a settings file"),
              std::string::npos)
        << log;
}

// Today's day files as an earlier start left them, read-only between
// writes, and a station that cannot pass over a file's permissions (as one
// that does not run as root): each line still goes in, the file made
// writable through its own descriptor (never by its name, which may hold
// something else by then), and read-only again after.
TEST_F(DataFolderAsFoundMain, DayFilesLeftReadOnlyTakeTheLinesOfAStationThatCannotPassOverPermissions)
{
    const std::string day = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    const std::string alarms = data + "AlarmFiles/" + day + ".ALM";
    const std::string log = data + "LogFiles/" + day + ".LOG";
    for (const std::string& path : {alarms, log}) {
        std::ofstream(path) << "2;00-01-01;00:00:00 ;Before\r\n";
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    StationProcess station(program, {"/PATH:" + data, "/RunAsService"});
    station.withoutPermissionOverride();
    ASSERT_TRUE(station.start()) << station.standardError();
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    QUdpSocket sender;
    const QByteArray line("8100001 Read-only day file\n");
    ASSERT_EQ(sender.writeDatagram(line, QHostAddress::LocalHost, quint16(textPort)), qint64(line.size()));
    const auto text = [](const std::string& path) {
        std::string bytes;
        ReadWholeFile(path, bytes);
        return bytes;
    };
    EXPECT_TRUE(WaitFor([&] { return text(alarms).find("Read-only day file") != std::string::npos; }, PatientMs))
        << SystemLogText(data);
    EXPECT_EQ(station.stop(), 0) << station.standardError();
    EXPECT_EQ(text(alarms).find("2;00-01-01;00:00:00 ;Before\r\n"), 0u);
    EXPECT_EQ(text(log).find("2;00-01-01;00:00:00 ;Before\r\n"), 0u);
    EXPECT_NE(text(log).find("Start-up complete"), std::string::npos) << text(log);
    for (const std::string& path : {alarms, log}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0444)) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Found, DataFolderAsFound,
    ::testing::Values(
        FoundCase{"ALinkToAFileOutside",
                  [](const std::string& path, const std::string& theirs) {
                      ASSERT_EQ(::rename(theirs.c_str(), (theirs + ".target").c_str()), 0);
                      ASSERT_EQ(::symlink((theirs + ".target").c_str(), path.c_str()), 0);
                  },
                  true, false},
        FoundCase{"ALinkThatLeadsNowhere",
                  [](const std::string& path, const std::string& theirs) {
                      ::unlink(theirs.c_str());
                      ASSERT_EQ(::symlink((theirs + ".target").c_str(), path.c_str()), 0);
                  },
                  false, false},
        FoundCase{"APipe",
                  [](const std::string& path, const std::string& theirs) {
                      ::unlink(theirs.c_str());
                      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
                  },
                  false, false},
        FoundCase{"ALinkToDevZero",
                  [](const std::string& path, const std::string& theirs) {
                      ::unlink(theirs.c_str());
                      ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
                  },
                  false, false},
        FoundCase{"ASparseFileOf3GiB",
                  [](const std::string& path, const std::string& theirs) {
                      ::unlink(theirs.c_str());
                      std::ofstream(path).flush();
                      ASSERT_EQ(::truncate(path.c_str(), SparseSize), 0);
                  },
                  false, true},
        FoundCase{"AFolder",
                  [](const std::string& path, const std::string& theirs) {
                      ::unlink(theirs.c_str());
                      ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
                  },
                  false, false, true}),
    [](const ::testing::TestParamInfo<FoundCase>& i) { return std::string(i.param.name); });

} // namespace
