#pragma once
// The reconnect window of a client station that lost its server: a blinking
// state text, "reconnect now" and "shut down". Its timer ticks every second,
// blinks the text and tries again every NetworkReconnectInterval; a
// successful attempt hides the window, fetches the server's data again and
// closes it. The main window's fast timer shows it modal and ends the
// program afterwards when shutting down was chosen (or the server speaks
// another protocol version).
//
// The blink state and the time since the last attempt belong to the client
// (StationClient::BlinkOn, ReconnectElapsed): they go on from one opening of
// the window to the next.
#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace orvane {

class NetworkReconnect : public QDialog {
    Q_OBJECT
public:
    explicit NetworkReconnect(QWidget* parent = nullptr);
    ~NetworkReconnect() override;

    QLabel* Label = nullptr;
    QPushButton* Command_Reconnect = nullptr;
    QPushButton* Command_Shutdown = nullptr;
    QTimer* Timer_Reconnect = nullptr;

    void Timer_Reconnect_Timer();
    void Command_Reconnect_Click();
    void Command_Shutdown_Click();
    // True while the label shows white on red.
    bool Blinking() const;

private:
    void showBlink(bool on);
};

} // namespace orvane
