/*
 * Shows the parameters of a settings file as a tree and lets the operator change them.
 * loadSettings fills the selectors and loads the first file; fillParameterTree then builds the
 * rows that pass the filters, and nodeClicked shows the controls that suit the selected parameter.
 * Edits go through storeValue into m_model and reach the file only with Command_Save_Click.
 * m_items maps the model's node ids to the rows on the screen, while m_editNode names the node the
 * controls are editing, -1 for none. An enabled Save button doubles as the mark that there are
 * unsaved changes.
 */
#include "editors/SettingsEditor.h"

#include "alarms/presentation/PagePrinter.h"
#include "editors/EditorDialogs.h"
#include "widgetsupport/Twips.h"
#include "widgetsupport/WindowKeys.h"
#include "editors/Openers.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "widgetsupport/QtPagePrinter.h"
#include "platform/Cp1252.h"
#include "windows/LayoutControls.h"
#include "widgetsupport/ShownPath.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unordered_set>

namespace orvane {

namespace {

// The model works with Windows-1252 strings and the widgets with QString; text and cp convert at
// the border between them.
QString text(int32_t id) { return fromCp1252(GetLanguageText(id)); }
std::string cp(const QString& s) { return toCp1252(s); }

// The item data role under which each row keeps its node id; nodeOf reads it back.
constexpr int kNodeRole = Qt::UserRole;

QColor colourOf(uint32_t rgb)
{
    // Red is in the highest of the three bytes: 0xFF8000 gives 255, 128, 0.
    return QColor(int(rgb >> 16) & 0xFF, int(rgb >> 8) & 0xFF, int(rgb) & 0xFF);
}

// The pictures of the tree: value equals its default, differs from it, a
// folder, a key missing from the file.
QIcon imageIcon(int image)
{
    // Each picture is made once, on first use, because every row asks for one. The number is used
    // as an index, so it must lie between 0 and 4.
    static QIcon icons[5];
    if (icons[image].isNull()) {
        if (image == ImageFolder) {
            icons[image] = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        } else {
            QPixmap p(16, 16);
            p.fill(Qt::transparent);
            QPainter painter(&p);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF r(3.5, 3.5, 9, 9);
            if (image == ImageDefault) {
                painter.setPen(QColor(0, 110, 0));
                painter.setBrush(QColor(60, 170, 60));
            } else if (image == ImageChanged) {
                painter.setPen(QColor(0, 60, 160));
                painter.setBrush(QColor(70, 130, 230));
            } else {
                // A missing key is a hollow red ring, where the other two states are filled discs.
                painter.setPen(QPen(QColor(190, 0, 0), 1.5));
                painter.setBrush(Qt::NoBrush);
            }
            painter.drawEllipse(r);
            // Painting has to end before the pixmap is copied into the icon.
            painter.end();
            icons[image] = QIcon(p);
        }
    }
    return icons[image];
}

} // namespace

// Builds the controls and connects them, but leaves captions, lists and tree empty: loadSettings
// must run before the window is of use.
SettingsEditor::SettingsEditor(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("Setup");
    // Closing destroys the window, so opening the editor again starts with a new one.
    setAttribute(Qt::WA_DeleteOnClose);

    // The index is the one loadSettings uses to set the caption, not the place in the window:
    // label 2 stands first on the top strip and label 0 beside the value list.
    auto label = [this](int index, const char* name) {
        Label[index] = new QLabel(this);
        Label[index]->setObjectName(name);
        Label[index]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return Label[index];
    };
    auto combo = [this](const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(name);
        c->setMinimumWidth(TwipsToPixelsX(2475, this));
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        return c;
    };
    auto button = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };

    // The strip of selectors and buttons at the top.
    Combo_IniFile = combo("Combo_IniFile");
    Combo_Level = combo("Combo_Level");
    Combo_Category = combo("Combo_Category");
    Command_Expand = button("Command_Expand");
    Command_Collapse = button("Command_Collapse");
    Command_Print = button("Command_Print");
    Check_ShowDefaultOnly = new QCheckBox(this);
    Check_ShowDefaultOnly->setObjectName("Check_ShowDefaultOnly");
    Command_DefaultAll = button("Command_DefaultAll");
    Command_DefaultNonExist = button("Command_DefaultNonExist");
    auto* top = new QGridLayout;
    top->addWidget(label(2, "Label_2"), 0, 0);
    top->addWidget(Combo_IniFile, 0, 1);
    top->addWidget(label(1, "Label_1"), 0, 2);
    top->addWidget(Combo_Level, 0, 3);
    top->addWidget(Command_Print, 0, 4, Qt::AlignLeft);
    top->addWidget(Command_DefaultAll, 0, 5);
    auto* expand = new QHBoxLayout;
    expand->addWidget(Command_Expand);
    expand->addWidget(Command_Collapse);
    top->addLayout(expand, 1, 0, 1, 2);
    top->addWidget(label(3, "Label_3"), 1, 2);
    top->addWidget(Combo_Category, 1, 3);
    top->addWidget(Check_ShowDefaultOnly, 1, 4);
    top->addWidget(Command_DefaultNonExist, 1, 5);
    top->setColumnStretch(6, 1);

    // The tree and the description side by side.
    TreeView_Parameters = new QTreeWidget(this);
    TreeView_Parameters->setObjectName("TreeView_Parameters");
    TreeView_Parameters->setHeaderHidden(true);
    TreeView_Parameters->setContextMenuPolicy(Qt::CustomContextMenu);
    // The column grows with its longest row instead of following the pane, so long rows are
    // scrolled sideways rather than cut off.
    TreeView_Parameters->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeView_Parameters->header()->setStretchLastSection(false);
    Text_Description = new QPlainTextEdit(this);
    Text_Description->setObjectName("Text_Description");
    Text_Description->setReadOnly(true);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName("Splitter");
    // Without this a pane could be dragged shut in spite of the minimum widths set below.
    m_splitter->setChildrenCollapsible(false);
    for (int i = 0; i < 2; ++i) {
        Frame[i] = new QGroupBox(m_splitter);
        Frame[i]->setObjectName(QStringLiteral("Frame_%1").arg(i));
        auto* l = new QVBoxLayout(Frame[i]);
        // The cast gives both branches of the choice one common type.
        l->addWidget(i == 0 ? static_cast<QWidget*>(TreeView_Parameters) : Text_Description);
        m_splitter->addWidget(Frame[i]);
    }
    // The splitter cannot come nearer than 1500 twips to the left edge and
    // 300 twips to the right one.
    Frame[0]->setMinimumWidth(TwipsToPixelsX(1500, this));
    Frame[1]->setMinimumWidth(TwipsToPixelsX(300, this));

    // The editor row.
    Combo_Setting = new QComboBox(this);
    Combo_Setting->setObjectName("Combo_Setting");
    Combo_Setting->setMinimumWidth(TwipsToPixelsX(4995, this));
    Text_Text = new QLineEdit(this);
    Text_Text->setObjectName("Text_Text");
    Command_Browse = button("Command_Browse");
    Command_Folder = button("Command_Folder");
    Command_SelectInsertion = button("Command_SelectInsertion");
    Command_Browse->setText(QStringLiteral("..."));
    Command_Folder->setText(QStringLiteral("..."));
    Command_SelectInsertion->setText(QStringLiteral("[+]"));
    for (int i = 0; i < 2; ++i) {
        Command_Color[i] = button(i == 0 ? "Command_Color_0" : "Command_Color_1");
        Picture_Color[i] = new QFrame(this);
        Picture_Color[i]->setObjectName(QStringLiteral("Picture_Color_%1").arg(i));
        Picture_Color[i]->setFrameShape(QFrame::Box);
        Picture_Color[i]->setFixedSize(TwipsToPixelsX(375, this), TwipsToPixelsY(315, this));
        // The frame paints its palette's window colour; setSwatch writes that colour and
        // Command_Color_Click reads it back as the starting colour.
        Picture_Color[i]->setAutoFillBackground(true);
        // i is captured by value, so each button keeps its own index after the loop has ended.
        connect(Command_Color[i], &QPushButton::clicked, this, [this, i] { Command_Color_Click(i); });
    }
    Command_SetOldValue = button("Command_SetOldValue");
    Command_Default = button("Command_Default");
    Command_Save = button("Command_Save");
    auto* value = new QGridLayout;
    // Three rows lie one below the other. nodeClicked shows only the controls the parameter needs,
    // and hidden ones take up no room in the layout.
    auto* editors = new QVBoxLayout;
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(Text_Text, 1);
    textRow->addWidget(Command_Browse);
    textRow->addWidget(Command_Folder);
    textRow->addWidget(Command_SelectInsertion);
    auto* comboRow = new QHBoxLayout;
    comboRow->addWidget(label(0, "Label_0"));
    comboRow->addWidget(Combo_Setting, 1);
    auto* colourRow = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        colourRow->addWidget(Command_Color[i]);
        colourRow->addWidget(Picture_Color[i]);
    }
    colourRow->addStretch();
    editors->addLayout(textRow);
    editors->addLayout(comboRow);
    editors->addLayout(colourRow);
    value->addLayout(editors, 0, 0, 2, 1);
    value->addWidget(Command_SetOldValue, 0, 1, Qt::AlignTop);
    value->addWidget(Command_Default, 0, 2, Qt::AlignTop);
    value->addWidget(Command_Save, 1, 2);
    value->setColumnStretch(0, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_splitter, 1);
    layout->addLayout(value);

    Menu_Popup = new QMenu(this);
    Menu_Popup->setObjectName("Menu_Popup");
    Menu_Section = new QMenu(this);
    Menu_Section->setObjectName("Menu_Section");
    Menu_Section_Add = Menu_Section->addAction(QString());
    Menu_Section_Add->setObjectName("Menu_Section_Add");
    Menu_Section_Remove = Menu_Section->addAction(QString());
    Menu_Section_Remove->setObjectName("Menu_Section_Remove");

    // activated is emitted for a choice by the operator, not when code sets the index, so
    // loadSettings can fill the lists without starting a load.
    connect(Combo_IniFile, &QComboBox::activated, this, [this](int i) { chooseIniFile(Combo_IniFile->itemText(i)); });
    // The filters are read when the tree is built, so a new choice means building it again;
    // without a loaded template there is nothing to build.
    connect(Combo_Level, &QComboBox::activated, this, [this] {
        if (!m_model.iniFileTemplate().empty())
            fillParameterTree();
    });
    connect(Combo_Category, &QComboBox::activated, this, [this] {
        if (!m_model.iniFileTemplate().empty())
            fillParameterTree();
    });
    connect(Check_ShowDefaultOnly, &QCheckBox::toggled, this, [this] { fillParameterTree(); });
    // Follows the mouse and the keyboard alike. fillParameterTree blocks this signal while it
    // rebuilds the rows and calls nodeClicked itself.
    connect(TreeView_Parameters, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { nodeClicked(current); });
    connect(TreeView_Parameters, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QTreeWidgetItem* item = TreeView_Parameters->itemAt(pos))
            openSectionMenu(item, TreeView_Parameters->viewport()->mapToGlobal(pos));
    });
    OpenRowMenuByKeys(TreeView_Parameters);
    connect(Combo_Setting, &QComboBox::activated, this, [this](int i) {
        // The item's data holds the bare value; the visible text may have a description added.
        const std::string item = cp(Combo_Setting->itemData(i).toString());
        // This kind shows a text box as well, which has to follow the choice. setText emits no
        // textEdited, so the value is stored only once.
        if (m_editKind == "COMBOEDIT") {
            Text_Text->setText(fromCp1252(item));
            storeValue(item);
        } else {
            storeValue(item);
        }
    });
    // textEdited reports typing only, so filling the box from code does not store anything. The
    // box holds the display form, which is turned back into the stored form first.
    connect(Text_Text, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_editNode >= 0)
            storeValue(m_model.valueFromDisplay(m_model.node(m_editNode).Index, cp(t)));
    });
    connect(Command_Save, &QPushButton::clicked, this, &SettingsEditor::Command_Save_Click);
    connect(Command_Default, &QPushButton::clicked, this, &SettingsEditor::Command_Default_Click);
    connect(Command_SetOldValue, &QPushButton::clicked, this, &SettingsEditor::Command_SetOldValue_Click);
    connect(Command_DefaultAll, &QPushButton::clicked, this, &SettingsEditor::Command_DefaultAll_Click);
    connect(Command_DefaultNonExist, &QPushButton::clicked, this, &SettingsEditor::Command_DefaultNonExist_Click);
    connect(Command_Expand, &QPushButton::clicked, this, &SettingsEditor::Command_Expand_Click);
    connect(Command_Collapse, &QPushButton::clicked, this, &SettingsEditor::Command_Collapse_Click);
    connect(Command_Print, &QPushButton::clicked, this, &SettingsEditor::Command_Print_Click);
    connect(Command_Browse, &QPushButton::clicked, this, &SettingsEditor::Command_Browse_Click);
    connect(Command_Folder, &QPushButton::clicked, this, &SettingsEditor::Command_Folder_Click);
    connect(Command_SelectInsertion, &QPushButton::clicked, this, &SettingsEditor::Command_SelectInsertion_Click);
    // No button is the default or the escape one.
    UseWindowKeys(this, {});
    connect(Menu_Section_Add, &QAction::triggered, this, &SettingsEditor::Menu_Section_Add_Click);
    connect(Menu_Section_Remove, &QAction::triggered, this, &SettingsEditor::Menu_Section_Remove_Click);

    // Nothing is selected yet, so there is nothing to edit, reset or save.
    hideEditors();
    Command_SetOldValue->setEnabled(false);
    Command_Default->setEnabled(false);
    Command_Save->setEnabled(false);
    resize(TwipsToPixelsX(10728, this), TwipsToPixelsY(8964, this));
}

SettingsEditor::~SettingsEditor() = default;

// Sets the captions in the language in use, opens the model, fills the selectors and loads the
// first settings file. The level and category are set before chooseIniFile runs, because building
// the tree reads them.
void SettingsEditor::loadSettings()
{
    setWindowTitle(text(2400));
    Command_Expand->setText(text(2404));
    Command_Collapse->setText(text(2405));
    Command_Print->setText(text(2406));
    Label[1]->setText(text(2407) + QLatin1Char(':'));
    Label[2]->setText(text(2408) + QLatin1Char(':'));
    Label[0]->setText(text(2411) + QLatin1Char(':'));
    Label[3]->setText(text(2417) + QLatin1Char(':'));
    Frame[0]->setTitle(text(2409));
    Frame[1]->setTitle(text(2410));
    Command_Color[0]->setText(text(2412));
    Command_Color[1]->setText(text(2413));
    Command_SetOldValue->setText(text(2414));
    Command_Default->setText(text(2415));
    Command_Save->setText(text(2416));
    Check_ShowDefaultOnly->setText(text(2418));
    Command_DefaultAll->setText(text(2419));
    Command_DefaultNonExist->setText(text(2430));
    Menu_Section_Add->setText(text(2437));
    Menu_Section_Remove->setText(text(2438));

    m_model.open();
    Combo_IniFile->clear();
    for (const std::string& name : m_model.iniFiles())
        Combo_IniFile->addItem(fromCp1252(name));
    Combo_Level->clear();
    for (int32_t id : {2401, 2402, 2403})
        Combo_Level->addItem(text(id));
    Combo_Category->clear();
    // The category's number travels as item data, since its place in the list need not equal it.
    for (const SettingCategory& c : m_model.categories())
        Combo_Category->addItem(fromCp1252(c.Name), int(c.Number));
    // No category is chosen at first, which chosenCategory reports as 0.
    Combo_Category->setCurrentIndex(-1);
    Combo_Level->setCurrentIndex(0);
    if (Combo_IniFile->count() > 0) {
        Combo_IniFile->setCurrentIndex(0);
        // Setting the index from code emits no activated signal, so the load is started here.
        chooseIniFile(Combo_IniFile->itemText(0));
    }
    const int half = width() / 2;
    // The second pane takes the remainder, so no pixel is lost on an odd width: 715 gives 357 and
    // 358.
    m_splitter->setSizes({half, width() - half});
}

// Shares ownership of the printer. Passing null makes printing pick its device again, as
// Command_Print_Click describes.
void SettingsEditor::setPrinter(std::shared_ptr<PagePrinterDevice> printer)
{
    m_printer = std::move(printer);
}

int SettingsEditor::nodeOf(const QTreeWidgetItem* item) const
{
    return item ? item->data(0, kNodeRole).toInt() : -1;
}

// Gives null for a node that has no row at present, for instance because a filter hides it.
QTreeWidgetItem* SettingsEditor::itemOf(const std::string& key) const
{
    const int id = m_model.findNode(key);
    const auto found = m_items.find(id);
    return found == m_items.end() ? nullptr : found->second;
}

int16_t SettingsEditor::chosenLevel() const
{
    // The list position is the level, 0 to 2; with nothing selected the index is -1 and counts as
    // level 0.
    return int16_t(std::max(0, Combo_Level->currentIndex()));
}

int16_t SettingsEditor::chosenCategory() const
{
    return Combo_Category->currentIndex() < 0 ? 0 : int16_t(Combo_Category->currentData().toInt());
}

// Switches to another settings file. Unsaved changes are offered for saving first: Yes saves and
// goes on only if that succeeded, No goes on and loads the new file without saving.
void SettingsEditor::chooseIniFile(const QString& name)
{
    const std::string file = cp(name);
    if (!m_model.choosingLoads(file))
        return;
    if (Command_Save->isEnabled() && editorDialogs().askYesNo(this, text(2420), true, false)) {
        Command_Save_Click();
        // Command_Save_Click disables the button and enables it again when a key could not be
        // written, so its state tells how the save ended.
        if (Command_Save->isEnabled()) {
            // The changes could not all be written: they stay on the screen.
            Combo_IniFile->setCurrentText(fromCp1252(m_model.iniFileName()));
            return;
        }
    }
    m_model.loadFile(file);
    Command_Save->setEnabled(false);
    // Emptied before fillParameterTree, which would otherwise carry the expanded rows and the
    // selection of the old file over to nodes of the new one that have the same ids.
    TreeView_Parameters->clear();
    m_items.clear();
    fillParameterTree();
}

// Rebuilds the rows from the model under the chosen filters. Expanded rows and the selection are
// remembered by node id, because the items themselves are deleted.
void SettingsEditor::fillParameterTree()
{
    std::unordered_set<int> expanded;
    for (const auto& [id, item] : m_items)
        if (item->isExpanded())
            expanded.insert(id);
    const int current = nodeOf(TreeView_Parameters->currentItem());

    // Clearing and selecting would otherwise call nodeClicked while the tree is half built.
    QSignalBlocker block(TreeView_Parameters);
    TreeView_Parameters->clear();
    m_items.clear();
    for (int id : m_model.visibleNodes(chosenLevel(), chosenCategory(), Check_ShowDefaultOnly->isChecked())) {
        const ParameterNode& n = m_model.node(id);
        const auto parent = m_items.find(n.Parent);
        // A row goes under its parent only if the parent's row exists already, so the model has to
        // list parents before their children; a node without one becomes a top-level row.
        QTreeWidgetItem* item = parent != m_items.end() ? new QTreeWidgetItem(parent->second)
                                                        : new QTreeWidgetItem(TreeView_Parameters);
        item->setData(0, kNodeRole, id);
        m_items[id] = item;
        refreshItem(item);
    }
    for (const auto& [id, item] : m_items)
        if (expanded.count(id))
            item->setExpanded(true);
    const auto stays = m_items.find(current);
    // If the selected node is no longer shown, nothing is selected.
    TreeView_Parameters->setCurrentItem(stays != m_items.end() ? stays->second : nullptr);
    block.unblock();
    // Called directly because the blocked signal did not report the new selection; with no
    // selection it clears the controls.
    nodeClicked(TreeView_Parameters->currentItem());
}

// Brings one row's text, picture and bold type in line with the model. Whoever changes a node's
// value calls this afterwards, as the rows do not follow the model by themselves.
void SettingsEditor::refreshItem(QTreeWidgetItem* item)
{
    const int id = nodeOf(item);
    item->setText(0, fromCp1252(m_model.nodeText(id)));
    const int image = m_model.nodeImage(id);
    item->setIcon(0, imageIcon(image));
    QFont font = item->font(0);
    font.setBold(m_model.nodeBold(id));
    item->setFont(0, font);
    if (image == ImageFolder)
        item->setForeground(0, QColor(0, 0, 255));
}

void SettingsEditor::hideEditors()
{
    // The default and old-value buttons are not in this list: they stay visible and are enabled or
    // disabled instead.
    for (QWidget* w : std::initializer_list<QWidget*>{Combo_Setting, Label[0], Command_Color[0], Command_Color[1],
                                                      Picture_Color[0], Picture_Color[1], Text_Text, Command_Browse,
                                                      Command_Folder, Command_SelectInsertion})
        w->hide();
}

void SettingsEditor::setSwatch(int index, const std::string& colour)
{
    QPalette p = Picture_Color[index]->palette();
    p.setColor(QPalette::Window, colourOf(ColorTextToRgb(colour)));
    Picture_Color[index]->setPalette(p);
}

// Sets up the lower part of the window for the selected row. Everything is hidden and reset first,
// then the kind named in the template's Select entry decides which controls are filled and shown.
// A null item leaves just the empty state.
void SettingsEditor::nodeClicked(QTreeWidgetItem* item)
{
    // Set while the controls are being filled; storeValue passes its opposite to the model, which
    // tells a value given by the operator from one that comes from filling.
    FillingEditor = true;
    hideEditors();
    Menu_Popup->clear();
    Menu_Popup->setEnabled(false);
    Command_Default->setEnabled(false);
    Command_SetOldValue->setEnabled(false);
    // With -1 the edit handlers return at once, so a row without an editable value cannot change
    // the node selected before it.
    m_editNode = -1;
    m_editKind.clear();
    std::string description;

    if (item) {
        const int id = nodeOf(item);
        const ParameterNode& n = m_model.node(id);
        const SettingsModel::NodeBlock b = m_model.nodeBlock(id);
        const std::string select = m_model.templateValue(b.Section, b.Block, "Select");
        const std::string kind = SelectKind(select);
        const std::string argument = SelectArgument(select);
        if (kind != "SECTION") {
            // Only a parameter without rows below it gets an editor.
            if (!n.folder() && item->childCount() == 0) {
                description = m_model.templateValue(b.Section, b.Block, "Description");
                m_editNode = id;
                m_editKind = kind;
                const int i = n.Index;
                const std::string value = m_model.newValue(i);
                if (kind == "COMBO" || kind == "COMBOEDIT") {
                    Combo_Setting->clear();
                    for (const std::string& entry : ComboItems(argument)) {
                        const std::string choice = TrimSpaces(entry);
                        const std::string about =
                            TrimSpaces(m_model.templateValue(b.Section, b.Block, "Combo_" + entry));
                        // The description is for reading only: an entry "1" described as "On"
                        // shows "1 (On)" but stores "1".
                        Combo_Setting->addItem(fromCp1252(about.empty() ? entry : entry + " (" + about + ")"),
                                               fromCp1252(choice));
                    }
                    // A value that is not in the list gives index -1, so the list shows no choice
                    // and the value stays as it is.
                    Combo_Setting->setCurrentIndex(Combo_Setting->findData(fromCp1252(value)));
                    Combo_Setting->show();
                    Label[0]->show();
                    if (kind == "COMBOEDIT") {
                        Text_Text->setText(fromCp1252(m_model.displayValue(i)));
                        Text_Text->show();
                    }
                } else if (kind == "TEXT") {
                    Text_Text->setText(fromCp1252(m_model.displayValue(i)));
                    // Offers the fields that can be inserted into this text. The menu was emptied
                    // above, so nothing is left over from the row selected before.
                    for (const std::string& caption : FieldMenuItems(m_model.fieldFormatText(), argument)) {
                        const QString c = fromCp1252(caption);
                        Menu_Popup->addAction(c, this, [this, c] { insertField(c); });
                    }
                    Menu_Popup->setEnabled(!Menu_Popup->isEmpty());
                    // The insert button appears only when the menu has something to offer.
                    Command_SelectInsertion->setVisible(Menu_Popup->isEnabled());
                    // With the cursor at the end, a field inserted without clicking into the text
                    // first is appended.
                    Text_Text->setCursorPosition(int(Text_Text->text().size()));
                    Text_Text->show();
                } else if (kind == "BROWSE") {
                    // Kept for Command_Browse_Click, which opens the file dialog with it.
                    m_browseFilter = TrimSpaces(argument);
                    Text_Text->setText(fromCp1252(m_model.displayValue(i)));
                    Text_Text->show();
                    Command_Browse->show();
                } else if (kind == "FOLDER") {
                    Text_Text->setText(fromCp1252(m_model.displayValue(i)));
                    Text_Text->show();
                    Command_Folder->show();
                } else if (kind == "COLOR1") {
                    // The first colour button serves both colour kinds, so its caption is set at
                    // each selection.
                    Command_Color[0]->setText(text(2425));
                    Command_Color[0]->show();
                    setSwatch(0, value);
                    Picture_Color[0]->show();
                } else if (kind == "COLOR2") {
                    Command_Color[0]->setText(text(2426));
                    for (int k = 0; k < 2; ++k) {
                        Command_Color[k]->show();
                        // Two colours are stored in one value, separated by ";": field 0 belongs
                        // to the first swatch, field 1 to the second.
                        setSwatch(k, GetField(value, k, ";"));
                        Picture_Color[k]->show();
                    }
                }
                // Both reset buttons were disabled above; this enables those that apply to the
                // node.
                refreshButtons(id);
            }
        } else if (!b.Section.empty() && !b.Block.empty()) {
            description = m_model.templateValue(b.Section, b.Block, "Description");
            // An entry inside a section is edited as plain text, without the insertion menu. A
            // folder shows its description only.
            if (!n.folder()) {
                m_editNode = id;
                m_editKind = "TEXT";
                Text_Text->setText(fromCp1252(m_model.displayValue(n.Index)));
                Text_Text->show();
            }
        }
    }
    // Runs for every selection, so a row without a description empties the box.
    Text_Description->setPlainText(WidgetText(description));
    FillingEditor = false;
}

// Enables the buttons according to the node's state. Save is only ever switched on here: even when
// this node is back at its old value, others may hold unsaved changes. Saving and loading a file
// switch it off.
void SettingsEditor::refreshButtons(int node)
{
    const ParameterNode& n = m_model.node(node);
    if (n.folder())
        return;
    const bool bold = m_model.nodeBold(node);
    // Resetting is offered for a changed value and for a missing key alike.
    Command_Default->setEnabled(m_model.nodeImage(node) != ImageDefault);
    Command_SetOldValue->setEnabled(bold);
    if (bold)
        Command_Save->setEnabled(true);
}

// The way an edit made in the controls gets into the model; it then refreshes the row and the
// buttons. It leaves the controls alone, so callers that set a value from a dialog update the box
// or swatch themselves.
void SettingsEditor::storeValue(std::string value)
{
    if (m_editNode < 0)
        return;
    m_model.setNewValue(m_model.node(m_editNode).Index, std::move(value), !FillingEditor);
    // The node may have no row, so the item is checked.
    if (QTreeWidgetItem* item = itemOf(m_model.node(m_editNode).Key))
        refreshItem(item);
    refreshButtons(m_editNode);
}

void SettingsEditor::insertField(const QString& caption)
{
    if (m_editNode < 0)
        return;
    const QString code = fromCp1252(FieldMenuInsertion(cp(caption)));
    // With a selection the code goes in front of it and the selected text stays. For "ab" with the
    // cursor at 1, inserting "XY" gives "aXYb" and leaves the cursor at 3.
    const int at = Text_Text->hasSelectedText() ? Text_Text->selectionStart() : Text_Text->cursorPosition();
    QString t = Text_Text->text();
    t.insert(at, code);
    Text_Text->setText(t);
    // setText moves the cursor to the end and emits no textEdited, so the cursor is put back and
    // the value stored by hand.
    Text_Text->setCursorPosition(at + int(code.size()));
    storeValue(m_model.valueFromDisplay(m_model.node(m_editNode).Index, cp(t)));
}

void SettingsEditor::Command_SelectInsertion_Click()
{
    if (Menu_Popup->isEnabled())
        Menu_Popup->popup(Command_SelectInsertion->mapToGlobal(QPoint(0, Command_SelectInsertion->height())));
}

void SettingsEditor::Command_Browse_Click()
{
    if (m_editNode < 0)
        return;
    const std::string current = m_model.newValue(m_model.node(m_editNode).Index);
    const std::optional<QString> chosen =
        editorDialogs().openFile(this, fromCp1252(current), QtFileFilter(m_browseFilter));
    if (!chosen)
        return;
    storeValue(cp(*chosen));
    // Setting the text from code does not trigger the typing handler, so the path is not stored a
    // second time.
    Text_Text->setText(*chosen);
}

void SettingsEditor::Command_Folder_Click()
{
    if (m_editNode < 0)
        return;
    QTreeWidgetItem* item = itemOf(m_model.node(m_editNode).Key);
    // The row's own text stands in quotes between the two halves of the prompt.
    const QString prompt = text(2421) + QStringLiteral(" '") + (item ? item->text(0) : QString()) +
                           QStringLiteral("' ") + text(2422);
    const std::string current = m_model.newValue(m_model.node(m_editNode).Index);
    const std::optional<QString> chosen = editorDialogs().chooseFolder(this, prompt, fromCp1252(current));
    if (!chosen)
        return;
    storeValue(cp(*chosen));
    Text_Text->setText(*chosen);
}

void SettingsEditor::Command_Color_Click(int index)
{
    if (m_editNode < 0)
        return;
    const QColor initial = Picture_Color[index]->palette().color(QPalette::Window);
    const std::optional<QColor> chosen = editorDialogs().chooseColor(this, initial);
    if (!chosen)
        return;
    // The mask removes the alpha byte that Qt puts on top: 0xFFFF8000 becomes 0xFF8000.
    const std::string colour = RgbToSettingsColor(uint32_t(chosen->rgb()) & 0xFFFFFF);
    const std::string current = m_model.newValue(m_model.node(m_editNode).Index);
    std::string value = colour;
    // In a value of two colours only the chosen half is replaced: with "A;B", picking C for index
    // 1 gives "A;C".
    if (current.find(';') != std::string::npos)
        value = index == 0 ? colour + ";" + GetField(current, 1, ";") : GetField(current, 0, ";") + ";" + colour;
    storeValue(value);
    setSwatch(index, colour);
}

// Puts the selected parameter back to its default or to the value that was loaded, then runs
// nodeClicked so that the controls show it.
void SettingsEditor::setSelectedValue(bool toDefault)
{
    const int id = nodeOf(TreeView_Parameters->currentItem());
    // The id is -1 when no row is selected; folders have no value to reset.
    if (id < 0 || m_model.node(id).folder())
        return;
    const int i = m_model.node(id).Index;
    m_model.setNewValue(i, toDefault ? m_model.defaultValue(i) : m_model.loadedValue(i), true);
    refreshItem(TreeView_Parameters->currentItem());
    refreshButtons(id);
    nodeClicked(TreeView_Parameters->currentItem());
}

void SettingsEditor::Command_Default_Click()
{
    setSelectedValue(true);
}

void SettingsEditor::Command_SetOldValue_Click()
{
    setSelectedValue(false);
}

// Resets many parameters after a question whose preselected answer is No. Only rows now in the
// tree are touched, so the level, category and default-only filters limit what changes.
void SettingsEditor::setShownToDefault(int32_t question, bool missingOnly)
{
    if (!editorDialogs().askYesNo(this, text(question) + QStringLiteral("\n\n") + text(2432), false, true))
        return;
    for (const auto& [id, item] : m_items) {
        const ParameterNode& n = m_model.node(id);
        if (n.folder() || item->childCount() > 0)
            continue;
        // All values that differ from their default leave the missing keys
        // alone; the missing keys alone become present with their default.
        if (missingOnly ? !m_model.keyMissing(n.Index) : m_model.nodeImage(id) != ImageChanged)
            continue;
        // A missing key may show its default already, so the last argument is what marks it as set
        // in that case.
        m_model.setNewValue(n.Index, m_model.defaultValue(n.Index), missingOnly);
        refreshItem(item);
        refreshButtons(id);
    }
    // The loop left the reset buttons in the state of the last row it changed; this sets them for
    // the selected row again.
    nodeClicked(TreeView_Parameters->currentItem());
}

void SettingsEditor::Command_DefaultAll_Click()
{
    setShownToDefault(2431, false);
}

void SettingsEditor::Command_DefaultNonExist_Click()
{
    setShownToDefault(2433, true);
}

// Writes the changes and reports the keys that failed, in the log and to the operator. The button
// is enabled again on failure, so the save can be repeated; chooseIniFile relies on this.
void SettingsEditor::Command_Save_Click()
{
    Command_Save->setEnabled(false);
    const std::vector<std::string> failed = m_model.save();
    // Saving can change the marks of any row, not just the selected one.
    for (const auto& [id, item] : m_items)
        refreshItem(item);
    if (!failed.empty()) {
        Command_Save->setEnabled(true);
        std::string keys;
        for (const std::string& k : failed)
            keys += (keys.empty() ? "" : ", ") + k;
        WriteLog(GetLanguageText(2434) + " " + m_model.iniFileName() + ": " + keys, LogWarning, LogKind::Station);
        editorDialogs().showError(this, text(2434) + QStringLiteral(" ") + ShownPath(m_model.iniFilePath()) +
                                            QStringLiteral("\n") + fromCp1252(keys));
    }
    if (m_editNode >= 0)
        refreshButtons(m_editNode);
}

void SettingsEditor::Command_Expand_Click()
{
    TreeView_Parameters->expandAll();
    // A row without children shows no expanded state, so the last Expand or Collapse is remembered
    // for it and used when printing.
    m_leavesExpanded = true;
}

void SettingsEditor::Command_Collapse_Click()
{
    TreeView_Parameters->collapseAll();
    m_leavesExpanded = false;
}

// Prints the rows of the tree, handing the model each row's expanded state. The device is the one
// given to setPrinter, else the shared one from pagePrinterDevice, else a QtPagePrinter made for
// this job.
void SettingsEditor::Command_Print_Click()
{
    std::vector<int> visible;
    for (const auto& [id, item] : m_items)
        visible.push_back(id);
    // Sorted by node id, so the order passed on does not depend on how m_items is arranged.
    std::sort(visible.begin(), visible.end());
    const std::vector<ParameterPrintLine> lines = m_model.printLines(visible, [this](int id) {
        QTreeWidgetItem* item = m_items.at(id);
        return item->childCount() > 0 ? item->isExpanded() : m_leavesExpanded;
    });
    if (lines.empty())
        return;
    PagePrinterDevice* device = m_printer.get();
    // Keeps a printer made here alive until the function returns.
    std::shared_ptr<PagePrinterDevice> own;
    if (!device)
        device = pagePrinterDevice();
    if (!device) {
        own = std::make_shared<QtPagePrinter>();
        device = own.get();
    }
    device->SetFontName("Courier New");
    device->SetFontSize(12);
    bool ok = true;
    for (const ParameterPrintLine& line : lines) {
        device->SetFontBold(line.Bold);
        // Print stands before the && so that it runs for every line, even after one has failed; ok
        // remembers the failure.
        ok = device->Print(line.Text + "\r\n") && ok;
    }
    ok = device->EndDoc() && ok;
    // The device may be used again by others, so bold is not left switched on.
    device->SetFontBold(false);
    if (!ok)
        editorDialogs().showError(this, text(2436));
}

void SettingsEditor::openSectionMenu(QTreeWidgetItem* item, const QPoint& where)
{
    // Selects the row first, so the controls and the menu refer to the same node.
    TreeView_Parameters->setCurrentItem(item);
    const int id = nodeOf(item);
    if (id < 0 || !m_model.isSectionNode(id))
        return;
    // The menu's actions carry no node of their own; they read it from here.
    SectionMenuNode = id;
    Menu_Section_Remove->setEnabled(m_model.isSectionEntry(id));
    PopupRowMenu(Menu_Section, where);
}

// Asks for a name and adds an entry to the section the menu was opened on. The model decides
// whether the answer is accepted; a negative id means that nothing was added.
void SettingsEditor::Menu_Section_Add_Click()
{
    const int n = SectionMenuNode;
    // The node is checked again because it may have been removed since the menu noted it.
    if (n < 0 || m_model.node(n).Removed)
        return;
    const bool folder = m_model.node(n).folder();
    const std::optional<QString> answer =
        editorDialogs().askText(this, text(folder ? 2423 : 2424), fromCp1252(m_model.sectionPrompt(n)),
                                fromCp1252(m_model.sectionStartAnswer(n)));
    if (!answer)
        return;
    const int added = m_model.addSectionEntry(n, cp(*answer));
    if (added < 0)
        return;
    const auto parent = m_items.find(m_model.node(added).Parent);
    if (parent == m_items.end())
        return;
    auto* item = new QTreeWidgetItem(parent->second);
    item->setData(0, kNodeRole, added);
    // Entered in m_items like the rows from fillParameterTree, so that itemOf, saving and printing
    // include the new entry.
    m_items[added] = item;
    refreshItem(item);
    parent->second->setExpanded(true);
    TreeView_Parameters->scrollToItem(item);
    refreshButtons(added);
}

void SettingsEditor::Menu_Section_Remove_Click()
{
    const int n = SectionMenuNode;
    if (n < 0 || m_model.node(n).Removed || !m_model.isSectionEntry(n))
        return;
    if (!m_model.removeSectionEntry(n)) {
        editorDialogs().showError(this, text(2435) + QStringLiteral(" ") + fromCp1252(m_model.node(n).Name));
        return;
    }
    const auto found = m_items.find(n);
    if (found != m_items.end()) {
        QTreeWidgetItem* item = found->second;
        // The map entry goes before the row is deleted, since deleting the current row moves the
        // selection and so runs nodeClicked.
        m_items.erase(found);
        delete item;
    }
    // The noted node is gone, so both menu actions do nothing until the menu is opened on another
    // row.
    SectionMenuNode = -1;
}

// Closes without a question; changes that were not saved are dropped with the window.
void SettingsEditor::closeEvent(QCloseEvent* event)
{
    EditorState& state = editorState();
    // Deletion on close is deferred, so the pointer would stay set for a while. Clearing it now
    // lets OpenSetupEditor create a new window at once, and the comparison leaves another editor's
    // entry alone.
    if (state.Setup == this)
        state.Setup = nullptr;
    event->accept();
}

} // namespace orvane
