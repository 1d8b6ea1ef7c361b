// The table editor window and its entry form, offscreen: editing, adding,
// copying and deleting records, sorting, saving, the file-time question and
// the rules for a network client.
#include "editors/CodeEntryForm.h"
#include "editors/TranslationTableEditor.h"
#include "editors/common/EditorsFixture.h"
#include "editors/common/FakeServerFiles.h"
#include "common/SortPictureShown.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <QCheckBox>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

namespace orvane::test {
namespace {

// Works on small tables through the table editor and its modal entry form, and checks the model's
// rows, the saved file and the editors' shared state. A test selects a row, registers a handler
// for the form and then calls the edit, add or copy handler, so that its steps run while the form
// is open. Changes stay in the model until the save handler writes them to the local file or, for
// a network client, to the server. The three records are not in code order, which makes sorting
// visible.
const std::string kBank = "; Objects of the bank\r\n"
                          "FORMAT=1,4,5,1,6,2\r\n"
                          "1234;Bank branch;15;Bank\\Hall.bmp/120/80;;;C7;1;0;;;\r\n"
                          "1300;Shop;;;;;;1;1;;;extra;\r\n"
                          "1250;Kiosk;;;;;;0;0;;;\r\n";

class TranslationTableEditorTest : public EditorsFixture {
protected:
    void SetUp() override
    {
        dir.write("Settings/Bank.IDCode", kBank);
        dir.write("Settings/Bank.TypeCode", "E130;3;Burglary;R130;\r\n");
        // With this set the form shows its map fields. A test that clears it must do so before the
        // form opens.
        st->AutoViewMapKeyPresent = true;
    }
    // Returns the last editor in the list, which is the new one after a real opening. Null means
    // that no editor is open at all, so a refused opening shows only if none was open before.
    TranslationTableEditor* open(const std::string& name, int16_t kind)
    {
        OpenTranslationTableEditor(name, kind);
        const auto open = OpenTranslationEditors();
        return open.empty() ? nullptr : open.back();
    }
    // Columns follow the entry form's boxes, not the order in the file. The code is 0 and the
    // object's name is 2, though the name is the second field of the line. The at() call throws if
    // the column does not exist.
    std::string cell(TranslationTableEditor* e, int row, int column)
    {
        return e->model()->record(row).Cells.at(size_t(column));
    }
};

TEST_F(TranslationTableEditorTest, EditAddCopyAndDeleteThroughTheEntryFormSortAndSave)
{
    TranslationTableEditor* e = open("Bank", 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->windowTitle(), "Invalid Text (1700) Bank.IdCode");
    ASSERT_EQ(e->model()->rowCount(), 3);
    auto* edit = e->findChild<QPushButton*>("Command_Edit");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(e->saveButton()->isEnabled());

    e->selectRow(0);
    EXPECT_TRUE(edit->isEnabled());
    onModal<CodeEntryForm>([](CodeEntryForm& f) {
        EXPECT_EQ(f.box(0)->text(), "1234");
        // The file's field is "Bank\Hall.bmp/120/80", and this box gets the part before the first
        // slash.
        EXPECT_EQ(f.box(4)->text(), "Bank\\Hall.bmp");
        f.box(2)->setText("Bank HQ");
        f.okButton()->click();
    });
    e->Command_Edit_Click();
    EXPECT_EQ(cell(e, 0, 2), "Bank HQ");
    EXPECT_TRUE(e->m_HasChanged);
    EXPECT_TRUE(e->saveButton()->isEnabled());

    onModal<CodeEntryForm>([](CodeEntryForm& f) {
        EXPECT_FALSE(f.okButton()->isEnabled()) << "no code yet";
        f.box(0)->setText("1400");
        f.box(2)->setText("Depot");
        f.findChild<QCheckBox*>("Check_MatchCLID")->setChecked(true);
        f.okButton()->click();
    });
    e->Command_Add_Click();
    ASSERT_EQ(e->model()->rowCount(), 4);
    // A new record goes to the end of the list and is selected, here as row 3 of four.
    EXPECT_EQ(e->selectedRow(), 3);

    e->selectRow(1);
    onModal<CodeEntryForm>([](CodeEntryForm& f) {
        EXPECT_EQ(f.box(2)->text(), "Shop");
        f.box(0)->setText("1301");
        f.okButton()->click();
    });
    e->Command_Copy_Click();
    ASSERT_EQ(e->model()->rowCount(), 5);

    // The codes are now 1234, 1300, 1250, 1400 and 1301. When row 2 goes, 1400 moves up into its
    // place.
    e->selectRow(2);  // the kiosk
    e->Command_Delete_Click();
    EXPECT_EQ(e->selectedRow(), 2) << "the row that followed is selected";
    EXPECT_EQ(cell(e, 2, 0), "1400");

    // Records are saved in the order shown, so this sort by code decides the order in the file.
    emit e->list()->header()->sectionClicked(0);
    EXPECT_TRUE(e->list()->header()->isSortIndicatorShown());
    e->Command_Save_Click();
    // The comment and FORMAT lines stay on top, and the records follow between two empty lines.
    // The field "extra" of the shop, which the form is not used to change, survives both in the
    // record and in its copy.
    EXPECT_EQ(dir.read("Settings/Bank.IDCode"), "; Objects of the bank\r\n"
                                                "FORMAT=1,4,5,1,6,2\r\n"
                                                "\r\n"
                                                "1234;Bank HQ;15;Bank\\Hall.bmp/120/80;;;C7;1;0;;;\r\n"
                                                "1300;Shop;;;;;;1;1;;;extra;\r\n"
                                                "1301;Shop;;;;;;1;1;;;extra;\r\n"
                                                "1400;Depot;;;;;;1;0;;;\r\n"
                                                "\r\n");
    EXPECT_TRUE(OpenTranslationEditors().empty()) << "a saved table closes its window";
    EXPECT_TRUE(dialogs->errors.isEmpty());
}

// The file's path in the status bar: longer than its place, it is cut in
// the middle and the whole path is its tooltip; it never widens the window.
TEST_F(TranslationTableEditorTest, TheStatusBarsPathIsCutInTheMiddleWithTheWholePathAsTooltip)
{
    // A data folder deep down a long path.
    const std::string data = dir.path() + "stations/the-central-alarm-room-of-the-city-and-its-surroundings/";
    // The folders are made one level at a time, parents first.
    MakeDir(dir.path() + "stations");
    MakeDir(data);
    MakeDir(data + "Settings");
    ASSERT_TRUE(WriteFileAtomic(data + "Settings/Bank.IDCode", kBank));
    // Set before the editor opens, so that the table is loaded from the long path.
    st->DataPath = data;
    TranslationTableEditor* e = open("Bank", 0);
    ASSERT_NE(e, nullptr);
    e->show();
    // Taken before the events are processed, so that a later growth of the window would show.
    const int width = e->width();
    QApplication::processEvents();
    auto* path = e->findChild<QLabel*>("StatusBar_Panel4");
    ASSERT_NE(path, nullptr);
    const QString whole = QString::fromStdString(data + "Settings/Bank.IdCode");
    EXPECT_EQ(path->text(), whole);
    EXPECT_EQ(path->toolTip(), whole);
    // text() returns the whole path even when it is drawn shortened, so the shortening is checked
    // by pictures below.
    EXPECT_LT(path->width(), path->fontMetrics().horizontalAdvance(whole)) << "the path is longer than its place";
    EXPECT_EQ(e->width(), width) << "and does not widen the window";
    // What the label shows: the path's start, "…" and the file's name.
    QImage shown(path->size(), QImage::Format_ARGB32);
    // A new QImage has undefined contents. Both pictures are filled first, or the comparison could
    // differ in places the labels do not paint.
    shown.fill(Qt::white);
    path->render(&shown);
    // A plain label with the same font, alignment and size draws the text that Qt shortens to the
    // contents width. The two pictures must match exactly.
    QLabel expected;
    expected.setFont(path->font());
    expected.setAlignment(path->alignment());
    expected.resize(path->size());
    expected.setText(path->fontMetrics().elidedText(whole, Qt::ElideMiddle, path->contentsRect().width()));
    QImage elided(path->size(), QImage::Format_ARGB32);
    elided.fill(Qt::white);
    expected.render(&elided);
    EXPECT_EQ(shown, elided);
    EXPECT_TRUE(expected.text().endsWith("Bank.IdCode")) << expected.text().toStdString();
}

TEST_F(TranslationTableEditorTest, EditWithoutChangeLeavesTheListUnchanged)
{
    TranslationTableEditor* e = open("Bank", 0);
    e->selectRow(1);
    // OK is pressed with nothing edited, which must not count as a change.
    onModal<CodeEntryForm>([](CodeEntryForm& f) { f.okButton()->click(); });
    e->Command_Edit_Click();
    EXPECT_FALSE(e->m_HasChanged);
    EXPECT_FALSE(e->saveButton()->isEnabled());
}

TEST_F(TranslationTableEditorTest, FieldThatWouldShiftTheRecordKeepsOkDisabledWithAHint)
{
    TranslationTableEditor* e = open("Bank", 0);
    onModal<CodeEntryForm>([](CodeEntryForm& f) {
        // A code alone is enough to enable OK, so the states below depend on the characters typed.
        f.box(0)->setText("9");
        EXPECT_TRUE(f.okButton()->isEnabled());
        f.box(2)->setText("Bank; Main street");
        EXPECT_FALSE(f.okButton()->isEnabled());
        EXPECT_FALSE(f.hint()->isHidden());
        // The hint is made of two language texts and the character that is not allowed.
        EXPECT_EQ(f.hint()->text(), "Invalid Text (1703) Invalid Text (1755) \";\"");
        f.okButton()->click();  // nothing happens while disabled
        EXPECT_TRUE(f.isVisible());
        f.box(2)->setText("Bank/Main street");
        EXPECT_TRUE(f.okButton()->isEnabled()) << "the object name may hold a slash";
        EXPECT_TRUE(f.hint()->isHidden());
        f.box(0)->setText("9/1");
        EXPECT_FALSE(f.okButton()->isEnabled()) << "the ID code may not";
        f.box(0)->setText("   ");
        EXPECT_FALSE(f.okButton()->isEnabled()) << "a code of blanks is no code";
        f.box(0)->setText(" 9");
        f.okButton()->click();
    });
    e->Command_Add_Click();
    ASSERT_EQ(e->model()->rowCount(), 4);
    EXPECT_EQ(cell(e, 3, 0), " 9") << "leading blanks are kept";
}

TEST_F(TranslationTableEditorTest, TypeCodeFormShowsFourFields)
{
    TranslationTableEditor* e = open("Bank", 1);
    ASSERT_NE(e, nullptr);
    e->selectRow(0);
    onModal<CodeEntryForm>([](CodeEntryForm& f) {
        // A type code record has four fields, in boxes 0 to 3, and the boxes from 4 on belong to
        // the other kind of table.
        EXPECT_EQ(f.box(3)->text(), "R130");
        EXPECT_TRUE(f.box(4)->isHidden());
        EXPECT_TRUE(f.findChild<QCheckBox*>("Check_MatchCLID")->isHidden());
        f.box(0)->setText("E1/30");
        EXPECT_FALSE(f.okButton()->isEnabled());
        f.box(0)->setText("E131");
        f.okButton()->click();
    });
    e->Command_Edit_Click();
    e->Command_Save_Click();
    // This file had no comment or FORMAT line, so the saved one begins with the empty line that
    // stands before the records.
    EXPECT_EQ(dir.read("Settings/Bank.TypeCode"), "\r\nE131;3;Burglary;R130;\r\n\r\n");
}

TEST_F(TranslationTableEditorTest, EnterMovesToTheNextVisibleBoxAndThenToOk)
{
    st->AutoViewMapKeyPresent = false;
    TranslationTableEditor* e = open("Bank", 0);
    e->selectRow(0);
    onModal<CodeEntryForm>([](CodeEntryForm& f) {
        EXPECT_TRUE(f.box(4)->isHidden()) << "no map fields without map features";
        EXPECT_TRUE(f.findChild<QPushButton*>("Command_Browse")->isHidden());
        // Box numbers are not the order of movement. With the map boxes hidden, Enter in box 3
        // goes straight to OK, while box 10 still leads to box 11.
        f.box(3)->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(f.box(3), &enter);
        // focusWidget() names the child that last took the focus even if the window is not active,
        // so the check does not depend on the platform activating it.
        EXPECT_EQ(f.focusWidget(), f.okButton());
        f.box(10)->setFocus();
        QApplication::sendEvent(f.box(10), &enter);
        EXPECT_EQ(f.focusWidget(), f.box(11));
    });
    e->Command_Edit_Click();
}

TEST_F(TranslationTableEditorTest, DeleteSelectsTheFollowingRowThenTheLastAndDisablesWhenEmpty)
{
    TranslationTableEditor* e = open("Bank", 0);
    // The codes are 1234, 1300 and 1250. Deleting row 1 moves 1250 up into it. Deleting that
    // leaves no following row, so the selection falls back to row 0.
    e->selectRow(1);
    e->Command_Delete_Click();
    EXPECT_EQ(e->selectedRow(), 1);
    EXPECT_EQ(cell(e, 1, 0), "1250");
    e->Command_Delete_Click();
    EXPECT_EQ(e->selectedRow(), 0) << "the new last row";
    e->Command_Delete_Click();
    EXPECT_EQ(e->model()->rowCount(), 0);
    EXPECT_FALSE(e->findChild<QPushButton*>("Command_Delete")->isEnabled());
    EXPECT_FALSE(e->findChild<QPushButton*>("Command_Edit")->isEnabled());
    e->Command_Delete_Click();  // nothing selected: nothing happens
    // An emptied table is a change like any other and can be saved.
    EXPECT_TRUE(e->saveButton()->isEnabled());
}

TEST_F(TranslationTableEditorTest, HeaderClicksSortUpDownAndStop)
{
    TranslationTableEditor* e = open("Bank", 0);
    QHeaderView* header = e->list()->header();
    // The picture as drawn, by a style whose own indicator points down for
    // ascending.
    const HeaderDrawnBy drawn(*header, "Windows");
    ASSERT_TRUE(drawn.StyleFound());
    // Reads the codes from the model from top to bottom, so the checks see the real order of the
    // records and not just the header's picture.
    auto codes = [&] {
        std::vector<std::string> c;
        for (int r = 0; r < e->model()->rowCount(); ++r)
            c.push_back(cell(e, r, 0));
        return c;
    };
    emit header->sectionClicked(0);
    EXPECT_EQ(codes(), (std::vector<std::string>{"1234", "1250", "1300"}));
    EXPECT_EQ(SortPicturesShown(*header).at(0), Shown::Up);
    emit header->sectionClicked(0);
    EXPECT_EQ(codes(), (std::vector<std::string>{"1300", "1250", "1234"}));
    EXPECT_EQ(SortPicturesShown(*header).at(0), Shown::Down);
    // The third click on the same column ends the sorting, but it does not bring back the order of
    // the file.
    emit header->sectionClicked(0);
    EXPECT_FALSE(header->isSortIndicatorShown());
    EXPECT_EQ(SortPicturesShown(*header).at(0), Shown::Nothing);
    EXPECT_EQ(codes(), (std::vector<std::string>{"1300", "1250", "1234"})) << "unsorted keeps the order";
    // Column 2 holds the names. The rows were in the opposite order just before, so this passes
    // only if the click sorts.
    emit header->sectionClicked(2);
    EXPECT_EQ(codes(), (std::vector<std::string>{"1234", "1250", "1300"})) << "Bank, Kiosk, Shop";
}

TEST_F(TranslationTableEditorTest, FileChangedOnDiskSinceLoadingAsksBeforeSaving)
{
    TranslationTableEditor* e = open("Bank", 0);
    e->selectRow(0);
    e->Command_Delete_Click();
    // The contents stay equal to kBank, so the file's time alone causes the question.
    touchLater(dir.path() + "Settings/Bank.IDCode", 10);
    dialogs->yesNoAnswers = {false};
    e->Command_Save_Click();
    ASSERT_EQ(dialogs->questions.size(), 1);
    EXPECT_EQ(dialogs->questions[0], "Invalid Text (1080)");
    EXPECT_EQ(dir.read("Settings/Bank.IDCode"), kBank) << "No writes nothing";
    ASSERT_EQ(OpenTranslationEditors().size(), 1u) << "and keeps the window";

    // The file is still newer than at loading, so the same question comes again, and this time Yes
    // lets the save through.
    dialogs->yesNoAnswers = {true};
    e->Command_Save_Click();
    EXPECT_EQ(dialogs->questions.size(), 2);
    EXPECT_EQ(dir.read("Settings/Bank.IDCode").find("1234;"), std::string::npos);
}

TEST_F(TranslationTableEditorTest, OpeningTheSameTableAgainUsesTheOpenWindow)
{
    TranslationTableEditor* first = open("Bank", 0);
    first->showMinimized();
    // The table's name is compared without regard to letter case, so the open window is restored
    // and no second one appears.
    open("BANK", 0);
    EXPECT_EQ(OpenTranslationEditors().size(), 1u);
    EXPECT_FALSE(first->isMinimized());
    // Still 0 after the repeated opening, which shows that it was not counted as a new window.
    EXPECT_EQ(editorState().EditIDCodeOrTypeCodeBoxCount, 0);
    TranslationTableEditor* types = open("Bank", 1);
    EXPECT_EQ(OpenTranslationEditors().size(), 2u);
    EXPECT_EQ(types->m_WindowNumber, 1) << "one other editor was open";
}

TEST_F(TranslationTableEditorTest, ANewWindowIsOffsetByTheEditorsOpenNow)
{
    dir.write("Settings/Shop.IDCode", "1;Shop;;;;;;1;0;;\r\n");
    TranslationTableEditor* first = open("Bank", 0);
    TranslationTableEditor* second = open("Bank", 1);
    ASSERT_EQ(second->m_WindowNumber, 1);
    // Deleting a window takes it off the list of open editors. The next one therefore gets number
    // 1, the count of those still open, and not 2.
    delete first;
    TranslationTableEditor* third = open("Shop", 0);
    EXPECT_EQ(third->m_WindowNumber, 1) << "one editor is open, however many were before";
    // Its place is shifted by that one step and stays on the screen.
    EXPECT_TRUE(third->screen()->availableGeometry().intersects(third->frameGeometry()));
    delete second;
    delete third;
    // With no editor left open the numbering starts at 0 again.
    EXPECT_EQ(open("Shop", 1)->m_WindowNumber, 0);
}

TEST_F(TranslationTableEditorTest, LocalBrowseKeepsMapFilesRelativeToTheMapsFolder)
{
    dir.write("Maps/Bank/Yard.bmp", "picture");
    TranslationTableEditor* e = open("Bank", 0);
    e->selectRow(0);
    dialogs->fileAnswer = QString::fromStdString(dir.path() + "Maps/Bank/Yard.bmp");
    onModal<CodeEntryForm>([&](CodeEntryForm& f) {
        f.findChild<QPushButton*>("Command_Browse")->click();
        // The dialog starts at the map file now in the box. A file below the Maps folder is stored
        // relative to it and with backslashes, so Maps/Bank/Yard.bmp becomes Bank\Yard.bmp.
        EXPECT_EQ(dialogs->lastStartPath.toStdString(), dir.path() + "Maps/Bank/Hall.bmp");
        EXPECT_EQ(f.box(4)->text(), "Bank\\Yard.bmp");
        // With an empty box the dialog starts in the folder of the file chosen last.
        f.box(4)->clear();
        dialogs->fileAnswer = "/srv/plans/site.png";
        f.findChild<QPushButton*>("Command_Browse")->click();
        EXPECT_EQ(dialogs->lastStartPath.toStdString(), dir.path() + "Maps/Bank/") << "the folder of the last choice";
        EXPECT_EQ(f.box(4)->text(), "/srv/plans/site.png");
        // In the record, slashes separate the map file from the two numbers behind it, as in
        // "Bank\Hall.bmp/120/80".
        EXPECT_FALSE(f.okButton()->isEnabled()) << "a map name cannot hold a path with slashes";
    });
    e->Command_Edit_Click();
    // The choice is remembered in the shared state as soon as it is made, even though OK was never
    // pressed.
    EXPECT_EQ(editorState().LastBrowsedMapFile, "/srv/plans/site.png");
}

// Runs the editor as a network client with level 2. Its SetUp replaces the one of the base class
// and writes no local tables, so what the editor shows must come from the fake server.
class ClientTableEditorTest : public TranslationTableEditorTest {
protected:
    void SetUp() override
    {
        st->IsNetworkClient = true;
        st->UserLevel = 2;
        st->AutoViewMapKeyPresent = true;
        server->files["Settings\\Bank.IdCode"] = kBank;
        server->files["Settings\\Bank.TypeCode"] = "E130;3;Burglary;R130;\r\n";
    }
    // Declared before installed, because members are initialized in the order of their declaration
    // and installed needs the server.
    std::shared_ptr<FakeServerFiles> server = std::make_shared<FakeServerFiles>();
    ScopedStationFiles installed{server};
};

TEST_F(ClientTableEditorTest, SavedTableGoesToTheServer)
{
    TranslationTableEditor* e = open("Bank", 0);
    ASSERT_NE(e, nullptr);
    // A client edits a file of the server, so no local path is shown.
    EXPECT_TRUE(e->findChild<QLabel*>("StatusBar_Panel4")->text().isEmpty());
    e->selectRow(2);
    e->Command_Delete_Click();
    e->Command_Save_Click();
    // The client keeps a working copy under Settings/Temp, and the server must receive the same
    // bytes.
    EXPECT_EQ(server->files["Settings\\Bank.IdCode"], dir.read("Settings/Temp/Bank.IdCode"));
    EXPECT_EQ(server->files["Settings\\Bank.IdCode"].find("1250;"), std::string::npos);
}

TEST_F(ClientTableEditorTest, ASaveTheLoginMayNotMakeSendsNothingAndKeepsTheChanges)
{
    TranslationTableEditor* e = open("Bank", 0);
    ASSERT_NE(e, nullptr);
    e->selectRow(2);
    e->Command_Delete_Click();
    // The server refused the login renewed after a reconnect.
    st->UserLevel = 0;
    e->Command_Save_Click();
    ASSERT_EQ(dialogs->errors.size(), 1u);
    // The message gives the level the save needs, 2, and the name of the table.
    EXPECT_EQ(dialogs->errors[0], "Invalid Text (1084) 2 'Bank.IdCode'");
    EXPECT_EQ(server->count("WRITE"), 0u);
    EXPECT_EQ(dir.read("Settings/Temp/Bank.IdCode"), kBank) << "not even the working copy";
    EXPECT_EQ(OpenTranslationEditors().size(), 1u);
    // With the level back, the same window saves the deletion made before the refusal, so nothing
    // has to be entered again.
    st->UserLevel = 2;
    e->Command_Save_Click();
    EXPECT_EQ(server->files["Settings\\Bank.IdCode"].find("1250;"), std::string::npos);
}

TEST_F(ClientTableEditorTest, FetchThatFailsOrComesBackEmptyOpensNothing)
{
    server->answers = false;
    EXPECT_EQ(open("Bank", 0), nullptr);
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_EQ(dialogs->errors[0], "Invalid Text (1751) 'Bank.IdCode'");

    server->answers = true;
    // An empty table from the server counts as a failed fetch, just like no answer, so it can
    // neither be edited nor written back.
    server->files["Settings\\Bank.IdCode"] = "";
    EXPECT_EQ(open("Bank", 0), nullptr);
    EXPECT_EQ(dialogs->errors.size(), 2);
    EXPECT_EQ(server->count("WRITE"), 0u);
}

TEST_F(ClientTableEditorTest, BrowseOffersTheServersMapFiles)
{
    // The server ends each name with a bar. The menu lists the two files of the folder of the
    // current map with the folder in front, then the one from Maps itself, which makes three
    // items.
    server->scans["Maps\\Bank\\*.*"] = "hall.bmp|yard.bmp|";
    server->scans["Maps\\*.*"] = "city.bmp|";
    TranslationTableEditor* e = open("Bank", 0);
    e->selectRow(0);
    onModal<CodeEntryForm>([](CodeEntryForm& f) {
        f.findChild<QPushButton*>("Command_Browse")->click();
        const QList<QAction*> items = f.mapMenu()->actions();
        ASSERT_EQ(items.size(), 3);
        EXPECT_EQ(items[0]->text(), "Bank\\hall.bmp");
        EXPECT_TRUE(items[0]->isChecked()) << "the current map file, letter case ignored";
        EXPECT_FALSE(items[1]->isChecked());
        EXPECT_EQ(items[2]->text(), "city.bmp");
        // Choosing an item puts its text into the map box, without a folder for a file that lies
        // directly in Maps.
        items[2]->trigger();
        EXPECT_EQ(f.box(4)->text(), "city.bmp");
        f.mapMenu()->hide();
    });
    e->Command_Edit_Click();
}

} // namespace
} // namespace orvane::test
