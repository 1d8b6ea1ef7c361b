#pragma once
// What the report-style lists of the main window share: their look, the
// three-step sort by a header click (ascending, descending, unsorted) for the
// lists whose model does not sort itself, the system-log list view that the
// main window and the floating system-log window both use, and the colours
// of the settings on a list or text box.
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QTreeView>

#include <optional>

namespace orvane {

class SystemLogModel;

// Report look: no tree decoration, one row height, whole rows selected,
// columns keep the widths they are given, 14-pixel pictures, the sort
// pictures of widgetsupport/SortHeader.h, and the list background of the
// settings when one is set (0xRRGGBB). Call before anything connects to the
// list's header.
void SetupReportList(QTreeView* list, std::optional<uint32_t> backColor);

// The widget's own palette with the text and background colours of the
// settings (0xRRGGBB), each where it is set.
void SetTextColours(QWidget* widget, std::optional<uint32_t> text, std::optional<uint32_t> background);

// Sorts a source model for its view by the clicked column, comparing texts
// ignoring case; unsorted shows the source order. Carries the column
// captions.
class ListSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ListSortModel(QObject* parent = nullptr);
    void setCaptions(const QStringList& captions);
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The header click: ascending, then descending, then unsorted; a click
    // on another column starts again with ascending.
    void columnClicked(int column);
    // Sorting switched on again after the rows were filled anew: by the
    // column of the last header click (the first column before any) in the
    // last direction, also when the clicks had left the list unsorted.
    void switchSortingOn();
    // -1 while unsorted.
    int sortedColumn() const { return m_column; }
    Qt::SortOrder sortedOrder() const { return m_order; }

private:
    QStringList m_captions;
    int m_column = -1;
    int m_key = 0;
    Qt::SortOrder m_order = Qt::AscendingOrder;
};

// The system-log list (ListView_SysLog): date, time and text of each log row
// with its category picture; sorted by header clicks; follows the model's
// requests to show its newest row.
class SysLogListView : public QTreeView {
    Q_OBJECT
public:
    SysLogListView(SystemLogModel* model, QWidget* parent = nullptr);
    ListSortModel* sortModel() const { return m_sort; }
    // Header captions (language texts 945, 946 and 947).
    void setCaptions(const QStringList& captions) { m_sort->setCaptions(captions); }
    void ListView_SysLog_ColumnClick(int column);

private:
    ListSortModel* m_sort;
};

} // namespace orvane
