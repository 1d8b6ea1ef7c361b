/*
 * Keeps the system log as a table that grows at the bottom and loses rows at the top. addRow
 * returns the new row's position, which setRowText takes to change the text later. trimTo shifts
 * the remaining rows up, so a position kept across a trim no longer names the same row.
 */
#include "mainwindow/models/SystemLogModel.h"

#include "platform/Cp1252.h"

namespace orvane {

SystemLogModel::SystemLogModel(QObject* parent) : QAbstractTableModel(parent) {}

int SystemLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SystemLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SystemLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size()))
        return {};
    const Row& r = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case DateColumn: return fromCp1252(r.date);
        case TimeColumn: return fromCp1252(r.time);
        case TextColumn: return fromCp1252(r.text);
        default: return {};
        }
    }
    // The category is answered on the date column alone; the other columns give an empty value.
    if (role == CategoryRole && index.column() == DateColumn)
        return int(r.category);
    return {};
}

int SystemLogModel::addRow(const std::string& date, int16_t category, const std::string& time,
                           const std::string& text)
{
    const int pos = int(m_rows.size());
    beginInsertRows({}, pos, pos);
    m_rows.push_back(Row{date, time, text, category});
    endInsertRows();
    return pos;
}

// A row outside the list is passed over without a signal.
void SystemLogModel::setRowText(int row, const std::string& text)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    m_rows[size_t(row)].text = text;
    const QModelIndex i = index(row, TextColumn);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

void SystemLogModel::trimTo(int32_t maxRows)
{
    // A negative limit keeps no row (the list can never hold fewer than 0).
    if (maxRows < 0)
        maxRows = 0;
    if (int64_t(m_rows.size()) <= maxRows)
        return;
    // With 1005 rows and a limit of 1000 the excess is 5, so rows 0 to 4, the first added, go.
    const int excess = int(int64_t(m_rows.size()) - maxRows);
    beginRemoveRows({}, 0, excess - 1);
    m_rows.erase(m_rows.begin(), m_rows.begin() + excess);
    endRemoveRows();
}

void SystemLogModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

} // namespace orvane
