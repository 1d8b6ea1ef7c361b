// What an operator does with the alarms on screen, through the real window:
// closing one, the selected or all alarms with the question answered Yes or
// No, archiving, copying rows, opening an alarm's link, the comment window,
// the row menus, and the toolbar and menus by tab, selection, sound and user
// level.
#include "OperatorFixture.h"

#include "alarms/AlarmProcessing.h"
#include "alarms/store/AlarmTrimming.h"
#include "platform/files/DeleteWorker.h"
#include "foundation/Log.h"
#include "foundation/MessageBox.h"
#include "lists/AlarmListViews.h"
#include "mainwindow/WidgetServices.h"
#include "windows/DetailWindows.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <ostream>

namespace orvane::test {
namespace {

// Both lists show the same three columns. The model puts one column of its own before them, so
// DATE is column 1 and TRIDCODE column 3. rowCentre and the sorting case count on these positions,
// so a change to the order here has to be carried into them.
const char* const Columns = "[ListView_UnAcked]\r\nColumns=DATE,TIME,TRIDCODE\r\n"
                            "[ListView_Acked]\r\nColumns=DATE,TIME,TRIDCODE\r\n";

// The parameterised groups below derive from this class, so they all start from the same four
// alarms or fill the lists themselves through the base fixture. A key is "K" followed by the
// alarm's file number: the alarm stored as 2 is "K2" in the lists.
class OperatorActions : public OperatorFixture {
public:
    // Three open alarms (new, waiting for its reset, reset) and one closed
    // alarm, all stored; the status text shows the row clicked.
    MainBox& stationWithAlarms()
    {
        // The status bar and column settings are put in place before window() is called, so that
        // the window finds them when it comes up. A test that needs other settings sets them
        // before it calls this method.
        s().ViewAlarmStatusBar = true;
        s().UnackedStatusBarHeight = 600;
        // The format holds the object field alone, so the status text of a clicked row is just its
        // object, such as "Object 2" for K2. The tests compare the whole text with that.
        s().UnackedStatusBarFormat = "[TrIDCode]";
        settings(Columns);
        MainBox& w = window();
        // File numbers rise with the dates, so the open list reads K1, K2, K3 from oldest to
        // newest. The closed alarm goes into the other list and is its only row until a test
        // stores more.
        stored(1, DateSerial(2024, 1, 1), "1", New);
        stored(2, DateSerial(2024, 1, 2), "1", WaitingForReset);
        stored(3, DateSerial(2024, 1, 3), "1", Reset);
        stored(9, DateSerial(2024, 1, 9), "1", Closed);
        return w;
    }

    QPoint rowCentre(AlarmListView* view, const std::string& key) const
    {
        // The rectangle is in viewport coordinates, so the point belongs to a click on
        // view->viewport(), not on the view. The key must be listed: findRow gives -1 for an
        // unknown key, and there is no row to aim at then.
        return view->visualRect(view->alarmModel()->index(view->alarmModel()->findRow(key), 1)).center();
    }

    static int16_t fileStatus(const std::unique_ptr<cAlarm>& a) { return a ? a->m_Status : int16_t(-99); }
};

// ---------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------

enum class CloseBy { DeleteKey, RowMenu, ToolbarCloseAlarm, AckAllMenu, ToolbarCloseAll, Archive };

// Gives the command as the operator would (Delete in the list of open
// alarms, a menu entry, a toolbar button).
void give(MainBox& w, CloseBy by)
{
    // The commands act on whatever is selected or current when this is called, so the caller
    // selects the rows and queues the answer with answerNext first. The question comes up inside
    // the command, which leaves no chance to answer it afterwards.
    switch (by) {
    case CloseBy::DeleteKey:
        // Delete belongs to the list and not to a menu entry, so the key is sent to the list
        // widget itself, after it has been given the focus.
        w.ListView_Unacked->setFocus();
        QTest::keyClick(w.ListView_Unacked, Qt::Key_Delete);
        break;
    case CloseBy::RowMenu:
        w.Menu_Popup_Unacked_Close->trigger();
        break;
    case CloseBy::ToolbarCloseAlarm:
        w.toolbarButton("CloseAlarm")->trigger();
        break;
    case CloseBy::AckAllMenu:
        w.Menu_AckAll->trigger();
        break;
    case CloseBy::ToolbarCloseAll:
        w.toolbarButton("CloseAll")->trigger();
        break;
    case CloseBy::Archive:
        w.Menu_Popup_Acked_Archive->trigger();
        break;
    }
}

// One way of giving the command, the rows selected for it and the answer to its question, with the
// state expected afterwards. The two "After" strings are the keys in row order joined by commas,
// so they check the order of the rows as well as which ones are there.
struct CloseCase {
    const char* name;
    CloseBy by;
    // These rows replace the selection the click on K2 has made; an empty list leaves nothing
    // selected.
    std::vector<std::string> selected;
    int32_t answer;
    const char* question;
    const char* unackedAfter;
    const char* ackedAfter;
    bool statusTextKept;  // the status text of the clicked row after the command
};
// GoogleTest finds this function through the namespace of its argument and prints the case's name
// in a failure, instead of the raw bytes of the struct.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class Closing : public OperatorActions, public ::testing::WithParamInterface<CloseCase> {};

// The click on K2 comes first to fill the status text, and only then are the case's own rows
// selected. Clicked row and selected rows can therefore differ: in the case with K3 and K1, K2 was
// clicked but stays open.
TEST_P(Closing, AsksThenClosesStoresAndMovesTheRows)
{
    const CloseCase& c = GetParam();
    MainBox& w = stationWithAlarms();
    w.SSTab->setCurrentIndex(MainBox::TabUnacked);
    QTest::mouseClick(w.ListView_Unacked->viewport(), Qt::LeftButton, {}, rowCentre(w.ListView_Unacked, "K2"));
    ASSERT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 2");
    select(w.ListView_Unacked, c.selected);
    // The selection was changed by code, so the toolbar is brought up to date before one of its
    // buttons may be used.
    w.CalcToolBar();
    // A sound is set going so that the check for silence at the end can fail: without it the state
    // might be 0 from the start.
    s().AlarmSoundState = 4;
    // Taken before the command is given, as the lower bound for the acknowledged time that closing
    // writes.
    const VbDate before = Now();

    answerNext(c.answer);
    give(w, c.by);

    // The whole list of questions is compared, so a second question fails as well as a missing
    // one. It must be an ASSERT, because front() on the next line needs an entry.
    ASSERT_EQ(asked, std::vector<std::string>{c.question});
    EXPECT_TRUE(disabledWhileAsked.front()) << "the window takes no second command while it asks";
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(keys(*s().ListView_Unacked), c.unackedAfter);
    EXPECT_EQ(keys(*s().ListView_Acked), c.ackedAfter);
    for (int32_t fp : {1, 2, 3}) {
        const std::string key = "K" + std::to_string(fp);
        // Which alarms should be closed is read from the expected keys of the closed list. With
        // "K9,K1,K3", K1 and K3 are checked as closed and K2 as still open. Searching for the key
        // as plain text works because the numbers have one digit; a K10 would also match K1.
        const bool closed = std::string(c.ackedAfter).find(key) != std::string::npos;
        const auto inFile = fromFile(fp);
        // Stops here if the file cannot be read, since the checks below dereference the result.
        // Closing moves the row to the other list but keeps the alarm's file; archiving is what
        // deletes it.
        ASSERT_NE(inFile, nullptr) << key;
        if (closed) {
            EXPECT_EQ(inFile->m_Status, Closed) << key << ": the file holds the new status";
            // Dates count in days, so 1.0 / 86400 is one second. The margin covers a time kept in
            // whole seconds: a close at 12:00:00.7 noted as 12:00:00 would otherwise lie before
            // the moment taken above.
            EXPECT_GE(inFile->m_AckedTime, before - 1.0 / 86400) << key << ": and the acknowledged time";
            // The alarm in the station's memory must agree with its file, as the two are separate
            // records.
            EXPECT_EQ(GetAlarmByKey(key)->m_Status, Closed) << key;
        } else {
            EXPECT_NE(inFile->m_Status, Closed) << key;
            // An alarm that stays open has no acknowledged time, in particular after the answer
            // No.
            EXPECT_EQ(inFile->m_AckedTime, 0) << key;
        }
    }
    // The answer alone does not settle this. After No, the Delete key has emptied the status text,
    // while the row menu and the close-all menu entry leave "Object 2" standing.
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), c.statusTextKept ? "Object 2" : "");
    // Silence is checked only where all alarms were really closed; the other cases say nothing
    // about the sound.
    if (c.answer == AnswerYes && (c.by == CloseBy::AckAllMenu || c.by == CloseBy::ToolbarCloseAll)) {
        EXPECT_EQ(s().AlarmSoundState, 0) << "closing all stops the sound";
    }
}

// Closed rows are added below K9 in the order of the open list, not in the order they were
// selected: selecting K3 and then K1 gives "K9,K1,K3". K9 stays on top although its date is the
// latest. The close-all cases ignore the selection, so K1 being selected still closes all three.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, Closing,
    ::testing::Values(
        CloseCase{"DeleteKeyOneRowYes", CloseBy::DeleteKey, {"K2"}, AnswerYes, "End this alarm?", "K1,K3", "K9,K2",
                  false},
        CloseCase{"DeleteKeyTwoRowsYesKeepTheirOrder", CloseBy::DeleteKey, {"K3", "K1"}, AnswerYes,
                  "End this alarm?", "K2", "K9,K1,K3", false},
        CloseCase{"DeleteKeyNoClosesNothingButEmptiesTheStatusText", CloseBy::DeleteKey, {"K2"}, AnswerNo,
                  "End this alarm?", "K1,K2,K3", "K9", false},
        CloseCase{"RowMenuYes", CloseBy::RowMenu, {"K1", "K2"}, AnswerYes, "End this alarm?", "K3", "K9,K1,K2",
                  false},
        CloseCase{"RowMenuNoLeavesTheStatusText", CloseBy::RowMenu, {"K1"}, AnswerNo, "End this alarm?",
                  "K1,K2,K3", "K9", true},
        CloseCase{"ToolbarCloseAlarmYes", CloseBy::ToolbarCloseAlarm, {"K3"}, AnswerYes, "End this alarm?",
                  "K1,K2", "K9,K3", false},
        CloseCase{"CloseAllYesClosesEveryStatusOldestFirst", CloseBy::AckAllMenu, {}, AnswerYes,
                  "Close all alarms?", "", "K9,K1,K2,K3", false},
        CloseCase{"CloseAllNo", CloseBy::AckAllMenu, {"K1"}, AnswerNo, "Close all alarms?", "K1,K2,K3", "K9",
                  true},
        CloseCase{"ToolbarCloseAllYes", CloseBy::ToolbarCloseAll, {"K1"}, AnswerYes, "Close all alarms?", "",
                  "K9,K1,K2,K3", false}),
    [](const ::testing::TestParamInfo<CloseCase>& i) { return std::string(i.param.name); });

// Qt gives a window's shortcuts only to the active window, so the window is made active before the
// key is sent. Nothing is selected here, which shows that F9 does not depend on a selection.
TEST_F(OperatorActions, F9ClosesAllAfterItsQuestion)
{
    MainBox& w = stationWithAlarms();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    w.ListView_Unacked->setFocus();
    answerNext(AnswerYes);
    QTest::keyClick(w.ListView_Unacked, Qt::Key_F9);
    EXPECT_EQ(asked, std::vector<std::string>{"Close all alarms?"});
    EXPECT_EQ(keys(*s().ListView_Unacked), "");
    EXPECT_TRUE(s().RefreshListNumbers) << "the numbers follow with the next timer tick";
}

TEST_F(OperatorActions, DeleteWithAModifierOrWhileACommentWindowIsOpenAsksNothing)
{
    MainBox& w = stationWithAlarms();
    select(w.ListView_Unacked, {"K1"});
    w.ListView_Unacked->setFocus();
    // Each of the three modifiers is tried on its own with K1 selected, so the modifier is the
    // only thing that can hold the question back.
    for (Qt::KeyboardModifier m : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
        QTest::keyClick(w.ListView_Unacked, Qt::Key_Delete, m);
    // The condition is never true, so this runs the event loop for the full wait. A question that
    // is put off to a later event would still be recorded before the check that none was asked.
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(asked.empty());

    // A comment window of an object is open: Delete is swallowed.
    GetAlarmByKey("K1")->m_TranslationFile = "Alarmpanels";
    // The comment window belongs to an object, so K1 gets a translation file and an id code before
    // the window is launched for it. K1 is still the selected row from above.
    GetAlarmByKey("K1")->m_IdCode = "1001";
    w.LaunchCommentOrMap(0);
    ASSERT_EQ(OpenCommentBoxes().count(), 1);
    // The handler is called directly because its return value is the point: true means that the
    // key goes no further. A simulated key press would not show that value.
    EXPECT_TRUE(w.ListView_Unacked_KeyDown(46, 0)) << "the key is consumed";
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(keys(*s().ListView_Unacked), "K1,K2,K3");
    // Comment windows are counted for the whole program, so one left open here would still be
    // there in the next test.
    UnloadAllDetailWindows();
}

TEST_F(OperatorActions, AClientBelowUserLevelOneClosesNothingFromTheKeyboard)
{
    // The client role and the level are set before the window is built, so that it comes up with
    // the toolbar and the close-all entry disabled. Delete goes through the list's own handler and
    // needs its own check of the level.
    s().IsNetworkClient = true;
    s().UserLevel = 0;
    MainBox& w = stationWithAlarms();
    select(w.ListView_Unacked, {"K1"});
    EXPECT_TRUE(w.ListView_Unacked_KeyDown(46, 0));
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(w.Toolbar->isEnabled());
    EXPECT_FALSE(w.Menu_AckAll->isEnabled());
}

// The row the operator clicked is closed or archived: its neighbour becomes
// the place the keys go on from, neither selected nor the current alarm; and
// Delete with nothing selected asks nothing (before, it asked "End this
// alarm?" and Yes closed nothing).
struct CurrentRowCase {
    // The row named here is both the clicked and the current one, unlike in CloseCase, where the
    // selection is set separately after the click.
    const char* name;
    CloseBy by;  // DeleteKey, RowMenu, ToolbarCloseAlarm or Archive
    const char* row;
};
void PrintTo(const CurrentRowCase& c, std::ostream* os) { *os << c.name; }

class ClosingTheClickedRow : public OperatorActions, public ::testing::WithParamInterface<CurrentRowCase> {};

TEST_P(ClosingTheClickedRow, LeavesNoRowLookingSelectedAndDeleteThenAsksNothing)
{
    const CurrentRowCase& c = GetParam();
    MainBox& w = stationWithAlarms();
    // Archiving works on the closed list and its tab, the other three commands on the open list.
    // The rest of the test is the same for both, through view.
    const bool archiving = c.by == CloseBy::Archive;
    AlarmListView* view = archiving ? w.ListView_Acked : w.ListView_Unacked;
    if (archiving)
        stored(5, DateSerial(2024, 1, 5), "1", Closed);
    // The tab has to be in front before the click, since the row's position is taken from the list
    // as it is shown. A second closed alarm has been stored for archiving, so K5 leaves a
    // neighbour, K9, behind.
    w.SSTab->setCurrentIndex(archiving ? MainBox::TabAcked : MainBox::TabUnacked);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, c.row));
    // Confirms the starting point: the click has made the row current. Without that, the check for
    // no current alarm at the end would prove nothing.
    ASSERT_EQ(view->currentIndex().row(), view->alarmModel()->findRow(c.row));
    w.CalcToolBar();

    answerNext(AnswerYes);
    give(w, c.by);
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(view->alarmModel()->findRow(c.row), -1) << "the row is gone";
    // The window gives the list its focus back after the question, as the
    // desktop does when the window is active.
    QFocusEvent focusBack(QEvent::FocusIn, Qt::OtherFocusReason);
    // Qt's item views can make a row current when they gain the focus and have none. The checks
    // below come after this event, so that they also cover a row that becomes current only then.
    QApplication::sendEvent(view, &focusBack);
    // Its neighbour is the place the keys go on from, no current alarm.
    EXPECT_EQ(view->currentKey(), "") << "row " << view->currentIndex().row() << " is the current alarm";
    // The view's selection model and the alarm model's own count are kept apart, so both are
    // checked. A view may hold a current index as the starting point for the arrow keys while
    // neither of them has a selected row.
    EXPECT_FALSE(view->selectionModel()->hasSelection());
    EXPECT_EQ(view->alarmModel()->selectedCount(), 0);

    // Taken after the command, so it is the state that the second Delete must not change: "K1,K3"
    // when K2 was closed, "K1,K2,K3" when a closed alarm was archived.
    const std::string before = keys(*s().ListView_Unacked);
    w.SSTab->setCurrentIndex(MainBox::TabUnacked);
    w.ListView_Unacked->setFocus();
    // No answer is queued this time. The number of questions staying at 1 shows that the key found
    // nothing to act on.
    QTest::keyClick(w.ListView_Unacked, Qt::Key_Delete);
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(asked.size(), 1u) << "Delete with nothing selected asks nothing";
    EXPECT_EQ(keys(*s().ListView_Unacked), before);
}

// The rows differ in where their neighbour lies: K2 has rows on both sides, while K3 and K5 are
// the last in their lists and have one only above them.
INSTANTIATE_TEST_SUITE_P(MainWindow, ClosingTheClickedRow,
                         ::testing::Values(CurrentRowCase{"DeleteKey", CloseBy::DeleteKey, "K2"},
                                           CurrentRowCase{"RowMenu", CloseBy::RowMenu, "K3"},
                                           CurrentRowCase{"ToolbarCloseAlarm", CloseBy::ToolbarCloseAlarm, "K2"},
                                           CurrentRowCase{"Archive", CloseBy::Archive, "K5"}),
                         [](const ::testing::TestParamInfo<CurrentRowCase>& i) { return std::string(i.param.name); });

// Trimming and purging take alarms away without the operator: the status
// text on the screen goes with them, not only the station's copy of it.
TEST_F(OperatorActions, TrimmingAndPurgingEmptyTheStatusTextOnTheScreen)
{
    MainBox& w = stationWithAlarms();
    // The lists as the shown main window serves them to the station.
    s().AlarmListViews = std::make_shared<WidgetAlarmListViews>(&w);
    // Both passes use the same window, so purging starts with the alarms that trimming has left.
    // K2 is clicked for it and must therefore survive the first pass.
    for (const bool purge : {false, true}) {
        SCOPED_TRACE(purge ? "purging" : "trimming");
        QTest::mouseClick(w.ListView_Unacked->viewport(), Qt::LeftButton, {},
                          rowCentre(w.ListView_Unacked, purge ? "K2" : "K3"));
        // Makes sure that there is a text to empty, since an empty one from the start would pass
        // the checks below.
        ASSERT_FALSE(w.Text_AlarmInfo->toPlainText().isEmpty());
        if (purge) {
            // The stored alarms are dated January 2024, so with a limit of one day all that are
            // left count as old.
            s().MaxAlarmDays = 1;
            PurgeOldAlarms();
        } else {
            // Four alarms over a limit of three: the oldest goes.
            s().MaxAlarms = 3;
            s().MaxTestAlarms = 3;
            TrimAlarmCollection();
        }
        EXPECT_LT(s().AlarmCollection.size(), 4u) << "alarms were taken away";
        // The widget and the station's string are two copies of the text. Emptying only the second
        // would leave the operator reading about an alarm after the lists have changed.
        EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "");
        EXPECT_EQ(s().Text_AlarmInfo, "");
    }
}

// ---------------------------------------------------------------------------
// Archiving
// ---------------------------------------------------------------------------

TEST_F(OperatorActions, ArchivingSelectedClosedAlarmsWritesTheirLinesAndDeletesTheirFiles)
{
    MainBox& w = stationWithAlarms();
    // The closed list now reads K9, K5, K6. Selecting the first and the last leaves K5 between
    // them unselected, so archiving a whole range instead of the selected rows would show.
    stored(5, DateSerial(2024, 2, 5), "1", Closed);
    stored(6, DateSerial(2024, 2, 6), "1", Closed);
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    select(w.ListView_Acked, {"K9", "K6"});

    // No comes first, while all the rows are still there. It must leave the rows as they are and
    // create no archive file, which also means that the two lines counted later come from the
    // second command.
    answerNext(AnswerNo);
    w.Menu_Popup_Acked_Archive->trigger();
    EXPECT_EQ(asked.back(), "Archive the selected alarms?");
    EXPECT_EQ(keys(*s().ListView_Acked), "K9,K5,K6");
    EXPECT_FALSE(FileExists(ArchiveFilePath()));

    answerNext(AnswerYes);
    // The rows are still selected after the No, so the command is given again without selecting
    // anything.
    w.Menu_Popup_Acked_Archive->trigger();
    EXPECT_TRUE(disabledWhileAsked.back());
    EXPECT_EQ(keys(*s().ListView_Acked), "K5");
    // The files go on the thread that deletes archived alarms' files.
    EXPECT_TRUE(pumpUntil([&] { return fromFile(9) == nullptr && fromFile(6) == nullptr; })) << "the files are deleted";
    EXPECT_NE(fromFile(5), nullptr);
    EXPECT_EQ(GetAlarmByKey("K9"), nullptr) << "the alarm leaves the station";
    EXPECT_EQ(GetAlarmByKey("K6"), nullptr);
    // Six alarms were stored, four by the fixture and two here, and two have been archived.
    EXPECT_EQ(s().AlarmCollection.size(), 4u);
    std::string archive;
    ASSERT_TRUE(ReadWholeFile(ArchiveFilePath(), archive));
    // One line for each archived alarm: the line ends are counted, so an extra line, such as one
    // for K5, would make it 3.
    EXPECT_EQ(std::count(archive.begin(), archive.end(), '\n'), 2);
    EXPECT_NE(archive.find("Object 9"), std::string::npos);
    EXPECT_NE(archive.find("Object 6"), std::string::npos);
    EXPECT_LT(archive.find("Object 9"), archive.find("Object 6")) << "in list order";
    EXPECT_TRUE(s().LastSelectedAckedItem.empty());
}

// A disk that takes its time over each removal holds up no operator: the
// archived alarms leave at once, their files go on the thread that deletes
// archived alarms' files, and the archiving note names them until then, so
// a kill meanwhile neither loses them nor archives them twice.
TEST_F(OperatorActions, ArchivingLeavesTheFilesToTheDeletingThreadUnderTheNote)
{
    MainBox& w = stationWithAlarms();
    stored(6, DateSerial(2024, 2, 6), "1", Closed);
    // Stops the deleting thread before its first file. It has to be held before the command is
    // given, or the files might be gone before the test looks at them.
    ArchivedFilesDeleter().HoldAfter(0);
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    select(w.ListView_Acked, {"K9", "K6"});
    answerNext(AnswerYes);
    w.Menu_Popup_Acked_Archive->trigger();
    // The alarms have left the station while their files are still on disk, which is the state in
    // between that the note has to cover.
    EXPECT_EQ(GetAlarmByKey("K9"), nullptr);
    EXPECT_EQ(GetAlarmByKey("K6"), nullptr);
    EXPECT_NE(fromFile(9), nullptr) << "the files wait for the thread";
    EXPECT_NE(fromFile(6), nullptr);
    std::string note;
    ASSERT_TRUE(ReadWholeFile(ArchiveFilePath() + ".pending", note));
    // The note lies beside the archive file and lists the file numbers one to a line. The search
    // includes the line ends on both sides, so a 9 inside a longer number such as 19 would not
    // count.
    EXPECT_NE(note.find("\n9\r\n"), std::string::npos) << note;
    EXPECT_NE(note.find("\n6\r\n"), std::string::npos) << note;

    // Lets the thread go on. The wait then needs both files to be gone and the note to be empty,
    // so a note that outlives its files fails the test.
    ArchivedFilesDeleter().HoldAfter(-1);
    EXPECT_TRUE(pumpUntil([&] {
        std::string left;
        ReadWholeFile(ArchiveFilePath() + ".pending", left);
        return fromFile(9) == nullptr && fromFile(6) == nullptr && left.empty();
    }));
}

TEST_F(OperatorActions, AnAlarmWhoseArchiveLineCannotBeWrittenIsKept)
{
    MainBox& w = stationWithAlarms();
    // A folder where the archive file should be: no line can be appended.
    MakeDir(dir.path() + "Data/Archive.TXT");
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    select(w.ListView_Acked, {"K9"});
    answerNext(AnswerYes);
    w.Menu_Popup_Acked_Archive->trigger();
    // The row, the file and the alarm in memory must all still be there. Writing the archive line
    // comes before any removal, so a failed write stops the whole step for that alarm.
    EXPECT_EQ(keys(*s().ListView_Acked), "K9");
    EXPECT_NE(fromFile(9), nullptr) << "its file is its only record";
    EXPECT_NE(GetAlarmByKey("K9"), nullptr);
    const std::string log = systemLogText(dir.path());
    const size_t at = log.find("The alarm K9 ('Object 9' / 'Burglary') was not archived");
    ASSERT_NE(at, std::string::npos) << log;
    // Steps back from the message to the start of its line and reads the first two characters,
    // which give the level. On the first line of the log rfind finds no line end and returns npos;
    // adding 1 wraps that to 0, the start of the text.
    EXPECT_EQ(log.substr(log.rfind('\n', at) + 1, 2), "1;") << "a failure";
}

// ---------------------------------------------------------------------------
// Copying
// ---------------------------------------------------------------------------

struct CopyCase {
    const char* name;
    // The character code of the delimiter: 9 is the tab and 59 the semicolon.
    int32_t delimiter;
    const char* expected;
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class Copying : public OperatorActions, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(Copying, SelectedRowsGoToTheClipboardJoinedByTheDelimiter)
{
    s().AlarmCopyDelimiter = GetParam().delimiter;
    // The two lists get different columns here. The expected text has the date and the id code, so
    // it can come only from the columns of the open list.
    settings("[ListView_UnAcked]\r\nColumns=DATE,IDCODE\r\n[ListView_Acked]\r\nColumns=DATE\r\n");
    MainBox& w = window();
    for (int fp : {1, 2, 3})
        stored(fp, DateSerial(2024, 1, fp))->m_IdCode = "ID" + std::to_string(fp);
    // The id codes were set after the alarms had been stored, so the rows that are copied are
    // shown again to pick them up. K2 is neither selected nor copied and can stay as it is.
    alarmViews().ShowAlarmInList("", GetAlarmByKey("K1"), false, true);
    alarmViews().ShowAlarmInList("", GetAlarmByKey("K3"), false, true);
    select(w.ListView_Unacked, {"K1", "K3"});
    w.Menu_Popup_Unacked_Copy->trigger();
    EXPECT_EQ(toCp1252(QApplication::clipboard()->text()), GetParam().expected);
}

// Every line starts with a delimiter because the model's first column is copied too and is empty
// here. K1 gives ";2024-01-01;ID1" with the semicolon. Each row ends with a line break, the last
// one included, and K2 between the two selected rows is left out.
INSTANTIATE_TEST_SUITE_P(MainWindow, Copying,
                         ::testing::Values(CopyCase{"TabByDefault", 9, "\t2024-01-01\tID1\r\n\t2024-01-03\tID3\r\n"},
                                           CopyCase{"Semicolon", 59, ";2024-01-01;ID1\r\n;2024-01-03;ID3\r\n"}),
                         [](const ::testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Links and the comment window
// ---------------------------------------------------------------------------

// Takes the place of the desktop's browser and file manager.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The addresses in the order they were opened; a list rather than a single value, so that
    // opening a link twice is noticed.
    std::vector<QString> opened;
public slots:
    // QDesktopServices calls this by its name, given as the text "open", so it must stay a slot
    // taking a QUrl. A renamed slot would still compile and only fail to be called.
    void open(const QUrl& url) { opened.push_back(url.toString()); }
};

struct LinkCase {
    const char* name;
    const char* url;
    // False also means that the log must hold a warning about the refused link.
    bool opens;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class Links : public OperatorActions, public ::testing::WithParamInterface<LinkCase> {
public:
    void SetUp() override
    {
        OperatorActions::SetUp();
        // Handlers are set for the refused schemes as well. Should such a link be opened by
        // mistake, it lands in catcher and fails the test instead of starting a program on the
        // machine that runs it.
        for (const char* scheme : {"http", "https", "file", "mailto", "ftp", "javascript"})
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    }
    void TearDown() override
    {
        // The handlers apply to the whole process and point to a member of this test, so they are
        // taken back before the test object goes away.
        for (const char* scheme : {"http", "https", "file", "mailto", "ftp", "javascript"})
            QDesktopServices::unsetUrlHandler(scheme);
        OperatorActions::TearDown();
    }
    UrlCatcher catcher;
};

TEST_P(Links, ShiftDoubleClickOpensOnlyWebAddresses)
{
    const LinkCase& c = GetParam();
    // The link needs no user level, even on a logged-out client.
    s().IsNetworkClient = true;
    s().UserLevel = 0;
    // A network client writes its system log to a folder of its own. It is made beforehand,
    // because the refused cases read the warning from there.
    MakeDir(dir.path() + "LogFiles_Client");
    MainBox& w = stationWithAlarms();
    GetAlarmByKey("K2")->m_URL = c.url;
    QTest::mouseDClick(w.ListView_Unacked->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                       rowCentre(w.ListView_Unacked, "K2"));
    // Both outcomes are checked in full: an accepted link is opened exactly once and unchanged, a
    // refused one is not opened and leaves a warning that names the alarm.
    if (c.opens) {
        EXPECT_EQ(catcher.opened, std::vector<QString>{QString::fromLatin1(c.url)});
    } else {
        EXPECT_TRUE(catcher.opened.empty());
        const std::string log = systemLogText(dir.path(), "LogFiles_Client");
        const std::string line = "The link of the alarm K2 ('Object 2' / 'Burglary') was not opened";
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.substr(log.rfind('\n', at) + 1, 2), "3;") << "a warning";
    }
    // The gesture with Shift never falls back to the plain double click, even when the link was
    // refused.
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
}

// A link is opened when it has the scheme http or https and also names a host. "http:relative" has
// the scheme but no host, "/usr/bin/xterm" has no scheme at all, and the file and mail addresses
// have another scheme.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, Links,
    ::testing::Values(LinkCase{"Https", "https://maps.example.org/object?id=7&x=1", true},
                      LinkCase{"Http", "http://10.1.2.3:8080/cam/4", true},
                      LinkCase{"FileRefused", "file:///etc/passwd", false},
                      LinkCase{"PathRefused", "/usr/bin/xterm", false},
                      LinkCase{"ProgramWithArgumentsRefused", "xterm -e sh", false},
                      LinkCase{"MailRefused", "mailto:guard@example.org", false},
                      LinkCase{"WebSchemeWithoutHostRefused", "http:relative", false}),
    [](const ::testing::TestParamInfo<LinkCase>& i) { return std::string(i.param.name); });

TEST_F(OperatorActions, ShiftDoubleClickOnAnAlarmWithoutLinkDoesNothing)
{
    MainBox& w = stationWithAlarms();
    QTest::mouseDClick(w.ListView_Unacked->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                       rowCentre(w.ListView_Unacked, "K1"));
    // An alarm with no link is an ordinary case, so it leaves no warning, unlike a link that was
    // refused.
    EXPECT_EQ(systemLogText(dir.path()).find("was not opened"), std::string::npos);
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
}

TEST_F(OperatorActions, DoubleClickAndEnterOpenTheCommentWindowOfOneSelectedRow)
{
    MainBox& w = stationWithAlarms();
    for (int fp : {1, 2}) {
        GetAlarmByKey("K" + std::to_string(fp))->m_TranslationFile = "Alarmpanels";
        GetAlarmByKey("K" + std::to_string(fp))->m_IdCode = "100" + std::to_string(fp);
    }
    // Below the rows: nothing, even with a row selected.
    select(w.ListView_Unacked, {"K1"});
    // The point lies five pixels above the lower edge of the viewport, which is below the last row
    // as long as the three rows do not fill the list. K1 is selected, so opening the window for
    // the selection instead of the row under the mouse would show.
    QTest::mouseDClick(w.ListView_Unacked->viewport(), Qt::LeftButton, {},
                       QPoint(20, w.ListView_Unacked->viewport()->height() - 5));
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
    // Two rows selected: Enter opens nothing, and is swallowed.
    select(w.ListView_Unacked, {"K1", "K2"});
    // Called directly for its return value: the key counts as used although no window opens.
    EXPECT_TRUE(w.ListView_KeyPress(0, 13));
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
    // Ctrl+Shift and a double click is not the link's gesture.
    GetAlarmByKey("K2")->m_URL = "https://example.org";
    select(w.ListView_Unacked, {"K2"});
    // The double-click handler is told only which list it was, so the modifiers have to reach it
    // through the mouse-down call before it. K2 now has a link; taking these modifiers for the
    // link's gesture would open that and no comment window.
    w.ListView_MouseDown(0, 1, 3);
    w.ListView_ItemClick(0, "K2");
    w.ListView_DblClick(0);
    ASSERT_EQ(OpenCommentBoxes().count(), 1);
    // Opening the window also sets the alarm, the list item and the translation that the detail
    // windows work with, so all three are checked against K2.
    EXPECT_EQ(windowServices().CurrentAlarm, GetAlarmByKey("K2"));
    EXPECT_EQ(windowServices().CurrentListItem, "K2");
    EXPECT_EQ(s().CurrentTranslationName, "Alarmpanels");
    UnloadAllDetailWindows();
    // Enter on one row.
    select(w.ListView_Unacked, {"K1"});
    w.ListView_Unacked->setFocus();
    QTest::keyClick(w.ListView_Unacked, Qt::Key_Return);
    ASSERT_EQ(OpenCommentBoxes().count(), 1);
    EXPECT_EQ(windowServices().CurrentAlarm, GetAlarmByKey("K1"));
    UnloadAllDetailWindows();
}

// The keyboard alone: the list has the focus with no row current; End takes
// the newest alarm (the last row) and Enter opens its comment window.
TEST_F(OperatorActions, EndTakesTheNewestAlarmAndEnterOpensItsCommentWindow)
{
    MainBox& w = stationWithAlarms();
    // All three alarms could open a comment window. A wrong row would therefore open one too, and
    // only the check of the current alarm tells them apart.
    for (int fp : {1, 2, 3})
        GetAlarmByKey("K" + std::to_string(fp))->m_TranslationFile = "Alarmpanels";
    w.show();
    w.activateWindow();
    // Focus is dependable only in an active window, so the test stops here if the window system
    // does not activate it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.ListView_Unacked->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w.ListView_Unacked);
    ASSERT_FALSE(w.ListView_Unacked->currentIndex().isValid()) << "no row is current when the list takes the focus";
    // The keys go to whichever widget has the focus, as they do for a real keyboard, and not
    // straight to the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    // Rows count from 0, so 2 is the third row, K3. The key has to select the row as well as make
    // it current, because Enter works on the selection.
    EXPECT_EQ(w.ListView_Unacked->alarmModel()->selectedRows(), std::vector<int>{2});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(OpenCommentBoxes().count(), 1);
    EXPECT_EQ(windowServices().CurrentAlarm, GetAlarmByKey("K3"));
    UnloadAllDetailWindows();
}

TEST_F(OperatorActions, RightClickShowsTheRowMenuUnlessACommentWindowIsOpen)
{
    MainBox& w = stationWithAlarms();
    s().AlarmSoundState = 4;
    QTest::mouseClick(w.ListView_Unacked->viewport(), Qt::RightButton, {}, rowCentre(w.ListView_Unacked, "K1"));
    EXPECT_TRUE(w.Menu_Popup_Unacked->isVisible());
    EXPECT_EQ(s().AlarmSoundState, 0) << "any click in the list silences the alarm";
    EXPECT_EQ(s().LastSelectedUnackedItem, "K1");
    w.Menu_Popup_Unacked->hide();

    GetAlarmByKey("K1")->m_TranslationFile = "Alarmpanels";
    // K1 is the row last clicked, by the right click above, so the comment window opens for it.
    w.LaunchCommentOrMap(0);
    ASSERT_EQ(OpenCommentBoxes().count(), 1);
    // The first click has set the sound to 0, so it is started again to show that the second click
    // silences it even though no menu comes up.
    s().AlarmSoundState = 4;
    QTest::mouseClick(w.ListView_Unacked->viewport(), Qt::RightButton, {}, rowCentre(w.ListView_Unacked, "K2"));
    EXPECT_FALSE(w.Menu_Popup_Unacked->isVisible());
    EXPECT_EQ(s().AlarmSoundState, 0);
    UnloadAllDetailWindows();

    // The acknowledged list keeps the sound.
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    // The sound is set after the tab change, so the click alone is tested. Only a click in the
    // list of open alarms counts as noticing the alarm.
    s().AlarmSoundState = 4;
    QTest::mouseClick(w.ListView_Acked->viewport(), Qt::RightButton, {}, rowCentre(w.ListView_Acked, "K9"));
    EXPECT_TRUE(w.Menu_Popup_Acked->isVisible());
    EXPECT_EQ(s().AlarmSoundState, 4);
    w.Menu_Popup_Acked->hide();
}

TEST_F(OperatorActions, EscClearsTheSelectionTheLastClickedRowAndTheStatusText)
{
    s().AckedStatusBarHeight = 600;
    // The word "closed" in the format tells the texts of the two lists apart, so a text made with
    // the other list's format would not match.
    s().AckedStatusBarFormat = "[TrIDCode] closed";
    MainBox& w = stationWithAlarms();
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    QTest::mouseClick(w.ListView_Acked->viewport(), Qt::LeftButton, {}, rowCentre(w.ListView_Acked, "K9"));
    ASSERT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 9 closed");
    // The selection, the last clicked row and the status text are three separate pieces of state.
    // Two of them are confirmed as filled here, so that Esc has something to clear.
    ASSERT_EQ(s().LastSelectedAckedItem, "K9");
    QTest::keyClick(w.ListView_Acked, Qt::Key_Escape);
    EXPECT_EQ(s().ListView_Acked->selectedCount(), 0);
    EXPECT_TRUE(s().LastSelectedAckedItem.empty());
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "");
}

// ---------------------------------------------------------------------------
// The current alarm follows the current row
// ---------------------------------------------------------------------------

// How the current row of the list of open alarms moves away from the middle
// row (K2), which the operator clicked.
enum class Move { Key, ClickOnTheFirstRow, UpAfterSortingDescending, StationSelectsANewAlarm, ItsRowRemoved,
                  AnotherRowRemoved };

// The starting point is the same in each case: K2 clicked, current and alone selected, with K1
// above it and K3 below.
struct CurrentAlarmCase {
    const char* name;
    Move move;
    const char* current;   // the list's current alarm after it ("" none, "new" the new alarm's)
    bool oneSelected;      // exactly that row is selected
    Qt::Key key = Qt::Key_unknown;  // Move::Key: the key pressed in the list
    Qt::KeyboardModifiers modifiers = {};
};
void PrintTo(const CurrentAlarmCase& c, std::ostream* os) { *os << c.name; }

class CurrentAlarm : public OperatorActions, public ::testing::WithParamInterface<CurrentAlarmCase> {};

// The status text, the list's last selected row, the toolbar's commands on
// the selected alarm and Enter's comment window are those of the alarm now
// current, however the row moved: the operator working by keys reads and
// acts on the alarm the list shows as selected.
TEST_P(CurrentAlarm, TheStatusTextToolbarAndEnterFollowTheCurrentRow)
{
    const CurrentAlarmCase& c = GetParam();
    s().Menu_Show_TabAutomatic = true;
    MainBox& w = stationWithAlarms();
    // Each stored alarm gets a translation, so that Enter is able to open a window for whichever
    // one ends up current.
    for (const auto& a : s().AlarmCollection)
        a->m_TranslationFile = "Alarmpanels";
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    AlarmListView* view = w.ListView_Unacked;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, "K2"));
    ASSERT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 2");
    ASSERT_EQ(QApplication::focusWidget(), view);

    // Archives by key: finds the alarm's place in the collection through its file number. It
    // returns straight after the removal, so the loop never goes on over a collection that has
    // just changed; an unknown key gives false.
    const auto archive = [&](const std::string& key) {
        for (size_t i = 0; i < s().AlarmCollection.size(); ++i)
            if ("K" + std::to_string(s().AlarmCollection[i]->m_FilePointer) == key)
                return ArchiveAndRemoveAlarm(i);
        return false;
    };
    // The new alarm's key is not known when the cases are written, as its file number is there
    // only after PresentAlarm. The cases say "new" instead.
    std::string newAlarm;
    switch (c.move) {
    case Move::Key:
        QTest::keyClick(view, c.key, c.modifiers);
        break;
    case Move::ClickOnTheFirstRow:
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, "K1"));
        break;
    case Move::UpAfterSortingDescending: {
        // The object column twice: descending, K3 above K2.
        const int section = view->header()->logicalIndex(3);
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(view->header()->viewport(), Qt::LeftButton, {},
                              QPoint(view->header()->sectionViewportPosition(section) + 5,
                                     view->header()->height() / 2));
        // With the order reversed, Up from K2 leads to K3, where it would lead to K1 in the
        // unsorted list. The next alarm must come from the rows as shown and not from the order in
        // which they were stored.
        ASSERT_EQ(keys(*s().ListView_Unacked), "K3,K2,K1");
        ASSERT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 2") << "sorting keeps the current alarm";
        QTest::keyClick(view, Qt::Key_Up);
        break;
    }
    case Move::StationSelectsANewAlarm: {
        auto a = std::make_shared<cAlarm>();
        a->m_Status = New;
        a->m_TimeStamp = DateSerial(2024, 1, 4);
        a->m_TranslatedPrio = "1";
        a->m_TranslatedIDCode = "Object 4";
        a->m_TranslationFile = "Alarmpanels";
        // The alarm goes in the way the station presents one, not through stored(), so it is the
        // station and no key or click that moves the current row.
        PresentAlarm(a);
        newAlarm = "K" + std::to_string(a->m_FilePointer);
        break;
    }
    case Move::ItsRowRemoved:
        // The current row itself goes, and no neighbour may take its place: the case expects no
        // current alarm and an empty status text.
        ASSERT_TRUE(archive("K2"));
        break;
    case Move::AnotherRowRemoved:
        // K1 lies above K2, so K2 moves up from row 1 to row 0. It must remain the current alarm,
        // which fails if the list remembers only a row number.
        ASSERT_TRUE(archive("K1"));
        break;
    }
    // Lets events that were posted by the move run before the result is looked at.
    QApplication::processEvents();

    // The comparison is made with a std::string because current is a plain pointer; comparing it
    // with a literal would compare addresses.
    const std::string current = c.current == std::string("new") ? newAlarm : c.current;
    const std::shared_ptr<cAlarm> alarm = current.empty() ? nullptr : GetAlarmByKey(current);
    // An alarm must be found exactly when one is expected. This keeps a missing alarm from passing
    // as "none" with an empty object in the checks below.
    ASSERT_EQ(alarm == nullptr, current.empty());
    const std::string object = alarm ? alarm->m_TranslatedIDCode : "";
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText().toStdString(), object);
    EXPECT_EQ(s().Text_AlarmInfo, object);
    EXPECT_EQ(s().LastSelectedUnackedItem, current);
    EXPECT_EQ(view->currentKey(), current);
    const bool selected = !current.empty() && s().ListView_Unacked->isSelected(s().ListView_Unacked->findRow(current));
    EXPECT_EQ(w.toolbarButton("ShowComments")->isEnabled(), selected) << "the comment window of the current alarm";
    // The two buttons follow different rules. After Shift+Down, K2 and K3 are selected and K3 is
    // current: both buttons are enabled, yet Enter opens nothing, because it wants exactly one
    // selected row.
    EXPECT_EQ(w.toolbarButton("CloseAlarm")->isEnabled(), s().ListView_Unacked->selectedCount() > 0);

    // Enter: the comment window of the one selected alarm, the current one.
    QTest::keyClick(view, Qt::Key_Return);
    if (c.oneSelected) {
        ASSERT_EQ(OpenCommentBoxes().count(), 1);
        EXPECT_EQ(windowServices().CurrentAlarm, GetAlarmByKey(current));
    } else {
        EXPECT_EQ(OpenCommentBoxes().count(), 0);
    }
    UnloadAllDetailWindows();
}

// The keys start from K2, the middle row, so Up and Home both reach K1, and Down and End both
// reach K3. A removed current row and Esc end with no current alarm, and Enter then opens nothing.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, CurrentAlarm,
    ::testing::Values(CurrentAlarmCase{"Down", Move::Key, "K3", true, Qt::Key_Down},
                      CurrentAlarmCase{"Up", Move::Key, "K1", true, Qt::Key_Up},
                      CurrentAlarmCase{"Home", Move::Key, "K1", true, Qt::Key_Home},
                      CurrentAlarmCase{"End", Move::Key, "K3", true, Qt::Key_End},
                      CurrentAlarmCase{"ShiftDownSelectsTwo", Move::Key, "K3", false, Qt::Key_Down, Qt::ShiftModifier},
                      CurrentAlarmCase{"ClickOnTheFirstRow", Move::ClickOnTheFirstRow, "K1", true},
                      CurrentAlarmCase{"UpAfterSortingDescending", Move::UpAfterSortingDescending, "K3", true},
                      CurrentAlarmCase{"StationSelectsANewAlarm", Move::StationSelectsANewAlarm, "new", true},
                      CurrentAlarmCase{"ItsRowRemoved", Move::ItsRowRemoved, "", false},
                      CurrentAlarmCase{"AnotherRowRemoved", Move::AnotherRowRemoved, "K2", true},
                      CurrentAlarmCase{"Esc", Move::Key, "", false, Qt::Key_Escape}),
    [](const ::testing::TestParamInfo<CurrentAlarmCase>& i) { return std::string(i.param.name); });

// The other list's current alarm is kept for its tab; the status text is
// that of the list shown.
TEST_F(OperatorActions, EachListKeepsItsCurrentAlarmForItsTab)
{
    MainBox& w = stationWithAlarms();
    s().AckedStatusBarHeight = 600;
    s().AckedStatusBarFormat = "[TrIDCode] closed";
    // K8 is stored after K9 and so is listed below it despite its earlier date. End therefore
    // reaches K8, and Up from there K9.
    stored(8, DateSerial(2024, 1, 8), "1", Closed);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::mouseClick(w.ListView_Unacked->viewport(), Qt::LeftButton, {}, rowCentre(w.ListView_Unacked, "K3"));
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    // Changing the tab has to move the focus to the list shown, since the keys that follow are
    // meant for it.
    ASSERT_EQ(QApplication::focusWidget(), w.ListView_Acked);
    QTest::keyClick(w.ListView_Acked, Qt::Key_End);
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 8 closed");
    QTest::keyClick(w.ListView_Acked, Qt::Key_Up);
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 9 closed");
    EXPECT_EQ(s().LastSelectedAckedItem, "K9");
    EXPECT_EQ(s().LastSelectedUnackedItem, "K3");
    w.SSTab->setCurrentIndex(MainBox::TabUnacked);
    // No row is clicked after the change back: the text comes from the current alarm that the open
    // list has kept, K3.
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 3");
    QTest::keyClick(w.ListView_Unacked, Qt::Key_Home);
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 1");
    EXPECT_EQ(s().LastSelectedAckedItem, "K9") << "the acknowledged list keeps its own";
}

// ---------------------------------------------------------------------------
// Toolbar and menus
// ---------------------------------------------------------------------------

struct ToolbarCase {
    const char* name;
    int tab;
    bool rows;                  // the three open alarms are listed
    std::vector<std::string> unackedSelected;
    // Needs at least one entry in unackedSelected, because the first of them is taken as the
    // clicked row.
    bool clicked;               // the selected row was clicked last
    int16_t sound;
    // Names joined by commas. The order is that of the list of buttons in the test, which a new
    // button must join to be checked.
    const char* enabled;        // the enabled buttons, in toolbar order
};
void PrintTo(const ToolbarCase& c, std::ostream* os) { *os << c.name; }

class ToolbarState : public OperatorActions, public ::testing::WithParamInterface<ToolbarCase> {};

TEST_P(ToolbarState, FollowsTabSelectionAndSound)
{
    const ToolbarCase& c = GetParam();
    s().ToolBar = true;
    s().Menu_Show_IdCodes = true;
    settings(Columns);
    MainBox& w = window();
    if (c.rows)
        for (int fp : {1, 2, 3})
            stored(fp, DateSerial(2024, 1, fp));
    // Selecting by code does not count as a click. That makes it possible to have a selected row
    // with no last clicked one, which is the case where ShowComments stays disabled.
    select(w.ListView_Unacked, c.unackedSelected);
    if (c.clicked)
        w.ListView_ItemClick(0, c.unackedSelected.front());
    w.SSTab->setCurrentIndex(c.tab);
    s().AlarmSoundState = c.sound;
    // The sound state is set directly, so the toolbar has to be worked out again after it, with
    // the tab and the selection already in place.
    w.CalcToolBar();
    std::string enabled;
    for (const char* key : {"CloseAll", "CloseAlarm", "SoundStop", "ShowLast", "PrintSelected", "Update", "ShowMap",
                            "ShowComments", "EditIDCodes", "EditTypes", "SetService"})
        if (w.toolbarButton(key)->isEnabled())
            enabled += std::string(enabled.empty() ? "" : ",") + key;
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_TRUE(w.Toolbar->isVisible());
}

// The closing buttons depend on the tab: with K2 selected they are enabled on the first tab and
// not on the second, while PrintSelected is enabled on both. SoundStop is enabled for the
// repeating sound, 4, and not for 2, which plays once.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, ToolbarState,
    ::testing::Values(
        ToolbarCase{"EmptyListNothingToClose", 0, false, {}, false, 0, "ShowLast,Update,ShowMap"},
        ToolbarCase{"RowsButNoneSelected", 0, true, {}, false, 0, "CloseAll,ShowLast,Update,ShowMap"},
        ToolbarCase{"ClickedRow", 0, true, {"K2"}, true, 0,
                    "CloseAll,CloseAlarm,ShowLast,PrintSelected,Update,ShowMap,ShowComments"},
        ToolbarCase{"SelectedButNotClickedHasNoComments", 0, true, {"K2"}, false, 0,
                    "CloseAll,CloseAlarm,ShowLast,PrintSelected,Update,ShowMap"},
        ToolbarCase{"AckedTabPrintsWithASelectionInEitherList", 1, true, {"K2"}, true, 0,
                    "ShowLast,PrintSelected,Update,ShowMap"},
        ToolbarCase{"RepeatingSound", 0, false, {}, false, 4, "SoundStop,ShowLast,Update,ShowMap"},
        ToolbarCase{"SoundPlayedOnceCannotBeStoppedHere", 0, false, {}, false, 2, "ShowLast,Update,ShowMap"},
        ToolbarCase{"ObjectTabWithoutTranslation", 4, true, {"K2"}, true, 0, "ShowLast,Update,ShowMap"}),
    [](const ::testing::TestParamInfo<ToolbarCase>& i) { return std::string(i.param.name); });

struct LevelCase {
    const char* name;
    bool client;
    int16_t level;
    // The values for login and logout count only on a client. A stand-alone station does not show
    // these entries, and the test then leaves their enabled state alone.
    bool toolbar, ackAll, login, logout, editButtonsShown, setup;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class UserLevels : public OperatorActions, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(UserLevels, OfferWhatTheLevelAllows)
{
    const LevelCase& c = GetParam();
    // The role and the level are set before the window is built, and no toolbar calculation is
    // asked for afterwards: the window must come up with the right state by itself.
    s().IsNetworkClient = c.client;
    s().UserLevel = c.level;
    s().ToolBar = true;
    settings(Columns);
    MainBox& w = window();
    EXPECT_EQ(w.Toolbar->isEnabled(), c.toolbar);
    EXPECT_EQ(w.Menu_AckAll->isEnabled(), c.ackAll);
    EXPECT_EQ(w.Menu_File_Login->isVisible(), c.client);
    EXPECT_EQ(w.Menu_File_Logout->isVisible(), c.client);
    if (c.client) {
        EXPECT_EQ(w.Menu_File_Login->isEnabled(), c.login);
        EXPECT_EQ(w.Menu_File_Logout->isEnabled(), c.logout);
    }
    EXPECT_EQ(w.toolbarButton("EditIDCodes")->isVisible(), c.editButtonsShown);
    EXPECT_EQ(w.toolbarButton("EditTypes")->isVisible(), c.editButtonsShown);
    // Setup stays visible at each level and is only disabled, whereas the two edit buttons
    // disappear.
    EXPECT_TRUE(w.Menu_File_Setup->isVisible());
    EXPECT_EQ(w.Menu_File_Setup->isEnabled(), c.setup);
    EXPECT_EQ(w.Menu_Update->isVisible(), !c.client);
}

// On a client each level adds to the one before: at 0 only login is offered, at 1 closing alarms
// and logout, at 2 also editing and setup. A stand-alone station has level 0 too and still offers
// everything but login and logout, so the level counts only for clients.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, UserLevels,
    ::testing::Values(LevelCase{"StandAlone", false, 0, true, true, false, false, true, true},
                      LevelCase{"ClientLoggedOut", true, 0, false, false, true, false, false, false},
                      LevelCase{"ClientLevelOne", true, 1, true, true, false, true, false, false},
                      LevelCase{"ClientLevelTwo", true, 2, true, true, false, true, true, true}),
    [](const ::testing::TestParamInfo<LevelCase>& i) { return std::string(i.param.name); });

TEST_F(OperatorActions, ShowLastButtonKeepsBothMenuChecksWithIt)
{
    s().ToolBar = true;
    settings(Columns);
    MainBox& w = window();
    // Sets one of the two checks that the button stands for, so the button starts from a mixed
    // state.
    w.Menu_ShowLast->trigger();
    ASSERT_TRUE(w.Menu_ShowLast->isChecked());
    EXPECT_FALSE(w.toolbarButton("ShowLast")->isChecked()) << "pressed only with both checks";
    // From the mixed state the button switches both checks on instead of reversing each one, which
    // would have cleared the one already set. Pressed again, with both on, it clears both.
    w.toolbarButton("ShowLast")->trigger();
    EXPECT_TRUE(w.toolbarButton("ShowLast")->isChecked());
    EXPECT_TRUE(w.Menu_ShowLast->isChecked());
    EXPECT_TRUE(w.Menu_Show_TabAutomatic->isChecked());
    // The menu checks and the station's settings are separate, and both have to follow the button.
    EXPECT_TRUE(s().AlwaysShowLastAlarm);
    EXPECT_TRUE(s().Menu_Show_TabAutomatic);
    w.toolbarButton("ShowLast")->trigger();
    EXPECT_FALSE(w.Menu_ShowLast->isChecked());
    EXPECT_FALSE(w.Menu_Show_TabAutomatic->isChecked());
    EXPECT_FALSE(s().AlwaysShowLastAlarm);
}

TEST_F(OperatorActions, FileAndEditMenusOfferWhatTheTabAndSoundAllow)
{
    s().Menu_Show_SysLog = true;
    s().AllowEdit = true;
    MainBox& w = stationWithAlarms();
    s().AlarmSoundState = 1;
    // The entries get their enabled state when the menu is about to open, so the signal is sent by
    // hand in place of opening it. Changing the sound or the tab alone does not show in the menu.
    w.Menu_File->aboutToShow();
    EXPECT_TRUE(w.Menu_File_SoundStop->isEnabled()) << "a sound played once is stopped from the menu";
    EXPECT_TRUE(w.Menu_File_Print->isEnabled());
    w.Menu_File_SoundStop->trigger();
    EXPECT_EQ(s().AlarmSoundState, 0);
    // The menu has to be opened again after the stop before its entry can show as disabled.
    w.Menu_File->aboutToShow();
    EXPECT_FALSE(w.Menu_File_SoundStop->isEnabled());

    // Select All on tab 1; Ctrl+A later on tab 2 keeps the state of the
    // last opening.
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    // With K9 from the fixture this makes two closed alarms, the number that Select All must
    // reach.
    stored(5, DateSerial(2024, 2, 5), "1", Closed);
    w.Menu_Edit->aboutToShow();
    ASSERT_TRUE(w.Menu_Edit_SelectAll->isEnabled());
    w.Menu_Edit_SelectAll->trigger();
    EXPECT_EQ(s().ListView_Acked->selectedCount(), 2);
    w.SSTab->setCurrentIndex(MainBox::TabSysLog);
    w.Menu_File->aboutToShow();
    EXPECT_FALSE(w.Menu_File_Print->isEnabled());
    w.Menu_Edit->aboutToShow();
    // The same entry was enabled on the tab before, so this shows that opening the menu works its
    // state out anew for the tab in front.
    EXPECT_FALSE(w.Menu_Edit_SelectAll->isEnabled());
}

} // namespace
} // namespace orvane::test

#include "OperatorActionsTest.moc"
#include "platform/files/ReadFile.h"
