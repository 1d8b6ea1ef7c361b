// The real program's TCP receiver ports, each connection ended in each way a
// connection ends (a newer connection taking the port over at once or a
// little later, its sender's close, its sender's reset) after it sent one
// record or many in one write, every byte of them acknowledged by the
// station's host: every record that gets no answer is stored once, and a
// record that gets one is stored if and only if it was answered, on its own
// connection.
#include "TcpReceiverKinds.h"
#include "platform/files/FileEntries.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <sys/ioctl.h>

namespace orvane::test {
namespace {

enum class End { NewerAtOnce, NewerLater, SenderCloses, SenderResets };

const char* nameOf(End end)
{
    switch (end) {
    case End::NewerAtOnce: return "a newer connection at once";
    case End::NewerLater: return "a newer connection 50 ms later";
    case End::SenderCloses: return "its sender's close";
    case End::SenderResets: return "its sender's reset";
    }
    return "";
}

// One way a connection goes: how many records it sends in one write, and
// how it ends; stands: the station was started to stand still as it stores
// the alarm of the record before the last SentWhileItStands (standSwitch),
// and those last ones come in a write of their own as it stands.
struct Row {
    End end;
    int records;
    bool stands = false;
};

class ConnectionEndEndToEnd : public TcpReceiverStation {
protected:
    // Records sent while the station stands, after all that came before
    // them was read: the system of the station's host takes them whole (it
    // offers a sender far more than their kilobyte once its receiver has
    // read all it held), and holds them for the station when the connection
    // ends.
    static constexpr int SentWhileItStands = 10;

    // The switch that has the station stand still as it stores the alarm
    // of the last record before the last SentWhileItStands of that many,
    // until goOn; started with it, a station stands once only.
    std::map<std::string, std::string> standSwitch(int records) const
    {
        return {{"ORVANE_TEST_STAND_BEFORE_LINES", std::to_string(records - SentWhileItStands) + ":" + goOnPath()}};
    }
    std::string goOnPath() const { return data + "go-on"; }
    bool standing() const { return EntryExists(goOnPath() + ".held") && !EntryExists(goOnPath()); }
    void goOn() { ASSERT_TRUE(EntryExists(goOnPath()) || WriteFileAtomic(goOnPath(), "go")); }

    // An older connection sends the row's records in one write and, once
    // they have all reached the station's host, ends as the row says; a
    // record on a connection of its own follows (the newer connection, where
    // one takes over), and the row is over once that record is decoded: the
    // station decodes an ended connection's text before the next one's.
    // Where the station stands, the connection's last SentWhileItStands
    // records come as it stands (sendWhileItStands), and it ends before the
    // station goes on.
    void run(const Row& row)
    {
        const std::string name = std::to_string(row.records) + " records, then " + nameOf(row.end);
        SenderConnection& older = newConnection(name);
        if (row.stands) {
            send(older, row.records - SentWhileItStands);
            ASSERT_NO_FATAL_FAILURE(sendWhileItStands(older));
        } else {
            send(older, row.records);
        }
        ASSERT_TRUE(readUntil([&] { return older.delivered() || older.ended; }));
        if (row.end == End::NewerLater)
            readUntil([] { return false; }, 50);
        heldAtTheEnd = older.heldForTheStation();
        storedAtTheEnd = ListFiles(data + "Data/Events", "*.eve").size();
        switch (row.end) {
        case End::NewerLater:
            break;
        case End::NewerAtOnce:
            break;
        case End::SenderCloses:
            // The station closes the connection once it has read its end;
            // the next connection comes after that.
            older.endSending();
            if (row.stands)
                goOn();
            ASSERT_TRUE(readUntil([&] { return older.ended; }));
            break;
        case End::SenderResets:
            // Mostly the station reads the reset before the next connection
            // comes.
            older.reset();
            if (row.stands)
                goOn();
            readUntil([] { return false; }, 50);
            break;
        }
        SenderConnection& last = newConnection(name + " (the next connection)");
        if (row.stands)
            goOn();
        send(last, 1);
        ASSERT_TRUE(readUntil([&] { return decoded(last, last.sent.back(), 0); })) << "record " << last.sent.back();
        last.endSending();
        ASSERT_TRUE(readUntil([&] { return last.ended && older.ended; }));
    }

    // The station stands at the alarm of the connection's last record so
    // far, having read every byte the connection sent; the connection's
    // last SentWhileItStands records go as it stands, and all of them reach
    // its host. Each of these is checked, so that a row that ends its
    // connection otherwise fails saying which did not hold.
    void sendWhileItStands(SenderConnection& c)
    {
        const int last = c.sent.back();
        ASSERT_TRUE(WaitWhileWorking(started, [&] { return readUntil([&] { return standing(); }, 0); }))
            << "the station did not stand at the alarm of record " << last << "; it had stored "
            << ListFiles(data + "Data/Events", "*.eve").size() << " alarms";
        // An alarm of the station's own counted among the stored ones would
        // have it stand at an earlier record, possibly before it read them
        // all.
        ASSERT_TRUE(readUntil([&] { return c.delivered() && c.heldForTheStation() == 0; }))
            << "the station stood before it had read every record up to " << last << ": "
            << c.heldForTheStation() << " bytes held for it, " << notTaken(c) << " not taken by its host";
        send(c, SentWhileItStands);
        ASSERT_TRUE(readUntil([&] { return c.delivered(); }))
            << "the " << SentWhileItStands << " records sent as the station stands did not all reach its host: "
            << notTaken(c) << " bytes not taken, " << c.heldForTheStation() << " held for it";
    }
    // What the connection wrote that the station's host has not taken.
    static int64_t notTaken(const SenderConnection& c)
    {
        int unacknowledged = 0;
        if (::ioctl(int(c.socket->socketDescriptor()), TIOCOUTQ, &unacknowledged) != 0)
            return -1;
        return c.socket->bytesToWrite() + unacknowledged;
    }

    // What the system of the station's host still held for the station on
    // the older connection when it ended, and the alarms the station had
    // stored by then.
    int64_t heldAtTheEnd = 0;
    size_t storedAtTheEnd = 0;
};

class EveryWayAConnectionEnds : public ConnectionEndEndToEnd, public ::testing::WithParamInterface<Kind> {};

// One station a kind: each row's records are its own, and each row ends
// once its last connection's record is decoded, which comes after all the
// row's records.
TEST_P(EveryWayAConnectionEnds, WhatGetsNoAnswerIsStoredOnceAndWhatIsAnsweredIsStoredIfAnswered)
{
    prepare(GetParam());
    auto station = start();
    ASSERT_NE(station, nullptr);
    for (End end : {End::NewerAtOnce, End::NewerLater, End::SenderCloses, End::SenderResets})
        for (int records : {1, 200})
            run({end, records});
    EXPECT_EQ(station->stop(), 0);
    checkStoredAgainstAnswered();
}

INSTANTIATE_TEST_SUITE_P(TcpReceivers, EveryWayAConnectionEnds,
                         ::testing::Values(textLinesKind(), textStxEtxKind(), googolKind(), gsmKind(), surGardKind(),
                                           ded02Kind(), robofonKind(), sosAccessMiniKind(), aptusMiniKind(),
                                           sosAccessV4Kind()),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

// 50,000 records, all but the last ten in one write (megabytes): far more
// than the station reads ahead of its decoding, so it reads on as it
// decodes. The station stands still at the write's last alarm, the last ten
// come as it stands, and the connection ends with them held for it by its
// system, not decoded: it is read to its end all the same.
class AWriteOfFiftyThousandRecords : public ConnectionEndEndToEnd {
protected:
    void runOne(const Kind& k, End end)
    {
        constexpr int Records = 50000;
        prepare(k);
        auto station = start({}, standSwitch(Records));
        ASSERT_NE(station, nullptr);
        ASSERT_NO_FATAL_FAILURE(run({end, Records, true}));
        EXPECT_GT(heldAtTheEnd, 0) << "the system held none of it for the station when its connection ended";
        EXPECT_LT(storedAtTheEnd, connections.front()->sent.size())
            << "the station had stored the alarms of all of it when its connection ended";
        EXPECT_EQ(station->stop(), 0);
        checkStoredAgainstAnswered();
    }
};

TEST_F(AWriteOfFiftyThousandRecords, OfTextLinesIsReadToItsEndWhenANewerConnectionComesLater)
{
    runOne(textLinesKind(), End::NewerLater);
}

TEST_F(AWriteOfFiftyThousandRecords, OfStxEtxTextsIsReadToItsEndWhenANewerConnectionComesAtOnce)
{
    runOne(textStxEtxKind(), End::NewerAtOnce);
}

TEST_F(AWriteOfFiftyThousandRecords, OfGoogolTelegramsIsReadToItsEndWhenItsSenderResets)
{
    runOne(googolKind(), End::SenderResets);
}

TEST_F(AWriteOfFiftyThousandRecords, OfModemLinesIsReadToItsEndWhenItsSenderCloses)
{
    runOne(gsmKind(), End::SenderCloses);
}

} // namespace
} // namespace orvane::test
