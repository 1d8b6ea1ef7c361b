#include "app/Shutdown.h"

#include "app/ExitCodes.h"
#include "app/NetworkStart.h"
#include "app/Registry.h"
#include "app/ServiceLog.h"
#include "app/SoundDevice.h"
#include "app/Startup.h"
#include "app/StartupWindows.h"
#include "app/Station.h"
#include "app/Timers.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/intake/ArrivalNote.h"
#include "alarms/presentation/LinePrinter.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/translation/LastEvents.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/SlicedJob.h"
#include "foundation/Trace.h"
#include "foundation/WaitingLogLines.h"
#include "lists/DebugListModel.h"
#include "network/PagingLink.h"
#include "platform/Companion.h"
#include "platform/files/FileEntries.h"
#include "platform/files/OpenDescriptors.h"
#include "platform/HoldWatch.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "platform/Cp1252.h"

#include <functional>

namespace orvane {

namespace {
StartupWindows* g_windows = nullptr;
bool g_ending = false;
// The exit question is open; a stop that came meanwhile (its close reason).
bool g_asking = false;
int16_t g_stopWhileAsking = -1;
// An end waits for windows that were waiting for an answer to be gone: how
// many times it has been put off so far.
int g_endPutOff = 0;
// Ten milliseconds each: the end waits at most five seconds for them.
constexpr int MaxEndPutOff = 500;
// The data folder was lost while an end was under way: the end says so by
// this exit code instead of its own.
int g_lostExitCode = -1;

const char* flag(bool on) { return on ? "1" : "0"; }

// What is on its way when the station's own work has ended (the clients'
// farewell, the last socket writes) gets this long on the event loop before
// the sockets and files close.
constexpr int LastWritesMs = 10;
} // namespace

void SetShutdownWindows(StartupWindows* Windows)
{
    // A station's run begins with its windows: no end has begun yet.
    g_windows = Windows;
    g_ending = false;
    g_asking = false;
    g_stopWhileAsking = -1;
    g_endPutOff = 0;
    g_lostExitCode = -1;
}

bool Form_QueryUnload(int16_t UnloadMode, bool AskOperator)
{
    Station& st = station();
    if (st.StartupAborted)
        return true;
    if (AskOperator && UnloadMode != UnloadBySystem && !st.NetworkDisconnected && !st.IsNetworkClient &&
        !st.RunningAsService && g_windows) {
        g_asking = true;
        const bool yes = g_windows->AskYesNo(GetLanguageText(1034));
        g_asking = false;
        if (!yes && g_stopWhileAsking < 0)
            return false;
    }
    st.ShuttingDown = true;
    // Long work ends between two of its slices: a drop file, a supervision
    // pass, a purge or an import goes on after the next start.
    StopSlicedJobs();
    const auto ports = st.PortCollection;
    for (const auto& port : ports)
        port->ClosePort();
    // What a port took in and had not decoded waits for the next start.
    for (const auto& port : ports)
        port->KeepUndecodedInput();
    if (st.ContinuousDebugFileNumber > 0)
        CloseContinuousDebugFile();
    WriteLog(GetLanguageText(UnloadMode == UnloadBySystem ? 1018 : 1019), LogNormal, LogKind::Station);
    WriteLog(std::string(60, '-'), LogStop, LogKind::Station);
    return true;
}

void CloseAndShutdownEverything()
{
    Station& st = station();
    if (st.StartupAborted)
        return;

    // A stored alarm's record whose clearing was put off is cleared.
    ReleasePutOffRecord();
    // What came while the stored alarms loaded and waits in memory only is
    // kept for the next start where there is room, also when the stop cut
    // the start short.
    if (!st.IsNetworkClient)
        KeepArrivalsAtStop();
    if (st.IsNetworkClient) {
        const std::string temp = FindPathNoCase(st.DataPath + "Settings/Temp");
        for (const auto& name : ListFiles(temp, "*.*"))
            DeleteFile(temp + "/" + name);
        RemoveEmptyFolder(temp);
    } else if (!st.StoreLoadCut) {
        SaveLastEvents();
        WriteHeldBackFilesAtStop();
        KeepAlarmCounterAtStop();
    }

    {
        // The position, the list widths and the view settings: each file
        // they change is written and flushed once, not once a key. (The
        // alarm counter above is written on its own, before the record of
        // the numbers taken ahead says it is in the settings.)
        const IniWriteBatch settings;
        const RegistryWriteBatch registry;
        // A window never shown keeps the places it was given last.
        if (g_windows && !st.StoreLoadCut) {
            g_windows->SaveMainWindowPosition();
            g_windows->CloseOtherWindows();
            g_windows->SaveListColumnWidths();
        }

        WriteIniString("General", "ShowSysLog", flag(st.Menu_Show_SysLog), "");
        WriteIniString("General", "ShowDebug", flag(st.Menu_Show_Debug), "");
        WriteIniString("General", "ShowIdCodes", flag(st.Menu_Show_IdCodes), "");
        WriteIniString("General", "ShowTypes", flag(st.Menu_Show_Types), "");
        WriteIniString("General", "ShowDataCodes", flag(st.Menu_Show_DataCodes), "");
        WriteIniString("General", "ShowTabAutomatic", flag(st.Menu_Show_TabAutomatic), "");
        WriteIniString("General", "Check_Debug_HexCode", flag(st.DebugList->hexCode), "");
        WriteIniString("General", "Check_Debug_ShowLastRow", flag(st.DebugList->showLastRow), "");
        WriteIniString("General", "AlwaysShowLastAlarm", flag(st.AlwaysShowLastAlarm), "");
    }

    if (g_windows)
        g_windows->DisableMainWindow();
    CloseSoundDevice();
    ClosePagingLink();
    CloseLinePrinter();
    SetRunningApps(1, false);
    if (st.Timers)
        st.Timers->StopWorkTimers();
}

void Form_Unload(std::function<void()> Ended)
{
    Station& st = station();
    {
        // One write of the store for the window's position and every box.
        const RegistryWriteBatch registry;
        CloseAndShutdownEverything();
        for (const auto& box : st.DebugList->filters())
            if (!box.caption.empty())
                WriteRegistrySetting("Settings", "Check_Debug_Port_" + box.caption, flag(box.ticked));
    }
    const auto rest = [Ended = std::move(Ended)] {
        const HoldName name("stop after the farewell");
        Station& st = station();
        if (st.RunningAsService)
            WriteServiceStoppedEntry();
        if (g_windows)
            g_windows->CloseFloatingWindows();
        CloseNetworkSockets();
        // The system log's lines that waited for room, the stop's own last:
        // what the disk still has no room for goes with the stop and is told
        // where the full disk's notices went.
        if (const LogLinesLost lost = WriteWaitingLogLinesAtStop(); lost.lines > 0)
            TellOutside(std::to_string(lost.lines) + " lines of the system log (from " + lost.since +
                            " on) waited for room on the disk and are lost with the stop",
                        ServiceLogLevel::Error);
        // The day files kept open between their lines are closed last, after
        // the stop's own lines.
        CloseOpenDescriptors();
        CloseArchivingNote();
        if (Ended)
            Ended();
    };
    // The loop runs on meanwhile (nothing waits in a loop of its own): the
    // clients' sockets take the farewell, and the rest of the end follows
    // once they have, or at the farewell's deadline. Without a running loop
    // (a stop before it began) there is nothing to wait for.
    const bool looping = QThread::currentThread()->loopLevel() > 0;
    const auto afterLastWrites = [rest, looping] {
        if (looping)
            QTimer::singleShot(LastWritesMs, rest);
        else
            rest();
    };
    if (st.IsNetworkServer && !st.StartupAborted)
        SendServerFarewell(afterLastWrites);
    else
        afterLastWrites();
}

void LeaveAlarmStoreToExit()
{
    Station& st = station();
    st.AlarmCollection.LeaveToExit();
    // Each list holds a row for every alarm it shows.
    LeaveToExit(std::move(st.ListView_Unacked));
    LeaveToExit(std::move(st.ListView_Acked));
}

void EndStation(int16_t UnloadMode, bool AskOperator, int ExitCode)
{
    const HoldName name("stop");
    if (g_ending)
        return;
    if (g_asking) {
        // The stop is not the operator's to refuse: the question goes and
        // the end follows once its wait has returned.
        g_stopWhileAsking = UnloadMode;
        if (g_windows)
            g_windows->DismissQuestion();
        return;
    }
    // A window that waits for an answer (an entry form, a message box, a
    // menu) runs an event loop of its own under this call, and the end would
    // take away the windows it belongs to while it still runs. Such windows
    // are sent away first, and the end follows once their waits have
    // returned to the main event loop.
    if (g_windows && QThread::currentThread()->loopLevel() > 1 && g_endPutOff < MaxEndPutOff &&
        (g_windows->DismissWaitingWindows() || g_endPutOff > 0)) {
        ++g_endPutOff;
        QTimer::singleShot(10, [=] { EndStation(UnloadMode, AskOperator, ExitCode); });
        return;
    }
    g_endPutOff = 0;
    if (!Form_QueryUnload(UnloadMode, AskOperator))
        return;
    // The stop writes settings, last events and kept input by the path: a
    // folder moved away since the last look would take them into the folder
    // now at the path. Looked at once more here, it ends as it does when the
    // look finds it first.
    if (station().DataFolderGone(true)) {
        EndStationWithoutItsFolder(ExitDataFolderLost);
        return;
    }
    g_ending = true;
    g_stopWhileAsking = -1;
    Form_Unload([ExitCode] {
        // Only a running event loop is told to end: told while none runs,
        // the next one to start would end at once.
        if (QThread::currentThread()->loopLevel() > 0)
            QCoreApplication::exit(g_lostExitCode >= 0 ? g_lostExitCode : ExitCode);
    });
}

void EndStationWithoutItsFolder(int ExitCode)
{
    Station& st = station();
    st.DataFolderLost = true;
    g_lostExitCode = ExitCode;
    if (g_ending)
        return;
    g_ending = true;
    st.ShuttingDown = true;
    StopSlicedJobs();
    if (st.Timers)
        st.Timers->StopWorkTimers();
    // What a port took in and had not decoded is not kept: it would be
    // written by the path. Its sender had no answer for it and sends again.
    for (const auto& port : st.PortCollection)
        if (port)
            port->ClosePort();
    ClosePagingLink();
    CloseLinePrinter();
    CloseNetworkSockets();
    CloseSoundDevice();
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(ExitCode);
}

} // namespace orvane
