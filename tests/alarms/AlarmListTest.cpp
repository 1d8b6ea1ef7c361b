// The two alarm lists: rows keyed by file number, icons and cells, the
// NUMBER column, column set-up from the settings and sorting by a header.
#include "ProcessingFixture.h"

#include "alarms/AlarmViews.h"

#include <random>

namespace orvane::test {
namespace {

// Checks that alarms handed to the views end up as the right rows, cells and icons of the
// unacknowledged and acknowledged lists. A test usually sets options and columns first, builds
// alarms with alarm(), passes them on with show() and then reads the list models back. Column
// numbers differ by caller: cell() counts the configured columns from 0, headerData() and
// sortColumn() count them from 1, and SortListViewByColumn() counts them from 2, because the fixed
// first column comes before them.
class AlarmListTest : public ProcessingFixture {
public:
    // The alarm also goes into the station's AlarmCollection, so a test can look it up by key
    // without having shown it. The fixed time stamp is what the date and time cells are compared
    // with.
    std::shared_ptr<cAlarm> alarm(int32_t filePointer, int16_t status = New)
    {
        auto a = std::make_shared<cAlarm>();
        a->m_FilePointer = filePointer;
        a->m_Status = status;
        a->m_TimeStamp = DateSerial(2024, 3, 15) + TimeSerial(9, 30, 0);
        a->m_TranslatedIDCode = "Object " + std::to_string(filePointer);
        s().AlarmCollection.push_back(a);
        return a;
    }
    void show(const std::shared_ptr<cAlarm>& a, bool isNew = true, bool useStored = false)
    {
        alarmViews().ShowAlarmInList("", a, isNew, useStored);
    }
};

TEST_F(AlarmListTest, RowKeyedByFileNumberAndReusedByKey)
{
    columns("STATUS,TRIDCODE");
    auto a = alarm(1234567);
    show(a);
    ASSERT_EQ(unacked().rows(), 1);
    EXPECT_EQ(unacked().key(0), "K1234567");
    EXPECT_EQ(unacked().icon(0), 1);
    EXPECT_EQ(a->m_ListItem, "K1234567");

    // With m_ListItem cleared, the alarm no longer says which row is its own, so the second call
    // has to find the row by the key made from the file number. It must also fill m_ListItem
    // again.
    a->m_ListItem.clear();
    a->m_TranslatedIDCode = "Renamed";
    show(a, false, false);
    ASSERT_EQ(unacked().rows(), 1);  // the existing row of that key, not a second one
    EXPECT_EQ(unacked().cell(0, 1), "Renamed");
    EXPECT_EQ(a->m_ListItem, "K1234567");
}

TEST_F(AlarmListTest, IconByStatusAndRepeat)
{
    // The first index is the status and the second tells whether the alarm is a repeat. Status 0
    // gives icon 1, or 4 when repeated; statuses 4 and 5 have the same icon either way.
    const int expected[6][2] = {{1, 4}, {7, 6}, {5, 9}, {8, 10}, {3, 3}, {2, 2}};
    for (int16_t status = 0; status <= 5; ++status)
        for (int rep = 0; rep < 2; ++rep)
            EXPECT_EQ(AlarmRowIcon(status, rep != 0), expected[status][rep]) << status << "/" << rep;
}

TEST_F(AlarmListTest, DeletedAlarmGetsNoRowAndClosedGoesToAcked)
{
    // The deleted alarm must be missing from both lists: the single acknowledged row has icon 2,
    // which the table above gives only for status 5.
    show(alarm(1, Deleted));
    show(alarm(2, Closed));
    EXPECT_EQ(unacked().rows(), 0);
    ASSERT_EQ(acked().rows(), 1);
    EXPECT_EQ(acked().icon(0), 2);
}

TEST_F(AlarmListTest, StatusAsNumberInTheFirstColumn)
{
    show(alarm(1, WaitingForReset));
    EXPECT_EQ(unacked().text(0), "");
    // The option is turned on between the two alarms, so row 0 shows the empty default and row 1
    // the number, 4 for Reset.
    s().ViewStatusAsNumber = true;
    show(alarm(2, Reset));
    EXPECT_EQ(unacked().text(1), "4");
}

TEST_F(AlarmListTest, CellsOfDatesNumbersAndFlags)
{
    // The width pads NUMBER and ALARMID with zeros but cuts nothing off: 12 becomes 0012, while
    // 123456 keeps its six digits.
    s().WidthForNumber = 4;
    columns("NUMBER,ALARMID,DATE,TIME,ACKDATE,ACKTIME,ACKDATETIME,DATETIME,SENTTONIMBUS,REPEATED,NIMBUSSTATUS");
    // Six filler rows put the alarms under test at rows 6 and 7, so NUMBER, which counts from 1,
    // reads 0007 for row 6.
    for (int i = 1; i <= 6; ++i)
        show(alarm(i));
    auto a = alarm(7, Reset);
    a->m_AlarmId = 123456;
    // Both flags are stored as -1 but shown differently: REPEATED prints the raw -1, SENTTONIMBUS
    // prints 1.
    a->m_Repeated = -1;
    a->m_SentToNimbus = -1;
    auto b = alarm(8);
    b->m_AlarmId = 12;
    b->m_TimeStamp = 0;
    show(a);
    show(b);
    EXPECT_EQ(unacked().cell(6, 0), "0007");
    EXPECT_EQ(unacked().cell(6, 1), "123456");
    EXPECT_EQ(unacked().cell(7, 1), "0012");
    EXPECT_EQ(unacked().cell(6, 2), "2024-03-15");
    EXPECT_EQ(unacked().cell(6, 3), "09:30:00");
    EXPECT_EQ(unacked().cell(6, 4), "");
    EXPECT_EQ(unacked().cell(6, 5), "");
    EXPECT_EQ(unacked().cell(6, 6), "");
    EXPECT_EQ(unacked().cell(6, 7), "2024-03-15 09:30:00");
    EXPECT_EQ(unacked().cell(7, 2), "");  // time stamp 0: unset
    EXPECT_EQ(unacked().cell(7, 7), "");
    EXPECT_EQ(unacked().cell(6, 8), "1");
    EXPECT_EQ(unacked().cell(6, 9), "-1");
    EXPECT_EQ(unacked().cell(6, 10), "0");  // status 4 is no longer active
    EXPECT_EQ(unacked().cell(7, 10), "1");
}

TEST_F(AlarmListTest, AlwaysShowLastClearsSelectionAndScrolls)
{
    std::vector<int> scrolledUnacked, scrolledAcked;
    QObject::connect(&unacked(), &AlarmListModel::scrollToRowRequested, [&](int r) { scrolledUnacked.push_back(r); });
    QObject::connect(&acked(), &AlarmListModel::scrollToRowRequested, [&](int r) { scrolledAcked.push_back(r); });
    show(alarm(1));
    unacked().setSelected(0, true);
    show(alarm(2));
    EXPECT_TRUE(unacked().isSelected(0));  // off: nothing happens
    EXPECT_TRUE(scrolledUnacked.empty());

    // Only alarms shown from here on are affected. The third alarm lands in row 2, so the one
    // scroll request carries 2 and the earlier selection of row 0 is gone.
    s().AlwaysShowLastAlarm = true;
    show(alarm(3));
    EXPECT_EQ(unacked().selectedCount(), 0);
    EXPECT_EQ(scrolledUnacked, std::vector<int>{2});
    // A row added directly to the model asks for no scrolling, so the closed alarm, arriving at
    // row 1, accounts for the only request.
    acked().addRow("K99");
    acked().setSelected(0, true);
    show(alarm(4, Closed));
    EXPECT_TRUE(acked().isSelected(0));  // the acknowledged list only scrolls
    EXPECT_EQ(scrolledAcked, std::vector<int>{1});
}

TEST_F(AlarmListTest, GetAlarmByKeyReadsTheNumber)
{
    auto a = alarm(42);
    // The first character is skipped and the rest is read as a number, so zero padding and a
    // different letter still lead to file number 42.
    EXPECT_EQ(GetAlarmByKey("K0000042"), a);
    EXPECT_EQ(GetAlarmByKey("K42"), a);
    EXPECT_EQ(GetAlarmByKey("X42"), a);
    EXPECT_EQ(GetAlarmByKey("K43"), nullptr);
}

TEST_F(AlarmListTest, ColumnSetUpFromSettings)
{
    // Names match in any letter case, and an unknown or empty name ends the list, so DATE,FOO,TIME
    // keeps just DATE. prioColumn counts from 1: it is TRPRIO's place when that column is present,
    // else PRIO's, else -1.
    struct Row {
        const char* value;
        std::vector<int16_t> kinds;
        int16_t prioColumn;
        bool number;
    } rows[] = {
        {"date,Time,TRPRIO,NUMBER", {2, 3, 13, 29}, 3, true},
        {"PRIO,TRPRIO", {7, 13}, 2, false},
        {"PRIO,IDCODE", {7, 8}, 1, false},
        {"DATE,FOO,TIME", {2}, -1, false},
        {"DATE,,TIME", {2}, -1, false},
        {"", {}, -1, false},
    };
    for (const Row& r : rows) {
        dir.write("Settings/Orvane.INI", std::string("[ListView_UnAcked]\r\nColumns=") + r.value + "\r\n");
        // Cleared for each row so that a true left by an earlier setting cannot pass for the
        // result of this one. The priority column is not cleared, so the set-up itself has to
        // write -1 when there is none.
        s().HasNumberColumn = false;
        SetupAlarmListColumns(unacked(), "ListView_UnAcked");
        EXPECT_EQ(unacked().columnKinds(), r.kinds) << r.value;
        EXPECT_EQ(s().TrPrioColumnUnacked, r.prioColumn) << r.value;
        EXPECT_EQ(s().HasNumberColumn, r.number) << r.value;
    }
    dir.write("Settings/Orvane.INI", "[ListView_UnAcked]\r\nColumns=date,Time,TRPRIO,NUMBER,LINECARDNUMBER,URL\r\n");
    SetupAlarmListColumns(unacked(), "ListView_UnAcked");
    // Language text numbers in the order of the Columns entry. For the first four, the number is
    // 910 plus the column kind listed above, as in 29 and 939 for NUMBER.
    const int captions[] = {912, 913, 923, 939, 980, 989};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(unacked().headerData(c + 1, Qt::Horizontal).toString().toStdString(), lang(captions[c]));
}

TEST_F(AlarmListTest, RenumberingTouchesOnlyTheRowsThatMoved)
{
    s().WidthForNumber = 3;
    columns("TRIDCODE,NUMBER");
    std::vector<std::pair<int, int>> changed;  // first, last row of NUMBER updates
    QObject::connect(&unacked(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b) {
                         // NUMBER is model column 2 here, and a change counts when its column
                         // range includes that column, even if the range is wider.
                         if (a.column() <= 2 && b.column() >= 2)
                             changed.emplace_back(a.row(), b.row());
                     });
    std::vector<std::shared_ptr<cAlarm>> alarms;
    for (int i = 1; i <= 50; ++i) {
        alarms.push_back(alarm(i));
        show(alarms.back());
    }
    // Showing the alarms may itself have reported changes; only those from renumbering are of
    // interest.
    changed.clear();
    alarmViews().RenumberAlarmLists();
    EXPECT_TRUE(changed.empty());  // rows only appended: every number already right
    EXPECT_EQ(unacked().cell(49, 1), "050");

    // K11 moves up to row 9 and its cell reads 010 even before RenumberAlarmLists() runs. That
    // call must then report the moved rows, 9 to 48 of the 49 left, as one range and leave rows 0
    // to 8 out.
    unacked().removeRowByKey("K10");
    EXPECT_EQ(unacked().cell(9, 1), "010");
    EXPECT_EQ(unacked().key(9), "K11");
    alarmViews().RenumberAlarmLists();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], std::make_pair(9, 48));
    EXPECT_EQ(unacked().findRow("K50"), 48);
    EXPECT_EQ(unacked().findRow("K9"), 8);
    EXPECT_EQ(unacked().findRow("K10"), -1);
}

// Row positions come from a cache that removals from the top shift as a
// whole; after any mix of appends, removals (top, middle, end), sorting and
// look-ups every key must still be found where a scan from the top finds it.
TEST_F(AlarmListTest, PositionsFollowEveryRemovalAndInsertion)
{
    columns("TRIDCODE,NUMBER");
    AlarmListModel& list = unacked();
    // The fixed seed repeats the same sequence in each run, so a failing step can be reproduced.
    std::mt19937 rng(5);
    int next = 1;
    for (int step = 0; step < 2000; ++step) {
        const int what = int(rng() % 10);
        // An empty list forces an append, which also keeps the removals below from working on no
        // rows and the modulo from dividing by zero.
        if (what < 4 || list.rows() == 0) {
            auto a = alarm(next++);
            // Random texts make a sort really move rows, and with 1000 possible values duplicates
            // can occur.
            a->m_TranslatedIDCode = std::to_string(rng() % 1000);
            show(a);
        } else if (what < 7) {
            list.removeRowAt(0);
        } else if (what < 9) {
            list.removeRowAt(int(rng() % uint32_t(list.rows())));
        } else if (step % 50 == 9) {
            // Repeated sorts of the same column go through ascending, descending and unsorted, so
            // later alarms may be inserted in the middle as well as at the end.
            SortListViewByColumn(list, 2);
        }
        // Ask in an order that leaves some positions unasked, as callers do.
        for (int r = list.rows() - 1; r >= 0; r -= 1 + int(rng() % 3))
            ASSERT_EQ(list.findRow(list.key(r)), r) << "step " << step;
    }
}

TEST_F(AlarmListTest, NoNumberColumnNoRenumbering)
{
    columns("TRIDCODE");
    int changes = 0;
    QObject::connect(&unacked(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
    for (int i = 1; i <= 5; ++i)
        show(alarm(i));
    unacked().removeRowAt(0);
    // The removal may report changes of its own, so counting starts after it.
    changes = 0;
    alarmViews().RenumberAlarmLists();
    RenumberListView(unacked(), 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(AlarmListTest, HeaderClicksSortAscendingDescendingThenNot)
{
    columns("TRIDCODE,NUMBER,TIME");
    // The capital C tells the comparison apart: ignoring case gives abCd, while comparing
    // character codes would put C first.
    const char* names[] = {"b", "C", "a", "d"};
    int fp = 1;
    for (const char* n : names) {
        auto a = alarm(fp++);
        a->m_TranslatedIDCode = n;
        show(a);
    }
    auto order = [&] {
        std::string o;
        for (int r = 0; r < unacked().rows(); ++r)
            o += unacked().cell(r, 0);
        return o;
    };
    using Order = AlarmListModel::SortOrder;
    SortListViewByColumn(unacked(), 2);  // TRIDCODE
    EXPECT_EQ(order(), "abCd");
    EXPECT_EQ(unacked().sortOrder(), Order::Ascending);
    EXPECT_EQ(unacked().cell(0, 1), "0001");  // numbers follow the new order
    SortListViewByColumn(unacked(), 2);
    EXPECT_EQ(order(), "dCba");
    SortListViewByColumn(unacked(), 2);
    EXPECT_EQ(unacked().sortOrder(), Order::None);
    EXPECT_EQ(order(), "dCba");  // unsorted keeps the present order
    SortListViewByColumn(unacked(), 2);
    EXPECT_EQ(order(), "abCd");

    // NUMBER column and the fixed first column do nothing.
    SortListViewByColumn(unacked(), 3);
    // Neither call may disturb the sort in force, which stays ascending on TRIDCODE, column 1 in
    // the model's own count.
    SortListViewByColumn(unacked(), 1);
    EXPECT_EQ(unacked().sortOrder(), Order::Ascending);
    EXPECT_EQ(unacked().sortColumn(), 1);

    // While sorted, a new row goes to its place.
    auto e = alarm(fp++);
    e->m_TranslatedIDCode = "bb";
    show(e);
    EXPECT_EQ(order(), "abbbCd");
    // The joined text would read the same with bb before b, so the row of the new key is checked
    // too. K3, the alarm named a, must still be found at the top.
    EXPECT_EQ(unacked().findRow(AlarmRowKey(*e)), 2);
    EXPECT_EQ(unacked().findRow("K3"), 0);
}

} // namespace
} // namespace orvane::test
