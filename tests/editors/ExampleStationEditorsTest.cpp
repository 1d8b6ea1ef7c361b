// Each editor opened through its opener on the example station, with the
// station's language file and shipped templates. Run on a desktop
// (xvfb-run, QT_QPA_PLATFORM=xcb) with ORVANE_SCREENSHOTS naming a folder,
// each step leaves there a picture of the screen (as the detail windows'
// tests do).
#include "editors/CodeEntryForm.h"
#include "editors/SettingsEditor.h"
#include "editors/TextFileEditor.h"
#include "editors/TranslationTableEditor.h"
#include "editors/common/EditorsFixture.h"
#include "editors/common/ExampleStation.h"
#include "foundation/Language.h"
#include "windows/WindowsFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeView>
#include <QTreeWidget>

namespace orvane::test {
namespace {

// Opens the three editors on a copy of the example station and compares window titles, status
// texts and field contents with what the station's files hold. SetUp copies the station, adds one
// information text, sets the program path and then loads the language file. If a fatal check fails
// there, the test body does not run. Each test opens its window through the opener, fetches it
// from the editors' shared state and reads the widgets by object name.
class ExampleStationEditorsTest : public EditorsFixture {
protected:
    void SetUp() override
    {
        CopyExampleStation(dir);
        dir.write("Information/Alarmpanels/1234/E130.TXT",
                  "Bank branch, Main Street 12\r\nBurglary: call the branch manager first, 0123 456 789.\r\n"
                  "Keys at the security company, box 14.\r\n");
        st->ProgramPath = sourceDir() + "resources/";
        ASSERT_TRUE(LoadLanguageFile());
    }
};

TEST_F(ExampleStationEditorsTest, SettingsEditorShowsTheMainSettings)
{
    OpenSetupEditor();
    SettingsEditor* setup = SetupWindow();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->windowTitle(), "Settings");
    EXPECT_EQ(setup->model().iniFileName(), "Orvane");
    auto* level = setup->findChild<QComboBox*>("Combo_Level");
    level->setCurrentIndex(1);
    // QComboBox sends activated only when a user picks an entry, so after setCurrentIndex the
    // signal is sent by hand.
    emit level->activated(1);
    setup->findChild<QPushButton*>("Command_Expand")->click();
    // The node is looked up by name and its Key then leads to the tree item. The result is -1 if
    // no node has the name, and the check below stops the test before that is used as an index.
    const int node = [&] {
        for (size_t i = 0; i < setup->model().nodes().size(); ++i)
            if (setup->model().node(int(i)).Name == "AlarmDateFormat")
                return int(i);
        return -1;
    }();
    ASSERT_GE(node, 0);
    QTreeWidgetItem* item = setup->itemOf(setup->model().node(node).Key);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0), "AlarmDateFormat = YYYY-MM-DD");
    setup->tree()->setCurrentItem(item);
    // The condition never comes true, so this is a plain wait before the tree is scrolled.
    pumpUntil([] { return false; }, 50);
    setup->tree()->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    setup->tree()->horizontalScrollBar()->setValue(0);
    EXPECT_FALSE(setup->findChild<QComboBox*>("Combo_Setting")->isHidden());
    EXPECT_NE(setup->findChild<QPlainTextEdit*>("Text_Description")->toPlainText().indexOf("Date format"), -1);
    screenshotIfAsked(*setup, "settings-editor");
}

TEST_F(ExampleStationEditorsTest, TableEditorAndEntryFormShowTheObjects)
{
    OpenTranslationTableEditor("Alarmpanels", 0);
    ASSERT_EQ(OpenTranslationEditors().size(), 1u);
    TranslationTableEditor* e = OpenTranslationEditors().front();
    EXPECT_EQ(e->windowTitle(), "Translation table Alarmpanels.IdCode");
    EXPECT_EQ(e->model()->rowCount(), 3);
    EXPECT_EQ(e->findChild<QLabel*>("StatusBar_Panel1")->text(), "ID code length: 4");
    // Rows count from 0, so this is the second of the three records, the one the entry form shows
    // below.
    e->selectRow(1);
    screenshotIfAsked(*e, "translation-table-editor");
    // The handler is set up before the edit click because its checks have to run while the form is
    // open.
    onModal<CodeEntryForm>([](CodeEntryForm& f) {
        EXPECT_EQ(f.windowTitle(), "Edit");
        EXPECT_EQ(f.box(2)->text(), "Warehouse north gate");
        // A semicolon separates the fields of a record, so a name that holds one must keep OK
        // disabled.
        f.box(2)->setText("Warehouse north gate; loading bay");
        EXPECT_FALSE(f.okButton()->isEnabled());
        screenshotIfAsked(f, "translation-entry-form");
    });
    e->Command_Edit_Click();
}

TEST_F(ExampleStationEditorsTest, TextFileEditorShowsTheInformationText)
{
    OpenTextFileEditor("Information\\Alarmpanels\\1234\\E130.TXT");
    ASSERT_EQ(OpenTextFileEditors().size(), 1u);
    TextFileEditor* e = OpenTextFileEditors().front();
    EXPECT_EQ(e->findChild<QPushButton*>("Command_Save")->text(), "Save");
    EXPECT_TRUE(e->textBox()->toPlainText().startsWith("Bank branch"));
    screenshotIfAsked(*e, "text-file-editor");
}

} // namespace
} // namespace orvane::test
