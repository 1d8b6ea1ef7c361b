// The alarm lists by keys alone: the row menu opens with the Menu key and
// Shift+F10 on the current row, its commands (Archive included) are chosen and
// finished by keys; after a row goes (closed, archived, trimmed), the keys go
// on beside it and Home, End and Enter work on the rows left; the close
// question is answered as the button the keys press says; a new alarm's
// pictures leave the keyboard with the list; and the rows keep their height
// when an alarm comes while the list is scrolled sideways. The lists without
// a row menu open none by key, and Ctrl+Tab and Ctrl+Shift+Tab change the
// tab from whatever control has the focus.
#include "OperatorFixture.h"

#include "alarms/presentation/PresentAlarm.h"
#include "foundation/Log.h"
#include "mainwindow/DebugPanel.h"
#include "mainwindow/ListViews.h"
#include "mainwindow/WidgetServices.h"
#include "platform/IniFile.h"
#include "windows/AlarmPicture.h"
#include "windows/DetailWindows.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <ostream>
#include <vector>

namespace orvane::test {
namespace {

const char* const Columns = "[ListView_UnAcked]\r\nColumns=DATE,TIME,TRIDCODE\r\n"
                            "[ListView_Acked]\r\nColumns=DATE,TIME,TRIDCODE\r\n";

class RowsByKey : public OperatorFixture {
public:
    // Three open alarms and two closed ones, stored, in a shown and active
    // main window whose status text shows the object.
    MainBox& stationWithAlarms()
    {
        s().ViewAlarmStatusBar = true;
        s().UnackedStatusBarHeight = 600;
        s().UnackedStatusBarFormat = "[TrIDCode]";
        s().AckedStatusBarHeight = 600;
        s().AckedStatusBarFormat = "[TrIDCode]";
        settings(Columns);
        MainBox& w = window();
        stored(1, DateSerial(2024, 1, 1));
        stored(2, DateSerial(2024, 1, 2));
        stored(3, DateSerial(2024, 1, 3));
        stored(8, DateSerial(2024, 1, 8), "1", Closed);
        stored(9, DateSerial(2024, 1, 9), "1", Closed);
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }

    // Presses the key in the list that has the focus.
    static void press(AlarmListView* view, Qt::Key key, Qt::KeyboardModifiers mods = {})
    {
        QTest::keyClick(view, key, mods);
        QApplication::processEvents();
    }

    // The question the station asks next is answered Yes by its keys: Enter
    // on the box, whose Yes button is the default one.
    void answerYesByKey()
    {
        repeatUntilDone(scripted, 5, [this] {
            for (const auto& [n, b] : presenter->boxes()) {
                if (!b->isVisible())
                    continue;
                asked.push_back(toCp1252(b->Text_MsgBox->text()));
                QTest::keyClick(b, Qt::Key_Return);
                return true;
            }
            return false;
        });
    }
};

// ---------------------------------------------------------------------------
// The row menu by key
// ---------------------------------------------------------------------------

struct MenuKeyCase {
    const char* name;
    int list;  // 0 unacknowledged, 1 acknowledged
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
void PrintTo(const MenuKeyCase& c, std::ostream* os) { *os << c.name; }

class RowMenuByKey : public RowsByKey, public ::testing::WithParamInterface<MenuKeyCase> {};

// The menu of a right click opens on the current row, that row selected, its
// first entry active so that Enter chooses it.
TEST_P(RowMenuByKey, OpensOnTheCurrentRowWithTheCommandsOfARightClick)
{
    const MenuKeyCase& c = GetParam();
    MainBox& w = stationWithAlarms();
    w.SSTab->setCurrentIndex(c.list == 0 ? MainBox::TabUnacked : MainBox::TabAcked);
    AlarmListView* view = c.list == 0 ? w.ListView_Unacked : w.ListView_Acked;
    QMenu* menu = c.list == 0 ? w.Menu_Popup_Unacked : w.Menu_Popup_Acked;
    ASSERT_EQ(QApplication::focusWidget(), view);
    press(view, Qt::Key_End);
    const std::string last = c.list == 0 ? "K3" : "K9";
    ASSERT_EQ(view->currentKey(), last);
    // Ctrl+Space takes the selection away; the row stays the current one.
    press(view, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_EQ(view->alarmModel()->selectedCount(), 0);

    press(view, c.key, c.modifiers);
    ASSERT_TRUE(menu->isVisible()) << "the row menu opened by key";
    EXPECT_EQ(view->alarmModel()->selectedCount(), 1);
    EXPECT_TRUE(view->alarmModel()->isSelected(view->alarmModel()->findRow(last))) << "on the current row";
    const QRect row = view->visualRect(view->currentIndex());
    EXPECT_TRUE(QRect(view->viewport()->mapToGlobal(row.topLeft()), row.size())
                    .adjusted(0, 0, 0, 4)
                    .contains(menu->geometry().topLeft()))
        << "the menu opens at the row";
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_EQ(menu->activeAction(), c.list == 0 ? w.Menu_Popup_Unacked_Comments : w.Menu_Popup_Acked_Comments);
    // Every command of the right click's menu is there and offered.
    for (QAction* a : menu->actions())
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, RowMenuByKey,
    ::testing::Values(MenuKeyCase{"UnackedMenuKey", 0, Qt::Key_Menu, {}},
                      MenuKeyCase{"UnackedShiftF10", 0, Qt::Key_F10, Qt::ShiftModifier},
                      MenuKeyCase{"AckedMenuKey", 1, Qt::Key_Menu, {}},
                      MenuKeyCase{"AckedShiftF10", 1, Qt::Key_F10, Qt::ShiftModifier}),
    [](const ::testing::TestParamInfo<MenuKeyCase>& i) { return std::string(i.param.name); });

// The newest closed alarm is archived by keys alone: End, the Menu key, Down
// to Archive, Enter, and Enter on the question; the keys then go on from the
// row beside it.
TEST_F(RowsByKey, ArchiveIsChosenAndFinishedByKeys)
{
    MainBox& w = stationWithAlarms();
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    AlarmListView* view = w.ListView_Acked;
    ASSERT_EQ(QApplication::focusWidget(), view);
    press(view, Qt::Key_End);
    ASSERT_EQ(view->currentKey(), "K9");
    press(view, Qt::Key_Menu);
    QMenu* menu = w.Menu_Popup_Acked;
    ASSERT_TRUE(menu->isVisible());
    while (menu->activeAction() != w.Menu_Popup_Acked_Archive && menu->isVisible()) {
        const QAction* before = menu->activeAction();
        QTest::keyClick(menu, Qt::Key_Down);
        ASSERT_NE(menu->activeAction(), before) << "Down moves through the menu";
    }
    answerYesByKey();
    QTest::keyClick(menu, Qt::Key_Return);
    pumpUntil([&] { return s().ListView_Acked->findRow("K9") < 0; }, 5000);
    ASSERT_EQ(asked.size(), 1u) << "the archiving question";
    EXPECT_EQ(s().ListView_Acked->findRow("K9"), -1) << "archived";
    // The file goes on the deleting thread, which the station does not
    // wait for.
    EXPECT_TRUE(pumpUntil([&] { return fromFile(9) == nullptr; })) << "its file deleted";
    EXPECT_TRUE(w.isEnabled());
    // The window's focus is in the list again (the offscreen platform does
    // not give the window back its activation after the menu).
    EXPECT_EQ(w.focusWidget(), view) << "the keys go on in the list";
    press(view, Qt::Key_Up);
    EXPECT_EQ(view->currentKey(), "K8");
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 8");
}

// ---------------------------------------------------------------------------
// Lists without a row menu
// ---------------------------------------------------------------------------

struct NoMenuCase {
    const char* name;
    bool debug;         // the debug list (else the system-log list)
    bool key;           // the Menu key first (X11 then sends its request too)
};
void PrintTo(const NoMenuCase& c, std::ostream* os) { *os << c.name; }

class NoRowMenuByKey : public RowsByKey, public ::testing::WithParamInterface<NoMenuCase> {};

// The system-log and debug lists have no row menu: the Menu key and the
// window system's request for a menu from the keyboard open nothing there
// (no other menu of the window either), and the keys stay with the list.
TEST_P(NoRowMenuByKey, TheKeysOpenNoMenu)
{
    const NoMenuCase& c = GetParam();
    MainBox& w = stationWithAlarms();
    QAction* show = c.debug ? w.Menu_Show_Debug : w.Menu_Show_SysLog;
    if (!show->isChecked())
        show->trigger();
    const int tab = c.debug ? MainBox::TabDebug : MainBox::TabSysLog;
    w.SSTab->setCurrentIndex(tab);
    QWidget* list = c.debug ? static_cast<QWidget*>(w.List_Debug) : w.ListView_SysLog;
    ASSERT_TRUE(list->isVisible());
    list->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), list);
    if (c.key)
        QTest::keyClick(list, Qt::Key_Menu);
    // The request comes at the list's current row, which X11 takes also
    // when the list follows its end and that row is scrolled out of view
    // far above the window.
    const QPoint at(10, -list->mapTo(&w, QPoint(0, 0)).y() - 2000);
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, list->mapToGlobal(at));
    QApplication::sendEvent(list, &request);
    QApplication::processEvents();
    QWidget* popup = QApplication::activePopupWidget();
    EXPECT_EQ(popup, nullptr) << "opened: " << popup->metaObject()->className() << " "
                              << popup->objectName().toStdString();
    if (popup)
        popup->close();
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(w.SSTab->currentIndex(), tab);
}

INSTANTIATE_TEST_SUITE_P(MainWindow, NoRowMenuByKey,
                         ::testing::Values(NoMenuCase{"SysLogMenuKey", false, true},
                                           NoMenuCase{"SysLogWindowSystemsMenuRequest", false, false},
                                           NoMenuCase{"DebugMenuKey", true, true},
                                           NoMenuCase{"DebugWindowSystemsMenuRequest", true, false}),
                         [](const ::testing::TestParamInfo<NoMenuCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The tabs by Ctrl+Tab and Ctrl+Shift+Tab
// ---------------------------------------------------------------------------

struct TabKeyCase {
    const char* name;
    const char* control;  // the control with the focus
    int from;             // the tab shown
    bool forward;         // Ctrl+Tab (else Ctrl+Shift+Tab, as X11 sends it: Backtab)
    int to;               // the tab then shown
};
void PrintTo(const TabKeyCase& c, std::ostream* os) { *os << c.name; }

class TabsByKey : public RowsByKey, public ::testing::WithParamInterface<TabKeyCase> {};

// The tabs shown are the two alarm lists and the system log; the others are
// hidden, the last ones among them.
TEST_P(TabsByKey, CtrlTabChangesTheTabFromAnyControlRoundBothWays)
{
    const TabKeyCase& c = GetParam();
    MainBox& w = stationWithAlarms();
    if (!w.Menu_Show_SysLog->isChecked())
        w.Menu_Show_SysLog->trigger();
    ASSERT_FALSE(w.SSTab->isTabVisible(MainBox::TabDataCodes));
    w.SSTab->setCurrentIndex(c.from);
    QApplication::processEvents();
    auto* control = w.findChild<QWidget*>(c.control);
    ASSERT_NE(control, nullptr) << c.control;
    ASSERT_TRUE(control->isVisible()) << c.control;
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control);
    if (c.forward)
        QTest::keyClick(control, Qt::Key_Tab, Qt::ControlModifier);
    else
        QTest::keyClick(control, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(w.SSTab->currentIndex(), c.to);
    EXPECT_TRUE(w.SSTab->isTabVisible(w.SSTab->currentIndex()));
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, TabsByKey,
    ::testing::Values(
        TabKeyCase{"StatusTextForward", "Text_AlarmInfo", MainBox::TabUnacked, true, MainBox::TabAcked},
        TabKeyCase{"StatusTextBackRound", "Text_AlarmInfo", MainBox::TabUnacked, false, MainBox::TabSysLog},
        TabKeyCase{"StatusTextBack", "Text_AlarmInfo", MainBox::TabAcked, false, MainBox::TabUnacked},
        TabKeyCase{"ListBackRound", "ListView_Unacked", MainBox::TabUnacked, false, MainBox::TabSysLog}),
    [](const ::testing::TestParamInfo<TabKeyCase>& i) { return std::string(i.param.name); });

// The first visit of a tab by key: its list takes the focus, shows it and
// takes the first Down, as on every later visit.
struct FirstVisitCase {
    const char* name;
    bool forward;  // Ctrl+Tab (else Ctrl+Shift+Tab)
    int presses;   // from the list of open alarms
};
void PrintTo(const FirstVisitCase& c, std::ostream* os) { *os << c.name; }

class FirstVisitByKey : public RowsByKey, public ::testing::WithParamInterface<FirstVisitCase> {};

TEST_P(FirstVisitByKey, TheSystemLogListTakesTheFocusMarksItAndTakesDown)
{
    const FirstVisitCase& c = GetParam();
    WriteLog("A line of the system log", LogNormal, LogKind::Station);
    MainBox& w = stationWithAlarms();
    if (!w.Menu_Show_SysLog->isChecked())
        w.Menu_Show_SysLog->trigger();
    w.SSTab->setCurrentIndex(MainBox::TabUnacked);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), w.ListView_Unacked);
    QTreeView* log = w.ListView_SysLog;
    ASSERT_GT(log->model()->rowCount(), 0);
    const QImage unfocused = log->grab().toImage();

    for (int i = 0; i < c.presses; ++i) {
        if (c.forward)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QApplication::processEvents();
    }
    ASSERT_EQ(w.SSTab->currentIndex(), MainBox::TabSysLog);
    const QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus ? focus->objectName().toStdString() : "none", "ListView_SysLog");
    // The frame around it is drawn in the selection colour.
    const auto frameAt = [](const QImage& image) { return QColor(image.pixel(0, image.height() / 2)).name().toStdString(); };
    const std::string highlight = log->palette().color(QPalette::Highlight).name().toStdString();
    EXPECT_EQ(frameAt(log->grab().toImage()), highlight);
    EXPECT_NE(frameAt(unfocused), highlight);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_TRUE(log->selectionModel()->hasSelection()) << "Down selects a row";
}

INSTANTIATE_TEST_SUITE_P(MainWindow, FirstVisitByKey,
                         ::testing::Values(FirstVisitCase{"CtrlTab", true, 2}, FirstVisitCase{"CtrlShiftTab", false, 1}),
                         [](const ::testing::TestParamInfo<FirstVisitCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The row beside the one that went
// ---------------------------------------------------------------------------

struct NeighbourCase {
    const char* name;
    const char* closed;     // the row closed with Delete
    const char* place;      // the current row right after (not selected)
    Qt::Key key;            // the next key
    const char* selected;   // the row it selects
};
void PrintTo(const NeighbourCase& c, std::ostream* os) { *os << c.name; }

class NeighbourAfterRemoval : public RowsByKey, public ::testing::WithParamInterface<NeighbourCase> {};

TEST_P(NeighbourAfterRemoval, TheNextArrowKeyGoesOnBesideTheRowThatWent)
{
    const NeighbourCase& c = GetParam();
    MainBox& w = stationWithAlarms();
    AlarmListView* view = w.ListView_Unacked;
    ASSERT_EQ(QApplication::focusWidget(), view);
    press(view, Qt::Key_Home);
    while (view->currentKey() != c.closed && view->currentIndex().row() + 1 < view->alarmModel()->rows())
        press(view, Qt::Key_Down);
    ASSERT_EQ(view->currentKey(), c.closed);
    answerYesByKey();
    press(view, Qt::Key_Delete);
    ASSERT_EQ(s().ListView_Unacked->findRow(c.closed), -1) << "closed";
    ASSERT_EQ(asked.size(), 1u);
    // The window gives the list its focus back after the question.
    view->setFocus();
    QApplication::processEvents();

    ASSERT_TRUE(view->currentIndex().isValid()) << "the neighbour is the current row";
    EXPECT_EQ(view->keyAt(view->currentIndex().row()), c.place);
    EXPECT_EQ(view->alarmModel()->selectedCount(), 0) << "nothing is selected by it";
    EXPECT_EQ(view->currentKey(), "") << "no alarm is current: the status text is empty";
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "");
    press(view, Qt::Key_Delete);
    EXPECT_EQ(asked.size(), 1u) << "Delete asks nothing while nothing is selected";

    press(view, c.key);
    EXPECT_EQ(view->currentKey(), c.selected);
    EXPECT_TRUE(view->alarmModel()->isSelected(view->alarmModel()->findRow(c.selected)));
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText().toStdString(), "Object " + std::string(c.selected).substr(1));
}

INSTANTIATE_TEST_SUITE_P(MainWindow, NeighbourAfterRemoval,
                         ::testing::Values(NeighbourCase{"MiddleThenDown", "K2", "K3", Qt::Key_Down, "K3"},
                                           NeighbourCase{"MiddleThenUp", "K2", "K3", Qt::Key_Up, "K1"},
                                           NeighbourCase{"FirstThenDown", "K1", "K2", Qt::Key_Down, "K2"},
                                           NeighbourCase{"LastThenUp", "K3", "K2", Qt::Key_Up, "K2"},
                                           NeighbourCase{"LastThenDown", "K3", "K2", Qt::Key_Down, "K2"}),
                         [](const ::testing::TestParamInfo<NeighbourCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The keys on the rows left, whichever way a row went
// ---------------------------------------------------------------------------

// The way the current row goes: closed by Delete and Yes, archived by the row
// menu's Archive and Yes, or trimmed when a new alarm takes the store past
// its limit.
enum class Removal { Closed, Archived, Trimmed };

struct RowsLeftCase {
    const char* name;
    int list;           // 0 unacknowledged, 1 acknowledged
    Qt::Key toRow;      // the key that makes the row that goes current
    Removal removal;
    Qt::Key next;       // the key pressed after it went
    const char* chosen; // the row that key selects
};
void PrintTo(const RowsLeftCase& c, std::ostream* os) { *os << c.name; }

class RowsLeft : public RowsByKey, public ::testing::WithParamInterface<RowsLeftCase> {};

// Home and End select the row they lead to, the neighbour standing in the
// place too; the status text shows it and Enter opens its comment window.
TEST_P(RowsLeft, HomeEndAndEnterWorkOnTheRowsLeft)
{
    const RowsLeftCase& c = GetParam();
    s().MaxAlarms = 5;
    MainBox& w = stationWithAlarms();
    for (const auto& a : s().AlarmCollection)
        a->m_TranslationFile = "Bank";
    w.SSTab->setCurrentIndex(c.list == 0 ? MainBox::TabUnacked : MainBox::TabAcked);
    AlarmListView* view = c.list == 0 ? w.ListView_Unacked : w.ListView_Acked;
    ASSERT_EQ(QApplication::focusWidget(), view);
    press(view, c.toRow);
    const std::string going = view->currentKey();
    ASSERT_FALSE(going.empty());

    switch (c.removal) {
    case Removal::Closed:
        answerYesByKey();
        press(view, Qt::Key_Delete);
        break;
    case Removal::Archived:
        answerYesByKey();
        w.Menu_Popup_Acked_Archive->trigger();
        break;
    case Removal::Trimmed: {
        auto a = std::make_shared<cAlarm>();
        a->m_Status = New;
        a->m_TimeStamp = a->m_ArrivedTime = DateSerial(2024, 1, 10);
        a->m_TranslatedPrio = "1";
        a->m_TranslatedIDCode = "Object new";
        PresentAlarm(a);
        break;
    }
    }
    ASSERT_TRUE(pumpUntil([&] { return view->alarmModel()->findRow(going) < 0; }, PatientMs)) << going << " went";
    view->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(view->currentKey(), "") << "the neighbour is a place only";
    ASSERT_EQ(w.Text_AlarmInfo->toPlainText(), "");

    press(view, c.next);
    EXPECT_EQ(view->currentKey(), c.chosen);
    EXPECT_EQ(view->alarmModel()->selectedCount(), 1);
    EXPECT_TRUE(view->alarmModel()->isSelected(view->alarmModel()->findRow(c.chosen)));
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText().toStdString(), "Object " + std::string(c.chosen).substr(1));
    press(view, Qt::Key_Return);
    EXPECT_EQ(OpenCommentBoxes().count(), 1) << "Enter opens the comment window of the row chosen";
    UnloadAllDetailWindows();
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, RowsLeft,
    ::testing::Values(RowsLeftCase{"ClosedLastThenEnd", 0, Qt::Key_End, Removal::Closed, Qt::Key_End, "K2"},
                      RowsLeftCase{"ClosedFirstThenHome", 0, Qt::Key_Home, Removal::Closed, Qt::Key_Home, "K2"},
                      RowsLeftCase{"ArchivedLastThenEnd", 1, Qt::Key_End, Removal::Archived, Qt::Key_End, "K8"},
                      RowsLeftCase{"ArchivedFirstThenHome", 1, Qt::Key_Home, Removal::Archived, Qt::Key_Home, "K9"},
                      RowsLeftCase{"TrimmedFirstThenHome", 0, Qt::Key_Home, Removal::Trimmed, Qt::Key_Home, "K2"}),
    [](const ::testing::TestParamInfo<RowsLeftCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The close question by keys
// ---------------------------------------------------------------------------

struct CloseAnswerCase {
    const char* name;
    std::vector<Qt::Key> keys;  // pressed in the question, from its Yes button
    bool closed;
};
void PrintTo(const CloseAnswerCase& c, std::ostream* os) { *os << c.name; }

class CloseQuestionByKeys : public RowsByKey, public ::testing::WithParamInterface<CloseAnswerCase> {};

// Delete asks "End this alarm?" with the focus on Yes; the keys answer it as
// the button they press says, and the alarm stays open unless that is Yes.
TEST_P(CloseQuestionByKeys, TheAlarmIsClosedOnlyByYes)
{
    const CloseAnswerCase& c = GetParam();
    MainBox& w = stationWithAlarms();
    AlarmListView* view = w.ListView_Unacked;
    press(view, Qt::Key_End);
    ASSERT_EQ(view->currentKey(), "K3");
    repeatUntilDone(scripted, 5, [this, &c] {
        for (const auto& [n, b] : presenter->boxes()) {
            if (!b->isVisible())
                continue;
            asked.push_back(toCp1252(b->Text_MsgBox->text()));
            b->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(b));
            EXPECT_EQ(b->focusWidget(), b->Command_OkYes) << "the question opens on Yes";
            const QPointer<MessageBox> box(b);
            for (Qt::Key key : c.keys)
                if (box)
                    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box.data(), key);
            return true;
        }
        return false;
    });
    press(view, Qt::Key_Delete);
    ASSERT_TRUE(pumpUntil([&] { return !asked.empty() && presenter->boxes().empty(); }, PatientMs));
    EXPECT_EQ(asked.front(), "End this alarm?");
    EXPECT_EQ(fromFile(3)->m_Status, c.closed ? Closed : New);
    EXPECT_EQ(s().ListView_Unacked->findRow("K3") < 0, c.closed);
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, CloseQuestionByKeys,
    ::testing::Values(CloseAnswerCase{"EnterOnYes", {Qt::Key_Return}, true},
                      CloseAnswerCase{"SpaceOnYes", {Qt::Key_Space}, true},
                      CloseAnswerCase{"EscOnYes", {Qt::Key_Escape}, false},
                      CloseAnswerCase{"TabThenEnterOnNo", {Qt::Key_Tab, Qt::Key_Return}, false},
                      CloseAnswerCase{"TabThenKeypadEnterOnNo", {Qt::Key_Tab, Qt::Key_Enter}, false},
                      CloseAnswerCase{"TabThenSpaceOnNo", {Qt::Key_Tab, Qt::Key_Space}, false},
                      CloseAnswerCase{"TabTwiceThenEnterOnYes", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, true}),
    [](const ::testing::TestParamInfo<CloseAnswerCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The alarm pictures and the keyboard
// ---------------------------------------------------------------------------

// A new alarm's pictures come in front of the lists but leave the keyboard
// with the list the operator works in; given the keyboard, the picture
// window closes with Esc.
TEST_F(RowsByKey, ThePicturesLeaveTheKeyboardWithTheListAndCloseOnEsc)
{
    s().AlarmPictureTime = 0;
    MainBox& w = stationWithAlarms();
    SetWindowServices(std::make_shared<WidgetWindowServices>(&w));
    // The services name this main window: they go with the test.
    struct ServicesOfTheTest {
        ~ServicesOfTheTest() { SetWindowServices(nullptr); }
    } servicesOfTheTest;
    WritePrivateProfileString("General", "AlarmPictures", "missing.png", s().MainIniFile());
    AlarmListView* view = w.ListView_Unacked;
    press(view, Qt::Key_Home);
    ASSERT_EQ(view->currentKey(), "K1");

    auto a = std::make_shared<cAlarm>();
    a->m_Status = New;
    a->m_TimeStamp = a->m_ArrivedTime = DateSerial(2024, 1, 10);
    a->m_TranslatedPrio = "1";
    a->m_TranslatedIDCode = "Object new";
    PresentAlarm(a);
    ASSERT_TRUE(pumpUntil([] { return OpenAlarmPicture() && OpenAlarmPicture()->isVisible(); }, PatientMs));
    const QPointer<AlarmPicture> picture(OpenAlarmPicture());
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(QApplication::activeWindow(), &w) << "the main window keeps the keyboard";
    EXPECT_EQ(QApplication::focusWidget(), view) << "and the list in it";
    press(view, Qt::Key_Down);
    EXPECT_EQ(view->currentKey(), "K2") << "the keys go on in the list";

    picture->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(picture));
    QTest::keyClick(picture, Qt::Key_Escape);
    EXPECT_TRUE(pumpUntil([&] { return !picture || !picture->isVisible(); }, PatientMs)) << "Esc closes it";
}

// ---------------------------------------------------------------------------
// Row height
// ---------------------------------------------------------------------------

// The list scrolled sideways past its first column (the row pictures): a new
// alarm neither scrolls it back nor makes its rows lower, whether the station
// selects its row (ShowTabAutomatic) or not.
class RowHeight : public RowsByKey, public ::testing::WithParamInterface<bool> {};

TEST_P(RowHeight, RowsKeepTheirHeightAndTheListItsPlaceWhenAnAlarmComesWhileScrolledSideways)
{
    s().Menu_Show_TabAutomatic = GetParam();
    settings("[ListView_UnAcked]\r\nColumns=DATE,TIME,TRIDCODE,TRTYPECODE,ALARMCODE,TRPRIO\r\n"
             "Column1=300\r\nColumn2=3000\r\nColumn3=3000\r\nColumn4=6000\r\nColumn5=6000\r\nColumn6=6000\r\n"
             "Column7=6000\r\n[ListView_Acked]\r\nColumns=DATE\r\n");
    MainBox& w = window();
    w.show();
    w.resize(600, 500);
    stored(1, DateSerial(2024, 1, 1));
    stored(2, DateSerial(2024, 1, 2));
    QApplication::processEvents();
    AlarmListView* view = w.ListView_Unacked;
    const int height = view->visualRect(view->alarmModel()->index(0, 1)).height();
    ASSERT_GT(height, 0);
    QScrollBar* across = view->horizontalScrollBar();
    ASSERT_GT(across->maximum(), 0) << "the list is wider than its place";
    across->setValue(across->maximum());
    QApplication::processEvents();
    ASSERT_GT(view->header()->visualIndexAt(0), 0) << "the row pictures' column is out of view";

    auto a = std::make_shared<cAlarm>();
    a->m_Status = New;
    a->m_TimeStamp = a->m_ArrivedTime = DateSerial(2024, 1, 3);
    a->m_TranslatedPrio = "1";
    a->m_TranslatedIDCode = "Object new";
    PresentAlarm(a);
    QApplication::processEvents();
    EXPECT_EQ(across->value(), across->maximum()) << "the list stays scrolled where the operator left it";
    for (int r = 0; r < view->alarmModel()->rows(); ++r) {
        const int column = view->header()->logicalIndexAt(view->viewport()->width() / 2);
        EXPECT_EQ(view->visualRect(view->alarmModel()->index(r, column)).height(), height) << "row " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(MainWindow, RowHeight, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "NewRowSelected" : "NewRowNotSelected");
                         });

} // namespace
} // namespace orvane::test
