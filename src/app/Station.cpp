/*
 * Wires a station to functions of the upper layers and gives tests a temporary current station. A
 * scope installs the hooks before it makes its station current and hands back the previous one at
 * its end, so nested scopes must end innermost first.
 */
#include "app/Station.h"

#include "alarms/intake/ResetMatching.h"
#include "alarms/store/AlarmLogLine.h"
#include "alarms/store/HeldEventPresenter.h"
#include "app/AlarmLogFile.h"
#include "app/MainLoop.h"
#include "lists/AlarmListPrint.h"
#include "lists/AlarmListViews.h"
#include "lists/LogLists.h"
#include "platform/files/SecretFiles.h"

namespace orvane {

void NameStationSecretFiles() { SetSecretFileNames({"Users.INI", "FullDisk.reserve"}); }

void InstallStationHooks(Station& station)
{
    InstallLogLists(station);
    NameStationSecretFiles();
    SetAlarmLogLineWriter(AppendToAlarmLogFile);
    SetAlarmLogLineFile(AlarmLogLineFileNow);
    SetHeldResetEventPresenter(PresentResetEventHeldBeforeStop);
    // The day timer's printout of the previous day, also on a station without
    // windows, where it reports that there is no printer.
    if (!station.MainLoop)
        station.MainLoop = std::make_shared<MainLoopState>();
    // The list is looked up by index at each call, not here; the day timer passes 0 or 1 and
    // yesterday from midnight to 23:59:59.
    station.MainLoop->PrintAlarmList = [](int listIndex, const std::string& title, VbDate from, VbDate to) {
        PrintAlarmList(title, AlarmListOf(listIndex), false, true, from, to);
    };
}

ScopedStation::ScopedStation(const std::string& dataPath, const std::string& programPath)
    : m_station(std::make_unique<Station>(dataPath, programPath)), m_previous(Station::current())
{
    InstallStationHooks(*m_station);
    Station::setCurrent(m_station.get());
}

ScopedStation::~ScopedStation()
{
    // Switched back before the station is destroyed, so the current pointer is not left on a dead
    // object.
    Station::setCurrent(m_previous);
    m_station.reset();
}

} // namespace orvane
