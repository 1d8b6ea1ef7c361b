// A client that does not read, and the end of the server station: the
// farewell to every client.
#include "StationServerFixture.h"

namespace orvane::test {
namespace {

// ---- a client that does not read, and the end ------------------------------------------------------

TEST_F(StationServerTest, AClientThatTakesNothingHoldsABoundedAmountAndIsDroppedOnceAlarmsPileUpForIt)
{
    auto t = shops();
    for (int i = 0; i < 200; ++i)
        s().AlarmCollection.push_back(alarm("B" + std::to_string(i), std::string(300, 'o')));
    stationServer()->MaxUnsentToClient = 256 * 1024;
    Client stuck, reader;
    join(stuck);
    join(reader);
    stuck.stopReading();
    // Each answer is about 200 kB; the stuck client asks again and again.
    // Its requests wait until it takes its answers; the reader's do not.
    for (int i = 0; i < 60; ++i) {
        stuck.send(wire::ALLEVENTS);
        reader.send(wire::ALLEVENTS);
        ASSERT_FALSE(reader.until(wire::CLOSEPENDING).empty()) << i;
    }
    EXPECT_TRUE(stationServer()->IsConnected(0));
    EXPECT_LE(stationServer()->Unsent(0), size_t(ClientOutput::SocketLowWater) + ClientOutput::PieceSize);

    // New alarms wait for it too, until they pass what a client may leave
    // unread.
    for (int i = 0; i < 5000 && stationServer()->IsConnected(0); ++i) {
        presented("N" + std::to_string(i));
        ASSERT_FALSE(reader.until(wire::NEWEVENT).empty()) << i;
    }
    EXPECT_FALSE(stationServer()->IsConnected(0));
    EXPECT_TRUE(stationServer()->IsConnected(1));
    EXPECT_EQ(count(logText(), "did not take what the server sent and was disconnected: 127.0.0.1"), 1u);
    EXPECT_TRUE(reader.request(wire::NETWORK_PROTOCOLVERSION).has_value());
}

TEST_F(StationServerTest, FarewellGoesToEveryClientBeforeTheirConnectionsClose)
{
    Client c1, c2;
    join(c1);
    join(c2);
    farewell();
    EXPECT_EQ(stationServer()->CountConnected(), 0);
    for (Client* c : {&c1, &c2}) {
        const auto f = c->next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->type, wire::SERVERISSHUTTINGDOWN);
        EXPECT_TRUE(f->payload.empty());
        EXPECT_TRUE(c->waitClosed());
    }
    // No client: the notice goes to nobody, and what follows the farewell
    // runs at once.
    EXPECT_TRUE(farewell().endedAtOnce);
}

// All alarms make an answer far larger than the connection and the socket
// hold: a client that does not read stays in the middle of it.
class FarewellMidAnswerTest : public StationServerTest {
protected:
    void SetUp() override
    {
        StationServerTest::SetUp();
        shops();
        for (int i = 0; i < 4000; ++i)
            s().AlarmCollection.push_back(alarm("B" + std::to_string(i), std::string(4000, 'o')));
        join(busy);
        join(idle);
        busy.stopReading();
        busy.send(wire::ALLEVENTS);
        ASSERT_TRUE(pumpUntil([&] { return stationServer()->Unsent(0) >= size_t(ClientOutput::SocketLowWater); }));
    }
    // The types of the frames the client gets up to the notice or the end of
    // its connection.
    static std::vector<int> framesUntilTheNotice(Client& c)
    {
        std::vector<int> got;
        while (auto f = c.next()) {
            got.push_back(f->type);
            if (f->type == wire::SERVERISSHUTTINGDOWN)
                break;
        }
        return got;
    }
    Client busy, idle;
};

TEST_F(FarewellMidAnswerTest, AClientThatReadsGetsTheNoticeAfterTheFrameUnderWayInsteadOfTheRestOfTheAnswer)
{
    busy.resumeReading();
    farewell();
    EXPECT_EQ(stationServer()->CountConnected(), 0);
    const std::vector<int> got = framesUntilTheNotice(busy);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), wire::SERVERISSHUTTINGDOWN) << got.size() << " frames";
    EXPECT_EQ(std::count(got.begin(), got.end(), wire::INITIALEVENT), std::ptrdiff_t(got.size()) - 1)
        << "whole records of the answer, then the notice, never the answer's end";
    EXPECT_LT(got.size(), 4000u);
    EXPECT_EQ(framesUntilTheNotice(idle), std::vector<int>{wire::SERVERISSHUTTINGDOWN});
    EXPECT_TRUE(busy.waitClosed());
    EXPECT_TRUE(idle.waitClosed());
}

TEST_F(FarewellMidAnswerTest, AClientThatDoesNotReadCostsTheBoundedWaitAndIsClosedWithTheOthers)
{
    // Nothing waits in a loop of its own meanwhile: the farewell returns
    // while the client has not taken its notice, and the event loop carries
    // it on until the deadline ends the wait.
    EXPECT_FALSE(farewell().endedAtOnce);
    EXPECT_EQ(stationServer()->CountConnected(), 0);
    EXPECT_EQ(framesUntilTheNotice(idle), std::vector<int>{wire::SERVERISSHUTTINGDOWN});
    EXPECT_TRUE(idle.waitClosed());
    busy.resumeReading();
    EXPECT_TRUE(busy.waitClosed());
}

TEST_F(StationServerTest, NoClientIsAdmittedWhileShuttingDown)
{
    s().ShuttingDown = true;
    Client c;
    ASSERT_TRUE(c.connectTo(serverPort));
    EXPECT_TRUE(c.waitClosed());
    EXPECT_EQ(count(logText(), lang(1071)), 0u);
}

} // namespace
} // namespace orvane::test
