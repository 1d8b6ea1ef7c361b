#pragma once
// Exit codes of the orvane program. Every early end of the start has its own
// code, so a service manager, a script or a test can tell from outside why a
// start ended; every code but 0 and 23 is said with its reason on standard
// error and in syslog, "(exit code N)" at its end (TellEnd, app/Startup.h),
// whatever windows the station has:
//
//    0  the station ran and shut down in order (window closed, SIGTERM, SIGINT)
//    1  the program could not run at all (no application object)
//   11  no language file could be loaded (also after the language chooser)
//   12  another instance runs on the same data folder, whatever the switches
//       (or the folder's lock file cannot be made)
//   13  /U: the service unit was removed
//   14  /U: the service unit could not be removed
//   15  /I: the service unit was installed
//   16  /I: the service unit could not be installed
//   17  network client: no file can be written in Settings/Temp
//   18  network client: no connection to the server
//   19  network client: the server speaks another protocol version
//   20  network client: the server's main settings file could not be fetched
//   21  network server: listening on NetworkPort failed
//   22  the companion library's load check failed: the running marks (Orvane.running) could not be read
//   23  /HASHPASSWORDS: the plain passwords of Settings/Users.INI were hashed
//   24  /HASHPASSWORDS: Settings/Users.INI could not be read or written
//   25  network client: the running client lost its server and ended (no
//       reconnecting configured, the operator chose to end, or the server
//       said it shuts down); a reconnected server of another protocol
//       version ends it with 19
//   26  a folder the station would name its files by cannot be named in
//       the station's text (Windows-1252): the data folder of /PATH: (or
//       the folder it leads to) or the program's folder holds characters
//       outside it; nothing was made, and stderr and syslog name the folder
//       (/HASHPASSWORDS on such a data folder ends with it too)
//   27  the data folder's path no longer leads to the folder the station
//       holds (moved away, removed or replaced while it ran): the station
//       said so and ended without writing anything more by the path
namespace orvane {

enum ExitCode : int {
    ExitStationRunning = -1,  // not an exit code: the start went through
    ExitNormal = 0,
    ExitCannotRun = 1,
    ExitNoLanguage = 11,
    ExitAnotherInstance = 12,
    ExitServiceRemoved = 13,
    ExitServiceRemoveFailed = 14,
    ExitServiceInstalled = 15,
    ExitServiceInstallFailed = 16,
    ExitClientWriteTest = 17,
    ExitNoServerConnection = 18,
    ExitServerProtocolVersion = 19,
    ExitNoServerSettings = 20,
    ExitNetworkListenFailed = 21,
    ExitCompanionLibrary = 22,
    ExitPasswordsHashed = 23,
    ExitPasswordsNotHashed = 24,
    ExitServerLost = 25,
    ExitFolderNotCarried = 26,
    ExitDataFolderLost = 27,
};

} // namespace orvane
