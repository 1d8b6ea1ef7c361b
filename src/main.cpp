// The orvane program: a station with windows on a desktop, or headless with
// /RunAsService (and wherever no display is available).
#include "app/CommandLine.h"
#include "app/ExitCodes.h"
#include "app/Startup.h"
#include "app/StartupWindows.h"
#include "mainwindow/QtSoundPlayer.h"
#include "mainwindow/StartupDialogs.h"
#include "windows/DetailWindows.h"

#include <QCoreApplication>

#include <memory>

int main(int argc, char** argv)
{
    using namespace orvane;
    const CommandLine line = CommandLine::FromArgv(argc, argv);
    const bool service = line.Has("/RunAsService");
    const bool headless = service || !DisplayAvailable();

    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<StartupWindows> windows;
    if (headless) {
        app = std::make_unique<QCoreApplication>(argc, argv);
        windows = std::make_unique<HeadlessStartupWindows>(service);
    } else {
        app = CreateWidgetApplication(argc, argv);
        windows = CreateWidgetStartupWindows();
    }
    if (!app)
        return ExitCannotRun;
    if (!headless) {
        InstallSoundPlayer(std::make_unique<QtSoundPlayer>());
        SetWindowServices(std::make_shared<DetailWindowServices>());
    }
    const int rc = RunStation(*app, line, *windows);
    windows.reset();
    // The sound device goes before the application object it plays through.
    InstallSoundPlayer(nullptr);
    return rc;
}
