/*
 * Answers Qt views by role: text in each column, the category number and its picture in the date
 * column alone. The base class announces added and trimmed rows. Changes made in place emit
 * dataChanged here, so views redraw them.
 */
#include "lists/SystemLogModel.h"

#include "platform/Cp1252.h"

namespace orvane {

SystemLogModel::SystemLogModel(QObject* parent) : RowListModel(parent) {}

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
    if (role == CategoryRole && index.column() == DateColumn)
        return int(r.category);
    // Category n takes picture n - 1: with 4 pictures, category 4 shows the last, while 0 or 5
    // shows none.
    if (role == Qt::DecorationRole && index.column() == DateColumn && r.category >= 1 &&
        r.category <= int(m_pictures.size()))
        return m_pictures[size_t(r.category - 1)];
    return {};
}

int SystemLogModel::addRow(const std::string& date, int16_t category, const std::string& time,
                           const std::string& text)
{
    return appendRow(Row{date, time, text, category});
}

void SystemLogModel::setIconPictures(std::vector<QIcon> pictures)
{
    m_pictures = std::move(pictures);
    // An empty list has no last row to name in the range.
    if (!m_rows.empty())
        emit dataChanged(index(0, DateColumn), index(int(m_rows.size()) - 1, DateColumn), {Qt::DecorationRole});
}

void SystemLogModel::setRowText(int row, const std::string& text)
{
    // Row numbers shift when trimTo drops rows from the front: after 10 are trimmed, former row 12
    // is row 2.
    if (row < 0 || row >= int(m_rows.size()))
        return;
    m_rows[size_t(row)].text = text;
    const QModelIndex i = index(row, TextColumn);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

} // namespace orvane
