// An operator closes one, the selected or all alarms through the real window,
// with the question answered Yes or No, and archives closed ones.
#include "OperatorActionsFixture.h"

namespace orvane::test {
namespace {

// ---------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------

enum class CloseBy { DeleteKey, RowMenu, ToolbarCloseAlarm, AckAllMenu, ToolbarCloseAll, Archive };

// Gives the command as the operator would (Delete in the list of open
// alarms, a menu entry, a toolbar button).
void give(MainBox& w, CloseBy by)
{
    switch (by) {
    case CloseBy::DeleteKey:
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

struct CloseCase {
    const char* name;
    CloseBy by;
    std::vector<std::string> selected;
    int32_t answer;
    const char* question;
    const char* unackedAfter;
    const char* ackedAfter;
    bool statusTextKept;  // the status text of the clicked row after the command
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class Closing : public OperatorActions, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(Closing, AsksThenClosesStoresAndMovesTheRows)
{
    const CloseCase& c = GetParam();
    MainBox& w = stationWithAlarms();
    w.SSTab->setCurrentIndex(MainBox::TabUnacked);
    QTest::mouseClick(w.ListView_Unacked->viewport(), Qt::LeftButton, {}, rowCentre(w.ListView_Unacked, "K2"));
    ASSERT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 2");
    select(w.ListView_Unacked, c.selected);
    w.CalcToolBar();
    s().AlarmSoundState = 4;
    const VbDate before = Now();

    answerNext(c.answer);
    give(w, c.by);

    ASSERT_EQ(asked, std::vector<std::string>{c.question});
    EXPECT_TRUE(disabledWhileAsked.front()) << "the window takes no second command while it asks";
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(keys(*s().ListView_Unacked), c.unackedAfter);
    EXPECT_EQ(keys(*s().ListView_Acked), c.ackedAfter);
    for (int32_t fp : {1, 2, 3}) {
        const std::string key = "K" + std::to_string(fp);
        const bool closed = std::string(c.ackedAfter).find(key) != std::string::npos;
        const auto inFile = fromFile(fp);
        ASSERT_NE(inFile, nullptr) << key;
        if (closed) {
            EXPECT_EQ(inFile->m_Status, Closed) << key << ": the file holds the new status";
            EXPECT_GE(inFile->m_AckedTime, before - 1.0 / 86400) << key << ": and the acknowledged time";
            EXPECT_EQ(GetAlarmByKey(key)->m_Status, Closed) << key;
        } else {
            EXPECT_NE(inFile->m_Status, Closed) << key;
            EXPECT_EQ(inFile->m_AckedTime, 0) << key;
        }
    }
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), c.statusTextKept ? "Object 2" : "");
    if (c.answer == AnswerYes && (c.by == CloseBy::AckAllMenu || c.by == CloseBy::ToolbarCloseAll)) {
        EXPECT_EQ(s().AlarmSoundState, 0) << "closing all stops the sound";
    }
}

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
    for (Qt::KeyboardModifier m : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
        QTest::keyClick(w.ListView_Unacked, Qt::Key_Delete, m);
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(asked.empty());

    // A comment window of an object is open: Delete is swallowed.
    GetAlarmByKey("K1")->m_TranslationFile = "Alarmpanels";
    GetAlarmByKey("K1")->m_IdCode = "1001";
    w.LaunchCommentOrMap(0);
    ASSERT_EQ(OpenCommentBoxes().count(), 1);
    EXPECT_TRUE(w.ListView_Unacked_KeyDown(46, 0)) << "the key is consumed";
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(keys(*s().ListView_Unacked), "K1,K2,K3");
    UnloadAllDetailWindows();
}

TEST_F(OperatorActions, AClientBelowUserLevelOneClosesNothingFromTheKeyboard)
{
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
    const bool archiving = c.by == CloseBy::Archive;
    AlarmListView* view = archiving ? w.ListView_Acked : w.ListView_Unacked;
    if (archiving)
        stored(5, DateSerial(2024, 1, 5), "1", Closed);
    w.SSTab->setCurrentIndex(archiving ? MainBox::TabAcked : MainBox::TabUnacked);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, c.row));
    ASSERT_EQ(view->currentIndex().row(), view->alarmModel()->findRow(c.row));
    w.CalcToolBar();

    answerNext(AnswerYes);
    give(w, c.by);
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(view->alarmModel()->findRow(c.row), -1) << "the row is gone";
    // The window gives the list its focus back after the question, as the
    // desktop does when the window is active.
    QFocusEvent focusBack(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(view, &focusBack);
    // Its neighbour is the place the keys go on from, no current alarm.
    EXPECT_EQ(view->currentKey(), "") << "row " << view->currentIndex().row() << " is the current alarm";
    EXPECT_FALSE(view->selectionModel()->hasSelection());
    EXPECT_EQ(view->alarmModel()->selectedCount(), 0);

    const std::string before = keys(*s().ListView_Unacked);
    w.SSTab->setCurrentIndex(MainBox::TabUnacked);
    w.ListView_Unacked->setFocus();
    QTest::keyClick(w.ListView_Unacked, Qt::Key_Delete);
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(asked.size(), 1u) << "Delete with nothing selected asks nothing";
    EXPECT_EQ(keys(*s().ListView_Unacked), before);
}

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
    for (const bool purge : {false, true}) {
        SCOPED_TRACE(purge ? "purging" : "trimming");
        QTest::mouseClick(w.ListView_Unacked->viewport(), Qt::LeftButton, {},
                          rowCentre(w.ListView_Unacked, purge ? "K2" : "K3"));
        ASSERT_FALSE(w.Text_AlarmInfo->toPlainText().isEmpty());
        if (purge) {
            s().MaxAlarmDays = 1;
            PurgeOldAlarms();
        } else {
            // Four alarms over a limit of three: the oldest goes.
            s().MaxAlarms = 3;
            s().MaxTestAlarms = 3;
            TrimAlarmCollection();
        }
        EXPECT_LT(s().AlarmCollection.size(), 4u) << "alarms were taken away";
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
    stored(5, DateSerial(2024, 2, 5), "1", Closed);
    stored(6, DateSerial(2024, 2, 6), "1", Closed);
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    select(w.ListView_Acked, {"K9", "K6"});

    answerNext(AnswerNo);
    w.Menu_Popup_Acked_Archive->trigger();
    EXPECT_EQ(asked.back(), "Archive the selected alarms?");
    EXPECT_EQ(keys(*s().ListView_Acked), "K9,K5,K6");
    EXPECT_FALSE(FileExists(ArchiveFilePath()));

    answerNext(AnswerYes);
    w.Menu_Popup_Acked_Archive->trigger();
    EXPECT_TRUE(disabledWhileAsked.back());
    EXPECT_EQ(keys(*s().ListView_Acked), "K5");
    // The files go on the thread that deletes archived alarms' files.
    EXPECT_TRUE(pumpUntil([&] { return fromFile(9) == nullptr && fromFile(6) == nullptr; })) << "the files are deleted";
    EXPECT_NE(fromFile(5), nullptr);
    EXPECT_EQ(GetAlarmByKey("K9"), nullptr) << "the alarm leaves the station";
    EXPECT_EQ(GetAlarmByKey("K6"), nullptr);
    EXPECT_EQ(s().AlarmCollection.size(), 4u);
    std::string archive;
    ASSERT_TRUE(ReadWholeFile(ArchiveFilePath(), archive));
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
    ArchivedFilesDeleter().HoldAfter(0);
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    select(w.ListView_Acked, {"K9", "K6"});
    answerNext(AnswerYes);
    w.Menu_Popup_Acked_Archive->trigger();
    EXPECT_EQ(GetAlarmByKey("K9"), nullptr);
    EXPECT_EQ(GetAlarmByKey("K6"), nullptr);
    EXPECT_NE(fromFile(9), nullptr) << "the files wait for the thread";
    EXPECT_NE(fromFile(6), nullptr);
    std::string note;
    ASSERT_TRUE(ReadWholeFile(ArchiveFilePath() + ".pending", note));
    EXPECT_NE(note.find("\n9\r\n"), std::string::npos) << note;
    EXPECT_NE(note.find("\n6\r\n"), std::string::npos) << note;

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
    EXPECT_EQ(keys(*s().ListView_Acked), "K9");
    EXPECT_NE(fromFile(9), nullptr) << "its file is its only record";
    EXPECT_NE(GetAlarmByKey("K9"), nullptr);
    const std::string log = systemLogText(dir.path());
    const size_t at = log.find("The alarm K9 ('Object 9' / 'Burglary') was not archived");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.substr(log.rfind('\n', at) + 1, 2), "1;") << "a failure";
}

} // namespace
} // namespace orvane::test
