// The comment window on a real data folder: which window an opening gives,
// what it shows, and what Save, End alarm, Print, Send and Esc do to the
// files, the alarm and the lists.
#include "WindowsFixture.h"

#include "alarms/AlarmFiles.h"
#include "foundation/Log.h"
#include "widgetsupport/QtPagePrinter.h"
#include "network/PagingLink.h"
#include "platform/files/ReadFile.h"
#include "windows/CommentBox.h"
#include "widgetsupport/Twips.h"

#include <QComboBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>

namespace orvane::test {
namespace {

// Qt hands out line breaks as "\n" whatever the file holds, so texts read from a box are compared
// with "\n" and files with "\r\n".
std::string text(QPlainTextEdit* box) { return box->toPlainText().toStdString(); }

// Shared base of the plain, Save and keyboard tests. Widgets are looked up by their object names,
// so those names are part of what the tests depend on; a name no child has gives nullptr.
class CommentBoxTest : public WindowsFixture {
public:
    QPlainTextEdit* edit(CommentBox* box, const char* name) { return box->findChild<QPlainTextEdit*>(name); }
    QPushButton* button(CommentBox* box, const char* name) { return box->findChild<QPushButton*>(name); }
    // Types text at the end of the new-comment box, as an operator does.
    void type(CommentBox* box, const QString& typed)
    {
        QPlainTextEdit* e = edit(box, "Text_NewComments");
        // The box already holds the header lines when the window opens. Moving to the end first
        // puts the typed text below "<Fire alarm>" and not in front of the time.
        e->moveCursor(QTextCursor::End);
        e->insertPlainText(typed);
    }
    // Reads the status back from the alarm's own event file, so a test can tell a stored change
    // from one made in memory alone. Gives the number as text, or "none" when the file is missing,
    // empty or can't be read as an alarm.
    std::string storedStatus(int32_t filePointer)
    {
        std::string bytes;
        // The number is padded with zeros to seven digits: 8 is looked for as A0000008.eve. The
        // pad length is an unsigned difference, so a file pointer may have seven digits at most.
        ReadWholeFile(FindPathNoCase(s().DataPath + "Data/Events/A" + std::string(7 - std::to_string(filePointer).size(), '0') +
                                     std::to_string(filePointer) + ".eve"),
                      bytes);
        cAlarm stored;
        if (bytes.empty() || stored.ReadFromDisk(bytes, 1) == 0)
            return "none";
        return std::to_string(stored.m_Status);
    }
};

// A window belongs to an object, not to an alarm: both alarms here are of object 1234, so the
// second opening must return the window the first one made.
TEST_F(CommentBoxTest, AnObjectHasOneWindowWhoeverOpensIt)
{
    const auto first = alarm(1);
    const auto second = alarm(2);
    CommentBox* box = openAlarmWindow(first);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(openAlarmWindow(first), box);
    EXPECT_EQ(openAlarmWindow(second), box);
    EXPECT_EQ(OpenCommentBoxes().count(), 1);
    // The second alarm brought back the first alarm's window and header.
    EXPECT_EQ(box->m_Alarm, first);

    box->showMinimized();
    // The translation name comes in other letter case than the "Central" of the alarms, and this
    // opening is for an object, not an alarm. It still has to find the open window and bring it
    // back from its minimized state.
    services->SetBlockForObject("CENTRAL", "1234", "PLAN.PNG/120/45");
    OpenCommentBox(false);
    EXPECT_EQ(OpenCommentBoxes().count(), 1);
    EXPECT_FALSE(box->isMinimized());

    // Another map name is another window.
    services->SetBlockForObject("Central", "1234", "other.png");
    OpenCommentBox(false);
    EXPECT_EQ(OpenCommentBoxes().count(), 2);
}

TEST_F(CommentBoxTest, TypeCodeInformationTellsWindowsApartByTypeCode)
{
    // With this setting the type code joins the window's identity and its title. The two alarms
    // share object 1234, which would otherwise give one window; with codes 17 and 18 they give
    // two.
    s().ViewTypeCodeInfo = true;
    dir.write("Information/Central/1234/18.TXT", "Check the sprinkler valve\r\n");
    const auto fire = alarm(1);
    const auto water = alarm(2);
    // Changed before the window is opened, since the opening picks both the window and the
    // information file 1234/18.TXT by this code.
    water->m_TypeCode = "18";
    CommentBox* a = openAlarmWindow(fire);
    CommentBox* b = openAlarmWindow(water);
    ASSERT_NE(a, b);
    EXPECT_EQ(a->windowTitle().toStdString(), "Central/1234/17");
    EXPECT_EQ(b->windowTitle().toStdString(), "Central/1234/18");
    EXPECT_EQ(text(b->findChild<QPlainTextEdit*>("Text_TypeCodeInfo")), "Check the sprinkler valve\n");
}

TEST_F(CommentBoxTest, NoTranslationNameOpensNothing)
{
    // The last argument is the translation name, empty here. Without it no window may appear, so
    // the count is checked and not the returned pointer.
    const auto a = alarm(1, "1234", New, "");
    openAlarmWindow(a);
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
}

// Goes through the three ways in: an alarm not yet acknowledged, an acknowledged one, and the
// object without an alarm. The header, the history and the enabled buttons differ in each.
TEST_F(CommentBoxTest, HeaderAndHistoryOfAnAlarmFromEachList)
{
    dir.write("Comments/Central/1234.TXT", "2024-02-01 08:00:00  (2024-02-01 07:59:00)\r\n<Fire alarm>\r\nFalse alarm\r\n");
    CommentBox* unacked = openAlarmWindow(alarm(1));
    EXPECT_EQ(text(edit(unacked, "Text_NewComments")), "2024-03-01 10:15:02  (2024-03-01 10:14:55)\n<Fire alarm>\n");
    EXPECT_EQ(text(edit(unacked, "Text_OldComments")),
              "2024-02-01 08:00:00  (2024-02-01 07:59:00)\n<Fire alarm>\nFalse alarm\n");
    EXPECT_TRUE(edit(unacked, "Text_OldComments")->isReadOnly());
    EXPECT_TRUE(button(unacked, "Command_EndAlarm")->isEnabled());
    // Has to close before the next opening. Both alarms are of object 1234, so an open window
    // would be brought back with the first alarm's header.
    unacked->close();

    CommentBox* acked = openAlarmWindow(alarm(2, "1234", Closed));
    // An acknowledged alarm's header has ") (Acknowledged)" after its first time. The unpaired
    // bracket is part of the expected text, and the same form ends up in the comment file when
    // such an alarm is saved.
    EXPECT_EQ(text(edit(acked, "Text_NewComments")),
              "2024-03-01 10:15:02) (Acknowledged)  (2024-03-01 10:14:55)\n<Fire alarm>\n");
    EXPECT_FALSE(button(acked, "Command_EndAlarm")->isEnabled());
    acked->close();

    // The third argument, the map, is empty, which is why Map is expected to be disabled further
    // down.
    services->SetBlockForObject("Central", "1234", "");
    OpenCommentBox(false);
    CommentBox* object = lastCommentBox();
    EXPECT_TRUE(edit(object, "Text_NewComments")->isHidden());
    // The last line isn't from the comment file, which holds three lines and was not saved to in
    // this test. The object's history also lists the acknowledged alarm.
    EXPECT_EQ(text(edit(object, "Text_OldComments")),
              "2024-02-01 08:00:00  (2024-02-01 07:59:00)\n<Fire alarm>\nFalse alarm\n"
              "2024-03-01 10:15:02) (Acknowledged) \n");
    EXPECT_FALSE(button(object, "Command_EndAlarm")->isEnabled());
    EXPECT_FALSE(button(object, "Command_Map")->isEnabled());
}

TEST_F(CommentBoxTest, InformationPaneShowsTheLayoutsFieldsWithBoldCaptions)
{
    // Layout entries are separated by NUL characters. They are joined piece by piece because a
    // single literal with NULs inside would be cut at the first one on its way into std::string. A
    // text box's first number is the line of the information file it shows, counted from 0: box 0
    // shows "Smith|son", and box 5 has no line in this file.
    s().ObjectInfoEditFormText = std::string("Width=7000") + '\0' + "LABEL=0,0,900,200,0,Owner" + '\0' +
                                 "TEXTBOX=0,1000,0,2000,285,Name: " + '\0' + "MULTILINETEXTBOX=1,1000,400,2000,800,Notes" +
                                 '\0' + "TEXTBOX=5,1000,1300,2000,285,@1407" + '\0';
    dir.write("Information/Central/1234.TXT", "Smith|son\r\nKey at the neighbour\\r\\nDog\r\nthird\r\n");
    CommentBox* box = openAlarmWindow(alarm(1));
    auto* pane = box->findChild<QTextEdit*>("Text_Information");
    // Captions are trimmed; "|" is shown as it stands; a missing line is an
    // empty value.
    EXPECT_EQ(pane->toPlainText().toStdString(), "Name:Smith|son\nNotesKey at the neighbour\nDog\nInformation\n");
    // The first block has one format range for the caption and one for the value. The front range
    // must end exactly where the value "Smith|son" starts, or part of the value would be bold.
    const QTextBlock first = pane->document()->firstBlock();
    ASSERT_FALSE(first.textFormats().isEmpty());
    EXPECT_EQ(first.textFormats().front().length, 5);  // "Name:"
    EXPECT_EQ(first.textFormats().front().format.fontWeight(), QFont::Bold);
    EXPECT_EQ(first.textFormats().back().format.fontWeight(), QFont::Normal);
}

TEST_F(CommentBoxTest, InformationAsReadOnlyControlsPushTheBoxesDown)
{
    // Replaces the formatted pane by real controls built from the same layout, so the pane has to
    // be hidden and the boxes below have to make room.
    s().ViewDynamicFormInAlarmComment = true;
    s().ObjectInfoEditFormText = std::string("LABEL=0,0,900,200,1,@1404") + '\0' + "TEXTBOX=0,1000,0,2000,1500" + '\0' +
                                 "TEXTBOX=5,1000,300,2000,285" + '\0';
    dir.write("Information/Central/1234.TXT", "Smith|son\r\nx\r\ny\r\n");
    CommentBox* box = openAlarmWindow(alarm(1));
    // The lowest edge counts, not the last control: box 0 ends at 0 + 1500, the other box at 300 +
    // 285 = 585. The result is 100 twips below the lowest edge, 1600.
    EXPECT_EQ(box->DynamicBottom(), 1600);
    EXPECT_TRUE(box->findChild<QTextEdit*>("Text_Information")->isHidden());
    EXPECT_EQ(box->findChild<QLabel*>("Label_0")->text().toStdString(), "Map");
    auto* name = box->findChild<QLineEdit*>("DynamicObject_1");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text().toStdString(), "Smith|son") << "\"|\" is shown as it stands, as in the formatted pane";
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_EQ(box->findChild<QLineEdit*>("DynamicObject_2")->text().toStdString(), "");
    // The old comments start right below the controls (1600 twips).
    EXPECT_EQ(edit(box, "Text_OldComments")->y(), TwipsToPixelsY(1600));
}

TEST_F(CommentBoxTest, ReceiversAreTheEntryNamesTrimmed)
{
    s().ManualTransmission = true;
    // The names are left of "=" and the values play no part, as the "x" shows. The blank after
    // "Guard 2" must go, and the entry under [Other] must not be offered.
    dir.write("Settings/NimbusReceivers.INI", "[Receivers]\r\nDuty officer=1\r\nGuard 2 =x\r\n[Other]\r\nNo=1\r\n");
    CommentBox* box = openAlarmWindow(alarm(1));
    auto* combo = box->findChild<QComboBox*>("Combo_Receivers");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0).toStdString(), "Duty officer");
    EXPECT_EQ(combo->itemText(1).toStdString(), "Guard 2");
    // No receiver is chosen beforehand; the operator has to pick one before Send puts anything
    // out.
    EXPECT_EQ(combo->currentIndex(), -1);
}

TEST_F(CommentBoxTest, SmallCommentLongerThanItsSizeTurnsRedAndIsKept)
{
    // The limit is inclusive: five characters are still fine and the sixth turns the field red.
    // The colour is a warning, and the text isn't cut to the limit.
    s().SmallCommentSize = 5;
    CommentBox* box = openAlarmWindow(alarm(1));
    auto* small = box->findChild<QLineEdit*>("Text_SmallComment");
    ASSERT_FALSE(small->isHidden());
    small->setText("12345");
    EXPECT_NE(small->palette().color(QPalette::Base), QColor(255, 0, 0));
    small->setText("123456");
    EXPECT_EQ(small->palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(small->text().toStdString(), "123456");
}

// ---------------------------------------------------------------------------
// Save
// ---------------------------------------------------------------------------

struct SaveCase {
    // Also becomes the test's name through the generator at the instantiation, so it must be
    // unique and made of letters, digits or underscores, as GoogleTest demands.
    const char* name;
    int16_t status;       // of the alarm
    bool fromUnacked;     // opened from the list of unacknowledged alarms
    const char* typed;    // "" types nothing
    const char* history;  // existing comment file, nullptr for none
    int16_t statusAfter;
    const char* fileAfter;  // nullptr: no file written
};
// GoogleTest finds this by its argument type and prints the case's name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the ordinary fixture, so the parameterized Save cases use the same helpers
// as the single tests.
class CommentSaveTest : public CommentBoxTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(CommentSaveTest, WritesTheHistoryAndMovesTheStatus)
{
    const SaveCase& c = GetParam();
    if (c.history)
        dir.write("Comments/Central/1234.TXT", c.history);
    const auto a = alarm(7, "1234", c.status);
    // The block set here tells OpenCommentBox what to open, so it must come first. The second
    // argument is the list the alarm is opened from: 0 for unacknowledged, 1 for acknowledged.
    services->SetBlockForAlarm(a, c.fromUnacked ? 0 : 1, a->m_ListItem);
    OpenCommentBox(true);
    CommentBox* box = lastCommentBox();
    ASSERT_NE(box, nullptr);
    if (*c.typed)
        type(box, QString::fromLatin1(c.typed));
    box->Command_Save_Click();
    // Deferred deletions wait for an event loop, which the test body doesn't run; this carries
    // them out now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(OpenCommentBoxes().count(), 0);
    EXPECT_EQ(a->m_Status, c.statusAfter);
    if (c.fileAfter)
        EXPECT_EQ(dir.read("Comments/Central/1234.TXT"), c.fileAfter);
    else
        EXPECT_EQ(dir.read("Comments/Central/1234.TXT"), c.history ? c.history : "");
    // The event file is compared when the case expects a new status. For Reset and Closed, which
    // stay as they are, nothing is claimed about it.
    if (c.statusAfter != c.status) {
        EXPECT_EQ(storedStatus(7), std::to_string(c.statusAfter));
    }
    // Both lists are to be refreshed after a save, also in the cases where neither the status nor
    // the comment file changed.
    EXPECT_TRUE(s().RefreshUnackedList);
    EXPECT_TRUE(s().RefreshAckedList);
}

// Saving alone marks an alarm as commented, but the header by itself is no comment: with nothing
// typed no file is written. With typed text the whole box is appended, header included. An empty
// line separates it from an existing history; in a new file the entry starts at the top. Reset and
// Closed keep their status.
const SaveCase saveCases[] = {
    {"NewAlarmWithNothingTypedBecomesCommented", New, true, "", nullptr, Commented, nullptr},
    {"TypedCommentFollowsTheHistoryAfterOneEmptyLine", New, true, "Guard sent", "old entry\r\n", Commented,
     "old entry\r\n\r\n2024-03-01 10:15:02  (2024-03-01 10:14:55)\r\n<Fire alarm>\r\nGuard sent\r\n"},
    {"FirstCommentHasNoEmptyLineBefore", New, true, "Guard sent", nullptr, Commented,
     "2024-03-01 10:15:02  (2024-03-01 10:14:55)\r\n<Fire alarm>\r\nGuard sent\r\n"},
    {"WaitingForResetBecomesWaitingCommented", WaitingForReset, true, "", nullptr, WaitingForResetCommented, nullptr},
    {"ResetAlarmKeepsItsStatus", Reset, true, "", nullptr, Reset, nullptr},
    {"AcknowledgedAlarmStoresTheCommentAndStaysClosed", Closed, false, "later note", nullptr, Closed,
     "2024-03-01 10:15:02) (Acknowledged)  (2024-03-01 10:14:55)\r\n<Fire alarm>\r\nlater note\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Cases, CommentSaveTest, ::testing::ValuesIn(saveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommentBoxTest, SaveInAnObjectWindowWritesNothing)
{
    // An object window has no alarm and so no new comment to store. The two folders are there
    // afterwards all the same, but no comment file.
    services->SetBlockForObject("Central", "1234", "");
    OpenCommentBox(false);
    lastCommentBox()->Command_Save_Click();
    EXPECT_FALSE(dir.exists("Comments/Central/1234.TXT"));
    EXPECT_TRUE(DirExists(dir.path() + "Comments/Central"));
    EXPECT_TRUE(DirExists(dir.path() + "Information/Central"));
}

TEST_F(CommentBoxTest, SmallCommentIsStoredWithTheAlarm)
{
    s().SmallCommentSize = 20;
    const auto a = alarm(3);
    CommentBox* box = openAlarmWindow(a);
    box->findChild<QLineEdit*>("Text_SmallComment")->setText("keys at desk");
    box->Command_Save_Click();
    // The small comment reaches the alarm through Save; while it is being typed, or after Send,
    // the alarm keeps its old one.
    EXPECT_EQ(a->m_SmallComment, "keys at desk");
    const int row = s().ListView_Unacked->findRow(a->m_ListItem);
    EXPECT_GE(row, 0);
}

TEST_F(CommentBoxTest, SaveOverAFileChangedElsewhereAsksNoKeepsTheWindowYesAddsNoExtraEmptyLine)
{
    dir.write("Comments/Central/1234.TXT", "old entry\r\n");
    const auto a = alarm(1);
    CommentBox* box = openAlarmWindow(a);
    type(box, "typed");
    // Another program writes the file after the window loaded it.
    QThread::msleep(20);
    // The pause before this gives the second write a later file time than the first, and the
    // content is longer too.
    dir.write("Comments/Central/1234.TXT", "old entry\r\nother station\r\n");

    std::string asked;
    // Must be set up before the click, because the question is asked, and has to be answered,
    // while the click is still being handled.
    answerNextStandardQuestion(QMessageBox::No, &asked);
    box->Command_Save_Click();
    EXPECT_EQ(asked, GetLanguageText(1080));
    EXPECT_EQ(OpenCommentBoxes().count(), 1);
    EXPECT_EQ(a->m_Status, New);
    EXPECT_EQ(dir.read("Comments/Central/1234.TXT"), "old entry\r\nother station\r\n");

    // After Yes the file is what the window loaded plus the new entry, so "other station" is not
    // in it. The save answered No must leave no trace in the window: the second try still gives
    // exactly one empty line before the entry.
    answerNextStandardQuestion(QMessageBox::Yes);
    box->Command_Save_Click();
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
    EXPECT_EQ(dir.read("Comments/Central/1234.TXT"),
              "old entry\r\n\r\n2024-03-01 10:15:02  (2024-03-01 10:14:55)\r\n<Fire alarm>\r\ntyped\r\n");
    EXPECT_EQ(a->m_Status, Commented);
}

TEST_F(CommentBoxTest, AnAlarmThatIsGoneIsNotWrittenAndTheOperatorIsTold)
{
    const auto a = alarm(4);
    CommentBox* box = openAlarmWindow(a);
    type(box, "typed");
    // Archived meanwhile: the station no longer holds it.
    s().AlarmCollection.clear();
    // Save looks the alarm up among the station's alarms and doesn't rely on the record the window
    // was opened with. That record still exists here through the shared pointer, but it must not
    // be changed or written.
    box->Command_Save_Click();
    EXPECT_EQ(a->m_Status, New);
    EXPECT_EQ(storedStatus(4), "none");
    ASSERT_EQ(messageBox->Asked.size(), 1u);
    EXPECT_EQ(messageBox->Asked[0], GetLanguageText(1420));
    // The typed comment belongs to the object and is kept.
    EXPECT_NE(dir.read("Comments/Central/1234.TXT").find("typed"), std::string::npos);
}

TEST_F(CommentBoxTest, AReloadedAlarmIsChangedInItsNewRecord)
{
    const auto a = alarm(5);
    CommentBox* box = openAlarmWindow(a);
    // A reconnect replaced the station's records with fresh ones.
    s().AlarmCollection.clear();
    // The row goes together with the record, so that the fresh alarm 5 gets its own row under the
    // same key.
    s().ListView_Unacked->removeAllRows();
    const auto fresh = alarm(5);
    box->Command_Save_Click();
    // The window still refers to the old record, and Save must find the new one by the alarm's
    // key. Changing the old record would lose the status, since the station no longer holds it.
    EXPECT_EQ(fresh->m_Status, Commented);
    EXPECT_EQ(a->m_Status, New);
    EXPECT_TRUE(messageBox->Asked.empty());
}

// Object names come with the alarm and become part of file paths. Below Comments/Central this one
// would lead up two folders and on to Settings/Orvane.TXT.
TEST_F(CommentBoxTest, NamesThatLeaveTheirFolderWriteNothingAndAreLogged)
{
    const auto a = alarm(6, "..\\..\\Settings\\Orvane");
    CommentBox* box = openAlarmWindow(a);
    ASSERT_NE(box, nullptr);
    // The name is rejected when the window opens, and an empty file name stands for "no comment
    // file". The window itself still opens, so the operator can handle the alarm.
    EXPECT_TRUE(box->m_CommentFileName.empty());
    type(box, "typed");
    box->Command_Save_Click();
    EXPECT_FALSE(dir.exists("Settings/Orvane.TXT"));
    EXPECT_FALSE(dir.exists("Comments/Orvane.TXT"));
    const std::string log = systemLogText(dir.path());
    EXPECT_NE(log.find(GetLanguageText(1421) + " 'Central' / '..\\..\\Settings\\Orvane'"), std::string::npos) << log;
    // The alarm itself is still handled.
    EXPECT_EQ(a->m_Status, Commented);
}

// ---------------------------------------------------------------------------
// End alarm
// ---------------------------------------------------------------------------

TEST_F(CommentBoxTest, EndAlarmClosesTheAlarmAndKeepsACommentAnotherStationAdded)
{
    dir.write("Comments/Central/1234.TXT", "old entry\r\n");
    const auto a = alarm(8, "1234", WaitingForReset);
    // An alarm of another object that isn't selected for anything; it shows that ending one alarm
    // leaves the rest of the list alone.
    const auto other = alarm(9, "555");
    CommentBox* box = openAlarmWindow(a);
    type(box, "guard on site");
    QThread::msleep(20);
    dir.write("Comments/Central/1234.TXT", "old entry\r\n\r\nother station's entry\r\n");
    // Sets the clock later than the alarm's own times, so the acknowledged time can be told apart
    // from them.
    setNow(QDateTime(QDate(2024, 3, 1), QTime(10, 20, 0)));

    messageBox->Answer = AnswerYes;
    box->Command_EndAlarm_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // One question in all: whether to end the alarm. Unlike Save, End alarm doesn't ask about the
    // file that changed meanwhile, because it adds to the file as it is now.
    ASSERT_EQ(messageBox->Asked.size(), 1u);
    EXPECT_EQ(messageBox->Asked[0], GetLanguageText(1053));
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
    EXPECT_EQ(a->m_Status, Closed);
    EXPECT_EQ(a->m_AckedTime, DateSerial(2024, 3, 1) + TimeSerial(10, 20, 0));
    // Closed is stored as 5. The literal pins the number in the file, which a comparison with the
    // constant would not.
    EXPECT_EQ(storedStatus(8), "5");
    EXPECT_FALSE(s().ListView_Unacked->hasRow("K8"));
    EXPECT_TRUE(s().ListView_Acked->hasRow("K8"));
    EXPECT_TRUE(s().ListView_Unacked->hasRow("K9"));
    EXPECT_EQ(other->m_Status, New);
    // The entry goes after the other station's text, so both comments survive. The window's own
    // copy of the history, loaded earlier, must not be written back here.
    EXPECT_EQ(dir.read("Comments/Central/1234.TXT"),
              "old entry\r\n\r\nother station's entry\r\n"
              "2024-03-01 10:15:02  (2024-03-01 10:14:55)\r\n<Fire alarm>\r\nguard on site\r\n")
        << "the entry of End alarm follows the history without an empty line";
}

TEST_F(CommentBoxTest, EndAlarmAnsweredNoChangesNothing)
{
    const auto a = alarm(8);
    CommentBox* box = openAlarmWindow(a);
    messageBox->Answer = AnswerNo;
    box->Command_EndAlarm_Click();
    EXPECT_EQ(a->m_Status, New);
    EXPECT_EQ(OpenCommentBoxes().count(), 1);
    // The same window must still be on the screen, not just counted as open, so the operator can
    // go on with the comment.
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(s().ListView_Unacked->hasRow("K8"));
}

TEST_F(CommentBoxTest, EndAlarmOfAnAlarmClosedElsewhereKeepsItsAcknowledgedTime)
{
    const auto a = alarm(8);
    CommentBox* box = openAlarmWindow(a);
    // Another operator closed it while this window was open.
    const VbDate first = DateSerial(2024, 3, 1) + TimeSerial(10, 16, 0);
    // Set on the record the window shares, as a closing from elsewhere would leave it. End alarm
    // then finds the alarm closed already.
    a->m_Status = Closed;
    a->m_AckedTime = first;
    setNow(QDateTime(QDate(2024, 3, 1), QTime(10, 30, 0)));
    messageBox->Answer = AnswerYes;
    box->Command_EndAlarm_Click();
    EXPECT_EQ(a->m_Status, Closed);
    // The first closing counts: 10:16 stays and 10:30 is not written over it. The window closes as
    // after any End alarm.
    EXPECT_EQ(a->m_AckedTime, first);
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
}

// ---------------------------------------------------------------------------
// Print, Send, Esc
// ---------------------------------------------------------------------------

std::string pdfText(const std::string& pdf)
{
    // Lets pdftotext write to its standard output ("-") and keep the page's layout. An empty
    // result stands for a program that didn't start, took longer than 20 seconds or failed, so
    // callers must check for it before searching the text.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput().toStdString();
}

TEST_F(CommentBoxTest, PrintLogPrintsTheHistoryWithTheUnsavedComment)
{
    s().LeftMargin = 3;
    dir.write("Comments/Central/1234.TXT", "old entry\r\n");
    // The font size has a decimal comma: "10,5" must be read as 10.5, which the check after
    // printing relies on.
    dir.write("Settings/Orvane.INI", "[General]\r\nPrinter.FontName=DejaVu Sans Mono\r\nPrinter.FontSize=10,5\r\n");
    // The test keeps its own pointer, so it can still ask the printer for its font size after the
    // device has been taken away again.
    auto printer = std::make_shared<QtPagePrinter>();
    const std::string pdf = dir.path() + "log.pdf";
    printer->SetOutputFile(QString::fromStdString(pdf));
    SetPagePrinterDevice(printer);
    CommentBox* box = openAlarmWindow(alarm(1));
    type(box, "not saved yet");
    box->Command_PrintLog_Click();
    // Takes the device back out before the file is read, and keeps later tests from printing into
    // this one's file.
    SetPagePrinterDevice(nullptr);

    const std::string printed = pdfText(pdf);
    ASSERT_FALSE(printed.empty()) << "no PDF text (is poppler-utils installed?)";
    const size_t heading = printed.find("Comments: Central/1234");
    const size_t history = printed.find("old entry");
    const size_t unsaved = printed.find("not saved yet");
    ASSERT_NE(heading, std::string::npos) << printed;
    // These checks are needed beside the order checks below: npos is the largest size_t, so a
    // missing text would pass as "comes after the heading".
    EXPECT_NE(history, std::string::npos) << printed;
    EXPECT_NE(unsaved, std::string::npos) << printed;
    EXPECT_LT(heading, history);
    EXPECT_LT(history, unsaved);
    EXPECT_EQ(printer->FontSize(), 10.5);  // the heading's size is set back
    EXPECT_EQ(OpenCommentBoxes().count(), 1);
}

// The keyboard alone, keys going where an operator's keys go (the widget
// that has the focus): Tab leaves the new comment and goes round the window
// in its order, Shift+Tab back, and Enter or Space presses the button that
// has the focus.
struct KeyboardCase {
    const char* name;
    Qt::Key press;
};
void PrintTo(const KeyboardCase& c, std::ostream* os) { *os << c.name; }

class CommentKeyboard : public CommentBoxTest, public ::testing::WithParamInterface<KeyboardCase> {
public:
    // Gives an empty name when nothing has the focus, so a lost focus shows up as a plain mismatch
    // in the failure message.
    static std::string focused()
    {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string();
    }
    // Asks for the focus widget anew at each key, because the key before may have moved it. Some
    // widget must have the focus when this is called.
    static void pressed(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), k, m);
    }
};

TEST_P(CommentKeyboard, TabLeavesTheCommentAndTheFocusedButtonTakesTheKey)
{
    // The print buttons and Map are offered; the alarm has a map.
    s().AutoViewCommentKeyPresent = true;
    // Set before the window is opened. A button that isn't offered would drop out of the Tab
    // order, and the list below would no longer match.
    s().AutoViewMapKeyPresent = true;
    const auto a = alarm(7);
    CommentBox* box = openAlarmWindow(a);
    ASSERT_NE(box, nullptr);
    box->activateWindow();
    // Keyboard focus arrives with activation, which the window system grants some time after the
    // request. Without the wait there might be no focus widget to send keys to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    ASSERT_EQ(focused(), "Text_NewComments") << "the first activation puts the focus into the new comment";
    QTest::keyClicks(QApplication::focusWidget(), "Guard sent");

    // The full round as seen from the new comment: nine stops, the last being the new comment
    // again. Read-only boxes are stops too, so their text can be reached and scrolled without a
    // mouse.
    const std::vector<std::string> order{"Text_Information", "Text_OldComments", "Command_Save",
                                     "Command_Cancel",   "Command_Map",      "Command_PrintInfo",
                                     "Command_PrintLog", "Command_EndAlarm", "Text_NewComments"};
    for (const std::string& next : order) {
        pressed(Qt::Key_Tab);
        EXPECT_EQ(focused(), next);
    }
    // A plain text edit takes Tab as a character unless told otherwise, so focus moving on and no
    // tab in the text are both worth checking.
    EXPECT_EQ(text(edit(box, "Text_NewComments")).find('\t'), std::string::npos) << "no tab typed into the comment";
    // Qt reports Shift+Tab as a key of its own, Backtab, with the Shift modifier still set.
    pressed(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "Command_EndAlarm") << "Shift+Tab goes back round to End alarm";

    // Forward round to Save (the new comment, the information, the
    // history, Save), which the key presses.
    for (int i = 0; i < 4; ++i)
        pressed(Qt::Key_Tab);
    ASSERT_EQ(focused(), "Command_Save");
    pressed(GetParam().press);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenCommentBoxes().count(), 0) << "saved and closed";
    // The line breaks on both sides show that the comment stands on a line of its own, with
    // nothing added by the Tab keys.
    EXPECT_NE(dir.read("Comments/Central/1234.TXT").find("\r\nGuard sent\r\n"), std::string::npos)
        << dir.read("Comments/Central/1234.TXT");
    EXPECT_EQ(a->m_Status, Commented);
}

// Qt has separate codes for the main Enter key (Key_Return) and the one on the keypad (Key_Enter),
// so each needs its own case.
INSTANTIATE_TEST_SUITE_P(Keys, CommentKeyboard,
                         ::testing::Values(KeyboardCase{"Enter", Qt::Key_Return},
                                           KeyboardCase{"KeypadEnter", Qt::Key_Enter},
                                           KeyboardCase{"Space", Qt::Key_Space}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommentBoxTest, EndAlarmIsOneShiftTabAwayAndTheKeyboardEndsTheAlarm)
{
    const auto a = alarm(8);
    CommentBox* box = openAlarmWindow(a);
    ASSERT_NE(box, nullptr);
    box->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    QTest::keyClicks(QApplication::focusWidget(), "Door closed again");
    // End alarm is the last stop before the new comment, so one step back reaches it, where going
    // forward would take eight.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "Command_EndAlarm");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // the question is answered Yes
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Exactly this question and no other: pressing the key must ask once, just as a mouse click
    // does.
    EXPECT_EQ(messageBox->Asked, std::vector<std::string>{GetLanguageText(1053)});
    EXPECT_EQ(a->m_Status, Closed);
    EXPECT_EQ(storedStatus(8), std::to_string(Closed));
    EXPECT_NE(dir.read("Comments/Central/1234.TXT").find("Door closed again"), std::string::npos);
}

// Plays the paging reader: a TCP client that connects to the program's paging port on this machine
// and collects what is sent to it.
class PagingReader {
public:
    explicit PagingReader(int32_t port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        // Waits for this end of the connection. The program notices it later, in its event loop,
        // so a test must also wait until the link reports a reader.
        m_socket.waitForConnected(PatientMs);
    }
    std::string readFor(int ms)
    {
        // The condition is never true, so this runs the event loop for the whole time, letting the
        // program send and the socket receive. An empty result thus means that nothing came in
        // that time, and each call takes out what arrived, leaving the next one with new text.
        pumpUntil([] { return false; }, ms);
        return m_socket.readAll().toStdString();
    }
    QTcpSocket m_socket;
};

TEST_F(CommentBoxTest, SendPutsTheManualLineOnTheConnectedPagingReader)
{
    s().ManualTransmission = true;
    s().SmallCommentSize = 20;
    // Filled in from left to right: "E130", then "Warehouse 1234" for [TrIDCode], then the small
    // comment, which gives "E130 Warehouse 1234 typed" behind the receiver's name.
    s().ManualTransmissionFormat = "[AlarmCodeToStore] [TrIDCode] [SmallComment]";
    dir.write("Settings/NimbusReceivers.INI", "[Receivers]\r\nDuty officer=1\r\n");
    const int32_t pagingPort = openPagingLinkOnAFreePort();
    ASSERT_NE(pagingPort, 0);
    PagingReader reader(pagingPort);
    // Sending before the link has taken the connection would make the silence after the first
    // click prove nothing.
    ASSERT_TRUE(pumpUntil([] { return NimbusDataConnected(); }));

    const auto a = alarm(1);
    a->m_SmallComment = "stored";
    CommentBox* box = openAlarmWindow(a);
    box->Command_Send_Click();  // no receiver chosen: nothing goes out
    EXPECT_EQ(reader.readFor(100), "");

    box->findChild<QComboBox*>("Combo_Receivers")->setCurrentIndex(0);
    box->findChild<QLineEdit*>("Text_SmallComment")->setText("typed");
    box->Command_Send_Click();
    EXPECT_EQ(reader.readFor(200), "3||||||Duty officer|E130 Warehouse 1234 typed\n");
    // Send uses the text in the field but doesn't store it; the alarm keeps "stored" until a Save.
    EXPECT_EQ(a->m_SmallComment, "stored");
    EXPECT_EQ(OpenCommentBoxes().count(), 1);

    // A line break the sender put into the alarm's code is no second page.
    a->m_AlarmCodeToStore = "E130\r\n3||||||Duty officer|forged";
    box->Command_Send_Click();
    // The carriage return and the line feed each become a blank, hence the two blanks after
    // "E130". The whole text stays one line with one line end, so the reader sees a single page.
    EXPECT_EQ(reader.readFor(200), "3||||||Duty officer|E130  3||||||Duty officer|forged Warehouse 1234 typed\n");
    a->m_AlarmCodeToStore = "E130";

    // Esc closes the window and sends nothing.
    QTest::keyClick(box, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
    EXPECT_EQ(reader.readFor(100), "");
    ClosePagingLink();
}

TEST_F(CommentBoxTest, OnlyTheFirstWindowStoresItsPositionAndLaterOnesCascade)
{
    CommentBox* first = openAlarmWindow(alarm(1, "1"));
    // Gives the position store something to hold: this is the sole window, and it is closed before
    // the next three open.
    first->move(200, 150);
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    CommentBox* a = openAlarmWindow(alarm(2, "2"));
    CommentBox* b = openAlarmWindow(alarm(3, "3"));
    CommentBox* c = openAlarmWindow(alarm(4, "4"));
    // At 15 twips to the pixel, 100 twips are 6.67 and round to 7, and 200 twips are 13.33 and
    // round to 13. The offset is therefore computed in twips from the first window; adding 7
    // pixels per window would give 14.
    EXPECT_EQ(b->frameGeometry().topLeft() - a->frameGeometry().topLeft(), QPoint(7, 7));  // 100 twips
    EXPECT_EQ(c->frameGeometry().topLeft() - a->frameGeometry().topLeft(), QPoint(13, 13));
    // The flag marks the window that took its place from the stored position. The cascaded ones
    // don't have it, so closing them leaves the stored place alone.
    EXPECT_TRUE(a->m_LoadedLocationFromRegistry);
    EXPECT_FALSE(b->m_LoadedLocationFromRegistry);
    EXPECT_FALSE(c->m_LoadedLocationFromRegistry);
    // Keys 0, 1, 2, ... drawn from the shared running number.
    EXPECT_EQ(b->m_Index, a->m_Index + 1);
}

} // namespace
} // namespace orvane::test
