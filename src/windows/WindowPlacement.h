#pragma once
// Window geometry shared by the detail windows: twips (the unit their
// layouts and stored positions are written in) to pixels, the positions
// stored per window name in the program's settings store, and bringing a
// window to the front.
#include <string>

class QWidget;

namespace orvane {

// 1440 twips per inch at 96 pixels per inch.
constexpr double TwipsPerPixel = 15.0;
int TwipsToPixels(double twips);
double PixelsToTwips(int pixels);

// Left, top, width and height from the values "<Name>_Left", "_Top",
// "_Width", "_Height" (twips, section "Settings"), each keeping the
// window's current value when absent; then moved right and down by
// Offset x 100 twips and kept on the screens (mainwindow/FormPosition.h).
void RestoreFormPosition(QWidget& Window, const std::string& Name, int Offset);
// Stores them, unless the window is minimized.
void SaveFormPosition(const QWidget& Window, const std::string& Name);
// On top of all windows and staying there (true), or back among the
// ordinary windows (false); a shown window is brought to the front.
void SetTopMost(QWidget& Window, bool OnTop);
// Moves the window to the middle of its screen.
void CenterForm(QWidget& Window);

} // namespace orvane
