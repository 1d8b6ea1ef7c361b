#pragma once
// The start of a station, in one pass before the event loop runs: command
// line and data folder, settings folder and language, single instance,
// service installation, network role, every setting, the receiver ports,
// translations and stored alarms, the timers; StartupComplete last. An early
// end reports why and returns its exit code (app/ExitCodes.h).
#include "app/CommandLine.h"
#include "app/ServiceLog.h"
#include "app/SingleInstance.h"

#include <functional>
#include <string>

class QCoreApplication;

namespace orvane {

class StartupWindows;

class StartupSequence {
public:
    StartupSequence(const CommandLine& Line, StartupWindows& Windows);
    // The phases in order on the current station; ExitStationRunning when the
    // station runs, else the exit code of the early end.
    int Run();
    // A stop came while the stored alarms loaded or the events noted meanwhile
    // were presented: the start ended there and the stop follows.
    bool Cut() const { return m_cut; }

private:
    int earlyEnd(int exitCode);
    void progress(int textId, float value);
    // Takes away what interrupted whole-file writes left in the data folder
    // (logged once); the station holds the folder by then.
    void removeInterruptedWrites();
    int settingsFolderAndLanguage();
    int instanceAndService();
    int networkRole();
    int settingsAndStartupActions();
    // False when a stop cut it short.
    bool portsTranslationsAlarms();
    // Runs the event loop until Work calls its Done, or a stop comes (false).
    bool whileTheLoopTurns(const std::function<void(std::function<void()> Done)>& Work);
    void endOfStartup();

    const CommandLine& m_line;
    StartupWindows& m_windows;
    SingleInstanceLock m_lock;
    std::string m_startFolder;  // the process's current folder at the start
    std::string m_startFolderNotCarried;  // UTF-8, when Windows-1252 cannot write its name
    bool m_askForNetworkMode = false;  // [NetWork] AskForNetworkModeAtStartup, off as a service
    // Why the data folder of /PATH: could not be entered; for the system log.
    std::string m_dataFolderFailure;
    bool m_cut = false;
};

// A message of the start that must reach whoever started the station even
// when it has no window or data folder: standard error and syslog (UTF-8).
void TellOutside(const std::string& Utf8, ServiceLogLevel Level);
// A folder the station cannot use, told outside and, on a desktop, in a
// message box.
void RefuseFolder(StartupWindows& Windows, const std::string& Utf8);

// The whole program on an application object made by main(): a station on
// the program's folder, the stop signals, the start and the event loop.
// Returns the exit code.
int RunStation(QCoreApplication& App, const CommandLine& Line, StartupWindows& Windows);

// True when a window system is there to show windows on.
bool DisplayAvailable();

} // namespace orvane
