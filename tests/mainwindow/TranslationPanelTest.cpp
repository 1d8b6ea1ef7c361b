// The translation panel: a click on a translation fills the object, type-code
// and data-code lists; the rows follow the objects' state (events, alive-test
// expiries, service modes) and the tree marks translations with an expired
// alive test; reloads keep the translation shown.
#include "TranslationPanelFixture.h"

#include "alarms/intake/AppendAlarm.h"
#include "alarms/translation/LastEvents.h"
#include "app/AliveTestSupervision.h"
#include "foundation/Settings.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"
#include "widgetsupport/Twips.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>

#include <ostream>

namespace orvane::test {
namespace {

// Drives the main window against settings files: a test starts it, clicks or keys a tree node,
// then compares the list models, the tree pictures and the shared state with what the objects
// hold. Files that a test replaces are written before start(), except in the reload test, which
// writes afterwards and triggers the update menu. A changed object field reaches its row through a
// refresh call, an incoming event or the supervision run, so the order is change, then refresh,
// then look. The row-picture cases at the end need no window and call the cell function directly.
class TranslationPanelTest : public TranslationPanelFixture {};

// What Qt's model tester finds wrong with a model, as texts.
std::vector<std::string>& modelFaults()
{
    // Qt's message handler is a plain function pointer that can capture nothing, so the texts are
    // collected in a static. It outlives a test, and its user has to clear it first.
    static std::vector<std::string> faults;
    return faults;
}
void collectModelFaults(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Messages without the tester's FAIL mark are dropped, and nothing is passed on to the
    // previous handler while this one is installed.
    if (message.contains(QLatin1String("FAIL")))
        modelFaults().push_back(message.toStdString());
}

TEST_F(TranslationPanelTest, ClickingATranslationListsItsObjectsWithTheirState)
{
    MainBox& w = start();
    modelFaults().clear();
    // Installed before the tester is built, because the tester checks the model in its constructor
    // already.
    const QtMessageHandler previous = qInstallMessageHandler(collectModelFaults);
    // Attached while the list is still unfilled, so the fill, the row rewrite and the clearing
    // below are all checked. Warning mode logs a fault as a message, where Fatal would abort the
    // whole test program.
    QAbstractItemModelTester tester(&lists().IDCodes, QAbstractItemModelTester::FailureReportingMode::Warning);
    clickNode(w, objectsNode());

    EXPECT_EQ(s().CurrentTranslationName, "Objects");
    ASSERT_EQ(s().SelectedTranslation, translation("Objects"));
    ASSERT_EQ(lists().IDCodes.rows(), 3);
    EXPECT_EQ(lists().IDCodes.row(0).key, "K1");
    // Keys count from 1 while rows count from 0, so row 2 carries K3.
    EXPECT_EQ(lists().IDCodes.row(2).key, "K3");
    // Identity, caller id and presentation data.
    EXPECT_EQ(cell("4711", 1), "Care home, room 12");
    EXPECT_EQ(cell("4711", 6), "plan.png/10/20");
    EXPECT_EQ(cell("4711", 9), "Customer 400");
    EXPECT_EQ(cell("4713", 2), "0701234567");
    EXPECT_EQ(cell("4712", 12), "4711");
    // Alive tests: an interval, a list of times, a second test; an object
    // without alive test shows neither its setting nor an expiry.
    EXPECT_EQ(cell("4711", 3), "");
    EXPECT_EQ(cell("4711", 5), "");
    // The interval of 60 minutes appears both as 01:00 and as the raw number, followed by a unit
    // taken from the language texts.
    EXPECT_EQ(cell("4712", 3), "0/01:00 (60 " + GetLanguageText(609) + ")");
    // The clock stands at 10:00 and the interval is 60 minutes, which gives 11:00.
    EXPECT_EQ(cell("4712", 5), ObjectListDateTime(at(11, 0)));
    EXPECT_EQ(cell("4713", 3), "08:00,12:00");
    // With 12:00 already counted as reported, the next time due is the first of the list again,
    // 08:00 on the following day.
    EXPECT_EQ(cell("4713", 5), ObjectListDateTime(at(8, 0, 16))) << "12:00 counts as reported at 10:00";
    EXPECT_EQ(cell("4713", 13), "0/00:30 (30 " + GetLanguageText(609) + ")");
    // The second test runs on its own interval: 10:00 plus 30 minutes.
    EXPECT_EQ(cell("4713", 14), ObjectListDateTime(at(10, 30)));
    // No event yet; caller-id flags; in use.
    EXPECT_EQ(cell("4712", 4), "");
    EXPECT_EQ(cell("4712", 10), "X");
    EXPECT_EQ(cell("4712", 11), "X");
    EXPECT_EQ(cell("4711", 10), "");
    EXPECT_EQ(icon("4711"), 0);

    // The type codes, sorted by code after the fill.
    const QAbstractItemModel* types = w.ListView_Types->model();
    // Read through the view's model, since the order the operator sees is what is tested here.
    ASSERT_EQ(types->rowCount(), 3);
    EXPECT_EQ(types->index(0, 0).data().toString(), "001");
    EXPECT_EQ(types->index(0, 2).data().toString(), "Door forced");
    EXPECT_EQ(types->index(2, 1).data().toString(), "1");
    // A text translation has no data codes.
    EXPECT_EQ(lists().DataCodes.columnCount(), 0);
    EXPECT_EQ(w.ListView_IDCodes->model()->headerData(0, Qt::Horizontal).toString(), "ID code");

    // A row rewritten and the list emptied keep the model sound.
    object("4711")->m_ServiceMode = LoggingOnly;
    // Setting the mode on the object leaves the row as it was; this call brings the new state into
    // it.
    alarmViews().RefreshIDCodeListRow(translation("Objects"), object("4711"));
    EXPECT_EQ(icon("4711"), 7);
    alarmViews().ClearIDCodeList();
    EXPECT_EQ(lists().IDCodes.rows(), 0);
    // The handler is global to the process, so the previous one goes back before the result is
    // judged.
    qInstallMessageHandler(previous);
    // The text after << is evaluated only when the expectation fails, so front() is not reached on
    // an empty vector.
    EXPECT_TRUE(modelFaults().empty()) << modelFaults().front();
}

// The arrow keys in the tree choose the node they reach as a click does: a
// translation lists its objects, a node with translations under it lists
// nothing.
TEST_F(TranslationPanelTest, TheArrowKeysInTheTreeListTheTranslationTheyReach)
{
    MainBox& w = start();
    w.show();
    w.activateWindow();
    // Without an active window there is no focus widget, and the key clicks below would have no
    // target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTreeView* view = w.TreeView_Translations;
    view->setFocus();
    // Moves the current node by code, which must stay distinct from the operator's choice: the
    // name checked next is still empty.
    view->setCurrentIndex(tree().indexOf(objectsNode()));
    EXPECT_EQ(s().CurrentTranslationName, "") << "the station's own choice of a node is no click";
    ASSERT_EQ(QApplication::focusWidget(), view);

    // Up from the translation: the node above has translations under it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    ASSERT_FALSE(tree().nodeOf(view->currentIndex())->children.empty());
    EXPECT_EQ(lists().IDCodes.rows(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(s().CurrentTranslationName, "Objects");
    EXPECT_EQ(s().SelectedTranslation, translation("Objects"));
    EXPECT_EQ(lists().IDCodes.rows(), 3);

    // On through the tree to the other translation.
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_Up})
        for (int i = 0; i < 10 && tree().nodeOf(view->currentIndex())->text != "Alarmpanels"; ++i)
            QTest::keyClick(QApplication::focusWidget(), k);
    // The loop above tries up to ten steps down and then up to ten up, so it does not depend on
    // which side the second translation stands. This check stops the test if neither way led
    // there.
    ASSERT_EQ(tree().nodeOf(view->currentIndex())->text, "Alarmpanels");
    EXPECT_EQ(s().CurrentTranslationName, "Alarmpanels");
    ASSERT_EQ(lists().IDCodes.rows(), 1);
    EXPECT_EQ(lists().IDCodes.cell(0, 0), "1234");
}

// A node whose text is wider than the tree shows it whole: the tree scrolls
// across instead of cutting it.
TEST_F(TranslationPanelTest, ANodeWiderThanTheTreeReadsWhole)
{
    // Written before start() so that the window comes up with the long description. The Text entry
    // ties the port to the Objects translation.
    dir.write("Settings/PortPanel.ini", "[General]\r\nPortType=UDP\r\nPortNumber=0\r\nMessageFormat=2\r\n"
                                        "PortDescription=Alarm panels of the bank branches in the city\r\n"
                                        "[Translate]\r\nText=Objects\r\n");
    MainBox& w = start();
    // Narrow enough that the description cannot fit in the tree; the column check at the end
    // confirms it.
    w.resize(700, 500);
    QApplication::processEvents();
    QTreeView* view = w.TreeView_Translations;
    const QModelIndex port = view->model()->index(0, 0);
    ASSERT_TRUE(view->model()->data(port).toString().contains("Alarm panels of the bank branches in the city"));
    // The node's rectangle has to be at least as wide as its text measured in the view's own font,
    // otherwise the end would be cut off.
    EXPECT_GE(view->visualRect(port).right(), view->visualRect(port).left() +
                                                   view->fontMetrics().horizontalAdvance(view->model()->data(port).toString()))
        << "the node's whole text has room";
    EXPECT_GT(view->columnWidth(0), view->viewport()->width()) << "wider than the tree, which scrolls";
}

TEST_F(TranslationPanelTest, APortNodeFillsNothingAndTheShownTranslationIsNotFilledAgain)
{
    MainBox& w = start();
    clickNode(w, objectsNode());
    clickObject(w, "4712");
    // The index counts from 0 and the key from 1, so the second object, 4712, is index 1 and K2.
    EXPECT_EQ(s().SelectedIDCodeIndex, 1);
    EXPECT_EQ(s().SelectedIDCodeItem, "K2");

    // The same translation again: the choice of object stays.
    clickNode(w, objectsNode());
    // A second fill would build the list anew and lose the chosen object, so an unchanged index
    // shows that none took place.
    EXPECT_EQ(s().SelectedIDCodeIndex, 1);
    // A port node (it has children): the lists stay as they are.
    clickNode(w, node("PortPanel (Panel)"));
    // A node with children neither fills nor clears: the three rows of the earlier click are still
    // there.
    EXPECT_EQ(lists().IDCodes.rows(), 3);
    EXPECT_EQ(s().SelectedTranslation, translation("Objects"));
    EXPECT_EQ(s().CurrentTranslationName, "Objects");
}

// The data-code list of an SIA or Contact ID node and its column widths,
// which are kept per kind.
struct DataCodeCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    const char* kindNode;
    std::vector<std::string> captions;
    std::vector<std::string> firstRow;
    std::vector<std::string> lastRow;
    // The full number of rows, also used to find the last one, so it must be at least 1.
    int rows;
};
// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const DataCodeCase& c, std::ostream* os) { *os << c.name; }

class DataCodeListTest : public TranslationPanelFixture, public ::testing::WithParamInterface<DataCodeCase> {};

TEST_P(DataCodeListTest, ShowsTheCodesOfTheKind)
{
    const DataCodeCase& c = GetParam();
    MainBox& w = start();
    clickNode(w, node("Alarmpanels", c.kindNode));
    ASSERT_EQ(lists().DataCodes.captions(), c.captions);
    // An ASSERT, because the row lookups below would go past the end of a shorter list.
    ASSERT_EQ(lists().DataCodes.rows(), c.rows);
    EXPECT_EQ(lists().DataCodes.row(0).cells, c.firstRow);
    EXPECT_EQ(lists().DataCodes.row(c.rows - 1).cells, c.lastRow);
    // Choosing a kind node also lists the objects of the translation it belongs to.
    EXPECT_EQ(lists().IDCodes.cell(0, 0), "1234");
}

// Both kinds list the BA entry, but under different columns: its BR stands under "Reset code" for
// SIA and under "User or zone" for Contact ID. The first and last rows together pin the order of
// the sections.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DataCodeListTest,
    ::testing::Values(
        DataCodeCase{"SiaShowsEventThenEnvironmental",
                     "SIA",
                     {"Section", "Code", "Event", "Reset code", "Priority"},
                     {"Event", "BA", "Burglary alarm", "BR", "1"},
                     {"Environmental", "WA", "Water alarm", "WH", "2"},
                     4},
        DataCodeCase{"ContactIdShowsEventOnly",
                     "ContactID",
                     {"Code", "Event", "User or zone"},
                     {"BA", "Burglary alarm", "BR"},
                     {"130", "Burglary", "Z"},
                     3}),
    [](const ::testing::TestParamInfo<DataCodeCase>& info) { return std::string(info.param.name); });

TEST_F(TranslationPanelTest, DataCodeColumnWidthsAreKeptPerKind)
{
    MainBox& w = start();
    w.SSTab->setCurrentIndex(MainBox::TabDataCodes);
    clickNode(w, node("Alarmpanels", "SIA"));
    ASSERT_EQ(lists().DataCodes.columnCount(), 5);
    EXPECT_EQ(w.ListView_DataCodes->columnWidth(1), TwipsToPixelsX(200, &w)) << "200 twips before any is kept";
    w.ListView_DataCodes->setColumnWidth(1, 150);
    // The same translation under the other kind shows that kind's codes.
    clickNode(w, node("Alarmpanels", "ContactID"));
    ASSERT_EQ(lists().DataCodes.columnCount(), 3);
    // Leaving the SIA list has stored its widths, in twips and not pixels. At 15 twips per pixel,
    // for instance, 150 pixels are kept as 2250.
    EXPECT_EQ(Val(ReadIniString("ListView_DataCodes_SIA", "Column1", "", "")), 150 * TwipsPerPixelX(&w));
    w.ListView_DataCodes->setColumnWidth(0, 90);
    clickNode(w, node("Alarmpanels", "SIA"));
    // The SIA width comes back although the same view was resized in between for the other kind.
    EXPECT_EQ(w.ListView_DataCodes->columnWidth(1), 150);
    EXPECT_EQ(Val(ReadIniString("ListView_DataCodes_ContactId", "Column0", "", "")), 90 * TwipsPerPixelX(&w));
}

TEST_F(TranslationPanelTest, AnIncomingEventRewritesTheRowAndTheTreePictures)
{
    MainBox& w = start();
    clickNode(w, objectsNode());
    const auto obj = object("4712");
    // Sets the expired state by hand, so that the event below has something to clear.
    obj->m_AliveTestIntervalHasExceeded = true;
    alarmViews().RefreshIDCodeListRow(translation("Objects"), obj);
    // The tree pictures are a separate step from the row: refreshing the row is followed by this
    // call before both are checked.
    alarmViews().UpdateTranslationTreeIcons();
    EXPECT_EQ(icon("4712"), 5);
    EXPECT_EQ(pictures(objectsNode()), (std::vector<int>{5, 5, 5}));
    // The other translation keeps the normal picture 8, so the mark 5 stays with the translation
    // whose object expired.
    EXPECT_EQ(node("Alarmpanels", "SIA")->image, 8);

    // The event of the object, as the text port's decoder hands it over.
    setNow(at(10, 20));
    AppendAlarmArgs a = NewPortEvent(*s().PortCollection.at(0), Now(), "Text", TranslationProtocol::Text);
    // The code begins with the ID code 4712, the object whose row is checked below.
    a.DefaultAlarmCode = "4712002";
    a.ExtraText = "Smoke";
    AppendAlarm(a);

    EXPECT_EQ(cell("4712", 4), ObjectListDateTime(at(10, 20)));
    // The event restarts the interval: 10:20 plus 60 minutes is 11:20.
    EXPECT_EQ(cell("4712", 5), ObjectListDateTime(at(11, 20)));
    // The event itself cleared the expiry and rewrote the row; the test makes no refresh call
    // after it.
    EXPECT_EQ(icon("4712"), 0);
    EXPECT_EQ(pictures(objectsNode()), (std::vector<int>{8, 8, 8}));
    // The view draws the row from the model.
    const QModelIndex shown = w.ListView_IDCodes->model()->index(1, 4);
    EXPECT_EQ(shown.data().toString().toStdString(), ObjectListDateTime(at(10, 20)));
}

TEST_F(TranslationPanelTest, AnAliveTestExpiryShowsInTheRowAndTheTree)
{
    MainBox& w = start();
    clickNode(w, objectsNode());
    // One minute past the expiry of 4712, which was due at 11:00.
    setNow(at(11, 1));
    SuperviseAliveTestsAndServicePeriods(Now());

    EXPECT_TRUE(object("4712")->m_AliveTestIntervalHasExceeded);
    EXPECT_EQ(icon("4712"), 5);
    // The new interval counts from the supervision at 11:01, not from the missed expiry at 11:00,
    // which would have given 12:00.
    EXPECT_EQ(cell("4712", 5), ObjectListDateTime(at(12, 1))) << "the next expiry, restarted by the supervision";
    EXPECT_EQ(icon("4711"), 0);
    EXPECT_EQ(pictures(objectsNode()), (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(node("Alarmpanels", "SIA")->image, 8);
    EXPECT_EQ(w.TreeView_Translations->model()->index(0, 0).data(Qt::DecorationRole).isNull(), false);
}

TEST_F(TranslationPanelTest, ACellWhoseConditionEndsIsWrittenEmpty)
{
    start();
    clickNode(*box, objectsNode());
    const auto obj = object("4712");
    // The mark has to be there first, or finding the cell empty later would prove nothing.
    ASSERT_EQ(cell("4712", 10), "X");
    obj->m_MatchCLIDToAcceptMessage = false;
    // An interval of "0" means no alive test, so its setting is shown as an empty cell.
    obj->m_AliveTestIntervalOrTimeStamps = "0";
    obj->m_LastIncomingEvent = 0;
    alarmViews().RefreshIDCodeListRow(translation("Objects"), obj);
    EXPECT_EQ(cell("4712", 10), "");
    EXPECT_EQ(cell("4712", 3), "") << "alive test switched off";
    // The other caller-id flag was not touched, so its mark survives the rewrite.
    EXPECT_EQ(cell("4712", 11), "X");
}

TEST_F(TranslationPanelTest, ObjectsSharingAnIdCodeKeepTheirOwnRows)
{
    // Both lines carry the ID code 4714 and differ in the number after the slash, so the code
    // alone cannot tell the rows apart.
    dir.write("Settings/Objects.IDCode", "FORMAT=1,4,0,0,5,3\r\n4714/0701111111;Flat A;60;;;;;0;0;;\r\n"
                                         "4714/0702222222;Flat B;60;;;;;0;0;;\r\n");
    start();
    clickNode(*box, objectsNode());
    const auto t = translation("Objects");
    ASSERT_EQ(lists().IDCodes.rows(), 2);
    const auto second = t->m_IdCodes[1];
    second->m_LastIncomingEvent = at(9, 0);
    alarmViews().RefreshIDCodeListRow(t, second);
    // Addressed by row number, because a lookup by ID code would be ambiguous here.
    EXPECT_EQ(lists().IDCodes.cell(1, 4), ObjectListDateTime(at(9, 0)));
    EXPECT_EQ(lists().IDCodes.cell(0, 4), "") << "the first object's row keeps its own state";
}

TEST_F(TranslationPanelTest, ARefreshOfAnotherTranslationChangesNothing)
{
    start();
    clickNode(*box, objectsNode());
    const auto other = translation("Alarmpanels");
    const auto obj = other->m_IdCodes.at(0);
    obj->m_AliveTestIntervalHasExceeded = true;
    // The object belongs to a translation that is not the one shown, so its expired state must not
    // reach any listed row.
    alarmViews().RefreshIDCodeListRow(other, obj);
    for (int r = 0; r < lists().IDCodes.rows(); ++r)
        EXPECT_EQ(lists().IDCodes.row(r).icon, 0);
}

TEST_F(TranslationPanelTest, AReloadShowsTheSameTranslationAgainWithoutAMenu)
{
    MainBox& w = start();
    clickNode(w, objectsNode(), Qt::RightButton);
    EXPECT_TRUE(w.Menu_Popup_Translation->isVisible());
    // Hidden again so that a menu seen after the reload could only come from the reload itself.
    w.Menu_Popup_Translation->hide();
    // Leaves one object with a changed name, so both the row count and the text show that the file
    // was read again.
    dir.write("Settings/Objects.IDCode", "FORMAT=1,4,0,0,5,3\r\n4711;Care home, room 12 (new);;;;;;0;0;;\r\n");

    w.Menu_Update->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(w.Menu_Popup_Translation->isVisible()) << "the reload's own node click opens no menu";
    EXPECT_EQ(s().CurrentTranslationName, "Objects");
    ASSERT_EQ(lists().IDCodes.rows(), 1);
    EXPECT_EQ(cell("4711", 1), "Care home, room 12 (new)");
    // The node is looked up afresh after the reload, so the selection is compared with the tree as
    // it is now.
    EXPECT_EQ(tree().selectedNode(), objectsNode());
    EXPECT_EQ(w.TreeView_Translations->currentIndex(), tree().indexOf(objectsNode()));
    EXPECT_NE(log().find(GetLanguageText(1048)), std::string::npos);
}

// The row picture by service mode and alive-test state.
struct RowIconCase {
    const char* name;
    int16_t mode;
    // Dates are day numbers with the time as the fraction: 100.5 is noon of day 100.
    VbDate begin, end;
    bool expired;
    // The picture the row had before. In each case but the unknown mode it differs from the
    // expected one, so a picture merely carried over would fail.
    int16_t previous;
    int16_t icon;
};
void PrintTo(const RowIconCase& c, std::ostream* os) { *os << c.name; }

class RowIconTest : public ::testing::TestWithParam<RowIconCase> {};

TEST_P(RowIconTest, FollowsModePeriodAndExpiry)
{
    const RowIconCase& c = GetParam();
    cIDCode o;
    o.m_ServiceMode = c.mode;
    o.m_ServicePeriodBegin = c.begin;
    o.m_ServicePeriodEnd = c.end;
    // Only the second alive test is marked as expired, which is enough for the cross.
    o.m_AliveTest2IntervalHasExceeded = c.expired;
    EXPECT_EQ(IDCodeRowCells(o, 100.5, c.previous).icon, c.icon);
}

// The time is 100.5 in every case. Mode 1 looks at the end alone: 101 is still running (7), 100
// has passed (0). Mode 2 also looks at the begin, and a begin of exactly 100.5 still counts as
// ahead (6), while 100 to 101 is running (7). An expired alive test wins over the service mode and
// gives 5.
INSTANTIATE_TEST_SUITE_P(
    Modes, RowIconTest,
    ::testing::Values(RowIconCase{"InUse", 0, 0, 0, false, 7, 0},
                      RowIconCase{"UntilEndStillRunning", 1, 0, 101, false, 0, 7},
                      RowIconCase{"UntilEndPassed", 1, 0, 100, false, 7, 0},
                      RowIconCase{"PeriodAhead", 2, 100.5, 102, false, 0, 6},
                      RowIconCase{"PeriodRunning", 2, 100, 101, false, 0, 7},
                      RowIconCase{"PeriodOver", 2, 99, 100, false, 7, 0},
                      RowIconCase{"LoggingOnly", 3, 0, 0, false, 0, 7},
                      RowIconCase{"UnknownModeKeepsThePicture", 9, 0, 0, false, 6, 6},
                      RowIconCase{"ExpiredInServiceShowsTheCross", 3, 0, 0, true, 0, 5}),
    [](const ::testing::TestParamInfo<RowIconCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::test
