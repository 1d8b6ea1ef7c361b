#pragma once
// Window positions and sizes kept in the program's settings store under the
// window's name ("<name>_Left", "_Top", "_Width", "_Height", in twips, section
// "Settings"), as every window of the station keeps them.
#include <string>

class QWidget;

namespace orvane {

constexpr int TwipsPerPixel = 15;

// Applies the stored values (a missing one keeps the current value), then
// moves the window right and down by Offset x 100 twips.
void RestoreFormPosition(QWidget* window, const std::string& name, int offset);
// Stores position and size, unless the window is minimized.
void SaveFormPosition(QWidget* window, const std::string& name);
// Left and top only.
void RestoreFormPlace(QWidget* window, const std::string& name);
void SaveFormPlace(QWidget* window, const std::string& name);

} // namespace orvane
