#include "mainwindow/AlarmListView.h"

#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "mainwindow/AlarmListDelegate.h"
#include "mainwindow/ListViews.h"
#include "platform/Cp1252.h"
#include "widgetsupport/WindowKeys.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <optional>

namespace orvane {

AlarmListView::AlarmListView(AlarmListModel* model, const char* name, QWidget* parent)
    : QTreeView(parent), m_model(model)
{
    setObjectName(name);
    // Connected before the view's own connections, so that this sees the
    // current row before the selection model moves it to a neighbour: a
    // neighbour that became current only because the row under it was
    // closed or archived would look selected (the style marks the current
    // row) without being so, and Delete would then ask about nothing.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                const QModelIndex current = currentIndex();
                m_currentRemoved = !parent.isValid() && current.isValid() && current.row() >= first &&
                                   current.row() <= last;
            });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int) {
        const bool removed = m_currentRemoved;
        m_currentRemoved = false;
        if (removed && selectionModel()) {
            // Its neighbour is the place the keys go on from; nothing is
            // selected by it.
            const int rows = m_model->rowCount();
            m_settingGap = true;
            if (rows == 0) {
                selectionModel()->clearCurrentIndex();
                m_gap = false;
            } else {
                m_gapBelow = first < rows;
                selectionModel()->setCurrentIndex(m_model->index(m_gapBelow ? first : rows - 1, 0),
                                                  QItemSelectionModel::NoUpdate);
                m_gap = true;
            }
            m_settingGap = false;
        }
        noteCurrent();
    });
    setModel(model);
    setItemDelegate(new AlarmListDelegate(this));
    SetupReportList(this, std::nullopt);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, &AlarmListView::ColumnClick);
    connect(model, &AlarmListModel::scrollToRowRequested, this, [this](int row) { scrollTo(m_model->index(row, 0)); });
    connect(model, &QAbstractItemModel::dataChanged, this, &AlarmListView::fromModelSelection);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &AlarmListView::toModelSelection);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (!m_settingGap)
            m_gap = false;
        noteCurrent();
    });
    // The place becomes a current alarm once its row is selected.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_gap && currentIndex().isValid() && selectionModel()->isRowSelected(currentIndex().row(), {})) {
            m_gap = false;
            noteCurrent();
        }
    });
    // New columns (the set-up) start unsorted. Emptied (new columns, a
    // client's lists taken afresh from its server), the list has no
    // current row, though its selection model says nothing of it.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_gap = false;
        showSortMark();
        noteCurrent();
    });
}

void AlarmListView::mousePressEvent(QMouseEvent* event)
{
    emit mouseDown(event->button(), event->modifiers());
    m_pressed = indexAt(event->position().toPoint());
    QTreeView::mousePressEvent(event);
}

void AlarmListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex released = indexAt(event->position().toPoint());
    QTreeView::mouseReleaseEvent(event);
    if (released.isValid() && m_pressed.isValid() && released.row() == m_pressed.row())
        emit rowClicked(keyAt(released.row()));
    m_pressed = QPersistentModelIndex();
    emit listClicked();
}

void AlarmListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit mouseDown(event->button(), event->modifiers());
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressed = index;
    QTreeView::mouseDoubleClickEvent(event);
    if (index.isValid())
        emit rowClicked(keyAt(index.row()));
    emit listDoubleClicked();
}

void AlarmListView::keyPressEvent(QKeyEvent* event)
{
    if (KeyDown && KeyDown(event)) {
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Beside a row that went: Down selects the row after it, Up the row
    // before it (either may be the neighbour that stands in its place).
    const QModelIndex current = currentIndex();
    if (m_gap && current.isValid() && mods == Qt::NoModifier &&
        (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        const int last = m_model->rowCount() - 1;
        int row = current.row();
        if (event->key() == Qt::Key_Up && m_gapBelow)
            row = std::max(row - 1, 0);
        else if (event->key() == Qt::Key_Down && !m_gapBelow)
            row = std::min(row + 1, last);
        const QModelIndex to = m_model->index(row, 0);
        selectionModel()->setCurrentIndex(to, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(to);
        event->accept();
        return;
    }
    // Home, End and the page keys select the row they lead to, also when
    // that is the neighbour standing in the place (the view moves nothing
    // to a row that is current already, and would select nothing).
    const std::optional<CursorAction> jump = event->key() == Qt::Key_Home       ? std::optional(MoveHome)
                                             : event->key() == Qt::Key_End      ? std::optional(MoveEnd)
                                             : event->key() == Qt::Key_PageUp   ? std::optional(MovePageUp)
                                             : event->key() == Qt::Key_PageDown ? std::optional(MovePageDown)
                                                                                : std::nullopt;
    if (m_gap && current.isValid() && jump && mods == Qt::NoModifier) {
        const QModelIndex to = moveCursor(*jump, event->modifiers());
        if (to.isValid() && to.row() == current.row()) {
            selectionModel()->setCurrentIndex(to, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollTo(to);
            event->accept();
            return;
        }
    }
    if (IsRowMenuRequest(event)) {
        event->accept();
        emit menuKeyPressed();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void AlarmListView::contextMenuEvent(QContextMenuEvent* event)
{
    // The window system's own menu request from the keyboard (its Menu key);
    // the mouse's right button opens the menu through the click.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        event->accept();
        emit menuKeyPressed();
        return;
    }
    QTreeView::contextMenuEvent(event);
}

void AlarmListView::focusInEvent(QFocusEvent* event)
{
    const bool hadCurrent = currentIndex().isValid();
    m_passing = true;
    QTreeView::focusInEvent(event);
    // Given the focus without a current row (after a close, an archive or
    // Esc), the view makes its first row current, which the style draws as
    // if it were selected. Nothing is selected: no row is made current; the
    // arrow keys still start at the first row.
    if (!hadCurrent && currentIndex().isValid() && !selectionModel()->isRowSelected(currentIndex().row(), {}))
        selectionModel()->clearCurrentIndex();
    m_passing = false;
    noteCurrent();
}

QModelIndex AlarmListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Without a current row (none is made current when the list takes the
    // focus) End still goes to the last row, the newest alarm; the other
    // keys start at the first row.
    if (cursorAction == MoveEnd && !currentIndex().isValid() && model()->rowCount() > 0)
        return model()->index(model()->rowCount() - 1, 0);

    return QTreeView::moveCursor(cursorAction, modifiers);
}

int AlarmListView::listIndex() const { return m_model->listIndex(); }

std::string AlarmListView::keyAt(int row) const { return m_model->key(row); }

void AlarmListView::selectOnly(const std::string& key)
{
    const int row = m_model->findRow(key);
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void AlarmListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Up or down to the row only (rows are chosen whole): a list the
    // operator scrolled sideways stays where it was, whatever made a row
    // current (a new alarm, a click, a key).
    const int across = horizontalScrollBar()->value();
    QTreeView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(across);
}

std::string AlarmListView::currentKey() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() && !m_gap ? keyAt(current.row()) : std::string();
}

void AlarmListView::noteCurrent()
{
    if (m_currentRemoved || m_passing)
        return;
    std::string key = currentKey();
    if (key == m_currentKey)
        return;
    m_currentKey = std::move(key);
    emit currentAlarmChanged(m_currentKey);
}

std::string AlarmListView::firstSelectedKey() const
{
    for (int r = 0; r < m_model->rows(); ++r)
        if (m_model->isSelected(r))
            return m_model->key(r);
    return {};
}

void AlarmListView::ColumnClick(int section)
{
    SortListViewByColumn(*m_model, section + 1);
    showSortMark();
}

void AlarmListView::showSortMark()
{
    using Order = AlarmListModel::SortOrder;
    const bool sorted = m_model->sortOrder() != Order::None;
    header()->setSortIndicatorShown(sorted);
    if (sorted)
        header()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder() == Order::Ascending
                                                              ? Qt::AscendingOrder
                                                              : Qt::DescendingOrder);
}

void AlarmListView::fromModelSelection(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                       const QList<int>& roles)
{
    if (m_syncing || !roles.contains(AlarmListModel::SelectedRole))
        return;
    m_syncing = true;
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        const QModelIndex index = m_model->index(r, 0);
        const bool want = m_model->isSelected(r);
        if (selectionModel()->isRowSelected(r, {}) != want)
            selectionModel()->select(index, (want ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                QItemSelectionModel::Rows);
    }
    m_syncing = false;
}

void AlarmListView::toModelSelection(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (m_syncing)
        return;
    m_syncing = true;
    for (const QItemSelectionRange& range : deselected)
        for (int r = range.top(); r <= range.bottom(); ++r)
            m_model->setSelected(r, selectionModel()->isRowSelected(r, {}));
    for (const QItemSelectionRange& range : selected)
        for (int r = range.top(); r <= range.bottom(); ++r)
            m_model->setSelected(r, true);
    m_syncing = false;
}

} // namespace orvane
