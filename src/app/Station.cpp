#include "app/Station.h"

#include "alarms/AlarmLogLine.h"
#include "app/AlarmLogFile.h"
#include "mainwindow/models/LogLists.h"

namespace orvane {

void InstallStationHooks(Station& station)
{
    InstallLogLists(station);
    SetAlarmLogLineWriter(AppendToAlarmLogFile);
}

ScopedStation::ScopedStation(const std::string& dataPath, const std::string& programPath)
    : m_station(std::make_unique<Station>(dataPath, programPath)), m_previous(Station::current())
{
    InstallStationHooks(*m_station);
    Station::setCurrent(m_station.get());
}

ScopedStation::~ScopedStation()
{
    Station::setCurrent(m_previous);
    m_station.reset();
}

} // namespace orvane
