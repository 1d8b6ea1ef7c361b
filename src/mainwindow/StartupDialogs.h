#pragma once
// The desktop's windows of the start and the end: the standard message box,
// the language chooser, the start-up progress window and the main window
// with its tray icon and floating windows. No widget header is needed to use
// them.
#include <memory>

class QCoreApplication;

namespace orvane {

class StartupWindows;

// The application object of a desktop station (a QApplication).
std::unique_ptr<QCoreApplication> CreateWidgetApplication(int& argc, char** argv);
// The StartupWindows of a desktop station.
std::unique_ptr<StartupWindows> CreateWidgetStartupWindows();

} // namespace orvane
