#pragma once
// Printing one of the two alarm lists as plain text lines on the station's
// printer (alarms/presentation/PagePrinter.h): a title in double size, a bold line of
// column captions, then one line per alarm in the order the list shows, each
// made from the settings template DumpPrinterFormat. Pages are laid out here:
// every page after the first starts with the top margin and the caption line.
//
// The printer, its orientation and its font come from the [General] keys
// Printer.DeviceName, Printer.Orientation and Printer.Font* of the station's
// own settings file, read at every printout; the printer that was current
// before is current again afterwards.
#include "platform/OleDate.h"

#include <string>

namespace orvane {

class AlarmListModel;

// Prints the rows of List (all of them, or only the selected ones), with
// UsePeriod only those whose alarm arrived from PeriodFrom to PeriodTo (both
// included). Title heads the printout, followed by today's date and time, or
// by the period. A printout that cannot be made (no printer, a print error)
// is reported by one system-log line of category 1; nothing else reports.
void PrintAlarmList(const std::string& Title, AlarmListModel* List, bool SelectedOnly, bool UsePeriod,
                    VbDate PeriodFrom, VbDate PeriodTo);

} // namespace orvane
