// The translation panel of the main window (tabs 4 to 6): the tree and the
// object, type-code and data-code lists, the translation menu with the
// editing command, and the object menu with the service modes, the
// alive-test reset and the object texts.
#include "mainwindow/MainBox.h"

#include "alarms/AlarmViews.h"
#include "alarms/translation/ObjectTexts.h"
#include "alarms/translation/TranslationProtocol.h"
#include "alarms/presentation/WindowServices.h"
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "app/MainLoop.h"
#include "app/ObjectCommands.h"
#include "app/Station.h"
#include "app/NetworkStart.h"
#include "app/SystemTimer.h"
#include "editors/Openers.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "mainwindow/ColumnWidths.h"
#include "mainwindow/ImageLists.h"
#include "mainwindow/ListViews.h"
#include "lists/TranslationLists.h"
#include "lists/TranslationTreeModel.h"
#include "network/StationFiles.h"
#include "platform/Cp1252.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"
#include "windows/DetailWindows.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/WindowKeys.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QItemSelectionModel>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace orvane {

namespace {

QString languageText(int id) { return fromCp1252(GetLanguageText(id)); }

// A menu caption as Qt shows it: "&" is no mnemonic here, and the text after
// a TAB stands right-aligned like a shortcut.
QString menuText(const std::string& caption)
{
    QString text = fromCp1252(caption);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}


// A name that becomes part of the file an outside editor is started on: it
// must not lead the path out of its folder, nor hold a quote that the
// program could read as the end of its argument.
bool safeForOutsideEditor(std::string_view name)
{
    return IsSafeObjectNameComponent(name) && name.find('"') == std::string_view::npos &&
           name.find('\'') == std::string_view::npos;
}

// Opens a file in the outside editor Program (File: its full local path),
// or, where no editor is set, in the station's own editor (OpenOwn). A name
// the path was made from that is refused starts nothing; the system log says
// why. An editor that cannot be started (no such program on this machine,
// such as the Windows default "Notepad.exe") leaves the file to the
// station's own editor, with one log line that says so.
void editFile(const std::string& program, const std::vector<std::string>& names, const std::string& file,
              const std::function<void()>& openOwn)
{
    if (program.empty()) {
        openOwn();
        return;
    }
    for (const std::string& name : names) {
        if (!safeForOutsideEditor(name)) {
            WriteLog(GetLanguageText(1421) + " '" + LogSafe(name) + "'; '" + program + "' was not started",
                     LogWarning, LogKind::Station);
            return;
        }
    }
    if (!StartOutsideEditor(program, file, "; the station's own editor opens the file instead"))
        openOwn();
}

// The station's own editors: the table editor of a translation's ID-code
// (kind 0) or type-code (kind 1) file and the text-file editor of a file
// under the data folder (read and saved through the server on a client).
void openStationTableEditor(const std::string& translation, int16_t kind)
{
    OpenTranslationTableEditor(translation, kind);
}

void openStationTextEditor(const std::string& relativeFile) { OpenEditIdCodeEtcBox(relativeFile); }

// The level a client needs for the editing entries, checked again when the
// command runs (the menu may have been prepared before a logout).
bool editingAllowedNow()
{
    if (EditingAllowedByUserLevel())
        return true;
    WriteLog("An editing command was refused: the operator's user level " + Str(station().UserLevel) +
                 " is below 2",
             LogWarning, LogKind::Station);
    return false;
}

// The text file of one code of an object, relative to the data folder; ""
// when a name cannot be part of a path.
std::string codeFileOf(const std::string& translation, const std::string& idCode, const std::string& code)
{
    if (!IsSafeObjectNameComponent(translation) || !IsSafeObjectNameComponent(idCode) ||
        !IsSafeObjectNameComponent(code))
        return {};
    return "Information\\" + translation + "\\" + idCode + "\\" + code + ".TXT";
}

// Whether the object already has a text for a code (asked of the server on
// a client). Nothing is kept: every opening of the menu asks again.
bool codeFileFound(const std::string& translation, const std::string& idCode, const std::string& code)
{
    const std::string file = codeFileOf(translation, idCode, code);
    return !file.empty() && stationFiles().FileTime(file) != 0;
}

// The code of a code entry, taken back from the caption the menu built:
// the part before the TAB, every "*" removed, trimmed.
std::string codeOfCaption(const std::string& caption)
{
    std::string code = GetField(caption, 0, "\t");
    std::erase(code, '*');
    return TrimSpaces(code);
}

std::string rawCaption(const QAction* action) { return toCp1252(action->data().toString()); }

void setCaption(QAction* action, const std::string& caption)
{
    action->setData(fromCp1252(caption));
    action->setText(menuText(caption));
}

} // namespace

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

void MainBox::buildTranslationMenus()
{
    // An entry of a menu with the design's name, running its handler.
    auto command = [this](QMenu* menu, const char* name, int caption, void (MainBox::*handler)()) {
        QAction* a = menu->addAction(languageText(caption));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    auto menu = [this](QMenu* parent, const char* name, int caption) {
        QMenu* m = parent ? parent->addMenu(languageText(caption)) : new QMenu(this);
        m->setObjectName(name);
        return m;
    };

    Menu_Popup_Translation = menu(nullptr, "Menu_Popup_Translation", 0);
    connect(Menu_Popup_Translation, &QMenu::aboutToShow, this, &MainBox::Menu_Popup_Translation_Click);
    Menu_Popup_Translation_Edit = command(Menu_Popup_Translation, "Menu_Popup_Translation_Edit", 630,
                                          &MainBox::Menu_Popup_Translation_Edit_Click);

    Menu_Popup_IDCode = menu(nullptr, "Menu_Popup_IDCode", 0);
    connect(Menu_Popup_IDCode, &QMenu::aboutToShow, this, &MainBox::Menu_Popup_IDCode_Click);
    Menu_Popup_IDCode_Service = menu(Menu_Popup_IDCode, "Menu_Popup_IDCode_Service", 600);
    connect(Menu_Popup_IDCode_Service, &QMenu::aboutToShow, this, &MainBox::Menu_Popup_IDCode_Service_Click);
    Menu_Popup_IDCode_Service_InUse = command(Menu_Popup_IDCode_Service, "Menu_Popup_IDCode_Service_InUse", 601,
                                              &MainBox::Menu_Popup_IDCode_Service_InUse_Click);
    Menu_Popup_IDCode_Service_InUse->setCheckable(true);
    Menu_Popup_IDCode_Service->addSeparator()->setObjectName("Menu_Del6");
    Menu_Popup_IDCode_Service_Period = command(Menu_Popup_IDCode_Service, "Menu_Popup_IDCode_Service_Period", 614,
                                               &MainBox::Menu_Popup_IDCode_Service_Period_Click);
    Menu_Popup_IDCode_Service->addSeparator()->setObjectName("Menu_Del16");
    QAction* withoutEnd = Menu_Popup_IDCode_Service->addAction(languageText(602));
    withoutEnd->setObjectName("Menu_Popup_IDCode_Service_LoggingOnly_0");
    withoutEnd->setCheckable(true);
    connect(withoutEnd, &QAction::triggered, this, [this] { Menu_Popup_IDCode_Service_LoggingOnly_Click(0); });
    Menu_Popup_IDCode_Service_LoggingOnly = {withoutEnd};

    Menu_Popup_IDCode->addSeparator()->setObjectName("Menu_Del7");
    Menu_Popup_IDCode_Comments = command(Menu_Popup_IDCode, "Menu_Popup_IDCode_Comments", 611,
                                         &MainBox::Menu_Popup_IDCode_Comments_Click);
    Menu_Popup_IDCode_Edit =
        command(Menu_Popup_IDCode, "Menu_Popup_IDCode_Edit", 612, &MainBox::Menu_Popup_IDCode_Edit_Click);
    Menu_Popup_IDCode_SpecificTypeCode_Edit = menu(Menu_Popup_IDCode, "Menu_Popup_IDCode_SpecificTypeCode_Edit", 616);
    Menu_Popup_IDCode_SpecificSIAContactIDCode_Edit =
        menu(Menu_Popup_IDCode, "Menu_Popup_IDCode_SpecificSIAContactIDCode_Edit", 617);
    // Element 0 of each code array exists from the start.
    setCaption(codeEntry(Menu_Popup_IDCode_SpecificTypeCode_Edit, Menu_Popup_IDCode_SpecificTypeCodes, 0, false),
               "...");
    setCaption(codeEntry(Menu_Popup_IDCode_SpecificSIAContactIDCode_Edit,
                         Menu_Popup_IDCode_SpecificSIAContactIDCodes, 0, true),
               "...");
    Menu_Popup_IDCode->addSeparator()->setObjectName("Menu_Del8");
    Menu_Popup_IDCode_ResetAliveTestTimer = command(Menu_Popup_IDCode, "Menu_Popup_IDCode_ResetAliveTestTimer", 613,
                                                    &MainBox::Menu_Popup_IDCode_ResetAliveTestTimer_Click);

    Menu_Update->setEnabled(true);
    connect(Menu_Update, &QAction::triggered, this, &MainBox::Menu_Update_Click);

    // The toolbar's service button: its arrow opens the service menu of the
    // chosen object (updateSetServiceButton gives it the menu while one is
    // chosen).
    if (auto* button = qobject_cast<QToolButton*>(Toolbar->widgetForAction(toolbarButton("SetService"))))
        button->setPopupMode(QToolButton::MenuButtonPopup);
}

void MainBox::updateSetServiceButton()
{
    const Station& st = station();
    auto* button = qobject_cast<QToolButton*>(Toolbar->widgetForAction(toolbarButton("SetService")));
    if (!button)
        return;
    const bool chosen = st.SelectedTranslation && !st.SelectedIDCodeItem.empty();
    button->setMenu(chosen ? Menu_Popup_IDCode_Service : nullptr);
}

QAction* MainBox::codeEntry(QMenu* menu, std::vector<QAction*>& entries, size_t i, bool dataCodes)
{
    while (entries.size() <= i) {
        const int index = int(entries.size());
        QAction* a = menu->addAction(QString());
        a->setObjectName(QString(dataCodes ? "Menu_Popup_IDCode_SpecificSIAContactIDCodes_%1"
                                           : "Menu_Popup_IDCode_SpecificTypeCodes_%1")
                             .arg(index));
        connect(a, &QAction::triggered, this, [this, index, dataCodes] {
            if (dataCodes)
                Menu_Popup_IDCode_SpecificSIAContactIDCodes_Click(index);
            else
                Menu_Popup_IDCode_SpecificTypeCodes_Click(index);
        });
        entries.push_back(a);
    }
    return entries[i];
}

void MainBox::trimCodeEntries(QMenu* menu, std::vector<QAction*>& entries, size_t keep)
{
    keep = std::max<size_t>(keep, 1);
    while (entries.size() > keep) {
        QAction* last = entries.back();
        entries.pop_back();
        menu->removeAction(last);
        last->deleteLater();
    }
}

void MainBox::connectTranslationPanel()
{
    Station& st = station();
    TranslationTreeModel& tree = TranslationTree(st);
    TreeView_Translations->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView_IDCodes->setContextMenuPolicy(Qt::CustomContextMenu);

    // A left click (the press noted the button), the keyboard's Enter (no
    // button: no menu) and the context menu (right button or menu key) all
    // run the view's click handler.
    auto clicks = [this](QTreeView* view, std::function<void(const QModelIndex&)> handler) {
        connect(view, &QTreeView::clicked, this, [this, handler](const QModelIndex& index) {
            LastMouseButton = 1;
            handler(index);
        });
        connect(view, &QTreeView::activated, this, [this, handler](const QModelIndex& index) {
            if (LastMouseButton != 1)
                LastMouseButton = 0;
            handler(index);
        });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view, handler](const QPoint& pos) {
            const QModelIndex index = view->indexAt(pos);
            if (!index.isValid())
                return;
            view->setCurrentIndex(index);
            LastMouseButton = 2;
            m_menuAt = view->viewport()->mapToGlobal(pos);
            handler(index);
        });
    };
    clicks(TreeView_Translations, [this](const QModelIndex& index) { TreeView_Translations_NodeClick(index); });
    // The arrow keys (and the other keys that move through the tree) choose
    // the node they move to, as a click does: its objects are listed.
    connect(TreeView_Translations->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!m_treeKeyDown || !current.isValid())
                    return;
                m_treeKeyDown = false;
                LastMouseButton = 0;
                TreeView_Translations_NodeClick(current);
            });
    clicks(ListView_IDCodes,
           [this](const QModelIndex& index) { ListView_IDCodes_ItemClick(m_idCodeSort->mapToSource(index).row()); });
    // The station's own selection of a node (a reload selects the node
    // shown before) is shown in the view.
    const QPointer<QTreeView> view(TreeView_Translations);
    connect(&tree, &TranslationTreeModel::selectionChanged, this, [view, &tree] {
        if (view)
            view->setCurrentIndex(tree.indexOf(tree.selectedNode()));
    });
    ListView_IDCodes->header()->setSortIndicatorShown(false);
    ListView_Types->header()->setSortIndicatorShown(false);
    connect(ListView_IDCodes->header(), &QHeaderView::sectionClicked, this, &MainBox::ListView_IDCodes_ColumnClick);
    connect(ListView_Types->header(), &QHeaderView::sectionClicked, this, &MainBox::ListView_Types_ColumnClick);
    // The data-code list has no header-click sorting.
    ListView_DataCodes->header()->setSectionsClickable(false);
}

void MainBox::applyTranslationPanelSettings()
{
    Station& st = station();
    TranslationListModels& lists = TranslationLists(st);
    lists.IDCodes.setIconPictures(ListPictures());
    lists.Types.setIconPictures(ListPictures());
    lists.DataCodes.setIconPictures(ListPictures());

    // One element per duration of ServiceIntervals, then the element that
    // shows the object's current period.
    auto& items = Menu_Popup_IDCode_Service_LoggingOnly;
    while (items.size() > 1) {
        Menu_Popup_IDCode_Service->removeAction(items.back());
        delete items.back();
        items.pop_back();
    }
    std::vector<std::string> captions = st.ServiceIntervalCaptions;
    captions.push_back("(...)");
    for (size_t k = 0; k < captions.size(); ++k) {
        const int index = int(k + 1);
        QAction* a = Menu_Popup_IDCode_Service->addAction(menuText(captions[k]));
        a->setObjectName(QString("Menu_Popup_IDCode_Service_LoggingOnly_%1").arg(index));
        connect(a, &QAction::triggered, this, [this, index] { Menu_Popup_IDCode_Service_LoggingOnly_Click(index); });
        items.push_back(a);
    }
    items.back()->setCheckable(true);
    items.back()->setEnabled(false);

    Menu_Popup_IDCode_SpecificTypeCode_Edit->menuAction()->setVisible(st.ViewTypeCodeInfo);
    // Edit > Reload translations is hidden on a client; the toolbar's
    // Update button still reaches its handler there.
    Menu_Update->setEnabled(true);
}

void MainBox::saveDataCodeColumnWidths(std::optional<int16_t> kind)
{
    const std::string section = DataCodeWidthSection(kind);
    if (!section.empty())
        SaveColumnWidths(ListView_DataCodes, section, false, 0);
}

void MainBox::restoreDataCodeColumnWidths()
{
    const std::string section = DataCodeWidthSection(station().CurrentTranslationKind);
    if (!section.empty())
        RestoreColumnWidths(ListView_DataCodes, section, 0, 0);
}

// ---------------------------------------------------------------------------
// The tree and the lists
// ---------------------------------------------------------------------------

void MainBox::TreeView_Translations_NodeClick(const QModelIndex& index)
{
    Station& st = station();
    TranslationTreeModel& tree = TranslationTree(st);
    TranslationTreeModel::Node* node = tree.nodeOf(index);
    if (!node)
        return;
    const bool right = LastMouseButton == 2;
    if (LastMouseButton != 2)
        m_menuAt = QCursor::pos();
    tree.setSelectedNode(node);
    if (!node->children.empty()) {
        CalcToolBar();
        return;
    }

    // The lists are drawn once, after the fill.
    QTreeView* views[] = {ListView_IDCodes, ListView_Types, ListView_DataCodes};
    for (QTreeView* v : views)
        v->setUpdatesEnabled(false);
    const NodeFill fill = FillTranslationListsForNode(
        node->text, node->tag, false, [this](std::optional<int16_t> oldKind) { saveDataCodeColumnWidths(oldKind); });
    if (fill == NodeFill::Filled) {
        restoreDataCodeColumnWidths();
        m_typeSort->switchSortingOn();
        ListView_Types->header()->setSortIndicatorShown(true);
        ListView_Types->header()->setSortIndicator(m_typeSort->sortedColumn(), m_typeSort->sortedOrder());
        fitLastColumns();
    }
    for (QTreeView* v : views)
        v->setUpdatesEnabled(true);

    updateSetServiceButton();
    if (right && PopupAllowedByUserLevel())
        PopupRowMenu(Menu_Popup_Translation, m_menuAt);
    CalcToolBar();
}

void MainBox::TranslationNodeClickFromCode(const std::string& fullPath)
{
    TranslationTreeModel& tree = TranslationTree(station());
    TranslationTreeModel::Node* node = tree.findByFullPath(fullPath);
    if (!node)
        return;
    LastMouseButton = 0;
    TreeView_Translations_NodeClick(tree.indexOf(node));
}

void MainBox::ListView_IDCodes_ItemClick(int row)
{
    Station& st = station();
    const TranslationListModels& lists = TranslationLists(st);
    if (!st.SelectedTranslation || row < 0 || row >= lists.IDCodes.rows())
        return;
    const std::string& key = lists.IDCodes.row(row).key;
    // The key is "K" and the object's position in the translation, from 1.
    st.SelectedIDCodeIndex = CLng(Val(std::string_view(key).substr(1))) - 1;
    st.SelectedIDCodeItem = key;
    if (LastMouseButton != 2)
        m_menuAt = QCursor::pos();
    updateSetServiceButton();
    CalcToolBar();
    if (LastMouseButton == 2 && PopupAllowedByUserLevel())
        PopupRowMenu(Menu_Popup_IDCode, m_menuAt);
}

void MainBox::ListView_IDCodes_ColumnClick(int column)
{
    m_idCodeSort->columnClicked(column);
    ListView_IDCodes->header()->setSortIndicatorShown(m_idCodeSort->sortedColumn() >= 0);
    if (m_idCodeSort->sortedColumn() >= 0)
        ListView_IDCodes->header()->setSortIndicator(column, m_idCodeSort->sortedOrder());
}

void MainBox::ListView_Types_ColumnClick(int column)
{
    m_typeSort->columnClicked(column);
    ListView_Types->header()->setSortIndicatorShown(m_typeSort->sortedColumn() >= 0);
    if (m_typeSort->sortedColumn() >= 0)
        ListView_Types->header()->setSortIndicator(column, m_typeSort->sortedOrder());
}

void MainBox::Menu_Update_Click()
{
    // A client takes the translations and the tree from its server again;
    // any other station reloads its files (a server then passes them on to
    // its clients), as the automatic reload does.
    if (station().IsNetworkClient) {
        ReloadInitialDataFromServer();
        WriteLog(GetLanguageText(1048), LogNormal, LogKind::Station);
    } else {
        ReloadTranslationsFromFiles();
    }
}

// ---------------------------------------------------------------------------
// The translation menu
// ---------------------------------------------------------------------------

void MainBox::Menu_Popup_Translation_Click()
{
    Menu_Popup_Translation_Edit->setEnabled(true);
    switch (SSTab->currentIndex()) {
    case TabIDCodes:
        Menu_Popup_Translation_Edit->setText(languageText(630));
        break;
    case TabTypes:
        Menu_Popup_Translation_Edit->setText(languageText(631));
        break;
    case TabDataCodes:
        // Without an outside editor the station's own text editor opens the
        // data-code file, so the entry stays.
        Menu_Popup_Translation_Edit->setText(languageText(632));
        break;
    default:
        break;
    }
    if (!EditingAllowedByUserLevel())
        Menu_Popup_Translation_Edit->setEnabled(false);
}

void MainBox::Menu_Popup_Translation_Edit_Click()
{
    const CommandOrigin origin(this);
    Station& st = station();
    if (!editingAllowedNow())
        return;
    const std::string name = st.CurrentTranslationName;
    if (name.empty())
        return;
    // The name becomes part of a path under Settings.
    if (!IsSafeObjectNameComponent(name)) {
        WriteLog(GetLanguageText(1421) + " '" + LogSafe(name) + "'", LogWarning, LogKind::Station);
        return;
    }
    switch (SSTab->currentIndex()) {
    case TabIDCodes: m_fileTypeToEdit = 0; break;
    case TabTypes: m_fileTypeToEdit = 1; break;
    case TabDataCodes: m_fileTypeToEdit = 2; break;
    default: break;
    }
    const int16_t kind = m_fileTypeToEdit;
    if (kind == 0 || kind == 1) {
        // A client always edits its server's tables in the station's editor.
        editFile(st.IsNetworkClient ? std::string() : st.TypeAndIDCodeEditApp, {name},
                 ResolvePathForWrite(kind == 0 ? IdCodeFilePath(name) : TypeCodeFilePath(name)),
                 [&] { openStationTableEditor(name, kind); });
    } else if (kind == 2) {
        // A client's data-code file is its server's: an outside editor
        // would change a copy of this station that nothing reads.
        editFile(st.IsNetworkClient ? std::string() : st.DataCodeEditApp, {name},
                 ResolvePathForWrite(st.DataPath + "Settings/" + name + ".DataCode"),
                 [&] { openStationTextEditor("Settings\\" + name + ".DataCode"); });
    }
}

// ---------------------------------------------------------------------------
// The object menu
// ---------------------------------------------------------------------------

void MainBox::Menu_Popup_IDCode_Click()
{
    Station& st = station();
    const std::shared_ptr<cTranslate> tr = st.SelectedTranslation;
    const bool editing = EditingAllowedByUserLevel();
    Menu_Popup_IDCode_Edit->setEnabled(editing);
    if (!tr) {
        Menu_Popup_IDCode_SpecificTypeCode_Edit->setEnabled(false);
        return;
    }
    const std::shared_ptr<cIDCode> obj = SelectedIDCode();
    const std::string idCode = obj ? obj->m_IdCode : std::string();
    Menu_Popup_IDCode_ResetAliveTestTimer->setEnabled(obj &&
                                                      (obj->AliveTestIsToBeUsed(1) || obj->AliveTestIsToBeUsed(2)));

    // One entry per type code, marked when the object has a text for it.
    size_t i = 0;
    for (const cTypeCode& t : tr->m_TypeCodes) {
        QAction* a = codeEntry(Menu_Popup_IDCode_SpecificTypeCode_Edit, Menu_Popup_IDCode_SpecificTypeCodes, i, false);
        const bool found = obj && codeFileFound(tr->m_FileName, idCode, t.m_TypeCode);
        setCaption(a, t.m_TypeCode + (found ? " *" : "") + "\t" + t.m_Name);
        ++i;
    }
    trimCodeEntries(Menu_Popup_IDCode_SpecificTypeCode_Edit, Menu_Popup_IDCode_SpecificTypeCodes,
                    tr->m_TypeCodes.size());
    trimCodeEntries(Menu_Popup_IDCode_SpecificSIAContactIDCode_Edit, Menu_Popup_IDCode_SpecificSIAContactIDCodes, 1);

    // One entry per code of the data-code file of an SIA or Contact ID node.
    if (const TranslationTreeModel::Node* node = TranslationTree(st).selectedNode()) {
        size_t n = 0;
        if (node->tag == TranslationProtocol::SIA || node->tag == TranslationProtocol::ContactID) {
            constexpr int32_t BufferSize = 20480;
            std::string buffer(BufferSize, ' ');
            const int32_t count = ReadIniSection("Event", buffer, BufferSize, "Settings\\" + tr->m_FileName + ".DataCode");
            std::string text = buffer.substr(0, size_t(std::max(0, count)));
            std::replace(text.begin(), text.end(), '=', '\t');
            for (int j = 0;; ++j) {
                const std::string line = GetField(text, j, std::string_view("\0", 1));
                if (line.empty())
                    break;
                QAction* a = codeEntry(Menu_Popup_IDCode_SpecificSIAContactIDCode_Edit,
                                       Menu_Popup_IDCode_SpecificSIAContactIDCodes, n, true);
                std::string caption = GetField(line, 0, ";");
                if (obj && codeFileFound(tr->m_FileName, idCode, GetField(line, 0, "\t"))) {
                    std::string marked;
                    for (const char c : caption)
                        marked += c == '\t' ? std::string(" *\t") : std::string(1, c);
                    caption = marked;
                }
                setCaption(a, caption);
                ++n;
            }
        }
        Menu_Popup_IDCode_SpecificSIAContactIDCode_Edit->setEnabled(n > 0 && editing);
    }
    Menu_Popup_IDCode_SpecificTypeCode_Edit->setEnabled(!tr->m_TypeCodes.empty() && st.ViewTypeCodeInfo && editing);
}

void MainBox::Menu_Popup_IDCode_Service_Click()
{
    Station& st = station();
    const std::shared_ptr<cTranslate> tr = st.SelectedTranslation;
    const std::shared_ptr<cIDCode> obj = SelectedIDCode();
    // Without a chosen object (the choice went with a reload) the menu
    // offers nothing.
    const bool chosen = tr && obj;
    for (QAction* a : Menu_Popup_IDCode_Service->actions())
        if (!a->isSeparator())
            a->setEnabled(chosen);
    if (!chosen)
        return;
    EndServicePeriodsByClock(tr, obj, Now());

    // The last element shows the period; choosing it ends the period now.
    QAction* period = Menu_Popup_IDCode_Service_LoggingOnly.back();
    QAction* withoutEnd = Menu_Popup_IDCode_Service_LoggingOnly.front();
    period->setText(QStringLiteral("(...)"));
    period->setEnabled(false);
    period->setChecked(false);
    Menu_Popup_IDCode_Service_InUse->setChecked(false);
    withoutEnd->setChecked(false);
    switch (obj->m_ServiceMode) {
    case InUse:
        Menu_Popup_IDCode_Service_InUse->setChecked(true);
        break;
    case LoggingOnlyUntilEnd:
        period->setEnabled(true);
        period->setChecked(true);
        period->setText(menuText(GetLanguageText(610) + " " + ObjectListDateTime(obj->m_ServicePeriodEnd)));
        break;
    case LoggingOnlyPeriod:
        period->setEnabled(true);
        period->setChecked(true);
        period->setText(menuText(GetLanguageText(615) + ": " + ObjectListDateTime(obj->m_ServicePeriodBegin) + " - " +
                                 ObjectListDateTime(obj->m_ServicePeriodEnd)));
        break;
    case LoggingOnly:
        withoutEnd->setChecked(true);
        break;
    default:
        break;
    }
}

void MainBox::Menu_Popup_IDCode_Service_InUse_Click()
{
    Station& st = station();
    ServiceModeInUse(st.SelectedTranslation, SelectedIDCode());
    ListView_IDCodes->viewport()->update();
}

void MainBox::Menu_Popup_IDCode_Service_LoggingOnly_Click(int index)
{
    // The element after the durations, which shows the current period, has
    // no duration: choosing it ends the period now (mode 1 with the end at
    // the present time, so the next end check puts the object back in use).
    if (index < 0 || index >= int(Menu_Popup_IDCode_Service_LoggingOnly.size()))
        return;
    ServiceModeLoggingOnly(station().SelectedTranslation, SelectedIDCode(), index, Now());
}

void MainBox::Menu_Popup_IDCode_Service_Period_Click()
{
    Station& st = station();
    const std::shared_ptr<cTranslate> tr = st.SelectedTranslation;
    const std::shared_ptr<cIDCode> obj = SelectedIDCode();
    if (!tr || !obj)
        return;
    ServicePeriodHandOver& handOver = servicePeriodHandOver();
    handOver.BeginEdit = Now();
    handOver.EndEdit = handOver.BeginEdit;
    if (obj->m_ServiceMode == LoggingOnlyPeriod) {
        handOver.BeginEdit = obj->m_ServicePeriodBegin;
        handOver.EndEdit = obj->m_ServicePeriodEnd;
    } else if (obj->m_ServiceMode == LoggingOnlyUntilEnd) {
        handOver.EndEdit = obj->m_ServicePeriodEnd;
    }
    if (ShowLoggingPeriod())
        ServiceModePeriod(tr, obj, handOver.BeginEdit, handOver.EndEdit);
    if (!st.IsNetworkClient)
        alarmViews().RefreshIDCodeListRow(tr, obj);
}

void MainBox::Menu_Popup_IDCode_ResetAliveTestTimer_Click()
{
    const std::shared_ptr<cIDCode> obj = SelectedIDCode();
    if (!obj)
        return;
    ResetAliveTestTimers(station().SelectedTranslation, obj, Now());
}

void MainBox::Menu_Popup_IDCode_Comments_Click()
{
    Station& st = station();
    const std::shared_ptr<cIDCode> obj = SelectedIDCode();
    if (!obj || !st.SelectedTranslation)
        return;
    windowServices().SetBlockForObject(st.SelectedTranslation->m_FileName, obj->m_IdCode, obj->m_MapName);
    OpenCommentBox(false);
}

void MainBox::Menu_Popup_IDCode_Edit_Click()
{
    const CommandOrigin origin(this);
    Station& st = station();
    const std::shared_ptr<cTranslate> tr = st.SelectedTranslation;
    const std::shared_ptr<cIDCode> obj = SelectedIDCode();
    if (!tr || !obj || !editingAllowedNow())
        return;
    // A client always edits through the form, on its server's files.
    if (st.IsNetworkClient) {
        OpenObjectInformationForm(tr->m_FileName, obj->m_IdCode);
        return;
    }
    const auto names = ObjectFilesOf(tr->m_FileName, obj->m_IdCode);
    if (!names)
        return;
    MakeDir(st.DataPath + NativePath(names->InformationFolder));
    if (st.UseDynamicFormForObjectInfo)
        OpenDynamicForm(names->Information, "ObjectInfoEditform");
    else
        editFile(st.EditApp, {tr->m_FileName, obj->m_IdCode},
                 ResolvePathForWrite(st.DataPath + NativePath(names->Information)),
                 [&] { openStationTextEditor(names->Information); });
}

void MainBox::Menu_Popup_IDCode_SpecificTypeCodes_Click(int index)
{
    if (index < 0 || index >= int(Menu_Popup_IDCode_SpecificTypeCodes.size()))
        return;
    editObjectText(codeOfCaption(rawCaption(Menu_Popup_IDCode_SpecificTypeCodes[size_t(index)])));
}

void MainBox::Menu_Popup_IDCode_SpecificSIAContactIDCodes_Click(int index)
{
    if (index < 0 || index >= int(Menu_Popup_IDCode_SpecificSIAContactIDCodes.size()))
        return;
    const std::string caption = rawCaption(Menu_Popup_IDCode_SpecificSIAContactIDCodes[size_t(index)]);
    // An element that was never filled.
    if (caption == "...")
        return;
    editObjectText(codeOfCaption(caption));
}

void MainBox::editObjectText(const std::string& code)
{
    const CommandOrigin origin(this);
    Station& st = station();
    const std::shared_ptr<cTranslate> tr = st.SelectedTranslation;
    const std::shared_ptr<cIDCode> obj = SelectedIDCode();
    if (!tr || !obj || !editingAllowedNow())
        return;
    const auto names = ObjectFilesOf(tr->m_FileName, obj->m_IdCode, code);
    if (!names)
        return;
    const std::string objectFolder = names->InformationFolder + "\\" + obj->m_IdCode;
    if (st.IsNetworkClient) {
        stationFiles().MakeDir(names->InformationFolder);
        stationFiles().MakeDir(objectFolder);
        openStationTextEditor(names->TypeCodeInformation);
        return;
    }
    MakeDir(st.DataPath + NativePath(objectFolder));
    editFile(st.EditApp, {tr->m_FileName, obj->m_IdCode, code},
             ResolvePathForWrite(st.DataPath + NativePath(names->TypeCodeInformation)),
             [&] { openStationTextEditor(names->TypeCodeInformation); });
}

} // namespace orvane
