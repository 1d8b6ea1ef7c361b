#pragma once
// Where windows open: the positions and sizes the registry keeps per kind of
// window, centring, and the band of top-most windows.
#include <QRect>

class QCloseEvent;

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace orvane {

// Sets the window's left, top, width and height from the registry values
// <name>_Left, _Top, _Width and _Height (section "Settings", twips), each
// defaulting to the window's present value; left and top move by Offset x
// 100 twips. A value that is not a number keeps the present value. The result
// is then kept on the screens (ClampToScreens), so a window stored on a
// monitor that is gone opens where the operator can see it.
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

// Centres the window on its screen's available area (never left of or above
// its edge).
void CenterForm(QWidget* form);

// Puts the window into the band of top-most windows or takes it out; its
// place and size stay.
void SetTopMost(QWidget* form, bool onTop);
// Brings the window in front of every other one: it joins the band of
// top-most windows and, unless stayOnTop, leaves it again; a shown window is
// raised and activated.
void BringToFront(QWidget* form, bool stayOnTop);

} // namespace orvane
