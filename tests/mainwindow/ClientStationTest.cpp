// A client station handling what its server sends, on the offscreen
// platform: translations and their tree, new alarms and their reactions,
// changed alarms moving between the lists (End selecting the last row left
// when another station took the current one), object states, the login state in
// the main window's commands, a new alarm's comment window reading the
// server's files, and the server's farewell.
#include "network/ClientFixture.h"

#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "app/NetworkStart.h"
#include "app/ObjectCommands.h"
#include "lists/AlarmCommands.h"
#include "lists/AlarmListModel.h"
#include "network/StationProtocol.h"
#include "lists/TranslationTreeModel.h"
#include "mainwindow/AlarmListView.h"
#include "mainwindow/LoginBox.h"
#include "mainwindow/MainBox.h"
#include "mainwindow/WidgetServices.h"
#include "platform/OleDate.h"
#include "windows/CommentBox.h"
#include "windows/DetailWindows.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>

#include <ostream>

namespace orvane::test {
namespace {

using wire::Frame;

// The list views of the station with the tree's node clicks noted.
class NodeClickViews : public AlarmListViews {
public:
    // Keeps the paths in call order instead of acting on them, so an empty vector proves that no
    // node was clicked and a second click on the same node would show as a second entry.
    void TranslationNodeClick(const std::string& fullPath) override { clicked.push_back(fullPath); }
    std::vector<std::string> clicked;
};

// Base of the tests in this file: a station already joined to the test's server. Messages are
// handed to it with deliver(), whose effect the tests read right afterwards, while requests made
// by the station are looked up in what the server received.
class ClientStationTest : public ClientFixture {
protected:
    // The views are installed before the station joins, so whatever the join brings already finds
    // them in place. A failed join is a fatal failure here, which makes googletest skip the test
    // body.
    void SetUp() override
    {
        ClientFixture::SetUp();
        views = std::make_shared<NodeClickViews>();
        s().AlarmListViews = views;
        ASSERT_TRUE(join());
    }
    // The windows go first, detail windows before the main window, while the state set up by the
    // base fixture still exists; the base fixture is taken down last.
    void TearDown() override
    {
        UnloadAllDetailWindows();
        box.reset();
        ClientFixture::TearDown();
    }

    // Builds the payload of one alarm. The text is derived from the file pointer, so a row names
    // its alarm: record(40, 2) appears in the lists as "Door 40:2", text and status.
    static std::string record(uint32_t filePointer, int status, const std::string& comment = {})
    {
        wire::AlarmRecord r;
        r.filePointer = filePointer;
        r.status = status;
        r.smallComment = comment;
        r.translatedIdCode = "Door " + std::to_string(filePointer);
        // Status 5 is the closed state, so this record also carries an acknowledgement date, 2
        // March 2024. For other statuses the date fields keep their defaults.
        if (status == 5) {
            r.ackedYear = 2024;
            r.ackedMonth = 3;
            r.ackedDay = 2;
        }
        return r.encode();
    }

    // The main window as the end of a client's start leaves it.
    MainBox& window()
    {
        // The window is built on the first call and later calls return the same one. Tests that
        // deliver alarms before calling this therefore see a window starting up over lists that
        // are already filled.
        if (!box) {
            box = std::make_unique<MainBox>();
            // The services get a bare pointer; ownership stays with box. They replace the window
            // services that were set before, so requests made from here on reach real widgets.
            SetWindowServices(std::make_shared<WidgetWindowServices>(box.get()));
            box->InstallServices();
            box->FinishStartup(false, false, false);
            // Works off the events the start has queued, so that a test does not look at a
            // half-finished window.
            QApplication::processEvents();
        }
        return *box;
    }

    // Shared with the station's state, which raises the clicks; the test reads them through this
    // pointer.
    std::shared_ptr<NodeClickViews> views;
    // Null until window() is first called, and released in TearDown before the base fixture goes.
    std::unique_ptr<MainBox> box;
};

TEST_F(ClientStationTest, TranslationsArriveWithTheirObjectsAndTypeCodes)
{
    // Only the second of the two alive tests is marked expired. The checks below can then tell the
    // two flags apart: the first must come out false and the second true.
    wire::ObjectState watched;
    watched.name = "Warehouse";
    watched.expiry1 = wire::dt(2024, 3, 1, 11, 0, 0);
    watched.expiry2 = wire::dt(2024, 3, 2, 12, 30, 0);
    watched.expired2 = true;
    // One object is given with its full state and the other with just a name. The type code is
    // sent as code "17", priority 2 and name, and the checks below expect the priority and the
    // name in that pairing.
    deliver(wire::TRANSLATION,
            wire::translation("Central", {wire::objectRecord("1234", watched), wire::objectRecord("1235", "Office")},
                              {{"17", 2, "Fire alarm"}}));
    deliver(wire::TRANSLATION, wire::translation("Empty", {}));
    ASSERT_EQ(s().TranslationCollection.size(), 2u);
    const cTranslate& central = *s().TranslationCollection[0];
    EXPECT_EQ(central.m_FileName, "Central");
    ASSERT_EQ(central.m_IdCodes.size(), 2u);
    const cIDCode& first = *central.FindIdCode("1234");
    EXPECT_EQ(first.m_ObjectName, "Warehouse");
    EXPECT_EQ(first.GetNextAliveTestExpirationTime(1), DateSerial(2024, 3, 1) + TimeSerial(11, 0, 0));
    EXPECT_EQ(first.GetNextAliveTestExpirationTime(2), DateSerial(2024, 3, 2) + TimeSerial(12, 30, 0));
    EXPECT_FALSE(first.m_AliveTestIntervalHasExceeded);
    EXPECT_TRUE(first.m_AliveTest2IntervalHasExceeded);
    ASSERT_EQ(central.m_TypeCodes.size(), 1u);
    EXPECT_EQ(central.m_TypeCodes[0].m_Name, "Fire alarm");
    EXPECT_EQ(central.m_TypeCodes[0].m_Prio, 2);
    // A translation without objects is still an entry of its own in the collection, which is why
    // the size above is 2.
    EXPECT_TRUE(s().TranslationCollection[1]->m_IdCodes.empty());

    // The message has no payload and empties the whole collection, not a single named translation.
    deliver(wire::REMOVETRANSLATIONS);
    EXPECT_TRUE(s().TranslationCollection.empty());
}

TEST_F(ClientStationTest, TheTreeIsBuiltFromItsTextsAndFindsTheSelectedNodeAgain)
{
    s().ListBackColor = 0x102030;
    // The number of leading backslashes is the depth below the top, and a text belongs to the
    // latest one above it that is one level higher. Unescaped, the texts are A, \D, \\C and \B, so
    // C goes under D, and B goes under A again. B is sent last but must be listed before D.
    const std::string tree = wire::s16("A") + wire::s16("\\D") + wire::s16("\\\\C") + wire::s16("\\B");
    deliver(wire::PORTTREE, tree);
    TranslationTreeModel& model = TranslationTree(s());
    ASSERT_EQ(model.topLevel().size(), 1u);
    const auto* a = model.topLevel()[0];
    ASSERT_EQ(a->children.size(), 2u);
    EXPECT_EQ(a->children[0]->text, "B") << "a port sorts its children";
    EXPECT_EQ(a->children[1]->text, "D");
    ASSERT_EQ(a->children[1]->children.size(), 1u);
    EXPECT_EQ(a->children[1]->children[0]->text, "C");
    // The colour is taken from ListBackColor, which is why that is set before the tree is
    // delivered.
    EXPECT_EQ(a->children[1]->backColor, std::optional<uint32_t>(0x102030));
    // Nothing was selected before this first tree, so building it must not click a node.
    EXPECT_TRUE(views->clicked.empty());

    // The server reloads: the node selected before is selected again and
    // its lists are filled.
    model.setSelectedNode(a->children[1]->children[0]);
    // After this the model holds no nodes, so the pointer a must not be used again. What carries
    // the selection over to the next tree is the path text in LastSelectedTreePath.
    deliver(wire::REMOVEPORTTREE);
    EXPECT_EQ(model.nodeCount(), 0);
    EXPECT_EQ(client->LastSelectedTreePath, "A\\D\\C");
    deliver(wire::PORTTREE, tree);
    // The selected node belongs to the new tree and was found by its path. Exactly one click is
    // expected, from the second build.
    ASSERT_NE(model.selectedNode(), nullptr);
    EXPECT_EQ(TranslationTreeModel::fullPath(model.selectedNode()), "A\\D\\C");
    EXPECT_EQ(views->clicked, (std::vector<std::string>{"A\\D\\C"}));
}

// One arriving alarm and what must come of it. The two row texts have the form "text:status", and
// an empty one means an empty list.
struct NewAlarmCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and consist
    // of characters that googletest accepts in a name.
    const char* name;
    int type;
    int status;
    const char* unacked;  // the lists' rows afterwards
    const char* acked;
    bool reacts;
};
// googletest finds this by its name and uses it for failure messages; without it the struct would
// be printed as raw bytes.
void PrintTo(const NewAlarmCase& c, std::ostream* os) { *os << c.name; }

class NewAlarmReactions : public ClientStationTest, public ::testing::WithParamInterface<NewAlarmCase> {};

TEST_P(NewAlarmReactions, OnlyActiveNewAlarmsSetOffTheReactions)
{
    const NewAlarmCase& c = GetParam();
    // Every reaction is switched on. A case without requests is then quiet because of the message
    // type or the status, not because a setting was off.
    s().AlarmPopup = true;
    s().AutoViewComment = true;
    s().AlarmSound = 3;
    s().AlarmPictureTime = 5000;
    s().AlarmPictureUseSoundPrio = true;
    s().SoundPrioFrom = -1;  // every priority
    RecordingWindowServices* requests = recordedWindowRequests();
    ASSERT_NE(requests, nullptr);
    // Requests left over from the set-up would spoil the checks below, which compare the whole
    // list of names.
    requests->Clear();
    deliver(c.type, record(40, c.status));
    EXPECT_EQ(rows(AlarmList::Unacked), c.unacked);
    EXPECT_EQ(rows(AlarmList::Acked), c.acked);
    // A closed alarm is still held, in the acknowledged list. Only status -1 leaves the collection
    // empty.
    EXPECT_EQ(s().AlarmCollection.size(), c.status == -1 ? 0u : 1u);
    if (c.reacts) {
        // The comparison covers the order too, so an extra, missing or swapped request fails. The
        // sound is not a window request; it shows in AlarmSoundState, which takes over the value 3
        // of AlarmSound.
        EXPECT_EQ(requests->Names(), (std::vector<std::string>{"RaiseMainWindow", "OpenCommentBox", "ShowAlarmPicture",
                                                                "CalcToolBar"}));
        EXPECT_EQ(s().AlarmSoundState, 3);
        // The detail windows' block names the new alarm and its row.
        WindowServices& block = windowServices();
        ASSERT_NE(block.CurrentAlarm, nullptr);
        EXPECT_EQ(block.CurrentAlarm->m_FilePointer, 40);
        // A row's key is "K" followed by the file pointer, so alarm 40 has the key "K40".
        EXPECT_EQ(block.CurrentListItem, "K40");
        EXPECT_EQ(block.CurrentCommentKey, "Central/1234");
        // Index 2 is the ShowAlarmPicture request of the list above. Its argument starts with the
        // text from record(), "Door 40"; the rest comes from a field that record() leaves at its
        // default.
        EXPECT_EQ(requests->Requests[2].Argument, "Door 40 Door forced");
    } else {
        EXPECT_TRUE(requests->Names().empty());
        EXPECT_EQ(s().AlarmSoundState, 0);
    }
}

// Statuses 0 to 3 react and 4 and 5 do not, although 4 still goes to the unacknowledged list. The
// last case has the same status and row as the first and differs in the message type alone, which
// shows that a stored alarm stays quiet.
INSTANTIATE_TEST_SUITE_P(
    ClientStation, NewAlarmReactions,
    ::testing::Values(NewAlarmCase{"NewAlarm", wire::NEWEVENT, 0, "Door 40:0", "", true},
                      NewAlarmCase{"Commented", wire::NEWEVENT, 1, "Door 40:1", "", true},
                      NewAlarmCase{"WaitingForReset", wire::NEWEVENT, 2, "Door 40:2", "", true},
                      NewAlarmCase{"WaitingCommented", wire::NEWEVENT, 3, "Door 40:3", "", true},
                      NewAlarmCase{"ResetOnArrival", wire::NEWEVENT, 4, "Door 40:4", "", false},
                      NewAlarmCase{"ClosedOnArrival", wire::NEWEVENT, 5, "", "Door 40:5", false},
                      NewAlarmCase{"Deleted", wire::NEWEVENT, -1, "", "", false},
                      NewAlarmCase{"StoredAlarmOfAllEvents", wire::INITIALEVENT, 0, "Door 40:0", "", false}),
    [](const ::testing::TestParamInfo<NewAlarmCase>& info) { return std::string(info.param.name); });

TEST_F(ClientStationTest, ChangedAlarmsMoveBetweenTheListsOrStayInPlace)
{
    deliver(wire::INITIALEVENT, record(1, 0));
    deliver(wire::INITIALEVENT, record(2, 0));
    deliver(wire::INITIALEVENT, record(3, 5));
    // Held so that the test can prove below that the change is made in this very object and not in
    // a replacement; other holders of the pointer then see the new values as well.
    const auto second = alarmOf(2);

    // A comment changes the row where it is.
    deliver(wire::OLDEVENT, record(2, 1, "keys at desk"));
    EXPECT_EQ(rows(AlarmList::Unacked), "Door 1:0|Door 2:1");
    EXPECT_EQ(alarmOf(2), second) << "the same alarm, changed";
    EXPECT_EQ(second->m_SmallComment, "keys at desk");

    // Closed: to the acknowledged list.
    deliver(wire::OLDEVENT, record(1, 5));
    EXPECT_EQ(rows(AlarmList::Unacked), "Door 2:1");
    // A row that changes lists is added at the end: alarm 3 was there first, so alarm 1 stands
    // after it despite its lower number.
    EXPECT_EQ(rows(AlarmList::Acked), "Door 3:5|Door 1:5");

    // Opened again by the server: back to the unacknowledged list.
    deliver(wire::OLDEVENT, record(3, 4));
    // Status 4 counts as unacknowledged, as it does for an alarm that arrives with it, so the row
    // changes lists even though it is not back at status 0.
    EXPECT_EQ(rows(AlarmList::Unacked), "Door 2:1|Door 3:4");
    EXPECT_EQ(rows(AlarmList::Acked), "Door 1:5");

    // Archived on the server: gone here too.
    deliver(wire::OLDEVENT, record(1, -1));
    EXPECT_EQ(rows(AlarmList::Acked), "");
    EXPECT_EQ(alarmOf(1), nullptr);
    // Three alarms were delivered and one was archived; alarms 2 and 3 remain, whatever list they
    // are in.
    EXPECT_EQ(s().AlarmCollection.size(), 2u);

    // An alarm this station does not hold.
    deliver(wire::OLDEVENT, record(99, 5));
    // The record is complete, yet a change to an unknown file pointer does not create an alarm. It
    // is noted in the log with category 3 and then dropped, so the collection and the rows stay as
    // they were.
    EXPECT_EQ(findLogLine(log(), lang(1077)).category, 3) << log();
    EXPECT_EQ(s().AlarmCollection.size(), 2u);
    EXPECT_EQ(rows(AlarmList::Unacked), "Door 2:1|Door 3:4");
}

// Another station closes or archives the alarm whose row is current here:
// its neighbour stands in the place, and End selects the last row left, the
// status text showing it.
struct ChangedElsewhereCase {
    const char* name;
    int list;       // 0 unacknowledged, 1 acknowledged
    int newStatus;  // what the server says of the last row's alarm
    // Key of the row that End must select once the changed row has gone.
    const char* chosen;
};
void PrintTo(const ChangedElsewhereCase& c, std::ostream* os) { *os << c.name; }

class RowsLeftAtAClient : public ClientStationTest, public ::testing::WithParamInterface<ChangedElsewhereCase> {};

TEST_P(RowsLeftAtAClient, EndSelectsTheLastRowLeft)
{
    const ChangedElsewhereCase& c = GetParam();
    // The information text is set to show just the translated code, so its content "Door 2" tells
    // which row it belongs to.
    s().ViewAlarmStatusBar = true;
    s().UnackedStatusBarHeight = s().AckedStatusBarHeight = 600;
    s().UnackedStatusBarFormat = s().AckedStatusBarFormat = "[TrIDCode]";
    // Three rows in each list: the last one is taken away by the server, and two remain, so that
    // the last row left differs from the first.
    deliver(wire::INITIALEVENT, record(1, 0));
    deliver(wire::INITIALEVENT, record(2, 0));
    deliver(wire::INITIALEVENT, record(3, 0));
    deliver(wire::INITIALEVENT, record(7, 5));
    deliver(wire::INITIALEVENT, record(8, 5));
    deliver(wire::INITIALEVENT, record(9, 5));
    MainBox& w = window();
    w.show();
    w.activateWindow();
    // Activation arrives through the event loop. Focus and key handling depend on it, so the test
    // must not press a key earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.SSTab->setCurrentIndex(c.list == 0 ? MainBox::TabUnacked : MainBox::TabAcked);
    AlarmListView* view = c.list == 0 ? w.ListView_Unacked : w.ListView_Acked;
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    const std::string last = view->currentKey();
    ASSERT_EQ(last, c.list == 0 ? "K3" : "K9");

    // The file pointer is recovered from the key: "K3" without its first letter is "3", which
    // gives record(3, 5) in the first case, and "K9" gives record(9, -1) in the second.
    deliver(wire::OLDEVENT, record(uint32_t(std::stoi(last.substr(1))), c.newStatus));
    // findRow gives a negative number for a key that this list does not hold. The closed alarm is
    // still held elsewhere, so the check is made on this list's model.
    ASSERT_LT(view->alarmModel()->findRow(last), 0) << "the row went";
    EXPECT_EQ(view->currentKey(), "") << "its neighbour is a place only";
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(view->currentKey(), c.chosen);
    // Being the current row and being selected are separate states, and End must set both.
    EXPECT_TRUE(view->alarmModel()->isSelected(view->alarmModel()->findRow(c.chosen)));
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText().toStdString(), "Door " + std::string(c.chosen).substr(1));
}

INSTANTIATE_TEST_SUITE_P(ClientStation, RowsLeftAtAClient,
                         ::testing::Values(ChangedElsewhereCase{"ClosedElsewhere", 0, 5, "K2"},
                                           ChangedElsewhereCase{"ArchivedElsewhere", 1, -1, "K8"}),
                         [](const ::testing::TestParamInfo<ChangedElsewhereCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(ClientStationTest, AcknowledgingAndArchivingGoToTheServerWhoseAnswersMoveTheRows)
{
    // Closing and archiving need login level 1; at level 0 nothing would be sent.
    loggedIn(1);
    deliver(wire::INITIALEVENT, record(1, 0));
    deliver(wire::INITIALEVENT, record(2, 0));
    deliver(wire::INITIALEVENT, record(3, 5));
    AlarmListModel& unacked = *s().ListView_Unacked;
    unacked.setSelected(unacked.findRow("K2"), true);
    // The result counts the alarms for which a request went out, not rows that have moved: the
    // lists are still unchanged two checks later.
    EXPECT_EQ(CloseSelectedUnackedAlarms(), 1);
    ASSERT_TRUE(server.waitFor(wire::OLDEVENT));
    const wire::Alarm closing = wire::readAlarm(server.of(wire::OLDEVENT)[0].payload);
    EXPECT_EQ(closing.filePointer, 2);
    EXPECT_EQ(closing.status, 5);
    EXPECT_EQ(closing.user, "AB ");
    EXPECT_EQ(rows(AlarmList::Unacked), "Door 1:0|Door 2:0") << "nothing moves before the server answers";
    // Plays the server's answer by sending the station its own request back. Only this delivery
    // moves the row.
    deliver(wire::OLDEVENT, server.of(wire::OLDEVENT)[0].payload);
    EXPECT_EQ(rows(AlarmList::Unacked), "Door 1:0");
    EXPECT_EQ(rows(AlarmList::Acked), "Door 3:5|Door 2:5");

    AlarmListModel& acked = *s().ListView_Acked;
    acked.setSelected(acked.findRow("K3"), true);
    EXPECT_EQ(ArchiveSelectedAckedAlarms(), 1);
    // The server keeps the frames it has received, so the archiving request is the second OLDEVENT
    // in all and is read at index 1.
    ASSERT_TRUE(server.waitFor(wire::OLDEVENT, 2));
    EXPECT_EQ(wire::readAlarm(server.of(wire::OLDEVENT)[1].payload).status, -1);
    EXPECT_FALSE(dir.exists("Data/Archive.TXT")) << "the server archives";
    EXPECT_NE(alarmOf(3), nullptr);
    deliver(wire::OLDEVENT, server.of(wire::OLDEVENT)[1].payload);
    EXPECT_EQ(alarmOf(3), nullptr);
    EXPECT_EQ(rows(AlarmList::Acked), "Door 2:5");

    // Without the server nothing is shown as done, and one message says so.
    deliver(wire::INITIALEVENT, record(4, 0));
    server.closeClient();
    // The station learns of the closed connection through its event loop. Closing alarms before
    // the flag is set would test a station that still believes it is connected.
    ASSERT_TRUE(pumpUntil([&] { return s().NetworkDisconnected; }));
    // Alarms 1 and 4 are still open. Neither is closed, so the count is 0, and the exact
    // comparison below allows one message for both of them.
    EXPECT_EQ(CloseAllAlarms(), 0);
    EXPECT_EQ(rows(AlarmList::Unacked), "Door 1:0|Door 4:0");
    EXPECT_EQ(alarmOf(1)->m_Status, New);
    EXPECT_EQ(messageBox->asked, std::vector<std::string>{lang(1079)});
}

TEST_F(ClientStationTest, ObjectStatesFollowTheServer)
{
    wire::ObjectState expired;
    // Both tests start out expired, so that the reset has two flags to clear. The interval "60" is
    // in minutes.
    expired.expired = true;
    expired.expired2 = true;
    expired.aliveTest = "60";
    deliver(wire::TRANSLATION, wire::translation("Central", {wire::objectRecord("1234", expired)}));
    // This reference is used to the end of the test, which works because the messages below change
    // the object in place. Another TRANSLATION message in between could replace it.
    cIDCode& object = *s().TranslationCollection[0]->FindIdCode("1234");

    deliver(wire::RESETALIVETESTTIMER, wire::s16("Central") + wire::s16("1234"));
    EXPECT_FALSE(object.m_AliveTestIntervalHasExceeded);
    EXPECT_FALSE(object.m_AliveTest2IntervalHasExceeded);
    // Times are counted in days: 60 minutes are 60/1440 of a day. The tolerance of 2/86400 is two
    // seconds, for the time that passes between the reset and this check.
    EXPECT_NEAR(object.GetNextAliveTestExpirationTime(1), Now() + 60.0 / 1440, 2.0 / 86400)
        << "restarted from now by the object's own interval";

    deliver(wire::SETSERVICEMODE, wire::s16("Central") + wire::s16("1234") + wire::i16(2) +
                                      wire::dt(2024, 3, 1, 8, 0, 0) + wire::dt(2024, 3, 1, 17, 0, 0));
    EXPECT_EQ(object.m_ServiceMode, 2);
    EXPECT_EQ(object.m_ServicePeriodBegin, DateSerial(2024, 3, 1) + TimeSerial(8, 0, 0));
    EXPECT_EQ(object.m_ServicePeriodEnd, DateSerial(2024, 3, 1) + TimeSerial(17, 0, 0));

    wire::ObjectState update;
    update.name = "Warehouse north";
    update.customer = "Customer 9";
    update.expired = true;
    deliver(wire::UPDATEIDCODE, wire::updateIdCode("Central", "1234", update));
    EXPECT_EQ(object.m_ObjectName, "Warehouse north");
    EXPECT_EQ(object.m_Customer, "Customer 9");
    EXPECT_TRUE(object.m_AliveTestIntervalHasExceeded);
    // An update carries the object's whole state. This one left the service mode at its default,
    // so the mode 2 set above goes back to 0.
    EXPECT_EQ(object.m_ServiceMode, 0);

    // Objects this station does not hold change nothing.
    deliver(wire::UPDATEIDCODE, wire::updateIdCode("central", "1234", wire::ObjectState{}));
    deliver(wire::SETSERVICEMODE, wire::s16("Central") + wire::s16("9999") + wire::i16(1) + wire::noDate() +
                                      wire::noDate());
    // Both messages miss: "central" differs from "Central" in case, which counts here, and "9999"
    // is not an object of the translation. Had the first one matched, the default state would have
    // overwritten this name.
    EXPECT_EQ(object.m_ObjectName, "Warehouse north");
}

TEST_F(ClientStationTest, TheLoginLevelShowsInTheMainWindowsCommands)
{
    MainBox& w = window();
    QAction* editIds = w.toolbarButton("EditIDCodes");
    ASSERT_NE(editIds, nullptr);
    EXPECT_TRUE(w.Menu_File_Login->isVisible());
    EXPECT_TRUE(w.Menu_File_Login->isEnabled());
    EXPECT_FALSE(w.Menu_File_Logout->isEnabled());
    // Logged out, the toolbar is disabled as a whole. The level shows in the visibility of single
    // buttons, which is why the two are checked separately below.
    EXPECT_FALSE(w.Toolbar->isEnabled());
    EXPECT_FALSE(w.Menu_AckAll->isEnabled());

    // The payload is the level, the user's name and the initials, in that order.
    deliver(wire::LOGIN, wire::i32(2) + wire::s16("Erik Dahl") + wire::s16("ED"));
    EXPECT_EQ(s().UserLevel, 2);
    EXPECT_EQ(s().LoggedInUserInitials, "ED");
    EXPECT_TRUE(editIds->isVisible());
    EXPECT_TRUE(w.toolbarButton("EditTypes")->isVisible());
    EXPECT_FALSE(w.Menu_File_Login->isEnabled());
    EXPECT_TRUE(w.Menu_File_Logout->isEnabled());
    EXPECT_TRUE(w.Toolbar->isEnabled());
    EXPECT_TRUE(w.Menu_AckAll->isEnabled());
    EXPECT_NE(w.windowTitle().toStdString().find("(Erik Dahl/ED " + lang(1066) + " 127.0.0.1)"), std::string::npos)
        << w.windowTitle().toStdString();

    // A second login without a logout in between replaces the user. Going from level 2 to 1 hides
    // the button for editing, while the toolbar stays enabled for the remaining commands.
    deliver(wire::LOGIN, wire::i32(1) + wire::s16("Anna Berg") + wire::s16("AB"));
    EXPECT_FALSE(editIds->isVisible());
    EXPECT_TRUE(w.Toolbar->isEnabled());

    // Logging out asks the server; its answer logs the user out.
    w.Menu_File_Logout->trigger();
    ASSERT_TRUE(server.waitFor(wire::LOGOUT));
    EXPECT_EQ(s().UserLevel, 1) << "nothing changes before the server answers";
    // Set just before the logout it matters for. The login window must open when the server's
    // answer is handled, not when the menu command is given.
    s().ViewLoginFormAutomatically = true;
    deliver(wire::LOGOUT);
    EXPECT_EQ(s().UserLevel, 0);
    EXPECT_EQ(s().LoggedInUserName, "");
    EXPECT_TRUE(w.Menu_File_Login->isEnabled());
    EXPECT_FALSE(w.Toolbar->isEnabled());
    EXPECT_NE(w.windowTitle().toStdString().find("[" + lang(1093) + "]"), std::string::npos);
    auto* login = w.findChild<LoginBox*>("LoginBox");
    ASSERT_NE(login, nullptr) << "the login window opens by itself";
    EXPECT_TRUE(login->isVisible());
    login->close();
}

TEST_F(ClientStationTest, ANewAlarmsCommentWindowReadsTheServersFiles)
{
    SetWindowServices(std::make_shared<DetailWindowServices>());
    s().AutoViewComment = true;
    s().AlarmPopup = false;
    loggedIn(1);
    // The server answers the window's requests while the client is still
    // handling the alarm that opened it.
    server.onFrame = [&](const Frame& f) {
        // The requests answered below start with a path, so it is read before the type is looked
        // at.
        const std::string path = wire::Reader(f.payload).s16();
        if (f.type == wire::READTEXTFILE)
            server.send(f.type, wire::s32(path == "Comments\\Central\\1234.TXT" ? "Checked on Monday\r\n" : ""));
        else if (f.type == wire::FILEDATETIMESTAMP)
            server.send(f.type, wire::i32(100000));
        else if (f.type == wire::NETWORK_MAKEDIR)
            server.send(f.type);
    };
    // The handler above must be in place by now, because the window asks for its files during this
    // call and needs the answers to finish opening.
    deliver(wire::NEWEVENT, record(50, 0));
    ASSERT_EQ(OpenCommentBoxes().count(), 1);
    CommentBox* box = OpenCommentBoxes().windows().front();
    // The server's text ends in CR LF; the edit field gives its text back with a plain line feed.
    EXPECT_EQ(box->findChild<QPlainTextEdit*>("Text_OldComments")->toPlainText().toStdString(), "Checked on Monday\n");
    EXPECT_EQ(box->m_Alarm, alarmOf(50));
    std::vector<std::string> asked;
    // Keep-alive frames do not belong to the window's work and would make the list depend on
    // timing. What remains is noted as frame type and path, in the order of arrival.
    for (const Frame& f : server.received)
        if (f.type != wire::KEEPALIVE)
            asked.push_back(std::to_string(f.type) + " " + wire::Reader(f.payload).s16());
    // The folders for its saves are made once the files were read.
    EXPECT_EQ(asked, (std::vector<std::string>{"18 Information\\Central\\1234.TXT", "18 Comments\\Central\\1234.TXT",
                                               "20 Comments\\Central\\1234.TXT", "24 Information\\Central",
                                               "24 Comments\\Central", "18 Settings\\NimbusReceivers.INI"}));
}

TEST_F(ClientStationTest, TheServersFarewellEndsTheClientOnlyWithoutReconnecting)
{
    int ends = 0;
    client->EndProgram = [&] { ++ends; };
    // With an interval set the station will try to reconnect, so the farewell neither ends the
    // program nor leaves its line in the log.
    s().NetworkReconnectInterval = 60000;
    deliver(wire::SERVERISSHUTTINGDOWN);
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(client->EndRequested);
    EXPECT_EQ(log().find(lang(1081)), std::string::npos);

    // Zero means no reconnecting: the same message now ends the program, exactly once, with one
    // log line and one message to the user.
    s().NetworkReconnectInterval = 0;
    deliver(wire::SERVERISSHUTTINGDOWN);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(client->EndRequested);
    EXPECT_EQ(findLogLine(log(), lang(1081)).category, 3);
    ASSERT_EQ(windows->messages.size(), 1u);
    EXPECT_EQ(windows->messages[0], std::make_pair(lang(1081), 48));
}

TEST_F(ClientStationTest, ObjectCommandsAreRequestsToTheServerAndChangeNothingHereUntilItAnswers)
{
    // Installs the commands that send requests, so that the calls below go to the server instead
    // of changing the object directly.
    InstallClientObjectCommands();
    loggedIn(1);
    wire::ObjectState watched;
    watched.expired = true;
    watched.aliveTest = "60";
    deliver(wire::TRANSLATION, wire::translation("Central", {wire::objectRecord("1234", watched)}));
    const std::shared_ptr<cTranslate> central = s().TranslationCollection[0];
    const std::shared_ptr<cIDCode> object = central->FindIdCode("1234");
    ASSERT_TRUE(object);

    // The caller passes just the period; the request also carries mode 2 in front of the two
    // times.
    ServiceModePeriod(central, object, DateSerial(2024, 3, 1) + TimeSerial(8, 0, 0),
                      DateSerial(2024, 3, 1) + TimeSerial(17, 0, 0));
    ASSERT_TRUE(server.waitFor(wire::SETSERVICEMODE));
    EXPECT_EQ(server.of(wire::SETSERVICEMODE)[0].payload,
              wire::s16("Central") + wire::s16("1234") + wire::i16(2) + wire::dt(2024, 3, 1, 8, 0, 0) +
                  wire::dt(2024, 3, 1, 17, 0, 0));
    EXPECT_EQ(object->m_ServiceMode, 0) << "the server's answer changes the mode";

    // The given time is not part of the request, which holds the two names and nothing else.
    ResetAliveTestTimers(central, object, Now());
    ASSERT_TRUE(server.waitFor(wire::RESETALIVETESTTIMER));
    EXPECT_EQ(server.of(wire::RESETALIVETESTTIMER)[0].payload, wire::s16("Central") + wire::s16("1234"));
    EXPECT_TRUE(object->m_AliveTestIntervalHasExceeded) << "the server's answer restarts the tests";

    deliver(wire::SETSERVICEMODE, server.of(wire::SETSERVICEMODE)[0].payload);
    EXPECT_EQ(object->m_ServiceMode, 2);
}

TEST_F(ClientStationTest, ACommandTheLoginDoesNotAllowSendsNothingAndIsToldOncePerCommand)
{
    InstallClientObjectCommands();
    wire::ObjectState watched;
    watched.aliveTest = "60";
    // A service period that ended at 9:00 on 1 March, so that the clock check with 2 March further
    // down finds it passed.
    watched.serviceMode = 2;
    watched.periodBegin = wire::dt(2024, 3, 1, 8, 0, 0);
    watched.periodEnd = wire::dt(2024, 3, 1, 9, 0, 0);
    deliver(wire::TRANSLATION, wire::translation("Central", {wire::objectRecord("1234", watched)}));
    const std::shared_ptr<cTranslate> central = s().TranslationCollection[0];
    const std::shared_ptr<cIDCode> object = central->FindIdCode("1234");
    deliver(wire::INITIALEVENT, record(1, 0));
    deliver(wire::INITIALEVENT, record(2, 0));
    ASSERT_EQ(s().UserLevel, 0);

    EXPECT_EQ(CloseAllAlarms(), 0) << "two alarms, one message";
    ServiceModePeriod(central, object, Now(), Now() + 1);
    ResetAliveTestTimers(central, object, Now());
    // The service menu's own end of a passed period is the server's to make.
    EXPECT_TRUE(EndServicePeriodsByClock(central, object, DateSerial(2024, 3, 2)));

    const std::string told = lang(1084) + " 1";
    // Three commands were refused: closing, service mode and alive test reset. Each gives one
    // message, even closing with its two alarms, and the period ended by the clock adds none.
    EXPECT_EQ(messageBox->asked, (std::vector<std::string>{told, told, told}));
    const std::string lines = log();
    EXPECT_NE(lines.find(told + " (the login has 0): alarm code"), std::string::npos) << lines;
    EXPECT_NE(lines.find(told + " (the login has 0): service mode of Central/1234"), std::string::npos);
    EXPECT_NE(lines.find(told + " (the login has 0): alive test reset of Central/1234"), std::string::npos);
    // A marker. It is sent after the refused commands on the same connection, so once it has
    // arrived, any frame those commands had sent would have arrived too. That makes the empty
    // lists below conclusive without waiting for a time-out.
    ASSERT_TRUE(client->NetworkClientSend(StationMessage::KEEPALIVE, {}));
    ASSERT_TRUE(server.waitFor(wire::KEEPALIVE));
    for (int type : {wire::OLDEVENT, wire::SETSERVICEMODE, wire::RESETALIVETESTTIMER})
        EXPECT_TRUE(server.of(type).empty()) << type;
    EXPECT_EQ(rows(AlarmList::Unacked), "Door 1:0|Door 2:0");
    EXPECT_EQ(log().find(lang(1079)), std::string::npos) << "not the text of a lost server";

    // Logged in, the same commands go out.
    loggedIn(1);
    messageBox->asked.clear();
    // Both alarms are still open because the refused attempt changed nothing, so two requests go
    // out now.
    EXPECT_EQ(CloseAllAlarms(), 2);
    ResetAliveTestTimers(central, object, Now());
    EXPECT_TRUE(server.waitFor(wire::OLDEVENT, 2));
    EXPECT_TRUE(server.waitFor(wire::RESETALIVETESTTIMER));
    EXPECT_TRUE(messageBox->asked.empty());
}

} // namespace
} // namespace orvane::test
