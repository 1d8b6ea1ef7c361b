// The alarm lists on screen: columns and widths from the settings, the sort
// by a header click (dates and times by their moment), the row colours of
// the three colour rules as painted, and the selection kept in step with the
// model.
#include "MainWindowFixture.h"

#include "foundation/Settings.h"
#include "mainwindow/ColumnWidths.h"
#include "platform/VbValue.h"
#include "widgetsupport/Twips.h"

#include <QImage>
#include <QItemSelectionModel>
#include <QTest>

#include <cmath>
#include <ostream>

namespace orvane::test {
namespace {

class AlarmListViewTest : public MainWindowFixture {
public:
    // Clicks a header section of a list the way the operator does.
    static void clickHeader(AlarmListView& list, int section)
    {
        QHeaderView* h = list.header();
        const int x = h->sectionViewportPosition(section) + h->sectionSize(section) / 2;
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
    }
};

TEST_F(AlarmListViewTest, ColumnsCaptionsAndWidthsComeFromTheSettings)
{
    // One section: its name is compared ignoring case.
    settings("[ListView_UnAcked]\r\nColumns=date,Time,TRPRIO,NUMBER\r\nColumn1=1500\r\nColumn2=3000\r\n"
             "[ListView_Acked]\r\nColumns=ACKDATE\r\n");
    MainBox& w = window();
    AlarmListView& list = *w.ListView_Unacked;
    const double tpp = TwipsPerPixelX(&list);
    EXPECT_DOUBLE_EQ(tpp, 1440.0 / list.logicalDpiX());

    ASSERT_EQ(list.header()->count(), 5);
    const QStringList captions = {"", "Date", "Time", "Priority", "No."};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(list.model()->headerData(c, Qt::Horizontal).toString(), captions[c]) << "column " << c;
    // The first column is 18 pixels; configured column n takes key
    // "Column<n>" in twips, a missing key 200 twips.
    EXPECT_EQ(list.columnWidth(0), 18);
    EXPECT_EQ(list.columnWidth(1), qRound(1500 / tpp));
    EXPECT_EQ(list.columnWidth(2), qRound(3000 / tpp));
    // 200 twips is also the floor of every column after the first.
    EXPECT_EQ(list.columnWidth(3), int(std::ceil(200 / tpp - 1e-9)));
    EXPECT_EQ(w.ListView_Acked->header()->count(), 2);

    // The operator's widths go back to the same keys; the fixed first
    // column is never written.
    list.setColumnWidth(2, 150);
    SaveColumnWidths(&list, "ListView_Unacked", true);
    EXPECT_EQ(Val(ReadIniString("ListView_Unacked", "Column2", "", "")), 150 * tpp);
    EXPECT_NE(dir.read("Settings/Orvane.INI").find("Column2= " + std::to_string(qRound(150 * tpp))), std::string::npos)
        << "written as the station always wrote it: a leading blank";
    EXPECT_EQ(Val(ReadIniString("ListView_Unacked", "Column1", "", "")), qRound(1500 / tpp) * tpp);
    EXPECT_EQ(ReadIniString("ListView_Unacked", "Column5", "none", ""), "none");
}

TEST_F(AlarmListViewTest, NarrowColumnsComeBackAtTheFloorAndTheMinimumWidth)
{
    settings("[ListView_UnAcked]\r\nColumns=DATE,TIME\r\n[ListView_Acked]\r\nColumns=DATE\r\n");
    s().MinColumnWidth = 1200;
    MainBox& w = window();
    AlarmListView& list = *w.ListView_Unacked;
    const double tpp = TwipsPerPixelX(&list);
    // A column after the first dragged to nothing comes back at 200 twips
    // on the next layout; the first column is left alone by that floor.
    list.setColumnWidth(0, 2);
    list.setColumnWidth(2, 0);
    w.Form_Resize();
    EXPECT_EQ(list.columnWidth(2), int(std::ceil(200 / tpp - 1e-9)));
    EXPECT_EQ(list.columnWidth(0), 2);
    // Showing the tab raises every column, the first too, to the minimum.
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    w.SSTab->setCurrentIndex(MainBox::TabUnacked);
    for (int c = 0; c < 3; ++c)
        EXPECT_GE(list.columnWidth(c), int(1200 / tpp)) << "column " << c;
}

// A header click sorts by the clicked column: dates and times by the moment
// they show, so a regional dd.MM.yyyy date sorts right; other columns by
// their text, ignoring case.
struct SortCase {
    const char* name;
    const char* dateFormat;
    const char* timeFormat;
    int section;             // header section clicked (1 = first configured column)
    const char* ascending;   // expected TRIDCODE column after one click
    const char* descending;  // after the second
};
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class SortByHeader : public AlarmListViewTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortByHeader, ClicksSortAscendingDescendingThenKeepTheOrder)
{
    const SortCase& c = GetParam();
    s().AlarmDateFormat = c.dateFormat;
    s().AlarmTimeFormat = c.timeFormat;
    settings("[ListView_UnAcked]\r\nColumns=DATE,TIME,TRIDCODE,NUMBER\r\n[ListView_Acked]\r\nColumns=DATE\r\n");
    MainBox& w = window();
    // Arrival order: b, c, a, d.
    const struct { int fp; int y, m, d, hh; const char* id; } rows[] = {
        {1, 2024, 1, 2, 9, "b"}, {2, 2023, 12, 15, 23, "C"}, {3, 2024, 1, 10, 7, "a"}, {4, 2024, 1, 2, 18, "d"}};
    for (const auto& r : rows)
        alarm(r.fp, DateSerial(r.y, r.m, r.d) + TimeSerial(r.hh, 0, 0))->m_TranslatedIDCode = r.id;
    for (const auto& r : rows)
        alarmViews().ShowAlarmInList("", GetAlarmByKey("K" + std::to_string(r.fp)), false, true);
    AlarmListModel& list = *s().ListView_Unacked;
    ASSERT_EQ(column(list, 2), "b|C|a|d");

    clickHeader(*w.ListView_Unacked, c.section);
    EXPECT_EQ(column(list, 2), c.ascending);
    EXPECT_EQ(column(list, 3), "0001|0002|0003|0004");  // numbers follow the new order
    EXPECT_TRUE(w.ListView_Unacked->header()->isSortIndicatorShown());
    EXPECT_EQ(w.ListView_Unacked->header()->sortIndicatorSection(), c.section);
    EXPECT_EQ(w.ListView_Unacked->header()->sortIndicatorOrder(), Qt::AscendingOrder);

    clickHeader(*w.ListView_Unacked, c.section);
    EXPECT_EQ(column(list, 2), c.descending);
    EXPECT_EQ(w.ListView_Unacked->header()->sortIndicatorOrder(), Qt::DescendingOrder);

    clickHeader(*w.ListView_Unacked, c.section);
    EXPECT_EQ(column(list, 2), c.descending) << "unsorted keeps the present order";
    EXPECT_FALSE(w.ListView_Unacked->header()->isSortIndicatorShown());
}

INSTANTIATE_TEST_SUITE_P(
    AlarmLists, SortByHeader,
    ::testing::Values(
        SortCase{"RegionalDateSortsByMoment", "DD.MM.YYYY", "HH:NN:SS", 1, "C|b|d|a", "a|d|b|C"},
        SortCase{"TimeSortsByMomentAcrossDays", "DD.MM.YYYY", "HH:NN:SS", 2, "C|b|d|a", "a|d|b|C"},
        SortCase{"TwelveHourTimeSortsByMoment", "DD.MM.YYYY", "h:NN AM/PM", 2, "C|b|d|a", "a|d|b|C"},
        SortCase{"TextColumnIgnoresCase", "DD.MM.YYYY", "HH:NN:SS", 3, "a|b|C|d", "d|C|b|a"}),
    [](const ::testing::TestParamInfo<SortCase>& i) { return std::string(i.param.name); });

TEST_F(AlarmListViewTest, NewAlarmGoesToItsMomentWhileSortedByDate)
{
    s().AlarmDateFormat = "DD.MM.YYYY";
    settings("[ListView_UnAcked]\r\nColumns=DATE,TRIDCODE\r\n[ListView_Acked]\r\nColumns=DATE\r\n");
    MainBox& w = window();
    alarm(1, DateSerial(2024, 1, 2))->m_TranslatedIDCode = "jan2";
    alarm(2, DateSerial(2023, 12, 15))->m_TranslatedIDCode = "dec15";
    for (int fp : {1, 2})
        alarmViews().ShowAlarmInList("", GetAlarmByKey("K" + std::to_string(fp)), false, true);
    clickHeader(*w.ListView_Unacked, 1);
    alarm(3, DateSerial(2023, 12, 20))->m_TranslatedIDCode = "x";
    alarmViews().ShowAlarmInList("", GetAlarmByKey("K3"), false, true);
    // "20.12.2023" as text would sort after "02.01.2024".
    EXPECT_EQ(column(*s().ListView_Unacked, 1), "dec15|x|jan2");
}

TEST_F(AlarmListViewTest, NumberColumnAndFirstColumnDoNotSort)
{
    settings("[ListView_UnAcked]\r\nColumns=NUMBER,TRIDCODE\r\n[ListView_Acked]\r\nColumns=DATE\r\n");
    MainBox& w = window();
    for (int fp : {1, 2, 3})
        alarm(fp, DateSerial(2024, 1, fp))->m_TranslatedIDCode = std::string(1, char('d' - fp));
    for (int fp : {1, 2, 3})
        alarmViews().ShowAlarmInList("", GetAlarmByKey("K" + std::to_string(fp)), false, true);
    for (int section : {0, 1})
        clickHeader(*w.ListView_Unacked, section);
    EXPECT_EQ(column(*s().ListView_Unacked, 1), "c|b|a");
    EXPECT_FALSE(w.ListView_Unacked->header()->isSortIndicatorShown());
}

// The row colours as the list paints them: the colour state of each rule
// picks ColorState colours; a state outside 0..9 keeps the list's colours.
struct ColourCase {
    const char* name;
    int16_t rule;
    const char* prio;
    int16_t status;
    bool repeated;
    int expectedState;  // of the row shown first; -1 = the list's own colours
};
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

QColor backOf(int state) { return QColor(20 + 20 * state, 200 - 15 * state, 60 + 10 * state); }
QColor foreOf(int state) { return QColor(250 - 20 * state, 10 * state, 100); }

class RowColours : public AlarmListViewTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(RowColours, PaintedByTheRule)
{
    const ColourCase& c = GetParam();
    for (int n = 0; n < 10; ++n) {
        s().ColorStateBackColors[size_t(n)] = backOf(n).rgb() & 0xFFFFFF;
        s().ColorStateForeColors[size_t(n)] = foreOf(n).rgb() & 0xFFFFFF;
    }
    s().AlarmColorBehaviour = c.rule;
    settings("[ListView_UnAcked]\r\nColumns=TRIDCODE,TRPRIO\r\n[ListView_Acked]\r\nColumns=TRIDCODE,TRPRIO\r\n");
    auto a = alarm(1, DateSerial(2024, 1, 1), c.prio, c.status);
    a->m_Repeated = c.repeated ? -1 : 0;
    alarmViews().ShowAlarmInList("", a, false, true);
    MainBox& w = window();
    AlarmListView& list = *w.ListView_Unacked;
    list.selectionModel()->clear();
    list.setCurrentIndex({});

    EXPECT_EQ(s().ListView_Unacked->colourState(0), c.expectedState);
    const QModelIndex cell = list.model()->index(0, 1);
    const QRect r = list.visualRect(cell);
    const QImage painted = list.viewport()->grab().toImage();
    const QColor pixel = painted.pixelColor(r.right() - 2, r.center().y());
    const QColor expected = c.expectedState >= 0 ? backOf(c.expectedState) : list.palette().color(QPalette::Base);
    EXPECT_EQ(pixel.name(), expected.name());
    const QVariant fore = list.model()->data(cell, Qt::ForegroundRole);
    if (c.expectedState >= 0)
        EXPECT_EQ(fore.value<QColor>().name(), foreOf(c.expectedState).name());
    else
        EXPECT_FALSE(fore.isValid());
}

INSTANTIATE_TEST_SUITE_P(
    AlarmLists, RowColours,
    ::testing::Values(ColourCase{"NoRuleKeepsListColours", 0, "2", New, false, -1},
                      ColourCase{"ByPriorityTwo", 2, "2", New, false, 2},
                      ColourCase{"ByPriorityMinusOneKeepsListColours", 2, "-1", New, false, -1},
                      ColourCase{"ByPriorityTenKeepsListColours", 2, "10", New, false, -1},
                      ColourCase{"ByPriorityEmptyIsZero", 2, "", New, false, 0},
                      ColourCase{"ByPriorityRoundsHalfToEven", 2, "2.5", New, false, 2},
                      ColourCase{"ByIconRepeatedNewIsThree", 1, "1", New, true, 3},
                      ColourCase{"ByIconCommentedRepeatedIsFive", 1, "1", Commented, true, 5},
                      ColourCase{"ByIconResetIsTwo", 1, "1", Reset, false, 2},
                      ColourCase{"AlternateFirstRowIsEight", 3, "7", New, false, 8}),
    [](const ::testing::TestParamInfo<ColourCase>& i) { return std::string(i.param.name); });

TEST_F(AlarmListViewTest, AlternateColoursFollowDisplayPositionAfterSorting)
{
    s().AlarmColorBehaviour = 3;
    settings("[ListView_UnAcked]\r\nColumns=TRIDCODE\r\n[ListView_Acked]\r\nColumns=TRIDCODE\r\n");
    MainBox& w = window();
    for (int fp : {1, 2, 3})
        alarm(fp, DateSerial(2024, 1, fp))->m_TranslatedIDCode = std::string(1, char('d' - fp));
    for (int fp : {1, 2, 3})
        alarmViews().ShowAlarmInList("", GetAlarmByKey("K" + std::to_string(fp)), false, true);
    clickHeader(*w.ListView_Unacked, 1);
    AlarmListModel& list = *s().ListView_Unacked;
    EXPECT_EQ(column(list, 0), "a|b|c");
    EXPECT_EQ(list.colourState(0), 8);
    EXPECT_EQ(list.colourState(1), 9);
    EXPECT_EQ(list.colourState(2), 8);
}

TEST_F(AlarmListViewTest, RowIconsArePicturesOfTheFirstColumn)
{
    settings("[ListView_UnAcked]\r\nColumns=TRIDCODE\r\n[ListView_Acked]\r\nColumns=TRIDCODE\r\n");
    MainBox& w = window();
    alarm(1, DateSerial(2024, 1, 1));
    const QVariant icon = w.ListView_Unacked->model()->data(w.ListView_Unacked->model()->index(0, 0),
                                                             Qt::DecorationRole);
    ASSERT_TRUE(icon.canConvert<QIcon>());
    EXPECT_FALSE(icon.value<QIcon>().isNull());
    EXPECT_FALSE(w.ListView_Unacked->model()->data(w.ListView_Unacked->model()->index(0, 1), Qt::DecorationRole)
                     .isValid());
}

TEST_F(AlarmListViewTest, SelectionIsTheModelsInBothDirections)
{
    settings("[ListView_UnAcked]\r\nColumns=TRIDCODE\r\n[ListView_Acked]\r\nColumns=TRIDCODE\r\n");
    MainBox& w = window();
    for (int fp : {1, 2, 3})
        alarm(fp, DateSerial(2024, 1, fp));
    AlarmListView& view = *w.ListView_Unacked;
    AlarmListModel& list = *s().ListView_Unacked;
    // The operator's click selects the row in the model too.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(list.index(1, 1)).center());
    EXPECT_TRUE(list.isSelected(1));
    EXPECT_EQ(list.selectedCount(), 1);
    EXPECT_EQ(s().LastSelectedUnackedItem, "K2");
    // A new alarm with "always show the newest" clears the selection on
    // screen as well.
    s().AlwaysShowLastAlarm = true;
    alarm(4, DateSerial(2024, 1, 4));
    EXPECT_EQ(list.selectedCount(), 0);
    EXPECT_FALSE(view.selectionModel()->isRowSelected(1, {}));
}

} // namespace
} // namespace orvane::test
