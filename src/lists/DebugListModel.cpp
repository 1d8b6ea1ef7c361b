/*
 * Hands a view each stored row as text, converted from code page 1252 at every request rather than
 * when the row is added.
 */
#include "lists/DebugListModel.h"

#include "platform/Cp1252.h"

namespace orvane {

DebugListModel::DebugListModel(QObject* parent) : RowListModel(parent) {}

QVariant DebugListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size()) || index.column() != 0)
        return {};
    if (role == Qt::DisplayRole)
        return fromCp1252(m_rows[size_t(index.row())]);
    return {};
}

} // namespace orvane
