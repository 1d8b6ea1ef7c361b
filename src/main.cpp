// The orvane program: a station with windows on a desktop, or headless with
// /RunAsService (and wherever no display is available).
#include "app/CommandLine.h"
#include "app/ExitCodes.h"
#include "app/PasswordCommand.h"
#include "app/Startup.h"
#include "app/StartupWindows.h"
#include "app/StopSignals.h"
#include "alarms/presentation/PagePrinter.h"
#include "foundation/SlicedJob.h"
#include "foundation/TestSwitches.h"
#include "widgetsupport/QtPagePrinter.h"
#include "mainwindow/QtSoundPlayer.h"
#include "mainwindow/StartupDialogs.h"
#include "windows/DetailWindows.h"

#include <QCoreApplication>

#include <memory>

int main(int argc, char** argv)
{
    using namespace orvane;
    const CommandLine line = CommandLine::FromArgv(argc, argv);
    if (line.Has("/HASHPASSWORDS")) {
        QCoreApplication app(argc, argv);
        return RunHashPasswordsCommand(line);
    }
    // A stop may come at any instant of a station's start, before Qt exists
    // too: from here on it ends the station in order.
    TakeStopSignals();
    const bool service = line.Has("/RunAsService");
    const bool headless = service || !DisplayAvailable();

    // The end-to-end tests stop the station here, before Qt exists.
    StandStillAtForTests(TestSwitchesOfTheRun().holdStart, "application");
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<StartupWindows> windows;
    if (headless) {
        app = std::make_unique<QCoreApplication>(argc, argv);
        windows = std::make_unique<HeadlessStartupWindows>(service);
    } else {
        app = CreateWidgetApplication(argc, argv);
        windows = CreateWidgetStartupWindows();
    }
    if (!app) {
        TellEnd(ExitCannotRun, "The program's application object could not be made; nothing ran.");
        return ExitCannotRun;
    }
    if (!headless) {
        InstallSoundPlayer(std::make_unique<QtSoundPlayer>());
        // Alarm pages print on the desktop's printers.
        SetPagePrinterDevice(std::make_shared<QtPagePrinter>());
        // The detail windows serve the alarm processing; the main window
        // takes over these services once it is shown.
        SetWindowServices(std::make_shared<DetailWindowServices>());
    }
    const int rc = RunStation(*app, line, *windows);
    windows.reset();
    // The devices go before the application object they work through.
    SetPagePrinterDevice(nullptr);
    InstallSoundPlayer(nullptr);
    return rc;
}
