#pragma once
// One alarm list (ListView_Unacked or ListView_Acked) as an item model.
//
// Column 0 is the fixed first column (the row icon and, when statuses are
// shown as numbers, the row's own text); column c + 1 is configured column c,
// whose field kind is ColumnKinds[c]. Rows are keyed "K" & file number and
// found through a hash index; a key is unique within one list, so the index
// gives the same row a scan from the top would.
//
// Cells hold the text written when the row was last shown, as a list row
// does: a field that changes later shows its new value only when the row is
// shown again. The NUMBER column is the exception: it is the row's present
// position, computed when asked, so appending a row renumbers nothing and a
// removal only touches the rows below it.
//
// Row colours and the row icon's picture are roles of the model (colour
// states of the list's colour rule), so the views only paint what data()
// answers.
#include "lists/RowBlocks.h"
#include "platform/SteppedHashMap.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QStringList>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

// Field kinds of the alarm list columns, in the order of the alarm template
// fields.
enum AlarmColumnKind : int16_t {
    KindSTATUS = 0, KindREPEATED, KindDATE, KindTIME, KindACKDATE, KindACKTIME,
    KindPROTOCOLTYPE, KindPRIO, KindIDCODE, KindTYPECODE, KindALARMCODE,
    KindALARMCODETOSTORE, KindEXTRATEXT, KindTRPRIO, KindTRTYPECODE, KindTRIDCODE,
    KindTRMAPNAME, KindTRFILE, KindRSTTYPECODE, KindFILEPOINTER, KindSIASTATUS,
    KindSIAADDRESS, KindSIAMODIFIER, KindUSER, KindSENTTONIMBUS, KindARRIVEDDATE,
    KindARRIVEDTIME, KindSMALLCOMMENT, KindORIGINATOR, KindNUMBER, KindPORTDESCRIPTION,
    KindOBJECTCOMMENTS, KindCUSTOMER, KindLINECARDNUMBER, KindOBJECTSPECIFICTYPECODE,
    KindALARMID, KindDATETIME, KindACKDATETIME, KindRSTIDCODE, KindOBJECTINFORMATION,
    KindRAWALARMCODE, KindNIMBUSSTATUS, KindURL
};
constexpr int AlarmColumnKindCount = 43;
// Room for configured columns per list.
constexpr int MaxAlarmListColumns = 41;

// Field name of a kind ("STATUS" .. "URL"); "" outside 0..42.
std::string_view AlarmColumnKindName(int kind);
// Kind of a field name given in capitals; -1 when it is not a field name.
int AlarmColumnKindOf(std::string_view upperName);
// True for the kinds whose cells show a moment (a date, a time or both):
// such a column sorts by the moment, since a regional date such as
// dd.MM.yyyy sorts wrongly as text.
bool IsMomentKind(int kind);

// Colour rules of the alarm lists (AlarmColorBehaviour).
enum AlarmColourRule : int16_t {
    ColourRuleNone = 0,      // the list's own colours
    ColourRuleByIcon = 1,    // state = icon number - 1
    ColourRuleByPrio = 2,    // state = the priority in the priority column
    ColourRuleAlternate = 3  // state 8 for rows 0, 2, 4 ..., 9 for rows 1, 3, 5 ...
};

class AlarmListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles {
        KeyRole = Qt::UserRole + 1,   // the row key as text
        IconRole,                     // icon number 1..10, 0 = none
        SelectedRole                  // the row's selected flag
    };
    enum class SortOrder { None, Ascending, Descending };

    // listIndex 0 = unacknowledged alarms, 1 = acknowledged alarms.
    explicit AlarmListModel(int listIndex, QObject* parent = nullptr);
    ~AlarmListModel() override;

    int listIndex() const { return m_listIndex; }

    // ---- columns --------------------------------------------------------
    // Replaces the configured columns (kinds and captions of equal length);
    // removes every row.
    void setColumns(std::vector<int16_t> kinds, std::vector<std::string> captions);
    const std::vector<int16_t>& columnKinds() const { return m_kinds; }
    int configuredColumnCount() const { return static_cast<int>(m_kinds.size()); }
    // First configured column of kind NUMBER, -1 when none.
    int numberColumn() const { return m_numberColumn; }

    // Digits the NUMBER column is filled to with "0".
    void setWidthForNumber(int width);
    int widthForNumber() const { return m_widthForNumber; }

    // ---- rows -----------------------------------------------------------
    // Room in the look-up of rows for this many, before many come at once.
    // Only ever grows: a look-up made smaller would grow again.
    void Reserve(size_t rows) { m_index.reserve(rows); }
    int rows() const { return static_cast<int>(m_rows.size()); }
    // Position (0-based) of the row with this key, -1 when none.
    int findRow(std::string_view key) const;
    // The rows whose cached places were written since the list was made:
    // what finding rows after rows moved cost (tests and benchmarks read it).
    int64_t placesWritten() const { return m_rows.placesWritten(); }
    // The rows moved since the list was made to make room or close a gap.
    int64_t rowsMoved() const { return m_rows.rowsMoved(); }
    bool hasRow(std::string_view key) const { return m_index.contains(std::string(key)); }
    // Adds a row with this key and content (at the end, or at its sorted
    // place while the list is sorted) and returns its position; when the key
    // exists already, nothing is added and the existing row's position is
    // returned.
    // moments holds, per configured column, the moment (an OLE date) that a
    // date or time cell shows; missing entries are 0.
    int addRow(const std::string& key, const std::string& text = {}, int icon = 0,
               std::vector<std::string> cells = {}, std::vector<double> moments = {});
    // True when the last addRow found the key already present.
    bool lastAddFoundExisting() const { return m_lastAddExisting; }
    // Removes the row with this key; false when there is none.
    bool removeRowByKey(std::string_view key);
    void removeRowAt(int row);
    // Removes the rows at these positions (any order, duplicates ignored),
    // each run of neighbouring rows in one step, from the bottom up.
    void removeRowsAt(std::vector<int> rows);
    void removeAllRows();

    std::string key(int row) const;
    std::string text(int row) const;
    void setText(int row, const std::string& text);
    int icon(int row) const;
    void setIcon(int row, int icon);
    // Text of configured column c (0-based); NUMBER gives the position.
    std::string cell(int row, int column) const;
    // Writes the cell only when the text differs; true when it changed.
    bool setCell(int row, int column, const std::string& text);
    // Cell of the first configured column of that kind; "" when none.
    std::string cellOfKind(int row, int kind) const;
    // The moment shown by a date or time cell of configured column c.
    double moment(int row, int column) const;
    void setMoment(int row, int column, double moment);

    // The rows' selected flags (the widget mirrors them in its selection).
    bool isSelected(int row) const;
    void setSelected(int row, bool selected);
    void clearSelection();
    int selectedCount() const;
    // Positions of the selected rows, top to bottom.
    std::vector<int> selectedRows() const;

    // Asks the view to bring a row into view.
    void scrollToRow(int row);

    // ---- numbering and sorting -------------------------------------------
    // Text of position (1-based) in the NUMBER column.
    std::string numberText(int position) const;
    // Tells the views which NUMBER cells changed since the last call; free
    // when nothing but rows at the end were added.
    void renumber();
    // Sorts by column (0 = the row's own text, n = configured column n - 1)
    // comparing cell texts as text, ignoring case; None keeps the present
    // order. While sorted, new rows go to their place in the order.
    void setSort(int column, SortOrder order);
    int sortColumn() const { return m_sortColumn; }
    SortOrder sortOrder() const { return m_sortOrder; }

    // ---- look ------------------------------------------------------------
    // The colour rule and the colours of the states 0..9 (0xRRGGBB).
    // prioColumn is the priority column's sub-item (model column; 0 = the
    // row's own text), used by ColourRuleByPrio. One dataChanged over every
    // row tells the views.
    void setColourRule(int rule, int prioColumn, const std::array<uint32_t, 10>& fore,
                       const std::array<uint32_t, 10>& back);
    int colourRule() const { return m_colourRule; }
    // The colour state (0..9) of a row by the rule; -1 keeps the list's own
    // colours (no rule, no icon, a priority outside 0..9).
    int colourState(int row) const;
    // Pictures of the row icons: icon n (1..10) shows pictures[n - 1].
    void setIconPictures(std::vector<QIcon> pictures);
    // Cell texts as their own tooltips (the full text of a cut-off cell).
    void setCellToolTips(bool on) { m_cellToolTips = on; }

    // ---- QAbstractItemModel -------------------------------------------------
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void scrollToRowRequested(int row);

private:
    struct Row {
        std::string key;
        std::string text;
        int icon = 0;
        bool selected = false;
        std::vector<std::string> cells;
        std::vector<double> moments;
        mutable RowPlace place;
    };
    Row& rowAt(int row) const { return m_rows.at(static_cast<size_t>(row)); }
    int positionOf(const Row& row) const { return static_cast<int>(m_rows.positionOf(row)); }
    int sortedInsertPosition(const Row& row) const;
    std::string sortText(const Row& row) const;
    // Negative, 0 or positive as a sorts before, with or after b by the
    // sort column (ascending).
    int compareRows(const Row& a, const Row& b) const;
    bool sortByMoment() const;
    void rowLookChanged(int row);

    int m_listIndex;
    std::vector<int16_t> m_kinds;
    std::vector<std::string> m_captions;
    int m_numberColumn = -1;
    int m_widthForNumber = 4;
    // In blocks: removing a row moves only the rows of its block behind it,
    // wherever it stands in a list of any length.
    RowBlocks<Row> m_rows;
    // Grows in steps: no row pays for rebuilding the look-up of all others.
    SteppedHashMap<std::string, Row*> m_index;
    // First row whose NUMBER cell the views have not been told about.
    int m_numbersDirtyFrom = INT_MAX;
    int m_sortColumn = 0;
    SortOrder m_sortOrder = SortOrder::None;
    bool m_lastAddExisting = false;
    int m_colourRule = ColourRuleNone;
    int m_prioColumn = -1;
    std::array<QColor, 10> m_fore;
    std::array<QColor, 10> m_back;
    std::vector<QIcon> m_pictures;
    bool m_cellToolTips = false;
};

} // namespace orvane
