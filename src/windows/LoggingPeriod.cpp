/*
 * Asks the operator for a begin and an end time and gives up by itself when left alone. The
 * constructor presets the pickers from the shared hand-over, and each change recomputes both ends,
 * enables OK only for a valid period and restarts the countdown. A half-second timer runs that
 * countdown, flashes the buttons near its end and finally rejects the dialog. Only OK writes the
 * dates back to the hand-over, so every other way out leaves the caller's dates unchanged.
 */
#include "windows/LoggingPeriod.h"

#include "foundation/Language.h"
#include "platform/Cp1252.h"
#include "windows/DetailWindows.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/WindowKeys.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

#include <cmath>

namespace orvane {

namespace {

QDate dateOf(VbDate d) { return QDate(Year(d), Month(d), Day(d)); }
QTime timeOf(VbDate d) { return QTime(Hour(d), Minute(d), Second(d)); }

VbDate dateTimeOf(const QDate& date, const QTime& time)
{
    // A date value counts whole days and carries the time as a fraction of a day, so the two parts
    // add up: 18:00:00 contributes 0.75.
    return DateSerial(date.year(), date.month(), date.day()) + TimeSerial(time.hour(), time.minute(), time.second());
}

// Relative luminance (sRGB, 0 black to 1 white).
double luminance(const QColor& c)
{
    // Undoes the sRGB gamma, since the weights below apply to linear light only; the lowest values
    // follow a straight line instead of the power curve.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Black or white, whichever contrasts more with the background.
QColor ReadableTextOn(const QColor& background)
{
    const double l = luminance(background);
    // Compares the contrast ratio against black with the one against white. At luminance 0.2 black
    // gives 5 and white 4.2, so black is chosen; at 0.1 black gives 3 and white 7, so white is. A
    // tie goes to black.
    return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace

LoggingPeriod::LoggingPeriod()
{
    setObjectName(QStringLiteral("LoggingPeriod"));
    auto* grid = new QGridLayout(this);
    // A dialog of fixed size: nothing to maximise or resize.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    for (int i = 0; i < 2; ++i) {
        m_labels[i] = new QLabel(this);
        m_labels[i]->setObjectName(QStringLiteral("Label%1").arg(i));
        m_labels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(m_labels[i], i, 0);
    }
    DTPicker_StartDate = new QDateEdit(this);
    DTPicker_StartTime = new QTimeEdit(this);
    DTPicker_StopDate = new QDateEdit(this);
    DTPicker_StopTime = new QTimeEdit(this);
    DTPicker_StartDate->setObjectName(QStringLiteral("DTPicker_StartDate"));
    DTPicker_StartTime->setObjectName(QStringLiteral("DTPicker_StartTime"));
    DTPicker_StopDate->setObjectName(QStringLiteral("DTPicker_StopDate"));
    DTPicker_StopTime->setObjectName(QStringLiteral("DTPicker_StopTime"));
    for (QDateEdit* d : {DTPicker_StartDate, DTPicker_StopDate}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    for (QTimeEdit* t : {DTPicker_StartTime, DTPicker_StopTime})
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    grid->addWidget(DTPicker_StartDate, 0, 1);
    grid->addWidget(DTPicker_StartTime, 0, 2);
    grid->addWidget(DTPicker_StopDate, 1, 1);
    grid->addWidget(DTPicker_StopTime, 1, 2);
    auto* buttons = new QHBoxLayout;
    Command_Cancel = new QPushButton(this);
    Command_Cancel->setObjectName(QStringLiteral("Command_Cancel"));
    Command_Ok = new QPushButton(this);
    Command_Ok->setObjectName(QStringLiteral("Command_Ok"));
    Command_Ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(Command_Cancel);
    buttons->addWidget(Command_Ok);
    grid->addLayout(buttons, 2, 0, 1, 3);
    Timer_Unload = new QTimer(this);
    Timer_Unload->setInterval(500);

    // Load.
    setWindowTitle(fromCp1252(GetLanguageText(1600)));
    m_labels[0]->setText(fromCp1252(GetLanguageText(1601) + ":"));
    m_labels[1]->setText(fromCp1252(GetLanguageText(1602) + ":"));
    Command_Cancel->setText(fromCp1252(GetLanguageText(1603)));
    Command_Ok->setText(fromCp1252(GetLanguageText(1604)));
    // The caller fills BeginEdit and EndEdit before the dialog is constructed, as they are read
    // here and not again.
    ServicePeriodHandOver& handOver = servicePeriodHandOver();
    m_ServicePeriodBegin = handOver.BeginEdit;
    m_ServicePeriodEnd = handOver.EndEdit;
    DTPicker_StartDate->setDate(dateOf(m_ServicePeriodBegin));
    DTPicker_StartTime->setTime(timeOf(m_ServicePeriodBegin));
    DTPicker_StopDate->setDate(dateOf(m_ServicePeriodEnd));
    DTPicker_StopTime->setTime(timeOf(m_ServicePeriodEnd));
    // Milliseconds left until the dialog closes itself, equal to 30 ticks of the timer.
    m_Delay = 15000;
    Command_Ok->setEnabled(false);
    handOver.Ok = false;

    // Changes count only from here on, so the preset leaves OK disabled.
    connect(DTPicker_StartDate, &QDateEdit::dateChanged, this, &LoggingPeriod::RecalcIfOkButtonIsEnabled);
    connect(DTPicker_StartTime, &QTimeEdit::timeChanged, this, &LoggingPeriod::RecalcIfOkButtonIsEnabled);
    connect(DTPicker_StopDate, &QDateEdit::dateChanged, this, &LoggingPeriod::RecalcIfOkButtonIsEnabled);
    connect(DTPicker_StopTime, &QTimeEdit::timeChanged, this, &LoggingPeriod::RecalcIfOkButtonIsEnabled);
    connect(Command_Ok, &QPushButton::clicked, this, &LoggingPeriod::onOk);
    connect(Command_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Enter elsewhere presses OK (nothing while it is disabled); Esc closes
    // the dialog without a result, as Cancel does.
    UseWindowKeys(this, {Command_Ok, {}});
    connect(Timer_Unload, &QTimer::timeout, this, &LoggingPeriod::TimerTick);
    // However the dialog ends, the timer stops with it, so no later tick can reject a finished
    // dialog.
    connect(this, &QDialog::finished, Timer_Unload, &QTimer::stop);
    Timer_Unload->start();
    adjustSize();
    CenterForm(this);
}

LoggingPeriod::~LoggingPeriod() = default;

// All four pickers lead here, and both ends are rebuilt from them whichever one changed. The
// stored period therefore matches the display whenever OK is enabled.
void LoggingPeriod::RecalcIfOkButtonIsEnabled()
{
    m_ServicePeriodBegin = dateTimeOf(DTPicker_StartDate->date(), DTPicker_StartTime->time());
    m_ServicePeriodEnd = dateTimeOf(DTPicker_StopDate->date(), DTPicker_StopTime->time());
    m_Delay = 15000;
    // The end must be strictly later than the beginning; an empty period with equal times leaves
    // OK disabled.
    Command_Ok->setEnabled(m_ServicePeriodEnd > m_ServicePeriodBegin);
}

void LoggingPeriod::setHighlighted(bool on)
{
    m_highlighted = on;
    for (QPushButton* b : {Command_Ok, Command_Cancel}) {
        if (!on) {
            // The dialog's own look, in every state.
            b->setPalette(QPalette());
            continue;
        }
        // Only the enabled looks flash: a disabled button keeps the look that
        // tells it cannot be pressed. The text takes whichever of black and
        // white stands out more on the highlight.
        QPalette p = palette();
        // The disabled group is left out on purpose. Active and inactive are both set so that the
        // flashing also shows while another window has the focus.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            const QColor back = p.color(group, QPalette::Highlight);
            p.setColor(group, QPalette::Button, back);
            p.setColor(group, QPalette::ButtonText, ReadableTextOn(back));
        }
        b->setPalette(p);
    }
}

void LoggingPeriod::TimerTick()
{
    m_Delay -= Timer_Unload->interval();
    // Counting from 15000, the 20th tick leaves exactly 5000 and does not flash yet. The 21st,
    // after 10.5 seconds, leaves 4500 and starts it, and the look then changes every half second.
    if (m_Delay < 5000) {
        m_flashPhase = !m_flashPhase;
        setHighlighted(m_flashPhase);
    } else {
        // A change during the flashing sets the delay back to 15000, and the next tick restores
        // the normal look here.
        setHighlighted(false);
    }
    // Reached 15 seconds after the last change. Rejecting ends the dialog as Cancel does, with Ok
    // still false.
    if (m_Delay <= 0) {
        Timer_Unload->stop();
        reject();
    }
}

void LoggingPeriod::onOk()
{
    Timer_Unload->stop();
    ServicePeriodHandOver& handOver = servicePeriodHandOver();
    // The dates come from the members, not the pickers. They are current because OK can be pressed
    // only after a recalculation has enabled it.
    handOver.BeginEdit = m_ServicePeriodBegin;
    handOver.EndEdit = m_ServicePeriodEnd;
    handOver.Ok = true;
    accept();
}

} // namespace orvane
