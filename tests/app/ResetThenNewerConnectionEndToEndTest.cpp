// The real program's XML receiver ports (a request a connection, closed by
// the station once answered), each sent one request after another on
// connections of their own, each older one reset by its sender a moment
// after its request (before it was read, once it reached the station's
// host, once the station had read it) and the newer one made at once. What
// marks the older connection ended (its reset, an answer that could not be
// written to it) belongs to it alone: every newer request is answered on
// its own connection and stored, and an older one is stored at most once.
#include "TcpReceiverKinds.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::test {
namespace {

// When the older connection's sender resets it.
enum class ResetAt { AtOnce, OnceDelivered, OnceRead };

const char* nameOf(ResetAt at)
{
    switch (at) {
    case ResetAt::AtOnce: return "reset at once";
    case ResetAt::OnceDelivered: return "reset once delivered";
    case ResetAt::OnceRead: return "reset once read by the station";
    }
    return "";
}

class ResetThenNewerConnection : public TcpReceiverStation, public ::testing::WithParamInterface<Kind> {};

TEST_P(ResetThenNewerConnection, TheNewerConnectionIsAnsweredAndStored)
{
    // Enough trials that the reset lands in each moment of the older
    // request's handling (read, stored, answered) many times.
    constexpr int Trials = 120;
    prepare(GetParam());
    auto station = start();
    ASSERT_NE(station, nullptr);
    for (int trial = 0; trial < Trials; ++trial) {
        const auto at = ResetAt(trial % 3);
        const std::string name = "trial " + std::to_string(trial) + ", " + nameOf(at);
        SenderConnection& older = newConnection(name + ": the older connection");
        send(older, 1);
        if (at == ResetAt::OnceDelivered) {
            ASSERT_TRUE(readUntil([&] { return older.delivered() || older.ended; }));
        } else if (at == ResetAt::OnceRead) {
            ASSERT_TRUE(readUntil([&] { return (older.delivered() && older.heldForTheStation() <= 0) || older.ended; }));
        }
        older.reset();
        SenderConnection& newer = newConnection(name + ": the newer connection");
        send(newer, 1);
        // The station closes a connection once its request is answered.
        ASSERT_TRUE(readUntil([&] { return newer.ended; })) << name << ": the newer connection never ended";
        const auto answers = answeredRecords(*kind, newer);
        ASSERT_EQ(answers.size(), 1u) << name << ": the newer connection ended without its answer";
        EXPECT_TRUE(answers.front().first.positive) << name;
        EXPECT_EQ(answers.front().second, newer.sent.front()) << name;
    }
    EXPECT_EQ(station->stop(), 0);
    checkStoredAgainstAnswered();
}

INSTANTIATE_TEST_SUITE_P(XmlReceivers, ResetThenNewerConnection,
                         ::testing::Values(sosAccessMiniKind(), aptusMiniKind(), sosAccessV4Kind()),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
