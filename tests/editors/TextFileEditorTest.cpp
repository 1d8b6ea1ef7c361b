// The text-file editor window, offscreen: saving and reloading the same
// bytes, one window per file, the file-time question and failed writes.
#include "editors/TextFileEditor.h"
#include "editors/common/EditorsFixture.h"
#include "editors/common/FakeServerFiles.h"

#include <QPlainTextEdit>

namespace orvane::test {
namespace {

// Edits information texts through the editor window and compares the file, or what the fake server
// received, byte for byte. A test opens a window, changes the text box and calls the save handler.
// That handler closes the window when the save succeeds and keeps it when the save is refused or
// fails. SetUp writes one text with CRLF line ends, while the text box holds plain line feeds, so
// the expected strings also check the conversion.
class TextFileEditorTest : public EditorsFixture {
protected:
    void SetUp() override { dir.write("Information/Bank/1234/E130.TXT", "First line\r\nSecond line\r\n"); }
    // Searches the open windows for exactly this name, letter case included, and returns null if
    // there is none. That is how a test sees that an opening was refused.
    TextFileEditor* open(const std::string& file)
    {
        OpenTextFileEditor(file);
        for (TextFileEditor* e : OpenTextFileEditors())
            if (e->m_FileName == file)
                return e;
        return nullptr;
    }
    const std::string file = "Information\\Bank\\1234\\E130.TXT";
};

TEST_F(TextFileEditorTest, SavesAndReloadsTheSameBytes)
{
    TextFileEditor* e = open(file);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->windowTitle().toStdString(), "Information/Bank/1234/E130.TXT") << "the path as this system writes it";
    EXPECT_EQ(e->textBox()->toPlainText(), "First line\nSecond line\n");
    EXPECT_FALSE(e->TextIsUpdated);
    e->textBox()->moveCursor(QTextCursor::End);
    e->textBox()->insertPlainText("Third line");
    EXPECT_TRUE(e->TextIsUpdated);
    e->Command_Save_Click();
    EXPECT_TRUE(OpenTextFileEditors().empty());
    // The last typed line had no line end, and saving to the local file adds one.
    EXPECT_EQ(dir.read("Information/Bank/1234/E130.TXT"), "First line\r\nSecond line\r\nThird line\r\n");

    // Opened again and saved after an edit undone by hand: the same bytes,
    // no empty line added.
    e = open(file);
    // The text ends with a line break, so the cursor stands on the empty line behind it. Saving
    // must not turn that line into another CRLF.
    e->textBox()->moveCursor(QTextCursor::End);
    e->textBox()->insertPlainText("x");
    e->textBox()->textCursor().deletePreviousChar();
    EXPECT_TRUE(e->TextIsUpdated) << "any edit counts";
    e->Command_Save_Click();
    EXPECT_EQ(dir.read("Information/Bank/1234/E130.TXT"), "First line\r\nSecond line\r\nThird line\r\n");
}

TEST_F(TextFileEditorTest, SaveWithoutEditWritesAndAsksNothing)
{
    TextFileEditor* e = open(file);
    touchLater(dir.path() + "Information/Bank/1234/E130.TXT", 10);
    // The file now differs from what the window loaded, so a write by Save would show.
    dir.write("Information/Bank/1234/E130.TXT", "Changed elsewhere\r\n");
    e->Command_Save_Click();
    EXPECT_TRUE(dialogs->questions.isEmpty());
    EXPECT_EQ(dir.read("Information/Bank/1234/E130.TXT"), "Changed elsewhere\r\n");
}

TEST_F(TextFileEditorTest, FileChangedSinceLoadingAsksAndNoKeepsTheWindow)
{
    TextFileEditor* e = open(file);
    e->textBox()->setPlainText("Mine\n");
    // The contents stay the same here, so the question comes from the file's time alone.
    touchLater(dir.path() + "Information/Bank/1234/E130.TXT", 10);
    e->Command_Save_Click();
    // No answer was prepared, and the file below is unchanged, so the question counts as answered
    // with No. The later save gets its Yes from yesNoAnswers.
    ASSERT_EQ(dialogs->questions.size(), 1);
    EXPECT_EQ(dir.read("Information/Bank/1234/E130.TXT"), "First line\r\nSecond line\r\n");
    ASSERT_EQ(OpenTextFileEditors().size(), 1u);
    dialogs->yesNoAnswers = {true};
    e->Command_Save_Click();
    EXPECT_EQ(dir.read("Information/Bank/1234/E130.TXT"), "Mine\r\n");
}

TEST_F(TextFileEditorTest, WriteThatFailsIsReportedAndKeepsTheText)
{
    TextFileEditor* e = open("Information\\Bank\\9999\\E130.TXT");
    ASSERT_NE(e, nullptr) << "a missing file opens empty";
    EXPECT_TRUE(e->textBox()->toPlainText().isEmpty());
    e->textBox()->setPlainText("New text");
    e->Command_Save_Click();  // its folder does not exist
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_EQ(dialogs->errors[0], "Invalid Text (1440) 'Information/Bank/9999/E130.TXT'")
        << "the path as this system writes it";
    // The window must stay after the failure, as it holds the only copy of the typed text.
    ASSERT_EQ(OpenTextFileEditors().size(), 1u);
    EXPECT_EQ(e->textBox()->toPlainText(), "New text");
}

TEST_F(TextFileEditorTest, OneWindowPerFileWhateverTheLetterCase)
{
    dir.write("Information/Bank/1234/E131.TXT", "Other\r\n");
    TextFileEditor* first = open(file);
    first->showMinimized();
    // The name differs in letter case alone, so the minimized window is restored and no second one
    // is made.
    OpenTextFileEditor("information\\bank\\1234\\e130.txt");
    EXPECT_EQ(OpenTextFileEditors().size(), 1u);
    EXPECT_FALSE(first->isMinimized());
    TextFileEditor* second = open("Information\\Bank\\1234\\E131.TXT");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(OpenTextFileEditors().size(), 2u);
    // The windows are listed with a key each, and the second one has "K1".
    EXPECT_EQ(editorState().OpenEditIdCodeEtcBoxes[1].first, "K1");
    EXPECT_EQ(OpenWindowCounter(), 2);
    // The first window takes its place from the settings store. The second does not, so it cannot
    // cover the first one exactly.
    EXPECT_TRUE(first->m_LoadedLocationFromRegistry);
    EXPECT_FALSE(second->m_LoadedLocationFromRegistry);
    first->Command_Cancel_Click();
    EXPECT_EQ(editorState().OpenEditIdCodeEtcBoxes.size(), 1u);
    // An empty file name opens no window, so the count stays at one.
    OpenTextFileEditor("");
    EXPECT_EQ(OpenTextFileEditors().size(), 1u);
}

TEST_F(TextFileEditorTest, NetworkClientWhoseFetchFailsOpensNothing)
{
    st->IsNetworkClient = true;
    auto server = std::make_shared<FakeServerFiles>();
    server->answers = false;
    // The fake server must be installed before the opening, because a client fetches the text from
    // it. It stays installed until the end of the test.
    ScopedStationFiles installed(server);
    EXPECT_EQ(open(file), nullptr);
    EXPECT_EQ(dialogs->errors.size(), 1);
}

// On a client an operator's login (level 1) saves an object's text of an
// event code (the object menu offers it to every operator); the object's
// information text itself needs an editor's login.
struct ClientSaveCase {
    const char* name;
    const char* file;
    int16_t level;
    // Whether the text must arrive at the server. If not, the test expects one error and a window
    // that stays open.
    bool sent;
};
void PrintTo(const ClientSaveCase& c, std::ostream* os) { *os << c.name; }

class ClientTextSave : public TextFileEditorTest, public ::testing::WithParamInterface<ClientSaveCase> {};

TEST_P(ClientTextSave, AClientSavesWhatItsLevelAllows)
{
    const ClientSaveCase& c = GetParam();
    st->IsNetworkClient = true;
    st->UserLevel = c.level;
    auto server = std::make_shared<FakeServerFiles>();
    // The server knows its files by names with backslashes, the same strings that the opener gets.
    server->files[c.file] = "First line\r\n";
    ScopedStationFiles installed(server);
    TextFileEditor* e = open(c.file);
    ASSERT_NE(e, nullptr);
    e->textBox()->moveCursor(QTextCursor::End);
    e->textBox()->insertPlainText("Keys at the neighbour");
    e->Command_Save_Click();
    if (c.sent) {
        // The text arrives without a line break at its end, unlike a local save, which ends the
        // last line with CRLF.
        EXPECT_EQ(server->written[c.file], "First line\r\nKeys at the neighbour");
        EXPECT_TRUE(dialogs->errors.empty());
        EXPECT_TRUE(OpenTextFileEditors().empty());
    } else {
        EXPECT_EQ(server->written.count(c.file), 0u);
        ASSERT_EQ(dialogs->errors.size(), 1);
        EXPECT_EQ(OpenTextFileEditors().size(), 1u) << "the window keeps what was typed";
    }
}

// The names tell the two kinds of text apart: 1234\E130.TXT belongs to an event code of object
// 1234, and 1234.TXT to the object itself. Each kind has one level that may save and the one just
// below that may not, so the cases mark the limit from both sides: 1 and 0 for the first, 2 and 1
// for the second.
INSTANTIATE_TEST_SUITE_P(
    TextFileEditorTest, ClientTextSave,
    ::testing::Values(ClientSaveCase{"EventCodeTextByAnOperator", "Information\\Bank\\1234\\E130.TXT", 1, true},
                      ClientSaveCase{"EventCodeTextLoggedOut", "Information\\Bank\\1234\\E130.TXT", 0, false},
                      ClientSaveCase{"ObjectInformationByAnOperator", "Information\\Bank\\1234.TXT", 1, false},
                      ClientSaveCase{"ObjectInformationByAnEditor", "Information\\Bank\\1234.TXT", 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::test
