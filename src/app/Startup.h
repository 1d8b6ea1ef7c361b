#pragma once
// The start of a station: command line and data folder, settings folder and
// language, single instance, service installation, network role, every
// setting, the receiver ports, translations and stored alarms, the timers;
// StartupComplete last. An early end reports why and returns its exit code
// (app/ExitCodes.h).
//
// A stand-alone station or a server answers its receivers from the moment
// its ports open: what comes after (the stored alarms and what waits on
// them) runs as steps on the program's one event loop, each a slice at a
// time, the next begun as one ends, and a stop ends the start between two
// slices wherever it is.
#include "app/CommandLine.h"
#include "app/ServiceLog.h"
#include "app/SingleInstance.h"
#include "foundation/SlicedJob.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCoreApplication;

namespace orvane {

class StartupWindows;

class StartupSequence {
public:
    StartupSequence(const CommandLine& Line, StartupWindows& Windows);
    // The phases in order on the current station; ExitStationRunning when the
    // station runs or goes on starting in steps on the event loop, else the
    // exit code of the early end.
    int Run();
    // Called as the receiver ports open (the watch over the loop begins
    // there), and once the start is over, a stop aside.
    std::function<void()> OnPortsOpen;
    std::function<void()> OnOver;
    // A stop asked for before the start is over (SIGTERM, the session's
    // end): the steps on the event loop end at once, keeping what they have
    // written down; the end follows. One that comes while the start still
    // runs its phases (a client's wait for its server, a message box) ends
    // the station once they are done (StopPending).
    void Stop(int16_t UnloadMode);
    // A stop that waits for the phases' end: its close reason, -1 none.
    int16_t StopPending() const { return m_stepsBegun ? -1 : m_stopMode; }
    // The descriptor of the data folder the station holds (-1 before it
    // does).
    int HeldFolder() const { return m_lock.HeldFolder(); }

private:
    int earlyEnd(int exitCode);
    // An early end with its reason (Windows-1252): told outside with the
    // exit code, and shown on a desktop with the icon.
    int endStart(int exitCode, const std::string& Text, int Icon);
    void progress(int textId, float value);
    // Takes away what interrupted whole-file writes left in the data folder
    // (logged once); the station holds the folder by then.
    void removeInterruptedWrites();
    int settingsFolderAndLanguage();
    int instanceAndService();
    int networkRole();
    int settingsAndStartupActions();
    // A client station's start ends here; any other's goes on in steps.
    void portsTranslationsAlarms();
    // The steps on the event loop from the open ports on, each begun when
    // the one before it ends; the end of the start last.
    void beginSteps();
    void endOfStartup();

    const CommandLine& m_line;
    StartupWindows& m_windows;
    SingleInstanceLock m_lock;
    std::string m_startFolder;  // the process's current folder at the start
    std::string m_startFolderNotCarried;  // UTF-8, when Windows-1252 cannot write its name
    bool m_askForNetworkMode = false;  // [NetWork] AskForNetworkModeAtStartup, off as a service
    // Why the data folder of /PATH: could not be entered; for the system log.
    std::string m_dataFolderFailure;
    // The steps after the ports opened: one job, which goes from step to
    // step (a step that runs as a job of its own is waited for).
    struct Step {
        const char* name;
        std::function<bool(SliceBudget& Budget)> run;
    };
    std::vector<Step> m_steps;
    size_t m_step = 0;
    // The step the watch's reports were told of last.
    size_t m_marked = size_t(-1);
    std::unique_ptr<SlicedJob> m_stepsJob;
    bool m_stepsBegun = false;
    // The stored alarms are whole: a stop from here on writes what a
    // running station's stop writes.
    bool m_storeWhole = false;
    int16_t m_stopMode = -1;
};

// A message of the start that must reach whoever started the station even
// when it has no window or data folder: standard error and syslog (UTF-8).
void TellOutside(const std::string& Utf8, ServiceLogLevel Level);
// Why the program ends with an exit code other than 0, told outside with
// the code, whatever windows it has: a service's journal and a script see
// the reason as a desktop's operator does.
void TellEnd(int ExitCode, const std::string& Utf8Reason, ServiceLogLevel Level = ServiceLogLevel::Error);
// A folder the station cannot use, told outside with its exit code
// (ExitFolderNotCarried) and, on a desktop, in a message box.
void RefuseFolder(StartupWindows& Windows, const std::string& Utf8);

// The whole program on an application object made by main(): a station on
// the program's folder, the stop signals, the start and the event loop.
// Returns the exit code.
int RunStation(QCoreApplication& App, const CommandLine& Line, StartupWindows& Windows);

// True when a window system is there to show windows on.
bool DisplayAvailable();

} // namespace orvane
