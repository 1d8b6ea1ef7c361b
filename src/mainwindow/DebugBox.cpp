/*
 * Builds the debug window and connects its controls to a DebugPanel, which does the mode
 * switching, the countdown and the layout below the list. Window events are passed on: a resize
 * goes to Form_Resize, a double click to ToggleExtendedMode and each timer tick to CountDown. The
 * panel calls back into CalcVisibility, which reads the same DebugExtendedMode the panel was
 * given. The controls must be made before the panel, and the panel before CalcVisibility runs.
 */
#include "mainwindow/DebugBox.h"

#include "app/Station.h"
#include "foundation/Language.h"
#include "lists/DebugListModel.h"
#include "mainwindow/ImageLists.h"
#include "mainwindow/ListViews.h"
#include "mainwindow/ShiftState.h"
#include "platform/Cp1252.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"
#include "widgetsupport/WindowKeys.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Twips of the window's design.
constexpr double DesignWidth = 17760, DesignHeight = 7152;
constexpr double PortBoxHeight = 300, ButtonHeight = 375;
// Positions and sizes are in twips; the box and button heights are shared with Form_Resize, so the
// list ends above the controls laid out from here.
const DebugPanelGeometry kPanel{{180, 1395}, {1620, 1395}, {3180, 1995}, {5220, 2235}, {7500, 2595}, {10140, 2595},
                                {12840, 675}, {13620, 1875}, PortBoxHeight, ButtonHeight, 255, 315};

} // namespace

DebugBox::DebugBox(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("DebugBox");
    setWindowIcon(ProgramIcon());
    // This window's captions are fixed ones, not language texts.
    static_cast<DebugPanelControls&>(*this) =
        MakeDebugPanelControls(this, {QStringLiteral("Clear list"), QStringLiteral("Save list"),
                                      QStringLiteral("Visa i hexkod"), QStringLiteral("Visa alltid sista raden")});
    // The controls exist from here on: the assignment above filled the DebugPanelControls part of
    // this object, List_Debug included.
    const Station& st = station();
    SetTextColours(List_Debug, st.DebugForeColor, st.DebugBackColor);
    // The panel gets pointers to the mode, timeout and ignore values rather than copies, so it and
    // this window see the same state.
    m_panel = new DebugPanel(this, *this, {&DebugExtendedMode, &DebugPanelTimeout, &DebugIgnoreResponseTime}, false,
                             [this] { CalcVisibility(); }, this);

    Timer_Debug = new QTimer(this);
    Timer_Debug->setObjectName("Timer_Debug");
    Timer_Debug->setInterval(1000);
    connect(Timer_Debug, &QTimer::timeout, this, &DebugBox::Timer_Debug_Timer);
    Timer_Debug->start();

    // The designed size; the registry's values replace it once stored.
    resize(TwipsToPixelsX(DesignWidth, this), TwipsToPixelsY(DesignHeight, this));
    RestoreFormPosition(this, "DebugBox", 0);
    setWindowTitle(fromCp1252(GetLanguageText(903)));
    UseWindowKeys(this, {});
    CalcVisibility();
}

DebugBox::~DebugBox() = default;

void DebugBox::CalcVisibility()
{
    Command_Debug_Clear->setVisible(true);
    Command_Debug_Save->setVisible(true);
    Combo_Debug_Ports->setVisible(DebugExtendedMode);
    Combo_Debug_Message->setVisible(DebugExtendedMode);
    // A port box without a caption stays hidden, whatever the mode.
    for (QCheckBox* box : Check_Debug_Port)
        box->setVisible(!box->text().isEmpty());
    Command_Debug_Send->setVisible(DebugExtendedMode);
    Check_Debug_IgnoreResponse->setVisible(DebugExtendedMode);
    m_panel->SyncIgnoreState();
}

void DebugBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

// Sets the list to the full inner width and then lets the panel place the controls below it.
void DebugBox::Form_Resize()
{
    const int innerWidth = width();
    const int innerHeight = height();
    const int boxHeight = TwipsToPixelsY(PortBoxHeight, this);
    const int buttonHeight = TwipsToPixelsY(ButtonHeight, this);
    // Keeps 300 + 375 + 200 = 875 twips free below the list, for the port boxes, the buttons and
    // the gaps. In a very low window the result can be zero or negative.
    const int listHeight = innerHeight - boxHeight - buttonHeight - TwipsToPixelsY(200, this);
    // A size the list cannot take leaves it as it was.
    if (innerWidth > 0 && listHeight > 0)
        List_Debug->setGeometry(0, 0, innerWidth, listHeight);

    m_panel->LayOutBelowList(kPanel, m_panel->inUse());
}

// The shift state is remembered because Form_DblClick gets no event to read it from.
void DebugBox::mousePressEvent(QMouseEvent* event)
{
    LastFormMouseShift = ShiftState(event->modifiers());
    QWidget::mousePressEvent(event);
}

void DebugBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    LastFormMouseShift = ShiftState(event->modifiers());
    QWidget::mouseDoubleClickEvent(event);
    Form_DblClick();
}

void DebugBox::Form_DblClick() { m_panel->ToggleExtendedMode(LastFormMouseShift); }

// Passes the timer's own interval as the elapsed time, so changing the interval keeps the
// countdown in step.
void DebugBox::Timer_Debug_Timer() { m_panel->CountDown(Timer_Debug->interval()); }

void DebugBox::closeEvent(QCloseEvent* event)
{
    // While the station runs the window is only hidden; its list keeps
    // taking the traffic.
    if (HideWhileStationRuns(this, event, m_unloading, "DebugBox"))
        return;
    Timer_Debug->stop();
    event->accept();
}

// Ends the window for good, whether it is visible or hidden, and stores its position when it is
// hidden.
void DebugBox::unload()
{
    // Must be set before close(), because closeEvent hands it to HideWhileStationRuns.
    m_unloading = true;
    if (isVisible())
        close();
    else
        SaveFormPosition(this, "DebugBox");
    // The hidden path does not pass through closeEvent, so the timer is stopped here too; stopping
    // it twice does no harm.
    Timer_Debug->stop();
}

} // namespace orvane
