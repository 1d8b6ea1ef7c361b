#include "mainwindow/models/DebugListModel.h"

#include "platform/Cp1252.h"

namespace orvane {

DebugListModel::DebugListModel(QObject* parent) : QAbstractListModel(parent) {}

int DebugListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DebugListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size()) || index.column() != 0)
        return {};
    if (role == Qt::DisplayRole)
        return fromCp1252(m_rows[size_t(index.row())]);
    return {};
}

void DebugListModel::addRow(const std::string& text)
{
    const int pos = int(m_rows.size());
    beginInsertRows({}, pos, pos);
    m_rows.push_back(text);
    endInsertRows();
}

void DebugListModel::trimTo(int32_t maxRows)
{
    if (maxRows < 0)
        maxRows = 0;
    if (int64_t(m_rows.size()) <= maxRows)
        return;
    const int excess = int(int64_t(m_rows.size()) - maxRows);
    beginRemoveRows({}, 0, excess - 1);
    m_rows.erase(m_rows.begin(), m_rows.begin() + excess);
    endRemoveRows();
}

void DebugListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

bool DebugListModel::isPortShown(std::string_view portName) const
{
    for (const PortFilter& f : m_filters)
        if (f.ticked && !f.caption.empty() && equalsNoCase(f.caption, portName))
            return true;
    return false;
}

} // namespace orvane
