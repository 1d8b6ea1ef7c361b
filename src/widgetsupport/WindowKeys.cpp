#include "widgetsupport/WindowKeys.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

#include <algorithm>

namespace orvane {

namespace {

// The lists, trees and text boxes of several lines in the window that take
// the focus and have no look of their own get the focus frame. (A combo
// box's list lies in a window of its own.)
void setFocusFrames(QWidget* window)
{
    for (QAbstractScrollArea* box : window->findChildren<QAbstractScrollArea*>()) {
        if (box->window() == window && box->focusPolicy() != Qt::NoFocus && !box->objectName().isEmpty() &&
            box->styleSheet().isEmpty())
            SetFocusFrame(box, true);
    }
}

// Tab leaves the text boxes of several lines, but the window's own text.
void letTabLeaveTextBoxes(QWidget* window, const QAbstractScrollArea* ownText)
{
    for (QPlainTextEdit* box : window->findChildren<QPlainTextEdit*>())
        if (box != ownText)
            box->setTabChangesFocus(true);
    for (QTextEdit* box : window->findChildren<QTextEdit*>())
        if (box != ownText)
            box->setTabChangesFocus(true);
}

// Sees the keys that reach the window itself: those the control with the
// focus left (a button does not take Enter, a one-line field passes it on).
class WindowKeyFilter : public QObject {
public:
    // The filter carries no meta-object of its own, so it is found by its name.
    static constexpr const char* kName = "orvane-window-keys";

    WindowKeyFilter(QWidget* window, ButtonKeys keys) : QObject(window), m_window(window), m_keys(std::move(keys))
    {
        setObjectName(QLatin1String(kName));
        showFocusAlways(m_window);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        if (event->type() == QEvent::Show) {
            showFocusAlways(m_window);
            // Boxes built at the window's load are there by now.
            letTabLeaveTextBoxes(m_window, m_keys.ownText);
            if (!m_framed) {
                m_framed = true;
                setFocusFrames(m_window);
            }
            return false;
        }
        // A menu asked for by the keyboard on a control without one: the
        // request stops here (a main window would open its toolbar menu).
        if (IsRowMenuRequest(event)) {
            event->accept();
            return true;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            // The button with the focus, else the default one. The dialog's
            // own choice is not asked: it would press its default button
            // whatever button has the focus.
            QAbstractButton* pressed = qobject_cast<QPushButton*>(m_window->focusWidget());
            if (!usable(pressed))
                pressed = usable(m_keys.defaultButton) ? m_keys.defaultButton : nullptr;
            if (pressed)
                pressed->click();
            return true;
        }
        if (key->matches(QKeySequence::Cancel) && m_keys.escape) {
            m_keys.escape();
            return true;
        }
        return false;
    }

private:
    // The style draws the focus mark of a button (and of the other controls
    // that mark it only after a Tab) while this is set on the window; the
    // toolkit sets it at the first Tab and never takes it back, so set from
    // the start the focus the window itself places is seen as well.
    static void showFocusAlways(QWidget* window) { window->setAttribute(Qt::WA_KeyboardFocusChange); }

    bool usable(const QAbstractButton* b) const
    {
        return b && b->isEnabled() && b->isVisible() && b->window() == m_window;
    }

    QWidget* m_window;
    ButtonKeys m_keys;
    bool m_framed = false;
};

// Whether the window has the station's keys.
bool hasWindowKeys(const QWidget* window)
{
    return window &&
           window->findChild<QObject*>(QLatin1String(WindowKeyFilter::kName), Qt::FindDirectChildrenOnly) != nullptr;
}

// Shows the next (or previous) tab that is shown and enabled, round past the
// last and the first.
void stepTab(QTabWidget* tabs, bool forward)
{
    const int count = tabs->count();
    for (int step = 1; step < count; ++step) {
        const int i = ((tabs->currentIndex() + (forward ? step : -step)) % count + count) % count;
        if (tabs->isTabVisible(i) && tabs->isTabEnabled(i)) {
            tabs->setCurrentIndex(i);
            return;
        }
    }
}

// The tabs Ctrl+Tab changes: those around the focus, else the window's first
// shown ones.
QTabWidget* tabsOf(QWidget* window, QWidget* focus)
{
    for (QWidget* w = focus; w && w != window; w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            return tabs;
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
        if (tabs->window() == window && tabs->isVisible() && tabs->count() > 1)
            return tabs;
    return nullptr;
}

// The keys of the station's windows that must be seen before the control
// with the focus takes them: Ctrl+Tab (a text box, the status text or a
// list would keep it) and the first Down in a list (the view would move
// past a current row that is not selected).
class ControlKeyFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* focus = qobject_cast<QWidget*>(watched);
        if (!focus || focus != QApplication::focusWidget() || !hasWindowKeys(focus->window()))
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
            const bool forward = key->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
            QWidget* window = focus->window();
            if (QTabWidget* tabs = tabsOf(window, focus)) {
                stepTab(tabs, forward);
            } else {
                // As Tab and Shift+Tab on the window, from the focus.
                QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                              forward ? Qt::NoModifier : Qt::ShiftModifier);
                QCoreApplication::sendEvent(window, &tab);
            }
            return true;
        }
        if (key->key() == Qt::Key_Down && mods == Qt::NoModifier)
            return selectCurrentRow(qobject_cast<QAbstractItemView*>(focus));
        return false;
    }

private:
    // Selects the current row when it is not selected and nothing else is.
    static bool selectCurrentRow(QAbstractItemView* view)
    {
        if (!view || view->selectionMode() == QAbstractItemView::NoSelection || !view->selectionModel())
            return false;
        QItemSelectionModel* selection = view->selectionModel();
        const QModelIndex current = view->currentIndex();
        if (!current.isValid() || selection->hasSelection())
            return false;
        const auto rows = view->selectionBehavior() == QAbstractItemView::SelectRows ? QItemSelectionModel::Rows
                                                                                      : QItemSelectionModel::NoUpdate;
        selection->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | rows);
        view->scrollTo(current);
        return true;
    }
};

void watchControlKeys()
{
    static QPointer<ControlKeyFilter> filter;
    if (!filter && QCoreApplication::instance()) {
        filter = new ControlKeyFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

// A row menu is being asked for by the keyboard.
bool g_rowMenuByKey = false;

class RowMenuKeyFilter : public QObject {
public:
    explicit RowMenuKeyFilter(QAbstractItemView* view) : QObject(view), m_view(view) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_view || !IsRowMenuRequest(event))
            return false;
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid()) {
            m_view->scrollTo(current);
            const QRect row = m_view->visualRect(current);
            const QPoint place(row.left() + std::min(40, row.width() / 2), row.center().y());
            const bool outer = g_rowMenuByKey;
            g_rowMenuByKey = true;
            emit m_view->customContextMenuRequested(place);
            g_rowMenuByKey = outer;
        }
        event->accept();
        return true;
    }

private:
    QAbstractItemView* m_view;
};

} // namespace

void UseWindowKeys(QWidget* window, ButtonKeys keys)
{
    window->installEventFilter(new WindowKeyFilter(window, std::move(keys)));
    watchControlKeys();
}

void SetFocusFrame(QAbstractScrollArea* box, bool framed)
{
    const QPalette p = box->palette();
    // The rule names the box by its object name: it must not reach the
    // boxes inside it (a list's header is none) nor another class.
    box->setStyleSheet(QString("#%1 { border: 2px solid %2; } #%1:focus { border: 2px solid %3; }")
                           .arg(box->objectName(), p.color(framed ? QPalette::Mid : QPalette::Base).name(),
                                p.color(QPalette::Highlight).name()));
}

bool IsRowMenuRequest(const QEvent* event)
{
    if (event->type() == QEvent::ContextMenu)
        return static_cast<const QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

void PopupWithFirstEntryActive(QMenu* menu, const QPoint& where)
{
    menu->popup(where);
    const QList<QAction*> actions = menu->actions();
    const auto first = std::find_if(actions.begin(), actions.end(), [](const QAction* a) {
        return a->isEnabled() && a->isVisible() && !a->isSeparator();
    });
    if (first == actions.end())
        return;
    if (!(*first)->menu()) {
        menu->setActiveAction(*first);
        return;
    }
    // Made active by setActiveAction, an entry opens its submenu at once
    // and the arrow keys go into it. Down in a menu with no active entry
    // makes the first one active as the keyboard does: its submenu closed.
    for (qsizetype i = 0; i < actions.size() && menu->activeAction() != *first; ++i) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &down);
    }
}

void OpenRowMenuByKeys(QAbstractItemView* view)
{
    view->installEventFilter(new RowMenuKeyFilter(view));
}

void PopupRowMenu(QMenu* menu, const QPoint& where)
{
    if (g_rowMenuByKey)
        PopupWithFirstEntryActive(menu, where);
    else
        menu->popup(where);
}

} // namespace orvane
