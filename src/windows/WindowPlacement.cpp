#include "windows/WindowPlacement.h"

#include "foundation/MessageBox.h"
#include "mainwindow/FormPosition.h"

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

// One store for every window's place: mainwindow/FormPosition keeps a
// restored window on the screens that are there.
void RestoreFormPosition(QWidget& Window, const std::string& Name, int Offset)
{
    orvane::RestoreFormPosition(&Window, Name, int16_t(Offset));
}

void SaveFormPosition(const QWidget& Window, const std::string& Name)
{
    orvane::SaveFormPosition(&Window, Name);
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
