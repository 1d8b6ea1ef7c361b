// The real program's TCP receiver ports, each taken over again and again by
// a newer connection while an older one's records still wait to be
// decoded: a newer connection with many records in one write, taken over
// as soon as they have all reached the station's host by a sender that
// sends one record at a time and waits for each answer. Every record that
// gets no answer is stored once; a record that gets one is stored once if
// it was answered on its own connection and not at all otherwise, and no
// connection gets more answers than it sent records.
#include "TcpReceiverKinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orvane::test {
namespace {

class ConnectionTakeover : public TcpReceiverStation, public ::testing::WithParamInterface<Kind> {};

TEST_P(ConnectionTakeover, EachAnswerGoesToItsOwnConnectionOnlyForWhatIsStored)
{
    const Kind& k = GetParam();
    constexpr int Rounds = 4;
    // Far more than the station decodes in the moment a newer connection
    // takes a few to come.
    constexpr int Burst = 2000;
    constexpr int OneByOne = 3;
    prepare(k);
    auto station = start();
    ASSERT_NE(station, nullptr);

    for (int round = 1; round <= Rounds; ++round) {
        const std::string name = "round " + std::to_string(round);
        // A connection with many records in one write, taken over as soon
        // as they have all reached the station's host: most of them still
        // wait to be decoded then.
        SenderConnection& burst = newConnection(name + ": " + std::to_string(Burst) + " records in one write");
        send(burst, Burst);
        ASSERT_TRUE(readUntil([&] { return burst.delivered() || burst.ended; }));
        // A sender that sends one record at a time takes over, and waits for
        // each record to be decoded (the XML formats: a request a
        // connection).
        SenderConnection* single = nullptr;
        for (int i = 0; i < OneByOne; ++i) {
            if (!single || k.closedAfterAnswer)
                single = &newConnection(name + ": one record at a time");
            const size_t before = k.answers(single->got).size();
            send(*single, 1);
            ASSERT_TRUE(readUntil([&] { return decoded(*single, single->sent.back(), before); }))
                << "record " << single->sent.back();
        }
    }
    // The stop closes what is still open: every connection's answers are in.
    EXPECT_EQ(station->stop(), 0);
    ASSERT_TRUE(readUntil([&] {
        return std::all_of(connections.begin(), connections.end(), [](const auto& c) { return c->ended; });
    }));
    checkStoredAgainstAnswered();
    // The takeovers came while records waited to be decoded.
    if (k.anyAnswered()) {
        size_t cut = 0;
        for (const auto& c : connections)
            cut += c->sent.size() == size_t(Burst) && k.answers(c->got).size() < size_t(Burst / 4);
        EXPECT_GT(cut, 0u) << "no takeover came while a burst's records waited";
    }
}

INSTANTIATE_TEST_SUITE_P(TcpReceivers, ConnectionTakeover,
                         ::testing::Values(surGardKind(), textLinesKind(), ded02Kind(), robofonKind(), googolKind(),
                                           sosAccessMiniKind(), aptusMiniKind(), sosAccessV4Kind()),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
