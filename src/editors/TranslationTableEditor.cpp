/*
 * Shows a table of ID codes or type codes as a sortable list in which records are edited, added,
 * copied and deleted, and writes the table back on Save. The constructor takes the file and its
 * kind from the shared editor state, and loadTable then reads the records into the model. Changes
 * are made to the model's records; Save puts them into a copy of the loaded table and hands that
 * to the file object. Column widths are kept per kind of table, and closing takes the window out
 * of the shared list of open editors.
 */
#include "editors/TranslationTableEditor.h"

#include "app/Station.h"
#include "editors/CodeEntryForm.h"
#include "editors/EditorDialogs.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"
#include "widgetsupport/WindowKeys.h"
#include "editors/Openers.h"
#include "foundation/ChangeLevels.h"
#include "foundation/Language.h"
#include "foundation/Settings.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"
#include "widgetsupport/ShownPath.h"
#include "widgetsupport/SortHeader.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace orvane {

namespace {

QString text(int32_t id) { return fromCp1252(GetLanguageText(id)); }

constexpr char kFormName[] = "EditIDCodeOrTypeCodeBox";

} // namespace

TranslationTableEditor::TranslationTableEditor(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(kFormName);
    setAttribute(Qt::WA_DeleteOnClose);
    EditorState& state = editorState();
    m_TranslationFileIDCodeToEdit = state.TranslationToEdit;
    m_TranslationFileIDCodeFileTypeToEdit = state.FileTypeToEdit;
    m_files = std::make_unique<TranslationTableFiles>(m_TranslationFileIDCodeToEdit,
                                                      m_TranslationFileIDCodeFileTypeToEdit);
    m_model = new CodeTableModel(m_files->idCodes(), this);

    ListView_Codes = new QTreeView(this);
    ListView_Codes->setObjectName("ListView_Codes");
    ListView_Codes->setModel(m_model);
    UseSortHeader(ListView_Codes);
    ListView_Codes->setRootIsDecorated(false);
    ListView_Codes->setUniformRowHeights(true);
    ListView_Codes->setAllColumnsShowFocus(true);
    ListView_Codes->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView_Codes->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView_Codes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView_Codes->header()->setSectionsClickable(true);
    ListView_Codes->header()->setStretchLastSection(false);
    connect(ListView_Codes->header(), &QHeaderView::sectionClicked, this, &TranslationTableEditor::columnClicked);
    connect(ListView_Codes, &QTreeView::doubleClicked, this, [this] { Command_Edit_Click(); });
    // Keyboard moves, clicks and selectRow all arrive through this one signal. It belongs to the
    // selection model, which setModel creates, so the connection has to follow setModel.
    connect(ListView_Codes->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TranslationTableEditor::rowSelected);

    auto button = [this](const char* name, int32_t caption, void (TranslationTableEditor::*slot)()) {
        auto* b = new QPushButton(text(caption), this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    Command_Edit = button("Command_Edit", 1730, &TranslationTableEditor::Command_Edit_Click);
    Command_Add = button("Command_Add", 1731, &TranslationTableEditor::Command_Add_Click);
    Command_Copy = button("Command_Copy", 1732, &TranslationTableEditor::Command_Copy_Click);
    Command_Delete = button("Command_Delete", 1733, &TranslationTableEditor::Command_Delete_Click);
    Command_Cancel = button("Command_Cancel", 1734, &TranslationTableEditor::Command_Cancel_Click);
    Command_Save = button("Command_Save", 1735, &TranslationTableEditor::Command_Save_Click);
    // Nothing is selected yet, so the buttons that work on a row start disabled; Add needs no row
    // and stays enabled.
    Command_Edit->setEnabled(false);
    Command_Copy->setEnabled(false);
    Command_Delete->setEnabled(false);
    Command_Save->setEnabled(false);
    // No button is the default or the escape one.
    UseWindowKeys(this, {});

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {Command_Edit, Command_Add, Command_Copy, Command_Delete})
        buttons->addWidget(b);
    buttons->addSpacing(20);
    buttons->addWidget(Command_Cancel);
    buttons->addWidget(Command_Save);
    buttons->addStretch();

    auto* status = new QStatusBar(this);
    status->setObjectName("StatusBar");
    status->setSizeGripEnabled(false);
    m_pathPanel = new PathLabel(this);
    for (int i = 0; i < 4; ++i) {
        // The fourth panel is the path label itself, so m_panels[3] and m_pathPanel are the same
        // widget. It alone gets a stretch factor.
        m_panels[i] = i == 3 ? m_pathPanel : new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("StatusBar_Panel%1").arg(i + 1));
        status->addWidget(m_panels[i], i == 3 ? 1 : 0);
    }
    // The file's path takes the room that is left without widening the
    // window beyond its design (it would then stand off the place it was
    // given); a path too long for it is cut in the middle.
    m_panels[3]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(ListView_Codes, 1);
    auto* buttonRow = new QWidget(this);
    buttonRow->setLayout(buttons);
    buttons->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(buttonRow);
    layout->addWidget(status);

    resize(TwipsToPixelsX(8652, this), TwipsToPixelsY(5916, this));
}

TranslationTableEditor::~TranslationTableEditor() = default;

// CodeColumns gives each kind of table its own columns, so the widths are kept in two sections.
// loadTable and Command_Save_Click both go through here and must agree on it.
std::string TranslationTableEditor::widthSection() const
{
    return idCodes() ? "ListView_Codes_IdCodes" : "ListView_Codes_TypeCodes";
}

bool TranslationTableEditor::loadTable()
{
    Station& st = station();
    const EditedFileResult result = m_files->load();
    if (result != EditedFileResult::Ok) {
        // 1754 stands for every result not named below, and also for a failed fetch when the
        // station is not a network client.
        int32_t reason = 1754;
        if (result == EditedFileResult::FetchFailed && st.IsNetworkClient)
            reason = 1751;
        else if (result == EditedFileResult::EmptyOnServer)
            reason = 1752;
        else if (result == EditedFileResult::WriteFailed)
            reason = 1063;
        editorDialogs().showError(this, text(reason) + QStringLiteral(" '") + ShownPath(fileNameToEdit()) +
                                            QLatin1Char('\''));
        return false;
    }

    if (st.ListBackColor) {
        QPalette p = ListView_Codes->palette();
        const uint32_t rgb = *st.ListBackColor;
        // The colour is packed with red in the high byte: 0xFF8000 gives 255, 128 and 0.
        p.setColor(QPalette::Base, QColor(int(rgb >> 16) & 0xFF, int(rgb >> 8) & 0xFF, int(rgb) & 0xFF));
        ListView_Codes->setPalette(p);
    }

    // The model gets its own copy, so deleting rows there leaves the loaded table as it was until
    // Save puts the two together.
    std::vector<CodeRecord> records = m_files->table().Records;
    m_model->setRecords(std::move(records));
    const std::vector<CodeColumn>& columns = CodeColumns(idCodes());
    for (size_t c = 0; c < columns.size(); ++c) {
        // Keys count from 1 while columns count from 0: column 0 is read from "Column1". Widths
        // are in twips, the stored ones and the defaults alike.
        const std::string key = "Column" + std::to_string(c + 1);
        const int twips = CLng(Val(ReadIniString(widthSection(), key, std::to_string(columns[c].DefaultWidth))));
        ListView_Codes->setColumnWidth(int(c), TwipsToPixelsX(twips, this));
    }
    // These are the fifth to seventh columns, hidden by a width of 0. This has to follow the loop
    // above, which would otherwise give them their stored widths again.
    if (idCodes() && !st.AutoViewMapKeyPresent)
        for (int c = 4; c <= 6; ++c)
            ListView_Codes->setColumnWidth(c, 0);

    const CodeFormatLengths& lengths = m_files->lengths();
    m_panels[0]->setText(text(1720) + QStringLiteral(": ") + QString::number(lengths.IdCode));
    m_panels[1]->setText(text(1721) + QStringLiteral(": ") + QString::number(lengths.Prio));
    m_panels[2]->setText(text(1722) + QStringLiteral(": ") + QString::number(lengths.TypeCode));
    if (!st.IsNetworkClient)
        m_pathPanel->setPath(ShownPath(m_files->fileFolder() + fileNameToEdit()));
    setWindowTitle(text(1700) + QLatin1Char(' ') + ShownPath(fileNameToEdit()));

    EditorState& state = editorState();
    // The count is taken as the number of this window, and closeEvent stores the position only for
    // number 0. It must not include this window yet, or no window would ever get 0.
    m_WindowNumber = state.EditIDCodeOrTypeCodeBoxCount;
    state.LastBrowsedMapFile.clear();
    RestoreFormPosition(this, kFormName, int16_t(state.EditIDCodeOrTypeCodeBoxCount));
    return true;
}

int TranslationTableEditor::selectedRow() const
{
    // The list shows m_model directly, without a proxy, so a row of the view is also the row the
    // model's methods expect, whatever the sorting. The result is -1 when nothing is selected.
    const QModelIndexList rows = ListView_Codes->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TranslationTableEditor::selectRow(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    // Selecting fires selectionChanged, so rowSelected enables the row buttons. Making the row
    // current as well lets the arrow keys go on from there.
    ListView_Codes->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ListView_Codes->setCurrentIndex(index);
    ListView_Codes->scrollTo(index);
}

void TranslationTableEditor::rowSelected()
{
    // A lost selection leaves the buttons as they are; Command_Delete_Click disables them itself
    // once the list is empty.
    if (selectedRow() < 0)
        return;
    Command_Edit->setEnabled(true);
    Command_Copy->setEnabled(true);
    Command_Delete->setEnabled(true);
}

void TranslationTableEditor::columnClicked(int column)
{
    m_model->cycleSort(column);
    QHeaderView* header = ListView_Codes->header();
    // The model does the sorting and the header only displays it, so the arrow is set by hand
    // after each click. An empty sortColumn means the list is unsorted and shows no arrow.
    if (const std::optional<int> sorted = m_model->sortColumn()) {
        header->setSortIndicatorShown(true);
        header->setSortIndicator(*sorted, m_model->sortOrder());
    } else {
        header->setSortIndicatorShown(false);
    }
}

// Mode 0 edits the selected record, 1 adds one and 2 copies the selected one. The mode and this
// window are passed to the entry form through the shared editor state, so both must be set before
// the form is built.
void TranslationTableEditor::openEntryForm(int16_t mode)
{
    EditorState& state = editorState();
    // The pointer is shared by all these editors, so while it is set no second entry form opens
    // from any of them. The row test below also comes before the assignment, as returning after it
    // would leave the pointer set.
    if (state.CodeParameterEditForm)
        return;
    if (mode != 1 && selectedRow() < 0)
        return;
    state.CodeParameterEditMode = mode;
    state.CodeParameterEditForm = this;
    CodeEntryForm form(this);
    form.exec();
}

void TranslationTableEditor::Command_Edit_Click() { openEntryForm(0); }
void TranslationTableEditor::Command_Add_Click() { openEntryForm(1); }
void TranslationTableEditor::Command_Copy_Click() { openEntryForm(2); }

void TranslationTableEditor::Command_Delete_Click()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_model->removeRecord(row);
    // The record that moved up into the gap is selected, or the new last one if the end was
    // deleted. With five records, deleting row 2 selects row 2 again, and deleting row 4 leaves
    // four and selects row 3.
    if (m_model->rowCount() > row) {
        selectRow(row);
    } else if (m_model->rowCount() > 0) {
        selectRow(row - 1);
    } else {
        Command_Edit->setEnabled(false);
        Command_Copy->setEnabled(false);
        Command_Delete->setEnabled(false);
    }
    m_HasChanged = true;
    Command_Save->setEnabled(true);
}

void TranslationTableEditor::Command_Cancel_Click()
{
    close();
}

void TranslationTableEditor::Command_Save_Click()
{
    if (!ClientLevelAllows(m_files->levelToSave())) {
        ShowSaveNeedsLevel(this, m_files->levelToSave(), fileNameToEdit());
        return;
    }
    // Declining the question leaves the window open with its changes, as do a level that is too
    // low and a failed write.
    if (m_files->changedSinceLoad() && !editorDialogs().askYesNo(this, text(1080), true, false))
        return;
    // Starting from the loaded table carries over whatever it holds besides the records.
    TranslationTableText table = m_files->table();
    table.Records = m_model->records();
    const EditedFileResult result = m_files->save(table);
    if (result != EditedFileResult::Ok) {
        const int32_t reason = result == EditedFileResult::SendFailed ? 1753 : 1750;
        editorDialogs().showError(this, text(reason) + QStringLiteral(" '") + ShownPath(fileNameToEdit()) +
                                            QLatin1Char('\''));
        return;
    }
    // Reached only after a successful save, so Cancel leaves the stored widths alone. They go back
    // to twips, the unit loadTable reads.
    for (int c = 0; c < m_model->columnCount(); ++c)
        WriteIniString(widthSection(), "Column" + std::to_string(c + 1),
                       " " + std::to_string(CLng(PixelsToTwipsX(ListView_Codes->columnWidth(c), this))));
    close();
}

void TranslationTableEditor::closeEvent(QCloseEvent* event)
{
    if (m_WindowNumber == 0)
        SaveFormPosition(this, kFormName);
    // The window is deleted once closed, so its entry must go now or the list would still name a
    // window that no longer exists.
    std::erase_if(editorState().OpenTranslationEditors, [this](const auto& w) { return w == this; });
    event->accept();
}

} // namespace orvane
