// What one client station's output hands its socket when the rest of an
// answer is cut off for a frame that must go next (the server's farewell):
// the frame under way goes out whole, then the new frame, wherever in the
// answer's bytes the cut came.
#include "network/ClientOutput.h"
#include "network/StationProtocol.h"
#include "network/WireTestClient.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace orvane::test {
namespace {

// An answer that gives its bytes in pieces of a fixed size and has nothing
// more to give, once, at a chosen offset: the cut comes there.
class PausingAnswer : public OutgoingAnswer {
public:
    PausingAnswer(std::string bytes, size_t pieceSize, size_t pauseAt)
        : m_bytes(std::move(bytes)), m_pieceSize(pieceSize), m_pauseAt(pauseAt)
    {
    }
    Step Next(std::string_view& Piece, size_t Max) override
    {
        if (m_given == m_pauseAt && !m_paused) {
            m_paused = true;
            return Step::Wait;
        }
        if (m_given == m_bytes.size())
            return Step::Done;
        size_t n = std::min({Max, m_pieceSize, m_bytes.size() - m_given});
        if (!m_paused && m_pauseAt > m_given)
            n = std::min(n, m_pauseAt - m_given);
        Piece = std::string_view(m_bytes).substr(m_given, n);
        m_given += n;
        return Step::Piece;
    }

private:
    std::string m_bytes;
    size_t m_pieceSize;
    size_t m_pauseAt;
    size_t m_given = 0;
    bool m_paused = false;
};

struct CutCase {
    const char* name;
    size_t pieceSize;
    size_t cutAt;  // bytes of the answer handed before the cut
    std::vector<int> expected;  // the frame types the client gets
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutAtFrameEnd : public ::testing::TestWithParam<CutCase> {};

// Three frames of 100 payload bytes each (types 6, 7, 8): each 105 bytes.
std::string threeFrames()
{
    std::string bytes;
    for (int type : {6, 7, 8})
        bytes += EncodeFrame(type, std::string(100, char('a' + type)));
    return bytes;
}

TEST_P(CutAtFrameEnd, TheFrameUnderWayGoesWholeThenTheNewFrame)
{
    const CutCase& c = GetParam();
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(listener.waitForNewConnection(PatientMs));
    std::unique_ptr<QTcpSocket> server(listener.nextPendingConnection());
    ASSERT_TRUE(client.waitForConnected(PatientMs));

    ClientOutput out;
    out.Add(std::make_shared<PausingAnswer>(threeFrames(), c.pieceSize, c.cutAt));
    // A new alarm for every client, queued behind the answer.
    out.Add(std::make_shared<const std::string>(EncodeFrame(8, "new alarm")), true);
    std::string why;
    ASSERT_EQ(out.Pump(*server, why), ClientOutput::Pumped::Sent);

    out.CutAtFrameEnd();
    EXPECT_EQ(out.QueuedBroadcastBytes(), 0u) << "what was dropped is no longer counted";
    out.Add(std::make_shared<const std::string>(EncodeFrame(99, "")), true);
    while (!out.Empty())
        ASSERT_EQ(out.Pump(*server, why), ClientOutput::Pumped::Sent) << why;

    // Closed once all of it has gone.
    server->disconnectFromHost();
    std::string got;
    ASSERT_TRUE(pumpUntil([&] {
        got += client.readAll().toStdString();
        return client.state() == QAbstractSocket::UnconnectedState;
    }));
    std::vector<int> types;
    for (wire::Reader r(got); !r.atEnd() && r.ok;) {
        types.push_back(uint8_t(r.str(1)[0]));
        r.s32();
        EXPECT_TRUE(r.ok) << "frame " << types.size() << " is whole";
    }
    EXPECT_EQ(types, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    ClientOutput, CutAtFrameEnd,
    ::testing::Values(CutCase{"BeforeAnyByte", 64, 0, {99}},
                      CutCase{"AtAFramesEnd", 64, 105, {6, 99}},
                      CutCase{"InsideAHeader", 64, 107, {6, 7, 99}},
                      CutCase{"InsideAPayload", 64, 160, {6, 7, 99}},
                      CutCase{"OneByteBeforeAFramesEnd", 64, 209, {6, 7, 99}},
                      CutCase{"InsideAHeaderGivenAByteAtATime", 1, 106, {6, 7, 99}},
                      CutCase{"InTheLastFrame", 1000, 250, {6, 7, 8, 99}},
                      CutCase{"AfterTheWholeAnswer", 1000, 315, {6, 7, 8, 99}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::test
