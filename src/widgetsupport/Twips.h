#pragma once
// Sizes in the settings, the registry and the window designs are twips
// (1/1440 inch). On screen they convert at the logical DPI of the widget's
// screen: 15 twips a pixel at 96 dpi.
class QWidget;

namespace orvane {

// Twips per pixel across and down; the primary screen's when w is null.
double TwipsPerPixelX(const QWidget* w = nullptr);
double TwipsPerPixelY(const QWidget* w = nullptr);

// Rounded to whole pixels.
int TwipsToPixelsX(double twips, const QWidget* w = nullptr);
int TwipsToPixelsY(double twips, const QWidget* w = nullptr);
double PixelsToTwipsX(int pixels, const QWidget* w = nullptr);
double PixelsToTwipsY(int pixels, const QWidget* w = nullptr);

} // namespace orvane
