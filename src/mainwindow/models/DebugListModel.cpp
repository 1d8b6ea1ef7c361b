/*
 * Gives a view the debug rows as display text and tests a port's name against the ticked filter
 * boxes.
 */
#include "mainwindow/models/DebugListModel.h"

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

bool DebugListModel::isPortShown(std::string_view portName) const
{
    // A box with an empty caption is passed over even when ticked.
    for (const PortFilter& f : m_filters)
        if (f.ticked && !f.caption.empty() && equalsNoCase(f.caption, portName))
            return true;
    return false;
}

} // namespace orvane
