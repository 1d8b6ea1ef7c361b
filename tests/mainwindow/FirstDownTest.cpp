// The first Down in a list whose current row is not selected (the list was
// just filled, or given the focus) selects that row, not the one below it:
// the object list of the translation panel and the table editor's list.
#include "TranslationPanelFixture.h"

#include "editors/common/ScriptedDialogs.h"
#include "editors/Openers.h"
#include "editors/TranslationTableEditor.h"

#include <ostream>

namespace orvane::test {
namespace {

struct FirstDownCase {
    const char* name;
};
void PrintTo(const FirstDownCase& c, std::ostream* os) { *os << c.name; }

class FirstDown : public TranslationPanelFixture, public ::testing::WithParamInterface<FirstDownCase> {
public:
    void TearDown() override
    {
        CloseAllEditors();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TranslationPanelFixture::TearDown();
    }

    // The list of the case, shown and active, with the focus, its current
    // row not selected; the text of each row's first cell.
    QTreeView* list(const std::string& name)
    {
        if (name == "ObjectList") {
            MainBox& w = start();
            clickNode(w, objectsNode());
            w.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
            return w.ListView_IDCodes;
        }
        OpenTranslationTableEditor("Objects", 0);
        TranslationTableEditor* e = OpenTranslationEditors().back();
        e->show();
        e->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(e));
        return e->list();
    }

    ScopedDialogs dialogs;
};

TEST_P(FirstDown, SelectsTheCurrentRowThatIsNotSelected)
{
    QTreeView* view = list(GetParam().name);
    ASSERT_NE(view, nullptr);
    ASSERT_GE(view->model()->rowCount(), 3);
    view->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    if (!view->currentIndex().isValid())
        view->selectionModel()->setCurrentIndex(view->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    ASSERT_EQ(view->currentIndex().row(), 0);
    ASSERT_FALSE(view->selectionModel()->hasSelection()) << "the current row is not selected";

    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), 0) << "the first Down stays on the current row";
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().row(), 0) << "and selects it";
    // The next Down goes on as usual.
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), 1);
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows().front().row(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lists, FirstDown, ::testing::Values(FirstDownCase{"ObjectList"}, FirstDownCase{"TableEditor"}),
                         [](const ::testing::TestParamInfo<FirstDownCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
