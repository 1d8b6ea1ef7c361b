#include "alarms/AlarmViews.h"

#include "foundation/Station.h"

namespace orvane {

void AlarmViews::ShowAlarmInList(std::string_view, const std::shared_ptr<cAlarm>&, bool, bool) {}
void AlarmViews::RenumberAlarmLists() {}
bool AlarmViews::IsListVisible(AlarmList) const { return true; }
void AlarmViews::SetListVisible(AlarmList, bool) {}
void AlarmViews::ClearList(AlarmList) {}
void AlarmViews::ReserveRows(AlarmList, size_t) {}
int32_t AlarmViews::ListRowCount(AlarmList) const { return 0; }
bool AlarmViews::RemoveAlarmRow(AlarmList, std::string_view) { return false; }
void AlarmViews::ScrollLastRowIntoView(AlarmList) {}
void AlarmViews::DeselectFirstRow(AlarmList) {}
void AlarmViews::RepaintMainWindow() {}
void AlarmViews::ClearAlarmInfoText()
{
    // Does nothing when there is no current station.
    if (Station* s = Station::current())
        s->Text_AlarmInfo.clear();
}
int16_t AlarmViews::StartupProgress() const { return m_progress; }
// Kept without clamping; StartupProgress() gives back the last value set, 0 before the first.
void AlarmViews::SetStartupProgress(int16_t value) { m_progress = value; }
void AlarmViews::ClearIDCodeList() {}
void AlarmViews::RefreshIDCodeListRow(const std::shared_ptr<cTranslate>&, const std::shared_ptr<cIDCode>&) {}
void AlarmViews::TranslationNodeClick(const std::string&) {}
void AlarmViews::UpdateTranslationTreeIcons() {}

AlarmViews& alarmViews()
{
    Station& s = station();
    // The base object is made on first use and stays in the station, so its progress value lasts
    // between calls.
    if (!s.AlarmListViews)
        s.AlarmListViews = std::make_shared<AlarmViews>();
    return *s.AlarmListViews;
}

} // namespace orvane
