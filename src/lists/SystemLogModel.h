#pragma once
// The system-log list: one row per shown piece of a log text, three columns
// (date "YY-MM-DD", time "HH:NN:SS", text) and the category as the row's icon.
// A long text is spread over a first row and continuation rows (empty date
// and time, icon 0). The model holds the rows; views only draw them. The
// system log fills it as its SystemLogView (foundation/LogViews.h).
#include "foundation/LogViews.h"
#include "lists/RowListModel.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

struct SystemLogRow {
    std::string date;
    std::string time;
    std::string text;
    int16_t category = 0;
};

class SystemLogModel : public RowListModel<QAbstractTableModel, SystemLogRow>, public SystemLogView {
    Q_OBJECT
    using Rows = RowListModel<QAbstractTableModel, SystemLogRow>;

public:
    enum Column { DateColumn = 0, TimeColumn = 1, TextColumn = 2, ColumnCount = 3 };
    // The category number (0 = no icon) of a row, for the view's icon.
    static constexpr int CategoryRole = Qt::UserRole + 1;

    using Row = SystemLogRow;

    explicit SystemLogModel(QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Adds a row at the end and returns its position (0-based).
    int addRow(const std::string& date, int16_t category, const std::string& time,
               const std::string& text) override;
    void setRowText(int row, const std::string& text);
    void clear() override { Rows::clear(); }
    void trimTo(int32_t maxRows) override { Rows::trimTo(maxRows); }

    // Pictures of the categories: category n (1..) shows pictures[n - 1] in
    // the date column.
    void setIconPictures(std::vector<QIcon> pictures);

    // Characters of the text column per row. The window measures it (see
    // SysLogCharsPerRow); a station without a window keeps 80.
    int charactersPerRow() const override { return m_charsPerRow; }
    void setCharactersPerRow(int chars) { m_charsPerRow = chars; }

    // Tells the views to bring a row into view, and to repaint.
    void requestScrollTo(int row) override { emit scrollToRowRequested(row); }
    void requestRepaint() override { emit repaintRequested(); }

signals:
    void scrollToRowRequested(int row);
    void repaintRequested();

private:
    int m_charsPerRow = 80;
    std::vector<QIcon> m_pictures;
};

} // namespace orvane
