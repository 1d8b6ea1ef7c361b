#pragma once
// The debug list: one text row per piece of traced port traffic, with the
// state of the debug panel that decides what goes in (the 20 port filter
// boxes, the hexadecimal and follow-last-row check boxes) and the row counter
// that numbers the rows for the whole run.
#include "mainwindow/models/RowListModel.h"

#include <QAbstractListModel>
#include <array>
#include <string>
#include <string_view>

namespace orvane {

class DebugListModel : public RowListModel<QAbstractListModel, std::string> {
    Q_OBJECT
public:
    static constexpr int FilterCount = 20;
    struct PortFilter {
        std::string caption;  // empty = box not in use
        bool ticked = false;
    };

    explicit DebugListModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void addRow(const std::string& text) { appendRow(text); }

    // The panel's filter boxes (Check_Debug_Port 0..19).
    std::array<PortFilter, FilterCount>& filters() { return m_filters; }
    const std::array<PortFilter, FilterCount>& filters() const { return m_filters; }
    // True when a ticked box's caption equals portName ignoring case.
    bool isPortShown(std::string_view portName) const;

    // Check_Debug_HexCode and Check_Debug_ShowLastRow of the panel in use.
    bool hexCode = false;
    bool showLastRow = false;

    // Characters across the list; the window measures it (list width divided
    // by the width of one digit); a station without a window keeps 100.
    int charactersAcross = 100;

    // The row number of the next row, 0 to 9999, one counter for the run.
    int nextRowNumber() { const int n = m_rowNumber; m_rowNumber = (m_rowNumber + 1) % 10000; return n; }
    void setRowNumberForTests(int n) { m_rowNumber = n; }

    void requestSelectLastRow() { emit selectLastRowRequested(); }

signals:
    void selectLastRowRequested();

private:
    std::array<PortFilter, FilterCount> m_filters{};
    int m_rowNumber = 0;
};

} // namespace orvane
