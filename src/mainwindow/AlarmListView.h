#pragma once
// The view of one alarm list (ListView_Unacked or ListView_Acked) over its
// AlarmListModel. The model answers texts, colours and pictures and sorts
// itself; the view mirrors the rows' selected flags in both directions,
// scrolls to the rows the model asks for, and turns a header click into the
// list's three-step sort with the header's sort mark.
#include <QItemSelection>
#include <QTreeView>

#include <string>

namespace orvane {

class AlarmListModel;

class AlarmListView : public QTreeView {
    Q_OBJECT
public:
    AlarmListView(AlarmListModel* model, const char* name, QWidget* parent = nullptr);

    AlarmListModel* alarmModel() const { return m_model; }
    int listIndex() const;
    // Key of the row at a view row; "" when none.
    std::string keyAt(int row) const;
    // Selects exactly the row with this key and brings it into view.
    void selectOnly(const std::string& key);
    // The first selected row's key, "" when no row is selected.
    std::string firstSelectedKey() const;

    // The header click (Qt section; the list's column numbers start at 1 for
    // the fixed first column).
    void ColumnClick(int section);

signals:
    // A row was clicked with the mouse.
    void rowClicked(const std::string& key);

private:
    void fromModelSelection(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    void toModelSelection(const QItemSelection& selected, const QItemSelection& deselected);
    void showSortMark();

    AlarmListModel* m_model;
    bool m_syncing = false;
};

} // namespace orvane
