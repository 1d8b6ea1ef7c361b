/*
 * Holds the rows of an alarm list as a Qt table: column 0 is the row's own text and the configured
 * columns follow, so configured column c is view column c + 1. Rows sit one by one on the heap and
 * are found through a map from key to row. A row's stored position may be out of date; findRow
 * brings the positions up to date when it needs them. Inserting or removing rows marks the first
 * changed number, and renumber, called afterwards, has the views redraw the numbers. setColumns
 * comes before adding rows, since it empties the list.
 */
#include "mainwindow/models/AlarmListModel.h"

#include "alarms/Templates.h"
#include "platform/Cp1252.h"

#include <algorithm>
#include <array>

namespace orvane {

namespace {

// The column kinds are the template fields, in the same order.
static_assert(AlarmColumnKindCount == std::size(AlarmTemplateFieldNames));
const auto& kKindNames = AlarmTemplateFieldNames;

// Compares byte by byte in upper case and returns -1, 0 or 1; when one text begins the other, the
// shorter comes first. Digits compare as characters, so "Pump 10" comes before "Pump 9".
int compareNoCase(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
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

// The name has to arrive in upper case, because the comparison is exact; an unknown name gives -1.
int AlarmColumnKindOf(std::string_view upperName)
{
    for (int k = 0; k < AlarmColumnKindCount; ++k)
        if (kKindNames[k] == upperName)
            return k;
    return -1;
}

AlarmListModel::AlarmListModel(int listIndex, QObject* parent)
    : QAbstractTableModel(parent), m_listIndex(listIndex)
{
}

AlarmListModel::~AlarmListModel() = default;

// Existing rows are dropped because their cells were laid out for the old columns; the sort goes
// too, as its column number may now mean another field.
void AlarmListModel::setColumns(std::vector<int16_t> kinds, std::vector<std::string> captions)
{
    beginResetModel();
    m_rows.clear();
    m_index.clear();
    m_posValidUpTo = 0;
    m_numbersDirtyFrom = INT_MAX;
    m_kinds = std::move(kinds);
    m_captions = std::move(captions);
    // Evens out the captions to one per column, blank where missing, so headerData can index them
    // by column.
    m_captions.resize(m_kinds.size());
    m_numberColumn = -1;
    for (size_t c = 0; c < m_kinds.size(); ++c)
        if (m_kinds[c] == KindNUMBER) {
            m_numberColumn = static_cast<int>(c);
            break;
        }
    m_sortColumn = 0;
    m_sortOrder = SortOrder::None;
    endResetModel();
}

void AlarmListModel::setWidthForNumber(int width)
{
    if (width == m_widthForNumber)
        return;
    m_widthForNumber = width;
    if (m_numberColumn >= 0 && !m_rows.empty())
        emit dataChanged(index(0, m_numberColumn + 1), index(rows() - 1, m_numberColumn + 1));
}

// Rows before m_posValidUpTo already hold their right position, so the walk starts there: with 5
// rows and a mark of 2, rows 2 to 4 are rewritten.
void AlarmListModel::refreshPositions() const
{
    const int n = rows();
    for (int i = m_posValidUpTo; i < n; ++i)
        m_rows[static_cast<size_t>(i)]->pos = i;
    m_posValidUpTo = n;
}

// Both marks can move only towards the top here, so after several changes the topmost one counts.
void AlarmListModel::markMoved(int fromRow)
{
    m_posValidUpTo = std::min(m_posValidUpTo, fromRow);
    if (fromRow < rows())
        m_numbersDirtyFrom = std::min(m_numbersDirtyFrom, fromRow);
}

int AlarmListModel::findRow(std::string_view key) const
{
    auto it = m_index.find(std::string(key));
    if (it == m_index.end())
        return -1;
    // A stored position at or past the mark may be stale. One below it is still checked against
    // the row found there, because a row inserted in the middle has not had its position set yet.
    if (it->second->pos >= m_posValidUpTo || it->second->pos < 0)
        refreshPositions();
    else if (m_rows[static_cast<size_t>(it->second->pos)].get() != it->second)
        refreshPositions();
    return it->second->pos;
}

std::string AlarmListModel::sortText(const Row& row) const
{
    if (m_sortColumn <= 0)
        return row.text;
    const size_t c = static_cast<size_t>(m_sortColumn - 1);
    return c < row.cells.size() ? row.cells[c] : std::string();
}

// Needs the rows to be in the current sort order already, as the search is binary. Ascending, a
// new "b" among "A", "b", "B", "C" lands at position 3, after both equals.
int AlarmListModel::sortedInsertPosition(const Row& row) const
{
    const std::string t = sortText(row);
    // After the rows that compare equal, as the control appends among equals.
    auto it = std::upper_bound(m_rows.begin(), m_rows.end(), t,
        [this](const std::string& value, const std::unique_ptr<Row>& r) {
            const int c = compareNoCase(value, sortText(*r));
            return m_sortOrder == SortOrder::Ascending ? c < 0 : c > 0;
        });
    return static_cast<int>(it - m_rows.begin());
}

// A key is held once: adding a known key changes nothing in its row, returns its position and sets
// m_lastAddExisting.
int AlarmListModel::addRow(const std::string& key, const std::string& text, int icon,
                           std::vector<std::string> cells)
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
    // Gives the row one cell per column, so cell and setCell can index it after checking the
    // column alone.
    row->cells.resize(m_kinds.size());
    int pos = rows();
    if (m_sortOrder != SortOrder::None)
        pos = sortedInsertPosition(*row);
    // Taken before the move empties row; it stays valid in the index because inserting shifts the
    // owning pointers, not the rows themselves.
    Row* raw = row.get();
    beginInsertRows(QModelIndex(), pos, pos);
    m_rows.insert(m_rows.begin() + pos, std::move(row));
    m_index.emplace(key, raw);
    if (pos < rows() - 1) {
        markMoved(pos);
    } else {
        // Appended: positions before it stay valid, and so does its own.
        raw->pos = pos;
        // The mark grows only if it had reached this row: after 3 valid rows it goes from 3 to 4,
        // but a mark of 1 stays, since rows 1 and 2 are still stale.
        if (m_posValidUpTo == pos)
            m_posValidUpTo = pos + 1;
    }
    endInsertRows();
    return pos;
}

void AlarmListModel::removeRowAt(int row)
{
    if (row < 0 || row >= rows())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // The index entry goes first, as its key is read from the row that the next line frees.
    m_index.erase(m_rows[static_cast<size_t>(row)]->key);
    m_rows.erase(m_rows.begin() + row);
    m_posValidUpTo = std::min(m_posValidUpTo, row);
    if (row < rows())
        m_numbersDirtyFrom = std::min(m_numbersDirtyFrom, row);
    endRemoveRows();
}

bool AlarmListModel::removeRowByKey(std::string_view key)
{
    const int row = findRow(key);
    if (row < 0)
        return false;
    removeRowAt(row);
    return true;
}

void AlarmListModel::removeAllRows()
{
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    m_index.clear();
    m_posValidUpTo = 0;
    m_numbersDirtyFrom = INT_MAX;
    endResetModel();
}

std::string AlarmListModel::key(int row) const
{
    if (row < 0 || row >= rows())
        return {};
    return m_rows[static_cast<size_t>(row)]->key;
}

std::string AlarmListModel::text(int row) const
{
    if (row < 0 || row >= rows())
        return {};
    return m_rows[static_cast<size_t>(row)]->text;
}

// The row keeps its place even if the list is sorted by this text; a new call of setSort puts it
// in order.
void AlarmListModel::setText(int row, const std::string& text)
{
    if (row < 0 || row >= rows())
        return;
    Row& r = *m_rows[static_cast<size_t>(row)];
    if (r.text == text)
        return;
    r.text = text;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::DisplayRole});
}

int AlarmListModel::icon(int row) const
{
    if (row < 0 || row >= rows())
        return 0;
    return m_rows[static_cast<size_t>(row)]->icon;
}

void AlarmListModel::setIcon(int row, int icon)
{
    if (row < 0 || row >= rows())
        return;
    Row& r = *m_rows[static_cast<size_t>(row)];
    if (r.icon == icon)
        return;
    r.icon = icon;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1), {IconRole, Qt::DecorationRole});
}

// Pads with zeros to the set width and never cuts: with width 3, 7 becomes "007" and 1234 stays
// "1234".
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
    if (m_kinds[static_cast<size_t>(column)] == KindNUMBER)
        return numberText(row + 1);
    return m_rows[static_cast<size_t>(row)]->cells[static_cast<size_t>(column)];
}

// Returns true only when the stored text changed, so a refused number column and an equal text
// both give false.
bool AlarmListModel::setCell(int row, int column, const std::string& text)
{
    if (row < 0 || row >= rows() || column < 0 || column >= configuredColumnCount())
        return false;
    if (m_kinds[static_cast<size_t>(column)] == KindNUMBER)
        return false;
    std::string& c = m_rows[static_cast<size_t>(row)]->cells[static_cast<size_t>(column)];
    if (c == text)
        return false;
    c = text;
    emit dataChanged(index(row, column + 1), index(row, column + 1), {Qt::DisplayRole});
    return true;
}

std::string AlarmListModel::cellOfKind(int row, int kind) const
{
    for (int c = 0; c < configuredColumnCount(); ++c)
        if (m_kinds[static_cast<size_t>(c)] == kind)
            return cell(row, c);
    return {};
}

bool AlarmListModel::isSelected(int row) const
{
    return row >= 0 && row < rows() && m_rows[static_cast<size_t>(row)]->selected;
}

void AlarmListModel::setSelected(int row, bool selected)
{
    if (row < 0 || row >= rows())
        return;
    Row& r = *m_rows[static_cast<size_t>(row)];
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
    for (const auto& r : m_rows)
        n += r->selected ? 1 : 0;
    return n;
}

void AlarmListModel::scrollToRow(int row)
{
    if (row >= 0 && row < rows())
        emit scrollToRowRequested(row);
}

// Sends one signal for the changes gathered since the last call: after an insert at row 4 and a
// removal at row 2, the numbers from row 2 to the end are redrawn.
void AlarmListModel::renumber()
{
    if (m_numberColumn < 0 || m_numbersDirtyFrom >= rows()) {
        m_numbersDirtyFrom = INT_MAX;
        return;
    }
    const int col = m_numberColumn + 1;
    emit dataChanged(index(m_numbersDirtyFrom, col), index(rows() - 1, col), {Qt::DisplayRole});
    m_numbersDirtyFrom = INT_MAX;
}

// Remembers the sort also for an empty or one-row list, where addRow uses it later; None leaves
// the rows as they stand.
void AlarmListModel::setSort(int column, SortOrder order)
{
    m_sortColumn = std::max(0, column);
    m_sortOrder = order;
    if (order == SortOrder::None || m_rows.size() < 2)
        return;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // Persistent indexes hold old row numbers, so the old order is kept as pointers to find where
    // each row went.
    std::vector<Row*> oldOrder;
    oldOrder.reserve(m_rows.size());
    for (const auto& r : m_rows)
        oldOrder.push_back(r.get());
    std::stable_sort(m_rows.begin(), m_rows.end(),
        [this](const std::unique_ptr<Row>& a, const std::unique_ptr<Row>& b) {
            const int c = compareNoCase(sortText(*a), sortText(*b));
            return m_sortOrder == SortOrder::Ascending ? c < 0 : c > 0;
        });
    m_posValidUpTo = 0;
    refreshPositions();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before) {
        const Row* r = oldOrder[static_cast<size_t>(idx.row())];
        after.append(index(r->pos, idx.column()));
    }
    changePersistentIndexList(before, after);
    m_numbersDirtyFrom = 0;
    emit layoutChanged();
}

int AlarmListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows();
}

int AlarmListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : configuredColumnCount() + 1;
}

QVariant AlarmListModel::data(const QModelIndex& idx, int role) const
{
    // A column equal to the configured count is still valid, because column 0 comes on top of the
    // configured ones.
    if (!idx.isValid() || idx.row() >= rows() || idx.column() > configuredColumnCount())
        return {};
    const Row& r = *m_rows[static_cast<size_t>(idx.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (idx.column() == 0)
            return fromCp1252(r.text);
        return fromCp1252(cell(idx.row(), idx.column() - 1));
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
    if (section <= 0 || section > configuredColumnCount())
        return QString();
    return fromCp1252(m_captions[static_cast<size_t>(section - 1)]);
}

} // namespace orvane
