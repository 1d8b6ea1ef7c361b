#pragma once
// How the rest of the station opens the editors. The main window's menus
// call these openers: File > Setup opens the settings editor, the
// translation popup menu the table editor of the selected translation, and
// the object commands the text-file editor of an information text.
//
// The arguments travel, as for every window of the station, through
// hand-over variables set just before a window loads (editorState()); the
// openers below with arguments set them and open in one call.
#include <QPointer>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class SettingsEditor;
class TextFileEditor;
class TranslationTableEditor;

struct EditorState {
    // The translation and the kind of table for the next table editor
    // (FileTypeToEdit: 0 ID codes, 1 type codes).
    std::string TranslationToEdit;
    int16_t FileTypeToEdit = 0;
    // Position offset and window number of the next table editor: the
    // number of other table editors open when it is opened.
    int16_t EditIDCodeOrTypeCodeBoxCount = 0;
    // The file (relative to the data folder) for the next text-file editor.
    std::string EditIdCodeEtcFileName;
    // The open text-file editors, keyed "K" + their number (taken from
    // OpenWindowCounter, which the comment and map windows share), in
    // opening order.
    std::vector<std::pair<std::string, QPointer<TextFileEditor>>> OpenEditIdCodeEtcBoxes;
    // The open table editors.
    std::vector<QPointer<TranslationTableEditor>> OpenTranslationEditors;
    // The entry form of the table editors: 0 edit, 1 add, 2 copy, and the
    // table editor that opened it (none while no entry form is open).
    int16_t CodeParameterEditMode = 0;
    QPointer<TranslationTableEditor> CodeParameterEditForm;
    // The map file last chosen with the entry form's Browse; emptied each
    // time a table editor loads.
    std::string LastBrowsedMapFile;
    // The one settings editor, while it is open.
    QPointer<SettingsEditor> Setup;
};
EditorState& editorState();

// File > Setup: shows the settings editor, or brings the open one forward.
// Opened again after it was closed, it loads afresh.
void OpenSetupEditor();

// Opens the table editor of TranslationToEdit and FileTypeToEdit, or
// restores the open one of that translation (letter case ignored) and kind
// when it is minimized. A table that cannot be read (or, on a network
// client, fetched) opens nothing; the operator is told why.
void OpenTranslationEditor();
// Sets TranslationToEdit and FileTypeToEdit and opens.
void OpenTranslationTableEditor(const std::string& Translation, int16_t FileType);

// Opens the text-file editor of a file relative to the data folder, or
// brings the open one of that file (letter case ignored) to the front. An
// empty name does nothing.
void OpenEditIdCodeEtcBox(const std::string& FileName);
inline void OpenTextFileEditor(const std::string& FileName) { OpenEditIdCodeEtcBox(FileName); }

// The open editors.
SettingsEditor* SetupWindow();
std::vector<TranslationTableEditor*> OpenTranslationEditors();
std::vector<TextFileEditor*> OpenTextFileEditors();

// Shut-down: every open editor closes without saving.
void CloseAllEditors();

} // namespace orvane
