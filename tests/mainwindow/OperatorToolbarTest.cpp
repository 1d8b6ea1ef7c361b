// The current alarm follows the current row, and the toolbar and menus
// follow the tab, the selection, the sound and the user level.
#include "OperatorActionsFixture.h"

namespace orvane::test {
namespace {

// ---------------------------------------------------------------------------
// The current alarm follows the current row
// ---------------------------------------------------------------------------

// How the current row of the list of open alarms moves away from the middle
// row (K2), which the operator clicked.
enum class Move { Key, ClickOnTheFirstRow, UpAfterSortingDescending, StationSelectsANewAlarm, ItsRowRemoved,
                  AnotherRowRemoved };

// The last two fields have defaults because only Move::Key reads them; the other moves leave them
// out.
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
    // Any row may become the current one, so every alarm gets a translation before Enter is tried
    // on it.
    for (const auto& a : s().AlarmCollection)
        a->m_TranslationFile = "Alarmpanels";
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    AlarmListView* view = w.ListView_Unacked;
    // Every case starts from here: K2 is clicked, current and selected, and the list has the focus
    // for the keys that follow.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, "K2"));
    ASSERT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 2");
    ASSERT_EQ(QApplication::focusWidget(), view);

    // ArchiveAndRemoveAlarm() takes a position in the collection, so the key is first matched
    // against "K" plus the file pointer. The loop returns right after the call, because the
    // collection has then changed under the index. False means no alarm has that key.
    const auto archive = [&](const std::string& key) {
        for (size_t i = 0; i < s().AlarmCollection.size(); ++i)
            if ("K" + std::to_string(s().AlarmCollection[i]->m_FilePointer) == key)
                return ArchiveAndRemoveAlarm(i);
        return false;
    };
    // Stays empty except in the case of the new alarm, whose key is not known beforehand.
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
        // The first click sorts ascending, the second descending. Each lands five pixels inside
        // the left edge of the column and at half the header's height.
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(view->header()->viewport(), Qt::LeftButton, {},
                              QPoint(view->header()->sectionViewportPosition(section) + 5,
                                     view->header()->height() / 2));
        ASSERT_EQ(keys(*s().ListView_Unacked), "K3,K2,K1");
        ASSERT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 2") << "sorting keeps the current alarm";
        // One row up from K2 is now K3. In the unsorted list it would be K1, so this tells the
        // displayed order from the stored one.
        QTest::keyClick(view, Qt::Key_Up);
        break;
    }
    // The alarm comes in through PresentAlarm(), with no click or key, so the current row is moved
    // by the program alone.
    case Move::StationSelectsANewAlarm: {
        auto a = std::make_shared<cAlarm>();
        a->m_Status = New;
        a->m_TimeStamp = DateSerial(2024, 1, 4);
        a->m_TranslatedPrio = "1";
        a->m_TranslatedIDCode = "Object 4";
        a->m_TranslationFile = "Alarmpanels";
        PresentAlarm(a);
        // The file pointer is read only after PresentAlarm(), and the expected key is built from
        // it.
        newAlarm = "K" + std::to_string(a->m_FilePointer);
        break;
    }
    case Move::ItsRowRemoved:
        ASSERT_TRUE(archive("K2"));
        break;
    case Move::AnotherRowRemoved:
        ASSERT_TRUE(archive("K1"));
        break;
    }
    // Lets queued events and signals run, so the checks see the settled window.
    QApplication::processEvents();

    // c.current is a plain character pointer; comparing it with a std::string compares the text
    // and not the address.
    const std::string current = c.current == std::string("new") ? newAlarm : c.current;
    const std::shared_ptr<cAlarm> alarm = current.empty() ? nullptr : GetAlarmByKey(current);
    // Stops the case if the expected key finds no alarm. Otherwise the expected text would be
    // empty and the checks could pass for the wrong reason.
    ASSERT_EQ(alarm == nullptr, current.empty());
    const std::string object = alarm ? alarm->m_TranslatedIDCode : "";
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText().toStdString(), object);
    // The station state keeps its own copy of the status text, which has to agree with the widget.
    EXPECT_EQ(s().Text_AlarmInfo, object);
    EXPECT_EQ(s().LastSelectedUnackedItem, current);
    EXPECT_EQ(view->currentKey(), current);
    // An empty key is never looked up, since the first condition already ends the expression.
    const bool selected = !current.empty() && s().ListView_Unacked->isSelected(s().ListView_Unacked->findRow(current));
    // The two buttons follow different rules: ShowComments needs the current alarm itself to be
    // selected, while CloseAlarm needs only some selected row.
    EXPECT_EQ(w.toolbarButton("ShowComments")->isEnabled(), selected) << "the comment window of the current alarm";
    EXPECT_EQ(w.toolbarButton("CloseAlarm")->isEnabled(), s().ListView_Unacked->selectedCount() > 0);

    // Enter: the comment window of the one selected alarm, the current one.
    QTest::keyClick(view, Qt::Key_Return);
    // After Shift+Down both K2 and K3 are selected and K3 is current. ShowComments is then
    // enabled, yet Enter opens nothing, because it wants exactly one selected row.
    if (c.oneSelected) {
        ASSERT_EQ(OpenCommentBoxes().count(), 1);
        EXPECT_EQ(windowServices().CurrentAlarm, GetAlarmByKey(current));
    } else {
        EXPECT_EQ(OpenCommentBoxes().count(), 0);
    }
    UnloadAllDetailWindows();
}

// The keys start from K2, the middle of three rows. In AnotherRowRemoved K1 goes, which moves K2
// from row 1 to row 0; it has to stay current although its row number changed.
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
    // A second closed alarm beside K9, so that the keys have a row to move to in the acknowledged
    // list.
    stored(8, DateSerial(2024, 1, 8), "1", Closed);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::mouseClick(w.ListView_Unacked->viewport(), Qt::LeftButton, {}, rowCentre(w.ListView_Unacked, "K3"));
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    // Changing the tab must also move the focus, or the next keys would not act on the list shown.
    ASSERT_EQ(QApplication::focusWidget(), w.ListView_Acked);
    QTest::keyClick(w.ListView_Acked, Qt::Key_End);
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 8 closed");
    // End went to K8, the last row, and K9 is the row above it.
    QTest::keyClick(w.ListView_Acked, Qt::Key_Up);
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 9 closed");
    EXPECT_EQ(s().LastSelectedAckedItem, "K9");
    EXPECT_EQ(s().LastSelectedUnackedItem, "K3");
    w.SSTab->setCurrentIndex(MainBox::TabUnacked);
    // No row is clicked after the change of tab: K3 is still the current alarm of this list, and
    // its text replaces that of K9.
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
    // Index of the tab to show: 0 for the open alarms, 1 for the acknowledged ones, 4 for the
    // object tab.
    int tab;
    bool rows;                  // the three open alarms are listed
    std::vector<std::string> unackedSelected;
    // Needs at least one key in unackedSelected, because the test clicks the first of them.
    bool clicked;               // the selected row was clicked last
    // The cases use 0 for silence, 2 for a sound played once and 4 for a repeating one.
    int16_t sound;
    const char* enabled;        // the enabled buttons, in toolbar order
};
void PrintTo(const ToolbarCase& c, std::ostream* os) { *os << c.name; }

class ToolbarState : public OperatorActions, public ::testing::WithParamInterface<ToolbarCase> {};

// Puts the window into the state of the case, recalculates the toolbar and joins the keys of the
// enabled buttons into one string, so that a button too many fails as well as one missing.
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
    // Selects the rows without a click, which keeps "selected" and "clicked last" apart.
    select(w.ListView_Unacked, c.unackedSelected);
    if (c.clicked)
        w.ListView_ItemClick(0, c.unackedSelected.front());
    w.SSTab->setCurrentIndex(c.tab);
    s().AlarmSoundState = c.sound;
    // Called after the tab and the sound are set, so that the buttons are worked out from the
    // final state.
    w.CalcToolBar();
    std::string enabled;
    // The keys have to stand in the same order as in the expected strings, because the two are
    // compared as whole text. The last three are enabled in none of the cases.
    for (const char* key : {"CloseAll", "CloseAlarm", "SoundStop", "ShowLast", "PrintSelected", "Update", "ShowMap",
                            "ShowComments", "EditIDCodes", "EditTypes", "SetService"})
        if (w.toolbarButton(key)->isEnabled())
            enabled += std::string(enabled.empty() ? "" : ",") + key;
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_TRUE(w.Toolbar->isVisible());
}

// Two neighbouring cases differ only in the click: K2 selected but not clicked lacks ShowComments.
// On the acknowledged tab the selection of K2 in the other list still enables PrintSelected, but
// neither of the close buttons.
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

// login and logout are compared only on a client. setup tells whether the entry is enabled, as it
// is visible in every case.
struct LevelCase {
    const char* name;
    bool client;
    int16_t level;
    bool toolbar, ackAll, login, logout, editButtonsShown, setup;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class UserLevels : public OperatorActions, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(UserLevels, OfferWhatTheLevelAllows)
{
    const LevelCase& c = GetParam();
    // Client mode and level are set before window() is first called, so the window is checked as
    // it starts up, with no later change of level.
    s().IsNetworkClient = c.client;
    s().UserLevel = c.level;
    s().ToolBar = true;
    settings(Columns);
    MainBox& w = window();
    EXPECT_EQ(w.Toolbar->isEnabled(), c.toolbar);
    EXPECT_EQ(w.Menu_AckAll->isEnabled(), c.ackAll);
    EXPECT_EQ(w.Menu_File_Login->isVisible(), c.client);
    EXPECT_EQ(w.Menu_File_Logout->isVisible(), c.client);
    // A stand-alone station hides both entries, so their enabled state is left out there.
    if (c.client) {
        EXPECT_EQ(w.Menu_File_Login->isEnabled(), c.login);
        EXPECT_EQ(w.Menu_File_Logout->isEnabled(), c.logout);
    }
    // The edit buttons are hidden when the level is too low, whereas the setup entry below stays
    // visible and is only disabled.
    EXPECT_EQ(w.toolbarButton("EditIDCodes")->isVisible(), c.editButtonsShown);
    EXPECT_EQ(w.toolbarButton("EditTypes")->isVisible(), c.editButtonsShown);
    EXPECT_TRUE(w.Menu_File_Setup->isVisible());
    EXPECT_EQ(w.Menu_File_Setup->isEnabled(), c.setup);
    EXPECT_EQ(w.Menu_Update->isVisible(), !c.client);
}

// Each level adds to the one before: logged out offers only the login, level 1 adds the toolbar
// and AckAll, level 2 the edit buttons and the setup. A stand-alone station has all of these at
// level 0, without login or logout.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, UserLevels,
    ::testing::Values(LevelCase{"StandAlone", false, 0, true, true, false, false, true, true},
                      LevelCase{"ClientLoggedOut", true, 0, false, false, true, false, false, false},
                      LevelCase{"ClientLevelOne", true, 1, true, true, false, true, false, false},
                      LevelCase{"ClientLevelTwo", true, 2, true, true, false, true, true, true}),
    [](const ::testing::TestParamInfo<LevelCase>& i) { return std::string(i.param.name); });

// One button stands for two menu checks. It shows as pressed only when both are set, and pressing
// it sets both to the same value.
TEST_F(OperatorActions, ShowLastButtonKeepsBothMenuChecksWithIt)
{
    s().ToolBar = true;
    settings(Columns);
    MainBox& w = window();
    w.Menu_ShowLast->trigger();
    ASSERT_TRUE(w.Menu_ShowLast->isChecked());
    EXPECT_FALSE(w.toolbarButton("ShowLast")->isChecked()) << "pressed only with both checks";
    // Starts from the mixed state, with only Menu_ShowLast checked. The button must bring both to
    // on; flipping each one would switch the first off.
    w.toolbarButton("ShowLast")->trigger();
    EXPECT_TRUE(w.toolbarButton("ShowLast")->isChecked());
    EXPECT_TRUE(w.Menu_ShowLast->isChecked());
    EXPECT_TRUE(w.Menu_Show_TabAutomatic->isChecked());
    EXPECT_TRUE(s().AlwaysShowLastAlarm);
    EXPECT_TRUE(s().Menu_Show_TabAutomatic);
    // With both on, the same button takes both off, in the menus and in the station state.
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
    // Emits the signal by hand, so that the menu brings its entries up to date without being
    // opened on the screen.
    w.Menu_File->aboutToShow();
    EXPECT_TRUE(w.Menu_File_SoundStop->isEnabled()) << "a sound played once is stopped from the menu";
    EXPECT_TRUE(w.Menu_File_Print->isEnabled());
    w.Menu_File_SoundStop->trigger();
    EXPECT_EQ(s().AlarmSoundState, 0);
    // The entries are worked out again on opening, so the signal is sent once more before the
    // changed state is read.
    w.Menu_File->aboutToShow();
    EXPECT_FALSE(w.Menu_File_SoundStop->isEnabled());

    // Select All on tab 1; Ctrl+A later on tab 2 keeps the state of the
    // last opening.
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    // Together with K9 this makes two closed alarms, the count expected after Select All.
    stored(5, DateSerial(2024, 2, 5), "1", Closed);
    w.Menu_Edit->aboutToShow();
    ASSERT_TRUE(w.Menu_Edit_SelectAll->isEnabled());
    w.Menu_Edit_SelectAll->trigger();
    EXPECT_EQ(s().ListView_Acked->selectedCount(), 2);
    // On this tab neither printing nor Select All is offered. Both were enabled earlier in the
    // test, so the checks show a real change.
    w.SSTab->setCurrentIndex(MainBox::TabSysLog);
    w.Menu_File->aboutToShow();
    EXPECT_FALSE(w.Menu_File_Print->isEnabled());
    w.Menu_Edit->aboutToShow();
    EXPECT_FALSE(w.Menu_Edit_SelectAll->isEnabled());
}

} // namespace
} // namespace orvane::test
