/*
 * Shows one text file in a plain text box and writes it back on Save. The constructor binds the
 * file named in the shared editor state, and loadText then reads it and fills the box. A
 * textChanged handler marks the text as edited unless a load is running. Save closes at once when
 * nothing was edited; otherwise it closes only after the file is written. Closing takes the window
 * out of the shared list of open boxes.
 */
#include "editors/TextFileEditor.h"

#include "app/Station.h"
#include "editors/EditorDialogs.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"
#include "widgetsupport/WindowKeys.h"
#include "editors/Openers.h"
#include "foundation/ChangeLevels.h"
#include "foundation/Language.h"
#include "platform/Cp1252.h"
#include "windows/LayoutControls.h"
#include "widgetsupport/ShownPath.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace orvane {

namespace {

QString text(int32_t id) { return fromCp1252(GetLanguageText(id)); }

constexpr char kFormName[] = "EditIdCodeEtcBox";
constexpr int kMargin = 10;
constexpr int kGap = 3;

} // namespace

std::string TextFromTextBox(const QString& BoxText)
{
    QString t = BoxText;
    // The box separates its lines by a single LF, so the three characters a, LF, b leave here as
    // the four bytes a, CR, LF, b.
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return toCp1252(t);
}

TextFileEditor::TextFileEditor(QWidget* parent)
    : QWidget(parent, Qt::Window), m_file(editorState().EditIdCodeEtcFileName)
{
    setObjectName(kFormName);
    setAttribute(Qt::WA_DeleteOnClose);
    Text_Edit = new QPlainTextEdit(this);
    Text_Edit->setObjectName("Text_Edit");
    Text_Edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    Command_Save = new QPushButton(this);
    Command_Save->setObjectName("Command_Save");
    Command_Cancel = new QPushButton(this);
    Command_Cancel->setObjectName("Command_Cancel");
    for (QPushButton* b : {Command_Save, Command_Cancel}) {
        b->setAutoDefault(false);
        b->resize(TwipsToPixelsX(1215, this), TwipsToPixelsY(315, this) + 6);
    }
    connect(Command_Save, &QPushButton::clicked, this, &TextFileEditor::Command_Save_Click);
    connect(Command_Cancel, &QPushButton::clicked, this, &TextFileEditor::Command_Cancel_Click);
    // Neither button is the default or the escape one.
    UseWindowKeys(this, {nullptr, {}, Text_Edit});
    connect(Text_Edit, &QPlainTextEdit::textChanged, this, [this] {
        // Filling the box in loadText fires textChanged as well; without this test a freshly
        // loaded file would count as edited.
        if (!IsLoading)
            TextIsUpdated = true;
    });
    resize(TwipsToPixelsX(8892, this), TwipsToPixelsY(5592, this));
}

bool TextFileEditor::loadText()
{
    EditorState& state = editorState();
    RestoreFormPosition(this, kFormName, int16_t(state.OpenEditIdCodeEtcBoxes.size()));
    IsLoading = true;
    // True only for a box loaded while no other is listed; closeEvent stores the position of such
    // a box alone. Loading must therefore come before the box enters the list.
    m_LoadedLocationFromRegistry = state.OpenEditIdCodeEtcBoxes.empty();
    Command_Cancel->setText(text(1400));
    Command_Save->setText(text(1401));
    m_FileName = state.EditIdCodeEtcFileName;
    if (m_file.load() != EditedFileResult::Ok) {
        const int32_t reason = station().IsNetworkClient ? 1441 : 1442;
        editorDialogs().showError(this, text(reason) + QStringLiteral(" '") + ShownPath(m_FileName) +
                                            QLatin1Char('\''));
        IsLoading = false;
        return false;
    }
    Text_Edit->setPlainText(WidgetText(m_file.text()));
    setWindowTitle(ShownPath(m_FileName));
    IsLoading = false;
    return true;
}

void TextFileEditor::Command_Save_Click()
{
    // The flag is set by any edit, even one typed and undone again, and is not cleared by a
    // refused or failed save, so the next click tries again.
    if (!TextIsUpdated) {
        close();
        return;
    }
    if (!ClientLevelAllows(m_file.levelToSave())) {
        ShowSaveNeedsLevel(this, m_file.levelToSave(), m_FileName);
        return;
    }
    if (m_file.changedSinceLoad() && !editorDialogs().askYesNo(this, text(1080), true, false))
        return;
    if (m_file.save(TextFromTextBox(Text_Edit->toPlainText())) != EditedFileResult::Ok) {
        const int32_t reason = station().IsNetworkClient ? 1443 : 1440;
        editorDialogs().showError(this, text(reason) + QStringLiteral(" '") + ShownPath(m_FileName) +
                                            QLatin1Char('\''));
        return;
    }
    close();
}

void TextFileEditor::Command_Cancel_Click()
{
    close();
}

void TextFileEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int top = height() - kMargin - Command_Save->height();
    Command_Save->move(width() - kMargin - Command_Save->width(), top);
    Command_Cancel->move(Command_Save->x() - kMargin - Command_Cancel->width(), top);
    // With a height of 300 and buttons 27 high, top is 263 and the text gets 260. A window too
    // short for both gives the text height 0, not a negative one.
    Text_Edit->setGeometry(0, 0, width(), std::max(0, top - kGap));
}

void TextFileEditor::closeEvent(QCloseEvent* event)
{
    if (m_LoadedLocationFromRegistry)
        SaveFormPosition(this, kFormName);
    auto& boxes = editorState().OpenEditIdCodeEtcBoxes;
    const std::string key = "K" + std::to_string(m_Index);
    // The key is built from m_Index, "K3" for 3, so that number must match the one the box was
    // listed under. An entry left behind would keep loadText from finding the list empty.
    std::erase_if(boxes, [&](const auto& entry) { return entry.first == key; });
    event->accept();
}

} // namespace orvane
