// The main window's menu items that open the editors.
#include "editors/Openers.h"
#include "editors/SettingsEditor.h"
#include "mainwindow/MainWindowFixture.h"

#include <QAction>

namespace orvane::test {
namespace {

// Triggers the main window's setup item twice and checks that the second time finds the same
// settings editor. TearDown closes the editors before it replaces their shared state and takes
// down the main window.
class EditorMenusTest : public MainWindowFixture {
public:
    void TearDown() override
    {
        CloseAllEditors();
        // Deferred deletes wait for an event loop, so they are delivered by hand here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        editorState() = EditorState{};
        MainWindowFixture::TearDown();
    }
};

TEST_F(EditorMenusTest, FileSetupOpensTheSettingsEditorOnce)
{
    settings("[General]\r\nLanguage=001\r\n");
    QAction* setup = window().Menu_File_Setup;
    ASSERT_TRUE(setup->isVisible());
    ASSERT_TRUE(setup->isEnabled());
    setup->trigger();
    SettingsEditor* editor = SetupWindow();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "Settings");
    setup->trigger();
    EXPECT_EQ(SetupWindow(), editor) << "the open one is brought forward";
}

} // namespace
} // namespace orvane::test
