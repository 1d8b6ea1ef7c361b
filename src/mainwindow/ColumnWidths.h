#pragma once
// Column widths of the list views, kept in the station's own settings file:
// a section named like the list control, keys "Column1" upward, twips.
#include <string>

class QTreeView;

namespace orvane {

// Every column n (1-based) gets the width of key "Column<n>" (default 200
// twips), at least minTwips. A list whose keys count from 0 (the data-code
// list) passes firstKey 0.
void RestoreColumnWidths(QTreeView* list, const std::string& section, double minTwips, int firstKey = 1);

// The alarm lists: the fixed first column is 18 pixels wide; configured
// column n gets key "Column<n>" (default 200 twips), not raised to a minimum.
void SetAlarmListColumnWidths(QTreeView* list, const std::string& section);

// Writes every column's width. An alarm list (alarmList) leaves its fixed
// first column out: column n + 1 is written as "Column<n>". The value is a
// number of twips with a leading blank (the form the station has always
// written; read back by its numeric value).
void SaveColumnWidths(QTreeView* list, const std::string& section, bool alarmList, int firstKey = 1);

// Widens every column narrower than minTwips to exactly minTwips.
void EnforceMinColumnWidth(QTreeView* list, double minTwips);

// Every column from the second on narrower than floorTwips gets floorTwips.
void ApplyColumnFloor(QTreeView* list, double floorTwips);

} // namespace orvane
