#pragma once
// Where the system log and the traffic trace show their rows: the
// system-log list and the debug list of the main window. The list models
// (lists/LogLists.h) implement these two and InstallLogLists gives a
// station its lists; a station without them keeps its log and its trace in
// their files only.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// The system-log list as WriteLog fills it: three columns (date, time,
// text) and the category as the row's icon.
class SystemLogView {
public:
    virtual ~SystemLogView() = default;

    // Characters of the text column per row.
    virtual int charactersPerRow() const = 0;
    // Adds a row at the end and returns its position (0-based).
    virtual int addRow(const std::string& date, int16_t category, const std::string& time,
                       const std::string& text) = 0;
    virtual void clear() = 0;
    // Removes the first rows until at most maxRows are left.
    virtual void trimTo(int32_t maxRows) = 0;
    // Asks the views to bring a row into view, and to repaint.
    virtual void requestScrollTo(int row) = 0;
    virtual void requestRepaint() = 0;
};

// The debug list as DebugTrace fills it, with the state of the debug panel
// that decides what goes in: the 20 port filter boxes, the hexadecimal and
// follow-last-row check boxes, and the row counter that numbers the rows for
// the whole run.
class DebugView {
public:
    static constexpr int FilterCount = 20;
    struct PortFilter {
        std::string caption;  // empty = box not in use
        bool ticked = false;
    };

    virtual ~DebugView() = default;

    virtual void addRow(const std::string& text) = 0;
    virtual int count() const = 0;
    // Removes the first rows until at most maxRows are left.
    virtual void trimTo(int32_t maxRows) = 0;
    // Asks the views to select the last row.
    virtual void requestSelectLastRow() = 0;

    // The panel's filter boxes (Check_Debug_Port 0..19).
    std::array<PortFilter, FilterCount>& filters() { return m_filters; }
    const std::array<PortFilter, FilterCount>& filters() const { return m_filters; }
    // True when a ticked box's caption equals portName ignoring case.
    bool isPortShown(std::string_view portName) const;

    // Check_Debug_HexCode and Check_Debug_ShowLastRow of the panel in use.
    bool hexCode = false;
    bool showLastRow = false;

    // Characters across the list; the window measures it (list width divided
    // by the width of one digit); a station without a window keeps 100.
    int charactersAcross = 100;

    // The row number of the next row, 0 to 9999, one counter for the run.
    int nextRowNumber()
    {
        const int n = m_rowNumber;
        m_rowNumber = (m_rowNumber + 1) % 10000;
        return n;
    }
    void setRowNumberForTests(int n) { m_rowNumber = n; }

private:
    std::array<PortFilter, FilterCount> m_filters{};
    int m_rowNumber = 0;
};

} // namespace orvane
