// The real program's TCP receiver ports of the kinds whose records are
// answered, each sent many records in one write by a sender with a small
// receive buffer that reads none of its answers: the station takes its
// records only as fast as it takes their answers, and stops taking them
// (the system log says so) while a few wait for it. Then the sender resets,
// what reached it unread: the station has stored at most those few records
// whose answers had not reached their sender.
#include "TcpReceiverKinds.h"

#include "ports/AnswerPace.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::test {
namespace {

// Far more records than a small receive buffer takes the answers of.
constexpr int Records = 10000;
constexpr int SmallReceiveBuffer = 4096;

const std::string& holdText()
{
    static const std::string text = "until that sender takes the answers waiting for it";
    return text;
}

class UnreadAnswers : public TcpReceiverStation, public ::testing::WithParamInterface<Kind> {
protected:
    // A connection whose receive buffer is small, made before it connects
    // (the window it offers follows from it); its socket takes what comes
    // one byte at most until the test reads.
    SenderConnection& newSmallConnection(std::string label)
    {
        connections.push_back(std::make_unique<SenderConnection>());
        labels.push_back(std::move(label));
        SenderConnection& c = *connections.back();
        for (int attempt = 0; attempt < 50; ++attempt) {
            const int fd = ConnectFrom("127.0.0.1", port, true, SmallReceiveBuffer);
            if (fd >= 0 && c.socket->setSocketDescriptor(fd)) {
                c.socket->setReadBufferSize(1);
                return c;
            }
            if (fd >= 0)
                ::close(fd);
            WaitFor([] { return false; }, 100);  // the port opens on the port timer's first tick
        }
        ADD_FAILURE() << "no connection to the port";
        return c;
    }
};

// What has reached the sender's host and waits there to be read, looked
// at without taking it.
std::string reachedTheSender(const SenderConnection& c)
{
    const int fd = int(c.socket->socketDescriptor());
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0)
        return {};
    std::string bytes(size_t(waiting), '\0');
    const ssize_t n = ::recv(fd, bytes.data(), bytes.size(), MSG_PEEK | MSG_DONTWAIT);
    bytes.resize(n > 0 ? size_t(n) : 0);
    return bytes;
}

TEST_P(UnreadAnswers, RecordsAreTakenNoFasterThanTheirAnswers)
{
    prepare(GetParam());
    auto station = start();
    ASSERT_NE(station, nullptr);
    const qint64 pid = station->pid();
    const int socketsBefore = SocketsOf(pid);
    SenderConnection& c = newSmallConnection("a sender that reads no answer");
    send(c, Records);
    // The station stops taking records (or, should it take them all, has
    // stored the last).
    const int last = c.sent.back();
    ASSERT_TRUE(WaitFor([&] { return SystemLogText(data).find(holdText()) != std::string::npos || inDayFile(last); },
                        PatientMs))
        << "the station neither stopped taking records nor took them all";

    // With the station standing still, the answers that reached the
    // sender's host are looked at where they are (the sender takes none, so
    // no more come), and the sender resets.
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    ASSERT_TRUE(WaitFor([&] { return StandsStopped(pid); }, PatientMs));
    c.got = c.socket->peek(c.socket->bytesAvailable()).toStdString() + reachedTheSender(c);
    const linger now{1, 0};
    ::setsockopt(int(c.socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    c.socket->abort();
    c.ended = c.wasReset = true;
    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    ASSERT_TRUE(WaitFor([&] { return SocketsOf(pid) <= socketsBefore; }, PatientMs))
        << "the station kept the connection";
    EXPECT_EQ(station->stop(), 0);

    std::map<std::string, int> stored;
    for (const StoredAlarm& s : StoredAlarms(data))
        ++stored[kind->kept(s.alarm)];
    std::map<int, bool> positive;
    for (const auto& [answer, n] : answeredRecords(*kind, c)) {
        EXPECT_GE(n, 0) << "an answer to a record its connection did not send";
        positive[n] = positive[n] || answer.positive;
    }
    size_t storedWithoutAnswer = 0, storedAnswered = 0;
    for (int n : c.sent) {
        if (!answered(n))
            continue;
        const auto it = stored.find(kind->keptOf(n));
        const int times = it == stored.end() ? 0 : it->second;
        EXPECT_LE(times, 1) << "record " << n;
        if (positive[n]) {
            EXPECT_EQ(times, 1) << "record " << n << " was answered";
            storedAnswered += times;
        } else {
            storedWithoutAnswer += times;
        }
    }
    EXPECT_LE(storedWithoutAnswer, AnswerPace::AnswersAhead)
        << "records stored whose answers never reached their sender (" << storedAnswered << " answered)";
}

INSTANTIATE_TEST_SUITE_P(TcpReceivers, UnreadAnswers,
                         ::testing::Values(surGardKind(), robofonKind(), ded02Kind(), googolKind(), sosAccessMiniKind(),
                                           sosAccessV4Kind()),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
