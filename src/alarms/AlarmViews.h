#pragma once
// What the alarm model asks of the main window's lists and of the start-up
// progress window. The list models (and, with a window, the widgets) fill
// this in; a station without them (tests, early start-up) uses the no-op
// base, whose answers keep the callers going: lists count as visible and
// empty, nothing is drawn.
//
// Reach the station's implementation through alarmViews(); install one with
// Station::AlarmListViews.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class cAlarm;
class cTranslate;
class cIDCode;

enum class AlarmList : int16_t {
    Unacked = 0,  // ListView_Unacked, statuses 0 to 4
    Acked = 1     // ListView_Acked, status 5
};

class AlarmViews {
public:
    virtual ~AlarmViews() = default;

    // Adds or updates the row of one alarm under the key "K" & m_FilePointer
    // (status 5 in the acknowledged list, 0 to 4 in the unacknowledged list,
    // -1 nowhere) and stores the row key in m_ListItem. item is the key of
    // the row to update, "" for a new row.
    virtual void ShowAlarmInList(std::string_view item, const std::shared_ptr<cAlarm>& alarm,
                                 bool showLast, bool useStoredItem);
    // Renumbers both lists when they have a number column.
    virtual void RenumberAlarmLists();

    virtual bool IsListVisible(AlarmList list) const;
    virtual void SetListVisible(AlarmList list, bool visible);
    virtual void ClearList(AlarmList list);
    virtual int32_t ListRowCount(AlarmList list) const;
    // Room for this many rows, when a fill of that many is about to come: the
    // list's table of keys is made that size once, not grown on the way.
    virtual void ReserveRows(AlarmList list, size_t rows);
    // Removes the row under rowKey ("K" & m_FilePointer) from a list; false
    // when the list has no such row.
    virtual bool RemoveAlarmRow(AlarmList list, std::string_view rowKey);
    // Scrolls the last row into view.
    virtual void ScrollLastRowIntoView(AlarmList list);
    // Clears the selected flag of the first row.
    virtual void DeselectFirstRow(AlarmList list);
    // Redraws the main window.
    virtual void RepaintMainWindow();
    // Empties the status text of the selected alarm (Text_AlarmInfo), the
    // station's copy and, with a window, the box on the screen.
    virtual void ClearAlarmInfoText();

    // The start-up progress window (StartupInfo): value 0 to 100.
    virtual int16_t StartupProgress() const;
    virtual void SetStartupProgress(int16_t value);

    // The list of ID codes of the selected translation (ListView_IDCodes).
    virtual void ClearIDCodeList();
    // Rewrites the object's row when translation is the one shown.
    virtual void RefreshIDCodeListRow(const std::shared_ptr<cTranslate>& translation,
                                      const std::shared_ptr<cIDCode>& idCode);
    // The node-click handling of the translation tree for the node at row
    // path (fills the ID-code, type-code and data-code lists).
    virtual void TranslationNodeClick(const std::string& fullPath);
    // Node images by alive-test state, when that view is switched on (the
    // translation tree model's images).
    virtual void UpdateTranslationTreeIcons();

private:
    int16_t m_progress = 0;
};

// The current station's views; the no-op base when none is installed.
AlarmViews& alarmViews();

} // namespace orvane
