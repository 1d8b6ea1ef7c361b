// The real program's TCP receiver ports of the kinds whose records are
// answered, each connection ended by its sender after one write of 1 or 200
// records, by a reset, a close, or the end of its sending (it reads on until
// the station closes), and after 50,000 records (more than the station's
// socket reads ahead) by a reset or a close.
// Before a reset or a close the station stands still a moment while the
// sender takes every answer that has come, so that none is on its way then.
// A record the sender got no answer for is one it sends again: the station
// takes at most the records it was answering as the end came (one turn's at
// the very most), and nothing of what it had read ahead beyond them. Records
// that get no answer (Googol's text telegrams) are each taken once.
#include "TcpReceiverKinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <string>

#include <sys/ioctl.h>

namespace orvane::test {
namespace {

enum class End { Reset, Close, EndOfSending };

const char* nameOf(End end)
{
    switch (end) {
    case End::Reset: return "Reset";
    case End::Close: return "Close";
    case End::EndOfSending: return "EndOfSending";
    }
    return "";
}
void PrintTo(End end, std::ostream* os) { *os << nameOf(end); }

// Far more than a turn decodes before it looks at the clock, far less than
// what the station's socket reads ahead of 50,000 records.
constexpr int OneTurnAtMost = 500;

class AnsweredSenderEnds : public TcpReceiverStation {
protected:
    void run(qint64 pid, End end, int records)
    {
        const int socketsBefore = SocketsOf(pid);
        const std::string name = std::to_string(records) + " records, then " + nameOf(end);
        SenderConnection& c = newConnection(name);
        send(c, records);
        ASSERT_TRUE(readUntil([&] { return c.delivered() || c.ended; }));
        if (end == End::EndOfSending) {
            c.endSending();
            ASSERT_TRUE(readUntil([&] { return c.ended; }));
        } else {
            // Every answer that left the station is taken before the end:
            // none is on its way.
            ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
            ASSERT_TRUE(readUntil([&] { return StandsStopped(pid); }));
            ASSERT_TRUE(readUntil([&] {
                int unread = 0;
                return c.ended || (::ioctl(int(c.socket->socketDescriptor()), FIONREAD, &unread) == 0 &&
                                   unread == 0 && c.socket->bytesAvailable() == 0);
            }));
            c.take();
            if (end == End::Reset) {
                c.reset();
            } else {
                c.socket->abort();  // nothing unread: a plain close
                c.ended = true;
            }
            ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
        }
        // The station has let the connection go: what it took of it is all
        // it takes. What gets no answer is read to its end: its last record
        // comes last.
        ASSERT_TRUE(readUntil([&] { return SocketsOf(pid) <= socketsBefore; }));
        const auto last = std::find_if(c.sent.rbegin(), c.sent.rend(), [&](int n) { return !answered(n); });
        if (last == c.sent.rend())
            return;
        // A record that gets no answer follows on a connection of its own:
        // the station decodes what the ended connection left before it, so
        // once it is stored the ended connection's last record is looked at.
        SenderConnection& after = newConnection(name + " (the next connection)");
        while (answered(next))
            ++next;
        send(after, 1);
        ASSERT_TRUE(readUntil([&] { return inDayFile(after.sent.back()); })) << "record " << after.sent.back();
        EXPECT_TRUE(inDayFile(*last)) << "record " << *last << ", the last of the ended connection without an answer";
        after.endSending();
        ASSERT_TRUE(readUntil([&] { return after.ended; }));
    }

    // Each connection's records against the stopped station's alarms.
    void checkTaken()
    {
        std::map<std::string, int> stored;
        for (const StoredAlarm& s : StoredAlarms(data))
            ++stored[kind->kept(s.alarm)];
        for (size_t i = 0; i < connections.size(); ++i) {
            const SenderConnection& c = *connections[i];
            SCOPED_TRACE(labels[i]);
            std::map<int, bool> positive;
            for (const auto& [answer, n] : answeredRecords(*kind, c)) {
                EXPECT_GE(n, 0) << "an answer to a record its connection did not send";
                positive[n] = positive[n] || answer.positive;
            }
            int withoutAnswer = 0;
            for (int n : c.sent) {
                const auto it = stored.find(kind->keptOf(n));
                const int times = it == stored.end() ? 0 : it->second;
                if (!answered(n)) {
                    EXPECT_EQ(times, 1) << "record " << n << ", which gets no answer";
                    continue;
                }
                EXPECT_LE(times, 1) << "record " << n;
                if (positive[n])
                    EXPECT_EQ(times, 1) << "record " << n << " was answered";
                else
                    withoutAnswer += times;
            }
            EXPECT_LE(withoutAnswer, OneTurnAtMost) << "records taken that their sender had no answer for";
        }
    }
};

class AnsweredSenderEndsAfterAFewRecords : public AnsweredSenderEnds, public ::testing::WithParamInterface<Kind> {};

TEST_P(AnsweredSenderEndsAfterAFewRecords, TakesNothingItCannotAnswerOnItsConnection)
{
    prepare(GetParam());
    auto station = start();
    ASSERT_NE(station, nullptr);
    for (End end : {End::Reset, End::Close, End::EndOfSending})
        for (int records : {1, 200})
            run(station->pid(), end, records);
    EXPECT_EQ(station->stop(), 0);
    checkTaken();
}

// Sur-Gard's records are Contact ID records of 6-digit accounts (22
// characters), which the station once took past a reset where 20-character
// ones stopped.
const auto answeredKinds = ::testing::Values(surGardKind(), ded02Kind(), robofonKind(), googolKind(),
                                             sosAccessMiniKind());

INSTANTIATE_TEST_SUITE_P(TcpReceivers, AnsweredSenderEndsAfterAFewRecords, answeredKinds,
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

class AnsweredSenderEndsAfterFiftyThousandRecords
    : public AnsweredSenderEnds,
      public ::testing::WithParamInterface<std::tuple<Kind, End>> {};

// One station a row: the records' numbers are distinct within a data folder.
TEST_P(AnsweredSenderEndsAfterFiftyThousandRecords, TakesNothingOfWhatItReadAheadPastTheEnd)
{
    const auto& [k, end] = GetParam();
    prepare(k);
    auto station = start();
    ASSERT_NE(station, nullptr);
    run(station->pid(), end, 50000);
    // The end came while records still waited to be decoded (the
    // connection's own; one of one record may follow it).
    const SenderConnection& c = *connections.front();
    const auto answerable = std::count_if(c.sent.begin(), c.sent.end(), [&](int n) { return answered(n); });
    EXPECT_LT(k.answers(c.got).size(), size_t(answerable)) << "the station had decoded the write before its end";
    EXPECT_EQ(station->stop(), 0);
    checkTaken();
}

INSTANTIATE_TEST_SUITE_P(TcpReceivers, AnsweredSenderEndsAfterFiftyThousandRecords,
                         ::testing::Combine(answeredKinds, ::testing::Values(End::Reset, End::Close)),
                         [](const ::testing::TestParamInfo<std::tuple<Kind, End>>& i) {
                             return std::string(std::get<0>(i.param).name) + "_" + nameOf(std::get<1>(i.param));
                         });

} // namespace
} // namespace orvane::test
