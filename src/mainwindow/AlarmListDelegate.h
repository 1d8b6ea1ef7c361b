#pragma once
// Draws the cells of the alarm lists: the background and text colours the
// model answers (or the selection's), the row icon in the first column, and
// the cell text on one line, cut with "..." when the column is too narrow.
// Texts are laid out once and kept, so repainting a list whose rows shifted
// (a new alarm at the top of a sorted list) does not lay every text out
// again.
#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace orvane {

class AlarmListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Pixels between a cell's edges and its text, on either side.
    static constexpr int TextMargin = 3;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // As wide as paint needs the cell to draw its text whole (with the row
    // icon in the first column): a column at least this wide cuts nothing,
    // and the header's double click widens a column to it.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QStaticText& laidOut(const QString& text, const QFont& font, int width) const;
    // The height of a cell with the row picture and one line of text.
    int rowHeight(const QStyleOptionViewItem& option) const;
    mutable QFont m_rowFont;
    mutable int m_rowHeight = -1;

    mutable QFont m_font;
    mutable QHash<QString, QStaticText> m_texts;
    mutable QHash<QString, QString> m_elided;
};

} // namespace orvane
