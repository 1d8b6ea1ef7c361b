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
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QStaticText& laidOut(const QString& text, const QFont& font, int width) const;

    mutable QFont m_font;
    mutable QHash<QString, QStaticText> m_texts;
    mutable QHash<QString, QString> m_elided;
};

} // namespace orvane
