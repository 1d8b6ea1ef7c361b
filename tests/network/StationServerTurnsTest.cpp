// Files over the wire, and requests that the server station works through
// in turns.
#include "StationServerFixture.h"

namespace orvane::test {
namespace {

// ---- files over the wire ------------------------------------------------------------------------

TEST_F(StationServerTest, FileRequestsAreAnsweredAndRefusalsGetTheFailureReply)
{
    shops();
    // Stored as "Orvane.INI" without a final line break, then asked for as "Settings\Orvane.ini":
    // letter case and the kind of slash do not matter for the lookup, and the last line gets a CR
    // LF in the reply even though the file has none.
    dir.write("Settings/Orvane.INI", "[General]\r\nLanguage=001");
    dir.write("Maps/Shops/a.bmp", "BM1");
    Client c;
    join(c);
    auto reply = c.request(wire::READTEXTFILE, wire::s16("Settings\\Orvane.ini"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::s32("[General]\r\nLanguage=001\r\n"));
    // A refusal is still answered by a frame of the same type, here an empty s32 (four zero
    // bytes), so request() does not wait until its time runs out.
    reply = c.request(wire::READTEXTFILE, wire::s16("Settings\\Users.INI"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::s32(""));
    reply = c.request(wire::READBINARYFILE, wire::s16("..\\..\\etc\\passwd"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::s32(""));
    // A binary file comes back byte for byte: "BM1" gains no line break, unlike the text above.
    reply = c.request(wire::READBINARYFILE, wire::s16("maps\\shops\\A.BMP"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::s32("BM1"));
    reply = c.request(wire::SCANFORFILES, wire::s16("Maps\\Shops\\*.*"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::s16("a.bmp|"));
    reply = c.request(wire::FILEDATETIMESTAMP, wire::s16("Settings\\Users.INI"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::i32(0));
    // This file does exist, so the empty text below comes from the refusal and not from a failed
    // lookup.
    dir.write("Settings/PortGsm.ini", "[General]\r\nPIN=1234\r\n");
    reply = c.request(wire::READTEXTFILE, wire::s16("Settings\\PortGsm.ini"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::s32(""));

    login(c, "anna", "secret");
    MakeDir(dir.path() + "Comments");  // made by the server's start
    reply = c.request(wire::NETWORK_MAKEDIR, wire::s16("Comments\\Shops"));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->payload.empty());
    // WRITETEXTFILE is sent without waiting for a reply. The timestamp request behind it on the
    // same connection is handled after it, so its answer tells that the write is done and the file
    // can be looked at on disk.
    c.send(wire::WRITETEXTFILE, wire::s16("Comments\\Shops\\4711.TXT") + wire::s32("Key at the neighbour"));
    reply = c.request(wire::FILEDATETIMESTAMP, wire::s16("Comments\\Shops\\4711.TXT"));
    ASSERT_TRUE(reply);
    EXPECT_GT(wire::Reader(reply->payload).i32(), 0);
    EXPECT_EQ(dir.read("Comments/Shops/4711.TXT"), "Key at the neighbour\r\n");
    c.send(wire::WRITETEXTFILE, wire::s16("Settings\\Orvane.INI") + wire::s32("[NetWork]\r\nClientAddresses=*"));
    // Again a later request marks the end of the write before it: once this is answered, an
    // unchanged file means refused and not merely still waiting.
    EXPECT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    EXPECT_EQ(dir.read("Settings/Orvane.INI"), "[General]\r\nLanguage=001");

    // The log writes the paths with "/", as every path of this system.
    const std::string log = logText();
    EXPECT_EQ(log.find("\\"), std::string::npos) << log;
    // Users.INI was also asked for with FILEDATETIMESTAMP, but the text searched for names
    // READTEXTFILE, so just one line fits.
    EXPECT_EQ(count(log, "127.0.0.1 READTEXTFILE refused 'Settings/Users.INI': not a file client stations read"), 1u)
        << log;
    EXPECT_EQ(count(log, "127.0.0.1 READBINARYFILE refused '../../etc/passwd'"), 1u) << log;
    EXPECT_EQ(findLogLine(log, "127.0.0.1 READTEXTFILE refused 'Settings/PortGsm.ini': not a file client stations "
                               "read")
                  .category,
              3)
        << log;
    EXPECT_EQ(findLogLine(log, "Comments/Shops/4711.TXT written by operator Anna Berg (AB) of the client station "
                               "127.0.0.1")
                  .category,
              2)
        << log;
    EXPECT_EQ(count(log, "Folder Comments/Shops made for operator Anna Berg (AB)"), 1u) << log;
    EXPECT_EQ(count(log, "127.0.0.1 WRITETEXTFILE refused 'Settings/Orvane.INI'"), 1u) << log;
}

// ---- requests in turns ----------------------------------------------------------------------------

// The answer to ALLEVENTS or INITIALDATA, each frame as its type, ":" and
// its payload (what came before it for the client left out).
std::vector<std::string> answerOf(Client& c, int type)
{
    c.send(type);
    std::vector<std::string> payloads;
    // Other frames sent to this client meanwhile may lie among those that until() returns. Only
    // the types belonging to the request are kept, or two equal answers could differ by chance.
    for (const auto& f : c.until(wire::CLOSEPENDING)) {
        const bool part = type == wire::ALLEVENTS ? f.type == wire::INITIALEVENT
                                                  : f.type == wire::PORTTREE || f.type == wire::TRANSLATION;
        if (part || f.type == wire::CLOSEPENDING)
            payloads.push_back(std::to_string(f.type) + ":" + f.payload);
    }
    return payloads;
}

// The records of every alarm as an ALLEVENTS answer carries them, in order.
std::vector<std::string> recordsOf(Client& c)
{
    // INITIALEVENT is 6, so a kept entry starts with "6:" and substr(2) leaves the bare record;
    // this holds for a type of one digit. The closing "4:" entry fails the prefix test and is left
    // out.
    std::vector<std::string> records;
    for (const std::string& payload : answerOf(c, wire::ALLEVENTS))
        if (payload.starts_with(std::to_string(wire::INITIALEVENT) + ":"))
            records.push_back(payload.substr(2));
    return records;
}

TEST_F(StationServerTest, AllAlarmsAndTheInitialDataAreSharedUntilSomethingTheyCarryChanges)
{
    auto t = shops();
    auto p = port("Line", 1, {t});
    auto first = presented("S1");
    auto second = presented("S2");
    Client c1, c2, op;
    join(c1);
    join(c2);
    join(op);
    ASSERT_EQ(login(op, "anna", "secret").type, wire::LOGIN);
    const auto alarms = [&](Client& c) {
        std::vector<std::pair<int64_t, int>> a;
        for (const std::string& record : recordsOf(c)) {
            const auto r = wire::readAlarm(record);
            a.emplace_back(r.filePointer, r.status);
        }
        return a;
    };
    // The answers are compared byte for byte, CLOSEPENDING included: while nothing changes, c2
    // must get just what c1 got.
    const auto before = answerOf(c1, wire::ALLEVENTS);
    EXPECT_EQ(answerOf(c2, wire::ALLEVENTS), before);
    EXPECT_EQ(alarms(c1), (std::vector<std::pair<int64_t, int>>{{first->m_FilePointer, New}, {second->m_FilePointer, New}}));

    // A new alarm, one closed on the server and one archived by a client:
    // the next answer carries each.
    auto third = presented("S3");
    first->m_Status = Closed;
    first->UpdateToDisk(OLDEVENT);
    // Index 1 is the second alarm as long as the records keep the order of the alarms. The next
    // line makes sure of that before the record is turned into a change.
    const std::string secondRecord = recordsOf(op)[1];
    ASSERT_EQ(wire::readAlarm(secondRecord).filePointer, second->m_FilePointer);
    // The file pointer at the front of the record stays as it was and tells which alarm is meant.
    // The change is handled only when the event loop runs, hence the wait: of three alarms the
    // Deleted one leaves the collection and two remain.
    op.send(wire::OLDEVENT, wire::withStatusCommentAndUser(secondRecord, Deleted, {2024, 3, 15, 10, 0, 0}, "", "AB "));
    ASSERT_TRUE(pumpUntil([&] { return s().AlarmCollection.size() == 2; }));
    EXPECT_EQ(alarms(c2), (std::vector<std::pair<int64_t, int>>{{first->m_FilePointer, Closed}, {third->m_FilePointer, New}}));

    // The initial data: the same for both, then with an object's new state
    // (an event of it came), then with a translation reloaded.
    const auto initial = answerOf(c1, wire::INITIALDATA);
    EXPECT_EQ(answerOf(c2, wire::INITIALDATA), initial);
    advance(60);
    AppendAlarm(event("4711001", p.get(), 1));
    ASSERT_FALSE(c1.until(wire::NEWEVENT).empty());
    const auto afterEvent = answerOf(c2, wire::INITIALDATA);
    EXPECT_NE(afterEvent, initial);
    EXPECT_EQ(answerOf(c1, wire::INITIALDATA), afterEvent);
    dir.write("Settings/Shops.IDCode", "FORMAT=1,4,0,0,5,3\r\n4711;Shop 12;60;;;;Customer 400;;;;\r\n4712;Shop 13;;;;;;;;;"
                                       "\r\n4713;Shop 14;;;;;;;;;\r\n");
    dir.write("Settings/Line.ini", "[Translate]\r\nRobofon=Shops\r\n");
    // The move leaves p empty, so the event above, which uses p.get(), has to come first.
    s().PortCollection.push_back(std::move(p));
    ReloadTranslationsFromFiles();
    // The reload sends a PORTTREE unasked. It is taken out of the stream here because answerOf
    // keeps each PORTTREE it meets, and the answer below would then seem to have more than three
    // parts.
    ASSERT_FALSE(c1.until(wire::PORTTREE).empty());
    const auto reloaded = answerOf(c1, wire::INITIALDATA);
    ASSERT_EQ(reloaded.size(), 3u);  // the tree, Shops, CLOSEPENDING
    // TRANSLATION is 2, so "2:" is cut off in front of the payload. After the name comes a 3, as
    // many as the object lines written above (4711, 4712 and 4713).
    wire::Reader shopsPayload(reloaded[1].substr(2));
    EXPECT_EQ(shopsPayload.s16(), "Shops");
    EXPECT_EQ(shopsPayload.i16(), 3);
}

TEST_F(StationServerTest, ManyChangesInOneMessageAreWorkedThroughInTurnsInTheirOrder)
{
    shops();
    constexpr int kAlarms = 600;
    for (int i = 0; i < kAlarms; ++i)
        presented("C" + std::to_string(i));
    Client op, other, watcher;
    join(op);
    join(other);
    join(watcher);
    ASSERT_EQ(login(op, "anna", "secret").type, wire::LOGIN);
    ASSERT_EQ(login(other, "anna", "secret").type, wire::LOGIN);
    std::string batch;
    std::vector<int64_t> sent;
    for (const std::string& record : recordsOf(op)) {
        batch += wire::frame(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 0, 0}, "",
                                                                            "AB "));
        sent.push_back(wire::readAlarm(record).filePointer);
    }
    ASSERT_EQ(sent.size(), size_t(kAlarms));
    // Both messages are there before the server gets to either.
    op.sendRaw(batch);
    other.send(wire::SETSERVICEMODE, wire::s16("Shops") + wire::s16("4711") + wire::i16(2) +
                                         wire::dt(2024, 3, 16, 8, 0, 0) + wire::dt(2024, 3, 16, 17, 0, 0));

    // Every change in the order it came, and the other client's change in
    // between: it did not wait for the whole batch.
    std::vector<int64_t> closed;
    // -1 means not seen yet. The loop below ends with the 600th OLDEVENT, so a service mode change
    // that had to wait for the whole batch would leave -1 here; one passed on after 50 closings
    // gives 50.
    long serviceModeAfter = -1;
    while (closed.size() < sent.size()) {
        const auto f = watcher.next();
        ASSERT_TRUE(f.has_value()) << closed.size();
        if (f->type == wire::OLDEVENT)
            closed.push_back(wire::readAlarm(f->payload).filePointer);
        else if (f->type == wire::SETSERVICEMODE)
            serviceModeAfter = long(closed.size());
    }
    EXPECT_EQ(closed, sent);
    EXPECT_GE(serviceModeAfter, 0);
    EXPECT_LT(serviceModeAfter, long(kAlarms));
    // The watcher saw only frames; this looks at the alarms themselves.
    for (const auto& a : s().AlarmCollection)
        EXPECT_EQ(a->m_Status, Closed) << a->m_AlarmCodeToStore;
}

TEST_F(StationServerTest, AStopEndsTheWorkOnAClientsChangesBetweenTwoTurns)
{
    shops();
    for (int i = 0; i < 400; ++i)
        presented("C" + std::to_string(i));
    Client op, watcher;
    join(op);
    join(watcher);
    ASSERT_EQ(login(op, "anna", "secret").type, wire::LOGIN);
    std::string batch;
    for (const std::string& record : recordsOf(op))
        batch += wire::frame(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 0, 0}, "",
                                                                            "AB "));
    op.sendRaw(batch);
    // One frame at the watcher shows that work on the batch has begun, and next() returns with it
    // at once, so the stop can fall among the 400 changes.
    ASSERT_TRUE(watcher.next().has_value());
    // The stop comes: what waits is not handled any more.
    s().ShuttingDown = true;
    const auto closedNow = [&] {
        return std::count_if(s().AlarmCollection.begin(), s().AlarmCollection.end(),
                             [](const auto& a) { return a->m_Status == Closed; });
    };
    const auto atStop = closedNow();
    // The condition is never true, so the event loop runs for the full 200 ms. Without that time
    // no waiting change could be handled, and equal counts would prove nothing.
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(closedNow(), atStop);
    EXPECT_LT(atStop, 400);
    // The flag is put back before the fixture's teardown, which runs after this body.
    s().ShuttingDown = false;
}

TEST_F(StationServerTest, AClientWhoseFirstRequestHasComeKeepsItsSlotWhenQuietConnectionsCrowdIn)
{
    // The sockets are held until the test ends; destroying one would close its connection and
    // change the count.
    std::vector<std::unique_ptr<QTcpSocket>> quiet;
    const auto connectQuietly = [&] {
        auto q = std::make_unique<QTcpSocket>();
        q->connectToHost(QHostAddress::LocalHost, quint16(serverPort));
        // waitForConnected needs the system's handshake but not the event loop, so connections can
        // pile up before the server, which runs in this same program, accepts them.
        EXPECT_TRUE(q->waitForConnected(PatientMs));
        quiet.push_back(std::move(q));
    };
    for (int i = 0; i < 8; ++i)
        connectQuietly();
    // Silent connections now hold all eight slots, so the station below gets in only if one of
    // them gives way.
    ASSERT_TRUE(pumpUntil([] { return stationServer()->CountConnected() == 8; }));
    // A client station connects and asks at once; eight more connections
    // that say nothing come right behind it, all before the server looks.
    Client station;
    ASSERT_TRUE(station.connectTo(serverPort));
    station.send(wire::NETWORK_PROTOCOLVERSION);
    for (int i = 0; i < 8; ++i)
        connectQuietly();
    const auto reply = station.until(wire::NETWORK_PROTOCOLVERSION);
    ASSERT_FALSE(reply.empty()) << logText();
    EXPECT_EQ(reply.back().payload, wire::i32(2));
    EXPECT_FALSE(station.closed());

    // A client station that is slow to ask is not pushed out by the quiet
    // connections that come after it either, and gets a slot once it asks.
    Client slow;
    ASSERT_TRUE(slow.connectTo(serverPort));
    for (int i = 0; i < 16; ++i)
        connectQuietly();
    // Lets the server see the sixteen newcomers while the slow client has still said nothing.
    pumpUntil([] { return false; }, 50);
    slow.send(wire::NETWORK_PROTOCOLVERSION);
    const auto late = slow.until(wire::NETWORK_PROTOCOLVERSION);
    ASSERT_FALSE(late.empty()) << logText();
    EXPECT_FALSE(slow.closed());
    // 34 connections were made (8 + 1 + 8 + 1 + 16), and the count still stands at 8.
    EXPECT_EQ(stationServer()->CountConnected(), 8);
}

struct ChangedFileCase {
    const char* name;
    bool grows;
};
void PrintTo(const ChangedFileCase& c, std::ostream* os) { *os << c.name; }

class TextFileChangedWhileSent : public StationServerTest, public ::testing::WithParamInterface<ChangedFileCase> {};

TEST_P(TextFileChangedWhileSent, GivesWhatWasAnnouncedOrEndsTheConnectionWithALine)
{
    shops();
    // More than the system holds for a client that does not read.
    std::string text;
    // 12 << 20 is 12,582,912 bytes. The lines end in CR alone while the reply has CR LF, so the
    // length announced is not the size of the file.
    for (int i = 0; text.size() < (size_t(12) << 20); ++i)
        text += "Line " + std::to_string(i) + " of the object's information\r";
    dir.write("Information/Shops/4711.TXT", text);
    Client reader;
    join(reader);
    // Comes after join(), which has to read its own answers.
    reader.stopReading();
    reader.send(wire::READTEXTFILE, wire::s16("Information\\Shops\\4711.TXT"));
    // The reader is the only client, hence index 0. Once this much waits unsent, the answer is
    // under way with its length already told, and only then may the file change.
    ASSERT_TRUE(pumpUntil([] { return stationServer()->Unsent(0) >= size_t(ClientOutput::SocketLowWater); }));

    QFile file(QString::fromStdString(dir.path() + "Information/Shops/4711.TXT"));
    if (GetParam().grows) {
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("Written later\r");
    } else {
        // QFile can resize a file by name without opening it. 1000 bytes are far fewer than were
        // announced.
        ASSERT_TRUE(file.resize(1000));
    }
    file.close();
    reader.resumeReading();
    if (GetParam().grows) {
        const auto reply = reader.next();
        ASSERT_TRUE(reply.has_value());
        // Comparing inside EXPECT_TRUE makes a failure print the size instead of two texts of 12
        // MB.
        EXPECT_TRUE(reply->payload == wire::s32(TextWithCrLfLines(text))) << reply->payload.size();
        // A byte too many or too few in the long reply would shift the next header, so a proper
        // answer here shows that the stream is still in step.
        EXPECT_TRUE(reader.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    } else {
        // The length went out first and cannot be taken back. Closing keeps the client from
        // reading later frames as the rest of the file.
        EXPECT_TRUE(reader.waitClosed());
        EXPECT_EQ(count(logText(), "An answer could not be sent to a client station, which was disconnected: 127.0.0.1 "
                                   "(the file Information/Shops/4711.TXT became shorter while it was sent)"),
                  1u)
            << logText();
    }
}

INSTANTIATE_TEST_SUITE_P(StationServer, TextFileChangedWhileSent,
                         ::testing::Values(ChangedFileCase{"GrownAfterItsLengthWasToldGivesTheTextAsItWas", true},
                                           ChangedFileCase{"CutShortEndsTheConnectionWithALine", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::test
