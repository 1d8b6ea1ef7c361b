#pragma once
// The settings editor (window Setup): one settings file of Settings/ at a
// time as a tree of described parameters built from its templates, filtered
// by level, category and values changed from their default; below the tree
// the editor the parameter's template asks for (list, text with insertable
// alarm fields, file, folder, colours), the default and loaded-value
// buttons, Save, and the section menu of open-ended sections; the tree can
// be expanded, collapsed and printed.
#include "editors/core/SettingsModel.h"

#include <QCursor>
#include <QWidget>

#include <memory>
#include <unordered_map>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane {

class PagePrinterDevice;

class SettingsEditor : public QWidget {
    Q_OBJECT
public:
    explicit SettingsEditor(QWidget* parent = nullptr);
    ~SettingsEditor() override;

    // Opening: the captions, the lists of files, levels and categories, and
    // the first settings file.
    void loadSettings();

    SettingsModel& model() { return m_model; }
    QTreeWidget* tree() const { return TreeView_Parameters; }
    // The visible tree's item of a node key; nullptr when it is not shown.
    QTreeWidgetItem* itemOf(const std::string& key) const;
    // The printer the tree is printed on (by default the station's printer).
    void setPrinter(std::shared_ptr<PagePrinterDevice> printer);

    // Choosing a settings file in the file list.
    void chooseIniFile(const QString& name);
    // The section menu as a right click on the item opens it (at the
    // mouse), or the Menu key on it (at the item).
    void openSectionMenu(QTreeWidgetItem* item, const QPoint& where = QCursor::pos());
    QMenu* sectionMenu() const { return Menu_Section; }
    QMenu* fieldMenu() const { return Menu_Popup; }

public slots:
    void Command_Save_Click();
    void Command_Default_Click();
    void Command_SetOldValue_Click();
    void Command_DefaultAll_Click();
    void Command_DefaultNonExist_Click();
    void Command_Expand_Click();
    void Command_Collapse_Click();
    void Command_Print_Click();
    void Command_Browse_Click();
    void Command_Folder_Click();
    void Command_Color_Click(int index);
    void Command_SelectInsertion_Click();
    void Menu_Section_Add_Click();
    void Menu_Section_Remove_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fillParameterTree();
    void nodeClicked(QTreeWidgetItem* item);
    void hideEditors();
    void storeValue(std::string value);
    void refreshItem(QTreeWidgetItem* item);
    void refreshButtons(int node);
    void insertField(const QString& caption);
    void setSelectedValue(bool toDefault);
    void setShownToDefault(int32_t question, bool missingOnly);
    int nodeOf(const QTreeWidgetItem* item) const;
    int16_t chosenLevel() const;
    int16_t chosenCategory() const;
    void setSwatch(int index, const std::string& colour);

    SettingsModel m_model;
    std::unordered_map<int, QTreeWidgetItem*> m_items;
    // The node the editor row was filled for; -1 when none.
    int m_editNode = -1;
    std::string m_editKind;
    std::string m_browseFilter;
    bool FillingEditor = false;
    bool m_leavesExpanded = false;
    int SectionMenuNode = -1;
    std::shared_ptr<PagePrinterDevice> m_printer;

    QComboBox* Combo_IniFile = nullptr;
    QComboBox* Combo_Level = nullptr;
    QComboBox* Combo_Category = nullptr;
    QPushButton* Command_Expand = nullptr;
    QPushButton* Command_Collapse = nullptr;
    QPushButton* Command_Print = nullptr;
    QCheckBox* Check_ShowDefaultOnly = nullptr;
    QPushButton* Command_DefaultAll = nullptr;
    QPushButton* Command_DefaultNonExist = nullptr;
    QSplitter* m_splitter = nullptr;
    QGroupBox* Frame[2] = {};
    QTreeWidget* TreeView_Parameters = nullptr;
    QPlainTextEdit* Text_Description = nullptr;
    QLabel* Label[4] = {};
    QComboBox* Combo_Setting = nullptr;
    QLineEdit* Text_Text = nullptr;
    QPushButton* Command_Browse = nullptr;
    QPushButton* Command_Folder = nullptr;
    QPushButton* Command_SelectInsertion = nullptr;
    QPushButton* Command_Color[2] = {};
    QFrame* Picture_Color[2] = {};
    QPushButton* Command_SetOldValue = nullptr;
    QPushButton* Command_Default = nullptr;
    QPushButton* Command_Save = nullptr;
    QMenu* Menu_Popup = nullptr;
    QMenu* Menu_Section = nullptr;
    QAction* Menu_Section_Add = nullptr;
    QAction* Menu_Section_Remove = nullptr;
};

} // namespace orvane
