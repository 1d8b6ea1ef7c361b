#include "widgetsupport/FormPosition.h"

#include "app/Registry.h"
#include "foundation/MessageBox.h"
#include "foundation/Station.h"
#include "widgetsupport/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace orvane {

namespace {

// The stored text as a number of twips; none when it is not a number.
std::optional<double> storedTwips(const std::string& name, const char* suffix)
{
    const std::string text = ReadRegistrySetting("Settings", name + suffix, "");
    bool ok = false;
    const double v = QString::fromStdString(text).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string twipsText(int pixels, double twipsPerPixel)
{
    return std::to_string(std::lround(pixels * twipsPerPixel));
}

// The window of the operator's command that runs now (CommandOrigin).
QPointer<QWidget> g_commandOrigin;

long long squaredDistance(const QRect& area, const QPoint& p)
{
    const long long dx = p.x() < area.left() ? area.left() - p.x() : (p.x() > area.right() ? p.x() - area.right() : 0);
    const long long dy = p.y() < area.top() ? area.top() - p.y() : (p.y() > area.bottom() ? p.y() - area.bottom() : 0);
    return dx * dx + dy * dy;
}

// The window's size once its layout has set its smallest size: a window
// placed before it is shown would otherwise grow away from its place.
QSize settledSize(QWidget* form)
{
    // Polished first: the style's fonts and margins decide the sizes.
    form->ensurePolished();
    if (QLayout* layout = form->layout())
        layout->activate();
    return form->size().expandedTo(form->minimumSize());
}

} // namespace

bool HideWhileStationRuns(QWidget* form, QCloseEvent* event, bool unloading, const std::string& name)
{
    const Station* st = Station::current();
    if (!unloading && !(st && st->ShuttingDown)) {
        event->ignore();
        form->hide();
        return true;
    }
    SaveFormPosition(form, name);
    return false;
}

QRect ClampToScreens(const QRect& frame, const std::vector<QRect>& areas)
{
    if (areas.empty())
        return frame;
    const QPoint centre = frame.center();
    const QRect* best = nullptr;
    long long bestDistance = LLONG_MAX;
    for (const QRect& a : areas) {
        const long long d = squaredDistance(a, centre);
        if (d < bestDistance) {
            bestDistance = d;
            best = &a;
        }
    }
    const QRect& area = *best;
    QRect r = frame;
    r.setWidth(std::min(r.width(), area.width()));
    r.setHeight(std::min(r.height(), area.height()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.left() + area.width() - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.top() + area.height() - r.height()));
    return r;
}

QRect ClampToScreens(const QRect& frame)
{
    std::vector<QRect> areas;
    for (const QScreen* s : QGuiApplication::screens())
        areas.push_back(s->availableGeometry());
    return ClampToScreens(frame, areas);
}

void RestoreFormPosition(QWidget* form, const std::string& name, int16_t offset)
{
    if (!form)
        return;
    const double tx = TwipsPerPixelX(form);
    const double ty = TwipsPerPixelY(form);
    const auto storedLeft = storedTwips(name, "_Left");
    const auto storedTop = storedTwips(name, "_Top");
    const auto storedWidth = storedTwips(name, "_Width");
    const auto storedHeight = storedTwips(name, "_Height");
    const QSize present = settledSize(form);
    const double width = storedWidth.value_or(present.width() * tx);
    const double height = storedHeight.value_or(present.height() * ty);
    const QSize size = QSize(std::max(1, int(std::lround(width / tx))), std::max(1, int(std::lround(height / ty))))
                           .expandedTo(form->minimumSize());
    // Nothing stored: centred over the main window's screen at the size the
    // window will have.
    QPoint centred;
    if (!storedLeft || !storedTop) {
        if (const QScreen* screen = ScreenForWindow(form))
            centred = CenteredPlace(screen->availableGeometry(), size);
    }
    const double shift = double(offset) * 100.0;
    const double left = storedLeft.value_or(centred.x() * tx) + shift;
    const double top = storedTop.value_or(centred.y() * ty) + shift;
    QRect r(QPoint(int(std::lround(left / tx)), int(std::lround(top / ty))), size);
    r = ClampToScreens(r);
    form->move(r.topLeft());
    form->resize(r.size());
}

void SaveFormPosition(const QWidget* form, const std::string& name)
{
    if (!form || form->isMinimized())
        return;
    const double tx = TwipsPerPixelX(form);
    const double ty = TwipsPerPixelY(form);
    WriteRegistrySetting("Settings", name + "_Left", twipsText(form->x(), tx));
    WriteRegistrySetting("Settings", name + "_Top", twipsText(form->y(), ty));
    WriteRegistrySetting("Settings", name + "_Width", twipsText(form->width(), tx));
    WriteRegistrySetting("Settings", name + "_Height", twipsText(form->height(), ty));
}

QWidget* MainWindowWidget(const QWidget* except)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != except && w->isVisible() && qobject_cast<QMainWindow*>(w))
            return w;
    return nullptr;
}

QScreen* ScreenForWindow(const QWidget* form)
{
    if (form && form->isVisible() && form->screen())
        return form->screen();
    if (const QWidget* main = MainWindowWidget(form); main && main->screen())
        return main->screen();
    return QGuiApplication::primaryScreen();
}

QPoint CenteredPlace(const QRect& area, const QSize& frameSize)
{
    const FormPosition p = CenterFormPosition(area.width(), area.height(), frameSize.width(), frameSize.height());
    return {area.left() + p.left, area.top() + p.top};
}

void CenterForm(QWidget* form)
{
    if (!form)
        return;
    const QScreen* screen = ScreenForWindow(form);
    if (!screen)
        return;
    const QSize frame = form->isVisible() ? form->frameGeometry().size() : settledSize(form);
    form->move(CenteredPlace(screen->availableGeometry(), frame));
}

void SetTopMost(QWidget* form, bool onTop)
{
    if (!form || form->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    Qt::WindowFlags flags = form->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    QWindow* native = form->windowHandle();
    if (!native || !form->testAttribute(Qt::WA_WState_Created)) {
        // No native window yet: it is made with the flag.
        form->setWindowFlags(flags);
        return;
    }
    // A window that exists keeps its native window (QWidget::setWindowFlags
    // would make a new one): window managers, screen readers and automation
    // keep following it, and only its stacking hint changes.
    form->overrideWindowFlags(flags);
    native->setFlags(flags);
}

void BringToFront(QWidget* form, bool stayOnTop)
{
    if (!form)
        return;
    // In front of the window the operator's command came from: when that
    // one is top-most, only the band of top-most windows is in front of it.
    const QWidget* origin = CommandOrigin::current();
    if (origin && origin->window() != form && origin->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        stayOnTop = true;
    SetTopMost(form, stayOnTop);
    if (form->isVisible()) {
        form->raise();
        form->activateWindow();
    }
}

void ShowInFront(QWidget* form)
{
    if (!form)
        return;
    form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    form->show();
    BringToFront(form, false);
}

void ShowInFrontKeepingKeyboard(QWidget* form, bool stayOnTop)
{
    if (!form)
        return;
    const QPointer<QWidget> active = QApplication::activeWindow();
    const QPointer<QWidget> keyboard = QApplication::focusWidget();
    form->setAttribute(Qt::WA_ShowWithoutActivating);
    SetTopMost(form, stayOnTop);
    form->show();
    form->raise();
    // A window system that activates every window it shows (or the window
    // activated before) gives the keyboard back.
    if (active && active != form) {
        active->activateWindow();
        if (keyboard && keyboard->window() == active)
            keyboard->setFocus(Qt::ActiveWindowFocusReason);
    }
}

int ExecInFront(QDialog& box)
{
    // In the band of the top-most windows (set before the box is shown, so
    // no native window is made twice), then raised and given the focus once
    // it is on the screen: the window manager may place a new window under
    // the one that has the focus.
    SetTopMost(&box, true);
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    return box.exec();
}

CommandOrigin::CommandOrigin(QWidget* origin) : m_previous(g_commandOrigin) { g_commandOrigin = origin; }

CommandOrigin::~CommandOrigin() { g_commandOrigin = m_previous; }

QWidget* CommandOrigin::current() { return g_commandOrigin.data(); }

} // namespace orvane
