// The main window's making: the client area with the status text over the
// tab control, the alarm and system-log lists on their pages, the debug
// panel's controls, the translation panel's tree and lists, the toolbar and
// the menus (built in MainBoxMenus.cpp); and what the window takes back from
// the station as it goes.
#include "mainwindow/MainBox.h"

#include "app/MainLoop.h"
#include "lists/AlarmListModel.h"
#include "lists/TranslationLists.h"
#include "lists/TranslationTreeModel.h"
#include "mainwindow/AlarmListView.h"
#include "mainwindow/DebugPanel.h"
#include "mainwindow/ImageLists.h"
#include "mainwindow/ListViews.h"
#include "mainwindow/MainBoxShared.h"
#include "mainwindow/ShiftState.h"
#include "mainwindow/SysLogBox.h"
#include "widgetsupport/Twips.h"
#include "widgetsupport/WindowKeys.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace orvane {

using namespace mainbox;

namespace {

// Twips of the window's design.
constexpr double DesignWidth = 15360, DesignHeight = 10500;

// The main window's client area: lays itself out through the window.
class ClientArea : public QWidget {
public:
    ClientArea(MainBox* box) : QWidget(box), m_box(box) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_box->Form_Resize();
    }

private:
    MainBox* m_box;
};

int buttonNumber(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 1;
    }
}

} // namespace

MainBox::MainBox(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("MainBox");
    setWindowIcon(ProgramIcon());
    resize(TwipsToPixelsX(DesignWidth, this), TwipsToPixelsY(DesignHeight, this));
    buildControls();
    buildToolbar();
    buildFileMenu();
    buildSimulateMenu();
    buildShowMenu();
    buildEditMenu();
    buildHelpMenu();
    buildAlarmPopupMenus();
    buildTranslationMenus();
    UpdateMainCaption();
    // Every change of the current tab, by the operator or by code, runs
    // the tab change.
    connect(SSTab, &QTabWidget::currentChanged, this, [this](int) { SSTab_Click(-1); });
    // Enter presses the button that has the focus (the debug panel's); the
    // window has no default button.
    UseWindowKeys(this, {});
}

MainBox::~MainBox()
{
    // The services must not reach a window that is gone.
    if (Station* st = currentStation()) {
        if (st->SelectNewAlarmRow)
            st->SelectNewAlarmRow = nullptr;
        if (st->RoomNoticeChanged)
            st->RoomNoticeChanged = nullptr;
        if (st->MainLoop) {
            st->MainLoop->RepaintAlarmList = nullptr;
            st->MainLoop->DebugPanelChanged = nullptr;
        }
    }
    delete m_splash;
    delete m_about;
    delete m_sysLogBox;
    delete DebugBox;
}

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

void MainBox::buildControls()
{
    Station& st = station();
    m_client = new ClientArea(this);
    m_client->setObjectName("ClientArea");
    setCentralWidget(m_client);

    Text_AlarmInfo = new QPlainTextEdit(m_client);
    Text_AlarmInfo->setObjectName("Text_AlarmInfo");
    Text_AlarmInfo->setReadOnly(true);
    // Its height is the lines of its template: no frame, no scroll bars.
    Text_AlarmInfo->setFrameShape(QFrame::NoFrame);
    Text_AlarmInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text_AlarmInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The box is as high as the format's lines: a line that is wider than
    // a narrow window is cut at the right, never wrapped onto a line that
    // would show only in half.
    Text_AlarmInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A stop of the Tab key like the lists: the arrow keys move a cursor
    // through its text (Shift selects, Ctrl+C copies), and a frame in the
    // selection colour shows it has the focus. The frame takes the room of
    // the text's margin, in the box's own background when it has not.
    Text_AlarmInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Text_AlarmInfo->document()->setDocumentMargin(0);
    SetFocusFrame(Text_AlarmInfo);
    Text_AlarmInfo->setVisible(false);

    Label_AlarmsHeld = new QLabel(m_client);
    Label_AlarmsHeld->setObjectName("Label_AlarmsHeld");
    Label_AlarmsHeld->setWordWrap(true);
    Label_AlarmsHeld->setStyleSheet("QLabel { background-color: #c00000; color: white; font-weight: bold; "
                                    "padding: 4px; }");
    Label_AlarmsHeld->setVisible(false);

    SSTab = new QTabWidget(m_client);
    SSTab->setObjectName("SSTab");
    SSTab->setTabPosition(QTabWidget::South);
    SSTab->tabBar()->installEventFilter(this);
    for (int t = 0; t < TabCount; ++t) {
        m_pages[size_t(t)] = new QWidget;
        m_pages[size_t(t)]->setObjectName(QString("SSTab_Page%1").arg(t));
    }

    auto fill = [this](int tab, QWidget* list) {
        auto* layout = new QVBoxLayout(m_pages[size_t(tab)]);
        layout->setContentsMargins(TwipsToPixelsX(PageMarginX, this), TwipsToPixelsY(PageMarginY, this),
                                   TwipsToPixelsX(PageMarginX, this), TwipsToPixelsY(PageMarginY, this));
        layout->addWidget(list);
    };

    ListView_Unacked = new AlarmListView(st.ListView_Unacked.get(), "ListView_Unacked");
    ListView_Acked = new AlarmListView(st.ListView_Acked.get(), "ListView_Acked");
    for (AlarmListView* list : {ListView_Unacked, ListView_Acked}) {
        list->alarmModel()->setIconPictures(AlarmRowPictures());
        connect(list, &AlarmListView::mouseDown, this,
                [this, list](Qt::MouseButton b, Qt::KeyboardModifiers m) {
                    ListView_MouseDown(list->listIndex(), buttonNumber(b), ShiftState(m));
                });
        connect(list, &AlarmListView::rowClicked, this,
                [this, list](const std::string& key) { ListView_ItemClick(list->listIndex(), key); });
        connect(list, &AlarmListView::listClicked, this, [this, list] { ListView_Click(list->listIndex()); });
        connect(list, &AlarmListView::listDoubleClicked, this, [this, list] { ListView_DblClick(list->listIndex()); });
        connect(list, &AlarmListView::menuKeyPressed, this, [this, list] { ListView_MenuKey(list->listIndex()); });
        connect(list, &AlarmListView::currentAlarmChanged, this,
                [this, list](const std::string& key) { ListView_CurrentAlarmChanged(list->listIndex(), key); });
        // Rows selected or deselected without the current row moving (Ctrl
        // and Space, Shift and a click, the station's own changes) still
        // decide which commands the toolbar offers.
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { calcToolBarSoon(); });
        list->KeyDown = [this, list](QKeyEvent* e) {
            const int index = list->listIndex();
            if (index == 0 && e->key() == Qt::Key_Delete && ListView_Unacked_KeyDown(46, ShiftState(e->modifiers())))
                return true;
            if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
                return ListView_KeyPress(index, 13);
            if (e->key() == Qt::Key_Escape)
                return ListView_KeyPress(index, 27);
            return false;
        };
    }
    fill(TabUnacked, ListView_Unacked);
    fill(TabAcked, ListView_Acked);

    ListView_SysLog = new SysLogListView(st.SysLogList.get());
    ListView_SysLog->setCaptions({QLanguageText(945), QLanguageText(946), QLanguageText(947)});
    ListView_SysLog->header()->installEventFilter(this);
    fill(TabSysLog, ListView_SysLog);

    buildDebugPanel(m_pages[TabDebug]);
    buildTranslationPanel();

    SSTab->addTab(m_pages[TabUnacked], QLanguageText(900));
    SSTab->addTab(m_pages[TabAcked], QLanguageText(901));
    SSTab->addTab(m_pages[TabSysLog], QLanguageText(902));
    SSTab->addTab(m_pages[TabDebug], QLanguageText(903));
    SSTab->addTab(m_pages[TabIDCodes], QLanguageText(904));
    SSTab->addTab(m_pages[TabTypes], QLanguageText(905));
    SSTab->addTab(m_pages[TabDataCodes], QString::fromLatin1(DataCodesCaption));
}

void MainBox::buildDebugPanel(QWidget* page)
{
    page->installEventFilter(this);
    static_cast<DebugPanelControls&>(*this) = MakeDebugPanelControls(
        page, {QLanguageText(970), QLanguageText(971), QLanguageText(972), QLanguageText(973)});
    MainLoopState& loop = mainLoop();
    // The main window's countdowns run in the station's fast timer.
    m_debugPanel =
        new DebugPanel(this, *this, {&loop.DebugExtendedMode, &loop.DebugPanelTimeout, &loop.DebugIgnoreResponseTime},
                       true, [this] { CalcVisibility(); }, this);
}

void MainBox::buildTranslationPanel()
{
    Station& st = station();
    TreeView_Translations = new QTreeView;
    TreeView_Translations->setObjectName("TreeView_Translations");
    TreeView_Translations->setModel(&TranslationTree(st));
    TreeView_Translations->setHeaderHidden(true);
    TreeView_Translations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView_Translations->setIconSize(QSize(14, 14));
    // Each node reads whole: the column is as wide as the widest node, and
    // the tree scrolls across when it is narrower (it holds ports, kinds and
    // translations, never objects).
    TreeView_Translations->header()->setStretchLastSection(false);
    TreeView_Translations->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    // The object and type-code lists sort by header clicks in a proxy; the
    // data-code list keeps the file's order.
    TranslationListModels& lists = TranslationLists(st);
    m_idCodeSort = new ListSortModel(this);
    m_idCodeSort->setSourceModel(&lists.IDCodes);
    m_typeSort = new ListSortModel(this);
    m_typeSort->setSourceModel(&lists.Types);

    auto list = [](const char* name, QAbstractItemModel* model) {
        auto* view = new QTreeView;
        view->setObjectName(name);
        view->setModel(model);
        SetupReportList(view, std::nullopt);
        return view;
    };
    ListView_IDCodes = list("ListView_IDCodes", m_idCodeSort);
    ListView_Types = list("ListView_Types", m_typeSort);
    ListView_DataCodes = list("ListView_DataCodes", &lists.DataCodes);
    const std::pair<int, QTreeView*> pages[] = {
        {TabIDCodes, ListView_IDCodes}, {TabTypes, ListView_Types}, {TabDataCodes, ListView_DataCodes}};
    for (const auto& [tab, view] : pages) {
        QWidget* page = m_pages[size_t(tab)];
        auto* layout = new QHBoxLayout(page);
        layout->setContentsMargins(TwipsToPixelsX(PageMarginX, this), TwipsToPixelsY(PageMarginY, this),
                                   TwipsToPixelsX(PageMarginX, this), TwipsToPixelsY(PageMarginY, this));
        layout->setSpacing(TwipsToPixelsX(50, this));
        layout->addWidget(view, 1);
        page->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    TreeView_Translations->viewport()->installEventFilter(this);
    TreeView_Translations->installEventFilter(this);
    ListView_IDCodes->installEventFilter(this);
    // The Menu key and Shift+F10 open the menu of the current row, as a
    // right click on it does.
    OpenRowMenuByKeys(TreeView_Translations);
    OpenRowMenuByKeys(ListView_IDCodes);
    // The tree starts on the ID-code tab; CalcVisibility moves it to the
    // translation tab shown.
    static_cast<QHBoxLayout*>(m_pages[TabIDCodes]->layout())->insertWidget(0, TreeView_Translations);
    connectTranslationPanel();
}

} // namespace orvane
