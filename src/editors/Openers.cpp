/*
 * Opens each kind of editor at most once per subject and keeps track of the open ones in one
 * shared EditorState. An opener first looks for a matching window and brings it forward; otherwise
 * it creates one, loads it and shows it only if the load succeeded. The lists hold QPointers,
 * which turn null when a window is destroyed, so readers test each entry.
 */
#include "editors/Openers.h"

#include "editors/SettingsEditor.h"
#include "editors/TextFileEditor.h"
#include "editors/TranslationTableEditor.h"
#include "platform/Cp1252.h"
#include "windows/DetailWindows.h"
#include "widgetsupport/FormPosition.h"

namespace orvane {

EditorState& editorState()
{
    static EditorState state;
    return state;
}

void OpenSetupEditor()
{
    EditorState& state = editorState();
    if (!state.Setup) {
        // The constructor leaves captions and lists empty; loadSettings fills them before the
        // window is shown.
        state.Setup = new SettingsEditor();
        state.Setup->loadSettings();
        // It keeps no place of its own: it opens over the main window's
        // screen, not in its corner.
        CenterForm(state.Setup);
    }
    ShowInFront(state.Setup);
}

void OpenTranslationEditor()
{
    EditorState& state = editorState();
    std::erase_if(state.OpenTranslationEditors, [](const auto& w) { return w.isNull(); });
    // A new window is offset by the editors open now: a count that only
    // grew over the run would push every later window further down and to
    // the right, however many had been closed meanwhile.
    state.EditIDCodeOrTypeCodeBoxCount = 0;
    // With two editors of other tables open, the count reaches 2 before the new one is created.
    for (TranslationTableEditor* w : OpenTranslationEditors()) {
        if (toUpperCp1252(w->m_TranslationFileIDCodeToEdit) == toUpperCp1252(state.TranslationToEdit) &&
            w->m_TranslationFileIDCodeFileTypeToEdit == state.FileTypeToEdit) {
            ShowInFront(w);
            return;
        }
        ++state.EditIDCodeOrTypeCodeBoxCount;
    }
    auto* editor = new TranslationTableEditor();
    // The new editor joins the list only after a successful load; a failed one is deleted without
    // ever being shown.
    if (!editor->loadTable()) {
        delete editor;
        return;
    }
    state.OpenTranslationEditors.emplace_back(editor);
    ShowInFront(editor);
}

void OpenTranslationTableEditor(const std::string& Translation, int16_t FileType)
{
    EditorState& state = editorState();
    state.TranslationToEdit = Translation;
    state.FileTypeToEdit = FileType;
    OpenTranslationEditor();
}

void OpenEditIdCodeEtcBox(const std::string& FileName)
{
    if (FileName.empty())
        return;
    EditorState& state = editorState();
    TextFileEditor* found = nullptr;
    for (const auto& [key, box] : state.OpenEditIdCodeEtcBoxes)
        if (box && toUpperCp1252(box->m_FileName) == toUpperCp1252(FileName)) {
            found = box;
            break;
        }
    state.EditIdCodeEtcFileName = FileName;
    if (!found) {
        auto* editor = new TextFileEditor();
        // Loaded before a number is taken, so a failed load uses none up.
        if (!editor->loadText()) {
            delete editor;
            return;
        }
        editor->show();
        int32_t& counter = OpenWindowCounter();
        editor->m_Index = counter;
        // With the counter at 7 the key is "K7" and the next window gets 8.
        state.OpenEditIdCodeEtcBoxes.emplace_back("K" + std::to_string(counter), editor);
        ++counter;
        found = editor;
    }
    ShowInFront(found);
}

SettingsEditor* SetupWindow()
{
    return editorState().Setup;
}

std::vector<TranslationTableEditor*> OpenTranslationEditors()
{
    // A list of its own, so callers can close windows while walking it.
    std::vector<TranslationTableEditor*> open;
    for (const auto& w : editorState().OpenTranslationEditors)
        if (w)
            open.push_back(w);
    return open;
}

std::vector<TextFileEditor*> OpenTextFileEditors()
{
    std::vector<TextFileEditor*> open;
    for (const auto& [key, box] : editorState().OpenEditIdCodeEtcBoxes)
        if (box)
            open.push_back(box);
    return open;
}

void CloseAllEditors()
{
    for (TextFileEditor* w : OpenTextFileEditors())
        w->close();
    for (TranslationTableEditor* w : OpenTranslationEditors())
        w->close();
    // Read again through SetupWindow, which gives null when no settings editor is open.
    if (SettingsEditor* setup = SetupWindow())
        setup->close();
}

} // namespace orvane
