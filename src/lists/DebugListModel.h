#pragma once
// The debug list: one text row per piece of traced port traffic. The state
// of the debug panel that decides what goes in (the 20 port filter boxes,
// the hexadecimal and follow-last-row check boxes, the row counter) is the
// trace's side of the list (foundation/LogViews.h).
#include "foundation/LogViews.h"
#include "lists/RowListModel.h"

#include <QAbstractListModel>
#include <string>

namespace orvane {

class DebugListModel : public RowListModel<QAbstractListModel, std::string>, public DebugView {
    Q_OBJECT
    using Rows = RowListModel<QAbstractListModel, std::string>;

public:
    explicit DebugListModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void addRow(const std::string& text) override { appendRow(text); }
    int count() const override { return Rows::count(); }
    void trimTo(int32_t maxRows) override { Rows::trimTo(maxRows); }
    void requestSelectLastRow() override { emit selectLastRowRequested(); }

signals:
    void selectLastRowRequested();
};

} // namespace orvane
