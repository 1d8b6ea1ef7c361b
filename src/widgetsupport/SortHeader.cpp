/*
 * Draws a list's sort direction as a small triangle used as the sorted column's icon.
 * UseSortHeader puts the header into a tree view; from then on each section's style option is
 * rebuilt from the header's own sort state, so no second copy of that state is kept.
 */
#include "widgetsupport/SortHeader.h"

#include <QIcon>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QTreeView>

namespace orvane {

namespace {

constexpr int PictureWidth = 9;
constexpr int PictureHeight = 5;

} // namespace

QPixmap SortPicturePixmap(SortPicture Direction, const QColor& Colour)
{
    QPixmap picture(PictureWidth, PictureHeight);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // Row by row, whole pixels: one at the apex, two more each row, nine at
    // the base.
    for (int row = 0; row < PictureHeight; ++row) {
        const int y = Direction == SortPicture::Ascending ? row : PictureHeight - 1 - row;
        const int half = row;
        painter.fillRect(PictureWidth / 2 - half, y, 2 * half + 1, 1, Colour);
    }
    return picture;
}

SortHeader::SortHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void SortHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const
{
    // The base call comes first, since it fills in the indicator that the next line clears.
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    option->sortIndicator = QStyleOptionHeader::None;
    if (!isSortIndicatorShown() || logicalIndex != sortIndicatorSection())
        return;
    const SortPicture direction =
        sortIndicatorOrder() == Qt::AscendingOrder ? SortPicture::Ascending : SortPicture::Descending;
    option->icon = QIcon(SortPicturePixmap(direction, palette().color(QPalette::ButtonText)));
    option->iconAlignment = Qt::AlignLeft | Qt::AlignVCenter;
}

void UseSortHeader(QTreeView* list)
{
    // The old header's settings must be read before setHeader, which deletes it.
    const QHeaderView* old = list->header();
    if (dynamic_cast<const SortHeader*>(old))
        return;
    auto* header = new SortHeader(list);
    header->setStretchLastSection(old->stretchLastSection());
    header->setSectionsClickable(old->sectionsClickable());
    header->setSectionsMovable(old->sectionsMovable());
    header->setDefaultAlignment(old->defaultAlignment());
    header->setSortIndicatorShown(false);
    list->setHeader(header);
}

} // namespace orvane
