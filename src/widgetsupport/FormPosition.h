#pragma once
// Where windows open: the positions and sizes the registry keeps per kind of
// window, centring, and the band of top-most windows.
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QCloseEvent;
class QDialog;
class QScreen;

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace orvane {

// Sets the window's left, top, width and height from the registry values
// <name>_Left, _Top, _Width and _Height (section "Settings", twips); width
// and height default to the window's present size, left and top to the
// place that centres the window over the main window's screen
// (CenteredPlace), so a window with nothing stored opens where the operator
// looks instead of in the screen's corner. Left and top then move by Offset
// x 100 twips, which cascades the further windows of a kind. A value that is
// not a number counts as not stored. The result is kept on the screens
// (ClampToScreens), so a window stored on a monitor that is gone opens where
// the operator can see it.
void RestoreFormPosition(QWidget* form, const std::string& name, int16_t offset);
// Writes the window's left, top, width and height (twips, plain digits)
// unless it is minimized.
void SaveFormPosition(const QWidget* form, const std::string& name);
// For a floating window whose list keeps taking lines while the station
// runs: a close by the operator only hides it (true, the close is ignored);
// when the window is being unloaded or the station shuts down, its place is
// saved under name and the close goes on (false).
bool HideWhileStationRuns(QWidget* form, QCloseEvent* event, bool unloading, const std::string& name);

// The window's rectangle moved, and shrunk where it is larger, into the
// available area of the screen that holds its centre, or of the nearest
// screen when none does.
QRect ClampToScreens(const QRect& frame, const std::vector<QRect>& availableAreas);
// The same on the screens that are there now.
QRect ClampToScreens(const QRect& frame);

// The main window: the first shown top-level QMainWindow other than
// except; null when there is none.
QWidget* MainWindowWidget(const QWidget* except = nullptr);
// The screen a window opens on: its own once it is shown, else the main
// window's, else the primary one.
QScreen* ScreenForWindow(const QWidget* form);
// The top-left corner that centres a window of this frame size on the
// available area (never left of or above its edge).
QPoint CenteredPlace(const QRect& availableArea, const QSize& frameSize);
// Centres the window on the available area of ScreenForWindow.
void CenterForm(QWidget* form);

// Puts the window into the band of top-most windows or takes it out; its
// place, its size and its native window stay.
void SetTopMost(QWidget* form, bool onTop);
// Brings the window in front of the others: a shown window is raised and
// activated (its native window stays, so window managers and screen readers
// keep following it). With stayOnTop it is in the band of top-most windows
// afterwards, otherwise not. A window opened by an operator's command from a
// top-most window (see CommandOrigin) joins the band too, so that it comes in
// front of the window the command came from and not behind it.
void BringToFront(QWidget* form, bool stayOnTop);
// Shows the window, restored from the task bar, in front of the others
// (BringToFront without staying on top).
void ShowInFront(QWidget* form);
// Shows a window that only shows something (the alarm pictures) in front of
// the others, in the band of top-most windows with stayOnTop, without taking
// the keyboard: the window that had it and the control in it keep it.
void ShowInFrontKeepingKeyboard(QWidget* form, bool stayOnTop);

// Runs a question or message box of the station modally, in front of every
// window of the station (the top-most ones too) and with the focus, so that
// the operator sees what is asked; the dialog's result.
int ExecInFront(QDialog& box);

// The window an operator's command runs in, for the length of the command:
// the windows that BringToFront brings forward meanwhile come in front of
// it. Nested commands restore the outer one's window.
class CommandOrigin {
public:
    explicit CommandOrigin(QWidget* origin);
    ~CommandOrigin();
    CommandOrigin(const CommandOrigin&) = delete;
    CommandOrigin& operator=(const CommandOrigin&) = delete;
    // The window of the command running now; null when none.
    static QWidget* current();

private:
    QPointer<QWidget> m_previous;
};

} // namespace orvane
