// The HTTP control's answer against a sender on loopback that sends as fast
// as the station's system lets it: once the answer's taker stops taking,
// the sender can have put only a small window beyond what was taken into
// the station, however fast the taking was before (the system would grow
// the socket's receive buffer by itself to megabytes, all fetched for
// nothing when the station stops there).
#include "common/TestSupport.h"
#include "platform/HttpControl.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <linux/tcp.h>  // tcp_info with tcpi_bytes_acked and tcpi_snd_wnd
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orvane::test {
namespace {

// Answers one GET with a body of Length bytes, sending it as fast as the
// connection takes it, with the system's own send buffer.
class FastSender {
public:
    explicit FastSender(size_t length) : m_length(length)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&at), len) != 0 ||
            ::listen(m_listen, 1) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &len) != 0)
            return;
        port = ntohs(at.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FastSender()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection >= 0)
            ::close(m_connection);
        if (m_listen >= 0)
            ::close(m_listen);
    }

    // The connection's state as the sender's system sees it.
    struct Seen {
        uint64_t acknowledged = 0;  // bytes the station's system has taken
        uint32_t window = 1;        // what the station's system still lets in
    };
    bool seen(Seen& s) const
    {
        const int fd = m_ready ? m_connection : -1;
        tcp_info info{};
        socklen_t len = sizeof info;
        if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || len < sizeof info)
            return false;
        s.acknowledged = info.tcpi_bytes_acked > 0 ? info.tcpi_bytes_acked - 1 : 0;  // less the connection's start
        s.window = info.tcpi_snd_wnd;
        return true;
    }

    quint16 port = 0;
    std::atomic<size_t> headBytes{0};

private:
    void serve()
    {
        pollfd p{m_listen, POLLIN, 0};
        while (!m_stop && ::poll(&p, 1, 50) <= 0) {
        }
        if (m_stop)
            return;
        m_connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_connection < 0)
            return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && !m_stop) {
            const ssize_t n = ::read(m_connection, buffer, sizeof buffer);
            if (n <= 0)
                return;
            request.append(buffer, size_t(n));
        }
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                 std::to_string(m_length) + "\r\nConnection: close\r\n\r\n";
        headBytes = head.size();
        m_ready = true;
        std::string bytes = head;
        size_t left = m_length;
        const std::string block(64 * 1024, 'x');
        while (!m_stop) {
            if (bytes.empty()) {
                if (left == 0)
                    return;
                bytes = block.substr(0, std::min(left, block.size()));
                left -= bytes.size();
            }
            pollfd w{m_connection, POLLOUT, 0};
            if (::poll(&w, 1, 50) <= 0 || !(w.revents & POLLOUT))
                continue;
            const ssize_t n = ::send(m_connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.erase(0, size_t(n));
        }
    }

    size_t m_length;
    int m_listen = -1;
    int m_connection = -1;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(HttpControlTest, ATakerThatStopsLetsTheSenderOnlyASmallWindowAhead)
{
    constexpr size_t kLength = size_t(512) << 20;
    FastSender sender(kLength);
    ASSERT_NE(sender.port, 0);
    HttpControl control;
    size_t taken = 0;
    bool taking = true;
    QObject::connect(&control, &HttpControl::BodyArrived, [&](int16_t) {
        while (taking) {
            const size_t n = control.TakeBody(size_t(1) << 20).size();
            if (n == 0)
                break;
            taken += n;
        }
    });
    ASSERT_TRUE(control.Execute("http://127.0.0.1:" + std::to_string(sender.port) + "/queue?csid=A1&event=0", "GET"));
    // Taken as fast as it comes for a while, as the station takes a long
    // answer of small records.
    constexpr size_t kTakenFirst = size_t(32) << 20;
    ASSERT_TRUE(pumpUntil([&] { return taken >= kTakenFirst || !control.StillExecuting(); }))
        << taken << " bytes taken, state " << control.State() << " " << control.ErrorDescription();
    ASSERT_TRUE(control.StillExecuting()) << control.ErrorDescription();
    taking = false;
    // Then nothing is taken: the sender sends until the station's system
    // closes the window.
    FastSender::Seen s;
    ASSERT_TRUE(pumpUntil([&] { return sender.seen(s) && s.window == 0; }))
        << s.acknowledged << " bytes acknowledged, window " << s.window;
    const size_t ahead = size_t(s.acknowledged) - sender.headBytes - taken;
    // The socket's receive buffer (the system sizes it at twice what is
    // asked), Qt's read buffer, the control's undecoded bytes and its body
    // buffer.
    EXPECT_LE(ahead, 2 * size_t(HttpControl::ReceiveWindow) + 3 * HttpControl::WaitingBodyBound)
        << taken << " bytes taken, " << s.acknowledged << " acknowledged";
    control.Cancel();
}

// How an answer is framed, and what the control makes of it.
struct FramingCase {
    const char* name;
    std::string answer;  // what the server sends for any path but "/first"
    bool redirectFirst;  // "/first" answers 302 to "/then"
    int16_t state;       // how the request ends
    std::string body;    // what is taken of it (when it ends completed)
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class HttpControlFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(HttpControlFraming, TheBodyIsTakenAsFramed)
{
    const FramingCase& c = GetParam();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    std::vector<std::string> paths;
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto head = std::make_shared<std::string>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, head] {
                *head += socket->readAll().toStdString();
                if (head->find("\r\n\r\n") == std::string::npos)
                    return;
                const std::string path = head->substr(4, head->find(' ', 4) - 4);
                paths.push_back(path);
                const std::string answer =
                    c.redirectFirst && path == "/first"
                        ? "HTTP/1.1 302 Found\r\nLocation: /then\r\nContent-Length: 0\r\n\r\n"
                        : c.answer;
                socket->write(answer.data(), qint64(answer.size()));
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    HttpControl control;
    std::string body;
    QObject::connect(&control, &HttpControl::BodyArrived, [&](int16_t) {
        for (std::string piece; !(piece = control.TakeBody(7)).empty();)
            body += piece;
    });
    ASSERT_TRUE(control.Execute("http://127.0.0.1:" + std::to_string(server.serverPort()) + "/first", "GET"));
    ASSERT_TRUE(pumpUntil([&] { return !control.StillExecuting(); }));
    for (std::string piece; !(piece = control.TakeBody(7)).empty();)
        body += piece;
    EXPECT_EQ(control.State(), c.state) << control.ErrorDescription();
    if (c.state == HttpControl::icResponseCompleted) {
        EXPECT_EQ(body, c.body);
    }
    EXPECT_EQ(paths.size(), c.redirectFirst ? 2u : 1u);
    if (c.redirectFirst && paths.size() == 2) {
        EXPECT_EQ(paths[1], "/then");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpControlFraming,
    ::testing::Values(
        FramingCase{"Length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nOK: 5<rec>", false, 12, "OK: 5<rec>"},
        FramingCase{"Chunked",
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nOK: \r\n"
                    "B\r\n5<rocip100>\r\n0\r\nX-Trailer: 1\r\n\r\n",
                    false, 12, "OK: 5<rocip100>"},
        FramingCase{"UpToTheClose", "HTTP/1.0 200 OK\r\n\r\nOK: 7<rocip100>", false, 12, "OK: 7<rocip100>"},
        FramingCase{"InterimThenAnswer",
                    "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nOK:", false, 12,
                    "OK:"},
        FramingCase{"BareLineEnds", "HTTP/1.1 200 OK\nContent-Length: 3\n\nOK:", false, 12, "OK:"},
        FramingCase{"Redirected", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nOK:", true, 12, "OK:"},
        FramingCase{"LengthCutOff", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nOK: 5", false, 11, ""},
        FramingCase{"ChunksCutOff", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nOK: \r\n", false,
                    11, ""},
        FramingCase{"NotHttp", "OK: 5<rocip100>", false, 11, ""}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::test
