// The real program's TCP receiver ports, each connection ended in each way a
// connection ends (a newer connection taking the port over at once or a
// little later, its sender's close, its sender's reset) after it sent one
// record or many in one write, every byte of them acknowledged by the
// station's host: every record that gets no answer is stored once, and a
// record that gets one is stored if and only if it was answered, on its own
// connection.
#include "TcpReceiverKinds.h"
#include "platform/files/FileEntries.h"

#include <gtest/gtest.h>

#include <string>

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
// how it ends.
struct Row {
    End end;
    int records;
};

class ConnectionEndEndToEnd : public TcpReceiverStation {
protected:
    // An older connection sends the row's records in one write and, once
    // they have all reached the station's host, ends as the row says; a
    // record on a connection of its own follows (the newer connection, where
    // one takes over), and the row is over once that record is decoded: the
    // station decodes an ended connection's text before the next one's.
    void run(const Row& row)
    {
        const std::string name = std::to_string(row.records) + " records, then " + nameOf(row.end);
        SenderConnection& older = newConnection(name);
        send(older, row.records);
        ASSERT_TRUE(readUntil([&] { return older.delivered() || older.ended; }));
        if (row.end == End::NewerLater)
            readUntil([] { return false; }, 50);
        heldAtTheEnd = older.heldForTheStation();
        // What the station read ahead and had not decoded waits in its kept
        // input, which goes once it is decoded.
        readAheadAtTheEnd = EntryExists(data + "Data/PortReceiver.Received");
        switch (row.end) {
        case End::NewerLater:
            break;
        case End::NewerAtOnce:
            break;
        case End::SenderCloses:
            // The station closes the connection once it has read its end;
            // the next connection comes after that.
            older.endSending();
            ASSERT_TRUE(readUntil([&] { return older.ended; }));
            break;
        case End::SenderResets:
            // Mostly the station reads the reset before the next connection
            // comes.
            older.reset();
            readUntil([] { return false; }, 50);
            break;
        }
        SenderConnection& last = newConnection(name + " (the next connection)");
        send(last, 1);
        ASSERT_TRUE(readUntil([&] { return decoded(last, last.sent.back(), 0); })) << "record " << last.sent.back();
        last.endSending();
        ASSERT_TRUE(readUntil([&] { return last.ended && older.ended; }));
    }

    // What the system of the station's host still held for the station on
    // the older connection when it ended.
    int64_t heldAtTheEnd = 0;
    // The station had read part of it ahead and not decoded it yet.
    bool readAheadAtTheEnd = false;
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

// 50,000 records in one write (megabytes): more than the station's socket
// reads ahead, so when the connection ends the system still holds part of
// it for the station.
class AWriteOfFiftyThousandRecords : public ConnectionEndEndToEnd {
protected:
    void runOne(const Kind& k, End end)
    {
        prepare(k);
        auto station = start();
        ASSERT_NE(station, nullptr);
        run({end, 50000});
        // The system or the station's read-ahead still held part of it: the
        // station reads as far ahead as its bound and its socket's buffer,
        // and a fast station may have taken the socket's last bytes in.
        EXPECT_TRUE(heldAtTheEnd > 0 || readAheadAtTheEnd) << "the station had decoded all of it already";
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
