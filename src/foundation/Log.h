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

// What a system-log line records, named where the line is made; a line
// has no other way into the system log. A kind is one of the three below
// (it cannot be made otherwise, not even empty).
class LogKind {
public:
    // The station's own work and its alarms: written as they come.
    static const LogKind Station;
    // The record of what an operator did (a change applied at the login's
    // rights, a login accepted): written as they come, whatever floods the
    // log meanwhile; an operator is bounded by the rights of the login.
    static const LogKind Operator;
    // What someone outside can repeat at will (a refusal, a refused login, a
    // complaint about input, a connection come or gone): bounded with all
    // such lines (foundation/OutsideLines.h), by the source of the
    // innermost OutsideInput scope it is written in (none: the line's text
    // alone) and by its text.
    static const LogKind Outside;

    constexpr bool operator==(const LogKind&) const = default;

private:
    constexpr explicit LogKind(int Value) : m_value(Value) {}
    int m_value;
};
inline constexpr LogKind LogKind::Station{1};
inline constexpr LogKind LogKind::Operator{2};
inline constexpr LogKind LogKind::Outside{3};

// Category 5: a line of today's alarm day file (whatever the kind: an
// alarm's line is the station's record of it); any other category: a line
// of today's system log day file and rows in the system-log list, with
// every control character of Text written as a blank (platform/OneLine.h).
// The alarm day line comes from its template with the alarm's values
// already made one line (FormatAlarmLine) and is written as given.
void WriteLog(std::string_view Text, int16_t Category, LogKind Kind);

// Set where the station takes input from outside (a port's receive handler
// and turn, the poll of a server outside, a client's requests, a connection
// of the station network or the paging link, a mail, a drop file): it names
// the source (an address, or a port's name where the sender has none) that
// the Outside lines written while it lives, by whatever code, are bounded
// by. The station's and the operators' lines written meanwhile are written
// as they come.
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

// WriteLog with category 5, telling what became of the line: an alarm's day
// line that finds no room waits with its alarm (alarms/store/EventStore.h).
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

// Appends a day-file line (or lines) to Folder + Name, read-only between
// writes (the folder found in another spelling where it is missing as named).
AppendResult AppendDayFileLine(const std::string& Folder, const std::string& Name, std::string_view Line);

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
