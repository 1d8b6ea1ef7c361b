// The real program polling an HTTP event queue of the test's own on
// loopback whose answer is longer than a port holds: the answer is fetched
// once, its records taken as they come, and every event is stored once,
// also across a stop or a kill in the middle of the answer.
#include "StationProcess.h"
#include "ports/HttpQueueServer.h"

#include "foundation/Helpers.h"
#include "platform/HttpControl.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>

using namespace orvane;
using namespace orvane::test;

namespace {

class HttpQueueEndToEnd : public HeadlessStationTest {
protected:
    void SetUp() override
    {
        for (const char* folder : {"Settings", "Data/Events", "LogFiles", "AlarmFiles"})
            ASSERT_TRUE(MakeDir(data + folder));
        write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\nWidthForNumber=9\r\nMaxAlarms=100000\r\n");
    }
    void write(const std::string& relative, const std::string& text)
    {
        ASSERT_TRUE(WriteFileAtomic(data + relative, text)) << relative;
    }
    void writeQueuePort(const HttpQueueServer& server)
    {
        write("Settings/PortQueue.ini", "[General]\r\nPortType=HTTP\r\nMessageFormat=10\r\nPortDescription=Event queue\r\n"
                                        "PortSetting=" + server.url() +
                                            "\r\nHTTPGetInterval&=1\r\nHTTPTimeout=30\r\nHTTPPolls=5\r\n"
                                            "[VirtualReceivers]\r\nA1=pw,Queue account\r\n");
    }
    // How many alarms each site's event became.
    std::map<std::string, int> alarmsPerSite()
    {
        std::map<std::string, int> perSite;
        for (const StoredAlarm& a : StoredAlarms(data))
            ++perSite[GetField(a.alarm.m_AlarmCodeToStore, 0, " ")];
        return perSite;
    }
};

TEST_F(HttpQueueEndToEnd, AnAnswerLongerThanThePortHoldsIsFetchedOnceEachEventOnce)
{
    HttpQueueServer server;
    server.addAccount("A1", "pw");
    // One answer carries every event: some 2.4 times what a port holds.
    constexpr int kEvents = 300;
    server.perAnswer = kEvents;
    const std::string padding(8000, 'x');
    for (int i = 1; i <= kEvents; ++i)
        server.addEvent("A1", {"130", std::to_string(7000 + i), "Queue " + std::to_string(i) + " " + padding});
    writeQueuePort(server);

    auto station = start();
    // Once every event is in, the queue is asked from the last one on.
    const bool movedOn = WaitFor(
        [&] { return !server.requests.empty() && server.requests.back().event == std::to_string(kEvents); },
        PatientMs);
    EXPECT_EQ(station->stop(), 0);
    ASSERT_TRUE(movedOn) << "the queue was never asked past its long answer; "
                         << ListFiles(data + "Data/Events", "*.eve").size() << " alarms stored\n"
                         << SystemLogText(data);

    std::map<std::string, int> perSite = alarmsPerSite();
    for (int i = 1; i <= kEvents; ++i)
        EXPECT_EQ(perSite[std::to_string(7000 + i)], 1) << "event " << i;
    EXPECT_EQ(perSite.size(), size_t(kEvents));
    // The backlog was asked for once from its beginning and sent once; the
    // next poll asked from the last event on.
    size_t fromTheStart = 0;
    for (const QueueRequest& r : server.requests)
        fromTheStart += r.event == "0";
    EXPECT_EQ(fromTheStart, 1u);
    for (const QueueRequest& r : server.requests)
        EXPECT_TRUE(r.event == "0" || r.event == std::to_string(kEvents)) << r.event;
    EXPECT_GT(server.longestBody, 2 * cPort::ReceiveLimit);
    EXPECT_LT(server.bytesSent, server.longestBody + server.longestBody / 10)
        << "bytes sent for an answer of " << server.longestBody;
    EXPECT_EQ(SystemLogText(data).find("longer than " + std::to_string(cPort::ReceiveLimit)), std::string::npos);
}

// A stop in the middle of a long answer loses little of what the queue
// sent: the station lets the queue push only a small window of the answer
// ahead of the records it has taken (the system would grow its socket's
// receive buffer to megabytes by itself), and after the restart every
// record is stored once.
TEST_F(HttpQueueEndToEnd, AStopInALongAnswerLeavesLittleFetchedAndNotTaken)
{
    HttpQueueServer server;
    server.addAccount("A1", "pw");
    constexpr int kEvents = 12000;
    constexpr size_t kTakenFirst = 6000;
    server.perAnswer = kEvents;
    server.countReached = true;
    const std::string padding(40, 'x');
    // Records of one length: site and text carry numbers of equal width.
    for (int i = 1; i <= kEvents; ++i)
        server.addEvent("A1", {"130", std::to_string(100000 + i), "Queue " + std::to_string(10000 + i) + padding});
    const std::string answer = server.queueAnswer({"A1", "0", HttpQueueServer::digest("A1", "0", "pw")});
    writeQueuePort(server);

    const auto storedNow = [&] { return ListFiles(data + "Data/Events", "*.eve").size(); };
    // Waits for done as long as records keep coming.
    const auto waitWhileStoring = [&](const std::function<bool()>& done) {
        for (size_t seen = 0; !done();) {
            if (!WaitFor([&] { return done() || storedNow() > seen; }, PatientMs))
                return false;
            seen = storedNow();
        }
        return true;
    };

    auto station = start();
    ASSERT_TRUE(waitWhileStoring([&] { return storedNow() >= kTakenFirst; })) << SystemLogText(data);
    // The queue goes on sending while the station ends.
    ::kill(pid_t(station->pid()), SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return !station->running() && server.answersEnded == 1; }, PatientMs))
        << "running " << station->running() << ", answers ended " << server.answersEnded << " of "
        << server.requests.size() << " asked\n"
        << SystemLogText(data);
    EXPECT_EQ(station->stop(), 0);
    ASSERT_EQ(server.requests.size(), 1u);
    const size_t reached = server.bytesReached;
    const size_t stored = storedNow();
    ASSERT_LT(stored, size_t(kEvents)) << "the stop came after the whole answer";

    // Where the last record stored ends in the answer.
    size_t takenEnd = 0;
    for (size_t n = 0; n < stored; ++n)
        takenEnd = answer.find("</rocip100>", takenEnd) + 11;
    // What may wait beyond it: the socket's receive buffer (the system
    // sizes it at twice what is asked), Qt's read buffer, the control's
    // undecoded bytes and body buffer, the piece the port hands on, and the
    // answer's HTTP head.
    const size_t bound = 2 * size_t(HttpControl::ReceiveWindow) + 4 * HttpControl::WaitingBodyBound + 1024;
    EXPECT_LE(reached, takenEnd + bound) << stored << " records stored, ending at byte " << takenEnd << " of "
                                         << answer.size() << "; " << server.bytesSent << " bytes sent";

    // The restart takes the rest; each record is stored once.
    station = start();
    const auto askedPast = [&] {
        return server.requests.size() > 1 && server.requests.back().event == std::to_string(kEvents);
    };
    ASSERT_TRUE(waitWhileStoring(askedPast)) << SystemLogText(data);
    EXPECT_EQ(station->stop(), 0);
    std::map<std::string, int> perSite = alarmsPerSite();
    for (int i = 1; i <= kEvents; ++i)
        EXPECT_EQ(perSite[std::to_string(100000 + i)], 1) << "event " << i;
    EXPECT_EQ(perSite.size(), size_t(kEvents));
}

// How the station ends in the middle of a long answer.
struct EndCase {
    const char* name;
    int signal;           // SIGTERM (a stop) or SIGKILL
    bool answerWaits;     // the queue holds the rest of the answer back meanwhile
    bool answerComplete;  // the station ends only after the whole answer is taken
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class HttpQueueEnd : public HttpQueueEndToEnd, public ::testing::WithParamInterface<EndCase> {
protected:
    // How many records of the account's answer the port's journal of queue
    // positions says are taken (each line: the CSID in hexadecimal digits,
    // the event number, how many of the records taken before stay, and the
    // prints of the records taken after them, 16 digits each).
    size_t notedRecords(const std::string& csidHex = "4131")
    {
        std::string text;
        ReadWholeFile(data + "Data/PortQueue.HTTPQueue", text);
        size_t taken = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line.back() != '\r')
                break;  // a line not yet written whole
            line.pop_back();
            std::istringstream fields(line);
            std::string csid, prints;
            long long event = 0, base = 0;
            fields >> csid >> event >> base;
            fields >> prints;
            if (csid == csidHex)
                taken = std::min(taken, size_t(base)) + prints.size() / 16;
        }
        return taken;
    }
};

TEST_P(HttpQueueEnd, EachRecordIsStoredOnceAcrossTheEnd)
{
    const EndCase& c = GetParam();
    HttpQueueServer server;
    server.addAccount("A1", "pw");
    constexpr int kEvents = 1500;
    constexpr size_t kFirstPart = 600;
    server.perAnswer = kEvents;
    for (int i = 1; i <= kEvents; ++i)
        server.addEvent("A1", {"130", std::to_string(7000 + i), "Queue " + std::to_string(i) + " with a little text"});
    if (c.answerWaits)
        server.pauseAfterRecords = kFirstPart;
    writeQueuePort(server);

    auto station = start();
    size_t storedBefore = 0;
    if (c.answerComplete) {
        ASSERT_TRUE(WaitFor(
            [&] { return !server.requests.empty() && server.requests.back().event == std::to_string(kEvents); },
            PatientMs))
            << SystemLogText(data);
        storedBefore = kEvents;
    } else if (c.answerWaits) {
        // The first part is taken whole, and (for the kill) noted.
        ASSERT_TRUE(WaitFor([&] { return ListFiles(data + "Data/Events", "*.eve").size() >= kFirstPart; },
                            PatientMs))
            << SystemLogText(data);
        if (c.signal == SIGKILL) {
            ASSERT_TRUE(WaitFor([&] { return notedRecords() == kFirstPart; }, PatientMs)) << notedRecords();
        }
        storedBefore = kFirstPart;
    } else {
        // Killed while the records come in.
        ASSERT_TRUE(WaitFor([&] { return ListFiles(data + "Data/Events", "*.eve").size() >= kFirstPart; },
                            PatientMs))
            << SystemLogText(data);
    }
    if (c.signal == SIGKILL) {
        ::kill(pid_t(station->pid()), SIGKILL);
        station->waitForExit();
    } else {
        EXPECT_EQ(station->stop(), 0);
    }
    if (!c.answerComplete && !c.answerWaits)
        storedBefore = ListFiles(data + "Data/Events", "*.eve").size();
    ASSERT_GT(storedBefore, 0u);
    ASSERT_EQ(alarmsPerSite().size(), storedBefore) << "each record taken is stored once before the end";

    // The next start goes on after the last record taken.
    server.pauseAfterRecords.reset();
    server.releaseHeld();
    const size_t asked = server.requests.size();
    station = start();
    ASSERT_TRUE(WaitFor(
        [&] {
            return server.requests.size() > asked && server.requests.back().event == std::to_string(kEvents);
        },
        PatientMs))
        << SystemLogText(data);
    EXPECT_EQ(station->stop(), 0);
    if (c.answerComplete) {
        EXPECT_EQ(server.requests[asked].event, std::to_string(kEvents)) << "the position outlives the stop";
    }

    std::map<std::string, int> perSite = alarmsPerSite();
    int repeated = 0;
    for (int i = 1; i <= kEvents; ++i) {
        EXPECT_GE(perSite[std::to_string(7000 + i)], 1) << "event " << i;
        repeated += std::max(0, perSite[std::to_string(7000 + i)] - 1);
    }
    EXPECT_EQ(perSite.size(), size_t(kEvents));
    if (c.signal == SIGKILL && !c.answerWaits && !c.answerComplete) {
        // A kill repeats at most what the turn under way had taken: far
        // fewer than were stored before it.
        EXPECT_LT(repeated, int(storedBefore / 2)) << storedBefore << " stored before the kill";
    } else {
        EXPECT_EQ(repeated, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    StopsAndKills, HttpQueueEnd,
    ::testing::Values(EndCase{"StoppedWhileTheAnswerWaits", SIGTERM, true, false},
                      EndCase{"KilledWhileTheAnswerWaits", SIGKILL, true, false},
                      EndCase{"KilledWhileRecordsComeIn", SIGKILL, false, false},
                      EndCase{"StoppedAfterTheWholeAnswer", SIGTERM, false, true},
                      EndCase{"KilledAfterTheWholeAnswer", SIGKILL, false, true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

} // namespace
