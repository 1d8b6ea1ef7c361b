/*
 * Puts the editors' questions, errors and pickers on the screen through Qt, behind an interface
 * that can be swapped. Callers go through editorDialogs(), which hands out the implementation set
 * by SetEditorDialogs or, without one, a Qt object made on first use. A cancelled picker comes
 * back as an empty optional. Two helpers serve the same callers: one reports a refused save, the
 * other turns a Windows file filter into Qt's form.
 */
#include "editors/EditorDialogs.h"

#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "widgetsupport/FormPosition.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace orvane {

namespace {

QString caption() { return fromCp1252(GetLanguageText(100)); }

class QtEditorDialogs : public EditorDialogs {
public:
    bool askYesNo(QWidget* parent, const QString& text, bool yesIsDefault, bool questionIcon) override
    {
        QMessageBox box(questionIcon ? QMessageBox::Question : QMessageBox::NoIcon, caption(), text,
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
        // Any result other than Yes counts as No.
        return ExecInFront(box) == QMessageBox::Yes;
    }
    void showError(QWidget* parent, const QString& text) override
    {
        QMessageBox box(QMessageBox::Warning, caption(), text, QMessageBox::Ok, parent);
        ExecInFront(box);
    }
    std::optional<QString> openFile(QWidget* parent, const QString& startPath, const QString& filter) override
    {
        const QString chosen = QFileDialog::getOpenFileName(parent, caption(), startPath, filter);
        // Qt returns an empty string when the dialog is cancelled.
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    }
    std::optional<QString> chooseFolder(QWidget* parent, const QString& prompt, const QString& startFolder) override
    {
        const QString chosen = QFileDialog::getExistingDirectory(parent, prompt, startFolder);
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    }
    std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial) override
    {
        const QColor chosen = QColorDialog::getColor(initial, parent, caption());
        return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
    }
    std::optional<QString> askText(QWidget* parent, const QString& title, const QString& prompt,
                                   const QString& startAnswer) override
    {
        bool ok = false;
        const QString answer = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, startAnswer, &ok);
        // The ok flag decides, not the text: an empty answer that was confirmed is still an
        // answer.
        return ok ? std::optional<QString>(answer) : std::nullopt;
    }
};

// Returned by reference so that the same slot serves for reading and for replacing.
std::shared_ptr<EditorDialogs>& installed()
{
    static std::shared_ptr<EditorDialogs> dialogs;
    return dialogs;
}

} // namespace

// The reference does not own the object, so fetch it anew for each use: SetEditorDialogs may
// release the one returned earlier.
EditorDialogs& editorDialogs()
{
    if (installed())
        return *installed();
    static QtEditorDialogs qt;
    return qt;
}

void SetEditorDialogs(std::shared_ptr<EditorDialogs> dialogs)
{
    installed() = std::move(dialogs);
}

void ShowSaveNeedsLevel(QWidget* parent, int16_t Needed, const std::string& File)
{
    // One text serves both the log, as a Windows-1252 string, and the message box, converted.
    const std::string text = GetLanguageText(1084) + " " + std::to_string(Needed) + " '" + NativePath(File) + "'";
    WriteLog(text, LogWarning, LogKind::Station);
    editorDialogs().showError(parent, fromCp1252(text));
}

QString QtFileFilter(std::string_view windowsFilter)
{
    QStringList filters;
    for (int i = 0;; i += 2) {
        // Names stand at even fields and their patterns at the odd field after them, hence the
        // step of 2.
        const std::string name = GetField(windowsFilter, i, "|");
        const std::string patterns = GetField(windowsFilter, i + 1, "|");
        // The first pair with both fields empty ends the list, so an empty filter gives an empty
        // result.
        if (name.empty() && patterns.empty())
            break;
        // A name that shows its patterns already ("Sound (*.wav)") is taken as
        // it stands; Qt reads the patterns from the last parentheses.
        const QString n = fromCp1252(name);
        if (n.endsWith(QLatin1Char(')')))
            filters << n;
        else
            filters << n + QStringLiteral(" (") + fromCp1252(patterns).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                           QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

} // namespace orvane
