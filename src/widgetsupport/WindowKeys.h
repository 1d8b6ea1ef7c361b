#pragma once
// The keys every window of the station shares, so that a key does in each
// window what the operator sees it will do (UseWindowKeys):
//
// - Enter presses the button that has the keyboard focus, as Space does;
//   with the focus on anything else, Enter presses the window's default
//   button, unless the control with the focus takes Enter itself (a text box
//   of several lines, a field that moves on to the next). A window without a
//   default button does nothing then.
// - Esc does what the window gives it: its escape (a button or an action),
//   or, without one, what the window does by itself (a dialog closes as
//   cancelled, another window does nothing).
// - Every list, tree and text box of several lines that takes the focus
//   shows it: a frame in the selection colour while it has the focus
//   (SetFocusFrame). One-line fields show it by the style already.
// - The focus is seen wherever it comes from: a button or box that the
//   window itself gives the focus (at its opening, at the end of an Enter
//   chain, after a question) shows the same mark as one reached by Tab.
// - Tab leaves every text box of several lines, forward and back, but the
//   window's own text (a text editor's), which takes Tab as a character and
//   is left by Ctrl+Tab and Ctrl+Shift+Tab.
// - Ctrl+Tab and Ctrl+Shift+Tab show the next and the previous tab from
//   whatever control has the focus, round in both directions past the tabs
//   that are hidden or disabled; in a window without tabs they move the
//   focus as Tab and Shift+Tab do.
// - Down in a list whose current row is not selected, nothing else being
//   selected, selects that row rather than the one below it.
// - The Menu key and Shift+F10 on a control that has no menu of its own
//   open nothing (the request goes no further up the window).
//
// And the row menus: a list or tree whose row menu the keyboard opens (the
// Menu key or Shift+F10) opens it on the current row with its first entry
// active, so that Enter chooses it and the arrow keys move on from it; a
// first entry that holds a submenu is active with its submenu closed (Right
// or Enter opens it), so that Down goes on in the menu the key opened.
#include <QPoint>

#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QAbstractScrollArea;
class QEvent;
class QMenu;
class QWidget;

namespace orvane {

struct ButtonKeys {
    // Pressed by Enter when the focus is on no button; none: Enter does
    // nothing there.
    QAbstractButton* defaultButton = nullptr;
    // Run by Esc; none: the window's own handling of Esc.
    std::function<void()> escape;
    // The window's own text, which takes Tab as a character; none: Tab
    // leaves every text box of the window.
    QAbstractScrollArea* ownText = nullptr;
};

// Gives the window the keys above; its lists, trees and text boxes get their
// focus frames when the window is first shown (the ones it builds at its
// load included). The rule lives as long as the window.
void UseWindowKeys(QWidget* window, ButtonKeys keys);

// A frame of two pixels around a list, tree or text box: in the box's
// background colour (framed: the colour of a frame's line), in the selection
// colour while it has the keyboard focus, so that a box shows it has the
// focus also when it has no current row or caret to show. Set again after
// the box's colours change.
void SetFocusFrame(QAbstractScrollArea* box, bool framed = false);

// Whether the event asks for the row menu by the keyboard: the Menu key
// alone or Shift+F10 pressed, or the window system's own request for a menu
// from the keyboard (on X11 the Menu key comes as that as well).
bool IsRowMenuRequest(const QEvent* event);

// Opens the menu at the place (global coordinates) with its first entry that
// can be chosen active, as a menu opened by the keyboard does; a submenu of
// that entry stays closed.
void PopupWithFirstEntryActive(QMenu* menu, const QPoint& where);

// Lets the Menu key and Shift+F10 open the row menu of a view whose menu
// comes from customContextMenuRequested: they ask for it on the view's
// current row (brought into view), as a right click on that row does.
void OpenRowMenuByKeys(QAbstractItemView* view);
// Opens a row menu at the place (global coordinates): asked by the keyboard
// (OpenRowMenuByKeys), with its first entry active; by the mouse, with none.
void PopupRowMenu(QMenu* menu, const QPoint& where);

} // namespace orvane
