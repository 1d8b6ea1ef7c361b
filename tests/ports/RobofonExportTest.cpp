/*
 * Checks how the Robofon export format treats ACK and NAK answers to the telegrams waiting in the
 * port's send queue. The tests fill that queue with codes and transmission counts, feed raw
 * characters and compare the codes that are left. An ACK removes the front telegram only if it has
 * been sent at least once, and one chunk removes at most one telegram.
 */
#include "DecoderFixture.h"

using namespace orvane;
using namespace orvane::test;

namespace {

class RobofonExport : public DecoderFixture {
protected:
    void SetUp() override
    {
        DecoderFixture::SetUp();
        format(MessageFormat::RobofonRBM600Export);
    }
    // Replaces the whole queue, so a table case does not see telegrams of the case before it. The
    // second value of a pair is the transmission count; 0 stands for a telegram that is queued but
    // not sent yet.
    void queue(const std::vector<std::pair<const char*, int32_t>>& telegrams)
    {
        port->m_26ByteTelegramsToSend.clear();
        for (const auto& [code, sent] : telegrams) {
            c26ByteTelegram t;
            t.m_AlarmCode = code;
            t.m_ProtocolType = "30";
            t.m_NumberOfTransmissions = sent;
            port->m_26ByteTelegramsToSend.push_back(t);
        }
    }
    std::vector<std::string> codes() const
    {
        std::vector<std::string> out;
        for (const auto& t : port->m_26ByteTelegramsToSend)
            out.push_back(t.m_AlarmCode);
        return out;
    }
};

TEST_F(RobofonExport, AcknowledgementsTable)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int32_t>> queued;
        std::string chunk;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"two ACKs remove only the first sent telegram", {{"A", 1}, {"B", 1}}, "\x06\x06", {"B"}},
        {"noise before the ACK", {{"A", 2}, {"B", 0}}, "xy\x15z\x06", {"B"}},
        {"ACK for a telegram not sent yet", {{"A", 0}}, "\x06", {"A"}},
        {"NAK leaves the queue", {{"A", 1}}, "\x15", {"A"}},
        {"ACK with an empty queue", {}, "\x06", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        queue(c.queued);
        feed(c.chunk);
        EXPECT_EQ(codes(), c.left);
        EXPECT_TRUE(port->m_AlarmBuffer.empty());
        EXPECT_TRUE(transcript.empty());  // no reply, no event, no sign of life
    }
}

TEST_F(RobofonExport, EachChunkStandsAlone)
{
    queue({{"A", 1}, {"B", 1}});
    // A chunk that ends without ACK leaves nothing behind for the next one.
    feed("\x15");
    EXPECT_EQ(codes(), (std::vector<std::string>{"A", "B"}));
    // ACKs in separate chunks take one telegram each, whereas the same two characters in one chunk
    // would remove only A.
    feed("\x06");
    EXPECT_EQ(codes(), (std::vector<std::string>{"B"}));
    feed("\x06");
    EXPECT_TRUE(codes().empty());
}

} // namespace
