// The real program's TCP text receiver port taken over again and again by
// senders that each leave megabytes unread on the connection the next one
// ends: what the ended connections leave waiting stays within the bound the
// station names (past it the port takes no newer connection until what
// waits is read: the next sender's connect waits), its memory with it, and
// every line a sender delivered is stored once.
#include "TcpReceiverKinds.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <gtest/gtest.h>


#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <string>

namespace orvane::test {
namespace {

// A value of the process's /proc/<pid>/status in kB; -1 when unreadable.
int64_t statusKb(qint64 pid, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atoll(line.c_str() + key.size());
    return -1;
}

// Sets the process's peak resident memory back to what it holds now.
bool setBackPeak(qint64 pid)
{
    std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

// What ended connections may leave waiting in the whole station (the
// README names it); one port's own bound is a quarter of it, and each ended
// connection counts at least 256 KiB.
constexpr int64_t StationBoundKb = 64 * 1024;
constexpr int EndedConnectionsOfAPortAtMost = 16 * 1024 / 256;
// One port's ended connections, beside the connection it serves (its
// socket reads a megabyte ahead) and the record it decodes (a megabyte at
// most, held twice), with room to spare: what the senders write on once
// taken over waits in the system.
constexpr int64_t PortBoundKb = 32 * 1024;

// A line with its number, and a blank line the station decodes and passes
// over: a connection's megabytes cost it its reading, not thousands of
// alarms.
const std::string& blank()
{
    static const std::string line = std::string(4000, ' ') + "\n";
    return line;
}

const Kind& linesAmongBlanksKind()
{
    static const Kind k{"LinesAmongBlanks", 2, "WrapWithSTXETX=0\r\n",
                        [](int n) { return numberOf(n) + " " + place() + "\n"; }, raw,
                        [](int n) { return numberOf(n) + " " + place(); }, answerBytes};
    return k;
}

// How the senders come: one after the other, each once the station's host
// has taken its 2 MB (its socket read a megabyte ahead), or all at once
// while the station stands still, each with what the system takes for it
// unread (its connect completes, its bytes are acknowledged); or all at
// once with 2 MB each while the station stands still, so that each is
// taken over with the most of its bytes still to come, and writes on.
enum class Senders { OneAfterTheOther, AllAtOnce, WritingOnOnceTakenOver };
const char* nameOf(Senders s)
{
    switch (s) {
    case Senders::OneAfterTheOther: return "OneAfterTheOther";
    case Senders::AllAtOnce: return "AllAtOnce";
    case Senders::WritingOnOnceTakenOver: return "WritingOnOnceTakenOver";
    }
    return "";
}
void PrintTo(Senders s, std::ostream* os) { *os << nameOf(s); }

// The connection is still up and the station's host has acknowledged every
// byte written to it (a reset empties the send queue: it is not taken for
// an acknowledgement).
bool acknowledgedWhileUp(const SenderConnection& c)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    const int fd = int(c.socket->socketDescriptor());
    return fd >= 0 && c.delivered() && ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
           (info.tcpi_state == TCP_ESTABLISHED || info.tcpi_state == TCP_CLOSE_WAIT);
}

class EndedConnectionsWaiting : public TcpReceiverStation, public ::testing::WithParamInterface<Senders> {
protected:
    // A connection's write: a line, blank lines up to the size, a line.
    void sendAmongBlanks(SenderConnection& c, size_t bytes)
    {
        std::string out = kind->record(next);
        c.sent.push_back(next++);
        while (out.size() + blank().size() < bytes)
            out += blank();
        out += kind->record(next);
        c.sent.push_back(next++);
        c.socket->write(out.data(), qint64(out.size()));
        c.socket->flush();
    }
};

TEST_P(EndedConnectionsWaiting, StayWithinTheBoundAndEveryDeliveredLineIsStoredOnce)
{
    prepare(linesAmongBlanksKind());
    auto station = start();
    ASSERT_NE(station, nullptr);
    const qint64 pid = station->pid();
    const int socketsBefore = SocketsOf(pid);
    const int64_t startedKb = statusKb(pid, "VmRSS:");
    ASSERT_GT(startedKb, 0);
    ASSERT_TRUE(setBackPeak(pid));
    int mostSockets = 0;
    std::map<const SenderConnection*, bool> acknowledged;
    const auto watch = [&] {
        mostSockets = std::max(mostSockets, SocketsOf(pid) - socketsBefore);
        for (const auto& c : connections)
            if (!c->ended && acknowledgedWhileUp(*c))
                acknowledged[c.get()] = true;
        return false;
    };
    if (GetParam() == Senders::OneAfterTheOther) {
        for (int i = 0; i < 40; ++i) {
            // Each takes the port over from the last, whose 2 MB the
            // station still reads; a connect past the bound waits until
            // what waits is read.
            SenderConnection& c = newConnection("connection " + std::to_string(i + 1));
            sendAmongBlanks(c, size_t(2) << 20);
            ASSERT_TRUE(readUntil([&] { return watch() || c.delivered() || c.ended; })) << "connection " << i + 1;
        }
    } else if (GetParam() == Senders::WritingOnOnceTakenOver) {
        ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
        ASSERT_TRUE(readUntil([&] { return StandsStopped(pid); }));
        // More senders than a port holds ended connections: some wait to
        // be taken in the system's queue.
        for (int i = 0; i < EndedConnectionsOfAPortAtMost + 16; ++i)
            sendAmongBlanks(newConnection("connection " + std::to_string(i + 1)), size_t(2) << 20);
        ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    } else {
        ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
        ASSERT_TRUE(readUntil([&] { return StandsStopped(pid); }));
        for (int i = 0; i < 200; ++i) {
            SenderConnection& c = newConnection("connection " + std::to_string(i + 1));
            sendAmongBlanks(c, size_t(32) << 10);
            ASSERT_TRUE(readUntil([&] { return c.delivered(); })) << "connection " << i + 1;
        }
        ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    }
    // The last connection ends its sending: everything is read, and the
    // last line comes last.
    connections.back()->endSending();
    ASSERT_TRUE(readUntil([&] {
        watch();
        return std::all_of(connections.begin(), connections.end(), [](const auto& c) { return c->ended; }) &&
               inDayFile(next - 1);
    }));
    const int64_t peakKb = statusKb(pid, "VmHWM:");
    EXPECT_LT(peakKb - startedKb, GetParam() == Senders::WritingOnOnceTakenOver ? PortBoundKb : StationBoundKb)
        << "the station grew from " << startedKb << " kB to " << peakKb << " kB";
    // The ended connections it held open at once, beside the one it served.
    EXPECT_LE(mostSockets, EndedConnectionsOfAPortAtMost + 2);
    EXPECT_EQ(station->stop(), 0);
    if (GetParam() != Senders::WritingOnOnceTakenOver) {
        checkStoredAgainstAnswered();
        return;
    }
    // A sender that writes on once its connection has ended may find it
    // refused once the station has read what its host took: whatever the
    // host acknowledged is stored once, and nothing twice.
    std::map<std::string, int> stored;
    for (const StoredAlarm& a : StoredAlarms(data))
        ++stored[kind->kept(a.alarm)];
    for (size_t i = 0; i < connections.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        for (int n : connections[i]->sent) {
            const int times = stored.count(kind->keptOf(n)) ? stored[kind->keptOf(n)] : 0;
            if (acknowledged[connections[i].get()])
                EXPECT_EQ(times, 1) << "line " << n << ", which the station's host acknowledged";
            else
                EXPECT_LE(times, 1) << "line " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TcpReceiver, EndedConnectionsWaiting,
                         ::testing::Values(Senders::OneAfterTheOther, Senders::AllAtOnce,
                                           Senders::WritingOnOnceTakenOver),
                         [](const ::testing::TestParamInfo<Senders>& i) { return std::string(nameOf(i.param)); });

} // namespace
} // namespace orvane::test
