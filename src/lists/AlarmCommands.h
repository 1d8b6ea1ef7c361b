#pragma once
// What an operator's commands do to the alarms of the two lists once any
// question has been answered: closing (acknowledging) the selected or all
// open alarms, archiving the selected closed ones, and the text of the
// selected rows for the clipboard. The main window asks the questions, keeps
// itself disabled meanwhile and refreshes its controls afterwards.
//
// Rows leave their list in runs of neighbouring rows, one removal per run,
// so a command on thousands of alarms stays quick; files, log lines and the
// order of the rows that arrive in the acknowledged list are those of closing
// the alarms one after the other.
//
// On a network client each command sends the changed alarms to the server
// and changes nothing here: the server sends every alarm back, and its rows
// move then (a change the server refuses is never shown as done). The first
// alarm that cannot be sent ends the command with one message to the
// operator; the count is that of the alarms sent.
#include <cstdint>
#include <string>

namespace orvane {

class AlarmListModel;

// Closes the alarms of the selected rows of the unacknowledged list, top to
// bottom: status 5, acknowledged time now (each its own), stored (a client
// sends it to its server), a new row at the end of the acknowledged list.
// A selected row whose alarm is no longer kept stays. Then the lists are
// renumbered, the last selected unacknowledged row and the status text are
// cleared and both lists are marked for repainting. Returns the number of
// alarms closed.
int CloseSelectedUnackedAlarms();

// Closes every alarm not yet closed, oldest first, and removes every row of
// the unacknowledged list; the numbers are left to the next timer tick.
int CloseAllAlarms();

// Archives the alarms of the selected rows of the acknowledged list: their
// archive line is written, their file deleted (a client sends each with
// status -1 to its server instead) and they leave the station. An alarm whose
// archive line cannot be written is kept, with its row, and a system-log line
// of category 1 names it. Returns the number of alarms archived.
int ArchiveSelectedAckedAlarms();

// The selected rows of a list, top to bottom: each row's cells from the
// first column to the last joined by the character Delimiter and ended by
// CR LF. Empty when no row is selected.
std::string SelectedRowsText(const AlarmListModel& List, int32_t Delimiter);

} // namespace orvane
