/*
 * Drives one set of debug controls against the station's trace list and the ports.
 * MakeDebugPanelControls creates the widgets, the constructor wires them, and TakeOverTrace must
 * follow before ticks and choices reach the trace filters or the shared port controls, because the
 * handlers test m_inUse. Changes of the ignore box, port or message run through SyncIgnoreState,
 * which first copies them to the ports and then updates log and banner. Extended mode and both
 * countdowns belong to the window and are reached through the pointers in m_t, so these must
 * outlive the panel. Layout places everything from the list's full rectangle before the banner
 * takes its share.
 */
#include "mainwindow/DebugPanel.h"

#include "app/ServiceLog.h"
#include "app/Station.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/MessageBox.h"
#include "foundation/Trace.h"
#include "lists/DebugListModel.h"
#include "mainwindow/ShiftState.h"
#include "platform/Cp1252.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"
#include "ports/PortControls.h"
#include "ports/cPort.h"
#include "widgetsupport/Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Watches key presses of one control for the panel.
class KeyWatch : public QObject {
public:
    // The parent owns the filter object, so a watch made with new needs no delete: it goes when
    // the panel goes.
    KeyWatch(QObject* parent, std::function<bool(QKeyEvent*)> handler) : QObject(parent), m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type test comes first because the cast holds for key presses only. When the handler
        // returns true the key is swallowed and the watched control never sees it.
        if (event->type() == QEvent::KeyPress && m_handler(static_cast<QKeyEvent*>(event)))
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(QKeyEvent*)> m_handler;
};

// The key code the panel's handlers know: 13 Enter, 45 Insert, 67 C.
int keyCode(const QKeyEvent* e)
{
    // Qt's codes for A to Z equal the capital letters' character codes, so C comes out as 67
    // whether or not Shift is held. Any other key gives 0, which matches none of the codes the
    // handlers test for.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Insert:
        return 45;
    default:
        return e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z ? int(e->key()) : 0;
    }
}

// The receiver port a port-list entry ("<n>/<port name>/<description>")
// names; the leading number is not compared.
std::shared_ptr<cPort> portOfEntry(const std::string& entry)
{
    if (entry.empty())
        return nullptr;
    // Fields count from 0: "2/COM3/Scale" gives the name "COM3" and the description "Scale". Both
    // must match, and the first matching port in the collection wins.
    const std::string name = GetField(entry, 1, "/");
    const std::string description = GetField(entry, 2, "/");
    for (const auto& port : station().PortCollection)
        if (port && port->m_PortName == name && port->m_PortDescription == description)
            return port;
    return nullptr;
}

// A saved line cut to its arrow part: from the arrow on, without the blank
// before it; a line without an arrow stays whole.
std::string cutToArrow(const std::string& line)
{
    // The outgoing form is looked for over the whole line before the other one, so a line holding
    // both is cut at " -> ". "10:15 A -> 05" becomes "-> 05", since p + 1 skips the leading blank.
    for (const char* arrow : {" -> ", " <- "}) {
        const size_t p = line.find(arrow);
        if (p != std::string::npos)
            return line.substr(p + 1);
    }
    return line;
}

} // namespace

// The parent widget owns what is made here; the returned struct only carries plain pointers. The
// station must already exist, because the list is given its trace as model, and the view does not
// take ownership of that model.
DebugPanelControls MakeDebugPanelControls(QWidget* parent, const DebugPanelCaptions& captions)
{
    DebugPanelControls c;
    c.List_Debug = new QListView(parent);
    c.List_Debug->setObjectName("List_Debug");
    c.List_Debug->setModel(station().DebugList.get());
    // Lets the view measure one row instead of each, which matters for a long trace; it requires
    // that the rows have the same height.
    c.List_Debug->setUniformItemSizes(true);
    c.List_Debug->setSelectionMode(QAbstractItemView::ExtendedSelection);
    c.List_Debug->setEditTriggers(QAbstractItemView::NoEditTriggers);
    c.List_Debug->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (size_t i = 0; i < c.Check_Debug_Port.size(); ++i) {
        c.Check_Debug_Port[i] = new QCheckBox(parent);
        c.Check_Debug_Port[i]->setObjectName(QString("Check_Debug_Port_%1").arg(i));
        c.Check_Debug_Port[i]->setVisible(false);
    }
    c.Command_Debug_Clear = new QPushButton(captions.clear, parent);
    c.Command_Debug_Clear->setObjectName("Command_Debug_Clear");
    c.Command_Debug_Save = new QPushButton(captions.save, parent);
    c.Command_Debug_Save->setObjectName("Command_Debug_Save");
    c.Check_Debug_HexCode = new QCheckBox(captions.hexCode, parent);
    c.Check_Debug_HexCode->setObjectName("Check_Debug_HexCode");
    c.Check_Debug_ShowLastRow = new QCheckBox(captions.showLastRow, parent);
    c.Check_Debug_ShowLastRow->setObjectName("Check_Debug_ShowLastRow");
    c.Combo_Debug_Ports = new QComboBox(parent);
    c.Combo_Debug_Ports->setObjectName("Combo_Debug_Ports");
    // Wide enough for its longest entry, so the port chosen reads whole.
    c.Combo_Debug_Ports->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    c.Combo_Debug_Message = new QComboBox(parent);
    c.Combo_Debug_Message->setObjectName("Combo_Debug_Message");
    c.Combo_Debug_Message->setEditable(true);
    // Room to type a few characters at least, however long its history.
    c.Combo_Debug_Message->setMinimumContentsLength(8);
    c.Command_Debug_Send = new QPushButton(QStringLiteral("Send"), parent);
    c.Command_Debug_Send->setObjectName("Command_Debug_Send");
    c.Check_Debug_IgnoreResponse = new QCheckBox(QStringLiteral("Ignore response"), parent);
    c.Check_Debug_IgnoreResponse->setObjectName("Check_Debug_IgnoreResponse");
    c.Label_Debug_Ignoring = new QLabel(parent);
    c.Label_Debug_Ignoring->setObjectName("Label_Debug_Ignoring");
    return c;
}

// Wires the controls but does not yet claim the trace. The pointers in times are read later
// without a null test, so all three must be set.
DebugPanel::DebugPanel(QWidget* window, const DebugPanelControls& controls, const DebugPanelTimes& times,
                       bool mainWindow, std::function<void()> recompute, QObject* parent)
    : QObject(parent),
      m_window(window),
      m_c(controls),
      m_t(times),
      m_mainWindow(mainWindow),
      m_recompute(std::move(recompute))
{
    connect(m_c.Command_Debug_Clear, &QPushButton::clicked, this, &DebugPanel::Command_Debug_Clear_Click);
    connect(m_c.Command_Debug_Save, &QPushButton::clicked, this, &DebugPanel::Command_Debug_Save_Click);
    connect(m_c.Command_Debug_Send, &QPushButton::clicked, this, &DebugPanel::Command_Debug_Send_Click);
    for (QPushButton* b : {m_c.Command_Debug_Clear, m_c.Command_Debug_Save, m_c.Command_Debug_Send})
        b->setEnabled(true);
    m_c.Check_Debug_IgnoreResponse->setEnabled(true);
    // The operator's tick arms the countdowns; a tick taken away by a
    // countdown only ends the ignoring.
    connect(m_c.Check_Debug_IgnoreResponse, &QCheckBox::clicked, this,
            &DebugPanel::Check_Debug_IgnoreResponse_Click);
    // Unlike clicked, toggled also fires when code calls setChecked, so an untick by CountDown or
    // FollowPortControls reaches the ports, the log and the banner too.
    connect(m_c.Check_Debug_IgnoreResponse, &QCheckBox::toggled, this, &DebugPanel::SyncIgnoreState);
    connect(m_c.Combo_Debug_Ports, &QComboBox::currentTextChanged, this, &DebugPanel::SyncIgnoreState);
    connect(m_c.Combo_Debug_Message, &QComboBox::editTextChanged, this, &DebugPanel::SyncIgnoreState);
    // The history is the panel's own: Enter never adds an entry by itself.
    m_c.Combo_Debug_Message->setInsertPolicy(QComboBox::NoInsert);

    // Box i stands for filter i of the trace list, so both must keep the same order. The station
    // is looked up at each toggle and may be null by then.
    for (size_t i = 0; i < m_c.Check_Debug_Port.size(); ++i)
        connect(m_c.Check_Debug_Port[i], &QCheckBox::toggled, this, [this, i](bool on) {
            if (Station* st = Station::current(); st && m_inUse)
                st->DebugList->filters()[i].ticked = on;
        });
    connect(m_c.Check_Debug_HexCode, &QCheckBox::toggled, this, [this](bool on) {
        if (Station* st = Station::current(); st && m_inUse)
            st->DebugList->hexCode = on;
    });
    connect(m_c.Check_Debug_ShowLastRow, &QCheckBox::toggled, this, [this](bool on) {
        if (Station* st = Station::current(); st && m_inUse)
            st->DebugList->showLastRow = on;
    });

    // With "always show the last row" the trace asks for its newest line.
    const QPointer<QListView> list(m_c.List_Debug);
    // The list is held by a QPointer because the view belongs to its window and may be destroyed
    // before the panel, whose life ends this connection.
    connect(station().DebugList.get(), &DebugListModel::selectLastRowRequested, this, [list] {
        if (!list || list->model()->rowCount() == 0)
            return;
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
        list->setCurrentIndex(last);
        list->scrollTo(last);
    });

    if (m_mainWindow) {
        // Typed keys reach the combo box, which has the focus and hands them
        // to its line edit past that one's event filters; keys sent to the
        // line edit itself are watched there.
        for (QWidget* w : {static_cast<QWidget*>(m_c.Combo_Debug_Message),
                           static_cast<QWidget*>(m_c.Combo_Debug_Message->lineEdit())})
            w->installEventFilter(new KeyWatch(this, [this](QKeyEvent* e) {
                return Combo_Debug_Message_KeyDown(keyCode(e));
            }));
        // The list needs the modifier state as well, since C and Insert mean copying only together
        // with Ctrl.
        m_c.List_Debug->installEventFilter(new KeyWatch(this, [this](QKeyEvent* e) {
            return List_Debug_KeyDown(keyCode(e), ShiftState(e->modifiers()));
        }));
    }
    // The banner is the one control that may be null here; the others are used without a test.
    if (m_c.Label_Debug_Ignoring) {
        m_c.Label_Debug_Ignoring->setVisible(false);
        m_c.Label_Debug_Ignoring->setAutoFillBackground(true);
        m_c.Label_Debug_Ignoring->setStyleSheet(
            QStringLiteral("QLabel { background: #C81E1E; color: white; font-weight: bold; padding: 2px 6px; }"));
    }
}

// Must run once the station's ports and filters are set up, since it copies them as they are at
// that moment. Nothing in the panel clears m_inUse again.
void DebugPanel::TakeOverTrace()
{
    Station& st = station();
    // Set before the boxes are filled: SyncIgnoreState hands nothing to the ports while it is
    // false. The toggles caused below then write back the values just read, which changes nothing.
    m_inUse = true;
    const auto& filters = st.DebugList->filters();
    for (size_t i = 0; i < filters.size(); ++i) {
        m_c.Check_Debug_Port[i]->setText(fromCp1252(filters[i].caption));
        m_c.Check_Debug_Port[i]->setToolTip(fromCp1252(filters[i].caption));
        m_c.Check_Debug_Port[i]->setChecked(filters[i].ticked);
    }
    m_c.Check_Debug_HexCode->setChecked(st.DebugList->hexCode);
    m_c.Check_Debug_ShowLastRow->setChecked(st.DebugList->showLastRow);
    m_c.Combo_Debug_Ports->clear();
    // The number is the position in the collection plus one, so an empty slot leaves a gap: ports
    // in slots 0 and 2 are listed as 1 and 3. The combo box makes its first entry current by
    // itself, which is why the choice is taken back after the loop.
    for (size_t i = 0; i < st.PortCollection.size(); ++i)
        if (const auto& port = st.PortCollection[i])
            m_c.Combo_Debug_Ports->addItem(
                fromCp1252(Str(int32_t(i + 1)) + "/" + port->m_PortName + "/" + port->m_PortDescription));
    // No port is chosen until the operator chooses one.
    m_c.Combo_Debug_Ports->setCurrentIndex(-1);
    // Called explicitly because setting a box to the state it already has emits no signal, and the
    // ports' view must be filled in either case.
    SyncIgnoreState();
}

// Works one way only: it can take the tick away but never sets it. The untick then passes through
// toggled into SyncIgnoreState.
void DebugPanel::FollowPortControls()
{
    if (m_inUse && !portControls().Check_Debug_IgnoreResponse && m_c.Check_Debug_IgnoreResponse->isChecked())
        m_c.Check_Debug_IgnoreResponse->setChecked(false);
}

void DebugPanel::mirrorToPorts()
{
    // The port controls are shared by both windows' panels; a panel not in use would overwrite the
    // choices of the one that is.
    if (!m_inUse)
        return;
    PortControls& pc = portControls();
    pc.Check_Debug_IgnoreResponse = m_c.Check_Debug_IgnoreResponse->isChecked();
    // The ports learn of the extended mode through this flag, so a tick left in the box while the
    // mode is off can be told from an active one.
    pc.Check_Debug_IgnoreResponseVisible = *m_t.extendedMode;
    pc.Combo_Debug_Ports = toCp1252(m_c.Combo_Debug_Ports->currentText());
    pc.Combo_Debug_Message = toCp1252(m_c.Combo_Debug_Message->currentText());
}

// Extended mode is a plain bool that emits nothing when it changes, so a change of it must be
// followed by a call to this method. Repeated calls without a change are cheap and write no log
// line.
void DebugPanel::SyncIgnoreState()
{
    mirrorToPorts();
    // The port whose answers are ignored now, as the ports decide it.
    std::string ignored;
    const bool ticked = m_c.Check_Debug_IgnoreResponse->isChecked() && *m_t.extendedMode;
    const std::string message = toCp1252(m_c.Combo_Debug_Message->currentText());
    // Ignoring needs the panel in use, the tick, extended mode, a message and an entry that still
    // names a port. Emptying the message box therefore ends it at once.
    if (m_inUse && ticked && !message.empty())
        if (const auto port = portOfEntry(toCp1252(m_c.Combo_Debug_Ports->currentText())))
            ignored = port->m_PortDescription;
    const bool ignoring = !ignored.empty();
    // Log lines mark changes, not calls: typing on in the message box adds none. Going from port A
    // to port B passes both tests, giving first the end for A and then the start for B.
    if (m_ignoring && (!ignoring || ignored != m_ignoredPort))
        WriteLog("Debug panel: the port '" + m_ignoredPort + "' decodes its answers again",
                 LogWarning, LogKind::Station);
    if (ignoring && (!m_ignoring || ignored != m_ignoredPort))
        WriteLog("Debug panel: the answers of the port '" + ignored + "' are ignored (shown, not decoded)",
                 LogWarning, LogKind::Station);
    m_ignoring = ignoring;
    m_ignoredPort = ignored;
    if (QLabel* banner = m_c.Label_Debug_Ignoring) {
        banner->setText(QStringLiteral("Answers of the port '%1' are ignored: shown here, not decoded, no alarm")
                            .arg(fromCp1252(ignored)));
        // Asks whether the list would show once its parent does, so a panel on a tab not in front
        // still gets its banner.
        const bool shown = ignoring && m_c.List_Debug->isVisibleTo(banner->parentWidget());
        // The banner takes the top of the list's place; the list keeps every
        // line, below it.
        const int space = shown ? banner->sizeHint().height() : 0;
        QRect list = m_c.List_Debug->geometry();
        // Moves the list's top edge by the difference between the new and the old share, leaving
        // the bottom where it is. A 24 pixel banner turns top 100, height 300 into 124 and 276;
        // when it ends, 124 + 0 - 24 gives 100 again. A list too low to spare the room is left
        // alone.
        if (space != m_bannerSpace && list.height() + m_bannerSpace - space > 0) {
            list.setTop(list.top() + space - m_bannerSpace);
            m_c.List_Debug->setGeometry(list);
            m_bannerSpace = space;
        }
        banner->setGeometry(list.x(), list.y() - m_bannerSpace, list.width(), std::max(m_bannerSpace, 1));
        banner->setVisible(shown);
    }
}

// The list is back at its full size, so the old share no longer counts. Were m_bannerSpace kept,
// SyncIgnoreState would see no difference, leave the list unshrunk and put the banner above the
// list's place.
void DebugPanel::ListLaidOut()
{
    m_bannerSpace = 0;
    SyncIgnoreState();
}

// The list must already stand at its full height, without a banner share taken off, because the
// rows below are measured from its bottom edge. Designed sizes are in twips and are converted for
// this window.
void DebugPanel::LayOutBelowList(const DebugPanelGeometry& g, bool ownsRowLength)
{
    QWidget* w = m_window;
    const Station* st = Station::current();
    QListView* list = m_c.List_Debug;
    const int count = st ? st->DebugPortCount : 0;
    int boxWidth = (st ? st->LongestPortNameLength : 0) * QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('e')) +
                   TwipsToPixelsX(200, w);
    // Caps the boxes at an even share of the list's width; the count test also prevents a division
    // by zero. With 12 characters of 7 pixels plus about 13 the box wants 97, but ten ports under
    // a 1000 pixel list at 15 twips per pixel leave 96 each.
    if (count > 0)
        boxWidth = std::min(boxWidth, (list->width() - TwipsToPixelsX(500, w)) / count);
    const int boxTop = list->y() + list->height() + TwipsToPixelsY(50, w);
    // A very narrow list can make the share zero or negative; the boxes then keep the geometry
    // they had.
    if (boxWidth > 0)
        for (size_t i = 0; i < m_c.Check_Debug_Port.size(); ++i)
            m_c.Check_Debug_Port[i]->setGeometry(list->x() + TwipsToPixelsX(200, w) + boxWidth * int(i), boxTop,
                                                 boxWidth, TwipsToPixelsY(g.portBoxHeight, w));

    // The first box has a geometry even while hidden, so the button row's height does not depend
    // on which port boxes are showing.
    const QCheckBox* firstBox = m_c.Check_Debug_Port[0];
    const int rowTop = firstBox->y() + firstBox->height() + TwipsToPixelsY(50, w);
    // Half the height difference centres the check boxes on the buttons: 25 against 17 pixels puts
    // them 4 lower.
    const int checkTop = rowTop + (TwipsToPixelsY(g.buttonHeight, w) - TwipsToPixelsY(g.checkHeight, w)) / 2;
    struct Slot {
        QWidget* control;
        DebugPanelGeometry::Place place;
        double height;
        int top;
        int need;  // the width its caption (the port list: its longest entry) needs
    };
    // The message box needs only room to type in: it gives way when the row
    // is short of room.
    std::array<Slot, 8> row{{{m_c.Command_Debug_Clear, g.clear, g.buttonHeight, rowTop, 0},
                             {m_c.Command_Debug_Save, g.save, g.buttonHeight, rowTop, 0},
                             {m_c.Check_Debug_HexCode, g.hex, g.checkHeight, checkTop, 0},
                             {m_c.Check_Debug_ShowLastRow, g.lastRow, g.checkHeight, checkTop, 0},
                             {m_c.Combo_Debug_Ports, g.ports, g.comboHeight, rowTop, 0},
                             {m_c.Combo_Debug_Message, g.message, g.comboHeight, rowTop, 0},
                             {m_c.Command_Debug_Send, g.send, g.buttonHeight, rowTop, 0},
                             {m_c.Check_Debug_IgnoreResponse, g.ignore, g.checkHeight, checkTop, 0}}};
    // The message box is measured by its minimum, since its normal size hint can grow with the
    // texts in its history.
    for (Slot& slot : row)
        slot.need = slot.control == m_c.Combo_Debug_Message ? slot.control->minimumSizeHint().width()
                                                           : slot.control->sizeHint().width();
    const int gap = TwipsToPixelsX(45, w);
    // Each control at its designed place and width, unless it needs more
    // room: then it is as wide as it needs and the controls after it move
    // right by what it took.
    std::array<QRect, 8> placed;
    int rowEnd = 0;
    for (size_t i = 0; i < row.size(); ++i) {
        // Takes the designed place unless the previous control reaches beyond it. If Clear starts
        // at 10 and needs 120 with a gap of 3, a Save button designed for 100 moves to 133.
        const int left = std::max(TwipsToPixelsX(row[i].place.left, w), rowEnd);
        const int width = std::max(TwipsToPixelsX(row[i].place.width, w), row[i].need);
        placed[i] = QRect(left, row[i].top, width, TwipsToPixelsY(row[i].height, w));
        rowEnd = left + width + gap;
    }
    // A row that so runs past the list's right edge (the window's usual
    // size with the captions and port names of the font in use) closes up:
    // each control as wide as it needs, the message box taking what is left
    // but no less than it needs, so that every caption and the chosen port
    // read whole.
    const int room = list->x() + list->width();
    // QRect::right() is left + width - 1, so with room 800 a control at 700 may be 100 wide (right
    // 799), while 101 closes the row up.
    if (placed.back().right() >= room) {
        // Adds up the row without the message box's own width, but with a gap after each of the
        // eight controls, the last one included.
        int used = TwipsToPixelsX(row.front().place.left, w);
        for (const Slot& slot : row)
            used += (slot.control == m_c.Combo_Debug_Message ? 0 : slot.need) + gap;
        int left = TwipsToPixelsX(row.front().place.left, w);
        for (size_t i = 0; i < row.size(); ++i) {
            int width = row[i].need;
            // One gap is added back because nothing follows the last control. With room 800 and
            // used 700 at a gap of 3, the box gets 103 and the row ends exactly at the list's
            // edge. If its minimum is larger than that, the minimum wins and the row runs past the
            // edge.
            if (row[i].control == m_c.Combo_Debug_Message)
                width = std::max(row[i].need, room - used + gap);
            placed[i] = QRect(left, row[i].top, width, TwipsToPixelsY(row[i].height, w));
            left += width + gap;
        }
    }
    for (size_t i = 0; i < row.size(); ++i)
        row[i].control->setGeometry(placed[i]);

    // Characters across the list, for the length of the traced rows.
    if (st && ownsRowLength) {
        // Measuring ten digits and dividing keeps the fraction of a pixel: at 7.2 per digit a 720
        // pixel list holds 100 characters, where a width rounded to 7 would give 103.
        const double digit = QFontMetrics(list->font()).horizontalAdvance(QStringLiteral("8888888888")) / 10.0;
        if (digit > 0)
            st->DebugList->charactersAcross = std::max(1, int(std::nearbyint(list->width() / digit)));
    }
    // Comes last because it may shrink the list for the banner, and the rows above were placed
    // from the list's full rectangle.
    ListLaidOut();
}

// Sets the countdown back to its full length rather than adding to it, so the ten minutes run from
// the latest use.
void DebugPanel::armPanelTimeout() { *m_t.panelTimeout = ExtendedModeTimeoutMs; }

// Without both a port and a message, or when the entry matches no port any more, it returns before
// anything is logged or a countdown touched.
void DebugPanel::Command_Debug_Send_Click()
{
    const std::string entry = toCp1252(m_c.Combo_Debug_Ports->currentText());
    const std::string message = toCp1252(m_c.Combo_Debug_Message->currentText());
    if (entry.empty() || message.empty())
        return;
    const std::shared_ptr<cPort> port = portOfEntry(entry);
    if (!port)
        return;
    const std::string bytes = NamesToControlChars(message);
    // The typed names are converted before sending, so the logged count is that of the bytes
    // handed to the port and can differ from the length of the text, which is logged as typed but
    // masked.
    const bool sent = port->SendBytes(bytes);
    const bool ignore = m_c.Check_Debug_IgnoreResponse->isChecked();
    // A port that is not open or has no peer connected sends nothing: the
    // log says so instead of counting bytes that never left.
    const std::string what = sent ? Str(int32_t(bytes.size())) + " bytes sent through the port '"
                                  : "not sent: no connection on the port '";
    WriteLog("Debug panel: " + what + port->m_PortDescription + "': " + MaskTraceSecrets(message) +
                 (ignore ? "; its answers are ignored for 30 s" : ""),
             LogWarning, LogKind::Station);
    // Each send with the box ticked starts the 30 seconds afresh, even if the port reported that
    // nothing went out.
    if (ignore)
        *m_t.ignoreResponseTime = IgnoreResponseTimeMs;
    armPanelTimeout();
}

// Taking the tick away leaves the countdown running; its end then finds the box already unticked.
// A new tick sets it back to the full time.
void DebugPanel::Check_Debug_IgnoreResponse_Click()
{
    if (!m_c.Check_Debug_IgnoreResponse->isChecked())
        return;
    *m_t.ignoreResponseTime = IgnoreResponseTimeMs;
    armPanelTimeout();
}

void DebugPanel::Command_Debug_Clear_Click()
{
    // The window may be destroyed while the question is open, so it is held by a QPointer and
    // enabled again only if it still exists.
    const QPointer<QWidget> window(m_window);
    window->setEnabled(false);
    if (ShowMessageBox(GetLanguageText(1000), MessageBoxYesNo | MessageBoxQuestionIcon) == AnswerYes)
        station().DebugList->clear();
    if (window)
        window->setEnabled(true);
}

void DebugPanel::Command_Debug_Save_Click()
{
    const QPointer<QWidget> window(m_window);
    window->setEnabled(false);
    // "No" means the short form with the lines cut to their arrow part; any other answer saves
    // them whole. The list is read after the answer, so lines traced while the question was open
    // are included.
    const bool cut = ShowMessageBox(GetLanguageText(1134), MessageBoxYesNo | MessageBoxQuestionIcon) == AnswerNo;
    Station& st = station();
    const std::string line(70, '-');
    // The file is appended to, so this header with version and time separates one save from the
    // next. The text is built completely first and written with one call.
    std::string text = line + "\r\n";
    text += std::string("Orvane Debug File, version ") + OrvaneVersion + "\r\n";
    text += FormatVbDate(Now(), "YY-MM-DD HH:NN:SS") + "\r\n";
    text += line + "\r\n";
    const DebugListModel& list = *st.DebugList;
    for (int r = 0; r < list.count(); ++r)
        text += (cut ? cutToArrow(list.row(r)) : list.row(r)) + "\r\n";
    // The folder is looked up again when it does not exist under this spelling. The messages keep
    // the plain spelling, so the path shown can differ from the one written to.
    std::string folder = st.DataPath + "Data";
    if (!DirExists(folder))
        folder = FindPathNoCase(folder);
    const std::string shown = st.DataPath + "Data/Debug.TXT";
    if (AppendToFile(folder + "/Debug.TXT", text)) {
        ShowMessageBox(GetLanguageText(1001) + " '" + shown + "'", MessageBoxInformationIcon);
    } else {
        WriteLog("The debug list could not be saved to '" + shown + "'", LogFailure, LogKind::Station);
        ShowMessageBox("The debug list could not be saved to '" + shown + "'", MessageBoxInformationIcon);
    }
    if (window)
        window->setEnabled(true);
}

void DebugPanel::ToggleExtendedMode(int shift)
{
    // The state must be exactly Ctrl: Ctrl with Shift gives 3 and does nothing.
    if (shift != 2)
        return;
    if (!*m_t.extendedMode) {
        *m_t.extendedMode = true;
        armPanelTimeout();
    } else {
        *m_t.extendedMode = false;
        *m_t.panelTimeout = 0;
    }
    // Switching off leaves the ignore box ticked, but SyncIgnoreState counts the tick only in
    // extended mode. The window has to be recomputed after the flag is set, as the flag itself
    // signals nothing.
    m_recompute();
}

bool DebugPanel::Combo_Debug_Message_KeyDown(int key)
{
    // Any key but Enter counts as use of the panel and is passed on, so typing works as usual.
    if (key != 13) {
        armPanelTimeout();
        return false;
    }
    QComboBox* combo = m_c.Combo_Debug_Message;
    const QString text = combo->currentText();
    if (!text.isEmpty()) {
        // A text already in the history is sent again but neither added twice nor moved to the
        // top. Upper and lower case count as different.
        if (combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
            combo->insertItem(0, text);
            // New texts enter at index 0, so the oldest sits at the end: the 21st entry makes the
            // count 21 and index 20 is removed.
            while (combo->count() > MessageHistorySize)
                combo->removeItem(MessageHistorySize);
            // Changing the item list can alter the edit text, and the send below reads the box
            // again, so the typed text is put back first.
            combo->setEditText(text);
        }
        Command_Debug_Send_Click();
    }
    armPanelTimeout();
    // Enter is consumed even with an empty box, so the combo box does not act on it itself.
    return true;
}

bool DebugPanel::List_Debug_KeyDown(int key, int shift)
{
    if ((key != 67 && key != 45) || shift != 2)
        return false;
    const QModelIndexList selected = m_c.List_Debug->selectionModel()->selectedRows();
    std::vector<int> rows;
    for (const QModelIndex& i : selected)
        rows.push_back(i.row());
    // The selection model returns rows in the order of selection; sorting restores the order of
    // the trace.
    std::sort(rows.begin(), rows.end());
    const DebugListModel& list = *station().DebugList;
    std::string text;
    // Rows beyond the list's present end are skipped. A single row is copied without a line end,
    // while two rows give "A\r\nB\r\n".
    for (int r : rows)
        if (r < list.count())
            text += list.row(r) + (rows.size() > 1 ? "\r\n" : "");
    if (!text.empty()) {
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setText(fromCp1252(text));
    }
    // Consumed even when nothing was selected; the clipboard then keeps its content.
    return true;
}

// Zero or less means a countdown is not running. With ticks of 1000 ms the extended mode ends
// after 600 of them and the ignoring after 30. Each call must pass the real interval of its timer,
// or both times stretch or shrink.
void DebugPanel::CountDown(int32_t intervalMs)
{
    if (*m_t.panelTimeout > 0) {
        *m_t.panelTimeout -= intervalMs;
        if (*m_t.panelTimeout <= 0) {
            *m_t.extendedMode = false;
            // The end of the extended mode also ends the ignoring, whatever is left of its own 30
            // seconds. The mode is already off here, so the sync set off by the untick sees the
            // final state, and the window is recomputed after both.
            m_c.Check_Debug_IgnoreResponse->setChecked(false);
            m_recompute();
        }
    }
    if (*m_t.ignoreResponseTime > 0) {
        *m_t.ignoreResponseTime -= intervalMs;
        if (*m_t.ignoreResponseTime <= 0)
            m_c.Check_Debug_IgnoreResponse->setChecked(false);
    }
}

} // namespace orvane
