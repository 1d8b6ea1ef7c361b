#pragma once
// The rows of one translation table as the table editor's list shows them:
// one row per record, one column per cell, the header texts from the
// language file. A click on a column header sorts the rows by the text of
// that column, ascending, then descending, then no longer sorted; the rows
// are really moved, because the order on the screen is the order in which
// the records are saved. While a sort is on, added and changed rows take
// their place in it.
#include "editors/core/TranslationTable.h"

#include <QAbstractTableModel>

#include <optional>

namespace orvane {

class CodeTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CodeTableModel(bool IdCodes, QObject* parent = nullptr);

    bool idCodes() const { return m_idCodes; }

    void setRecords(std::vector<CodeRecord> records);
    const std::vector<CodeRecord>& records() const { return m_records; }
    const CodeRecord& record(int row) const { return m_records.at(size_t(row)); }
    // Appends a row (placed by the sort while one is on); returns its row.
    int appendRecord(CodeRecord record);
    // Replaces a row's cells; returns where the row stands afterwards.
    int replaceRecord(int row, CodeRecord record);
    void removeRecord(int row);

    // The header click: the next step of ascending, descending, unsorted for
    // that column; another column starts ascending.
    void cycleSort(int column);
    // The sorted column and its order, nothing while unsorted.
    std::optional<int> sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // Stable sort of every row by the sorted column (persistent indexes
    // follow their rows); returns where the row `follow` ended up.
    int applySort(int follow = -1);

    bool m_idCodes;
    std::vector<CodeRecord> m_records;
    std::optional<int> m_sortColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace orvane
