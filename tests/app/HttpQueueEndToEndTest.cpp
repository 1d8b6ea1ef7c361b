// The real program polling an HTTP event queue of the test's own on
// loopback whose answer is longer than a port holds: the answer is fetched
// once, its records taken as they come, and every event is stored once.
#include "StationProcess.h"
#include "ports/HttpQueueServer.h"

#include "foundation/Helpers.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

#include <gtest/gtest.h>

#include <map>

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
    write("Settings/PortQueue.ini", "[General]\r\nPortType=HTTP\r\nMessageFormat=10\r\nPortDescription=Event queue\r\n"
                                    "PortSetting=" + server.url() +
                                        "\r\nHTTPGetInterval&=1\r\nHTTPTimeout=30\r\nHTTPPolls=5\r\n"
                                        "[VirtualReceivers]\r\nA1=pw,Queue account\r\n");

    auto station = start();
    // Once every event is in, the queue is asked from the last one on.
    const bool movedOn = WaitFor(
        [&] { return !server.requests.empty() && server.requests.back().event == std::to_string(kEvents); },
        PatientMs);
    EXPECT_EQ(station->stop(), 0);
    ASSERT_TRUE(movedOn) << "the queue was never asked past its long answer; "
                         << ListFiles(data + "Data/Events", "*.eve").size() << " alarms stored\n"
                         << SystemLogText(data);

    std::map<std::string, int> perSite;
    for (const StoredAlarm& a : StoredAlarms(data))
        ++perSite[GetField(a.alarm.m_AlarmCodeToStore, 0, " ")];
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

} // namespace
