#include "widgetsupport/WindowKeys.h"

#include <QAbstractItemView>
#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>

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

// Sees the keys that reach the window itself: those the control with the
// focus left (a button does not take Enter, a one-line field passes it on).
class WindowKeyFilter : public QObject {
public:
    WindowKeyFilter(QWidget* window, ButtonKeys keys) : QObject(window), m_window(window), m_keys(std::move(keys)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        if (event->type() == QEvent::Show && !m_framed) {
            m_framed = true;
            setFocusFrames(m_window);
            return false;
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
    bool usable(const QAbstractButton* b) const
    {
        return b && b->isEnabled() && b->isVisible() && b->window() == m_window;
    }

    QWidget* m_window;
    ButtonKeys m_keys;
    bool m_framed = false;
};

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
    if (first != actions.end())
        menu->setActiveAction(*first);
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
