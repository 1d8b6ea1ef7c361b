// A TCP connection a socket control ends is handed over with all it had
// delivered: what its socket read ahead and what the system still held for
// it, in order, whether the station ended it or its peer closed or reset
// it; what its peer writes on after the end waits in the system, which
// holds the peer back, and what the system took of it is read before the
// connection closes; and an answer written to a peer that has reset the
// connection takes nothing of what that peer sent before.
#include "common/TestSupport.h"
#include "platform/ConnectionRest.h"
#include "platform/SocketControl.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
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

// What the system of the station's side holds for it on the connection
// from the peer, not read by anyone yet (-1: no such connection).
int64_t heldForTheStation(int peer)
{
    sockaddr_in from{}, to{};
    socklen_t length = sizeof from;
    if (::getsockname(peer, reinterpret_cast<sockaddr*>(&from), &length) != 0)
        return -1;
    length = sizeof to;
    if (::getpeername(peer, reinterpret_cast<sockaddr*>(&to), &length) != 0)
        return -1;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        unsigned slot = 0, localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0;
        unsigned long sendQueue = 0, receiveQueue = 0;
        if (std::sscanf(line.c_str(), " %u: %x:%x %x:%x %x %lx:%lx", &slot, &localAddress, &localPort, &remoteAddress,
                        &remotePort, &state, &sendQueue, &receiveQueue) == 8 &&
            localPort == ntohs(to.sin_port) && remotePort == ntohs(from.sin_port))
            return int64_t(receiveQueue);
    }
    return -1;
}

TEST_F(ConnectionRestTest, WhatThePeerWritesOnAfterTheEndWaitsInTheSystemAndWhatItTookIsRead)
{
    const std::string sent = stream(3u << 20);
    const size_t first = 100000;
    ASSERT_EQ(write(sent.substr(0, first)), first);
    // The station's side has read all of it ahead.
    ASSERT_TRUE(pumpUntil([&] { return delivered(first) == first && heldForTheStation(peer) == 0; }));
    std::unique_ptr<ConnectionRest> rest = control.EndConnection();
    ASSERT_NE(rest, nullptr);
    ASSERT_EQ(size_t(rest->Left()), first);
    // The peer writes on, as far as its own system takes it, and the
    // station's system takes some of it.
    const size_t written = first + write(sent.substr(first));
    ASSERT_TRUE(pumpUntil([&] { return delivered(written) > first; }));
    // While the station goes about its work, that waits in the system:
    // nothing reads it ahead into the station's memory.
    pumpUntil([] { return false; }, 100);
    const size_t acknowledged = delivered(written);
    EXPECT_GE(heldForTheStation(peer), int64_t(acknowledged - first)) << "read ahead into the station's memory";
    // Every byte the system acknowledged to the peer is read, in order,
    // before the connection closes; a peer that writes on cannot keep the
    // rest from its end (what it writes once the rest is read is refused).
    const std::string taken = takeAll(*rest);
    EXPECT_TRUE(rest->Done());
    EXPECT_GE(taken.size(), acknowledged) << "acknowledged bytes were not read";
    EXPECT_LT(taken.size(), first + (size_t(256) << 10)) << "the rest read on as long as its peer wrote";
    EXPECT_TRUE(taken == sent.substr(0, taken.size())) << "the bytes came out of order";
}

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
