#pragma once
// The standard dialogs the editors ask through: Yes/No questions and error
// messages (the standard message box), the open-file, folder and colour
// dialogs, and the one-line input box. The Qt ones are used unless another
// implementation is installed (tests answer them without a dialog).
#include <QColor>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace orvane {

class EditorDialogs {
public:
    virtual ~EditorDialogs() = default;
    // True for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& text, bool yesIsDefault, bool questionIcon) = 0;
    virtual void showError(QWidget* parent, const QString& text) = 0;
    // The chosen file's full path; nothing when cancelled.
    virtual std::optional<QString> openFile(QWidget* parent, const QString& startPath, const QString& filter) = 0;
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& prompt, const QString& startFolder) = 0;
    virtual std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial) = 0;
    // The answer; nothing when cancelled.
    virtual std::optional<QString> askText(QWidget* parent, const QString& title, const QString& prompt,
                                           const QString& startAnswer) = 0;
};

EditorDialogs& editorDialogs();
// nullptr goes back to the Qt dialogs.
void SetEditorDialogs(std::shared_ptr<EditorDialogs> dialogs);

// Tells the operator (an error message) and the system log that the file
// was not saved because the login's user level is below Needed; the editor
// stays open with the changes.
void ShowSaveNeedsLevel(QWidget* parent, int16_t Needed, const std::string& File);

// A file filter written for the Windows dialogs ("Pictures|*.bmp;*.jpg|All|*.*")
// as a Qt dialog takes it ("Pictures (*.bmp *.jpg);;All (*.*)").
QString QtFileFilter(std::string_view windowsFilter);

} // namespace orvane
