/*
 * A dialog that enters or edits one record of a code table, either an ID code (12 text boxes and
 * two check boxes) or a type code (4 text boxes). The constructor takes the table editor and the
 * mode from the shared editor state, so both must be set before the dialog is made. Each keystroke
 * runs validate, which decides whether OK can be pressed; OK then writes the boxes back into the
 * table's model and enables the table's save button. Browsing for a map file fills one box, from
 * the local disk or, on a network client, from names the server lists.
 */
#include "editors/CodeEntryForm.h"

#include "app/Station.h"
#include "editors/EditorDialogs.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"
#include "widgetsupport/WindowKeys.h"
#include "editors/Openers.h"
#include "editors/TranslationTableEditor.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "network/StationFiles.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <functional>

namespace orvane {

namespace {

QString text(int32_t id) { return fromCp1252(GetLanguageText(id)); }

constexpr char kFormName[] = "EditIDCodeOrTypeCodeParameterBox";
// Index of the text box that both browse paths read and fill. In the grid it stands one row lower,
// in row 5, because the check boxes take row 2.
constexpr int kMapFileBox = 4;

// Cell (0-based list column) of each text box of an ID-code record.
constexpr int kIdCodeCellOfBox[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13};
// Language text numbers by box index, not by cell, so an entry added here needs its counterpart in
// kIdCodeCellOfBox.
constexpr int32_t kIdCodeCaptions[12] = {1701, 1702, 1703, 1704, 1705, 1706, 1707, 1708, 1709, 942, 948, 956};
constexpr int32_t kTypeCodeCaptions[4] = {1710, 1711, 1712, 1713};

std::string cp(const QString& s) { return toCp1252(s); }

} // namespace

CodeEntryForm::CodeEntryForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(kFormName);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    EditorState& state = editorState();
    m_CodeEditForm = state.CodeParameterEditForm;
    m_mode = state.CodeParameterEditMode;
    // Without a table editor the dialog takes the ID-code layout, with empty boxes, and OK does
    // nothing.
    m_idCodes = m_CodeEditForm ? m_CodeEditForm->idCodes() : true;
    const Station& st = station();

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < 12; ++i) {
        Label[size_t(i)] = new QLabel(this);
        Label[size_t(i)]->setObjectName(QStringLiteral("Label_%1").arg(i));
        Label[size_t(i)]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Text_Edit[size_t(i)] = new QLineEdit(this);
        Text_Edit[size_t(i)]->setObjectName(QStringLiteral("Text_Edit_%1").arg(i));
        Text_Edit[size_t(i)]->setMinimumWidth(TwipsToPixelsX(3645, this));
        // Lets eventFilter see Enter before the field and the dialog do.
        Text_Edit[size_t(i)]->installEventFilter(this);
        connect(Text_Edit[size_t(i)], &QLineEdit::textChanged, this, &CodeEntryForm::validate);
        // Rows 0 and 1, the two check boxes, then rows 2 to 11.
        const int row = i < 2 ? i : i + 1;
        grid->addWidget(Label[size_t(i)], row, 0);
        grid->addWidget(Text_Edit[size_t(i)], row, 1);
    }
    Check_MatchCLID = new QCheckBox(text(943), this);
    Check_MatchCLID->setObjectName("Check_MatchCLID");
    Check_CLIDResetsAliveTest = new QCheckBox(text(944), this);
    Check_CLIDResetsAliveTest->setObjectName("Check_CLIDResetsAliveTest");
    auto* checks = new QHBoxLayout;
    checks->addWidget(Check_MatchCLID);
    checks->addWidget(Check_CLIDResetsAliveTest);
    checks->addStretch();
    grid->addLayout(checks, 2, 1);
    Command_Browse = new QPushButton(QStringLiteral("..."), this);
    Command_Browse->setObjectName("Command_Browse");
    Command_Browse->setFixedWidth(TwipsToPixelsX(375, this) + 8);
    Command_Browse->setAutoDefault(false);
    connect(Command_Browse, &QPushButton::clicked, this, &CodeEntryForm::Command_Browse_Click);
    grid->addWidget(Command_Browse, kMapFileBox + 1, 2);
    Menu_Popup_Map = new QMenu(this);
    Menu_Popup_Map->setObjectName("Menu_Popup_Map");

    // The hint and the OK button must exist before the boxes are filled further down: a setText
    // that changes a box runs validate, which uses both.
    m_hint = new QLabel(this);
    m_hint->setObjectName("Label_Hint");
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet(QStringLiteral("color: #b00000"));
    m_hint->hide();

    Command_Cancel = new QPushButton(text(1603), this);
    Command_Cancel->setObjectName("Command_Cancel");
    Command_Ok = new QPushButton(text(1604), this);
    Command_Ok->setObjectName("Command_Ok");
    Command_Ok->setEnabled(false);
    for (QPushButton* b : {Command_Cancel, Command_Ok})
        b->setAutoDefault(false);
    connect(Command_Ok, &QPushButton::clicked, this, &CodeEntryForm::Command_Ok_Click);
    connect(Command_Cancel, &QPushButton::clicked, this, &CodeEntryForm::Command_Cancel_Click);
    // Enter in a field moves on (eventFilter); neither button is the default.
    UseWindowKeys(this, {});
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command_Cancel);
    buttons->addWidget(Command_Ok);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_hint);
    layout->addLayout(buttons);
    // The window follows its layout's size, so it shrinks when rows are hidden and grows when the
    // hint appears.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Stays null for a new record (mode 1) or when no row is selected; all boxes then start empty.
    // The pointer leads into the model and is used only while the constructor fills the fields.
    const CodeRecord* selected = nullptr;
    if (m_CodeEditForm && m_mode != 1 && m_CodeEditForm->selectedRow() >= 0)
        selected = &m_CodeEditForm->model()->record(m_CodeEditForm->selectedRow());
    // Cells are text in code page 1252. The checked at() throws on a record that is too short, so
    // an ID-code record must come with all 14 cells.
    auto cell = [&](int column) { return selected ? fromCp1252(selected->Cells.at(size_t(column))) : QString(); };

    if (m_idCodes) {
        for (int i = 0; i < 12; ++i) {
            QString caption = text(kIdCodeCaptions[i]);
            // Only the first nine captions get a colon here; validate takes it off again when it
            // names the field in the hint.
            if (i <= 8)
                caption += QLatin1Char(':');
            Label[size_t(i)]->setText(caption);
            Text_Edit[size_t(i)]->setText(cell(kIdCodeCellOfBox[i]));
        }
        // Any text in the cell counts as checked, but OK writes back "X" or nothing. A cell
        // holding some other text therefore counts as changed once OK is pressed.
        Check_MatchCLID->setChecked(!cell(IdCodeMatchClidColumn - 1).isEmpty());
        Check_CLIDResetsAliveTest->setChecked(!cell(IdCodeClidResetsAliveTestColumn - 1).isEmpty());
        // Hidden map boxes are still filled from the record and written back by OK, so their cells
        // survive an edit.
        const bool maps = st.AutoViewMapKeyPresent;
        for (int i = 4; i <= 6; ++i) {
            Label[size_t(i)]->setVisible(maps);
            Text_Edit[size_t(i)]->setVisible(maps);
        }
        Command_Browse->setVisible(maps);
    } else {
        for (int i = 0; i < 12; ++i) {
            if (i < 4) {
                Label[size_t(i)]->setText(text(kTypeCodeCaptions[i]) + QLatin1Char(':'));
                Text_Edit[size_t(i)]->setText(cell(i));
            } else {
                Label[size_t(i)]->hide();
                Text_Edit[size_t(i)]->hide();
            }
        }
        Check_MatchCLID->hide();
        Check_CLIDResetsAliveTest->hide();
        Command_Browse->hide();
    }
    QString caption = text(m_mode == 1 ? 1731 : m_mode == 2 ? 1732 : 1730);
    setWindowTitle(caption.remove(QLatin1Char('&')));
    // Needed although filling the boxes validates too: setting an empty text on an empty box sends
    // no textChanged.
    validate();
    RestoreFormPosition(this, kFormName, 0);
}

CodeEntryForm::~CodeEntryForm() = default;

// The number of leading boxes whose index equals their cell. Of the 12 ID-code boxes that holds
// for 0 to 9; boxes 10 and 11 belong to cells 12 and 13, and Command_Ok_Click stores them
// separately.
int CodeEntryForm::fieldCount() const
{
    return m_idCodes ? 10 : 4;
}

// Builds the cells as OK would store them, apart from the check boxes, and looks for a character
// the table cannot hold. A Column below 0 means none was found; otherwise the hint names the field
// and the character, and OK stays off.
void CodeEntryForm::validate()
{
    std::vector<std::string> cells(m_idCodes ? 14 : 4);
    for (int i = 0; i < (m_idCodes ? 12 : 4); ++i)
        cells[size_t(m_idCodes ? kIdCodeCellOfBox[i] : i)] = cp(Text_Edit[size_t(i)]->text());
    const CellProblem problem = FindForbiddenCharacter(cells, m_idCodes);
    if (problem.Column >= 0) {
        int box = problem.Column;
        // Turns the cell back into its box, the reverse of kIdCodeCellOfBox: cell 13 gives box 11,
        // cell 9 stays box 9.
        if (m_idCodes)
            box = problem.Column >= 12 ? problem.Column - 2 : problem.Column;
        QString field = Label[size_t(box)]->text();
        if (field.endsWith(QLatin1Char(':')))
            field.chop(1);
        m_hint->setText(field + QLatin1Char(' ') + text(1755) + QStringLiteral(" \"") +
                        fromCp1252(std::string(1, problem.Character)) + QLatin1Char('"'));
        m_hint->show();
    } else {
        m_hint->clear();
        m_hint->hide();
    }
    // A first box holding only spaces counts as empty. The trimming serves this test alone; the
    // cell is stored as typed.
    const bool hasCode = !TrimSpaces(cp(Text_Edit[0]->text())).empty();
    Command_Ok->setEnabled(hasCode && problem.Column < 0);
}

// Enter moves the focus to the next box if that is visible, otherwise to OK if it is enabled. In a
// type code, Enter in box 3 finds box 4 hidden and so goes to OK. The key is consumed in either
// case and never reaches the dialog.
bool CodeEntryForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            for (int i = 0; i < 12; ++i) {
                if (Text_Edit[size_t(i)] != watched)
                    continue;
                QLineEdit* next = i + 1 < 12 ? Text_Edit[size_t(i + 1)] : nullptr;
                if (next && next->isVisible())
                    next->setFocus();
                else if (Command_Ok->isEnabled())
                    Command_Ok->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Mode 0 replaces the selected row; the other modes append a record, and mode 2 starts it as a
// copy of the selected row.
void CodeEntryForm::Command_Ok_Click()
{
    if (!m_CodeEditForm || !Command_Ok->isEnabled())
        return;
    TranslationTableEditor& list = *m_CodeEditForm;
    CodeTableModel& model = *list.model();
    const int selected = list.selectedRow();
    const bool edit = m_mode == 0;
    if (edit && selected < 0)
        return;
    CodeRecord record;
    if (m_mode == 2 && selected >= 0)
        record = model.record(selected);  // a copy carries what the list does not show
    // Editing also starts from the stored record, so whatever it holds besides the boxes is kept.
    if (edit)
        record = model.record(selected);
    record.Cells.resize(m_idCodes ? 14 : 4);
    // Taken after the resize, so that padding a short record does not by itself count as a change.
    const std::vector<std::string> before = edit ? record.Cells : std::vector<std::string>(record.Cells.size());
    for (int i = 0; i < fieldCount(); ++i)
        record.Cells[size_t(i)] = cp(Text_Edit[size_t(i)]->text());
    if (m_idCodes) {
        record.Cells[IdCodeMatchClidColumn - 1] = Check_MatchCLID->isChecked() ? "X" : "";
        record.Cells[IdCodeClidResetsAliveTestColumn - 1] = Check_CLIDResetsAliveTest->isChecked() ? "X" : "";
        record.Cells[12] = cp(Text_Edit[10]->text());
        record.Cells[13] = cp(Text_Edit[11]->text());
    }
    // Must be worked out before the record is moved into the model. An edit that changes nothing
    // leaves the table untouched.
    const bool changed = record.Cells != before;
    if (!edit) {
        list.selectRow(model.appendRecord(std::move(record)));
        list.m_HasChanged = true;
    } else if (changed) {
        list.selectRow(model.replaceRecord(selected, std::move(record)));
        list.m_HasChanged = true;
    }
    // m_HasChanged is only ever set here, never cleared, so an unchanged edit keeps the save
    // button on for earlier changes.
    list.saveButton()->setEnabled(list.m_HasChanged);
    accept();
}

void CodeEntryForm::Command_Cancel_Click()
{
    reject();
}

// OK, Cancel and closing the window all end here, through accept or reject. The table editor is
// cleared from the shared state, so it has to be set again before the next dialog is made.
void CodeEntryForm::done(int result)
{
    SaveFormPosition(this, kFormName);
    editorState().CodeParameterEditForm = nullptr;
    QDialog::done(result);
}

void CodeEntryForm::Command_Browse_Click()
{
    if (station().IsNetworkClient)
        browseOnServer();
    else
        browseLocal();
}

// Chooses where the file dialog opens: at the file the box names, else in the folder of the last
// file chosen, else in the translation's own folder below Maps.
void CodeEntryForm::browseLocal()
{
    const Station& st = station();
    EditorState& state = editorState();
    const std::string translation = m_CodeEditForm ? m_CodeEditForm->m_TranslationFileIDCodeToEdit : std::string();
    const std::string mapsFolder = st.DataPath + "Maps/";
    const std::string translationFolder = mapsFolder + translation + "/";
    const std::string current = cp(Text_Edit[kMapFileBox]->text());
    std::string start;
    // A name with a separator is taken as it is when absolute, otherwise as relative to Maps:
    // "North\hall.bmp" leads to Maps/North/hall.bmp. A bare "hall.bmp" is looked for in the
    // translation's folder.
    if (current.find_first_of("\\/") != std::string::npos) {
        const std::string native = NativePath(current);
        start = (native.front() == '/' || native.find(':') != std::string::npos) ? native : mapsFolder + native;
    } else if (!current.empty()) {
        start = translationFolder + current;
    } else if (!state.LastBrowsedMapFile.empty()) {
        start = FolderOf(state.LastBrowsedMapFile);
    } else {
        start = translationFolder;
    }
    const std::optional<QString> chosen =
        editorDialogs().openFile(this, fromCp1252(FindPathNoCase(start)), QtFileFilter(GetLanguageText(1760)));
    // A cancelled dialog leaves the box and the remembered file as they were.
    if (!chosen)
        return;
    const std::string path = cp(*chosen);
    // The closing slash keeps a neighbour such as "Maps2" from matching. Upper case serves the
    // comparison only; the box gets the rest of the path in its own spelling.
    const std::string maps = FindPathNoCase(st.DataPath + "Maps") + "/";
    std::string box = path;
    if (toUpperCp1252(path).rfind(toUpperCp1252(maps), 0) == 0) {
        // Map files below the Maps folder are kept relative to it, with the
        // "\" the stored map names use between folder and file.
        box = path.substr(maps.size());
        std::replace(box.begin(), box.end(), '/', '\\');
    }
    Text_Edit[kMapFileBox]->setText(fromCp1252(box));
    // Keeps the full path, not the shortened name, since the next browse takes its folder from it.
    state.LastBrowsedMapFile = path;
}

// Offers the server's map files in a popup menu, as a client cannot browse the server's disk with
// a file dialog.
void CodeEntryForm::browseOnServer()
{
    const std::string translation = m_CodeEditForm ? m_CodeEditForm->m_TranslationFileIDCodeToEdit : std::string();
    Menu_Popup_Map->clear();
    const QString current = Text_Edit[kMapFileBox]->text().toUpper();
    // Ticks the entry that matches the box, ignoring case. The caption is captured by value
    // because the action fires after this function has returned.
    auto add = [&](const std::string& caption) {
        QAction* item = Menu_Popup_Map->addAction(fromCp1252(caption));
        item->setCheckable(true);
        item->setChecked(item->text().toUpper() == current);
        connect(item, &QAction::triggered, this,
                [this, caption] { Text_Edit[kMapFileBox]->setText(fromCp1252(caption)); });
    };
    // The server's answer: the names, each followed by "|".
    auto each = [](const std::string& list, const std::function<void(const std::string&)>& use) {
        // Stops at the first empty field: "a.bmp|b.bmp|" gives two names, and an empty answer
        // gives none.
        for (int i = 0;; ++i) {
            const std::string name = GetField(list, i, "|");
            if (name.empty())
                break;
            use(name);
        }
    };
    // The translation's own files come first and get its folder in front, the same form
    // browseLocal stores; files directly in Maps keep their bare name.
    each(stationFiles().ScanForFiles("Maps\\" + translation + "\\*.*"),
         [&](const std::string& name) { add(translation + "\\" + name); });
    each(stationFiles().ScanForFiles("Maps\\*.*"), add);
    // popup returns at once, so the menu has to be a member that outlives this call.
    if (!Menu_Popup_Map->isEmpty())
        Menu_Popup_Map->popup(Command_Browse->mapToGlobal(QPoint(0, 0)));
}

} // namespace orvane
