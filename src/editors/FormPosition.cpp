/*
 * Keeps window geometry in the settings store, converting between the twips stored there and the
 * pixels Qt uses. The position functions add the size and build on the place functions, which
 * handle left and top alone.
 */
#include "editors/FormPosition.h"

#include "app/Registry.h"
#include "platform/VbValue.h"

#include <QWidget>

namespace orvane {

namespace {

// The stored value in pixels, or the current one.
int stored(const std::string& name, const char* which, int current)
{
    const std::string text = ReadRegistrySetting("Settings", name + which, "");
    // A stored "3000" gives 200 pixels.
    return text.empty() ? current : CLng(Val(text)) / TwipsPerPixel;
}

void store(const std::string& name, const char* which, int pixels)
{
    // Widened before multiplying so that the product cannot overflow an int.
    WriteRegistrySetting("Settings", name + which, Str(static_cast<long long>(pixels) * TwipsPerPixel));
}

} // namespace

void RestoreFormPosition(QWidget* window, const std::string& name, int offset)
{
    const int width = stored(name, "_Width", window->width());
    const int height = stored(name, "_Height", window->height());
    window->resize(width, height);
    RestoreFormPlace(window, name);
    // Whole pixels only: offset 1 gives 100 / 15 = 6, offset 3 gives 20. The step is added after
    // the place is restored, since it builds on the window's position.
    const int step = offset * 100 / TwipsPerPixel;
    window->move(window->x() + step, window->y() + step);
}

void SaveFormPosition(QWidget* window, const std::string& name)
{
    if (window->isMinimized())
        return;
    SaveFormPlace(window, name);
    store(name, "_Width", window->width());
    store(name, "_Height", window->height());
}

void RestoreFormPlace(QWidget* window, const std::string& name)
{
    window->move(stored(name, "_Left", window->x()), stored(name, "_Top", window->y()));
}

void SaveFormPlace(QWidget* window, const std::string& name)
{
    if (window->isMinimized())
        return;
    store(name, "_Left", window->x());
    store(name, "_Top", window->y());
}

} // namespace orvane
