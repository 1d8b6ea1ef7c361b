#pragma once
// Rows kept in arrival order that a list trims from the front: the common
// part of the system-log list and the debug list. Base is the Qt model class
// the list derives from; Row what one row holds.
#include <QAbstractItemModel>
#include <cstdint>
#include <deque>

namespace orvane {

template <class Base, class Row>
class RowListModel : public Base {
public:
    using Base::Base;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    const Row& row(int row) const { return m_rows[size_t(row)]; }
    int count() const { return int(m_rows.size()); }

    // Adds a row at the end and returns its position (0-based).
    int appendRow(Row row)
    {
        const int pos = int(m_rows.size());
        this->beginInsertRows({}, pos, pos);
        m_rows.push_back(std::move(row));
        this->endInsertRows();
        return pos;
    }

    // Removes the first rows until at most maxRows are left (a negative
    // limit empties the list: it can never hold fewer than 0).
    void trimTo(int32_t maxRows)
    {
        if (maxRows < 0)
            maxRows = 0;
        if (int64_t(m_rows.size()) <= maxRows)
            return;
        const int excess = int(int64_t(m_rows.size()) - maxRows);
        this->beginRemoveRows({}, 0, excess - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + excess);
        this->endRemoveRows();
    }

    void clear()
    {
        this->beginResetModel();
        m_rows.clear();
        this->endResetModel();
    }

protected:
    std::deque<Row> m_rows;
};

} // namespace orvane
