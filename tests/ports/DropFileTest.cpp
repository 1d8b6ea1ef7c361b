// Drop-file ports: real files written into the watched folder become events
// and disappear; a file is taken only once its writer is done, a working file
// left behind is read before the next file, and an unreadable file is kept.
#include "PortsFixture.h"

#include "platform/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::test {
namespace {

class DropFileTest : public PortsFixture {
protected:
    void SetUp() override
    {
        PortsFixture::SetUp();
        MakeDir(dir.path() + "Drop");
        setNow(QDateTime(QDate(2024, 6, 1), QTime(12, 0, 0)));
    }

    // A FILE port on Drop/Events.txt with the given message format; scanned
    // on every port-timer tick.
    cPort* filePort(int format, const std::string& setting = {})
    {
        writePort("F", "PortType=FILE\r\nMessageFormat=" + std::to_string(format) + "\r\nPortSetting=" +
                           (setting.empty() ? agreed() : setting) + "\r\nReopenInterval=0\r\n");
        return addPort("F");
    }
    std::string agreed() const { return dir.path() + "Drop/Events.txt"; }
    std::string working(const char* name = "OrvaneFile.$$$") const { return dir.path() + "Drop/" + name; }
    bool exists(const std::string& path) const
    {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0;
    }
};

TEST_F(DropFileTest, EventFileLinesBecomeEventsInFileOrderAndBothFilesGo)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    dir.write("Drop/Events.txt", "|2024-03-05|14:07:09|123456|||3|Door open|Terminal 1\r\n"
                                 "||||x|7||Second|\r\n"
                                 "|1999-12-31|23:59:58|A9|x|12|-1|Third|T3");
    port->OpenPort();

    ASSERT_EQ(events.size(), 3u);
    const AppendAlarmArgs& e = events[0];
    EXPECT_DOUBLE_EQ(e.AlarmTime, DateSerial(2024, 3, 5) + TimeSerial(14, 7, 9));
    EXPECT_EQ(e.ProtocolType, "File");
    EXPECT_EQ(e.DefaultAlarmCode, "123456");
    EXPECT_EQ(e.DefaultPrio, 3);
    EXPECT_EQ(e.DefaultType, -1);
    EXPECT_EQ(e.ExtraText, "Door open");
    EXPECT_EQ(e.Originator, "Terminal 1");
    EXPECT_EQ(e.TranslationNumberToUse, TranslationProtocol::FILE);
    EXPECT_FALSE(e.IsAConfirmationSMS);
    EXPECT_EQ(e.RawAlarmCode, "|2024-03-05|14:07:09|123456|||3|Door open|Terminal 1");
    EXPECT_EQ(e.PortObject, port);

    // An empty date field: dated at the time of reading.
    EXPECT_DOUBLE_EQ(events[1].AlarmTime, Now());
    EXPECT_EQ(events[1].DefaultType, 7);
    EXPECT_EQ(events[1].DefaultPrio, -1);
    EXPECT_EQ(events[1].ExtraText, "Second");
    EXPECT_EQ(events[1].Originator, "");

    EXPECT_DOUBLE_EQ(events[2].AlarmTime, DateSerial(1999, 12, 31) + TimeSerial(23, 59, 58));
    EXPECT_EQ(events[2].DefaultType, 12);
    EXPECT_EQ(events[2].DefaultPrio, -1);
    EXPECT_EQ(events[2].Originator, "T3");

    EXPECT_FALSE(exists(agreed()));
    EXPECT_FALSE(exists(working()));
    EXPECT_FALSE(port->m_PleaseCheckForFile);

    port->OpenPort();  // nothing new: nothing twice
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(DropFileTest, ConfirmationFileLinesBecomeConfirmationEvents)
{
    cPort* port = filePort(8);
    ASSERT_NE(port, nullptr);
    dir.write("Drop/Events.txt", "1|2|3|0701234|A100|SIA|2|10|4711\r\n\r\nx|y|z|0709999\r\n");
    port->OpenPort();

    ASSERT_EQ(events.size(), 3u);  // the empty line is an event too
    const AppendAlarmArgs& e = events[0];
    EXPECT_TRUE(e.IsAConfirmationSMS);
    EXPECT_EQ(e.ExtraText, "A100|SIA|2|10|4711");
    EXPECT_EQ(e.Originator, "0701234");
    EXPECT_EQ(e.RawAlarmCode, "1|2|3|0701234|A100|SIA|2|10|4711");
    EXPECT_EQ(e.ProtocolType, "Orvane");
    EXPECT_EQ(e.DefaultAlarmCode, "");
    EXPECT_EQ(e.TranslationNumberToUse, TranslationProtocol::Orvane);
    EXPECT_DOUBLE_EQ(e.AlarmTime, Now());
    EXPECT_EQ(events[1].RawAlarmCode, "");
    EXPECT_EQ(events[1].ExtraText, "||||");
    EXPECT_EQ(events[2].ExtraText, "||||");
    EXPECT_EQ(events[2].Originator, "0709999");
    EXPECT_FALSE(exists(agreed()));
    EXPECT_FALSE(exists(working("OrvaneNimbus.$$$")));
}

TEST_F(DropFileTest, PathOfTheSettingsIsFoundWithoutRegardToCase)
{
    cPort* port = filePort(12, dir.path() + "DROP/events.TXT");
    ASSERT_NE(port, nullptr);
    dir.write("Drop/Events.txt", "|||77\r\n");
    port->OpenPort();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "77");
    EXPECT_FALSE(exists(agreed()));
    EXPECT_FALSE(exists(working()));
}

TEST_F(DropFileTest, FileIsTakenOnlyOnceItsWriterHasFinished)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    int fd = ::open(agreed().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string first = "|||1|||||\r\n|||2";
    ASSERT_EQ(::write(fd, first.data(), first.size()), ssize_t(first.size()));

    port->OpenPort();  // the writer still holds it: not taken, not renamed
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(exists(agreed()));
    EXPECT_FALSE(exists(working()));

    const std::string rest = "2|||||\r\n|||3\r\n";
    ASSERT_EQ(::write(fd, rest.data(), rest.size()), ssize_t(rest.size()));
    ::close(fd);
    port->OpenPort();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "1");
    EXPECT_EQ(events[1].DefaultAlarmCode, "22");  // the line the writer finished
    EXPECT_EQ(events[2].DefaultAlarmCode, "3");
    EXPECT_FALSE(exists(agreed()));
}

TEST_F(DropFileTest, WorkingFileLeftBehindIsReadFirstAndNotOverwritten)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    dir.write("Drop/OrvaneFile.$$$", "|||left\r\n");
    dir.write("Drop/Events.txt", "|||new\r\n");

    port->OpenPort();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "left");
    EXPECT_TRUE(exists(agreed()));  // waits for the next scan

    port->OpenPort();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].DefaultAlarmCode, "new");
    EXPECT_FALSE(exists(agreed()));
    EXPECT_FALSE(exists(working()));
}

TEST_F(DropFileTest, UnreadableFileIsKeptUntilItCanBeRead)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    const std::string target = dir.path() + "Elsewhere.txt";

    // The agreed name points at a file that is not there (yet).
    ASSERT_EQ(::symlink(target.c_str(), agreed().c_str()), 0);
    port->OpenPort();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(exists(agreed()));
    EXPECT_FALSE(exists(working()));
    dir.write("Elsewhere.txt", "|||via link\r\n");
    port->OpenPort();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "via link");
    EXPECT_FALSE(exists(agreed()));
    EXPECT_FALSE(exists(working()));

    // A file its reader may not open (only a station without root rights is
    // refused by file modes).
    if (::geteuid() != 0) {
        dir.write("Drop/Events.txt", "|||locked\r\n");
        ASSERT_EQ(::chmod(agreed().c_str(), 0), 0);
        port->OpenPort();
        EXPECT_EQ(events.size(), 1u);
        EXPECT_TRUE(exists(agreed()) || exists(working()));
        ASSERT_EQ(::chmod((exists(working()) ? working() : agreed()).c_str(), 0644), 0);
        port->OpenPort();
        port->OpenPort();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].DefaultAlarmCode, "locked");
        EXPECT_FALSE(exists(agreed()));
        EXPECT_FALSE(exists(working()));
    }
    const std::string log = "\n" + logText();
    EXPECT_EQ(count(log, "\n1;") + count(log, "\n3;"), 0u) << "no failure is logged:\n" << log;
}

TEST_F(DropFileTest, PipeAtTheAgreedPathIsLeftAlone)
{
    cPort* port = filePort(12);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(::mkfifo(agreed().c_str(), 0644), 0);
    port->OpenPort();  // returns: a pipe is never opened for reading
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(exists(agreed()));
    EXPECT_FALSE(exists(working()));
}

} // namespace
} // namespace orvane::test
