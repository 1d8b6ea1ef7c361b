/*
 * Tells the operator of a client station that the server is gone and drives the attempts to get it
 * back. A one-second timer flips the blink state and asks the client whether an attempt is due; a
 * due attempt runs the same handler as the reconnect button. That handler ends the dialog as
 * accepted, while the shut-down button sets a flag on the client and ends it as rejected. The
 * blink state lives in the client, so the window reads it at opening and writes it back at every
 * tick.
 */
#include "mainwindow/NetworkReconnect.h"

#include "foundation/Language.h"
#include "foundation/Station.h"
#include "network/StationClient.h"
#include "platform/Cp1252.h"
#include "widgetsupport/WindowKeys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane {

namespace {

QString text(int id) { return fromCp1252(GetLanguageText(id)); }

} // namespace

NetworkReconnect::NetworkReconnect(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("NetworkReconnect"));
    auto* layout = new QVBoxLayout(this);
    // A dialog of fixed size: nothing to maximise or resize.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Label = new QLabel(this);
    Label->setObjectName(QStringLiteral("Label"));
    Label->setAlignment(Qt::AlignCenter);
    Label->setAutoFillBackground(true);
    Label->setMinimumSize(320, 48);
    QFont big = Label->font();
    big.setBold(true);
    // Scaled from the label's own size, so a 10 point font becomes 13 point.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    Label->setFont(big);
    layout->addWidget(Label);
    auto* buttons = new QHBoxLayout;
    Command_Reconnect = new QPushButton(this);
    Command_Reconnect->setObjectName(QStringLiteral("Command_Reconnect"));
    Command_Shutdown = new QPushButton(this);
    Command_Shutdown->setObjectName(QStringLiteral("Command_Shutdown"));
    // Push buttons of a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them.
    for (QPushButton* b : {Command_Reconnect, Command_Shutdown})
        b->setAutoDefault(false);
    buttons->addWidget(Command_Reconnect);
    buttons->addStretch(1);
    buttons->addWidget(Command_Shutdown);
    layout->addLayout(buttons);
    Timer_Reconnect = new QTimer(this);
    Timer_Reconnect->setInterval(1000);

    // Load.
    setWindowTitle(text(1141));
    Label->setText(text(1139));
    Command_Reconnect->setText(text(1142));
    Command_Shutdown->setText(text(1143));
    const StationClient* client = stationClient();
    // Opens in the blink phase the client was left in; without a client the label starts in the
    // plain colours.
    showBlink(client && client->BlinkOn);
    connect(Timer_Reconnect, &QTimer::timeout, this, &NetworkReconnect::Timer_Reconnect_Timer);
    connect(Command_Reconnect, &QPushButton::clicked, this, &NetworkReconnect::Command_Reconnect_Click);
    connect(Command_Shutdown, &QPushButton::clicked, this, &NetworkReconnect::Command_Shutdown_Click);
    // Neither button is the default or the escape one: the window stays
    // until the server is back or the operator ends the program.
    UseWindowKeys(this, {nullptr, [] {}});
    // Unload.
    connect(this, &QDialog::finished, Timer_Reconnect, &QTimer::stop);
    Timer_Reconnect->start();
}

NetworkReconnect::~NetworkReconnect() = default;

bool NetworkReconnect::Blinking() const
{
    const StationClient* client = stationClient();
    return client && client->BlinkOn;
}

void NetworkReconnect::showBlink(bool on)
{
    QPalette p = Label->palette();
    // The plain colours come from the dialog's palette, because the label's own palette may still
    // hold the white and red of an earlier call.
    const QPalette system = palette();
    p.setColor(QPalette::WindowText, on ? QColor(Qt::white) : system.color(QPalette::ButtonText));
    p.setColor(QPalette::Window, on ? QColor(0xFF, 0, 0) : system.color(QPalette::Button));
    Label->setPalette(p);
}

void NetworkReconnect::Timer_Reconnect_Timer()
{
    StationClient* client = stationClient();
    if (!client)
        return;
    // Flipped before the question whether an attempt is due, so the text also blinks on the ticks
    // that try nothing.
    client->BlinkOn = !client->BlinkOn;
    showBlink(client->BlinkOn);
    if (!client->ReconnectTick(station().NetworkReconnectInterval))
        return;
    // Stopped during the attempt, so that no tick can start a second one inside the first if
    // events are handled meanwhile.
    Timer_Reconnect->stop();
    const QPointer<NetworkReconnect> self(this);
    Command_Reconnect_Click();
    // After a successful attempt the window is closed and the timer stays stopped. It goes on when
    // the window still exists, is on screen and the station is still without its server.
    if (self && self->isVisible() && station().NetworkDisconnected)
        Timer_Reconnect->start();
}

void NetworkReconnect::Command_Reconnect_Click()
{
    StationClient* client = stationClient();
    if (!client)
        return;
    const QPointer<NetworkReconnect> self(this);
    Label->setText(text(1140));
    // Drawn at once, because the attempt starts in this same call, before the event loop could
    // paint the new text.
    Label->repaint();
    // The callback can hide the window before Reconnect returns. It holds the guarded pointer, as
    // the window may be destroyed while the attempt runs, and the test after the call is there for
    // the same reason.
    const StationClient::ReconnectResult result = client->Reconnect([self] {
        if (self)
            self->hide();
    });
    if (!self)
        return;
    if (result == StationClient::ReconnectResult::NotConnected) {
        Label->setText(text(1139));
        return;
    }
    // Reached with every result other than NotConnected, not just with success. Ending the dialog
    // emits finished, which stops the timer.
    done(QDialog::Accepted);
}

void NetworkReconnect::Command_Shutdown_Click()
{
    if (StationClient* client = stationClient())
        client->QuitAfterDisconnect = true;
    // The flag is set first, so whoever continues when the dialog ends already finds it.
    done(QDialog::Rejected);
}

} // namespace orvane
