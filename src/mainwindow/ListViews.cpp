/*
 * Gives tree views a flat report look and the colours of the settings, and sorts rows in a proxy
 * between source model and view. In the system-log list a header click reaches
 * ListView_SysLog_ColumnClick, which lets ListSortModel step its sort state and then copies the
 * result to the header's arrow. The proxy alone holds that state, so the view asks it after each
 * click.
 */
#include "mainwindow/ListViews.h"

#include "lists/SystemLogModel.h"
#include "mainwindow/ImageLists.h"
#include "widgetsupport/SortHeader.h"

#include <QHeaderView>
#include <QPointer>

namespace orvane {

void SetupReportList(QTreeView* list, std::optional<uint32_t> backColor)
{
    UseSortHeader(list);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    // Lets the view skip measuring each row, which holds only while all rows are equally high.
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setIconSize(QSize(14, 14));
    list->header()->setStretchLastSection(false);
    // Columns take the widths they are given, however narrow (the alarm
    // lists' first column is 18 pixels).
    list->header()->setMinimumSectionSize(0);
    list->header()->setSectionsMovable(false);
    list->header()->setSectionsClickable(true);
    if (backColor) {
        QPalette p = list->palette();
        // fromRgb ignores the alpha byte, so a plain 0xRRGGBB value comes out opaque: 0xFFE0C0
        // gives red 255, green 224, blue 192.
        p.setColor(QPalette::Base, QColor::fromRgb(QRgb(*backColor)));
        list->setPalette(p);
    }
}

void SetTextColours(QWidget* widget, std::optional<uint32_t> text, std::optional<uint32_t> background)
{
    // Starting from the widget's present palette keeps whichever colour is not set.
    QPalette p = widget->palette();
    if (text)
        p.setColor(QPalette::Text, QColor::fromRgb(QRgb(*text)));
    if (background)
        p.setColor(QPalette::Base, QColor::fromRgb(QRgb(*background)));
    widget->setPalette(p);
}

ListSortModel::ListSortModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(true);
}

void ListSortModel::setCaptions(const QStringList& captions)
{
    m_captions = captions;
    // With no columns the last section would be -1, an invalid range to announce.
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QVariant ListSortModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_captions.size())
        return m_captions[section];
    // Sections beyond the captions, and other roles, get their header from the source model.
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

void ListSortModel::switchSortingOn()
{
    // m_key outlives the unsorted state: three clicks on column 2 leave m_column -1, m_key 2 and
    // descending order, so this sorts column 2 descending.
    m_column = m_key;
    sort(m_column, m_order);
}

void ListSortModel::columnClicked(int column)
{
    m_key = column;
    // After the unsorting click m_column is -1, so the next click on the same column lands here
    // too and starts ascending.
    if (m_column != column) {
        m_column = column;
        m_order = Qt::AscendingOrder;
    } else if (m_order == Qt::AscendingOrder) {
        m_order = Qt::DescendingOrder;
    } else {
        m_column = -1;
    }
    // Column -1 gives the source order back.
    sort(m_column, m_order);
}

SysLogListView::SysLogListView(SystemLogModel* model, QWidget* parent) : QTreeView(parent)
{
    setObjectName("ListView_SysLog");
    m_sort = new ListSortModel(this);
    m_sort->setSourceModel(model);
    setModel(m_sort);
    SetupReportList(this, std::nullopt);
    // Must follow SetupReportList, which sets extended selection.
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, &SysLogListView::ListView_SysLog_ColumnClick);
    if (model) {
        model->setIconPictures(ListPictures());
        const QPointer<SysLogListView> self(this);
        connect(model, &SystemLogModel::scrollToRowRequested, this, [self](int row) {
            if (!self)
                return;
            const QModelIndex source = self->m_sort->sourceModel()->index(row, 0);
            // The model names a source row; under a sort it may stand elsewhere in the view, so it
            // is mapped first.
            self->scrollTo(self->m_sort->mapFromSource(source));
        });
        connect(model, &SystemLogModel::repaintRequested, this, [self] {
            if (self)
                self->viewport()->update();
        });
    }
}

void SysLogListView::ListView_SysLog_ColumnClick(int column)
{
    m_sort->columnClicked(column);
    header()->setSortIndicatorShown(m_sort->sortedColumn() >= 0);
    if (m_sort->sortedColumn() >= 0)
        header()->setSortIndicator(column, m_sort->sortedOrder());
}

} // namespace orvane
