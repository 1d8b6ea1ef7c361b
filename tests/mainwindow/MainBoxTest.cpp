// The main window: tabs shown by the View menu, the layout of the status
// text and the translation tree, the title, a new alarm brought forward, the
// floating system-log window, the tray icon, and what the shut-down saves.
#include "MainWindowFixture.h"

#include "alarms/presentation/PresentAlarm.h"
#include "alarms/store/EventStore.h"
#include "app/MainLoop.h"
#include "app/Registry.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "lists/DebugListModel.h"
#include "lists/SystemLogModel.h"
#include "mainwindow/ListViews.h"
#include "mainwindow/SysLogBox.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"
#include "widgetsupport/Twips.h"
#include "platform/files/ReadFile.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QFile>
#include <QFontMetrics>
#include <QTextDocument>
#include <QCheckBox>
#include <QLabel>
#include <QTimer>
#include <QListView>
#include <QPushButton>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <ostream>

namespace orvane::test {
namespace {

// Most tests here take one road: options are set on the station through s(), settings() writes the
// settings file and sets up the alarm lists' columns from it, and window() builds the real MainBox
// once. The options come before window(), because much of what is checked is decided while the
// window is built. The test then triggers menu actions, changes tabs or calls the window's
// methods, and reads the result back from widgets, station flags, the settings file or the
// registry settings. The View menu items and the title run as parameterized tests, one row of
// values per case. The floating log and splash tests build a MainBox themselves, since they check
// moments before the normal start has finished.
const char* const Columns = "[ListView_UnAcked]\r\nColumns=DATE,TIME,TRIDCODE\r\n"
                            "[ListView_Acked]\r\nColumns=DATE,TIME,TRIDCODE\r\n";

class MainBoxTest : public MainWindowFixture {
public:
    // The numbers come back in ascending order, so comparing them with a literal list checks the
    // hidden tabs as well as the shown ones: {0, 1} fails as soon as tab 2 appears.
    static std::vector<int> visibleTabs(const MainBox& w)
    {
        std::vector<int> tabs;
        for (int t = 0; t < MainBox::TabCount; ++t)
            if (w.SSTab->isTabVisible(t))
                tabs.push_back(t);
        return tabs;
    }
};

// A new data folder gets the shipped default settings: every column of the
// main window's lists is wide enough for its caption, and the alarm lists'
// columns for what an alarm usually shows in them.
TEST_F(MainBoxTest, TheShippedDefaultsShowEveryCaptionAndTheUsualContentsWhole)
{
    // The real shipped file is read, so a change to its column widths is checked here without
    // touching the test. The assertion stops the test when the file cannot be read; the widths
    // below would otherwise say nothing about it.
    std::string defaults;
    ASSERT_TRUE(ReadWholeFile(sourceDir() + "resources/Orvane.Default_INI", defaults));
    settings(defaults);
    // These named formats replace the fixed patterns the fixture sets, so the date and time
    // columns are measured with the text of the named formats.
    s().AlarmDateFormat = "Short Date";
    s().AlarmTimeFormat = "Long Time";
    s().Menu_Show_SysLog = true;
    s().Menu_Show_IdCodes = true;
    s().Menu_Show_Types = true;
    MainBox& w = window();
    // An alarm in each list, as the example station's receivers bring them.
    for (int fp : {1, 2}) {
        // File pointer 1 becomes a new alarm and 2 a closed one, which gives each alarm list a row
        // to measure. Month, day, hour, minute and second all have two digits, so the date and
        // time come out at full length.
        auto a = std::make_shared<cAlarm>();
        a->m_FilePointer = fp;
        a->m_Status = fp == 2 ? Closed : New;
        a->m_TimeStamp = DateSerial(2024, 12, 28) + TimeSerial(22, 58, 59);
        a->m_AckedTime = a->m_TimeStamp;
        a->m_TranslatedPrio = "1";
        a->m_TranslatedIDCode = "Bank branch, Main Street 12";
        a->m_TranslatedTypeCode = "Smoke detector fault";
        a->m_AlarmCodeToStore = "123418113001015";
        a->m_ProtocolType = "Contact ID";
        a->m_PortDescription = "Alarm receiver";
        s().AlarmCollection.push_back(a);
        alarmViews().ShowAlarmInList("", a, true, false);
    }
    QApplication::processEvents();

    const std::pair<const char*, QTreeView*> lists[] = {
        {"ListView_Unacked", w.ListView_Unacked}, {"ListView_Acked", w.ListView_Acked},
        {"ListView_SysLog", w.ListView_SysLog},   {"ListView_IDCodes", w.ListView_IDCodes},
        {"ListView_Types", w.ListView_Types}};
    for (const auto& [name, list] : lists) {
        QHeaderView* header = list->header();
        ASSERT_GT(header->count(), 1) << name;
        const bool alarmList = list == w.ListView_Unacked || list == w.ListView_Acked;
        // The alarm lists are checked from their second column on, the other lists from their
        // first. The messages count columns from 1, so c = 1 is reported as column 2.
        for (int c = alarmList ? 1 : 0; c < header->count(); ++c) {
            const QString caption = list->model()->headerData(c, Qt::Horizontal).toString();
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c))
                << name << " column " << c + 1 << " cuts its caption '" << caption.toStdString() << "'";
            if (alarmList) {
                // QTreeView makes sizeHintForColumn protected, while QAbstractItemView has it
                // public. The cast only opens the access: the call is virtual and still measures
                // the rows the way the tree view does.
                EXPECT_GE(list->columnWidth(c), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c))
                    << name << " column " << c + 1 << " (" << caption.toStdString() << ") cuts what it shows";
            }
        }
    }
}

TEST_F(MainBoxTest, OnlyTheAlarmTabsShowWithNothingChecked)
{
    settings(Columns);
    MainBox& w = window();
    EXPECT_EQ(visibleTabs(w), (std::vector<int>{0, 1}));
    EXPECT_EQ(w.SSTab->currentIndex(), MainBox::TabUnacked);
    EXPECT_EQ(w.SSTab->tabText(0), "Unacknowledged alarms");
    // The caption is read by index, which works although tab 6 is hidden at this point.
    EXPECT_EQ(w.SSTab->tabText(6), "Event types");
    EXPECT_FALSE(w.Toolbar->isVisible());
}

TEST_F(MainBoxTest, TabsFollowTheChecksReadAtStartUp)
{
    // The checks must be set before window(), which reads them while it starts. Tab 4 is missing
    // from the expected list because Menu_Show_IdCodes stays off.
    s().Menu_Show_SysLog = true;
    s().Menu_Show_Debug = true;
    s().Menu_Show_Types = true;
    settings(Columns);
    MainBox& w = window();
    EXPECT_EQ(visibleTabs(w), (std::vector<int>{0, 1, 2, 3, 5}));
    EXPECT_TRUE(w.Menu_Show_Types->isChecked());
    EXPECT_FALSE(w.Menu_Show_IdCodes->isChecked());
}

// A View menu item switches its tab on (and makes it current) and off;
// the window state, the station's check and the tab strip agree.
struct ViewItemCase {
    const char* name;
    // Pointers to members let one test body serve every item: the row names the window's action
    // and the station's flag, and the test applies them to its own window and station.
    QAction* MainBox::*item;
    bool Station::*check;
    int tab;
    bool translationTab;
};
// GoogleTest finds this by argument lookup and prints the case's name in a failure, where it would
// otherwise dump the struct's bytes.
void PrintTo(const ViewItemCase& c, std::ostream* os) { *os << c.name; }

class ViewMenu : public MainBoxTest, public ::testing::WithParamInterface<ViewItemCase> {};

TEST_P(ViewMenu, ItemShowsItsTabAndHidesItAgain)
{
    const ViewItemCase& c = GetParam();
    settings(Columns);
    MainBox& w = window();
    // The dot binds tighter than the .* operator, so this reads as w.*(c.item): first the pointer
    // from the case, then the action in this window.
    QAction* item = w.*c.item;
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(s().*c.check);
    EXPECT_TRUE(w.SSTab->isTabVisible(c.tab));
    EXPECT_EQ(w.SSTab->currentIndex(), c.tab);
    // The translation tree stands at the left of the lists of tabs 4 to 6.
    EXPECT_EQ(w.TreeView_Translations->isVisibleTo(&w), c.translationTab);
    if (c.translationTab) {
        // The same tree is expected inside the page of whichever translation tab is current, so it
        // has to change its parent when the tab changes.
        EXPECT_EQ(w.TreeView_Translations->parentWidget(), w.SSTab->widget(c.tab));
        EXPECT_LT(w.TreeView_Translations->x(), w.SSTab->widget(c.tab)->width() / 3);
    }

    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(s().*c.check);
    EXPECT_FALSE(w.SSTab->isTabVisible(c.tab));
    // The tab just hidden was the current one, so the strip must have moved on to another tab that
    // is still shown.
    EXPECT_TRUE(w.SSTab->isTabVisible(w.SSTab->currentIndex())) << "a visible tab is current";
    EXPECT_FALSE(w.TreeView_Translations->isVisibleTo(&w));
}

// The last argument turns each case's name into part of the test's name. GoogleTest accepts only
// letters, digits and underscores there, so a new case needs a name without spaces.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, ViewMenu,
    ::testing::Values(
        ViewItemCase{"SystemLog", &MainBox::Menu_Show_SysLog, &Station::Menu_Show_SysLog, MainBox::TabSysLog, false},
        ViewItemCase{"Debug", &MainBox::Menu_Show_Debug, &Station::Menu_Show_Debug, MainBox::TabDebug, false},
        ViewItemCase{"IdCodes", &MainBox::Menu_Show_IdCodes, &Station::Menu_Show_IdCodes, MainBox::TabIDCodes, true},
        ViewItemCase{"Types", &MainBox::Menu_Show_Types, &Station::Menu_Show_Types, MainBox::TabTypes, true},
        ViewItemCase{"DataCodes", &MainBox::Menu_Show_DataCodes, &Station::Menu_Show_DataCodes,
                     MainBox::TabDataCodes, true}),
    [](const ::testing::TestParamInfo<ViewItemCase>& i) { return std::string(i.param.name); });

TEST_F(MainBoxTest, DebugItemSwitchesTheTrafficCollection)
{
    settings(Columns);
    MainBox& w = window();
    EXPECT_FALSE(s().DebugShown);
    w.Menu_Show_Debug->trigger();
    EXPECT_TRUE(s().DebugShown);
    w.Menu_Show_Debug->trigger();
    EXPECT_FALSE(s().DebugShown);
}

TEST_F(MainBoxTest, DebugPanelShowsOnlyTheFilterBoxesWithACaption)
{
    s().Menu_Show_Debug = true;
    // Each filter is a caption and its tick. Two are filled, so boxes 0 and 1 appear and box 2
    // stays hidden; only box 0 starts ticked.
    s().DebugList->filters()[0] = {"Text lines", true};
    s().DebugList->filters()[1] = {"Nimbus", false};
    s().DebugPortCount = 2;
    s().LongestPortNameLength = 10;
    settings(Columns);
    MainBox& w = window();
    w.SSTab->setCurrentIndex(MainBox::TabDebug);
    EXPECT_TRUE(w.Check_Debug_Port[0]->isVisibleTo(&w));
    EXPECT_TRUE(w.Check_Debug_Port[0]->isChecked());
    EXPECT_EQ(w.Check_Debug_Port[1]->text(), "Nimbus");
    EXPECT_FALSE(w.Check_Debug_Port[2]->isVisibleTo(&w));
    EXPECT_TRUE(w.Command_Debug_Clear->isVisibleTo(&w));
    EXPECT_FALSE(w.Command_Debug_Send->isVisibleTo(&w)) << "the send controls belong to the extended mode";
    // The boxes stand in one row under the list, the buttons under them.
    EXPECT_GT(w.Check_Debug_Port[0]->y(), w.List_Debug->geometry().bottom());
    EXPECT_EQ(w.Check_Debug_Port[1]->y(), w.Check_Debug_Port[0]->y());
    EXPECT_GT(w.Command_Debug_Clear->y(), w.Check_Debug_Port[0]->y());
    // Unticking a box stops that port's traffic.
    w.Check_Debug_Port[0]->setChecked(false);
    // The filter is looked up by its caption, so the text here must match the one set for box 0.
    EXPECT_FALSE(s().DebugList->isPortShown("Text lines"));
    // The end of the extended mode recomputes the panel.
    mainLoop().DebugExtendedMode = true;
    // The flag is set before this call, because the call lays the panel out again and the send
    // button has to appear as a result.
    mainLoop().DebugPanelChanged();
    EXPECT_TRUE(w.Command_Debug_Send->isVisibleTo(&w));
}

TEST_F(MainBoxTest, StatusTextBoxTakesTheHeightOfTheListShown)
{
    s().ViewAlarmStatusBar = true;
    // Heights are kept in twips, 1440 to the inch. At 96 dots per inch a pixel is 15 twips, so 900
    // gives a box of 60 pixels and 1500 one of 100.
    s().UnackedStatusBarHeight = 900;
    s().AckedStatusBarHeight = 1500;
    // [10] is the line feed character by its code, so this format fills two lines.
    s().UnackedStatusBarFormat = "[TrIDCode][10][TrTypeCode]";
    s().Menu_Show_SysLog = true;
    settings(Columns);
    MainBox& w = window();
    // The scale is taken from the window itself, so the expected heights hold at other screen
    // resolutions too.
    const double tpp = TwipsPerPixelY(&w);
    EXPECT_TRUE(w.Text_AlarmInfo->isVisible());
    EXPECT_EQ(w.Text_AlarmInfo->height(), qRound(900 / tpp));
    // The tab strip begins exactly where the text box ends. On a tab without status text it moves
    // back up to 0.
    EXPECT_EQ(w.SSTab->y(), w.Text_AlarmInfo->height());
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    EXPECT_EQ(w.Text_AlarmInfo->height(), qRound(1500 / tpp));
    EXPECT_EQ(w.SSTab->y(), w.Text_AlarmInfo->height());
    w.SSTab->setCurrentIndex(MainBox::TabSysLog);
    EXPECT_FALSE(w.Text_AlarmInfo->isVisible());
    EXPECT_EQ(w.SSTab->y(), 0);
}

// While alarms cannot be written (a full disk) and wait for room, a banner
// over the lists says so; it goes once they are written.
TEST_F(MainBoxTest, AlarmsHeldToBeWrittenShowABannerOverTheLists)
{
    settings(Columns);
    MainBox& w = window();
    EXPECT_FALSE(w.Label_AlarmsHeld->isVisible());
    EXPECT_EQ(w.SSTab->y(), 0);

    // Where the alarm files belong there is a file: none can be written.
    dir.write("Data/Events", "not a folder");
    auto a = std::make_shared<cAlarm>();
    a->m_TimeStamp = a->m_ArrivedTime = Now();
    a->m_TranslatedPrio = "1";
    a->m_AlarmCodeToStore = "1234";
    // The fixture's alarm() only adds to the collection and the list. PresentAlarm is used here
    // because it also leads to the write, which has to fail.
    PresentAlarm(a);
    QApplication::processEvents();
    ASSERT_TRUE(w.Label_AlarmsHeld->isVisible());
    EXPECT_NE(w.Label_AlarmsHeld->text().indexOf("1 alarm or line waits to be written"), -1)
        << w.Label_AlarmsHeld->text().toStdString();
    EXPECT_EQ(w.SSTab->y(), w.Label_AlarmsHeld->height()) << "the lists below it, whole";

    // The file must be gone before the folder of the same name can be made; the assertion stops
    // the test if it is not.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir.path() + "Data/Events")));
    MakeDir(dir.path() + "Data/Events");
    // With the folder in place this writes what was held back. The banner then has to go and the
    // lists move up to the top again.
    WriteHeldBackFiles(1000);
    QApplication::processEvents();
    EXPECT_FALSE(w.Label_AlarmsHeld->isVisible());
    EXPECT_EQ(w.SSTab->y(), 0);
}

TEST_F(MainBoxTest, StatusTextFollowsTheSelectedRowAcrossTabChanges)
{
    s().ViewAlarmStatusBar = true;
    s().UnackedStatusBarHeight = 900;
    s().UnackedStatusBarFormat = "[TrIDCode] / [TrTypeCode]";
    settings(Columns);
    MainBox& w = window();
    alarm(7, DateSerial(2024, 1, 1));
    // Adding an alarm does not select its row, so there is no status text until the click.
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "");
    // An item view takes its mouse events on the viewport, and visualRect gives viewport
    // coordinates, so the click must go there and not to the list itself.
    QTest::mouseClick(w.ListView_Unacked->viewport(), Qt::LeftButton, {},
                      w.ListView_Unacked->visualRect(s().ListView_Unacked->index(0, 1)).center());
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 7 / Burglary");
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    // The acknowledged list has no row, so the text is empty. Back on the first tab it returns
    // without a new click, because the selection there was kept.
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "");
    w.SSTab->setCurrentIndex(MainBox::TabUnacked);
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 7 / Burglary");
}

// In a narrow window each line of the status text stays one line of the
// box, which is as high as the format's lines: a line too wide is cut at the
// right, never wrapped into a line the box shows only in half.
TEST_F(MainBoxTest, StatusTextKeepsItsLinesInANarrowWindow)
{
    s().ViewAlarmStatusBar = true;
    s().UnackedStatusBarFormat = "[TrIDCode] - [TrTypeCode][10][Date] [Time]   [AlarmCodeToStore]";
    // Two lines of the font plus 8 pixels, turned into twips at 15 to the pixel. With a font 16
    // pixels high that is 2 * 16 * 15 + 120 = 600 twips, or 40 pixels.
    s().UnackedStatusBarHeight = 2 * QFontMetrics(QApplication::font()).height() * 15.0 + 8 * 15;
    settings(Columns);
    MainBox& w = window();
    // alarm() returns the same object it put into the collection, so the code set after the row
    // was added is still in time for the status text, which is made at the click.
    alarm(7, DateSerial(2024, 1, 1))->m_AlarmCodeToStore = "4711001 Door forced";
    QTest::mouseClick(w.ListView_Unacked->viewport(), Qt::LeftButton, {},
                      w.ListView_Unacked->visualRect(s().ListView_Unacked->index(0, 1)).center());
    w.resize(200, 400);
    QApplication::processEvents();
    ASSERT_EQ(w.Text_AlarmInfo->document()->blockCount(), 2) << w.Text_AlarmInfo->toPlainText().toStdString();
    // The layout of a plain text edit gives its document height in lines, not in pixels. One
    // wrapped line would make this 3 while the block count stayed at 2.
    EXPECT_EQ(w.Text_AlarmInfo->document()->documentLayout()->documentSize().height(), 2)
        << "two lines of text, none wrapped";
}

TEST_F(MainBoxTest, TranslationTreeKeepsTwoThousandTwipsInANarrowWindow)
{
    s().Menu_Show_IdCodes = true;
    settings(Columns);
    MainBox& w = window();
    w.SSTab->setCurrentIndex(MainBox::TabIDCodes);
    const double tpp = TwipsPerPixelX(&w);
    w.resize(400, 500);
    QApplication::processEvents();
    // A sixth of a page in a 400 pixel window would be under 70 pixels, so the lower limit
    // applies: 2000 twips, 133 pixels at 15 twips each.
    EXPECT_EQ(w.TreeView_Translations->width(), qRound(2000 / tpp));
    w.resize(1800, 700);
    QApplication::processEvents();
    const int page = w.SSTab->widget(MainBox::TabIDCodes)->width();
    // In the wide window a sixth of the page is well above the limit and sets the width; 3 pixels
    // are allowed for rounding and borders.
    EXPECT_NEAR(w.TreeView_Translations->width(), page / 6, 3);
    EXPECT_GT(w.ListView_IDCodes->x(), w.TreeView_Translations->geometry().right());
    // The 13th object column takes the room the others leave.
    int used = 0;
    // Columns 0 to 11 are added up. Column 12 must then be the viewport's width less that sum and
    // a margin of 350 twips, about 23 pixels.
    for (int c = 0; c < 12; ++c)
        used += w.ListView_IDCodes->columnWidth(c);
    EXPECT_EQ(w.ListView_IDCodes->columnWidth(12),
              w.ListView_IDCodes->viewport()->width() - used - qRound(350 / tpp));
    EXPECT_EQ(w.ListView_IDCodes->model()->headerData(0, Qt::Horizontal).toString(), "ID code");
    EXPECT_EQ(w.ListView_Types->model()->columnCount(), 4);
}

TEST_F(MainBoxTest, NewAlarmShownAutomaticallyBringsTheUnackedTabForward)
{
    s().Menu_Show_SysLog = true;
    s().Menu_Show_TabAutomatic = true;
    s().ViewAlarmStatusBar = true;
    s().UnackedStatusBarFormat = "[TrIDCode]";
    settings(Columns);
    MainBox& w = window();
    w.SSTab->setCurrentIndex(MainBox::TabSysLog);
    alarm(1, DateSerial(2024, 1, 1));
    alarm(2, DateSerial(2024, 1, 2));
    ASSERT_TRUE(s().SelectNewAlarmRow);
    // Rows are known by a key, here "K2" for the alarm with file pointer 2. The call must change
    // the tab, select that one row, remember its key and refresh the status text.
    s().SelectNewAlarmRow("K2");
    EXPECT_EQ(w.SSTab->currentIndex(), MainBox::TabUnacked);
    EXPECT_EQ(w.ListView_Unacked->firstSelectedKey(), "K2");
    EXPECT_EQ(s().ListView_Unacked->selectedCount(), 1);
    EXPECT_EQ(s().LastSelectedUnackedItem, "K2");
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 2");
}

TEST_F(MainBoxTest, ShowLastItemSwitchesTheOption)
{
    settings(Columns);
    MainBox& w = window();
    w.Menu_ShowLast->trigger();
    EXPECT_TRUE(w.Menu_ShowLast->isChecked());
    EXPECT_TRUE(s().AlwaysShowLastAlarm);
    w.Menu_ShowLast->trigger();
    EXPECT_FALSE(s().AlwaysShowLastAlarm);
    w.Menu_Show_TabAutomatic->trigger();
    EXPECT_TRUE(s().Menu_Show_TabAutomatic);
}

TEST_F(MainBoxTest, MenusFollowTheStartUpSwitches)
{
    s().Menu_Simulate = true;
    s().AllowEdit = false;
    settings(Columns);
    MainBox& w = window();
    // A QMenu is itself visible only while it is open. Whether it stands in the menu bar is
    // decided by its menuAction, so that is what gets asked.
    EXPECT_TRUE(w.Menu_Simulate->menuAction()->isVisible());
    EXPECT_FALSE(w.Menu_Edit->menuAction()->isVisible());
    EXPECT_FALSE(w.Menu_File_Login->isVisible());
    EXPECT_EQ(w.Menu_AckAll->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(w.Menu_Exit->text(), "E&xit\tAlt+F4");
    EXPECT_EQ(w.toolbarButton("SetService")->toolTip(), "Service mode");
}

// The title: program, version and the station network's state.
struct CaptionCase {
    const char* name;
    bool client;
    bool server;
    bool disconnected;
    int16_t userLevel;
    int connectedClients;
    const char* tail;  // after "Orvane - Alarm receiving station 3.5.04 ß7"
};
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name; }

// Stands in for the station network's sockets. Every index below connected answers as connected,
// so 3 makes 0, 1 and 2 say yes; the other calls do nothing or return empty values.
class FakeClientSockets : public ClientStationSockets {
public:
    int connected = 0;
    bool IsConnected(int16_t i) const override { return i < connected; }
    VbDate LastReceiveTime(int16_t) const override { return 0; }
    void SetLastReceiveTime(int16_t, VbDate) override {}
    std::string RemoteHostIP(int16_t) const override { return {}; }
    void Close(int16_t) override {}
};

class MainCaption : public MainBoxTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(MainCaption, ShowsTheNetworkState)
{
    const CaptionCase& c = GetParam();
    s().IsNetworkClient = c.client;
    s().IsNetworkServer = c.server;
    s().NetworkDisconnected = c.disconnected;
    s().UserLevel = c.userLevel;
    s().ServerAddress = "10.0.0.5";
    s().LoggedInUserName = "Anna";
    s().LoggedInUserInitials = "AB";
    auto sockets = std::make_shared<FakeClientSockets>();
    sockets->connected = c.connectedClients;
    // The sockets go in before the window is built, so a title made during the start already finds
    // them.
    mainLoop().ClientSockets = sockets;
    settings(Columns);
    MainBox& w = window();
    w.UpdateMainCaption();
    // The literal is split after \xDF because a hex escape takes every hex digit that follows and
    // would swallow the 7. The byte is ß in code page 1252, which fromCp1252 turns into Unicode
    // for the comparison.
    EXPECT_EQ(w.windowTitle(), fromCp1252(std::string("Orvane - Alarm receiving station 3.5.04 \xDF" "7") + c.tail));
}

// User name and initials are the same in each case; only the level tells whether someone is logged
// in. A lost connection replaces the user and server part altogether.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, MainCaption,
    ::testing::Values(CaptionCase{"StandAlone", false, false, false, 0, 0, ""},
                      CaptionCase{"ClientDisconnected", true, false, true, 0, 0, " - DISCONNECTED !"},
                      CaptionCase{"ClientLoggedIn", true, false, false, 1, 0, " (Anna/AB at 10.0.0.5)"},
                      CaptionCase{"ClientNotLoggedIn", true, false, false, 0, 0, " ([not logged in] at 10.0.0.5)"},
                      CaptionCase{"ServerWithThreeClients", false, true, false, 0, 3,
                                  " (Server for 3 client stations)"}),
    [](const ::testing::TestParamInfo<CaptionCase>& i) { return std::string(i.param.name); });

TEST_F(MainBoxTest, FloatingSystemLogWindowTakesTheLogAndHidesOnClose)
{
    s().FloatingSysLogWindow = true;
    s().Menu_Show_SysLog = true;
    s().ShuttingDown = false;
    settings(Columns);
    // window() would show the main window at once. Building the box by hand allows a look at the
    // moment when only the floating log is up.
    auto early = std::make_unique<MainBox>();
    early->LoadFloatingWindows();
    SysLogBox* floating = early->sysLogBox();
    ASSERT_NE(floating, nullptr);
    EXPECT_TRUE(floating->isVisible()) << "shown before the main window";
    EXPECT_FALSE(early->isVisible());
    EXPECT_EQ(floating->windowTitle(), "System log");
    EXPECT_EQ(floating->ListView_SysLog->model()->headerData(2, Qt::Horizontal).toString(), "Text");
    // Moving the unique_ptr leaves the object where it is, so floating stays valid. From here the
    // fixture owns the window and destroys it before the station in TearDown.
    box = std::move(early);
    box->InstallServices();
    box->FinishStartup(false, false, false);
    // Its tab on the main window stays hidden whatever the check.
    EXPECT_FALSE(box->SSTab->isTabVisible(MainBox::TabSysLog));

    WriteLog("first line", LogNormal, LogKind::Station);
    EXPECT_EQ(floating->ListView_SysLog->model()->rowCount(), s().SysLogList->count());
    floating->close();
    EXPECT_FALSE(floating->isVisible());
    // Written while the window is hidden: the line must still reach its list, as the last row.
    WriteLog("second line", LogNormal, LogKind::Station);
    ASSERT_EQ(box->sysLogBox(), floating) << "closing only hid it";
    const int rows = floating->ListView_SysLog->model()->rowCount();
    EXPECT_EQ(toCp1252(floating->ListView_SysLog->model()->index(rows - 1, 2).data().toString()), "second line");

    // Opening the View menu corrects the check; the item shows it again.
    box->Menu_Show->aboutToShow();
    EXPECT_FALSE(box->Menu_Show_SysLog->isChecked());
    box->Menu_Show_SysLog->trigger();
    EXPECT_TRUE(floating->isVisible());
    EXPECT_FALSE(box->SSTab->isTabVisible(MainBox::TabSysLog));
    box->Menu_Show_SysLog->trigger();
    EXPECT_FALSE(floating->isVisible());

    // At the shut-down it closes for good and stores where it stood.
    floating->show();
    floating->move(40, 50);
    // This flag decides what closing means: before it the window was only hidden. It has to be set
    // before CloseFloatingWindows. The left edge is stored in twips, 600 for 40 pixels at 15 each.
    s().ShuttingDown = true;
    box->CloseFloatingWindows();
    EXPECT_FALSE(floating->isVisible());
    EXPECT_EQ(Val(ReadRegistrySetting("Settings", "SysLogBox_Left", "")), 40 * TwipsPerPixelX(floating));
}

TEST_F(MainBoxTest, FloatingSystemLogWindowSortsByAHeaderClick)
{
    s().FloatingSysLogWindow = true;
    settings(Columns);
    MainBox& w = window();
    w.LoadFloatingWindows();
    SysLogListView* list = w.sysLogBox()->ListView_SysLog;
    for (const char* t : {"b", "c", "a"})
        s().SysLogList->addRow("24-01-01", 2, "10:00:00", t);
    // The third column of each row is joined into one string, so a wrong order or an extra log
    // line both show up in the comparison.
    auto texts = [list] {
        std::string out;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            out += toCp1252(list->model()->index(r, 2).data().toString());
        return out;
    };
    // Clicks on the same header go round in three steps: ascending, descending, then unsorted.
    list->ListView_SysLog_ColumnClick(2);
    EXPECT_EQ(texts(), "abc");
    list->ListView_SysLog_ColumnClick(2);
    EXPECT_EQ(texts(), "cba");
    list->ListView_SysLog_ColumnClick(2);
    EXPECT_EQ(texts(), "bca") << "unsorted shows the order of arrival";
    // A small or minimized window raises no error; the list fills it.
    w.sysLogBox()->resize(1, 1);
    w.sysLogBox()->showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(list->geometry(), w.sysLogBox()->rect());
}

TEST_F(MainBoxTest, WithoutASystemTrayOneLogLineSaysSo)
{
    s().ShowInTaskBar = false;
    settings(Columns);
    MainBox& w = window();
    w.ShowTrayIcon("Orvane");
    // The offscreen platform has no system tray.
    EXPECT_EQ(w.TrayArea, nullptr);
    const std::string log = systemLogText(dir.path());
    size_t lines = 0;
    // Each search starts one character after the last hit. The count must be exactly 1, so a
    // missing line fails as well as a repeated one.
    for (size_t p = log.find("No system tray"); p != std::string::npos; p = log.find("No system tray", p + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
    // Minimizing leaves the window reachable.
    w.showMinimized();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainBoxTest, ShutDownSavesPositionAndEveryListsWidths)
{
    s().FloatingSysLogWindow = true;
    settings(Columns);
    MainBox& w = window();
    w.LoadFloatingWindows();
    const double tpp = TwipsPerPixelX(&w);
    // The numbering differs between lists: column 1 of an alarm list is stored as Column1, while
    // the other lists count from their first column, so index 0 is Column1 and index 2 is Column3.
    w.ListView_Unacked->setColumnWidth(1, 101);
    // Both log lists get different widths under the same settings section. The floating one's 222
    // must win over the 50 set here.
    w.ListView_SysLog->setColumnWidth(2, 50);
    w.sysLogBox()->ListView_SysLog->setColumnWidth(2, 222);
    w.ListView_Types->setColumnWidth(0, 77);
    w.resize(700, 500);
    w.SaveWindowPosition();
    w.SaveListColumnWidths();
    // Widths are stored in twips in the settings file, 1515 for 101 pixels at 15 each. Position
    // and size of the window go to the registry settings instead.
    EXPECT_EQ(Val(ReadIniString("ListView_Unacked", "Column1", "", "")), 101 * tpp);
    EXPECT_EQ(Val(ReadIniString("ListView_SysLog", "Column3", "", "")), 222 * tpp) << "the floating list's widths stand";
    EXPECT_EQ(Val(ReadIniString("ListView_Types", "Column1", "", "")), 77 * tpp);
    EXPECT_NE(ReadIniString("ListView_IDCodes", "Column15", "", ""), "");
    EXPECT_EQ(Val(ReadRegistrySetting("Settings", "MainBox_Width", "")), 700 * tpp);
    EXPECT_EQ(Val(ReadRegistrySetting("Settings", "MainBox_Height", "")), 500 * TwipsPerPixelY(&w));
}

TEST_F(MainBoxTest, HelpAboutShowsTheAboutWindowOnTop)
{
    settings(Columns);
    MainBox& w = window();
    w.Menu_Help_About->trigger();
    AboutBox* about = w.aboutBox();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->isModal());
    EXPECT_TRUE(about->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(about->width(), TwipsToPixelsX(5700, about));
    EXPECT_EQ(about->Label0->text(), "Orvane, \r\n\r\nVersion 3.5.04 \u00DF7");
    // The picture is for looking at; whether it could be saved is not checked.
    about->grab().save(QString::fromStdString(binaryDir() + "aboutbox-offscreen.png"));
}

TEST_F(MainBoxTest, SplashMovesItsIconAndEndsAfterTenSeconds)
{
    settings(Columns);
    MainBox w;  // not shown: its activations come from the test
    w.Form_Activate();
    SplashBox* splash = w.splashBox();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    // The real timer is stopped so that only the calls below count as ticks and the result does
    // not depend on the machine's speed.
    splash->Timer_Unload->stop();
    const int start = splash->Picture_Icon->x();
    EXPECT_LT(start, 0) << "the icon starts outside the left edge";
    bool unloaded = false;
    QObject::connect(splash, &SplashBox::unloaded, [&unloaded] { unloaded = true; });
    int ticks = 0;
    // The limit of 2000 ends the loop if the splash never finishes, and the tick count below then
    // fails.
    while (!unloaded && ticks < 2000) {
        splash->Timer_Unload_Timer();
        ++ticks;
        if (ticks == 10) {
            EXPECT_EQ(splash->Picture_Icon->x(), start + 30) << "three pixels a tick";
        }
    }
    // 10 ms a tick: the count passes 10000 ms on tick 1001.
    EXPECT_EQ(ticks, 1001);
    EXPECT_GE(splash->Picture_Icon->x(), splash->width()) << "the icon stays past the right edge";
    EXPECT_FALSE(splash->isVisible());

    // A later activation closes a splash that is still up.
    MainBox other;
    other.Form_Activate();
    ASSERT_NE(other.splashBox(), nullptr);
    // The first activation opens the splash and the second removes it, after which splashBox() is
    // null.
    other.Form_Activate();
    EXPECT_EQ(other.splashBox(), nullptr);
}

} // namespace
} // namespace orvane::test
