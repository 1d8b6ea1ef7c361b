// The settings editor window, offscreen: the value editor of each kind,
// choosing and saving values, sections, files, defaults, masking and print.
#include "editors/SettingsEditor.h"
#include "editors/common/EditorsFixture.h"
#include "editors/common/SettingsFixture.h"
#include "foundation/Language.h"
#include "widgetsupport/QtPagePrinter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

#include <ostream>

namespace orvane::test {
namespace {

// Drives the settings editor through its widgets and checks the result in three places: the
// model's pending value, the tree item's text and font, and the saved INI file. SetUp writes the
// settings files and opens the window afresh for every test, then chooses level 2. A test usually
// clicks a node by its key, which fills the value editor, then changes the value and saves.
// Answers for dialogs are placed in the fixture's dialogs object before the click that asks for
// them.
class SettingsEditorTest : public EditorsFixture {
protected:
    void SetUp() override
    {
        WriteSettingsFixture(dir);
        // Text 2440 is the one text defined here. It stands in the tree for a password already
        // stored as a hash. The other texts come out as "Invalid Text (n)", and the titles and
        // prompts expected below count on that.
        st->Language->parse("2440=(set)\r\n");
        OpenSetupEditor();
        setup = SetupWindow();
        ASSERT_NE(setup, nullptr);
        setLevel(2);
    }
    // A missing widget is reported by its name and null is returned. ASSERT macros cannot be used
    // here because the function returns a value.
    template <class T>
    T* child(const char* name)
    {
        T* w = setup->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Choosing by program does not send activated, so the signal follows by hand, as if the
    // operator had picked the entry.
    void setLevel(int level)
    {
        auto* combo = child<QComboBox>("Combo_Level");
        combo->setCurrentIndex(level);
        emit combo->activated(level);
    }
    // Clicks the node of a key, as the operator does.
    QTreeWidgetItem* click(const std::string& key)
    {
        QTreeWidgetItem* item = setup->itemOf(key);
        EXPECT_NE(item, nullptr) << key;
        if (item)
            setup->tree()->setCurrentItem(item);
        return item;
    }
    // Goes from the key to the node and from the node's Index to the setting's value. This is the
    // pending value, so it changes before anything is saved. The key must be in the tree of the
    // file now chosen.
    std::string valueOf(const std::string& key)
    {
        return setup->model().newValue(setup->model().node(setup->model().findNode(key)).Index);
    }
    // isHidden tells whether the widget itself was hidden, whatever the state of its parents,
    // which isVisible would mix in.
    bool shown(const char* name) { return !child<QWidget>(name)->isHidden(); }

    SettingsEditor* setup = nullptr;
};

// One setting and what the window must show after a click on it. Widgets of kEditorWidgets that
// are not listed in editors must be hidden, so an empty list means that the node has no value
// editor.
struct KindCase {
    const char* name;
    const char* file;
    const char* key;
    std::vector<const char*> editors;  // the editor-row widgets shown
    const char* description;
};
// GoogleTest calls this to print the parameter. Without it the structure would appear as raw
// bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// The test walks through this list for both shown and hidden widgets, so a new widget of the
// editor row is checked only once it is named here.
const char* const kEditorWidgets[] = {"Combo_Setting",  "Text_Text",       "Command_Browse", "Command_Folder",
                                      "Command_SelectInsertion", "Command_Color_0", "Command_Color_1"};

// The two keys that begin with "K_" are folders and expect no editor. An entry of a section shows
// the description of its section, as COM2 does. An empty description means that the description
// box must be empty too.
const KindCase kKindCases[] = {
    {"ComboShowsTheList", "Orvane", "K|General|Language|0", {"Combo_Setting"}, "The language of every text."},
    {"ComboEditShowsListAndText", "Orvane", "K|General|AlarmDateFormat|3", {"Combo_Setting", "Text_Text"}, ""},
    {"TextWithoutFields", "Orvane", "K|General|MaxAlarms|1", {"Text_Text"}, ""},
    {"TextWithFieldsOffersThem", "Orvane", "K|General|AlarmFileFormat|4", {"Text_Text", "Command_SelectInsertion"}, ""},
    {"BrowseForAFile", "Orvane", "K|General|AlarmSoundFile|5", {"Text_Text", "Command_Browse"}, ""},
    {"FolderPicker", "Orvane", "K_General|", {}, ""},
    {"FolderParameter", "Orvane", "K|General|LogFolder|6", {"Text_Text", "Command_Folder"}, ""},
    {"OneColour", "Orvane", "K|General|BackColor|2", {"Command_Color_0"}, ""},
    {"TwoColours", "PortSurGard", "K|General|ListColors|1", {"Command_Color_0", "Command_Color_1"}, ""},
    {"SectionFolderHasNoEditor", "Orvane", "K_Devices|SerialDevices|SerialDevices", {},
     "Serial devices by port number."},
    {"SectionEntryIsText", "Orvane", "K|SerialDevices|COM2|11", {"Text_Text"}, "Serial devices by port number."},
};

class SettingsValueEditorTest : public SettingsEditorTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SettingsValueEditorTest, ShowsTheEditorOfTheKind)
{
    const KindCase& c = GetParam();
    // The file comes first, since a key is found only in the tree of the chosen file.
    setup->chooseIniFile(c.file);
    click(c.key);
    for (const char* w : kEditorWidgets) {
        // The names are compared as std::string, because comparing two char pointers would compare
        // addresses.
        const bool expected = std::find_if(c.editors.begin(), c.editors.end(), [&](const char* e) {
                                  return std::string(e) == w;
                              }) != c.editors.end();
        EXPECT_EQ(shown(w), expected) << w;
    }
    EXPECT_EQ(child<QPlainTextEdit>("Text_Description")->toPlainText().toStdString(), c.description);
}

// The case's name becomes the end of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, SettingsValueEditorTest, ::testing::ValuesIn(kKindCases),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsEditorTest, OpensOnTheFirstFileAndOnce)
{
    EXPECT_EQ(setup->windowTitle(), "Invalid Text (2400)");
    EXPECT_EQ(child<QComboBox>("Combo_IniFile")->count(), 3);
    EXPECT_EQ(setup->model().iniFileName(), "Orvane");
    EXPECT_EQ(child<QComboBox>("Combo_Category")->count(), 4);
    OpenSetupEditor();
    EXPECT_EQ(SetupWindow(), setup);
    setup->close();
    // The closed window is deleted by a deferred event, which is delivered here by hand. After
    // this, setup must not be used, so the test goes on with SetupWindow().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(SetupWindow(), nullptr);
    OpenSetupEditor();
    EXPECT_NE(SetupWindow(), nullptr) << "opened again it loads afresh";
}

TEST_F(SettingsEditorTest, ChosenComboEntryIsStoredAndSaved)
{
    click("K|General|Language|0");
    auto* combo = child<QComboBox>("Combo_Setting");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "001 (English)");
    EXPECT_EQ(combo->currentIndex(), 0);
    auto* save = child<QPushButton>("Command_Save");
    EXPECT_FALSE(save->isEnabled());
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    // The list entry shows a code with a name in brackets, but the stored value is the code alone.
    EXPECT_EQ(valueOf("K|General|Language|0"), "002");
    QTreeWidgetItem* item = setup->itemOf("K|General|Language|0");
    // Bold marks a value that is changed but not yet saved, and saving takes it away again.
    EXPECT_TRUE(item->font(0).bold());
    EXPECT_EQ(item->text(0), "Language = 002");
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(child<QPushButton>("Command_SetOldValue")->isEnabled());
    save->click();
    EXPECT_NE(dir.read("Settings/Orvane.INI").find("Language=002\r\n"), std::string::npos);
    EXPECT_FALSE(setup->itemOf("K|General|Language|0")->font(0).bold());
}

TEST_F(SettingsEditorTest, TypedValueIsSavedAsTheOnlyChange)
{
    click("K|General|MaxAlarms|1");
    auto* box = child<QLineEdit>("Text_Text");
    EXPECT_EQ(box->text(), "5000");
    // The selection makes the insert replace the old number. Without it the two numbers would be
    // joined.
    box->selectAll();
    box->insert("6000");  // typing, as the operator does
    EXPECT_EQ(valueOf("K|General|MaxAlarms|1"), "6000");
    child<QPushButton>("Command_Save")->click();
    std::string expected = kMainIni;
    // 14 is the length of "MaxAlarms=5000". Comparing the whole file shows that comments, order
    // and line ends elsewhere stay as they were.
    expected.replace(expected.find("MaxAlarms=5000"), 14, "MaxAlarms=6000");
    EXPECT_EQ(dir.read("Settings/Orvane.INI"), expected);
}

TEST_F(SettingsEditorTest, FieldIsInsertedAtTheCursor)
{
    click("K|General|AlarmFileFormat|4");
    auto* box = child<QLineEdit>("Text_Text");
    box->setText("x");
    box->setCursorPosition(0);
    ASSERT_EQ(setup->fieldMenu()->actions().size(), 2);
    // The second field is put in front of the "x". "[Time]" has six characters, so the cursor ends
    // at 6, right behind it.
    setup->fieldMenu()->actions()[1]->trigger();
    EXPECT_EQ(box->text(), "[Time]x");
    EXPECT_EQ(box->cursorPosition(), 6);
    EXPECT_EQ(valueOf("K|General|AlarmFileFormat|4"), "[Time]x");
}

TEST_F(SettingsEditorTest, ColourButtonsBuildRedGreenBlueText)
{
    setup->chooseIniFile("PortSurGard");
    click("K|General|ListColors|1");
    EXPECT_EQ(child<QFrame>("Picture_Color_0")->palette().color(QPalette::Window), QColor(255, 255, 255));
    EXPECT_EQ(child<QFrame>("Picture_Color_1")->palette().color(QPalette::Window), QColor(0, 0, 0));
    dialogs->colorAnswer = QColor(255, 0, 0);
    child<QPushButton>("Command_Color_0")->click();
    // A colour is written as two hexadecimal digits each for red, green and blue, with a semicolon
    // between the two colours. The second answer (1, 2, 3) therefore becomes 010203, and the first
    // colour stays as it is.
    EXPECT_EQ(valueOf("K|General|ListColors|1"), "FF0000;000000");
    dialogs->colorAnswer = QColor(1, 2, 3);
    child<QPushButton>("Command_Color_1")->click();
    EXPECT_EQ(valueOf("K|General|ListColors|1"), "FF0000;010203");
    // With no answer set, the colour dialog counts as cancelled.
    dialogs->colorAnswer.reset();
    child<QPushButton>("Command_Color_1")->click();
    EXPECT_EQ(valueOf("K|General|ListColors|1"), "FF0000;010203") << "cancelled: nothing changes";
}

TEST_F(SettingsEditorTest, BrowseAndFolderStoreTheChosenPath)
{
    click("K|General|AlarmSoundFile|5");
    dialogs->fileAnswer = "/usr/share/sounds/alarm.wav";
    child<QPushButton>("Command_Browse")->click();
    EXPECT_EQ(dialogs->lastFilter, "Sound (*.wav)");
    EXPECT_EQ(valueOf("K|General|AlarmSoundFile|5"), "/usr/share/sounds/alarm.wav");
    EXPECT_EQ(child<QLineEdit>("Text_Text")->text(), "/usr/share/sounds/alarm.wav");
    EXPECT_EQ(setup->model().nodeImage(setup->model().findNode("K|General|AlarmSoundFile|5")), ImageChanged)
        << "a chosen value makes the missing key present";

    click("K|General|LogFolder|6");
    dialogs->folderAnswer = "/var/log/orvane";
    child<QPushButton>("Command_Folder")->click();
    // The prompt is text 2421, the setting as "name = value" and text 2422. Nothing follows the
    // equals sign because the setting has no value yet.
    EXPECT_EQ(dialogs->lastPrompt, "Invalid Text (2421) 'LogFolder = ' Invalid Text (2422)");
    EXPECT_EQ(valueOf("K|General|LogFolder|6"), "/var/log/orvane");
}

TEST_F(SettingsEditorTest, SectionEntryAddedAndRemoved)
{
    QTreeWidgetItem* folder = setup->itemOf("K_Devices|SerialDevices|SerialDevices");
    setup->openSectionMenu(folder);
    // The two actions are looked up once and used again for the later openings of the menu.
    // Opening it for another item decides anew whether Remove is enabled.
    auto* remove = setup->sectionMenu()->findChild<QAction*>("Menu_Section_Remove");
    auto* add = setup->sectionMenu()->findChild<QAction*>("Menu_Section_Add");
    EXPECT_FALSE(remove->isEnabled()) << "the folder offers Add only";
    dialogs->textAnswer = "COM4=/dev/ttyACM0";
    add->trigger();
    setup->sectionMenu()->hide();
    // The question starts with the section's first entry, which shows the name=value form to type.
    EXPECT_EQ(dialogs->lastStartAnswer, "COM1=/dev/ttyS0");
    EXPECT_EQ(dialogs->lastTitle, "Invalid Text (2423)");
    // The last part of the key is a running number. COM1 has 10 and COM2 has 11, and the new entry
    // follows the three present ones with 13.
    QTreeWidgetItem* added = setup->itemOf("K|SerialDevices|COM4|13");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->parent(), folder);
    EXPECT_TRUE(added->font(0).bold());
    child<QPushButton>("Command_Save")->click();
    EXPECT_NE(dir.read("Settings/Orvane.INI").find("COM3=/dev/ttyS2\r\nCOM4=/dev/ttyACM0\r\n"), std::string::npos);

    setup->openSectionMenu(setup->itemOf("K|SerialDevices|COM1|10"));
    EXPECT_TRUE(remove->isEnabled());
    // An added entry waits for Save, but a removal does not, so the file is read here without a
    // click on Save.
    remove->trigger();
    setup->sectionMenu()->hide();
    EXPECT_EQ(setup->itemOf("K|SerialDevices|COM1|10"), nullptr);
    EXPECT_EQ(dir.read("Settings/Orvane.INI").find("COM1="), std::string::npos) << "removed from the file at once";

    dialogs->textAnswer.reset();
    setup->openSectionMenu(folder);
    add->trigger();
    setup->sectionMenu()->hide();
    // The three are COM2, COM3 and the added COM4.
    EXPECT_EQ(folder->childCount(), 3) << "a cancelled question adds nothing";
}

TEST_F(SettingsEditorTest, AnotherFileAsksToSaveThePendingChanges)
{
    click("K|General|MaxAlarms|1");
    // Nothing is selected, so the digit goes behind 5000 and gives the 50001 looked for in the
    // file below.
    child<QLineEdit>("Text_Text")->insert("1");
    setup->chooseIniFile("Orvane");
    EXPECT_TRUE(dialogs->questions.isEmpty()) << "the same file again keeps the edits";
    // The answer must be ready before the file is changed. Yes saves the edits to the old file
    // before the new one is loaded.
    dialogs->yesNoAnswers = {true};
    setup->chooseIniFile("PortSurGard");
    ASSERT_EQ(dialogs->questions.size(), 1);
    EXPECT_EQ(dialogs->questions[0], "Invalid Text (2420)");
    EXPECT_NE(dir.read("Settings/Orvane.INI").find("MaxAlarms=50001\r\n"), std::string::npos);
    EXPECT_EQ(setup->model().iniFileName(), "PortSurGard");
}

TEST_F(SettingsEditorTest, DefaultButtonsSetTheTemplateDefaults)
{
    click("K|General|BackColor|2");
    auto* def = child<QPushButton>("Command_Default");
    EXPECT_TRUE(def->isEnabled());
    def->click();
    // The template's default for this setting is empty, so the button clears the value. The old
    // value button then brings back the one from the file.
    EXPECT_EQ(valueOf("K|General|BackColor|2"), "");
    child<QPushButton>("Command_SetOldValue")->click();
    EXPECT_EQ(valueOf("K|General|BackColor|2"), "FFFFFF");

    dialogs->yesNoAnswers = {true};
    // This button fills in missing keys and leaves present ones alone, while Command_DefaultAll
    // also replaces present values. Both ask first, which makes two questions in all, and the
    // default button of a single setting asks none.
    child<QPushButton>("Command_DefaultNonExist")->click();
    EXPECT_EQ(valueOf("K|NetWork|NetworkTimeout|8"), "5000");
    EXPECT_EQ(valueOf("K|General|AlarmDateFormat|3"), "yyyy-mm-dd") << "present keys stay";
    dialogs->yesNoAnswers = {true};
    child<QPushButton>("Command_DefaultAll")->click();
    EXPECT_EQ(valueOf("K|General|AlarmDateFormat|3"), "YYYY-MM-DD");
    EXPECT_EQ(dialogs->questions.size(), 2);
}

TEST_F(SettingsEditorTest, FiltersRebuildTheTree)
{
    auto* category = child<QComboBox>("Combo_Category");
    category->setCurrentIndex(1);  // 2 Alarms
    emit category->activated(1);
    EXPECT_NE(setup->itemOf("K|General|MaxAlarms|1"), nullptr);
    EXPECT_EQ(setup->itemOf("K|General|Language|0"), nullptr);
    category->setCurrentIndex(0);  // 0 All
    emit category->activated(0);
    // No signal is sent by hand here, because setChecked sends toggled itself when the state
    // changes.
    child<QCheckBox>("Check_ShowDefaultOnly")->setChecked(true);
    EXPECT_EQ(setup->itemOf("K|General|Language|0"), nullptr);
    EXPECT_NE(setup->itemOf("K|General|BackColor|2"), nullptr);
}

TEST_F(SettingsEditorTest, UserPasswordsAreMaskedInTheTreeAndTheTextBox)
{
    setup->chooseIniFile("Users");
    QTreeWidgetItem* anna = click("K|Users|anna|0");
    // The mask has eight asterisks although the password has six letters, so it does not give away
    // the length.
    EXPECT_EQ(anna->text(0), "anna = Anna,AN,********,2");
    EXPECT_EQ(setup->itemOf("K|Users|bo|1")->text(0), "bo = Bo,BO,(set),1");
    auto* box = child<QLineEdit>("Text_Text");
    EXPECT_EQ(box->text(), "Anna,AN,********,2");
    // The last character, 2, is replaced by 3 while the box still shows the mask. The model must
    // put the real password back in place of the asterisks, or saving would store the mask.
    box->end(false);
    box->backspace();
    box->insert("3");
    EXPECT_EQ(valueOf("K|Users|anna|0"), "Anna,AN,secret,3");
    child<QPushButton>("Command_Save")->click();
    const std::string file = dir.read("Settings/Users.INI");
    EXPECT_EQ(file.find("secret"), std::string::npos) << "the password is stored as a hash";
    EXPECT_NE(file.find("anna=Anna,AN,$pbkdf2-"), std::string::npos) << file;
    EXPECT_EQ(anna->text(0), "anna = Anna,AN,(set),3");
}

TEST_F(SettingsEditorTest, PrintsTheExpandedTreeToPdf)
{
    auto printer = std::make_shared<QtPagePrinter>();
    const QString pdf = QString::fromStdString(dir.path() + "setup.pdf");
    printer->SetOutputFile(pdf);
    setup->setPrinter(printer);
    child<QPushButton>("Command_Print")->click();
    // Printing follows what is expanded in the tree, so a collapsed tree makes no file.
    EXPECT_FALSE(dir.exists("setup.pdf")) << "collapsed: nothing is printed";

    child<QPushButton>("Command_Expand")->click();
    child<QPushButton>("Command_Print")->click();
    ASSERT_TRUE(dir.exists("setup.pdf"));
    QProcess text;
    // This needs the pdftotext tool. If it cannot be started, the wait below returns false and the
    // test fails. The "-" sends the text to standard output, and -layout keeps name and value on
    // one line.
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(20000));
    const std::string printed = text.readAllStandardOutput().toStdString();
    EXPECT_NE(printed.find("General"), std::string::npos) << printed;
    EXPECT_NE(printed.find("MaxAlarms = 5000"), std::string::npos) << printed;
    EXPECT_NE(printed.find("COM2 = /dev/ttyS1"), std::string::npos) << printed;
    EXPECT_TRUE(dialogs->errors.isEmpty());
}

} // namespace
} // namespace orvane::test
