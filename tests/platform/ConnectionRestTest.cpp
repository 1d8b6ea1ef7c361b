// A TCP connection a socket control ends is handed over with all it had
// delivered: what its socket read ahead and what the system still held for
// it, in order, whether the station ended it or its peer closed or reset
// it; and an answer written to a peer that has reset the connection takes
// nothing of what that peer sent before.
#include "common/TestSupport.h"
#include "platform/ConnectionRest.h"
#include "platform/SocketControl.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <ostream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::test {
namespace {

// A listener on loopback and the connection it accepted from a peer of the
// test's own (a plain descriptor, not read by the control's owner).
class ConnectionRestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        listener.LocalPort = 0;
        ASSERT_TRUE(listener.Bind(0, "127.0.0.1"));
        ASSERT_TRUE(listener.Listen());
        QObject::connect(&listener, &SocketControl::ConnectionRequest,
                         [this](int16_t, int32_t id) { accepted = control.Accept(id); });
        QObject::connect(&control, &SocketControl::Closed, [this](int16_t) { closed = true; });
        peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(listener.BoundLocalPort()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        ::fcntl(peer, F_SETFL, O_NONBLOCK);
        ASSERT_TRUE(pumpUntil([&] { return accepted; }));
    }
    void TearDown() override
    {
        if (peer >= 0)
            ::close(peer);
    }

    // The peer writes bytes as far as the system takes them, the station's
    // side reading ahead meanwhile; what was written.
    size_t write(const std::string& bytes)
    {
        size_t written = 0;
        pumpUntil(
            [&] {
                const ssize_t n = ::send(peer, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
                if (n > 0)
                    written += size_t(n);
                return written == bytes.size();
            },
            500);
        return written;
    }
    // The peer's bytes that the station's host has acknowledged.
    size_t delivered(size_t written) const
    {
        int unacknowledged = 0;
        ::ioctl(peer, TIOCOUTQ, &unacknowledged);
        return written - size_t(unacknowledged);
    }
    void reset()
    {
        const linger now{1, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        ::close(peer);
        peer = -1;
    }
    static std::string takeAll(ConnectionRest& rest)
    {
        std::string all;
        for (std::string piece = rest.Take(4096); !piece.empty(); piece = rest.Take(4096))
            all += piece;
        return all;
    }

    SocketControl listener;
    SocketControl control;
    int peer = -1;
    bool accepted = false;
    bool closed = false;
};

std::string stream(size_t n)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = char('a' + (i * 7 + i / 4096) % 26);
    return bytes;
}

enum class End { ByTheStation, ByItsPeersClose, ByItsPeersReset };
struct EndCase {
    const char* name;
    End end;
    size_t bytes;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ConnectionRestEnds : public ConnectionRestTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ConnectionRestEnds, WhatTheConnectionDeliveredIsTakenWholeAndInOrder)
{
    const EndCase& c = GetParam();
    const std::string sent = stream(c.bytes);
    const size_t written = write(sent);
    // Everything written has come, or the station's side stopped reading
    // ahead: its socket's buffer is full and the system holds the rest.
    pumpUntil([&] { return delivered(written) == written; }, 300);
    const size_t arrived = delivered(written);
    if (c.bytes > size_t(SocketControl::TcpReadBufferSize)) {
        ASSERT_GT(arrived, size_t(SocketControl::TcpReadBufferSize)) << "the system holds none of it";
    }
    switch (c.end) {
    case End::ByTheStation: break;
    case End::ByItsPeersClose:
        ::shutdown(peer, SHUT_WR);
        ASSERT_TRUE(pumpUntil([&] { return closed; }));
        break;
    case End::ByItsPeersReset:
        reset();
        // A socket that read its buffer full reads no further, and does not
        // see the reset either.
        pumpUntil([&] { return closed; }, c.bytes > size_t(SocketControl::TcpReadBufferSize) ? 50 : PatientMs);
        break;
    }
    std::unique_ptr<ConnectionRest> rest = control.EndConnection();
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(control.State(), SocketControl::sckClosed);
    EXPECT_EQ(size_t(rest->Left()), arrived);
    const std::string taken = takeAll(*rest);
    EXPECT_TRUE(rest->Done());
    ASSERT_EQ(taken.size(), arrived);
    EXPECT_TRUE(taken == sent.substr(0, arrived)) << "the bytes came out of order";
}

INSTANTIATE_TEST_SUITE_P(
    Connections, ConnectionRestEnds,
    ::testing::Values(EndCase{"MoreThanItsSocketReadsAheadEndedByTheStation", End::ByTheStation, 3u << 20},
                      EndCase{"EndedByTheStation", End::ByTheStation, 100000},
                      EndCase{"ClosedByItsPeer", End::ByItsPeersClose, 300000},
                      EndCase{"ResetByItsPeer", End::ByItsPeersReset, 300000},
                      EndCase{"MoreThanItsSocketReadsAheadResetByItsPeer", End::ByItsPeersReset, 3u << 20}),
    [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

TEST_F(ConnectionRestTest, AnAnswerToAPeerThatResetKeepsWhatThePeerSentBefore)
{
    const std::string sent = stream(1000);
    ASSERT_EQ(write(sent), sent.size());
    ASSERT_TRUE(pumpUntil([&] { return control.DataWaiting(); }));
    reset();
    // The reset has come, and the control has not read it yet.
    ::usleep(20000);
    EXPECT_FALSE(control.SendData("\x06"));
    std::unique_ptr<ConnectionRest> rest = control.EndConnection();
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(takeAll(*rest), sent);
}

} // namespace
} // namespace orvane::test
