/*
 * Converts between twips and pixels, separately across and down, from a widget's logical DPI or
 * the primary screen's.
 */
#include "widgetsupport/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace orvane {

namespace {

double dpi(const QWidget* w, bool across)
{
    double d = 0;
    if (w)
        d = across ? w->logicalDpiX() : w->logicalDpiY();
    else if (const QScreen* s = QGuiApplication::primaryScreen())
        d = across ? s->logicalDotsPerInchX() : s->logicalDotsPerInchY();
    // Without a screen, or with a DPI of zero, 96 stands in, so the callers never divide by zero.
    return d > 0 ? d : 96.0;
}

} // namespace

double TwipsPerPixelX(const QWidget* w) { return 1440.0 / dpi(w, true); }
double TwipsPerPixelY(const QWidget* w) { return 1440.0 / dpi(w, false); }

// Rounds to the nearest pixel: at 96 dpi, 3084 twips / 15 = 205.6 gives 206.
int TwipsToPixelsX(double twips, const QWidget* w) { return int(std::lround(twips / TwipsPerPixelX(w))); }
int TwipsToPixelsY(double twips, const QWidget* w) { return int(std::lround(twips / TwipsPerPixelY(w))); }
double PixelsToTwipsX(int pixels, const QWidget* w) { return pixels * TwipsPerPixelX(w); }
double PixelsToTwipsY(int pixels, const QWidget* w) { return pixels * TwipsPerPixelY(w); }

} // namespace orvane
