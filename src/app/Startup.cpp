#include "app/Startup.h"

#include "alarms/AlarmFiles.h"
#include "alarms/intake/ArrivalNote.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/translation/cTranslate.h"
#include "app/DataFolderWatch.h"
#include "app/ExitCodes.h"
#include "app/NetworkRole.h"
#include "app/NetworkStart.h"
#include "app/PortCreation.h"
#include "app/Registry.h"
#include "app/ServiceInstall.h"
#include "app/ServiceLog.h"
#include "app/SettingsLoad.h"
#include "app/Shutdown.h"
#include "app/SoundDevice.h"
#include "app/StartupWindows.h"
#include "app/Station.h"
#include "app/StopSignals.h"
#include "app/Timers.h"
#include "app/TranslationReload.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/SlicedJob.h"
#include "foundation/TestSwitches.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "network/PagingLink.h"
#include "network/StationServer.h"
#include "platform/Companion.h"
#include "platform/Cp1252.h"
#include "platform/files/InterruptedWrites.h"
#include "platform/files/OwnPlainFile.h"
#include "platform/files/SecretFiles.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/HoldWatch.h"
#include "platform/OneLine.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"
#include "ports/SurGardWaiting.h"
#include "ports/cPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace orvane {

namespace {

// The users' password hashes are for the station's user alone: a users file
// others could read, write or own is kept to it, and what was found is said.
void keepUsersFileToOwner()
{
    const std::string users = station().DataPath + "Settings/Users.INI";
    std::string found;
    const bool kept = KeepSecretFileToOwner(users, found);
    if (found.empty())
        return;
    WriteLog("The users file " + FindPathNoCase(users) + " was found " + found +
                 (kept ? ": it is kept to this station's user only from now on; the passwords whose hashes "
                         "others could read should be changed"
                       : ": it could not be kept to this station's user (" + std::string(std::strerror(errno)) + ")"),
             kept ? LogWarning : LogFailure, LogKind::Station);
}

} // namespace

namespace {

// What the start's slices are called where holds are watched.
constexpr const char* StartJobName = "job starting the station";

std::string own(std::string_view section, std::string_view key, std::string_view def)
{
    return ReadIniString(section, key, def, "");
}

std::string withSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

// Gives Settings/<from> the name Settings/<to> unless <from> is missing or
// a file of the new name exists (names compared ignoring case).
// Whether the main settings file at Path is one the station reads: a link,
// a pipe or a folder there is set aside by the look itself, and a file
// larger than a settings file may hold (a sparse file of gigabytes, a
// damaged disk) is taken as damaged and set aside too, said once. Either
// way the station then starts as on a folder without one.
bool mainSettingsFileIsAt(const std::string& Path)
{
    if (!PlainFileIsAt(Path))
        return false;
    const std::string found = FindPathNoCase(Path);
    const int64_t size = FileSize(found);
    if (size <= int64_t(MostSettingsFileBytes))
        return true;
    const std::string aside = SetNameAside(found, ".aside");
    if (aside.empty())
        return true;  // read as it is, and said as damaged there
    SayFileNotice("aside " + found, "The main settings file '" + found + "' holds " + std::to_string(size) +
                                        " bytes, more than a settings file may hold: it is set aside as '" + aside +
                                        "' and the default settings take its place");
    return false;
}

void renameSettingsFile(const std::string& settings, const char* from, const char* to)
{
    const std::string source = FindPathNoCase(settings + from);
    if (!FileExists(source) || FileExists(settings + to))
        return;
    RenameFile(source, FolderOf(source) + to);
}

// Gives Settings/Templates every settings template of the program folder's
// Templates folder that it lacks (names compared ignoring case), so the
// settings editor of a new data folder, or of one made before a template
// was shipped, describes every key. A template already there is the
// installation's own and is never replaced.
void copyMissingTemplates(const std::string& programTemplates, const std::string& settings)
{
    const std::vector<std::string> shipped = ListFiles(programTemplates, "*");
    if (shipped.empty())
        return;
    MakeDir(settings + "Templates");
    const std::string target = FindPathNoCase(settings + "Templates") + "/";
    for (const std::string& name : shipped) {
        if (FileExists(target + name))
            continue;
        std::string bytes;
        if (ReadWholeFile(programTemplates + name, bytes))
            WriteNewFileAtomic(target + name, bytes);
    }
}

} // namespace

StartupSequence::StartupSequence(const CommandLine& Line, StartupWindows& Windows)
    : m_line(Line), m_windows(Windows)
{
    const QString start = QDir::currentPath();
    if (!toCp1252Exactly(start, m_startFolder))
        m_startFolderNotCarried = start.toStdString();
}

int StartupSequence::earlyEnd(int exitCode)
{
    Station& st = station();
    st.StartupAborted = true;
    // No turn of the event loop follows: what the file layer said goes to
    // the system log now.
    HandOverFileNotices();
    if (!st.RunningAsService)
        m_windows.CloseStartupInfo();
    m_windows.SetBusyCursor(false);
    return exitCode;
}

int StartupSequence::endStart(int exitCode, const std::string& Text, int Icon)
{
    TellEnd(exitCode, fromCp1252(Text).toStdString(), ServiceLogLevelOfIcon(Icon));
    if (m_windows.Interactive())
        m_windows.ShowMessage(Text, Icon);
    return earlyEnd(exitCode);
}

void StartupSequence::removeInterruptedWrites()
{
    // The station holds the data folder by now: no other one can be writing
    // these files. The alarm files' folder, which grows with the store, is
    // looked at by the load's listing of it, after the ports open.
    const Station& st = station();
    const std::vector<std::string> removed = RemoveInterruptedWrites(
        st.DataPath, {RegistryFileName},
        st.IsNetworkClient ? std::vector<std::string>{} : std::vector<std::string>{EventFolderInDataFolder});
    if (!removed.empty())
        WriteLog(InterruptedWritesRemovedText(removed), LogWarning, LogKind::Station);
}

void StartupSequence::progress(int textId, float value)
{
    if (!station().RunningAsService)
        m_windows.ShowStartupInfo(GetLanguageText(textId), value);
}

int StartupSequence::settingsFolderAndLanguage()
{
    Station& st = station();
    // Every file error of the settings folder is ignored: a missing default
    // file or a read-only folder leaves things as they are.
    const std::string settings = st.DataPath + "Settings/";
    MakeDir(settings);
    renameSettingsFile(settings, "Orvan.ini", "Orvane.ini");
    renameSettingsFile(settings, "Orvan.desc", "Orvane.desc");
    const std::string templates = FindPathNoCase(settings + "Templates");
    for (const std::string& name : ListFiles(templates, "Orvan_*.*")) {
        const std::string newName = "Orvane" + name.substr(5);
        if (!FileExists(templates + "/" + newName))
            RenameFile(templates + "/" + name, templates + "/" + newName);
    }
    // A link, a pipe, a folder or a file too large at the main settings
    // file's name is set aside first: the station then starts as on a
    // folder without one.
    if (!mainSettingsFileIsAt(st.MainIniFile())) {
        const std::string target = FindPathNoCase(settings.substr(0, settings.size() - 1)) + "/";
        CopyDefaultFiles(st.ProgramPath, "Default_INI", target, "INI");
        CopyDefaultFiles(st.ProgramPath, "Default_TypeCode", target, "TypeCode");
        CopyDefaultFiles(st.ProgramPath, "Default_IDCode", target, "IDCode");
        CopyDefaultFiles(st.ProgramPath, "Default_DataCode", target, "DataCode");
    }
    renameSettingsFile(settings, "Orvan.ini", "Orvane.ini");
    renameSettingsFile(settings, "Orvan.desc", "Orvane.desc");
    copyMissingTemplates(st.ProgramPath + "Templates/", settings);

    if (LoadLanguageFile())
        return ExitStationRunning;
    if (m_windows.Interactive()) {
        m_windows.ChooseLanguage();
        if (LoadLanguageFile())
            return ExitStationRunning;
        // The chooser was closed without a language: no text can be shown,
        // but the journal says why.
        TellEnd(ExitNoLanguage, "No language was chosen; the start ends.");
        return ExitNoLanguage;
    }
    // Nobody can choose a language here: say in plain words why the start
    // ends, on the console or in the journal and in the day's system log.
    const std::string language = ReadIniString("General", "Language", "", "");
    const std::string text =
        language.empty() ? "No language is set ([General] Language of " + st.MainIniFile() +
                               "); the start ends. Set it to the number of a language file OX_Lang.<nnn> in " +
                               st.ProgramPath
                         : "The language file " + st.ProgramPath + "OX_Lang." + language +
                               " cannot be loaded ([General] Language=" + language + "); the start ends.";
    TellEnd(ExitNoLanguage, fromCp1252(text).toStdString());
    MakeDir(st.LogFilesFolder());
    // What the file layer set aside (a main settings file that was a link,
    // say) is the reason: said first.
    HandOverFileNotices();
    WriteLog(text, LogFailure, LogKind::Station);
    return ExitNoLanguage;
}

int StartupSequence::instanceAndService()
{
    Station& st = station();
    bool askForNetworkMode = Val(own("NetWork", "AskForNetworkModeAtStartup", "0")) != 0;
    st.RunningAsService = m_line.Has("/RunAsService");
    if (st.RunningAsService)
        askForNetworkMode = false;
    st.IgnoreMultipleInstances = Val(own("General", "IgnoreMultipleInstances", "0")) != 0;
    m_askForNetworkMode = askForNetworkMode;

    // One data folder, one station, whatever the switches: two stations on
    // one folder write the same alarm files, numbers, archive and day files.
    // IgnoreMultipleInstances, the network-mode question and a service start
    // allow a second program only beside a station on another folder.
    if (!m_lock.Acquire(st.DataPath)) {
        TellEnd(ExitAnotherInstance, fromCp1252(GetLanguageText(1002)).toStdString() + " The data folder " +
                                         fromCp1252(st.DataPath).toStdString() + " " + m_lock.WhyNotHeld() +
                                         "; this start ends.");
        if (m_windows.Interactive())
            m_windows.ShowMessage(GetLanguageText(1002), MessageIconExclamation);
        return earlyEnd(ExitAnotherInstance);
    }
    StandStillAtForTests(TestSwitchesOfTheRun().holdStart, "held");

    if (m_line.Has("/U")) {
        const bool ok = UninstallService();
        return endStart(ok ? ExitServiceRemoved : ExitServiceRemoveFailed,
                        std::string(ServiceDisplayName) +
                            (ok ? " service uninstalled successfully" : " failed to uninstall as service"),
                        ok ? MessageIconNone : MessageIconCritical);
    }
    if (m_line.Has("/I")) {
        // The unit runs the program as it was started, without the install
        // switch itself; " /RunAsService" is appended by the unit.
        std::vector<std::string> args;
        for (const auto& a : m_line.Arguments()) {
            const CommandLine one({a});
            if (!one.Has("/I") && !one.Has("/RunAsService"))
                args.push_back(a);
        }
        // The unit names the program and the folder it starts in: a name the
        // station's text cannot hold would name other ones.
        std::string program;
        const bool named =
            toCp1252Exactly(QCoreApplication::applicationFilePath(), program) && m_startFolderNotCarried.empty();
        if (!named) {
            const std::string startIn =
                m_startFolderNotCarried.empty() ? fromCp1252(m_startFolder).toStdString() : m_startFolderNotCarried;
            TellOutside("The service unit cannot name the program " +
                            QCoreApplication::applicationFilePath().toStdString() + " started in " + startIn +
                            ": a name holds characters outside Windows-1252",
                        ServiceLogLevel::Error);
        }
        const bool ok = named && InstallService(program, args, m_startFolder);
        return endStart(ok ? ExitServiceInstalled : ExitServiceInstallFailed,
                        std::string(ServiceDisplayName) +
                            (ok ? " service installation succeeded" : " failed to install as service"),
                        ok ? MessageIconNone : MessageIconCritical);
    }

    m_windows.SetBusyCursor(true);
    return ExitStationRunning;
}

int StartupSequence::networkRole()
{
    Station& st = station();
    st.FloatingDebugWindow = Val(own("General", "FloatingDebugWindow", "0")) != 0;
    st.FloatingSysLogWindow = Val(own("General", "FloatingSysLogWindow", "0")) != 0;
    if (!st.RunningAsService)
        m_windows.LoadFloatingWindows();

    ReadNetworkSettings();
    const NetworkRole role = DecideNetworkRole(
        st.ServerAddress, st.ClientAddresses, st.RunningAsService, m_askForNetworkMode,
        [this] { return m_windows.AskYesNo(GetLanguageText(1082)); },
        [this] { return m_windows.AskYesNo(GetLanguageText(1083)); });
    st.IsNetworkClient = role == NetworkRole::Client;
    st.IsNetworkServer = role == NetworkRole::Server;

    CreateRoleFolders();

    if (st.IsNetworkClient && !ClientWriteTest()) {
        const std::string text = GetLanguageText(1063);
        WriteLog(text, LogFailure, LogKind::Station);
        st.NetworkDisconnected = true;
        return endStart(ExitClientWriteTest, text, MessageIconCritical);
    }

    ReadNetworkLateSettings();

    if (!st.RunningAsService)
        m_windows.ShowStartupInfo("", -1);

    if (st.IsNetworkClient) {
        st.LogTraffic = Val(own("NetWork", "LogTraffic", "0")) != 0;
        progress(157, 5);
        st.ViewLoginFormAutomatically = Val(own("NetWork", "ViewLoginFormAutomatically", "0")) != 0;
        std::string why;
        switch (ConnectClientToServer(m_windows, why)) {
        case 0:
            break;
        case 6:
            return endStart(ExitNoServerConnection, why, MessageIconCritical);
        case 7:
            return endStart(ExitServerProtocolVersion, why, MessageIconCritical);
        default:
            return endStart(ExitNoServerSettings, why, MessageIconCritical);
        }
    } else {
        st.ViewLoginFormAutomatically = false;
    }

    if (st.IsNetworkServer) {
        progress(158, -1);
        if (!StartNetworkServerListener()) {
            const std::string text = GetLanguageText(1072) + " " + Str(st.NetworkPort) + " " + GetLanguageText(1073) +
                                     " (" + StationServerListenError() + ")";
            WriteLog(text, LogFailure, LogKind::Station);
            st.NetworkDisconnected = true;
            return endStart(ExitNetworkListenFailed, text, MessageIconCritical);
        }
    }

    progress(150, 10);
    st.DefaultTranslation = std::make_shared<cTranslate>();
    return ExitStationRunning;
}

int StartupSequence::settingsAndStartupActions()
{
    Station& st = station();
    ReadSettingsBlockOneFirst(m_line);
    LoadTodaysLogIntoList();
    progress(151, 20);

    // The companion library's load check: the running marks must be
    // readable in the data folder.
    SetRunningAppsFolder(st.DataPath);
    int32_t running = 0;
    if (!GetRunningApps(1, running)) {
        // Which file and why, wherever someone may look for it.
        const std::string text = GetLanguageText(1004) + " The running marks: " + RunningMarksFailure() + ".";
        WriteLog(text, LogFailure, LogKind::Station);
        return endStart(ExitCompanionLibrary, text, MessageIconCritical);
    }

    ReadSettingsBlockOneSecond();
    WriteLog(GetLanguageText(1005) + " (version " + OrvaneVersion + ")", LogNormal, LogKind::Station);
    if (!m_dataFolderFailure.empty())
        WriteLog(m_dataFolderFailure, LogFailure, LogKind::Station);
    removeInterruptedWrites();

    if (m_line.Has("/ForceDisablePorts")) {
        st.DisablePorts = true;
        m_windows.ShowMessage(GetLanguageText(1148), MessageIconExclamation);
    } else if (m_line.Has("/AskForDisablePorts")) {
        st.DisablePorts = st.RunningAsService ? true : m_windows.AskYesNo(GetLanguageText(1147));
    }
    progress(152, 30);

    // The paging link's listener; a port that cannot listen is only logged.
    st.NimbusPort = CLng(Val(ReadMainIniString("Nimbus", "Port", "-1")));
    st.NimbusBindSocketToAddress = TrimSpaces(ReadMainIniString("Nimbus", "BindSocketToAddress", ""));
    st.NimbusClientAddresses = TrimSpaces(ReadMainIniString("Nimbus", "ClientAddresses", ""));
    OpenPagingLink();
    st.StatusToBePassedToNimbus =
        Station::NormalizeStatusList(ReadMainIniString("Nimbus", "StatusToBePassedToNimbus", "0,1,2,3,4"));

    ReadSettingsBlockTwo(m_windows);

    const bool desktop = !st.RunningAsService;
    m_windows.ApplyWindowSwitches(desktop && m_line.Has("/TOPMOST"), desktop && m_line.Has("/MAXIMIZE"),
                                  desktop && m_line.Has("/MINIMIZE"));
    st.Menu_Simulate = m_line.Has("/SIMULATE");
    if (desktop && !st.ShowInTaskBar)
        m_windows.ShowTrayIcon(GetLanguageText(100));

    progress(153, 35);
    SetRunningApps(1, true);
    PrepareSoundDevice();
    return ExitStationRunning;
}

void StartupSequence::portsTranslationsAlarms()
{
    Station& st = station();
    // A stand-alone station or a server answers its receivers while its
    // stored alarms load: what they send meanwhile is noted on disk and
    // presented once the store is whole. Until then the start is not over:
    // no timer runs, no window is shown, no client station is taken in and
    // a stop ends the start at once; only the ports and the load turn.
    if (!st.IsNetworkClient) {
        SetArrivalPortFinder([](const std::string& name) -> IntakePort* {
            for (const auto& p : station().PortCollection)
                if (p && equalsNoCase(p->m_PortName, name))
                    return p.get();
            return nullptr;
        });
        HoldArrivals();
    }
    CreateReceiverPorts();

    progress(154, 50);
    if (st.IsNetworkClient) {
        ReloadInitialDataFromServer();
        if (!st.AutoLoginUserName.empty() && !st.AutoLoginPassword.empty())
            SendAutoLogin();
    } else {
        RebuildTranslationTree(true);
    }
    SetupAlarmListColumns(*st.ListView_Unacked, "ListView_UnAcked");
    SetupAlarmListColumns(*st.ListView_Acked, "ListView_Acked");
    // Colouring by priority needs a priority column in both lists.
    if (st.AlarmColorBehaviour == 2 && (st.TrPrioColumnUnacked < 0 || st.TrPrioColumnAcked < 0)) {
        if (!st.IsNetworkClient && !st.RunningAsService)
            m_windows.ShowMessage(GetLanguageText(159), MessageIconExclamation);
        st.AlarmColorBehaviour = 0;
    }
    progress(155, 75);

    MakeDir(st.DataPath + "Data/Events");
    keepUsersFileToOwner();
    if (st.RunningAsService)
        WriteServiceStartedEntry();
    if (st.DisablePorts)
        WriteLog(GetLanguageText(1148), LogWarning, LogKind::Station);
    if (st.IsNetworkClient) {
        RequestAllEvents();
        SettleObjectStateAtStart();
        progress(156, 100);
        endOfStartup();
        if (OnOver)
            OnOver();
        return;
    }
    // Room for a full disk is set aside before anything is stored; what
    // it held at the stop comes back with the stored alarms.
    OpenFullDiskReserve(int64_t(st.FullDiskReserveKB) * 1024);
    HoldStationServerConnections(true);
    if (OnPortsOpen)
        OnPortsOpen();
    if (!st.DisablePorts)
        OpenPortsByTheirRules();
    beginSteps();
}

void StartupSequence::beginSteps()
{
    Station& st = station();
    m_stepsBegun = true;
    if (m_stopMode >= 0) {
        // A stop came before the load began: the alarms stay as they are on
        // disk, and the end follows at once.
        st.StoreLoadCut = true;
        QTimer::singleShot(0, [mode = m_stopMode] { EndStation(mode); });
        return;
    }
    // A step that runs as a job of its own is begun once and waited for.
    struct Waited {
        bool begun = false;
        bool done = false;
    };
    auto load = std::make_shared<Waited>();
    auto playing = std::make_shared<Waited>();
    m_stepsJob = std::make_unique<SlicedJob>(StartJobName);
    SlicedJob* job = m_stepsJob.get();
    const auto waitFor = [job](const std::shared_ptr<Waited>& w, const std::function<void(std::function<void()>)>& begin) {
        if (!w->begun) {
            w->begun = true;
            begin([w, job] {
                w->done = true;
                job->GoOn();
            });
        }
        if (!w->done)
            job->Wait();
        return w->done;
    };
    MarkHoldPhase(StartJobName, "ports open");
    m_steps = {
        // The stored alarms, a step of their own at a time
        // (alarms/store/EventStore.h).
        {"loading",
         [this, load, waitFor](SliceBudget&) {
             if (!waitFor(load, [](std::function<void()> Done) { LoadEventStoreInSlices(std::move(Done)); }))
                 return false;
             m_storeWhole = true;
             return true;
         }},
        // The Sur-Gard SIA records that waited for their text at the stop.
        {"waiting-records", RestoreWaitingSiaRecordsInSteps()},
        // Client stations are taken in from here on.
        {"clients",
         [](SliceBudget&) {
             HoldStationServerConnections(false);
             return true;
         }},
        // Alive-test alarms a kill cut off on their way are settled against
        // the stored alarms, and each translation's journal is folded.
        {"object-state", SettleObjectStateInSteps()},
        // What came during the load, in its order, before anything new.
        {"playing",
         [playing, waitFor](SliceBudget&) {
             return waitFor(playing, [](std::function<void()> Done) { PlayNotedArrivals(std::move(Done)); });
         }},
        {"end",
         [this](SliceBudget&) {
             // What a stop kept of a port's input is played back now,
             // after what came during the load.
             for (const auto& port : station().PortCollection)
                 if (port)
                     port->PlayKeptInput();
             progress(156, 100);
             endOfStartup();
             if (OnOver)
                 OnOver();
             return true;
         }},
    };
    m_step = 0;
    job->Start(
        [this, job](SliceBudget& Budget) {
            while (m_step < m_steps.size()) {
                const Step& step = m_steps[m_step];
                job->SetDetail(step.name);
                if (m_marked != m_step) {
                    m_marked = m_step;
                    MarkHoldPhase(StartJobName, step.name);
                }
                if (HeldForTestsAt(*job, TestSwitchesOfTheRun().holdStart, step.name) || !step.run(Budget))
                    return false;
                ++m_step;
            }
            return true;
        },
        [this] {
            // Ended by a stop that did not come through Stop (any end of the
            // station): what depends on a store not yet whole stays unwritten.
            if (!m_storeWhole)
                station().StoreLoadCut = true;
        });
}

void StartupSequence::Stop(int16_t UnloadMode)
{
    if (!m_stepsBegun) {
        // The phases before the steps run in one go (with waits of their
        // own); the end follows them.
        m_stopMode = UnloadMode;
        return;
    }
    if (!m_storeWhole)
        station().StoreLoadCut = true;
    EndStation(UnloadMode);
}

void StartupSequence::endOfStartup()
{
    Station& st = station();
    ReadMinColumnWidth(m_windows);
    OpenAlarmSoundFile();
    WriteLog(GetLanguageText(1014), LogNormal, LogKind::Station);
    if (st.RunningAsService)
        m_windows.HideMainWindow();

    ReadPrintMargins();
    st.Timers->EnableStartupTimers(!st.IsNetworkClient, st.SystemTimerInterval);
    m_windows.SetBusyCursor(false);
    if (!st.RunningAsService)
        m_windows.CloseStartupInfo();

    st.RefreshAckedList = true;
    st.RefreshUnackedList = true;
    st.StartupComplete = true;
}

int StartupSequence::Run()
{
    Station& st = station();
    st.Randomize();
    st.LogViewSize = 1000;
    if (!st.Timers)
        st.Timers = std::make_shared<MainTimers>();
    InstallAlarmListViews(st);
    InstallStationLinkQueries();

    // The data folder: /PATH: names it; only its last level is created, and
    // it is used only when it can be made the current folder. A folder that
    // cannot be entered leaves the station on the program's folder, and says
    // so; one the core cannot name ends the start before anything is made,
    // since every file of the station would go to a folder of another name.
    st.DataPath = st.ProgramPath;
    bool entered = false;
    if (const auto named = PathSwitchAsGiven(m_line)) {
        std::string path, reason;
        switch (EnterNamedFolder(*named, path, reason)) {
        case NamedFolder::Entered:
            st.DataPath = withSlash(path);
            entered = true;
            break;
        case NamedFolder::NotCarried:
            RefuseFolder(m_windows, "The data folder " + *named + " (/PATH:) cannot be used: " + reason +
                                        ". The station does not start; name a folder whose name it can hold.");
            return ExitFolderNotCarried;
        case NamedFolder::NotEntered: {
            const std::string text = "The data folder " + *named + " (/PATH:) cannot be entered (" + reason +
                                     "); the station runs on the program's folder " +
                                     fromCp1252(st.ProgramPath).toStdString();
            TellOutside(text, ServiceLogLevel::Error);
            m_dataFolderFailure = toCp1252(QString::fromStdString(text));
            break;
        }
        }
    }
    // Every file of the data folder is opened only as the plain file of it
    // its name holds; what the file layer set aside there, or would not read
    // whole, is said in the system log. The folder entered is held from here
    // on: every path inside it is reached from it, never again by its path
    // (a folder made at the path later takes nothing of this station's).
    SetDataFolderOfOpens(st.DataPath, entered);
    SetFileNoticeTeller([](const std::string& Text) { WriteLog(Text, LogFailure, LogKind::Station); });
    // The delay sleeps without handling events: nothing is shown yet.
    for (int32_t seconds = DelaySwitchSeconds(m_line); seconds > 0; --seconds)
        std::this_thread::sleep_for(std::chrono::seconds(1));

    int rc = settingsFolderAndLanguage();
    if (rc == ExitStationRunning)
        rc = instanceAndService();
    if (rc == ExitStationRunning)
        rc = networkRole();
    if (rc == ExitStationRunning)
        rc = settingsAndStartupActions();
    if (rc != ExitStationRunning)
        return rc;
    portsTranslationsAlarms();
    return ExitStationRunning;
}

bool DisplayAvailable()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

void TellOutside(const std::string& Utf8, ServiceLogLevel Level)
{
    WriteServiceLogUtf8(Utf8, Level);
    std::fprintf(stderr, "orvane: %s\n", Utf8.c_str());
    std::fflush(stderr);
}

void TellEnd(int ExitCode, const std::string& Utf8Reason, ServiceLogLevel Level)
{
    TellOutside(Utf8Reason + " (exit code " + std::to_string(ExitCode) + ")", Level);
}

void RefuseFolder(StartupWindows& Windows, const std::string& Utf8)
{
    TellEnd(ExitFolderNotCarried, Utf8);
    // On a desktop the operator may see no standard error; the window shows
    // the name as far as the station's text can.
    if (Windows.Interactive())
        Windows.ShowMessage(toCp1252(QString::fromStdString(Utf8)), MessageIconCritical);
}

int RunStation(QCoreApplication& App, const CommandLine& Line, StartupWindows& Windows)
{
    // The language, the default files and, without /PATH:, the data are
    // found in the program's folder: a folder the core cannot name would
    // put them all under another name.
    std::string programFolder;
    const QString programDir = QCoreApplication::applicationDirPath();
    if (!toCp1252Exactly(programDir, programFolder)) {
        RefuseFolder(Windows, "The program's folder " + programDir.toStdString() +
                                  " cannot be used: its name holds characters outside Windows-1252, the character "
                                  "set the station names its files in. The station does not start; install it in a "
                                  "folder whose name it can hold.");
        return ExitFolderNotCarried;
    }
    Station st(std::string(), withSlash(programFolder));
    InstallStationHooks(st);
    // The system log shares the disk of the alarm files; syslog does not, so
    // a full disk still leaves the reason why alarms are refused.
    st.AlarmStoreStateChanged = [](bool storing, const std::string& text) {
        WriteServiceLog(text, storing ? ServiceLogLevel::Information : ServiceLogLevel::Error);
        // The service's own output (the system's journal keeps it) too.
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    };
    // The operator's notice of an episode of alarms refused or held for want
    // of room, once as it begins and once as it ends: what the main window's
    // banner says, for a station without one.
    st.RoomEpisodeChanged = [](bool began, const std::string& text) {
        const std::string line = OneLineText(text);
        WriteServiceLog(line, began ? ServiceLogLevel::Error : ServiceLogLevel::Information);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    };
    Station::setCurrent(&st);
    SetShutdownWindows(&Windows);

    StartupSequence startup(Line, Windows);
    // Names any turn of the loop that holds it longer than its bound
    // (ORVANE_HOLD_WATCH; off unless asked for), from the moment the
    // receiver ports open.
    std::optional<HoldWatch> watch;
    startup.OnPortsOpen = [&watch] {
        if (!watch)
            watch.emplace("orvane");
    };
    startup.OnOver = [&st, &Windows] {
        if (const std::string& dump = TestSwitchesOfTheRun().dumpSettings; !dump.empty()) {
            std::string file;
            if (toCp1252Exactly(QFile::decodeName(dump.c_str()), file))
                WriteFileAtomic(file, DumpSettings());
            else
                TellOutside("The settings dump " + dump + " cannot be named in Windows-1252; not written",
                            ServiceLogLevel::Warning);
        }
        if (!st.RunningAsService)
            Windows.ShowMainWindow();
    };
    // A stop before the start is over ends the start where it is.
    const auto stop = [&startup](int16_t mode) {
        if (Station::current() && Station::current()->StartupComplete)
            EndStation(mode);
        else
            startup.Stop(mode);
    };
    InstallStopSignals([stop] { stop(UnloadByProgram); });
    Windows.OnMainWindowClose = [] { EndStation(UnloadByOperator, true); };
    Windows.OnSessionEnd = [stop] { stop(UnloadBySystem); };

    // The folder the station holds, looked at before each line of a day
    // file, once the start has run its first part in one go, then all along
    // the loop.
    DataFolderWatch folderWatch([&startup] { return startup.HeldFolder(); });
    st.DataFolderStillHeld = [&folderWatch](bool LookNow) { return folderWatch.StillHeld(LookNow); };
    int rc = startup.Run();
    if (rc == ExitStationRunning && st.DataFolderGone(true)) {
        EndStationWithoutItsFolder(ExitDataFolderLost);
        rc = ExitDataFolderLost;
    }
    if (rc == ExitStationRunning) {
        folderWatch.Start([] { EndStationWithoutItsFolder(ExitDataFolderLost); });
        if (const int16_t mode = startup.StopPending(); mode >= 0)
            QMetaObject::invokeMethod(&App, [mode] { EndStation(mode); }, Qt::QueuedConnection);
        if (!watch)
            watch.emplace("orvane");
        rc = App.exec();
    }
    // The watch ends with the loop; a stop that comes from here on has no
    // start to end.
    watch.reset();
    st.DataFolderStillHeld = {};
    InstallStopSignals([] {});
    Windows.OnSessionEnd = {};
    // The objects' state is on disk by now: the tables of every object go
    // back to the system with the process, at once, instead of being freed
    // one by one, and so does what still waited to be let go.
    for (const auto& t : st.TranslationCollection)
        if (t)
            t->LeaveObjectsToExit();
    LeaveAlarmStoreToExit();
    EndReleases();
    SetShutdownWindows(nullptr);
    Station::setCurrent(nullptr);
    return rc;
}

} // namespace orvane
