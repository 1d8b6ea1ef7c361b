#pragma once
// The two alarm lists of the main window, ListView_Unacked and
// ListView_Acked, behind the alarm model's view interface: rows created and
// refreshed from alarms, looked up by key, numbered, sorted, and the column
// set-up from the settings. The widget layer views the two models and may
// derive from AlarmListViews for the window parts of the interface.
#include "alarms/AlarmViews.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class AlarmListModel;
class Station;
class cAlarm;

class AlarmListViews : public AlarmViews {
public:
    void ShowAlarmInList(std::string_view item, const std::shared_ptr<cAlarm>& alarm,
                         bool showLast, bool useStoredItem) override;
    void RenumberAlarmLists() override;
    bool IsListVisible(AlarmList list) const override;
    void SetListVisible(AlarmList list, bool visible) override;
    void ClearList(AlarmList list) override;
    int32_t ListRowCount(AlarmList list) const override;
    void ReserveRows(AlarmList list, size_t rows) override;
    bool RemoveAlarmRow(AlarmList list, std::string_view rowKey) override;
    void ScrollLastRowIntoView(AlarmList list) override;
    void DeselectFirstRow(AlarmList list) override;
    void UpdateTranslationTreeIcons() override;
    // The translation panel's lists (lists/TranslationLists.h).
    void ClearIDCodeList() override;
    void RefreshIDCodeListRow(const std::shared_ptr<cTranslate>& translation,
                              const std::shared_ptr<cIDCode>& idCode) override;
    // Without a window: the lists are filled for the node (no menu opens).
    void TranslationNodeClick(const std::string& fullPath) override;

private:
    bool m_visible[2] = {true, true};
};

// Creates the station's two list models (when missing) and installs an
// AlarmListViews as its AlarmListViews unless one is installed already.
void InstallAlarmListViews(Station& station);

// The list model of a list index (0 unacknowledged, 1 acknowledged); none
// before InstallAlarmListViews.
AlarmListModel* AlarmListOf(int listIndex);

// Row key of an alarm: "K" & m_FilePointer.
std::string AlarmRowKey(const cAlarm& alarm);

// Icon number (1..10) of a row by status and repeat flag.
int AlarmRowIcon(int16_t status, bool repeated);

// Text of one cell of column kind `kind` for the alarm (the NUMBER column
// excepted, whose text the list computes from the row's position).
std::string AlarmCellText(const cAlarm& alarm, int kind);
// The moment a date or time cell of that kind shows (an OLE date; 0 for an
// unset time and for every other kind).
double AlarmCellMoment(const cAlarm& alarm, int kind);

// Gives both lists the station's colour rule (AlarmColorBehaviour with the
// ColorState colours and each list's priority column) and the cell tooltips
// (ViewAlarmToolTip).
void ApplyAlarmListLook(Station& station);

// Builds the configured columns of one list from key "Columns" of `section`
// in the local main settings file: captions from the language texts,
// ColumnKinds, the priority column and HasNumberColumn.
void SetupAlarmListColumns(AlarmListModel& list, std::string_view section);

// The alarm whose m_FilePointer is the number after the key's first
// character; the first in collection order, none when absent.
std::shared_ptr<cAlarm> GetAlarmByKey(std::string_view key);

// Renumbers one list's NUMBER column.
void RenumberListView(AlarmListModel& list, int listIndex);

// The column-header click: column 1 is the fixed first column, column n + 1
// configured column n. Ascending, descending, unsorted in turn; the fixed
// column and NUMBER columns do nothing.
void SortListViewByColumn(AlarmListModel& list, int column);

// Status text of a row (Text_AlarmInfo) when ViewAlarmStatusBar is on.
void ShowAlarmInfoText(AlarmListModel& list, std::string_view rowKey);

} // namespace orvane
