#pragma once
// The entry form of the table editor (EditIDCodeOrTypeCodeParameterBox):
// one record's fields in labelled boxes, for editing the selected row,
// adding a row or copying the selected row into a new one. OK writes the
// boxes into the list; the table file is written when the table editor
// saves. OK stays disabled, with a hint, while the code is empty or a field
// holds a character that would shift the record's fields (";", and "/" in
// the fields the format splits).
#include <QDialog>

#include <array>
#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace orvane {

class TranslationTableEditor;

class CodeEntryForm : public QDialog {
    Q_OBJECT
public:
    // Reads CodeParameterEditMode and CodeParameterEditForm.
    explicit CodeEntryForm(QWidget* parent = nullptr);
    ~CodeEntryForm() override;

    QLineEdit* box(int index) const { return Text_Edit[size_t(index)]; }
    QPushButton* okButton() const { return Command_Ok; }
    QLabel* hint() const { return m_hint; }
    QMenu* mapMenu() const { return Menu_Popup_Map; }

public slots:
    void Command_Ok_Click();
    void Command_Cancel_Click();
    void Command_Browse_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void validate();
    void browseLocal();
    void browseOnServer();
    int fieldCount() const;

    TranslationTableEditor* m_CodeEditForm = nullptr;
    int16_t m_mode = 0;
    bool m_idCodes = true;
    std::array<QLineEdit*, 12> Text_Edit{};
    std::array<QLabel*, 12> Label{};
    QCheckBox* Check_MatchCLID = nullptr;
    QCheckBox* Check_CLIDResetsAliveTest = nullptr;
    QPushButton* Command_Browse = nullptr;
    QPushButton* Command_Ok = nullptr;
    QPushButton* Command_Cancel = nullptr;
    QLabel* m_hint = nullptr;
    QMenu* Menu_Popup_Map = nullptr;
};

} // namespace orvane
