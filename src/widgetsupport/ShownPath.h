#pragma once
// Paths as the operator reads them. Settings, translations and the files of
// the station name their paths in Windows' spelling ("Maps\plan.png");
// captions and messages show them as this system writes paths.
#include <QString>

#include <string_view>

namespace orvane {

// The path (Windows-1252) with the operating system's separators.
QString ShownPath(std::string_view path);

} // namespace orvane
