// Forwarding of new alarms: the line printer on a serial line (a
// pseudo-terminal here) and the message queue as a spool folder.
#include "ReactionsFixture.h"
#include "alarms/presentation/LinePrinter.h"
#include "platform/HoldWatch.h"
#include "platform/MessageQueue.h"
#include "ports/PtyPair.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace orvane::test {
namespace {

class ReactionsForwardingTest : public ReactionsFixture {
protected:
    // The station's printer line is closed while the test's pair still
    // holds the device: closed after it, the station would free the device
    // and take a moment to let go of its lock, in which another test's new
    // pair that gets the same device cannot be opened.
    void TearDown() override
    {
        CloseLinePrinter();
        ReactionsFixture::TearDown();
    }
    PtyPair line;

    // Reads what the station wrote to the printer line until n bytes came:
    // the station writes it as the loop turns.
    std::string readPrinter(size_t n)
    {
        std::string got;
        pumpUntil([&] {
            got += line.receive();
            return got.size() >= n;
        });
        QCoreApplication::processEvents();
        got += line.receive();
        return got;
    }

    std::vector<std::string> queueFiles(const std::string& folder)
    {
        return ListFiles(dir.path() + "MessageQueues/" + folder, "*");
    }
};

TEST_F(ReactionsForwardingTest, LinePrinterGetsTheExpandedTextOnItsSerialLine)
{
    ASSERT_TRUE(line.ok());
    ini("[SerialDevices]\r\nCOM3=" + line.device() + "\r\n");
    s().PrinterPort = 3;  // COM3: port index 2
    s().ContinousPrinterFormat = "[Date] [Time] [TrIDCode] [TrPrio][13][10]";
    s().PrinterDateFormat = "YYYY-MM-DD";
    s().PrinterTimeFormat = "HH:NN";

    auto a = alarm("L1");
    a->m_TranslatedIDCode = "K\xC5lsta";  // "Kålsta" in Windows-1252
    present(a);
    EXPECT_EQ(readPrinter(25), "2024-03-15 10:00 K\xC5lsta 3\r\n");

    // Converted to the DOS code page for printers that speak it.
    s().PrinterISO2DOS = 1;
    auto b = alarm("L2");
    b->m_TranslatedIDCode = "\xC5\xC4\xD6";
    present(b);
    EXPECT_EQ(readPrinter(22), "2024-03-15 10:00 \x8F\x8E\x99 3\r\n");
    EXPECT_EQ(count(logText(), lang(1047)), 0u);
}

TEST_F(ReactionsForwardingTest, PrinterPortOneIsPortIndexZero)
{
    ASSERT_TRUE(line.ok());
    ini("[SerialDevices]\r\nCOM1=" + line.device() + "\r\n");
    s().PrinterPort = 1;
    s().ContinousPrinterFormat = "[AlarmCodeToStore][10]";
    present(alarm("Z9"));
    EXPECT_EQ(readPrinter(3), "Z9\n") << logText();

    // No line printer for 0 and below: the next alarm printed on port 1 is
    // the first thing the line gets after them.
    for (int16_t port : {int16_t(0), int16_t(-1)}) {
        s().PrinterPort = port;
        present(alarm("N" + std::to_string(port + 2)));
    }
    s().PrinterPort = 1;
    present(alarm("Z8"));
    EXPECT_EQ(readPrinter(3), "Z8\n");
}

TEST_F(ReactionsForwardingTest, APrinterThatCannotBeReachedIsLoggedOncePerAlarm)
{
    ini("[SerialDevices]\r\nCOM2=" + dir.path() + "no-such-printer\r\n");
    s().PrinterPort = 2;
    s().ContinousPrinterFormat = "[AlarmCodeToStore][13][10]";
    present(alarm("E1"));
    present(alarm("E2"));
    const std::string log = logText();
    EXPECT_EQ(count(log, lang(1047) + " E1"), 1u) << log;
    EXPECT_EQ(count(log, lang(1047) + " E2"), 1u) << log;
    EXPECT_EQ(unacked().rowCount(), 2);  // stored and listed all the same
}

// A printer that takes nothing (its line held, as by XOFF) holds up no
// alarm. It is said once in the system log as it stops taking text (first
// by its time: text waited without a byte taken), not once an alarm; the
// line keeps what its room holds, and the texts that find no room are
// counted, not printed. A printer that then takes a little at each turn of
// the loop (a station that waited for it would wait for ever) gets the
// texts kept, whole and in order, and the count is told once it takes text
// again. What still waits at the stop is told with its bytes.
TEST_F(ReactionsForwardingTest, APrinterThatTakesNothingHoldsUpNoAlarmAndIsToldOnce)
{
    ASSERT_TRUE(line.ok());
    ini("[SerialDevices]\r\nCOM2=" + line.device() + "\r\n");
    s().PrinterPort = 2;
    // 8,007 bytes a text: the line's room (64 KiB) holds eight.
    const std::string dots(8000, '.');
    s().ContinousPrinterFormat = "<[AlarmCodeToStore]:" + dots + ">[13][10]";
    const auto text = [&dots](int i) { return "<P" + std::to_string(i) + ":" + dots + ">\r\n"; };
    SetLinePrinterStallForTests(std::chrono::milliseconds(100));
    ASSERT_TRUE(line.stopTaking(true));

    present(alarm("P0"));
    const std::string stopped = "Line printer: the printer on COM2 does not take its text (8007 bytes wait)";
    ASSERT_TRUE(pumpUntil([&] { return count(logText(), stopped) > 0; })) << "not said: " << logText();
    // The loop's turns stay short while the printer takes nothing: the
    // watch over the loop, with a bound at half the wait a write for the
    // printer once held each alarm for, reports no turn of these alarms.
    constexpr int kAlarms = 20;
    const std::string holds = dir.path() + "holds.log";
    {
        const HoldWatch watch("printer", false, 2500, holds);
        ASSERT_TRUE(watch.On());
        for (int i = 1; i < kAlarms; ++i) {
            QTimer::singleShot(0, [&, i] {
                const HoldName name("alarm for the printer");
                present(alarm("P" + std::to_string(i)));
            });
            QCoreApplication::processEvents();
        }
        // A report is written once the loop is back from the hold.
        QCoreApplication::processEvents();
        EXPECT_EQ(watch.Reported(), 0u) << "turns held: " << dir.read("holds.log");
    }
    std::string log = logText();
    EXPECT_EQ(count(log, "does not take its text"), 1u) << log;
    EXPECT_EQ(count(log, lang(1047)), 0u) << log;
    EXPECT_EQ(count(log, "takes its text again"), 0u) << log;

    ASSERT_TRUE(line.stopTaking(false));
    std::string printed;
    QTimer printer;
    QObject::connect(&printer, &QTimer::timeout, [&] { printed += line.receive(512); });
    printer.start(0);
    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected += text(i);
    ASSERT_TRUE(pumpUntil([&] { return printed.size() >= expected.size(); })) << printed.size();
    EXPECT_TRUE(printed == expected) << "the texts printed are not the eight kept, whole and in order";
    log = logText();
    EXPECT_EQ(count(log, "Line printer: the printer on COM2 takes its text again after "), 1u) << log;
    EXPECT_EQ(count(log, " s: 12 alarm text(s) found no room and were not printed"), 1u) << log;

    // It prints again; a text still waiting at the stop is told.
    present(alarm("P" + std::to_string(kAlarms)));
    ASSERT_TRUE(pumpUntil([&] { return printed.size() >= expected.size() + text(kAlarms).size(); }));
    EXPECT_EQ(printed.substr(expected.size()), text(kAlarms));
    printer.stop();
    ASSERT_TRUE(line.stopTaking(true));
    present(alarm("P" + std::to_string(kAlarms + 1)));
    CloseLinePrinter();
    log = logText();
    EXPECT_EQ(count(log, "Line printer: 8008 bytes of alarm text waiting for the printer on COM2 were not printed "
                         "before the stop"),
              1u)
        << log;
    EXPECT_EQ(count(log, "does not take its text"), 1u) << log;
    EXPECT_EQ(count(log, lang(1047)), 0u) << log;
}

// A printer whose line goes away while its text waits: the bytes dropped
// are told once, and the next alarm's text meets a line that cannot be
// opened (language text 1047 and its code).
TEST_F(ReactionsForwardingTest, APrinterWhoseLineGoesAwayIsToldWithTheBytesItDropped)
{
    ASSERT_TRUE(line.ok());
    ini("[SerialDevices]\r\nCOM2=" + line.device() + "\r\n");
    s().PrinterPort = 2;
    s().ContinousPrinterFormat = "[AlarmCodeToStore]:" + std::string(8000, '.') + "[13][10]";
    ASSERT_TRUE(line.stopTaking(true));
    present(alarm("G1"));
    line.closeFarEnd();
    const std::string failed = "Line printer: the line to the printer on COM2 failed (";
    const std::string dropped = "): 8005 bytes of alarm text were not printed; it is opened again for the next alarm";
    ASSERT_TRUE(pumpUntil([&] { return count(logText(), failed) > 0; })) << logText();
    present(alarm("G2"));
    const std::string log = logText();
    EXPECT_EQ(count(log, failed), 1u) << log;
    EXPECT_EQ(count(log, dropped), 1u) << log;
    EXPECT_EQ(count(log, lang(1047) + " G2"), 1u) << log;
    EXPECT_EQ(count(log, lang(1047) + " G1"), 0u) << log;
}

TEST_F(ReactionsForwardingTest, MessageQueueGetsOneFilePerAlarmWithLabelAndBody)
{
    MakeDir(dir.path() + "MessageQueues/alarms");
    s().MSMQFormatName = "DIRECT=OS:.\\private$\\Alarms";  // found ignoring case
    s().MSMQLabel = "[TrPrio] [TrIDCode]";
    s().MSMQBody = "<alarm code=\"[AlarmCodeToStore]\" time=\"[Date] [Time]\"/>[13][10]second line";

    for (int i = 1; i <= 3; ++i) {
        present(alarm("Q" + std::to_string(i), std::to_string(i)));
        advance(1);
    }
    const std::vector<std::string> files = queueFiles("alarms");
    ASSERT_EQ(files.size(), 3u);
    for (int i = 1; i <= 3; ++i) {
        const std::string body = dir.read("MessageQueues/alarms/" + files[static_cast<size_t>(i - 1)]);
        EXPECT_EQ(body, "Label=" + std::to_string(i) + " Shop Q" + std::to_string(i) + "\r\n<alarm code=\"Q" +
                            std::to_string(i) + "\" time=\"2024-03-15 10:00:0" + std::to_string(i - 1) +
                            "\"/>\r\nsecond line")
            << files[static_cast<size_t>(i - 1)];
        EXPECT_EQ(files[static_cast<size_t>(i - 1)].substr(files[static_cast<size_t>(i - 1)].size() - 4), ".msg");
    }
    EXPECT_EQ(count(logText(), lang(1136)), 0u);
}

// What a sender sent cannot end the label or a body line of the message:
// its control characters are blanks; the template's own codes stay.
TEST_F(ReactionsForwardingTest, MessageQueueTextsHoldNoControlCharacterOfTheAlarm)
{
    MakeDir(dir.path() + "MessageQueues/alarms");
    s().MSMQFormatName = "DIRECT=OS:.\\private$\\Alarms";
    s().MSMQLabel = "[TrIDCode]";
    s().MSMQBody = "[AlarmCodeToStore][13][10]end";
    present(alarm("Q1\r\nForged: yes"));
    const std::vector<std::string> files = queueFiles("alarms");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(dir.read("MessageQueues/alarms/" + files[0]), "Label=Shop Q1  Forged: yes\r\nQ1  Forged: yes\r\nend");
}

TEST_F(ReactionsForwardingTest, ABadQueueGivesOneLogLinePerAlarmAndTheAlarmIsStillStoredAndListed)
{
    struct Case {
        const char* name;
        const char* formatName;
        const char* reason;
    } cases[] = {
        {"missing folder", "DIRECT=OS:.\\private$\\nowhere", "The queue does not exist"},
        {"not a format name", "alarms", "The format name is invalid"},
        {"no queue name", "DIRECT=OS:.\\private$\\", "The format name is invalid"},
        {"a file, not a folder", "PUBLIC=plainfile", "is not a folder"},
    };
    dir.write("MessageQueues/plainfile", "x");
    int n = 0;
    for (const Case& c : cases) {
        s().MSMQFormatName = c.formatName;
        s().MSMQBody = "[AlarmCodeToStore]";
        const size_t before = count(logText(), lang(1136));
        auto a = present(alarm("B" + std::to_string(n++)));
        const std::string log = logText();
        EXPECT_EQ(count(log, lang(1136)), before + 1) << c.name;
        EXPECT_EQ(count(log, lang(1136) + " '" + c.formatName + "' ("), 1u) << c.name;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << "\n" << log;
        EXPECT_TRUE(FileExists(EventFilePath(a->m_FilePointer))) << c.name;
        EXPECT_EQ(unacked().rowCount(), n) << c.name;
    }
}

TEST(MessageQueueName, IsTheLastPartOfTheFormatName)
{
    struct Case {
        const char* formatName;
        bool ok;
        const char* queue;
    } cases[] = {
        {"DIRECT=OS:.\\private$\\alarms", true, "alarms"},
        {"DIRECT=TCP:10.0.0.7\\private$\\Pager Out", true, "Pager Out"},
        {"PUBLIC=2f3c0c12-5fd1-4b6e-9d0e-1b1c2d3e4f50", true, "2f3c0c12-5fd1-4b6e-9d0e-1b1c2d3e4f50"},
        {"  PRIVATE=host\\q1  ", true, "q1"},
        {"DIRECT=OS:.\\private$\\..", false, ""},
        {"DIRECT=OS:.\\private$\\", false, ""},
        {"alarms", false, ""},
        {"", false, ""},
        {"DIRECT=OS:.\\private$\\a\x01", false, ""},
    };
    for (const Case& c : cases) {
        std::string queue = "unchanged";
        EXPECT_EQ(MessageQueue::QueueNameOf(c.formatName, queue), c.ok) << c.formatName;
        EXPECT_EQ(queue, c.queue) << c.formatName;
    }
}

TEST(MessageQueueFiles, NamesSortInSendingOrderAndLabelsStayOneLine)
{
    TempFolder dir;
    MakeDir(dir.path() + "q/inbox");
    MessageQueue q;
    ASSERT_TRUE(q.Open("DIRECT=OS:.\\private$\\INBOX", dir.path() + "q"));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(q.Send("label " + std::to_string(i), std::to_string(i)));
    ASSERT_TRUE(q.Send("two\r\nlines", std::string("body\0with nul", 13)));
    q.Close();
    const std::vector<std::string> files = ListFiles(dir.path() + "q/inbox", "*.msg");
    ASSERT_EQ(files.size(), 51u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(dir.read("q/inbox/" + files[static_cast<size_t>(i)]),
                  "Label=label " + std::to_string(i) + "\r\n" + std::to_string(i));
    EXPECT_EQ(dir.read("q/inbox/" + files[50]), std::string("Label=two  lines\r\nbody\0with nul", 31));
    EXPECT_FALSE(q.Send("closed", "x"));
}

} // namespace
} // namespace orvane::test
