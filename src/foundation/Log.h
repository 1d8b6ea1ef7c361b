#pragma once
// The system log and the alarm day files. Every WriteLog call appends one
// line to today's day file and, for the system log, shows the text in the
// system-log list (spread over rows of the list's width).
#include "platform/files/AppendWholeLines.h"
#include "platform/OleDate.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Categories of WriteLog.
constexpr int16_t LogStop = 0;
constexpr int16_t LogFailure = 1;
constexpr int16_t LogNormal = 2;
constexpr int16_t LogWarning = 3;
constexpr int16_t LogAlarmDayFile = 5;

// Category 5: a line of today's alarm day file; any other category: a line
// of today's system log day file and rows in the system-log list, with every
// control character of Text written as a blank (platform/OneLine.h). The
// alarm day line comes from its template with the alarm's values already
// made one line (FormatAlarmLine) and is written as given.
//
// Within an OutsideInput scope (and outside a StationWork one), a line of the
// system log is one that input from outside caused, and is bounded with all
// such lines (foundation/OutsideLines.h): by the scope's source and the
// line's text.
void WriteLog(std::string_view Text, int16_t Category);
// WriteLog past that bound: for the bound's own lines.
void WriteLogUnbounded(std::string_view Text, int16_t Category);

// Set where the station takes input from outside (a port's receive handler
// and turn, a client's requests, a connection of the station network or the
// paging link, a mail, an HTTP answer, a drop file): every system-log line
// written while it lives, by whatever code, is bounded as caused by Source
// (an address, or a port's name where the sender has none).
class OutsideInput {
public:
    explicit OutsideInput(std::string Source);
    ~OutsideInput();
    OutsideInput(const OutsideInput&) = delete;
    OutsideInput& operator=(const OutsideInput&) = delete;
    const std::string& Source() const { return m_source; }

private:
    std::string m_source;
    const OutsideInput* m_outer;
};

// Set where the station does its own work within the handling of outside
// input (an alarm the input brought, with all it sets off): its lines are
// written as they come.
class StationWork {
public:
    StationWork();
    ~StationWork();
    StationWork(const StationWork&) = delete;
    StationWork& operator=(const StationWork&) = delete;

private:
    const OutsideInput* m_outer;
};
// WriteLog with category 5, telling what became of the line: an alarm's day
// line that finds no room waits with its alarm (alarms/EventStore.h).
AppendResult WriteAlarmDayLine(std::string_view Text);

// How much of a text from outside a log line quotes.
constexpr size_t LogQuoteLimit = 200;

// The text with every control character replaced by "?", for a log line
// that quotes what came from outside (a client, a telegram, a file name):
// a CR or LF in it cannot start a line of its own. A longer text is cut
// after MaxChars characters and marked with its full length, so that
// nobody outside can make the log grow by what they send.
std::string LogSafe(std::string_view Text, size_t MaxChars = LogQuoteLimit);

// Fills the system-log list from today's system log day file.
void LoadTodaysLogIntoList();

// Deletes the day files in Folder ("…/LogFiles/") with Extension (".LOG",
// in capitals) that are older than LogFileSavePeriod days.
void PurgeOldLogFiles(const std::string& Folder, std::string_view Extension);

// One day-file line with its CR LF: category;YY-MM-DD;HH:NN:SS ;text.
std::string FormatDayFileLine(int16_t Category, VbDate When, std::string_view Text);

// The pieces of a log text, one per list row, for CharsPerRow characters
// per row (at least 20 are used).
std::vector<std::string> SpreadLogText(std::string_view Text, int CharsPerRow);

// Characters per row of the system-log list: 80 when the main window is
// minimized, otherwise (window width − date column − time column) divided by
// the width of one character, less 5, rounded; never below 20.
int SysLogCharsPerRow(bool MainWindowMinimized, double WindowWidth, double DateColumnWidth,
                      double TimeColumnWidth, double CharWidth);

} // namespace orvane
