#pragma once
// The text-file editor (EditIdCodeEtcBox): one text file under the data
// folder (on a network client the server's) in a plain text box with Save
// and Cancel. Save asks first when the file changed since it was loaded; a
// file that cannot be written keeps the window open with the text.
#include "editors/core/EditedFiles.h"

#include <QWidget>

#include <cstdint>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace orvane {

class TextFileEditor : public QWidget {
    Q_OBJECT
public:
    // Takes its file from EditIdCodeEtcFileName.
    explicit TextFileEditor(QWidget* parent = nullptr);

    // Reads the file; false when it could not (the reason has been shown).
    bool loadText();

    bool TextIsUpdated = false;
    bool IsLoading = false;
    bool m_LoadedLocationFromRegistry = false;
    int32_t m_Index = 0;
    std::string m_FileName;

    QPlainTextEdit* textBox() const { return Text_Edit; }

public slots:
    void Command_Save_Click();
    void Command_Cancel_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TextFileEdit m_file;
    QPlainTextEdit* Text_Edit = nullptr;
    QPushButton* Command_Save = nullptr;
    QPushButton* Command_Cancel = nullptr;
};

// Text of the text box for the core: each line break becomes CR LF and
// nothing else changes, so a file opened (WidgetText) and saved unchanged
// keeps its bytes, a lone CR included.
std::string TextFromTextBox(const QString& BoxText);

} // namespace orvane
