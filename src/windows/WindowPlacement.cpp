#include "windows/WindowPlacement.h"

#include "app/Registry.h"
#include "foundation/MessageBox.h"
#include "platform/VbValue.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace orvane {

int TwipsToPixels(double twips)
{
    return static_cast<int>(std::lrint(twips / TwipsPerPixel));
}

double PixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}

namespace {

// A stored value in twips, or the current one when absent.
int storedPixels(const std::string& name, const char* suffix, int current)
{
    const std::string text = ReadRegistrySetting("Settings", name + suffix, "");
    if (text.empty())
        return current;
    return TwipsToPixels(Val(text));
}

} // namespace

void RestoreFormPosition(QWidget& Window, const std::string& Name, int Offset)
{
    const QRect frame = Window.frameGeometry();
    const int left = storedPixels(Name, "_Left", frame.x());
    const int top = storedPixels(Name, "_Top", frame.y());
    const int width = storedPixels(Name, "_Width", frame.width());
    const int height = storedPixels(Name, "_Height", frame.height());
    const int step = TwipsToPixels(100.0 * Offset);
    // The stored size is the outer size; the frame's own part is kept.
    const int frameW = frame.width() - Window.width();
    const int frameH = frame.height() - Window.height();
    Window.resize(std::max(1, width - frameW), std::max(1, height - frameH));
    Window.move(left + step, top + step);
}

void SaveFormPosition(const QWidget& Window, const std::string& Name)
{
    if (Window.isMinimized())
        return;
    const QRect frame = Window.frameGeometry();
    WriteRegistrySetting("Settings", Name + "_Left", std::to_string(std::lrint(PixelsToTwips(frame.x()))));
    WriteRegistrySetting("Settings", Name + "_Top", std::to_string(std::lrint(PixelsToTwips(frame.y()))));
    WriteRegistrySetting("Settings", Name + "_Width", std::to_string(std::lrint(PixelsToTwips(frame.width()))));
    WriteRegistrySetting("Settings", Name + "_Height", std::to_string(std::lrint(PixelsToTwips(frame.height()))));
}

void SetTopMost(QWidget& Window, bool OnTop)
{
    const bool visible = Window.isVisible();
    if (Window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) != OnTop) {
        Window.setWindowFlag(Qt::WindowStaysOnTopHint, OnTop);
        // Changing a window flag hides a shown window; show it again.
        if (visible)
            Window.show();
    }
    if (visible) {
        Window.raise();
        Window.activateWindow();
    }
}

void CenterForm(QWidget& Window)
{
    const QScreen* screen = Window.screen() ? Window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect r = screen->geometry();
    const QRect frame = Window.frameGeometry();
    const FormPosition p = CenterFormPosition(r.width(), r.height(), frame.width(), frame.height());
    Window.move(r.x() + p.left, r.y() + p.top);
}

} // namespace orvane
