#pragma once
// The column header of every list that sorts by a header click. The header's
// own sort state (QHeaderView::setSortIndicator, isSortIndicatorShown) says
// which column is sorted and how; this header shows it as the list's own
// pictures, a 9 x 5 triangle beside the caption pointing up for ascending and
// down for descending. The style's indicator is never drawn: its direction
// differs from style to style (one draws ascending as a triangle pointing
// down).
#include <QHeaderView>
#include <QPixmap>

class QTreeView;

namespace orvane {

enum class SortPicture { Ascending, Descending };

// The picture of a sort direction in the given colour: 9 x 5 pixels, the
// triangle's apex up for ascending, down for descending.
QPixmap SortPicturePixmap(SortPicture Direction, const QColor& Colour);

class SortHeader : public QHeaderView {
public:
    explicit SortHeader(QWidget* parent = nullptr);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
};

// Gives a list this header in place of its own, with the old one's settings;
// a list that has one keeps it (and what is connected to it). Call before
// anything connects to the list's header.
void UseSortHeader(QTreeView* list);

} // namespace orvane
