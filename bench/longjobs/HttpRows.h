#pragma once
// An HTTP event queue whose backlog is one large answer.
#include "LongJobsSupport.h"

#include <linux/sockios.h>
#include <linux/tcp.h>  // tcp_info with tcpi_bytes_acked
#include <sys/ioctl.h>

namespace {

// An HTTP event queue on loopback in a thread of its own (the bench's own
// loop sleeps between records): a first poll gets the whole backlog in one
// answer, later polls an empty queue. It counts the polls that asked from
// the start, the bytes it sent (handed to its socket) and the bytes that
// reached the station (acknowledged by the station's system: what sat in
// the queue's own send buffer when the station let go never left it).
class QueueThread {
public:
    explicit QueueThread(std::string backlog) : m_backlog(std::move(backlog))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), len) != 0 || ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &len) != 0)
            return;
        port = ntohs(at.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~QueueThread()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    quint16 port = 0;
    std::atomic<size_t> fromTheStart{0};  // polls that asked for the backlog
    std::atomic<size_t> polls{0};
    std::atomic<size_t> bytesSent{0};
    std::atomic<size_t> bytesReached{0};
    std::atomic<bool> askedPast{false};   // a poll asked from past the backlog
    int sendBuffer = 0;  // the answers' socket send buffer in bytes; 0: the system's, grown as it likes

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            if (sendBuffer > 0)
                ::setsockopt(c, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
            answer(c);
            ::close(c);
        }
    }
    void answer(int c)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return;
            const ssize_t n = ::read(c, buffer, sizeof buffer);
            if (n <= 0)
                return;
            request.append(buffer, size_t(n));
        }
        ++polls;
        const size_t at = request.find("event=");
        const bool first = at != std::string::npos && request.compare(at, 8, "event=0&") == 0;
        fromTheStart += first ? 1 : 0;
        askedPast = askedPast || !first;
        const std::string body = first ? m_backlog : std::string("ERROR: EVENTQUEUEEMPTY\r\n");
        const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        size_t sent = 0;
        // The station's system acknowledges what reached it; once the
        // station lets go, the count is read no more, so it is read at
        // every wake.
        const size_t reachedBefore = bytesReached.load();
        const auto noteReached = [&] {
            tcp_info info{};
            socklen_t len = sizeof info;
            if (::getsockopt(c, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && len >= sizeof info)
                bytesReached = std::max(bytesReached.load(), reachedBefore + size_t(info.tcpi_bytes_acked));
        };
        bool letGo = false;
        while (sent < bytes.size() && !m_stop && !letGo) {
            pollfd p{c, POLLOUT, 0};
            const int ready = ::poll(&p, 1, 20);
            noteReached();
            if (ready < 0)
                break;
            if (!(p.revents & POLLOUT)) {
                letGo = (p.revents & (POLLERR | POLLHUP)) != 0;
                continue;
            }
            const ssize_t n = ::send(c, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                letGo = true;  // the station let go of the answer
                break;
            }
            sent += size_t(n);
            bytesSent += size_t(n);
        }
        // What is left in the send buffer goes (or not) before the close.
        while (!m_stop && !letGo) {
            int unsent = 0;
            noteReached();
            if (::ioctl(c, SIOCOUTQ, &unsent) != 0 || unsent <= 0)
                break;
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLERR | POLLHUP)))
                break;
        }
        noteReached();
    }

    std::string m_backlog;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

#include "HttpOnceRows.h"

// An HTTP event queue whose backlog is one answer of 10 MB: the polls that
// asked for it, the bytes sent against its size, the slowest ACK while it is
// taken in and the longest turn.
void httpRow()
{
    int events = 0;
    const std::string backlog = httpBacklog(httpBacklogMegabytes(), events);
    QueueThread queue(backlog);
    if (queue.port == 0) {
        std::printf("http10m: the queue could not listen\n");
        return;
    }
    Run run;
    writeFile(run.data + "Settings/PortQueue.ini", httpQueuePortIni(queue.port));
    if (!run.start("MaxAlarms=" + std::to_string(events + 1000) + "\r\n"))
        return;
    const size_t mark = run.holdsMark();
    run.triggeredAt = Clock::now();
    const bool ended = run.pace([&] { return queue.askedPast.load() && alarmsToday(run) >= size_t(events); }, 600);
    const double seconds = secondsSince(run.triggeredAt);
    const double slowest = run.ackMs.empty() ? -1 : *std::max_element(run.ackMs.begin(), run.ackMs.end());
    const double p99 = percentile(run.ackMs, 0.99);
    const std::vector<std::string> holds = run.holdsSince(mark);
    const double stop = run.stopMs();
    std::printf("%-11s %8.1f %14.1f %12.1f %9.0f %15s\n", "http10m", ended ? seconds : -1, slowest, p99, stop,
                (std::to_string(alarmsToday(run)) + "/" + std::to_string(events)).c_str());
    std::printf("http10m: an answer of %zu bytes asked for by %zu polls; %zu bytes sent (%.2f times the answer), "
                "%zu reached the station (%.2f times); %zu polls in all\n",
                backlog.size(), queue.fromTheStart.load(), queue.bytesSent.load(),
                double(queue.bytesSent.load()) / double(backlog.size()), queue.bytesReached.load(),
                double(queue.bytesReached.load()) / double(backlog.size()), queue.polls.load());
    std::printf("http10m: %zu holds past %d ms, the longest on the processor %.0f ms\n", holds.size(), kHoldBoundMs,
                longestOnProcessor(holds));
    printLongestTurn(holds);
    printHolds("job", holds);
    std::fflush(stdout);
}

} // namespace
