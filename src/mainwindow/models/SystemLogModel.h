#pragma once
// The system-log list: one row per shown piece of a log text, three columns
// (date "YY-MM-DD", time "HH:NN:SS", text) and the category as the row's icon.
// A long text is spread over a first row and continuation rows (empty date
// and time, icon 0). The model holds the rows; views only draw them.
#include <QAbstractTableModel>
#include <cstdint>
#include <deque>
#include <string>

namespace orvane {

class SystemLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DateColumn = 0, TimeColumn = 1, TextColumn = 2, ColumnCount = 3 };
    // The category number (0 = no icon) of a row, for the view's icon.
    static constexpr int CategoryRole = Qt::UserRole + 1;

    struct Row {
        std::string date;
        std::string time;
        std::string text;
        int16_t category = 0;
    };

    explicit SystemLogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Adds a row at the end and returns its position (0-based).
    int addRow(const std::string& date, int16_t category, const std::string& time, const std::string& text);
    void setRowText(int row, const std::string& text);
    const Row& row(int row) const { return m_rows[size_t(row)]; }
    int count() const { return int(m_rows.size()); }
    // Removes the first rows until at most maxRows are left (a negative
    // limit empties the list).
    void trimTo(int32_t maxRows);
    void clear();

    // Characters of the text column per row. The window measures it (see
    // SysLogCharsPerRow); a station without a window keeps 80.
    int charactersPerRow() const { return m_charsPerRow; }
    void setCharactersPerRow(int chars) { m_charsPerRow = chars; }

    // Tells the views to bring a row into view, and to repaint.
    void requestScrollTo(int row) { emit scrollToRowRequested(row); }
    void requestRepaint() { emit repaintRequested(); }

signals:
    void scrollToRowRequested(int row);
    void repaintRequested();

private:
    std::deque<Row> m_rows;
    int m_charsPerRow = 80;
};

} // namespace orvane
