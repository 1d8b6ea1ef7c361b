// Changes that the server station sends its clients, and changes that
// clients make to the server's alarms and objects.
#include "StationServerFixture.h"

namespace orvane::test {
namespace {

// ---- changes from the server --------------------------------------------------------------

TEST_F(StationServerTest, ANewAlarmReachesEveryClientAsNewEvent)
{
    Client c1, c2;
    join(c1);
    join(c2);
    auto a = presented("N1");
    for (Client* c : {&c1, &c2}) {
        const auto frames = c->until(wire::NEWEVENT);
        // until gives back the frames that came before the awaited type as well as that frame, so
        // a size of 1 also shows that nothing else was sent ahead of the NEWEVENT.
        ASSERT_EQ(frames.size(), 1u);
        const auto got = wire::readAlarm(frames[0].payload);
        EXPECT_TRUE(got.complete);
        EXPECT_EQ(got.filePointer, a->m_FilePointer);
        EXPECT_EQ(got.status, 0);
    }
    EXPECT_TRUE(c1.collect(100).empty());
}

TEST_F(StationServerTest, AMatchedEventSendsTheObjectStateAndAReloadSendsEverythingAgain)
{
    auto t = shops();
    // The test holds the port itself at first and only lends the event a raw pointer to it. It
    // must outlive the AppendAlarm call below and is handed to PortCollection later.
    auto p = port("Line", 1, {t});
    Client c;
    join(c);
    // 4711001 is the object 4711 followed by the alarm code 001. shops() defines both, so the
    // event finds its object and the object's state is sent.
    AppendAlarm(event("4711001", p.get(), 1));
    const auto frames = c.until(wire::NEWEVENT);
    ASSERT_FALSE(frames.empty());
    int updates = 0;
    for (const auto& f : frames) {
        if (f.type != wire::UPDATEIDCODE)
            continue;
        // Counted because the loop skips other frame types: without the check after it, the test
        // would pass even if no UPDATEIDCODE had come.
        ++updates;
        wire::Reader r(f.payload);
        EXPECT_EQ(r.s16(), "Shops");
        EXPECT_EQ(r.s16(), "4711");
    }
    EXPECT_GE(updates, 1);

    // The reload of the translations sends them and the tree once more.
    dir.write("Settings/Line.ini", "[Translate]\r\nRobofon=Shops\r\n");
    // The port joins the collection only now, so that the tree sent after the reload has a port to
    // show. The move leaves p empty, so it must not be used after this line.
    s().PortCollection.push_back(std::move(p));
    ReloadTranslationsFromFiles();
    const auto again = c.until(wire::PORTTREE);
    // The order matters as much as the content: the old tree and translations are removed before
    // the new ones arrive, and the tree comes last because it refers to translations by name.
    EXPECT_EQ(types(again), (std::vector<int>{wire::REMOVEPORTTREE, wire::REMOVETRANSLATIONS, wire::TRANSLATION,
                                               wire::PORTTREE}));
    EXPECT_EQ(wire::Reader(again[2].payload).s16(), "Shops");
    EXPECT_EQ(again[3].payload, wire::s16("Line (Line line)") + wire::s16("\\Robofon") + wire::s16("\\\\Shops"));
}

// ---- changes from clients ---------------------------------------------------------------------

struct MergeCase {
    // Also the last part of the generated test's name, so it must be unique in the table and hold
    // only letters, digits and underscores, or GoogleTest rejects it.
    const char* name;
    int16_t current;
    int16_t requested;
    int16_t merged;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MergeCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

// Derives from the plain GoogleTest base and not from StationServerTest: the merge is a function
// of two numbers, so these rows need no server, client or files.
class ClientStatusMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ClientStatusMerge, KeepsTheServersStateAndAddsTheOperators)
{
    EXPECT_EQ(MergeClientAlarmStatus(GetParam().current, GetParam().requested), GetParam().merged);
}

// The rows pair what the server holds with what a client asks for. A comment is added to the
// server's state instead of replacing it: WaitingForReset with Commented gives
// WaitingForResetCommented. Waiting and resetting cannot be set by a client, Closed moves on only
// to Deleted, and a number outside the known ones, such as 9, leaves the state alone.
INSTANTIATE_TEST_SUITE_P(
    StationServer, ClientStatusMerge,
    ::testing::Values(MergeCase{"CommentNew", New, Commented, Commented},
                      MergeCase{"CommentWaiting", WaitingForReset, WaitingForResetCommented, WaitingForResetCommented},
                      MergeCase{"Close", New, Closed, Closed},
                      MergeCase{"CloseReset", Reset, Closed, Closed},
                      MergeCase{"Archive", Closed, Deleted, Deleted},
                      MergeCase{"ClosedNeverOpensAgain", Closed, New, Closed},
                      MergeCase{"ClosedNeverWaitsAgain", Closed, WaitingForResetCommented, Closed},
                      MergeCase{"ResetStaysWhenCommentedFromAnOlderView", Reset, WaitingForResetCommented, Reset},
                      MergeCase{"WaitingStaysWhenCommentedFromAnOlderView", WaitingForReset, Commented,
                                WaitingForResetCommented},
                      MergeCase{"ClientCannotMakeAnAlarmWait", New, WaitingForReset, New},
                      MergeCase{"ClientCannotResetAnAlarm", Commented, Reset, Commented},
                      MergeCase{"ACommentIsNotTakenBack", Commented, New, Commented},
                      MergeCase{"UnknownStatusChangesNothing", New, 9, New}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StationServerTest, AcknowledgingOnAClientStoresTheChangeAndSendsItToEveryClientOnce)
{
    columns("STATUS;SMALLCOMMENT");
    s().SmallCommentSize = 20;
    auto a = presented("K1");
    a->m_URL = "http://server.only";
    a->m_SentToNimbus = -1;
    ASSERT_TRUE(unacked().hasRow("K" + std::to_string(a->m_FilePointer)));
    // Taken after the two fields above are set and before any change, through a short-lived client
    // of its own. Both changes below are built on this one record, so the second comes from a view
    // that is out of date by then.
    const std::string record = recordOf(*a);
    ASSERT_FALSE(record.empty());

    Client sender, other;
    join(sender);
    join(other);
    ASSERT_EQ(login(sender, "anna", "secret").type, wire::LOGIN);
    // The client's copy: closed at 10:05:00, with a small comment and the
    // operator's initials; it also claims the alarm was never sent to the
    // paging system.
    std::string change = wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 5, 0}, "checked", "AB ");
    // Overwrites two bytes with two bytes: the record keeps its length, so the server still reads
    // it as complete. The server holds -1 here, so a copied 0 would show in the check of
    // m_SentToNimbus below.
    change.replace(10, 2, wire::i16(0));
    sender.send(wire::OLDEVENT, change);

    // The sender is in the loop too: it learns the merged result from the server like the others,
    // and does not rely on its own copy.
    for (Client* c : {&sender, &other}) {
        const auto frames = c->until(wire::OLDEVENT);
        ASSERT_EQ(frames.size(), 1u);
        const auto got = wire::readAlarm(frames[0].payload);
        EXPECT_EQ(got.status, Closed);
        EXPECT_EQ(got.smallComment, "checked");
        EXPECT_EQ(got.user, "AB ");
        EXPECT_TRUE(c->collect(150).empty()) << "a second copy";
    }
    // Acknowledged at the server's time (10:00:00 here), by its login.
    const cAlarm file = stored(*a);
    EXPECT_EQ(file.m_Status, Closed);
    EXPECT_EQ(FormatVbDate(file.m_AckedTime, "HH:NN:SS"), "10:00:00");
    EXPECT_EQ(file.m_SmallComment, "checked");
    EXPECT_EQ(file.m_User, "AB ");
    // The client's 10:05:00 survives only in this log line, while the stored alarm has the
    // server's 10:00:00. A difference between the two clocks can thus be traced later.
    EXPECT_EQ(findLogLine(logText(), "Alarm " + std::to_string(a->m_FilePointer) +
                                         " 'K1' closed by operator Anna Berg (AB) of the client station 127.0.0.1 "
                                         "(the client gave the time 2024-03-15 10:05:00)")
                  .category,
              2)
        << logText();
    EXPECT_EQ(file.m_SentToNimbus, -1);  // the server's own field stays
    EXPECT_EQ(a->m_URL, "http://server.only");
    // Rows are keyed by "K" and the file number, not by the alarm's code. The same key leaves the
    // list of unacknowledged alarms and turns up in the acknowledged one.
    const std::string key = "K" + std::to_string(a->m_FilePointer);
    EXPECT_FALSE(unacked().hasRow(key));
    EXPECT_TRUE(acked().hasRow(key));

    // A later copy that would open it again leaves it closed.
    sender.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, New, {1899, 12, 30, 0, 0, 0}, "again", "AB "));
    ASSERT_EQ(sender.until(wire::OLDEVENT).size(), 1u);
    EXPECT_EQ(stored(*a).m_Status, Closed);
    // Status and comment are merged separately: the request to go back to New is ignored, yet the
    // new text "again" from the same record is stored.
    EXPECT_EQ(stored(*a).m_SmallComment, "again");
    EXPECT_TRUE(acked().hasRow(key));
}

TEST_F(StationServerTest, ArchivingOnAClientDeletesTheFileAndWritesTheArchiveLine)
{
    auto a = presented("R1");
    const std::string record = recordOf(*a);
    Client c;
    join(c);
    login(c, "anna", "secret");
    // 30 December 1899, midnight, is the zero of the VB date type, so this record carries no time
    // of acknowledgement.
    c.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Deleted, {1899, 12, 30, 0, 0, 0}, "", "AB "));
    ASSERT_EQ(c.until(wire::OLDEVENT).size(), 1u);
    // The file goes on the thread that deletes archived alarms' files.
    EXPECT_TRUE(pumpUntil([&] { return !FileExists(EventFilePath(a->m_FilePointer)); }));
    EXPECT_TRUE(s().AlarmCollection.empty());
    EXPECT_FALSE(unacked().hasRow("K" + std::to_string(a->m_FilePointer)));
    std::string archive;
    ReadWholeFile(dir.path() + "Data/Archive.TXT", archive);
    EXPECT_EQ(SplitLines(archive).size(), 1u);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix
    // check.
    EXPECT_EQ(archive.rfind("-1;", 0), 0u) << archive;
}

// Without its archive line an alarm's file is its only record: a client's
// archiving that cannot write the line leaves the alarm, its file and its
// row as they were, and says so.
TEST_F(StationServerTest, ArchivingOnAClientWhoseLineCannotBeWrittenKeepsTheAlarm)
{
    auto a = presented("R2");
    const std::string record = recordOf(*a);
    // A folder where the archive file should be: no line can be appended.
    MakeDir(dir.path() + "Data/Archive.TXT");
    Client c;
    join(c);
    login(c, "anna", "secret");
    c.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Deleted, {1899, 12, 30, 0, 0, 0}, "", "AB "));
    const std::string line = "The alarm K" + std::to_string(a->m_FilePointer) + " was not archived";
    // Waiting for the log line proves that the server has dealt with the request. Without it the
    // checks below could pass simply because nothing had happened yet.
    ASSERT_TRUE(pumpUntil([&] { return logText().find(line) != std::string::npos; })) << logText();
    EXPECT_TRUE(FileExists(EventFilePath(a->m_FilePointer)));
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_NE(s().AlarmCollection[0]->m_Status, Deleted);
    EXPECT_TRUE(unacked().hasRow("K" + std::to_string(a->m_FilePointer)));
}

TEST_F(StationServerTest, ChangesBelowTheirLevelOrIncompleteAreRefusedAndLogged)
{
    // The object must exist: the RESETALIVETESTTIMER below is then refused for the missing login,
    // and not dropped because its names are unknown.
    shops();
    auto a = presented("L1");
    const std::string record = recordOf(*a);
    Client c;
    join(c);
    // Nobody logged in.
    c.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 5, 0}, "", "XX "));
    c.send(wire::SENDTONIMBUS, wire::s16("page\n"));
    c.send(wire::RESETALIVETESTTIMER, wire::s16("Shops") + wire::s16("4711"));
    // Level 0 is a login, but changes nothing either.
    ASSERT_EQ(login(c, "lars", "watch").type, wire::LOGIN);
    c.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 5, 0}, "", "LE "));
    // Level 1 is refused what needs level 2; an incomplete record is refused.
    ASSERT_EQ(login(c, "anna", "secret").type, wire::LOGIN);
    c.send(wire::WRITETEXTFILE, wire::s16("Information\\Shops\\4711.TXT") + wire::s32("text"));
    // One byte short is enough to make the record incomplete. Anna's level 1 would allow the
    // change, so the refusal comes from the record alone.
    c.send(wire::OLDEVENT, record.substr(0, record.size() - 1));
    // Used as a barrier: a client's requests are answered in their order, so this reply means that
    // the ones sent before it have been handled and their log lines can be counted.
    EXPECT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    EXPECT_TRUE(c.collect(50).empty());

    EXPECT_EQ(stored(*a).m_Status, New);
    const std::string log = logText();
    // Two lines, from two different cases: the change sent before a login, and the one sent as
    // lars, whose login succeeds with level 0. Both count as level 0.
    EXPECT_EQ(count(log, "127.0.0.1 OLDEVENT refused 'alarm " + std::to_string(a->m_FilePointer) +
                             "': needs a login of user level 1 or more (the client has 0)"),
              2u)
        << log;
    EXPECT_EQ(count(log, "127.0.0.1 SENDTONIMBUS refused 'page?': needs a login of user level 1"), 1u) << log;
    EXPECT_EQ(count(log, "127.0.0.1 RESETALIVETESTTIMER refused 'Shops/4711'"), 1u) << log;
    EXPECT_EQ(count(log, "127.0.0.1 WRITETEXTFILE refused 'Information/Shops/4711.TXT': needs a login of user "
                         "level 2 or more (the client has 1)"),
              1u)
        << log;
    EXPECT_EQ(count(log, "127.0.0.1 OLDEVENT refused: the alarm record is incomplete"), 1u) << log;
}

TEST_F(StationServerTest, AnAlarmTheServerNoLongerHoldsIsLoggedOnce)
{
    auto a = presented("G1");
    const std::string record = recordOf(*a);
    // The record has to be taken before this, since recordOf asks the server for its alarms. The
    // test's own pointer keeps the alarm alive, so its file number can still be read below.
    s().AlarmCollection.clear();
    Client c;
    join(c);
    login(c, "anna", "secret");
    c.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 5, 0}, "", "AB "));
    EXPECT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    // The status in the line is the one the client asked for, Closed, written as its number 5.
    EXPECT_EQ(count(logText(), lang(1078) + " (Filepointer: " + std::to_string(a->m_FilePointer) +
                                   ", Status: 5, Client: 127.0.0.1)"),
              1u);
    EXPECT_TRUE(c.collect(50).empty());
}

TEST_F(StationServerTest, ObjectResetsAndServiceModesGoToEveryClientWithTheObjectsValues)
{
    auto t = shops();
    auto obj = t->FindIdCode("4711");
    obj->m_AliveTestIntervalHasExceeded = true;
    Client c, other;
    join(c);
    join(other);
    login(c, "anna", "secret");

    c.send(wire::RESETALIVETESTTIMER, wire::s16("Shops") + wire::s16("4711"));
    for (Client* x : {&c, &other}) {
        const auto frames = x->until(wire::RESETALIVETESTTIMER);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].payload, wire::s16("Shops") + wire::s16("4711"));
    }
    EXPECT_FALSE(obj->m_AliveTestIntervalHasExceeded);
    // Dates count in days, so 1.0 / 24 is the 60 minutes that shops() gives object 4711. The exact
    // comparison holds only while Now() gives the same value in both places.
    EXPECT_EQ(obj->GetNextAliveTestExpirationTime(1), Now() + 1.0 / 24);  // 60 minutes from now

    const std::string period = wire::dt(2024, 3, 16, 8, 0, 0) + wire::dt(2024, 3, 16, 17, 0, 0);
    c.send(wire::SETSERVICEMODE, wire::s16("Shops") + wire::s16("4711") + wire::i16(2) + period);
    for (Client* x : {&c, &other}) {
        const auto frames = x->until(wire::SETSERVICEMODE);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].payload, wire::s16("Shops") + wire::s16("4711") + wire::i16(2) + period);
    }
    EXPECT_EQ(obj->m_ServiceMode, LoggingOnlyPeriod);
    std::string serviceOut;
    ReadWholeFile(ServiceOutFilePath("Shops"), serviceOut);
    EXPECT_EQ(serviceOut, "4711;2;20240316080000;20240316170000\r\n");
    // Who set the mode is on record, as a warning.
    const std::string log = logText();
    const size_t set = log.find("Service mode of Shops/4711 set to 2 (logging only within the period), period ");
    // Must stop the test here: substr with npos as its start would throw.
    ASSERT_NE(set, std::string::npos) << log;
    const std::string line = log.substr(set, log.find('\r', set) - set);
    EXPECT_NE(line.find(", by operator Anna Berg (AB) of the client station 127.0.0.1"), std::string::npos) << line;
    EXPECT_EQ(count(log, "Alive tests of Shops/4711 restarted by operator Anna Berg (AB) of the client station 127.0.0.1"),
              1u);
    // Steps back from the match to the start of its line, where the category stands. On the first
    // line of the log rfind gives npos, and npos + 1 wraps to 0, which is still the right start.
    EXPECT_EQ(log.substr(log.rfind('\n', set) + 1, 2), "3;");

    // Names are exact: another spelling, or an unknown object, is dropped.
    c.send(wire::RESETALIVETESTTIMER, wire::s16("SHOPS") + wire::s16("4711"));
    c.send(wire::SETSERVICEMODE, wire::s16("Shops") + wire::s16("9999") + wire::i16(3) + period);
    EXPECT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    // Checked on the other client, which would have received a frame had either request been
    // applied. The reply just above ensures that both were handled first.
    EXPECT_TRUE(other.collect(100).empty());
}

TEST_F(StationServerTest, TheServersOwnObjectCommandsReachEveryClientAfterTheyApply)
{
    auto t = shops();
    auto obj = t->FindIdCode("4711");
    obj->m_AliveTestIntervalHasExceeded = true;
    Client c;
    join(c);

    // Called directly, as the server station's own operator would cause it, so the client needs no
    // login to receive the result.
    ResetAliveTestTimers(t, obj, Now());
    const auto reset = c.until(wire::RESETALIVETESTTIMER);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0].payload, wire::s16("Shops") + wire::s16("4711"));
    EXPECT_FALSE(obj->m_AliveTestIntervalHasExceeded);

    // Logging only until an end: the clients get the server's own period.
    obj->m_ServicePeriodBegin = DateSerial(2024, 3, 1);
    ServiceModeLoggingOnly(t, obj, 1, DateSerial(2024, 3, 16) + TimeSerial(8, 0, 0));
    const auto mode = c.until(wire::SETSERVICEMODE);
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(mode[0].payload, wire::s16("Shops") + wire::s16("4711") + wire::i16(1) + wire::dt(2024, 3, 1, 0, 0, 0) +
                                   wire::dt(2024, 3, 16, 8, 30, 0));
}

TEST_F(StationServerTest, APagingLineIsPassedOnAsOneLine)
{
    PagingReceiver pager;
    ASSERT_TRUE(connectReceiver(pager, openLink()));
    Client c;
    join(c);
    login(c, "anna", "secret");
    c.send(wire::SENDTONIMBUS, wire::s16("3||||||Team A|Door forced\n"));
    // The count is the length of the whole line with its line end: 14 characters up to and
    // including the last bar, 11 of text and the newline.
    EXPECT_EQ(pager.take(26), "3||||||Team A|Door forced\n");
    EXPECT_EQ(count(logText(), "as blanks"), 0u);
    // Every page is on record, the plain one too.
    EXPECT_EQ(count(logText(), "A paging line of operator Anna Berg (AB) of the client station 127.0.0.1 was sent: "
                               "'3||||||Team A|Door forced?'"),
              1u)
        << logText();
    // Line breaks inside go as blanks: one page, nothing dropped.
    c.send(wire::SENDTONIMBUS, wire::s16("3||||||Team A|one\n1|fake page\n"));
    // The newline after "one" would have ended the page there and made "1|fake page" a second one.
    // As a blank it keeps the text together, and the length stays 30.
    EXPECT_EQ(pager.take(30), "3||||||Team A|one 1|fake page\n");
    c.send(wire::SENDTONIMBUS, wire::s16("cr\r\n"));
    EXPECT_EQ(pager.take(4), "cr \n");
    // So does every other control character.
    c.send(wire::SENDTONIMBUS, wire::s16(std::string("a\x0b" "b\0c\td\x7f" "e\n", 10)));
    // The string is built with an explicit length of 10 because it contains a NUL, and its literal
    // is split so that the hex escapes do not swallow the letters b and e. Four characters become
    // blanks: 0x0B, NUL, tab and 0x7F. The final newline ends the page and is not counted.
    EXPECT_EQ(pager.take(10), "a b c d e\n");
    c.send(wire::SENDTONIMBUS, wire::s16("no line end"));
    EXPECT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    // Asks for no particular number of bytes and allows 150 ms, so anything passed on by mistake
    // would show up here.
    EXPECT_EQ(pager.take(0, 150), "");
    const std::string log = logText();
    EXPECT_EQ(count(log, "SENDTONIMBUS refused 'no line end'"), 1u) << log;
    EXPECT_EQ(count(log, "A paging line of operator Anna Berg (AB) of the client station 127.0.0.1 was sent with its 1 "
                         "control character(s) as blanks: '3||||||Team A|one 1|fake page?'"),
              1u)
        << log;
    EXPECT_EQ(count(log, "was sent with its 1 control character(s) as blanks: 'cr ?'"), 1u) << log;
    EXPECT_EQ(count(log, "was sent with its 4 control character(s) as blanks: 'a b c d e?'"), 1u) << log;
}

} // namespace
} // namespace orvane::test
