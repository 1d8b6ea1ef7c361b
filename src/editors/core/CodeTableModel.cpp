/*
 * Holds the table's records in display order and serves them to a Qt view as text, keeping the
 * cells in code page 1252 and converting them only for showing and comparing. Each record taken in
 * is first fitted to the column count of the table's kind, so data() and the sort can index cells
 * directly. Adding and replacing end in applySort, which may move the row, so a caller has to go
 * on with the returned row and not the one it had.
 */
#include "editors/core/CodeTableModel.h"

#include "foundation/Language.h"
#include "platform/Cp1252.h"

#include <algorithm>
#include <numeric>

namespace orvane {

CodeTableModel::CodeTableModel(bool IdCodes, QObject* parent) : QAbstractTableModel(parent), m_idCodes(IdCodes) {}

void CodeTableModel::setRecords(std::vector<CodeRecord> records)
{
    // The sort is dropped along with the old rows, so new records keep the order they came in
    // until a header is clicked.
    beginResetModel();
    m_records = std::move(records);
    for (CodeRecord& r : m_records)
        r.Cells.resize(CodeColumns(m_idCodes).size());
    m_sortColumn.reset();
    endResetModel();
}

int CodeTableModel::appendRecord(CodeRecord record)
{
    record.Cells.resize(CodeColumns(m_idCodes).size());
    const int row = int(m_records.size());
    beginInsertRows({}, row, row);
    m_records.push_back(std::move(record));
    endInsertRows();
    return applySort(row);
}

int CodeTableModel::replaceRecord(int row, CodeRecord record)
{
    record.Cells.resize(CodeColumns(m_idCodes).size());
    m_records.at(size_t(row)) = std::move(record);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    return applySort(row);
}

void CodeTableModel::removeRecord(int row)
{
    // Taking a row out leaves the others in order, so no sort follows. The row must exist.
    beginRemoveRows({}, row, row);
    m_records.erase(m_records.begin() + row);
    endRemoveRows();
}

void CodeTableModel::cycleSort(int column)
{
    // While unsorted m_sortColumn is empty and differs from every column, so a first click lands
    // here too.
    if (m_sortColumn != column) {
        m_sortColumn = column;
        m_sortOrder = Qt::AscendingOrder;
    } else if (m_sortOrder == Qt::AscendingOrder) {
        m_sortOrder = Qt::DescendingOrder;
    } else {
        // Unsorted: the rows stay where the last sort put them.
        m_sortColumn.reset();
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        return;
    }
    applySort();
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int CodeTableModel::applySort(int follow)
{
    if (!m_sortColumn)
        return follow;
    const size_t column = size_t(*m_sortColumn);
    // order[i] is the old row that moves to place i, and newRowOf is the inverse. Keys C, A, B
    // give order 1, 2, 0 and newRowOf 2, 0, 1, so following row 0 returns 2.
    std::vector<int> order(m_records.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<QString> keys;
    keys.reserve(m_records.size());
    for (const CodeRecord& r : m_records)
        keys.push_back(fromCp1252(r.Cells[column]));
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    // Descending swaps the comparison instead of reversing the result, so rows with equal text
    // keep their relative order in both directions.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = QString::compare(keys[size_t(a)], keys[size_t(b)], Qt::CaseInsensitive);
        return descending ? c > 0 : c < 0;
    });

    // This must come before the rows move and before the persistent indexes are read, because
    // views may store their selection as persistent indexes in answer to it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<CodeRecord> sorted;
    sorted.reserve(m_records.size());
    std::vector<int> newRowOf(m_records.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(m_records[size_t(order[i])]));
        newRowOf[size_t(order[i])] = int(i);
    }
    m_records = std::move(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(index(newRowOf[size_t(i.row())], i.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return follow < 0 ? follow : newRowOf[size_t(follow)];
}

int CodeTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int CodeTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(CodeColumns(m_idCodes).size());
}

QVariant CodeTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_records.size())
        return {};
    const CodeColumn& column = CodeColumns(m_idCodes)[size_t(index.column())];
    if (role == Qt::DisplayRole)
        return fromCp1252(m_records[size_t(index.row())].Cells[size_t(index.column())]);
    if (role == Qt::TextAlignmentRole && column.Centred)
        return int(Qt::AlignCenter);
    return {};
}

QVariant CodeTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return fromCp1252(GetLanguageText(CodeColumns(m_idCodes)[size_t(section)].HeaderText));
    return {};
}

} // namespace orvane
