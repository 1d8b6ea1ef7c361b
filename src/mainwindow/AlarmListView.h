#pragma once
// The view of one alarm list (ListView_Unacked or ListView_Acked) over its
// AlarmListModel. The model answers texts, colours and pictures and sorts
// itself; the view mirrors the rows' selected flags in both directions,
// scrolls to the rows the model asks for, and turns a header click into the
// list's three-step sort with the header's sort mark.
//
// Mouse and keys reach the main window in the order its handlers expect: a
// mouse-down before the view acts on it, a row click (any button) when a
// press and its release fell on the same row, then the click itself after
// every release; a double click is a mouse-down followed by the double
// click. Keys go to KeyDown first, which may consume them.
//
// The list's current row is its current alarm: whatever moves it (a click,
// the arrow keys, Home, End, a row the station selects, the removal of the
// row, Esc) is told once through currentAlarmChanged.
//
// When the current row goes (closed, archived, trimmed), its neighbour (the
// row that took its place, or the one before it when it was the last) becomes
// the current row as a place only: it is not selected and is no current alarm
// (the status text empties, Delete asks nothing), and the next Down selects
// that neighbour, Up the row above the one that went; Home, End and the page
// keys select the row they lead to, the neighbour too.
//
// The row menu opens by the keyboard too (the Menu key, Shift+F10):
// menuKeyPressed asks the main window for it.
#include <QItemSelection>
#include <QTreeView>

#include <functional>
#include <string>

namespace orvane {

class AlarmListModel;

class AlarmListView : public QTreeView {
    Q_OBJECT
public:
    AlarmListView(AlarmListModel* model, const char* name, QWidget* parent = nullptr);

    AlarmListModel* alarmModel() const { return m_model; }
    int listIndex() const;
    // Key of the row at a view row; "" when none.
    std::string keyAt(int row) const;
    // Selects exactly the row with this key and brings it into view.
    void selectOnly(const std::string& key);
    // The first selected row's key, "" when no row is selected.
    std::string firstSelectedKey() const;
    // The current row's key, "" when no row is current.
    std::string currentKey() const;

    // Scrolls up or down to the row, never sideways.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    // The header click (Qt section; the list's column numbers start at 1 for
    // the fixed first column).
    void ColumnClick(int section);

    // Asked first for every key pressed in the list; true consumes it.
    std::function<bool(QKeyEvent*)> KeyDown;

signals:
    // A mouse button went down on the list (on a row or not).
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // A row was clicked with the mouse (any button).
    void rowClicked(const std::string& key);
    // A click anywhere on the list, after its row click.
    void listClicked();
    void listDoubleClicked();
    // The current row moved to the row with this key ("" when no row is
    // current any more).
    void currentAlarmChanged(const std::string& key);
    // The Menu key or Shift+F10 asks for the row menu of the current row.
    void menuKeyPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    void fromModelSelection(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    void toModelSelection(const QItemSelection& selected, const QItemSelection& deselected);
    void showSortMark();
    // Tells currentAlarmChanged when the current row's key is not the one
    // told last; nothing while the current row is on its way out.
    void noteCurrent();

    AlarmListModel* m_model;
    bool m_syncing = false;
    // The current row is among the rows being removed.
    bool m_currentRemoved = false;
    // The view moves its current row only for a moment (taking the focus).
    bool m_passing = false;
    // The current row is the neighbour of a row that went, a place only.
    bool m_gap = false;
    // The neighbour is the row after the one that went (false: before it).
    bool m_gapBelow = true;
    // The gap's current row is being set.
    bool m_settingGap = false;
    std::string m_currentKey;
    QPersistentModelIndex m_pressed;
};

} // namespace orvane
