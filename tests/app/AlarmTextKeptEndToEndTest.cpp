// What an alarm keeps of a sender's text, with the real program: a text of
// 900 KB (a line on a TCP text port, a record of an HTTP event queue) or a
// mail of 1 MiB makes alarms that hold in memory what their files hold, and
// day-file lines cut the same way.
#include "StationProcess.h"
#include "ports/HttpQueueServer.h"
#include "ports/Pop3Dovecot.h"

#include "alarms/cAlarm.h"
#include "common/TestSupport.h"
#include "foundation/Helpers.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <ostream>

using namespace orvane;
using namespace orvane::test;

namespace {

// The resident memory of a process in kB; 0 when unknown.
long residentKb(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// A sender of long texts: its port's settings, and each text sent.
class LongTextSender {
public:
    virtual ~LongTextSender() = default;
    // Why the sender cannot run here; empty when it can.
    virtual std::string unavailable() { return {}; }
    virtual void configure(const std::string& data) = 0;
    // Sends text i (its first word is its code) once the station has started.
    virtual void send(int i, const std::string& text) = 0;
};

class TextLineSender : public LongTextSender {
public:
    void configure(const std::string& data) override
    {
        m_port = FreeTcpPort();
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortText.ini",
                                    "[General]\r\nPortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                                        std::to_string(m_port) + "\r\nMessageFormat=2\r\nWrapWithSTXETX=0\r\n"));
    }
    void send(int, const std::string& text) override
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            ASSERT_TRUE(ConnectWhenListening(m_socket, m_port));
        }
        const std::string line = text + "\n";
        m_socket.write(line.data(), qint64(line.size()));
    }

private:
    int32_t m_port = 0;
    QTcpSocket m_socket;
};

class QueueRecordSender : public LongTextSender {
public:
    QueueRecordSender() { m_server.addAccount("A1", "pw"); }
    void configure(const std::string& data) override
    {
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortQueue.ini",
                                    "[General]\r\nPortType=HTTP\r\nMessageFormat=10\r\nPortDescription=Event queue\r\n"
                                    "PortSetting=" + m_server.url() +
                                        "\r\nHTTPGetInterval&=1\r\nHTTPTimeout=30\r\nHTTPPolls=5\r\n"
                                        "[VirtualReceivers]\r\nA1=pw,Queue account\r\n"));
    }
    void send(int, const std::string& text) override
    {
        const size_t space = text.find(' ');
        m_server.addEvent("A1", {"130", text.substr(0, space), text.substr(space + 1)});
    }

private:
    HttpQueueServer m_server;
};

class MailSender : public LongTextSender {
public:
    std::string unavailable() override
    {
        if (!Pop3Dovecot::installed())
            return "dovecot is not installed";
        return m_server.start() ? std::string() : "dovecot did not start: " + m_server.output();
    }
    void configure(const std::string& data) override
    {
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortMail.ini",
                                    "[General]\r\nPortType=POP3\r\nMessageFormat=11\r\nPortDescription=Mailbox\r\n"
                                    "PortSetting=127.0.0.1\r\nPortNumber=" + std::to_string(m_server.port()) +
                                        "\r\nPOP3User=" + m_server.user + "\r\nPOP3Password=" + m_server.password +
                                        "\r\nPOP3Interval=300\r\nPOP3ConnectionTimeout=15000\r\n"));
    }
    void send(int i, const std::string& text) override
    {
        m_server.addMail("From: panel@example.org\nTo: alarm@example.org\nSubject: Alarm " + std::to_string(i) +
                         "\n\n" + text + "\n");
    }

private:
    Pop3Dovecot m_server;
};

struct LongTextCase {
    const char* name;
    std::function<std::unique_ptr<LongTextSender>()> sender;
    int texts;
    size_t textBytes;
    // Whether the station's memory is weighed: for a few mails it is the
    // mail dialogue's working room that shows, not what the alarms keep.
    bool weighed;
};

void PrintTo(const LongTextCase& c, std::ostream* os) { *os << c.name; }

class AlarmTextKept : public HeadlessStationTest, public ::testing::WithParamInterface<LongTextCase> {
protected:
    void SetUp() override
    {
        for (const char* folder : {"Settings", "Data/Events", "LogFiles", "AlarmFiles"})
            ASSERT_TRUE(MakeDir(data + folder));
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Orvane.INI",
                                    "[General]\r\nLanguage=001\r\nWidthForNumber=9\r\nMaxAlarms=1000\r\n"));
    }
    // The alarm day file's lines.
    std::vector<std::string> dayLines()
    {
        std::vector<std::string> lines;
        for (const std::string& f : ListFiles(data + "AlarmFiles", "*.ALM")) {
            std::string text;
            ReadWholeFile(data + "AlarmFiles/" + f, text);
            for (std::string& line : SplitLines(text))
                if (!line.empty())
                    lines.push_back(std::move(line));
        }
        return lines;
    }
};

TEST_P(AlarmTextKept, AnAlarmHoldsWhatItsFileHolds)
{
    const LongTextCase& c = GetParam();
    std::unique_ptr<LongTextSender> sender = c.sender();
    if (const std::string why = sender->unavailable(); !why.empty())
        FAIL() << why;
    sender->configure(data);
    // A build that checks memory keeps what is freed aside for a while, so its
    // resident memory is not what the station holds: this station lets it go
    // at once.
    const QByteArray checks = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", checks + (checks.isEmpty() ? "" : ":") + "quarantine_size_mb=0");
    auto station = start();
    qputenv("ASAN_OPTIONS", checks);
    const long before = residentKb(station->pid());
    for (int i = 0; i < c.texts; ++i) {
        std::string text = std::to_string(4000 + i) + " ";
        while (text.size() < c.textBytes)
            text += "Text of a sender that goes on and on " + std::to_string(text.size()) + " ";
        sender->send(i, text.substr(0, c.textBytes));
    }
    // Each text is one alarm: its day-file line is its last step.
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return dayLines().size() >= size_t(c.texts); }))
        << dayLines().size() << " of " << c.texts << "\n"
        << SystemLogText(data);
    const long after = residentKb(station->pid());
    EXPECT_EQ(station->stop(), 0);

    const std::vector<StoredAlarm> stored = StoredAlarms(data);
    ASSERT_EQ(stored.size(), size_t(c.texts));
    size_t fileBytes = 0;
    for (const StoredAlarm& a : stored) {
        std::string bytes;
        ReadWholeFile(data + "Data/Events/" + a.file, bytes);
        fileBytes += bytes.size();
        // The file holds the start of the text, as much as an alarm keeps.
        EXPECT_EQ(a.alarm.m_AlarmCodeToStore.size(), MaxAlarmText) << a.file;
    }
    // The day-file line holds what the file holds, cut the same way.
    for (const std::string& line : dayLines()) {
        EXPECT_LT(line.size(), MaxAlarmText + 1024);
        bool found = false;
        for (const StoredAlarm& a : stored)
            found = found || line.find(a.alarm.m_AlarmCodeToStore) != std::string::npos;
        EXPECT_TRUE(found) << line.substr(0, 200);
    }
    if (!c.weighed)
        return;
    // Memory grew with what the files hold (a few times it, for the lists
    // and indexes), not with what the senders sent.
    ASSERT_GT(before, 0);
    const long grownKb = after - before;
    const long filesKb = long(fileBytes / 1024);
    EXPECT_LT(grownKb, 4 * filesKb + 16 * 1024)
        << "resident memory grew by " << grownKb << " kB for " << c.texts << " alarms whose files hold " << filesKb
        << " kB (" << c.texts * c.textBytes / 1024 << " kB sent)";
}

INSTANTIATE_TEST_SUITE_P(
    Senders, AlarmTextKept,
    ::testing::Values(
        LongTextCase{"TextLinesOf900KB", [] { return std::make_unique<TextLineSender>(); }, 24, 900 * 1000, true},
        LongTextCase{"QueueRecordsOf900KB", [] { return std::make_unique<QueueRecordSender>(); }, 24, 900 * 1000, true},
        LongTextCase{"MailOf1MiB", [] { return std::make_unique<MailSender>(); }, 4, 1024 * 1024, false}),
    [](const ::testing::TestParamInfo<LongTextCase>& info) { return std::string(info.param.name); });

} // namespace
