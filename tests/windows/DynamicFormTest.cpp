// The object-information form on a real data folder: the fields it shows,
// the file it writes and the question before writing over a changed file.
#include "WindowsFixture.h"

#include "windows/DynamicForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>

namespace orvane::test {
namespace {

// Runs the object-information form against files in a test folder: a form definition goes into the
// settings, a data file is written, the form is opened, edited and saved, and the file is read
// back. The definition must be set before open(), as the form is built from it. In a box's entry
// the first number is the line of the data file it edits, while the widget's name carries a
// different number. The parameterised cases change the file between load and save.
std::string entries(std::initializer_list<const char*> lines)
{
    std::string text;
    // The NUL ends the last entry too. The text therefore holds NULs inside and must stay a
    // std::string, since a plain C string would stop after the first entry.
    for (const char* l : lines)
        text += std::string(l) + '\0';
    return text;
}

class DynamicFormTest : public WindowsFixture {
public:
    // The opener hands nothing back, so the form is taken from the end of the list of open forms;
    // nullptr means that none is open. When the file already has a form, the result is that form
    // only if it is the last in the list.
    DynamicForm* open(const std::string& file = "Information\\Central\\1234.TXT")
    {
        OpenDynamicForm(file, "ObjectInfoEditform");
        const auto all = OpenDynamicForms().windows();
        return all.empty() ? nullptr : all.back();
    }
    QLineEdit* line(DynamicForm* f, const char* name) { return f->findChild<QLineEdit*>(name); }
    // Multi-line boxes have a number of their own: the one at entry position 4 in the first test
    // is DynamicObject_Multiline_1, whereas the text boxes at positions 3 and 5 are
    // DynamicObject_3 and DynamicObject_5.
    QPlainTextEdit* multi(DynamicForm* f, int element)
    {
        return f->findChild<QPlainTextEdit*>(QStringLiteral("DynamicObject_Multiline_%1").arg(element));
    }
};

TEST_F(DynamicFormTest, ShowsAndSavesOneLinePerField)
{
    s().ObjectInfoEditFormText = entries({"Width=6000", "LABEL=100,100,900,200,0,@1404", "label=100,400,900,200,1,@0",
                                          "TEXTBOX=0,1000,100,2000,285", "MULTILINETEXTBOX=2,1000,400,2000,800",
                                          "TEXTBOX=3,1000,1300,2000,285"});
    dir.write("Information/Central/1234.TXT", "Smith\r\nunused\r\nKey at the\\R\\Nneighbour\r\nx|y\r\nextra\r\n");
    DynamicForm* f = open();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle().toStdString(), "Information/Central/1234.TXT");
    EXPECT_EQ(f->m_MaxIndex, 3);
    EXPECT_EQ(f->findChild<QLabel*>("Label_1")->text().toStdString(), "Map");
    EXPECT_EQ(f->findChild<QLabel*>("Label_2")->text().toStdString(), "@0");
    EXPECT_EQ(line(f, "DynamicObject_3")->text().toStdString(), "Smith");
    EXPECT_EQ(multi(f, 1)->toPlainText().toStdString(), "Key at the\nneighbour");
    EXPECT_EQ(line(f, "DynamicObject_5")->text().toStdString(), "xy");
    // The comparison text ends fields 0 to 3 with a bar each, the unused field 1 being empty. A
    // bar inside a value would be taken for a separator, which is why "x|y" was loaded as "xy".
    EXPECT_EQ(f->m_OriginalFormData, "Smith||Key at the\\r\\nneighbour|xy|");

    screenshotIfAsked(*f, "object-information-form");
    // Leading spaces and the bar are dropped on saving, so this is written as "Smith & Co".
    line(f, "DynamicObject_3")->setText("  Smith & Co|");
    multi(f, 1)->setPlainText("Key\nDog");
    f->Command_Save_Click();
    // No event loop runs in the test, so objects waiting for deleteLater are deleted here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenDynamicForms().count(), 0);
    // The unused field 1 and the extra line are gone; one empty line ends it.
    EXPECT_EQ(dir.read("Information/Central/1234.TXT"), "Smith & Co\r\n\r\nKey\\r\\nDog\r\nxy\r\n\r\n");
}

TEST_F(DynamicFormTest, OnlyLeadingSpacesChangedWritesNothing)
{
    s().ObjectInfoEditFormText = entries({"TEXTBOX=0,0,0,2000,285"});
    dir.write("Information/Central/1234.TXT", "Smith\r\n");
    DynamicForm* f = open();
    line(f, "DynamicObject_0")->setText("   Smith");
    f->Command_Save_Click();
    EXPECT_EQ(OpenDynamicForms().count(), 0);
    // A save would have added the closing empty line and given "Smith\r\n\r\n"; the unchanged
    // bytes show that nothing was written.
    EXPECT_EQ(dir.read("Information/Central/1234.TXT"), "Smith\r\n");
}

TEST_F(DynamicFormTest, AFieldNumberAboveZeroWritesTheLinesBefore)
{
    s().ObjectInfoEditFormText = entries({"TEXTBOX=2,0,0,2000,285", "TEXTBOX=-1,0,400,2000,285"});
    dir.write("Information/Central/1234.TXT", "a\r\nb\r\nc\r\n");
    DynamicForm* f = open();
    EXPECT_EQ(f->findChild<QLineEdit*>("DynamicObject_1"), nullptr);  // a negative field number builds nothing
    line(f, "DynamicObject_0")->setText("typed");
    f->Command_Save_Click();
    EXPECT_EQ(dir.read("Information/Central/1234.TXT"), "\r\n\r\ntyped\r\n\r\n");
}

TEST_F(DynamicFormTest, BoxesSharingAFieldShowItAndTheLastBuiltDecides)
{
    s().ObjectInfoEditFormText = entries({"TEXTBOX=0,0,0,2000,285", "TEXTBOX=0,0,400,2000,285"});
    dir.write("Information/Central/1234.TXT", "same\r\n");
    DynamicForm* f = open();
    EXPECT_EQ(line(f, "DynamicObject_0")->text().toStdString(), "same");
    EXPECT_EQ(line(f, "DynamicObject_1")->text().toStdString(), "same");
    line(f, "DynamicObject_0")->setText("first");
    line(f, "DynamicObject_1")->setText("second");
    // Both boxes write to field 0 in the order they were built, so the text of the later one
    // replaces "first".
    f->Command_Save_Click();
    EXPECT_EQ(dir.read("Information/Central/1234.TXT"), "second\r\n\r\n");
}

struct ChangedCase {
    const char* name;
    const char* atLoad;     // nullptr: no file when the form loads
    const char* meanwhile;  // nullptr: the file is deleted meanwhile
    bool asks;
};
void PrintTo(const ChangedCase& c, std::ostream* os) { *os << c.name; }

class DynamicFormChangedTest : public DynamicFormTest, public ::testing::WithParamInterface<ChangedCase> {};

// Saves over a file that may have changed since the load. Where a question is due, the first save
// is answered No and must leave form and file alone; the save after it goes through in all the
// cases.
TEST_P(DynamicFormChangedTest, AsksBeforeWritingOverAChangedFile)
{
    const ChangedCase& c = GetParam();
    s().ObjectInfoEditFormText = entries({"TEXTBOX=0,0,0,2000,285"});
    // Without a file at load the folder is still made, so the form opens on a missing file in an
    // existing folder.
    if (c.atLoad)
        dir.write("Information/Central/1234.TXT", c.atLoad);
    else
        MakeDir(dir.path() + "Information/Central");
    DynamicForm* f = open();
    // Leaves a gap between load and rewrite, so that the file's time can differ even where the
    // clock is coarse.
    QThread::msleep(20);
    if (c.meanwhile)
        dir.write("Information/Central/1234.TXT", c.meanwhile);
    else
        DeleteFile(dir.path() + "Information/Central/1234.TXT");
    // The text has to differ from what was loaded, because a form without changes writes nothing
    // and would not reach the question.
    line(f, "DynamicObject_0")->setText("mine");

    if (c.asks) {
        std::string asked;
        // The answer is arranged before the click because the question comes up while
        // Command_Save_Click is still running.
        answerNextStandardQuestion(QMessageBox::No, &asked);
        f->Command_Save_Click();
        EXPECT_EQ(asked, GetLanguageText(1080));
        EXPECT_EQ(OpenDynamicForms().count(), 1);
        EXPECT_EQ(dir.read("Information/Central/1234.TXT"), c.meanwhile);
        answerNextStandardQuestion(QMessageBox::Yes);
    }
    f->Command_Save_Click();
    EXPECT_EQ(OpenDynamicForms().count(), 0);
    EXPECT_EQ(dir.read("Information/Central/1234.TXT"), "mine\r\n\r\n");
}

// A file that appeared after the load counts as changed, just like a rewritten one. A deleted file
// has no content to lose, so it is written anew without a question.
const ChangedCase changedCases[] = {
    {"ChangedByAnotherProgram", "old\r\n", "theirs\r\n", true},
    {"CreatedSinceTheLoad", nullptr, "theirs\r\n", true},
    {"DeletedSinceTheLoad", "old\r\n", nullptr, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, DynamicFormChangedTest, ::testing::ValuesIn(changedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DynamicFormTest, OneFormPerDataFileTheOthersCascade)
{
    s().ObjectInfoEditFormText = entries({"TEXTBOX=0,0,0,2000,285"});
    DynamicForm* a = open("Information\\Central\\1.TXT");
    a->showMinimized();
    // The same file in other letter case finds the open form and brings it back from its minimised
    // state instead of opening a second one.
    EXPECT_EQ(open("INFORMATION\\central\\1.txt"), a);
    EXPECT_FALSE(a->isMinimized());
    DynamicForm* b = open("Information\\Central\\2.TXT");
    EXPECT_NE(a, b);
    // Only the first form takes its stored position; the next one is placed 7 pixels right of and
    // below it.
    EXPECT_EQ(b->frameGeometry().topLeft() - a->frameGeometry().topLeft(), QPoint(7, 7));
    EXPECT_TRUE(a->m_LoadedLocationFromRegistry);
    EXPECT_FALSE(b->m_LoadedLocationFromRegistry);
}

TEST_F(DynamicFormTest, ObjectFormOfAnUnsafeIdCodeDoesNotOpen)
{
    // This id code would lead out of the Information\Central folder, so no form opens. The plain
    // code after it shows that the same call does open one otherwise.
    OpenObjectInformationForm("Central", "../../Settings/Users");
    EXPECT_EQ(OpenDynamicForms().count(), 0);
    OpenObjectInformationForm("Central", "1234");
    ASSERT_EQ(OpenDynamicForms().count(), 1);
    EXPECT_EQ(OpenDynamicForms().windows()[0]->m_FileName, "Information\\Central\\1234.TXT");
}

} // namespace
} // namespace orvane::test
