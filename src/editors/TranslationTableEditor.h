#pragma once
// The table editor of one translation (window EditIDCodeOrTypeCodeBox): the
// records of its .IdCode or .TypeCode file as a list, one column per field,
// with Edit, Add, Copy and Delete through the entry form, sorting by a
// column, and Save, which writes the whole table back (after asking when
// the file changed since it was loaded). On a network client the table is
// edited in a working copy and sent to the server.
#include "editors/core/CodeTableModel.h"
#include "editors/core/EditedFiles.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QTreeView;

namespace orvane {

class PathLabel;

class TranslationTableEditor : public QWidget {
    Q_OBJECT
public:
    // Takes its translation and kind from TranslationToEdit and
    // FileTypeToEdit.
    explicit TranslationTableEditor(QWidget* parent = nullptr);
    ~TranslationTableEditor() override;

    // Reads the table; false when it could not (the reason has been shown).
    bool loadTable();

    bool m_HasChanged = false;
    int16_t m_TranslationFileIDCodeFileTypeToEdit = 0;
    std::string m_TranslationFileIDCodeToEdit;
    int16_t m_WindowNumber = 0;

    bool idCodes() const { return m_files->idCodes(); }
    const std::string& fileNameToEdit() const { return m_files->fileNameToEdit(); }
    CodeTableModel* model() const { return m_model; }
    QTreeView* list() const { return ListView_Codes; }
    // The selected row, -1 when none.
    int selectedRow() const;
    void selectRow(int row);
    QPushButton* saveButton() const { return Command_Save; }

public slots:
    void Command_Edit_Click();
    void Command_Add_Click();
    void Command_Copy_Click();
    void Command_Delete_Click();
    void Command_Cancel_Click();
    void Command_Save_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void openEntryForm(int16_t mode);
    void rowSelected();
    void columnClicked(int column);
    std::string widthSection() const;

    std::unique_ptr<TranslationTableFiles> m_files;
    CodeTableModel* m_model = nullptr;
    QTreeView* ListView_Codes = nullptr;
    QPushButton* Command_Edit = nullptr;
    QPushButton* Command_Add = nullptr;
    QPushButton* Command_Copy = nullptr;
    QPushButton* Command_Delete = nullptr;
    QPushButton* Command_Cancel = nullptr;
    QPushButton* Command_Save = nullptr;
    QLabel* m_panels[4] = {};
    // Panel 4: the file's path.
    PathLabel* m_pathPanel = nullptr;
};

} // namespace orvane
