// Removing rows from an alarm list: what the views see (the order, the
// texts, each key's row) stays right, and a removal costs the rows of its
// own block, not the length of the list: rows moved and places written
// are counted per row removed, wherever the rows stand and in whatever
// order they go.
#include "lists/AlarmListModel.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

std::string keyOf(int i) { return "K" + std::to_string(i); }

// Rows moved and places written for every row removed, at most: a block's
// rows twice (its rows behind the gap moved, its places written on to the
// row looked for), whatever the length of the list.
constexpr double kMostPerRemoval = 512;

// The list's rows against the rows it should hold: order, texts and
// look-ups by key.
void expectRows(const AlarmListModel& list, const std::vector<int>& expected)
{
    ASSERT_EQ(list.rows(), int(expected.size()));
    ASSERT_EQ(list.rowCount(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(list.key(int(i)), keyOf(expected[i])) << "row " << i;
        ASSERT_EQ(list.text(int(i)), "text " + std::to_string(expected[i])) << "row " << i;
        ASSERT_EQ(list.cell(int(i), 0), "cell " + std::to_string(expected[i])) << "row " << i;
    }
    for (size_t i = 0; i < expected.size(); i += 97)
        ASSERT_EQ(list.findRow(keyOf(expected[i])), int(i));
}

void fill(AlarmListModel& list, int rows)
{
    list.setColumns({KindIDCODE}, {"Id"});
    list.Reserve(size_t(rows));
    for (int i = 0; i < rows; ++i)
        list.addRow(keyOf(i), "text " + std::to_string(i), 1, {"cell " + std::to_string(i)});
}

// Which rows go, and how: by key one at a time (as the purge and trimming
// take them), by position, or as runs of positions at once.
enum class How { ByKey, ByPosition, AtOnce };
struct RemovalCase {
    const char* name;
    int rows;
    How how;
    // The rows to go, in the order they go.
    std::vector<int> (*chosen)(int rows);
};
void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class AlarmListRemovalTest : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(AlarmListRemovalTest, ARemovalCostsItsBlockAndTheRowsStayRight)
{
    const RemovalCase& c = GetParam();
    AlarmListModel list(0);
    fill(list, c.rows);
    const std::vector<int> going = c.chosen(c.rows);
    std::vector<bool> gone(size_t(c.rows), false);
    for (int i : going)
        gone[size_t(i)] = true;
    std::vector<int> kept;
    for (int i = 0; i < c.rows; ++i)
        if (!gone[size_t(i)])
            kept.push_back(i);

    const int64_t before = list.rowsMoved() + list.placesWritten();
    int signalled = 0;
    QObject::connect(&list, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) { signalled += last - first + 1; });
    switch (c.how) {
    case How::ByKey:
        for (int i : going)
            ASSERT_TRUE(list.removeRowByKey(keyOf(i)));
        break;
    case How::ByPosition:
        for (int i : going)
            list.removeRowAt(list.findRow(keyOf(i)));
        break;
    case How::AtOnce: {
        std::vector<int> positions;
        for (int i : going)
            positions.push_back(list.findRow(keyOf(i)));
        list.removeRowsAt(positions);
        break;
    }
    }
    const double perRemoval = double(list.rowsMoved() + list.placesWritten() - before) / double(going.size());

    EXPECT_EQ(signalled, int(going.size()));
    expectRows(list, kept);
    EXPECT_LE(perRemoval, kMostPerRemoval) << "rows moved and places written a removal";
    for (int i : going)
        EXPECT_EQ(list.findRow(keyOf(i)), -1);
}

std::vector<int> everyOtherDownTheList(int rows)
{
    std::vector<int> v;
    for (int i = 0; i < rows; i += 2)
        v.push_back(i);
    return v;
}
std::vector<int> everyTenthUpTheList(int rows)
{
    std::vector<int> v;
    for (int i = rows - 1; i >= 0; i -= 10)
        v.push_back(i);
    return v;
}
std::vector<int> aFifthInAnyOrder(int rows)
{
    std::vector<int> v;
    for (int i = 3; i < rows; i += 5)
        v.push_back(i);
    std::shuffle(v.begin(), v.end(), std::mt19937(7));
    return v;
}
std::vector<int> theOldestFirst(int rows)
{
    std::vector<int> v;
    for (int i = 0; i < rows * 3 / 4; ++i)
        v.push_back(i);
    return v;
}
std::vector<int> runsFromTheMiddle(int rows)
{
    std::vector<int> v;
    for (int i = rows / 4; i < rows * 3 / 4; ++i)
        if (i % 1000 < 300)
            v.push_back(i);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Removals, AlarmListRemovalTest,
    ::testing::Values(RemovalCase{"EveryOtherDownTheListByKey", 100000, How::ByKey, everyOtherDownTheList},
                      RemovalCase{"EveryTenthUpTheListByPosition", 100000, How::ByPosition, everyTenthUpTheList},
                      RemovalCase{"AFifthInAnyOrderByKey", 100000, How::ByKey, aFifthInAnyOrder},
                      RemovalCase{"TheOldestFirstByPosition", 100000, How::ByPosition, theOldestFirst},
                      RemovalCase{"ScatteredRowsAtOnce", 100000, How::AtOnce, aFifthInAnyOrder},
                      RemovalCase{"RunsFromTheMiddleAtOnce", 100000, How::AtOnce, runsFromTheMiddle}),
    [](const ::testing::TestParamInfo<RemovalCase>& i) { return std::string(i.param.name); });

// A sorted list takes new rows at their place in the order, block after
// block filling past its size and splitting, while rows go: the rows stay
// in the sorted order, each key finds its row, and Qt's own model checker
// finds nothing wrong with what the model tells the views.
TEST(AlarmListSortedTest, RowsInsertedAtTheirPlaceAndRemovedStayInOrder)
{
    AlarmListModel list(0);
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.setColumns({KindIDCODE}, {"Id"});
    list.setSort(0, AlarmListModel::SortOrder::Ascending);
    std::mt19937 random(11);
    std::vector<std::pair<std::string, int>> expected;  // (text, key number), sorted
    for (int i = 0; i < 1200; ++i) {
        const std::string text = "t" + std::to_string(random() % 500);
        const int at = list.addRow(keyOf(i), text);
        const auto place = std::upper_bound(expected.begin(), expected.end(), text,
                                            [](const std::string& t, const auto& e) { return t < e.first; });
        ASSERT_EQ(at, int(place - expected.begin())) << "row " << i;
        expected.insert(place, {text, i});
        if (i % 3 == 2) {
            const size_t goes = random() % expected.size();
            list.removeRowByKey(keyOf(expected[goes].second));
            expected.erase(expected.begin() + std::ptrdiff_t(goes));
        }
    }
    ASSERT_EQ(list.rows(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(list.key(int(i)), keyOf(expected[i].second)) << "row " << i;
        ASSERT_EQ(list.findRow(keyOf(expected[i].second)), int(i));
        ASSERT_EQ(list.index(int(i), 0).data(AlarmListModel::KeyRole).toString().toStdString(),
                  keyOf(expected[i].second));
    }
}

} // namespace
} // namespace orvane::test
