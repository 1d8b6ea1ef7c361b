// The sort picture of every list of the main window that sorts by a header
// click, as the header draws it whatever the style: a triangle pointing up
// once the list is sorted ascending, pointing down once descending, none once
// a third click leaves it unsorted.
#include "TranslationPanelFixture.h"

#include "common/SortPictureShown.h"
#include "mainwindow/ListViews.h"
#include "mainwindow/SysLogBox.h"

#include <QTest>

#include <functional>
#include <ostream>

namespace orvane::test {
namespace {

struct SortPictureCase {
    const char* name;
    const char* style;
    int tab;  // the tab that shows the list, -1 for the floating window's
    std::function<QTreeView*(MainBox&)> list;
};
void PrintTo(const SortPictureCase& c, std::ostream* os) { *os << c.name; }

class SortPicture : public TranslationPanelFixture, public ::testing::WithParamInterface<SortPictureCase> {};

TEST_P(SortPicture, PointsUpForAscendingAndDownForDescending)
{
    const SortPictureCase& c = GetParam();
    const std::string widths = "Column1=1500\r\nColumn2=1500\r\nColumn3=1500\r\n";
    settings("[General]\r\nLanguage=001\r\n[ListView_UnAcked]\r\nColumns=DATE,TIME,TRIDCODE\r\n" + widths +
             "[ListView_Acked]\r\nColumns=ACKDATE,ACKTIME,TRIDCODE\r\n" + widths);
    s().FloatingSysLogWindow = c.tab < 0;
    MainBox& w = start();
    clickNode(w, objectsNode());
    if (c.tab < 0) {
        w.LoadFloatingWindows();
        w.sysLogBox()->show();
    } else {
        w.SSTab->setCurrentIndex(c.tab);
    }
    QApplication::processEvents();
    QTreeView* list = c.list(w);
    ASSERT_NE(list, nullptr);
    QHeaderView& header = *list->header();
    const HeaderDrawnBy drawn(header, c.style);
    ASSERT_TRUE(drawn.StyleFound()) << c.style;
    ASSERT_GE(header.count(), 3);

    // Section 1 is sorted by no list before the first click (the type codes
    // are sorted by section 0 after their fill).
    const auto click = [&header] {
        const int x = header.sectionViewportPosition(1) + header.sectionSize(1) / 2;
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, QPoint(x, header.height() / 2));
    };
    const Shown expected[] = {Shown::Up, Shown::Down, Shown::Nothing, Shown::Up};
    for (size_t n = 0; n < std::size(expected); ++n) {
        click();
        const std::vector<Shown> shown = SortPicturesShown(header);
        ASSERT_EQ(shown.size(), size_t(header.count()));
        EXPECT_EQ(shown[1], expected[n]) << "after click " << n + 1;
        for (size_t section = 0; section < shown.size(); ++section) {
            if (section != 1) {
                EXPECT_EQ(shown[section], Shown::Nothing) << "section " << section << " after click " << n + 1;
            }
        }
    }
}

QTreeView* unacked(MainBox& w) { return w.ListView_Unacked; }
QTreeView* acked(MainBox& w) { return w.ListView_Acked; }
QTreeView* sysLog(MainBox& w) { return w.ListView_SysLog; }
QTreeView* floatingSysLog(MainBox& w) { return w.sysLogBox() ? w.sysLogBox()->ListView_SysLog : nullptr; }
QTreeView* objects(MainBox& w) { return w.ListView_IDCodes; }
QTreeView* typeCodes(MainBox& w) { return w.ListView_Types; }

INSTANTIATE_TEST_SUITE_P(
    MainWindowLists, SortPicture,
    ::testing::Values(SortPictureCase{"UnacknowledgedAlarmsFusion", "Fusion", MainBox::TabUnacked, unacked},
                      SortPictureCase{"UnacknowledgedAlarmsWindows", "Windows", MainBox::TabUnacked, unacked},
                      SortPictureCase{"AcknowledgedAlarmsWindows", "Windows", MainBox::TabAcked, acked},
                      SortPictureCase{"SystemLogFusion", "Fusion", MainBox::TabSysLog, sysLog},
                      SortPictureCase{"FloatingSystemLogWindows", "Windows", -1, floatingSysLog},
                      SortPictureCase{"ObjectsWindows", "Windows", MainBox::TabIDCodes, objects},
                      SortPictureCase{"TypeCodesFusion", "Fusion", MainBox::TabTypes, typeCodes}),
    [](const ::testing::TestParamInfo<SortPictureCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
