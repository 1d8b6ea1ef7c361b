/*
 * Holds the rows of an alarm list for a Qt view: a leading text column, then the configured
 * columns, so configured column c is model column c + 1. Rows live on the heap in m_rows, while
 * m_index maps each key to its row, and both must change together between Qt's begin and end
 * calls. Number cells are not read from the row but made from its position; edits that shift rows
 * lower m_numbersDirtyFrom, and renumber() later announces the stale numbers in one signal. A sort
 * set by setSort() also decides where addRow() puts later rows. Text is kept as Windows-1252 bytes
 * and becomes a Qt string only in data() and headerData().
 */
#include "lists/AlarmListModel.h"

#include "alarms/Templates.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {

namespace {

// The column kinds are the template fields, in the same order.
static_assert(AlarmColumnKindCount == std::size(AlarmTemplateFieldNames));
const auto& kKindNames = AlarmTemplateFieldNames;

// Orders by the first byte pair that differs after upper-casing; if the shorter text runs out
// first, it sorts first. "abc" against "AB" ties on two bytes, then gives 1 for its extra length.
int compareNoCase(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The cast to unsigned keeps bytes above 127, such as accented letters, from being taken
        // as negative values.
        const unsigned char ca = upperCp1252(static_cast<unsigned char>(a[i]));
        const unsigned char cb = upperCp1252(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace

std::string_view AlarmColumnKindName(int kind)
{
    if (kind < 0 || kind >= AlarmColumnKindCount)
        return {};
    return kKindNames[kind];
}

// The match is exact, so the caller must pass the name in upper case; -1 means no such kind.
int AlarmColumnKindOf(std::string_view upperName)
{
    for (int k = 0; k < AlarmColumnKindCount; ++k)
        if (kKindNames[k] == upperName)
            return k;
    return -1;
}

// Columns of these kinds sort by the number kept in the row's moments, because a formatted date or
// time need not sort by its text in time order.
bool IsMomentKind(int kind)
{
    switch (kind) {
    case KindDATE: case KindTIME: case KindDATETIME:
    case KindACKDATE: case KindACKTIME: case KindACKDATETIME:
    case KindARRIVEDDATE: case KindARRIVEDTIME:
        return true;
    default:
        return false;
    }
}

AlarmListModel::AlarmListModel(int listIndex, QObject* parent)
    : QAbstractTableModel(parent), m_listIndex(listIndex)
{
}

AlarmListModel::~AlarmListModel() = default;

// Drops all rows, since their cells and moments were sized and ordered for the old columns; the
// caller has to add them again.
void AlarmListModel::setColumns(std::vector<int16_t> kinds, std::vector<std::string> captions)
{
    beginResetModel();
    m_rows.clear();
    m_index.clear();
    // INT_MAX stands for "no stale number", so that std::min with any row position takes that
    // position.
    m_numbersDirtyFrom = INT_MAX;
    m_kinds = std::move(kinds);
    m_captions = std::move(captions);
    // One caption per column, empty where none was given, so headerData() can index without a
    // check of its own.
    m_captions.resize(m_kinds.size());
    m_numberColumn = -1;
    for (size_t c = 0; c < m_kinds.size(); ++c)
        if (m_kinds[c] == KindNUMBER) {
            m_numberColumn = static_cast<int>(c);
            break;
        }
    // A sort column counted in the old layout could mean another column now, so new rows are
    // appended until setSort() is called again.
    m_sortColumn = 0;
    m_sortOrder = SortOrder::None;
    endResetModel();
}

// Only the number column depends on the width, so only its cells are announced as changed.
void AlarmListModel::setWidthForNumber(int width)
{
    if (width == m_widthForNumber)
        return;
    m_widthForNumber = width;
    if (m_numberColumn >= 0 && !m_rows.empty())
        emit dataChanged(index(0, m_numberColumn + 1), index(rows() - 1, m_numberColumn + 1));
}

// The index gives the row itself and positionOf() its present place, so inserts, removals and
// sorts need not update stored positions.
int AlarmListModel::findRow(std::string_view key) const
{
    Row* const* found = m_index.find(std::string(key));
    return found ? positionOf(**found) : -1;
}

// Sort column 0 is the row text and n is configured column n - 1. For a number column this is the
// text stored by addRow(), not the position shown.
std::string AlarmListModel::sortText(const Row& row) const
{
    if (m_sortColumn <= 0)
        return row.text;
    const size_t c = static_cast<size_t>(m_sortColumn - 1);
    return c < row.cells.size() ? row.cells[c] : std::string();
}

bool AlarmListModel::sortByMoment() const
{
    const int c = m_sortColumn - 1;
    return c >= 0 && c < configuredColumnCount() && IsMomentKind(m_kinds[static_cast<size_t>(c)]);
}

int AlarmListModel::compareRows(const Row& a, const Row& b) const
{
    // A moment that is absent counts as 0, so such rows tie with each other and come before later
    // moments in ascending order.
    if (sortByMoment()) {
        const size_t c = static_cast<size_t>(m_sortColumn - 1);
        const double ma = c < a.moments.size() ? a.moments[c] : 0;
        const double mb = c < b.moments.size() ? b.moments[c] : 0;
        return ma < mb ? -1 : (mb < ma ? 1 : 0);
    }
    return compareNoCase(sortText(a), sortText(b));
}

// A binary search that relies on the rows already standing in the current sort order. Ascending,
// adding B to A, B, B, C: mid 2 ties, so lo becomes 3; mid 3 is C, so hi becomes 3, and B goes in
// at 3, after its equals.
int AlarmListModel::sortedInsertPosition(const Row& row) const
{
    // After the rows that compare equal, as the control appends among equals.
    int lo = 0;
    int hi = rows();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = compareRows(row, rowAt(mid));
        if (m_sortOrder == SortOrder::Ascending ? c < 0 : c > 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// A key occurs once: for a known key the row keeps its old content, its position is returned and
// m_lastAddExisting is set, so a caller can tell this from a real insert.
int AlarmListModel::addRow(const std::string& key, const std::string& text, int icon,
                           std::vector<std::string> cells, std::vector<double> moments)
{
    const int existing = findRow(key);
    m_lastAddExisting = existing >= 0;
    if (existing >= 0)
        return existing;
    auto row = std::make_unique<Row>();
    row->key = key;
    row->text = text;
    row->icon = icon;
    row->cells = std::move(cells);
    // Cells and moments are brought to the column count here, because cell(), setCell() and the
    // moment methods check the column only against that count.
    row->cells.resize(m_kinds.size());
    row->moments = std::move(moments);
    row->moments.resize(m_kinds.size());
    int pos = rows();
    if (m_sortOrder != SortOrder::None)
        pos = sortedInsertPosition(*row);
    // Taken before the row is moved into m_rows; the index can keep this pointer because the row
    // object itself does not move in memory.
    Row* raw = row.get();
    beginInsertRows(QModelIndex(), pos, pos);
    m_rows.insert(static_cast<size_t>(pos), std::move(row));
    m_index.try_emplace(key, raw);
    // A row added at the end shifts no other number; one put in between makes the numbers from its
    // position on stale.
    if (pos < rows() - 1)
        m_numbersDirtyFrom = std::min(m_numbersDirtyFrom, pos);
    endInsertRows();
    return pos;
}

void AlarmListModel::removeRowAt(int row)
{
    if (row < 0 || row >= rows())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // Must come before the erase from m_rows, which gives up the row that owns this key.
    m_index.erase(rowAt(row).key);
    m_rows.erase(static_cast<size_t>(row), static_cast<size_t>(row) + 1);
    if (row < rows())
        m_numbersDirtyFrom = std::min(m_numbersDirtyFrom, row);
    endRemoveRows();
}

// Takes positions in any order, with duplicates or out of range, and removes neighbouring rows
// with one signal pair per run. For 7, 3, 4, 5, 4 the list becomes 3, 4, 5, 7; row 7 goes first,
// then rows 3 to 5 together.
void AlarmListModel::removeRowsAt(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // The parameter hides the method of the same name, hence this->rows() for the model's row
    // count here and below.
    std::erase_if(rows, [this](int r) { return r < 0 || r >= this->rows(); });
    // Bottom up, so the positions of the runs still to go stay valid.
    size_t end = rows.size();
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1)
            --begin;
        const int first = rows[begin];
        const int last = rows[end - 1];
        beginRemoveRows(QModelIndex(), first, last);
        // The erase hands back the removed rows, which keeps their keys alive until they are out
        // of the index.
        for (const auto& gone : m_rows.erase(static_cast<size_t>(first), static_cast<size_t>(last) + 1))
            m_index.erase(gone->key);
        if (first < this->rows())
            m_numbersDirtyFrom = std::min(m_numbersDirtyFrom, first);
        endRemoveRows();
        end = begin;
    }
}

bool AlarmListModel::removeRowByKey(std::string_view key)
{
    const int row = findRow(key);
    if (row < 0)
        return false;
    removeRowAt(row);
    return true;
}

// Columns, sort and colour rule stay, so rows added afterwards are placed by the same sort.
void AlarmListModel::removeAllRows()
{
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    m_index.clear();
    m_numbersDirtyFrom = INT_MAX;
    endResetModel();
}

std::string AlarmListModel::key(int row) const
{
    if (row < 0 || row >= rows())
        return {};
    return rowAt(row).key;
}

std::string AlarmListModel::text(int row) const
{
    if (row < 0 || row >= rows())
        return {};
    return rowAt(row).text;
}

void AlarmListModel::setText(int row, const std::string& text)
{
    if (row < 0 || row >= rows())
        return;
    Row& r = rowAt(row);
    if (r.text == text)
        return;
    r.text = text;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::DisplayRole});
}

int AlarmListModel::icon(int row) const
{
    if (row < 0 || row >= rows())
        return 0;
    return rowAt(row).icon;
}

void AlarmListModel::setIcon(int row, int icon)
{
    if (row < 0 || row >= rows())
        return;
    Row& r = rowAt(row);
    if (r.icon == icon)
        return;
    r.icon = icon;
    // The icon also chooses the colours under ColourRuleByIcon, so the whole row is announced and
    // not just the icon's column.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1),
                     {IconRole, Qt::DecorationRole, Qt::BackgroundRole, Qt::ForegroundRole});
}

void AlarmListModel::rowLookChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::BackgroundRole, Qt::ForegroundRole});
}

// Pads with zeros and never cuts: with width 4, position 7 gives "0007" and 12345 stays as it is.
std::string AlarmListModel::numberText(int position) const
{
    std::string s = std::to_string(position);
    if (m_widthForNumber > 0 && static_cast<int>(s.size()) < m_widthForNumber)
        s.insert(0, static_cast<size_t>(m_widthForNumber) - s.size(), '0');
    return s;
}

std::string AlarmListModel::cell(int row, int column) const
{
    if (row < 0 || row >= rows() || column < 0 || column >= configuredColumnCount())
        return {};
    // Computed from the position on each call, so it is right even before renumber() has told the
    // views to repaint.
    if (m_kinds[static_cast<size_t>(column)] == KindNUMBER)
        return numberText(row + 1);
    return rowAt(row).cells[static_cast<size_t>(column)];
}

// Returns true only if the stored text changed; a number cell is refused because its text comes
// from the position.
bool AlarmListModel::setCell(int row, int column, const std::string& text)
{
    if (row < 0 || row >= rows() || column < 0 || column >= configuredColumnCount())
        return false;
    if (m_kinds[static_cast<size_t>(column)] == KindNUMBER)
        return false;
    std::string& c = rowAt(row).cells[static_cast<size_t>(column)];
    if (c == text)
        return false;
    c = text;
    emit dataChanged(index(row, column + 1), index(row, column + 1), {Qt::DisplayRole, Qt::ToolTipRole});
    // A new priority is a new colour for the whole row.
    if (m_colourRule == ColourRuleByPrio && column + 1 == m_prioColumn)
        rowLookChanged(row);
    return true;
}

double AlarmListModel::moment(int row, int column) const
{
    if (row < 0 || row >= rows() || column < 0 || column >= configuredColumnCount())
        return 0;
    return rowAt(row).moments[static_cast<size_t>(column)];
}

void AlarmListModel::setMoment(int row, int column, double moment)
{
    if (row < 0 || row >= rows() || column < 0 || column >= configuredColumnCount())
        return;
    rowAt(row).moments[static_cast<size_t>(column)] = moment;
}

void AlarmListModel::setColourRule(int rule, int prioColumn, const std::array<uint32_t, 10>& fore,
                                   const std::array<uint32_t, 10>& back)
{
    m_colourRule = rule;
    m_prioColumn = prioColumn;
    for (size_t n = 0; n < 10; ++n) {
        // Converted once here so that data() can return ready colours; fromRgb() ignores any alpha
        // bits and gives an opaque colour.
        m_fore[n] = QColor::fromRgb(QRgb(fore[n]));
        m_back[n] = QColor::fromRgb(QRgb(back[n]));
    }
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rows() - 1, columnCount() - 1), {Qt::BackgroundRole, Qt::ForegroundRole});
}

// Gives the slot 0 to 9 in m_fore and m_back, or -1 for no colour of its own.
int AlarmListModel::colourState(int row) const
{
    if (row < 0 || row >= rows())
        return -1;
    const Row& r = rowAt(row);
    switch (m_colourRule) {
    case ColourRuleByIcon:
        // Icons count from 1 and the colour slots from 0, so icon 1 uses slot 0 and icon 10 slot
        // 9.
        return r.icon >= 1 && r.icon <= 10 ? r.icon - 1 : -1;
    case ColourRuleByPrio: {
        // The numeric value of the priority text, to the nearest whole
        // number (halves to even); empty or not a number counts as 0.
        const std::string text = m_prioColumn <= 0 ? r.text : cell(row, m_prioColumn - 1);
        const double v = std::nearbyint(Val(text));
        // The range is checked after rounding: 9.4 becomes 9 and has a colour, 9.5 becomes 10 and
        // has none.
        return v >= 0 && v <= 9 ? int(v) : -1;
    }
    case ColourRuleAlternate:
        // Alternating rows use the last two slots: row 0 takes 8, row 1 takes 9.
        return row % 2 == 0 ? 8 : 9;
    default:
        return -1;
    }
}

void AlarmListModel::setIconPictures(std::vector<QIcon> pictures)
{
    m_pictures = std::move(pictures);
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rows() - 1, 0), {Qt::DecorationRole});
}

// The first column of that kind wins; the text is empty if the list shows no such column.
std::string AlarmListModel::cellOfKind(int row, int kind) const
{
    for (int c = 0; c < configuredColumnCount(); ++c)
        if (m_kinds[static_cast<size_t>(c)] == kind)
            return cell(row, c);
    return {};
}

bool AlarmListModel::isSelected(int row) const
{
    return row >= 0 && row < rows() && rowAt(row).selected;
}

// The mark sits on the row itself, so it follows the row through sorts and inserts.
void AlarmListModel::setSelected(int row, bool selected)
{
    if (row < 0 || row >= rows())
        return;
    Row& r = rowAt(row);
    if (r.selected == selected)
        return;
    r.selected = selected;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1), {SelectedRole});
}

void AlarmListModel::clearSelection()
{
    for (int i = 0; i < rows(); ++i)
        setSelected(i, false);
}

int AlarmListModel::selectedCount() const
{
    int n = 0;
    m_rows.forEach([&n](const Row& r, size_t) { n += r.selected ? 1 : 0; });
    return n;
}

// These positions hold only until the next insert, removal or sort, so a command collects what it
// wants gone and passes it to removeRowsAt() in one call.
std::vector<int> AlarmListModel::selectedRows() const
{
    std::vector<int> out;
    m_rows.forEach([&out](const Row& r, size_t i) {
        if (r.selected)
            out.push_back(static_cast<int>(i));
    });
    return out;
}

void AlarmListModel::scrollToRow(int row)
{
    if (row >= 0 && row < rows())
        emit scrollToRowRequested(row);
}

void AlarmListModel::renumber()
{
    // The first stale row can lie past the end once later rows have been removed; then nothing is
    // left to repaint.
    if (m_numberColumn < 0 || m_numbersDirtyFrom >= rows()) {
        m_numbersDirtyFrom = INT_MAX;
        return;
    }
    const int col = m_numberColumn + 1;
    // One signal covers all changes since the last call: after an insert at 3 and a removal at 7,
    // it runs from row 3 to the end.
    emit dataChanged(index(m_numbersDirtyFrom, col), index(rows() - 1, col), {Qt::DisplayRole});
    m_numbersDirtyFrom = INT_MAX;
}

// With SortOrder::None the rows stay where they are and later ones are appended; otherwise they
// are sorted in place and selections held by views move along with their rows.
void AlarmListModel::setSort(int column, SortOrder order)
{
    m_sortColumn = std::max(0, column);
    m_sortOrder = order;
    if (order == SortOrder::None || m_rows.size() < 2)
        return;
    emit layoutAboutToBeChanged();
    // Qt's persistent indexes must be read before the rows move, and each is mapped below from its
    // old position through the row to its new one.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::unique_ptr<Row>> all = m_rows.takeAll();
    // Plain pointers remember the old order; they stay valid because the sort moves only the
    // owning pointers, which also keeps m_index correct.
    std::vector<Row*> oldOrder;
    oldOrder.reserve(all.size());
    for (const auto& r : all)
        oldOrder.push_back(r.get());
    std::stable_sort(all.begin(), all.end(),
        [this](const std::unique_ptr<Row>& a, const std::unique_ptr<Row>& b) {
            const int c = compareRows(*a, *b);
            // Strict comparison both ways, so equal rows keep their relative order when descending
            // too.
            return m_sortOrder == SortOrder::Ascending ? c < 0 : c > 0;
        });
    m_rows.assign(std::move(all));
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before) {
        const Row* r = oldOrder[static_cast<size_t>(idx.row())];
        after.append(index(positionOf(*r), idx.column()));
    }
    changePersistentIndexList(before, after);
    // After a sort any row may have a new position, so the numbers are stale from the top.
    m_numbersDirtyFrom = 0;
    emit layoutChanged();
}

int AlarmListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: Qt asks with a valid parent for the children of a cell, and there are none.
    return parent.isValid() ? 0 : rows();
}

int AlarmListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : configuredColumnCount() + 1;
}

QVariant AlarmListModel::data(const QModelIndex& idx, int role) const
{
    if (!idx.isValid() || idx.row() >= rows() || idx.column() > configuredColumnCount())
        return {};
    const Row& r = rowAt(idx.row());
    switch (role) {
    case Qt::DisplayRole:
        if (idx.column() == 0)
            return fromCp1252(r.text);
        return fromCp1252(cell(idx.row(), idx.column() - 1));
    case Qt::ToolTipRole:
        if (!m_cellToolTips)
            return {};
        if (idx.column() == 0)
            return fromCp1252(r.text);
        return fromCp1252(cell(idx.row(), idx.column() - 1));
    case Qt::DecorationRole:
        // Icon n shows picture n - 1; an icon without a picture shows nothing.
        if (idx.column() == 0 && r.icon >= 1 && r.icon <= int(m_pictures.size()))
            return m_pictures[size_t(r.icon - 1)];
        return {};
    case Qt::BackgroundRole:
    case Qt::ForegroundRole: {
        const int state = colourState(idx.row());
        // An empty value leaves the choice of colour to the view.
        if (state < 0)
            return {};
        return role == Qt::BackgroundRole ? m_back[size_t(state)] : m_fore[size_t(state)];
    }
    case KeyRole:
        return fromCp1252(r.key);
    case IconRole:
        return r.icon;
    case SelectedRole:
        return r.selected;
    default:
        return {};
    }
}

QVariant AlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Section 0 is the row text column, which has no caption; section n takes caption n - 1.
    if (section <= 0 || section > configuredColumnCount())
        return QString();
    return fromCp1252(m_captions[static_cast<size_t>(section - 1)]);
}

} // namespace orvane
