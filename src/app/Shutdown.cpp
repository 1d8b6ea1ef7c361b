#include "app/Shutdown.h"

#include "app/NetworkStart.h"
#include "app/Registry.h"
#include "app/ServiceLog.h"
#include "app/SoundDevice.h"
#include "app/StartupWindows.h"
#include "app/Station.h"
#include "app/Timers.h"
#include "alarms/LastEvents.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/Trace.h"
#include "mainwindow/models/DebugListModel.h"
#include "network/PagingLink.h"
#include "platform/Companion.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

#include <QCoreApplication>
#include <QDir>

#include "platform/Cp1252.h"

#include <chrono>
#include <thread>

namespace orvane {

namespace {
StartupWindows* g_windows = nullptr;
bool g_ending = false;

const char* flag(bool on) { return on ? "1" : "0"; }

void sleepAndProcess(int passes)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < passes; ++i)
        QCoreApplication::processEvents();
}
} // namespace

void SetShutdownWindows(StartupWindows* Windows) { g_windows = Windows; }

void Form_QueryUnload(int16_t UnloadMode)
{
    Station& st = station();
    if (st.StartupAborted)
        return;
    st.ShuttingDown = true;
    const auto ports = st.PortCollection;
    for (const auto& port : ports)
        port->ClosePort();
    if (st.ContinuousDebugFileNumber > 0)
        CloseContinuousDebugFile();
    WriteLog(GetLanguageText(UnloadMode == UnloadBySystem ? 1018 : 1019), LogNormal);
    WriteLog(std::string(60, '-'), LogStop);
}

void CloseAndShutdownEverything()
{
    Station& st = station();
    if (st.StartupAborted)
        return;

    if (st.IsNetworkClient) {
        const std::string temp = FindPathNoCase(st.DataPath + "Settings/Temp");
        for (const auto& name : ListFiles(temp, "*.*"))
            DeleteFile(temp + "/" + name);
        QDir().rmdir(fromCp1252(temp));
    } else {
        SaveLastEvents();
    }

    if (g_windows) {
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

    if (g_windows)
        g_windows->DisableMainWindow();
    CloseSoundDevice();
    ClosePagingLink();
    SetRunningApps(1, false);
    if (st.Timers)
        st.Timers->StopWorkTimers();
    if (st.IsNetworkServer)
        SendServerFarewell();
    sleepAndProcess(4);
}

void Form_Unload()
{
    Station& st = station();
    CloseAndShutdownEverything();
    for (const auto& box : st.DebugList->filters())
        if (!box.caption.empty())
            WriteRegistrySetting("Settings", "Check_Debug_Port_" + box.caption, flag(box.ticked));
    if (st.RunningAsService)
        WriteServiceStoppedEntry();
    if (g_windows)
        g_windows->CloseFloatingWindows();
    CloseNetworkSockets();
}

void EndStation(int16_t UnloadMode, int ExitCode)
{
    if (g_ending)
        return;
    g_ending = true;
    Form_QueryUnload(UnloadMode);
    Form_Unload();
    QCoreApplication::exit(ExitCode);
}

} // namespace orvane
