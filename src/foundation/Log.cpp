/*
 * Writes the day files of alarms and system log, and shows log lines in the log view. WriteLog
 * sorts its lines three ways: alarm lines go straight to their day file, outside lines to
 * outsideLines() under the source of the innermost OutsideInput, and the others to the view, if
 * there is one, and the log file. FormatDayFileLine sets the form of a stored line, which
 * LoadTodaysLogIntoList takes apart again. PurgeOldLogFiles removes day files by the date in their
 * names and logs each outcome through WriteLog.
 */
#include "foundation/Log.h"

#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/LogViews.h"
#include "foundation/OutsideLines.h"
#include "foundation/Station.h"
#include "foundation/WaitingLogLines.h"
#include "platform/Cp1252.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/FileEntries.h"
#include "platform/files/FolderNotices.h"
#include "platform/files/OpenFileAppends.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/OneLine.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <cerrno>
#include <cmath>

namespace orvane {

namespace {

// The outside input being handled now, innermost first.
thread_local const OutsideInput* t_outsideInput = nullptr;

bool isDigits(std::string_view s)
{
    // An empty text must not pass, as std::stoi throws when it finds no digits.
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

AppendResult AppendDayFileLine(const std::string& Folder, const std::string& Name, std::string_view Line)
{
    // What the system told of changed names is read once for the line.
    const FolderNoticesOnce notices(FolderNoticesOnce::Reads::WithOuter);
    // Written by the path: a line is the station's only while the path
    // leads to the folder it holds.
    if (const Station* st = Station::current(); st && st->DataFolderGone())
        return AppendResult::Failed;
    // The folder is tried as spelled first; the look-up that ignores case is made only after a
    // failure.
    const AppendResult result = AppendToReadOnlyFile(Folder + Name, Line);
    if (result != AppendResult::Failed)
        return result;
    // The stored data folder may spell the day-file folder in another case.
    const std::string found = FindPathNoCase(Folder);
    if (found == Folder)
        return result;
    return AppendToReadOnlyFile(found + Name, Line);
}

// Category, date, time and text are fields 0 to 3, the order LoadTodaysLogIntoList reads back; a
// change here has to be made there as well.
std::string FormatDayFileLine(int16_t Category, VbDate When, std::string_view Text)
{
    std::string line = Str(Category);
    line += ';';
    line += FormatVbDate(When, "YY-MM-DD");
    line += ';';
    // NN stands for minutes, as MM means months in these formats.
    line += FormatVbDate(When, "HH:NN:SS ");
    line += ';';
    line += Text;
    line += "\r\n";
    return line;
}

std::vector<std::string> SpreadLogText(std::string_view Text, int CharsPerRow)
{
    // The minimum of 20 keeps c - 11 below from wrapping round.
    const size_t c = size_t(CharsPerRow < 20 ? 20 : CharsPerRow);
    std::vector<std::string> rows;
    std::string_view rest = Text;
    // An empty text still gives one row, which lets WriteLog use rows.front() without a check.
    if (rest.empty()) {
        rows.emplace_back();
        return rows;
    }
    while (!rest.empty()) {
        // First space at or after position C - 10 (1-based), unless beyond
        // C + 10. Only that window is searched: a long text without spaces
        // must cost each row its own width, not the rest of the text.
        size_t p = rest.substr(0, c + 10).find(' ', c - 11);
        // With 80 characters a row, the window covers indexes 69 to 89. A space at 72 ends the row
        // behind it, at 73; without a space the row is cut at 80.
        if (p == std::string_view::npos)
            p = c;
        else
            p = p + 1;
        const std::string_view head = rest.substr(0, std::min(p, rest.size()));
        rows.emplace_back(TrimSpacesView(head));
        // Trimmed again, so the next row does not begin with blanks and trailing spaces make no
        // row of their own.
        rest = TrimSpacesView(p >= rest.size() ? std::string_view() : rest.substr(p));
    }
    return rows;
}

int SysLogCharsPerRow(bool MainWindowMinimized, double WindowWidth, double DateColumnWidth,
                      double TimeColumnWidth, double CharWidth)
{
    if (MainWindowMinimized)
        return 80;
    // Written as a negation so that a NaN width is caught here along with zero and negative ones.
    if (!(CharWidth > 0))
        return 20;
    // A window of 800 with columns of 80 and 70 and characters 8 wide gives 650 / 8 - 5 = 76.25,
    // so 76 characters.
    const double raw = (WindowWidth - DateColumnWidth - TimeColumnWidth) / CharWidth - 5;
    const int c = CInt(raw);
    return c < 20 ? 20 : c;
}

AppendResult WriteAlarmDayLine(std::string_view Text)
{
    const VbDate now = Now();
    return AppendDayFileLine(station().AlarmFilesFolder(), FormatVbDate(now, "YYYY-MM-DD") + ".ALM",
                             FormatDayFileLine(LogAlarmDayFile, now, Text));
}

// Each object remembers the one it covers and the destructor puts that back. They therefore have
// to end in reverse order, on the thread that made them, as local objects do.
OutsideInput::OutsideInput(std::string Source) : m_source(std::move(Source)), m_outer(t_outsideInput)
{
    t_outsideInput = this;
}

OutsideInput::~OutsideInput() { t_outsideInput = m_outer; }

void WriteLog(std::string_view Text, int16_t Category, LogKind Kind)
{
    Station& st = station();
    const VbDate now = Now();
    const std::string day = FormatVbDate(now, "YYYY-MM-DD");

    if (Category == LogAlarmDayFile) {
        AppendDayFileLine(st.AlarmFilesFolder(), day + ".ALM", FormatDayFileLine(Category, now, Text));
        return;
    }

    // A text quoted from outside (a telegram's code, a client's name) must
    // not end the line or start one of its own.
    const std::string text = OneLineText(Text);

    if (Kind == LogKind::Outside) {
        outsideLines().Write(t_outsideInput ? t_outsideInput->Source() : std::string(), std::string(), text, text,
                             Category);
        return;
    }

    // Without a view the line still goes to the file.
    SystemLogView* list = st.SysLogView.get();
    if (list) {
        const std::vector<std::string> rows = SpreadLogText(text, list->charactersPerRow());
        int last = list->addRow(FormatVbDate(now, "YY-MM-DD"), Category, FormatVbDate(now, "HH:NN:SS"), rows.front());
        // Only the first row carries date, category and time; the rows that continue the text
        // leave them blank.
        for (size_t i = 1; i < rows.size(); ++i)
            last = list->addRow({}, 0, {}, rows[i]);
        list->requestScrollTo(last);
    }

    // A line that finds no room on the disk waits for it, and so do the
    // lines after it.
    AppendSystemLogLine(st.LogFilesFolder(), day + ".LOG", FormatDayFileLine(Category, now, text));

    if (list) {
        list->trimTo(st.LogViewSize);
        if (st.FloatingSysLogWindow)
            list->requestRepaint();
    }
}

// Cuts first and then replaces control characters, so only the kept part is walked. The note gives
// the full length: 12 characters cut at 5 end in "... (12 characters)".
std::string LogSafe(std::string_view Text, size_t MaxChars)
{
    std::string out(Text.substr(0, MaxChars));
    for (char& c : out)
        if (IsControlCharacter(c))
            c = '?';
    if (Text.size() > MaxChars)
        out += "... (" + std::to_string(Text.size()) + " characters)";
    return out;
}

void LoadTodaysLogIntoList()
{
    Station& st = station();
    const std::string path = st.LogFilesFolder() + FormatVbDate(Now(), "YYYY-MM-DD") + ".LOG";
    std::string bytes;
    // The file is read before the list is cleared, so a missing or unreadable file leaves the rows
    // shown as they are.
    if (!st.SysLogView || !FileExists(path) || !ReadWholeFile(path, bytes))
        return;
    SystemLogView& list = *st.SysLogView;
    list.clear();
    int last = -1;
    // The file has the category first, while a row wants the date first. A stored line becomes one
    // row here and is not spread.
    for (const std::string& line : SplitLines(bytes))
        last = list.addRow(GetField(line, 1, ";"), CInt(Val(GetField(line, 0, ";"))), GetField(line, 2, ";"),
                           GetField(line, 3, ";"));
    if (last >= 0)
        list.requestScrollTo(last);
    list.trimTo(st.LogViewSize);
    list.requestRepaint();
}

void PurgeOldLogFiles(const std::string& Folder, std::string_view Extension)
{
    Station& st = station();
    // A negative period keeps every file.
    if (st.LogFileSavePeriod < 0)
        return;
    const std::string ext = toUpperCp1252(Extension);
    const VbDate now = Now();
    for (const std::string& name : ListFiles(Folder, "*" + std::string(Extension))) {
        const std::string upper = toUpperCp1252(name);
        const size_t at = upper.find(ext);
        if (at == std::string::npos)
            continue;
        const std::string stem = upper.substr(0, at);
        // Only names with digits where year, month and day belong go on, so other files with this
        // extension are left alone and std::stoi below gets nothing but digits.
        if (stem.size() != 10 || !isDigits(std::string_view(stem).substr(0, 4)) ||
            !isDigits(std::string_view(stem).substr(5, 2)) || !isDigits(std::string_view(stem).substr(8, 2)))
            continue;
        const VbDate day = DateSerial(std::stoi(stem.substr(0, 4)), std::stoi(stem.substr(5, 2)),
                                      std::stoi(stem.substr(8, 2)));
        // now includes the time of day, so the difference has a fraction, which CLng turns into
        // whole days.
        const int32_t age = CLng(now - day);
        // With a period of 30 a file aged 30 stays and one aged 31 goes.
        if (age <= st.LogFileSavePeriod)
            continue;
        const std::string path = Folder + name;
        // Day files may be read-only, and the mark is lifted before the delete so that it does not
        // stand in the way.
        SetReadOnly(path, false);
        const std::string shown = Folder + stem + std::string(Extension);
        if (DeleteFile(path))
            WriteLog(GetLanguageText(1045) + " (" + shown + ")", LogNormal, LogKind::Station);
        else
            WriteLog("Could not delete old day file (" + shown + ")", LogFailure, LogKind::Station);
    }
}

} // namespace orvane
