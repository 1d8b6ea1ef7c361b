// A client station's link to a wire-level server on loopback: requests and
// their replies (nested, late, unanswered), the protocol version, connecting,
// the keep-alive, a lost connection, the server's files as the windows reach
// them, an operator's change that cannot be sent, old alarms, and the
// traffic log.
#include "network/ClientFixture.h"

#include "alarms/store/AlarmArchiving.h"
#include "alarms/intake/ResetMatching.h"
#include "foundation/Station.h"
#include "network/StationProtocol.h"
#include "platform/OleDate.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <optional>

namespace orvane::test {
namespace {

using wire::Frame;

// Runs a real StationClient against a scripted server in the same process and checks both ends:
// the frames the server recorded and the station state, lists and logs the client left behind. A
// test joins first, then sets server.onFrame to decide what is answered, or uses deliver() to push
// a frame nobody asked for. A waiting request keeps the event loop running, so timers and the
// server's callbacks run inside it. Tests that expect silence shorten NetworkTimeout, and those
// that expect an answer afterwards raise it again. The two parameterized suites further down reuse
// the fixture for the login level a change needs and for the login after a reconnect.
class StationClientTest : public ClientFixture {
protected:
    // A READTEXTFILE reply carrying the text.
    void replyText(const std::string& text) { server.send(wire::READTEXTFILE, wire::s32(text)); }
    // Reads only the leading string, so it fits each message whose payload starts with its path,
    // whatever follows.
    static std::string pathOf(const Frame& f) { return wire::Reader(f.payload).s16(); }
    // The text alone cannot tell an empty file from a failed request, as both give ""; pass ok
    // where the difference matters.
    std::string readText(const std::string& path, bool* ok = nullptr)
    {
        StationClient::Reply r;
        const bool answered = client->NetworkRequest(StationMessage::READTEXTFILE, EncodeString16(path), &r);
        if (ok)
            *ok = answered;
        return r.Text;
    }
};

// While the inner read is the innermost wait, the first text to arrive belongs to the outer one.
// Replies therefore have to be matched to requests in the order they were sent, not handed to
// whoever is waiting deepest.
TEST_F(StationClientTest, NestedRequestsEachGetTheirOwnReply)
{
    ASSERT_TRUE(join());
    // The server answers both reads once the second has come, in the order
    // they came: the first reply belongs to the outer request.
    server.onFrame = [&](const Frame& f) {
        // The recorded frames already include the one being handled, so the count is 2 on the
        // second read. Testing for exactly 2 keeps the pair from being answered twice.
        if (f.type == wire::READTEXTFILE && server.of(wire::READTEXTFILE).size() == 2)
            for (const Frame& r : server.of(wire::READTEXTFILE))
                replyText("text of " + pathOf(r));
        // Answered at once although the read of a.txt is still open: a reply of another type may
        // overtake it and must reach its own request.
        if (f.type == wire::FILEDATETIMESTAMP)
            server.send(wire::FILEDATETIMESTAMP, wire::i32(90061));
    };
    std::string inner;
    bool innerOk = false;
    StationClient::Reply time;
    bool timeOk = false;
    // Inside the outer request's wait a window asks for a file time and
    // reads another file.
    QTimer::singleShot(30, [&] {
        // The file time comes first because it can be answered while only one read has been sent;
        // the read after it is what releases both texts.
        timeOk = client->NetworkRequest(StationMessage::FILEDATETIMESTAMP, EncodeString16("b.txt"), &time);
        inner = readText("b.txt", &innerOk);
    });
    bool outerOk = false;
    const std::string outer = readText("a.txt", &outerOk);
    EXPECT_TRUE(outerOk);
    EXPECT_TRUE(innerOk);
    EXPECT_TRUE(timeOk);
    EXPECT_EQ(outer, "text of a.txt");
    EXPECT_EQ(inner, "text of b.txt");
    // 90061 seconds are 86400 + 3600 + 60 + 1, so one day, one hour, one minute and one second
    // after the start of 1970.
    EXPECT_EQ(time.FileTime, DateSerial(1970, 1, 2) + TimeSerial(1, 1, 1));
    // The inner request runs within the outer one's wait and so returns first; the outer one then
    // overwrites its text.
    EXPECT_EQ(s().NetworkReplyText, "text of a.txt") << "the station's reply text is the last returning request's";
    EXPECT_FALSE(s().NetworkDisconnected);
}

// A timeout marks the station disconnected but leaves the socket open, so the client has to
// remember that a reply is still owed on it.
TEST_F(StationClientTest, ATimedOutRequestFailsAloneAndItsLateReplyGoesNowhere)
{
    // No onFrame is set, so the read gets no answer and has to run into this limit.
    s().NetworkTimeout = 100;
    ASSERT_TRUE(join());
    bool ok = true;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(readText("slow.txt", &ok), "");
    EXPECT_FALSE(ok);
    // 100 ms of timeout plus a 100 ms tick gives the lower bound of 200; there is no upper bound,
    // as a busy machine may take longer.
    EXPECT_GE(clock.elapsed(), 200) << "NetworkTimeout and one tick of the fast timer";
    EXPECT_TRUE(s().NetworkDisconnected);
    EXPECT_EQ(findLogLine(log(), lang(1062)).category, 1) << log();
    EXPECT_EQ(windows->layouts, 1);

    // The next read goes out on the open connection; the late reply comes
    // first and must not become its answer. It has time to spare.
    s().NetworkTimeout = PatientMs;
    // Both texts are sent in reply to the one new read. The first settles the request that timed
    // out and is dropped, the second is the answer; taking the first would return slow.txt's text
    // for fresh.txt.
    server.onFrame = [&](const Frame& f) {
        if (f.type == wire::READTEXTFILE && pathOf(f) == "fresh.txt") {
            replyText("late text of slow.txt");
            replyText("text of fresh.txt");
        }
    };
    EXPECT_EQ(readText("fresh.txt", &ok), "text of fresh.txt");
    EXPECT_TRUE(ok);

    // Another request without an answer logs nothing more.
    s().NetworkTimeout = 100;
    server.onFrame = nullptr;
    // A request of another type, so it fails by its own timeout and not through a late text.
    EXPECT_FALSE(client->NetworkRequest(StationMessage::NETWORK_MAKEDIR, EncodeString16("Comments\\X")));
    EXPECT_EQ(count(log(), lang(1062)), 1u);
}

TEST_F(StationClientTest, TheVersionIsClearedBeforeEachRequest)
{
    ASSERT_TRUE(join());
    server.onFrame = [&](const Frame& f) {
        if (f.type == wire::NETWORK_PROTOCOLVERSION)
            server.send(wire::NETWORK_PROTOCOLVERSION, wire::i32(2));
    };
    EXPECT_TRUE(client->CheckProtocolVersion());
    EXPECT_EQ(s().ServerProtocolVersion, 2);

    // A server that does not answer any more fails the check.
    server.onFrame = nullptr;
    s().NetworkTimeout = 100;
    // The first check left 2 in ServerProtocolVersion. Without the clearing, this unanswered check
    // would find that old value and pass.
    EXPECT_FALSE(client->CheckProtocolVersion());
    EXPECT_EQ(s().ServerProtocolVersion, 0);

    server.onFrame = [&](const Frame& f) {
        if (f.type == wire::NETWORK_PROTOCOLVERSION)
            server.send(wire::NETWORK_PROTOCOLVERSION, wire::i32(3));
    };
    s().NetworkTimeout = PatientMs;
    // The unanswered check still has a reply owed on the old connection, which could swallow the
    // next one as late. Joining again starts without that debt.
    ASSERT_TRUE(join());
    // The version has to match exactly: 3 fails although it is newer than 2. The received number
    // stays in ServerProtocolVersion for the message text.
    EXPECT_FALSE(client->CheckProtocolVersion());
    EXPECT_EQ(StationClient::OtherVersionText(s().ServerProtocolVersion),
              "Server protocol version is 3, but we support version 2");
}

TEST_F(StationClientTest, ConnectingEmptiesTheAlarmsAndARefusalEndsAtOnce)
{
    auto a = std::make_shared<cAlarm>();
    a->m_FilePointer = 4;
    s().AlarmCollection.push_back(a);
    // The alarm is put in the list as well as in the collection, because connecting has to empty
    // both and either could be forgotten alone.
    alarmViews().ShowAlarmInList("", a, false, false);
    ASSERT_TRUE(join());
    EXPECT_TRUE(s().AlarmCollection.empty());
    EXPECT_EQ(s().ListView_Unacked->rows(), 0);
    EXPECT_FALSE(s().NetworkDisconnected);
    EXPECT_FALSE(client->LocalAddress().empty());

    // The refusal itself ends the attempt, and it is the reason logged.
    server.stopListening();
    // With nothing listening on the port, loopback refuses the connection at once, so the time
    // measured here is the client's own waiting.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(client->ClearAlarmsAndReconnect());
    EXPECT_LT(clock.elapsed(), StationClient::ConnectLimitMs / 2) << "a refused connect does not wait for its limit";
    EXPECT_TRUE(s().NetworkDisconnected);
    EXPECT_NE(log().find(lang(1062) + " (Connection refused)"), std::string::npos) << log();
}

// The client adds up the milliseconds passed to each tick and does not look at a clock, so the
// test can run through seconds of interval without waiting.
TEST_F(StationClientTest, KeepAliveGoesOutEveryIntervalOfTimerTicks)
{
    ASSERT_TRUE(join());
    s().NetworkKeepAliveInterval = 5000;
    // 49 ticks of 100 ms make 4900, just short of the interval of 5000; the tick after the check
    // makes it 5000 and sends.
    for (int tick = 1; tick <= 49; ++tick)
        client->KeepAliveTick(100);
    // The condition is never true, so this just runs the event loop for 50 ms and gives a frame
    // sent too early time to arrive.
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(server.of(wire::KEEPALIVE).empty());
    client->KeepAliveTick(100);
    ASSERT_TRUE(server.waitFor(wire::KEEPALIVE));
    EXPECT_EQ(server.of(wire::KEEPALIVE).front().payload, "");
    // The sum starts again after a send: another full 50 ticks are needed for the second frame.
    for (int tick = 1; tick <= 50; ++tick)
        client->KeepAliveTick(100);
    EXPECT_TRUE(server.waitFor(wire::KEEPALIVE, 2));

    // An interval of 0 turns the keep-alive off. 200 ticks are 20000 ms, enough for four frames at
    // the former interval, yet the count stays at 2.
    s().NetworkKeepAliveInterval = 0;
    for (int tick = 1; tick <= 200; ++tick)
        client->KeepAliveTick(100);
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(server.of(wire::KEEPALIVE).size(), 2u);
}

TEST_F(StationClientTest, AFrameCutByALostConnectionDoesNotSurviveTheReconnect)
{
    ASSERT_TRUE(join());
    const std::string whole = wire::frame(wire::TRANSLATION, wire::translation("Half", {}));
    // Only the first nine bytes go out, so the client is left holding an incomplete frame when the
    // connection drops.
    server.sendRaw(whole.substr(0, 9));
    pumpUntil([] { return false; }, 50);
    server.closeClient();
    ASSERT_TRUE(pumpUntil([&] { return s().NetworkDisconnected; }));
    EXPECT_EQ(findLogLine(log(), lang(1062)).category, 1);

    ASSERT_TRUE(join());
    // Bytes kept from the cut frame would be read as the start of this one, and "Whole" would not
    // come out as a single translation.
    deliver(wire::TRANSLATION, wire::translation("Whole", {}));
    ASSERT_EQ(s().TranslationCollection.size(), 1u);
    EXPECT_EQ(s().TranslationCollection[0]->m_FileName, "Whole");

    // Sends on the closed link fail, and the loss is logged only once.
    server.closeClient();
    ASSERT_TRUE(pumpUntil([&] { return s().NetworkDisconnected; }));
    // Counted after the loss has been logged, so the two failing sends below must add no line of
    // their own.
    const size_t lines = count(log(), lang(1062));
    EXPECT_FALSE(client->NetworkClientSend(StationMessage::KEEPALIVE, {}));
    EXPECT_FALSE(client->NetworkRequest(StationMessage::READTEXTFILE, EncodeString16("x")));
    EXPECT_EQ(count(log(), lang(1062)), lines);
}

TEST_F(StationClientTest, TheWindowsFilesAreTheServersFiles)
{
    ASSERT_TRUE(join());
    // Writing a comment and sending a page need level 1; without this login the client would keep
    // those changes back.
    loggedIn(1);
    // WRITETEXTFILE and SENDTONIMBUS get no answer here and still return true below: for them true
    // means sent, not carried out by the server.
    server.onFrame = [&](const Frame& f) {
        switch (f.type) {
        case wire::READTEXTFILE: replyText("Checked the door\r\n"); break;
        case wire::FILEDATETIMESTAMP: server.send(f.type, wire::i32(82800)); break;
        case wire::SCANFORFILES: server.send(f.type, wire::s16("plan.png|yard.png|")); break;
        // The length is given because the data holds a zero byte, at which a plain C string would
        // end after four of the six bytes.
        case wire::READBINARYFILE: server.send(f.type, wire::s32(std::string("\x89PNG\0\1", 6))); break;
        case wire::NETWORK_MAKEDIR: server.send(f.type); break;
        default: break;
        }
    };
    StationFiles& files = stationFiles();
    EXPECT_TRUE(files.IsRemote());
    EXPECT_EQ(files.ReadTextFile("Comments\\Central\\1234.TXT"), "Checked the door\r\n");
    // 82800 seconds are 23 * 3600, so 23:00 on the first day of 1970.
    const VbDate stamp = DateSerial(1970, 1, 1) + TimeSerial(23, 0, 0);
    EXPECT_EQ(files.FileTime("Comments\\Central\\1234.TXT"), stamp);
    EXPECT_FALSE(files.ChangedSince("Comments\\Central\\1234.TXT", stamp));
    // A VbDate counts days, so this stamp is a day later than the file's time. The file still
    // counts as changed: a difference in either direction is enough, not only a newer file.
    EXPECT_TRUE(files.ChangedSince("Comments\\Central\\1234.TXT", stamp + 1));
    EXPECT_EQ(files.ScanForFiles("Maps\\Central\\*.*"), "plan.png|yard.png|");
    EXPECT_EQ(files.ReadBinaryFile("Maps\\Central\\plan.png"), std::string("\x89PNG\0\1", 6));
    files.MakeDir("Comments\\Central");
    EXPECT_TRUE(files.WriteTextFile("Comments\\Central\\1234.TXT", "Door closed"));
    EXPECT_TRUE(files.SendToNimbus("3||||||Duty|Door forced\n"));
    // The server's settings files for the station's own readers.
    EXPECT_EQ(s().ReadTextFileFromServer("Settings\\Orvane.INI"), "Checked the door\r\n");

    ASSERT_TRUE(server.waitFor(wire::SENDTONIMBUS));
    EXPECT_EQ(pathOf(server.of(wire::NETWORK_MAKEDIR).at(0)), "Comments\\Central");
    EXPECT_EQ(pathOf(server.of(wire::SCANFORFILES).at(0)), "Maps\\Central\\*.*");
    EXPECT_EQ(server.of(wire::WRITETEXTFILE).at(0).payload,
              wire::s16("Comments\\Central\\1234.TXT") + wire::s32("Door closed"));
    EXPECT_EQ(server.of(wire::SENDTONIMBUS).at(0).payload, wire::s16("3||||||Duty|Door forced\n"));
    // Index 1, because the comment read further up was the first READTEXTFILE; the settings file
    // goes through the same message.
    EXPECT_EQ(pathOf(server.of(wire::READTEXTFILE).at(1)), "Settings\\Orvane.INI");

    // Without its server a save has nothing to ask about and reads are empty.
    server.closeClient();
    ASSERT_TRUE(pumpUntil([&] { return s().NetworkDisconnected; }));
    // With the server there, this same stamp gave true.
    EXPECT_FALSE(files.ChangedSince("Comments\\Central\\1234.TXT", stamp + 1));
    EXPECT_EQ(files.ReadTextFile("Comments\\Central\\1234.TXT"), "");
    EXPECT_FALSE(files.WriteTextFile("Comments\\Central\\1234.TXT", "lost"));
}

// Closing an alarm on a client only sends the changed record. The client's own copy and lists
// change when the server sends OLDEVENT back.
TEST_F(StationClientTest, AnAcknowledgeGoesToTheServerWhichMovesTheRowAndOneThatCannotBeSentStaysUndone)
{
    ASSERT_TRUE(join());
    loggedIn(1);
    wire::AlarmRecord record;
    record.filePointer = 21;
    deliver(wire::INITIALEVENT, record.encode());
    record.filePointer = 22;
    deliver(wire::INITIALEVENT, record.encode());
    ASSERT_EQ(rows(AlarmList::Unacked), "Front door:0|Front door:0");

    // True says that the change was sent; the checks below show that nothing has moved yet.
    ASSERT_TRUE(CloseAlarmToAckedList(alarmOf(21)));
    ASSERT_TRUE(server.waitFor(wire::OLDEVENT));
    const std::string closed = server.of(wire::OLDEVENT).at(0).payload;
    const wire::Alarm sent = wire::readAlarm(closed);
    EXPECT_TRUE(sent.complete);
    EXPECT_EQ(sent.filePointer, 21);
    EXPECT_EQ(sent.status, 5);
    // The user field is three characters wide, padded with blanks: "AB " here, and three blanks
    // for an alarm nobody has acknowledged.
    EXPECT_EQ(sent.user, "AB ");
    // The client's copy waits for the server: a change it refuses is never
    // shown.
    EXPECT_EQ(alarmOf(21)->m_Status, New);
    EXPECT_EQ(rows(AlarmList::Acked), "");
    // The server's echo is played by returning the client's own payload unchanged. This, and not
    // the call above, moves the row from one list to the other.
    deliver(wire::OLDEVENT, closed);
    EXPECT_EQ(rows(AlarmList::Unacked), "Front door:0");
    EXPECT_EQ(rows(AlarmList::Acked), "Front door:5");
    EXPECT_EQ(alarmOf(21)->m_User, "AB ");

    // The server is gone: the change is not shown as done.
    server.closeClient();
    ASSERT_TRUE(pumpUntil([&] { return s().NetworkDisconnected; }));
    // Alarm 22 is still open, so status, time and user must all be as they were after the failed
    // send.
    const auto open = alarmOf(22);
    EXPECT_FALSE(CloseAlarmToAckedList(open));
    EXPECT_EQ(open->m_Status, New);
    EXPECT_EQ(open->m_AckedTime, 0);
    EXPECT_EQ(open->m_User, "   ");
    EXPECT_EQ(rows(AlarmList::Unacked), "Front door:0");
    EXPECT_EQ(rows(AlarmList::Acked), "Front door:5");
    ASSERT_EQ(messageBox->asked.size(), 1u);
    EXPECT_EQ(messageBox->asked[0], lang(1079));
    EXPECT_EQ(findLogLine(log(), lang(1079) + " (code)").category, 3) << log();

    // A comment that cannot be sent is taken back the same way.
    const cAlarm before = *open;
    // The caller changes the alarm first and passes the copy taken before; when the send fails,
    // StoreOperatorChange puts the old values back from that copy.
    open->m_SmallComment = "keys at desk";
    EXPECT_FALSE(StoreOperatorChange(*open, before));
    EXPECT_EQ(open->m_SmallComment, "");
}

// ---- what the operator's level lets out ------------------------------------------------

struct GateCase {
    // Also becomes part of the test's name, so it may hold only letters and digits and must differ
    // from the other rows.
    const char* name;
    int level;                          // of the operator's login
    // What the change's call returns (nothing for a folder, which reports nothing).
    std::function<std::optional<bool>(Station&)> change;
    int type;                           // the message it would be
    bool sent;
    const char* told;                   // the operator's message, "" for none
};
// GoogleTest finds this by the argument's type and prints the name for a failing case; without it
// the struct would be shown as raw bytes.
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second Test base next
// to the fixture's own.
class ChangeGate : public StationClientTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(ChangeGate, AChangeGoesOutOnlyAtTheLevelTheServerAsksFor)
{
    const GateCase& c = GetParam();
    ASSERT_TRUE(join());
    wire::AlarmRecord record;
    record.filePointer = 21;
    deliver(wire::INITIALEVENT, record.encode());
    // Level 0 stands for no login at all, so loggedIn is not called for it.
    if (c.level > 0)
        loggedIn(c.level);
    // A folder is made by a request that expects a reply. Left unanswered it could time out and
    // mark the station disconnected, which the last check rules out.
    server.onFrame = [&](const Frame& f) {
        if (f.type == wire::NETWORK_MAKEDIR)
            server.send(f.type);
    };
    const std::optional<bool> result = c.change(s());
    if (result) {
        EXPECT_EQ(*result, c.sent);
    }
    // Frames arrive in order: once this one is in, the change would be too.
    ASSERT_TRUE(client->NetworkClientSend(StationMessage::KEEPALIVE, {}));
    ASSERT_TRUE(server.waitFor(wire::KEEPALIVE));
    EXPECT_EQ(server.of(c.type).size(), c.sent ? 1u : 0u);
    if (*c.told) {
        EXPECT_EQ(messageBox->asked, std::vector<std::string>{c.told});
        // The text names level 0, which fits because the one row with a message has no login. A
        // row with a message at another level would need this changed.
        EXPECT_EQ(findLogLine(log(), std::string(c.told) + " (the login has 0): alarm code").category, 3) << log();
        EXPECT_EQ(alarmOf(21)->m_Status, New);
    } else {
        EXPECT_TRUE(messageBox->asked.empty());
    }
    EXPECT_FALSE(s().NetworkDisconnected) << "a change kept back is no lost server";
}

// Returns false as well when alarm 21 is missing, which looks like a refusal; the checks on the
// message and on the alarm's status tell the two apart.
std::optional<bool> closeAlarm21(Station& st)
{
    for (const auto& a : st.AlarmCollection)
        if (a->m_FilePointer == 21)
            return CloseAlarmToAckedList(a);
    return false;
}
std::optional<bool> writeComment(Station&) { return stationFiles().WriteTextFile("Comments\\Central\\1234.TXT", "Door closed"); }
// Comments, information and settings all go out as WRITETEXTFILE, so the level needed depends on
// the path: 1 under Comments, 2 under Information and Settings.
std::optional<bool> writeInformation(Station&) { return stationFiles().WriteTextFile("Information\\Central\\1234.TXT", "Smith"); }
std::optional<bool> writeTable(Station&) { return stationFiles().WriteTextFile("Settings\\Central.IdCode", "[FORMAT]"); }
std::optional<bool> page(Station&) { return stationFiles().SendToNimbus("3||||||Duty|Door forced\n"); }
// MakeDir reports nothing, so the case is judged only by whether the message reached the server.
std::optional<bool> makeFolder(Station&)
{
    stationFiles().MakeDir("Comments\\Central");
    return std::nullopt;
}

// The rows sit on both sides of each limit: one level below it nothing may be sent, at the limit
// exactly one message. Only the alarm row expects a message box; the other refusals stay silent
// towards the operator.
INSTANTIATE_TEST_SUITE_P(
    StationClient, ChangeGate,
    ::testing::Values(
        GateCase{"AlarmWithoutLogin", 0, closeAlarm21, wire::OLDEVENT, false,
                 "The change was not sent to the server station: it needs a login of a higher user level. Level "
                 "needed: 1"},
        GateCase{"AlarmAtLevel1", 1, closeAlarm21, wire::OLDEVENT, true, ""},
        GateCase{"CommentWithoutLogin", 0, writeComment, wire::WRITETEXTFILE, false, ""},
        GateCase{"CommentAtLevel1", 1, writeComment, wire::WRITETEXTFILE, true, ""},
        GateCase{"InformationAtLevel1", 1, writeInformation, wire::WRITETEXTFILE, false, ""},
        GateCase{"InformationAtLevel2", 2, writeInformation, wire::WRITETEXTFILE, true, ""},
        GateCase{"TableAtLevel1", 1, writeTable, wire::WRITETEXTFILE, false, ""},
        GateCase{"TableAtLevel2", 2, writeTable, wire::WRITETEXTFILE, true, ""},
        GateCase{"PageWithoutLogin", 0, page, wire::SENDTONIMBUS, false, ""},
        GateCase{"PageAtLevel1", 1, page, wire::SENDTONIMBUS, true, ""},
        // A comment window of an operator who is not logged in makes no folder.
        GateCase{"FolderWithoutLogin", 0, makeFolder, wire::NETWORK_MAKEDIR, false, ""},
        GateCase{"FolderAtLevel1", 1, makeFolder, wire::NETWORK_MAKEDIR, true, ""}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// ---- the login after a reconnect ---------------------------------------------------------

struct ReloginCase {
    const char* name;
    int answer;            // wire::LOGIN or wire::LOGOUT; 0: none before the time is up
    bool viewLoginForm;    // ViewLoginFormAutomatically
    int level;             // the client's level once the reconnect is done
    // One only where the client ends up without a login and viewLoginForm is set.
    int loginWindows;
    bool kept;             // the login is kept for the next reconnect
};
void PrintTo(const ReloginCase& c, std::ostream* os) { *os << c.name; }

class Relogin : public StationClientTest, public ::testing::WithParamInterface<ReloginCase> {};

// Plays a first session with a login typed by the operator, drops the connection and lets
// Reconnect run against a server that answers the login last. Reconnect has to wait for that
// answer or its timeout, and until then the client must act as if nobody were logged in.
TEST_P(Relogin, TheOperatorsLoginIsSentAgainAndAnsweredBeforeTheReconnectEnds)
{
    const ReloginCase& c = GetParam();
    s().ViewLoginFormAutomatically = c.viewLoginForm;
    // Well above the 200 ms by which the server delays its answer, yet short enough for the row in
    // which no answer comes.
    s().NetworkTimeout = 1500;
    // The automatic login gives way to the operator's own.
    s().AutoLoginUserName = "kiosk";
    s().AutoLoginPassword = "k";
    ASSERT_TRUE(join());
    // SendLogin gives the client the name and password to repeat later; loggedIn then supplies the
    // server's acceptance, without which there would be no level.
    ASSERT_TRUE(client->SendLogin("erik", "pw"));
    ASSERT_TRUE(server.waitFor(wire::LOGIN));
    loggedIn(2, "Erik Dahl", "ED");
    server.closeClient();
    ASSERT_TRUE(pumpUntil([&] { return s().NetworkDisconnected; }));
    ASSERT_EQ(count(log(), lang(1062)), 1u);

    // A server that holds the login back until it has answered the other
    // requests, as its throttle may.
    int levelMeanwhile = -1;
    // Both start with values that fail the checks below, so a reconnect that never asks for
    // INITIALDATA cannot pass unnoticed.
    bool changeMeanwhile = true;
    server.onFrame = [&](const Frame& f) {
        switch (f.type) {
        case wire::NETWORK_PROTOCOLVERSION: server.send(f.type, wire::i32(2)); break;
        case wire::INITIALDATA:
            levelMeanwhile = s().UserLevel;
            // Tried from within the server's callback while Reconnect is still waiting. The level
            // is 0 at that moment, so the write must be refused and no WRITETEXTFILE may arrive.
            changeMeanwhile = stationFiles().WriteTextFile("Comments\\Central\\1234.TXT", "too early");
            server.send(wire::CLOSEPENDING);
            break;
        case wire::ALLEVENTS:
            server.send(wire::CLOSEPENDING);
            // The callback uses the test's locals by reference. It fires while Reconnect is still
            // waiting for the login, so they are still there; for answer 0 it does nothing.
            QTimer::singleShot(200, [&] {
                if (c.answer == wire::LOGIN)
                    server.send(wire::LOGIN, wire::i32(2) + wire::s16("Erik Dahl") + wire::s16("ED"));
                else if (c.answer == wire::LOGOUT)
                    server.send(wire::LOGOUT);
            });
            break;
        default: break;
        }
    };
    // Logins of the first session are recorded too, so the check is for one more and not for one.
    const size_t loginsBefore = server.of(wire::LOGIN).size();
    EXPECT_EQ(client->Reconnect(), StationClient::ReconnectResult::Rejoined);
    ASSERT_EQ(server.of(wire::LOGIN).size(), loginsBefore + 1) << "once, on the new connection";
    // The operator's name, not "kiosk": the automatic login must not take the place of the one
    // typed in.
    EXPECT_EQ(server.of(wire::LOGIN).back().payload, wire::s16("erik") + wire::s16("pw"));
    EXPECT_EQ(levelMeanwhile, 0) << "the new connection has no user until the answer";
    EXPECT_FALSE(changeMeanwhile);
    EXPECT_TRUE(server.of(wire::WRITETEXTFILE).empty());

    EXPECT_EQ(s().UserLevel, c.level);
    EXPECT_EQ(s().LoggedInUserInitials, c.level ? "ED" : "");
    EXPECT_EQ(windows->loginBoxes, c.loginWindows);
    EXPECT_EQ(client->HasLoginToRestore(), c.kept);
    // A slow answer is no lost server.
    EXPECT_FALSE(s().NetworkDisconnected);
    EXPECT_EQ(count(log(), lang(1062)), 1u);
    const bool warned = log().find("did not answer the login of user 'erik' in time") != std::string::npos;
    EXPECT_EQ(warned, c.answer == 0) << log();
    EXPECT_EQ(log().find("pw"), std::string::npos) << "the password is never logged";
    EXPECT_EQ(trafficLog().find("pw"), std::string::npos);

    // Unlike the late reply to a timed-out request, a late login answer still counts, and changes
    // can be sent from then on.
    if (c.answer == 0) {
        // The answer comes late: the operator is logged in then.
        deliver(wire::LOGIN, wire::i32(2) + wire::s16("Erik Dahl") + wire::s16("ED"));
        EXPECT_EQ(s().UserLevel, 2);
        EXPECT_TRUE(stationFiles().WriteTextFile("Comments\\Central\\1234.TXT", "in time"));
    }
}

// A refusal drops the kept login, since repeating it would fail again. Silence keeps it, as the
// server has not said no. Both leave level 0, and the login window then opens only if the setting
// asks for it.
INSTANTIATE_TEST_SUITE_P(StationClient, Relogin,
                         ::testing::Values(ReloginCase{"Accepted", wire::LOGIN, true, 2, 0, true},
                                           ReloginCase{"Refused", wire::LOGOUT, true, 0, 1, false},
                                           ReloginCase{"RefusedWithoutTheLoginWindow", wire::LOGOUT, false, 0, 0, false},
                                           ReloginCase{"NotAnsweredInTime", 0, true, 0, 1, true}),
                         [](const ::testing::TestParamInfo<ReloginCase>& info) { return std::string(info.param.name); });

TEST_F(StationClientTest, ALogoutOrARefusedLoginIsNotSentAgainButANewerLoginIs)
{
    ASSERT_TRUE(join());
    EXPECT_FALSE(client->HasLoginToRestore());
    client->SendLogin("anna", "secret");
    loggedIn(1);
    EXPECT_TRUE(client->HasLoginToRestore());
    // The kept login goes as soon as the logout is sent, without waiting for the server, so a
    // connection lost in between cannot log the operator in again.
    client->SendLogout();
    EXPECT_FALSE(client->HasLoginToRestore());
    deliver(wire::LOGOUT);
    EXPECT_FALSE(client->HasLoginToRestore());

    // A wrong password and, before its answer, the right one: the refusal
    // of the first leaves the second to be kept.
    client->SendLogin("anna", "wrong");
    client->SendLogin("anna", "secret");
    // Login answers come in the order of the logins, so this LOGOUT belongs to "wrong" and must
    // not discard the newer "secret".
    deliver(wire::LOGOUT);
    EXPECT_TRUE(client->HasLoginToRestore());
    loggedIn(1);
    EXPECT_TRUE(client->HasLoginToRestore());
    // No newer login is waiting this time, so the refusal ends the earlier accepted one as well:
    // nothing is kept and the level falls to 0.
    client->SendLogin("anna", "wrong");
    deliver(wire::LOGOUT);
    EXPECT_FALSE(client->HasLoginToRestore()) << "the server holds no login now";
    EXPECT_EQ(s().UserLevel, 0);
}

TEST_F(StationClientTest, OldAlarmsLeaveTheClientWithoutTellingTheServer)
{
    ASSERT_TRUE(join());
    s().MaxAlarmDays = 1;
    wire::AlarmRecord record;
    record.filePointer = 30;
    deliver(wire::INITIALEVENT, record.encode());
    // Two days old against a limit of one; the time is set by hand after the alarm has arrived.
    alarmOf(30)->m_ArrivedTime = Now() - 2;
    ASSERT_EQ(s().ListView_Unacked->rows(), 1);
    PurgeOldAlarms();
    // Gives an OLDEVENT sent by mistake time to reach the server before the check that there is
    // none.
    pumpUntil([] { return false; }, 100);
    EXPECT_TRUE(s().AlarmCollection.empty());
    EXPECT_EQ(s().ListView_Unacked->rows(), 0);
    EXPECT_TRUE(server.of(wire::OLDEVENT).empty()) << "only the server archives";
    EXPECT_FALSE(dir.exists("Data/Archive.TXT"));
}

TEST_F(StationClientTest, TheTrafficLogOfAClientGoesToLogFiles)
{
    // The folder must not exist beforehand, so the log read below can only come from this client's
    // traffic.
    ASSERT_FALSE(dir.exists("LogFiles"));
    ASSERT_TRUE(join());
    ASSERT_TRUE(client->NetworkClientSend(StationMessage::KEEPALIVE, {}));
    deliver(wire::REMOVETRANSLATIONS);
    const std::string traffic = trafficLog();
    // The arrow gives the direction as seen from the client: -> for a frame it sent, <- for one it
    // received.
    EXPECT_NE(traffic.find(" -> 00000 KEEPALIVE\r\n"), std::string::npos) << traffic;
    EXPECT_NE(traffic.find(" <- 00000 REMOVETRANSLATIONS\r\n"), std::string::npos) << traffic;
}

TEST_F(StationClientTest, ACopyNamedByTheServerStaysInTheTemporaryFolder)
{
    EXPECT_EQ(ClientTempCopyPath("PLAN.PNG"), dir.path() + "Settings/Temp/PLAN.PNG");
    // The names are a step up, an empty name, both kinds of path separator, a drive prefix and a
    // line break. Each gives "" instead of a path and one log line, hence the count of 6.
    for (const char* bad : {"..", "", "A/B.PNG", "C:PLAN.PNG", "A\\B.PNG", "X\nY"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ClientTempCopyPath(bad), "");
    }
    EXPECT_EQ(count(log(), "A file name the server station sent was not used for a copy in Settings/Temp"), 6u);
}

} // namespace
} // namespace orvane::test
