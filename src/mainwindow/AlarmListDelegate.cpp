/*
 * Measures and paints list cells from one shared cache of laid-out texts. sizeHint asks laidOut
 * for the uncut text and rowHeight for a common height; paint asks laidOut for a text that fits
 * the column and then draws it. The caches are mutable because the const methods fill them, and
 * they hold for one font at a time. The margins and icon offsets in sizeHint and paint have to
 * stay in step, or a column sized by the hint would still cut its text.
 */
#include "mainwindow/AlarmListDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <climits>
#include <cmath>

namespace orvane {

namespace {

// Laid-out texts kept at most; a list shows far fewer different texts.
constexpr int MaxTexts = 20000;
constexpr int Margin = AlarmListDelegate::TextMargin;
constexpr int IconSize = 14;

} // namespace

// The returned reference points into m_texts, so use it before the next laidOut call: that call
// may insert into the hash or clear it.
const QStaticText& AlarmListDelegate::laidOut(const QString& text, const QFont& font, int width) const
{
    // Layouts depend on the font, so a new font drops both hashes. The size is tested before
    // inserting, so the count can pass MaxTexts slightly before the next call empties them.
    if (font != m_font || m_texts.size() > MaxTexts) {
        m_font = font;
        m_texts.clear();
        m_elided.clear();
    }
    auto make = [&](const QString& t) -> const QStaticText& {
        auto it = m_texts.find(t);
        if (it == m_texts.end()) {
            QStaticText st(t);
            st.setTextFormat(Qt::PlainText);
            st.setPerformanceHint(QStaticText::AggressiveCaching);
            // Preparing with the font that is drawn later lets the size be read here and spares a
            // second layout in paint.
            st.prepare(QTransform(), font);
            it = m_texts.insert(t, st);
        }
        return *it;
    };
    const QStaticText& whole = make(text);
    if (whole.size().width() <= width)
        return whole;
    // Too wide for the column: the text cut with "..." (kept per width).
    const QString key = QString::number(width) + QLatin1Char('\x1f') + text;
    auto e = m_elided.find(key);
    if (e == m_elided.end())
        e = m_elided.insert(key, QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    // The cut text goes through the same hash, so widths that cut to the same string share one
    // layout.
    return make(*e);
}

int AlarmListDelegate::rowHeight(const QStyleOptionViewItem& option) const
{
    // The height starts at -1, which forces the first measurement; after that a change of font
    // measures again.
    if (option.font != m_rowFont || m_rowHeight < 0) {
        QStyleOptionViewItem cell(option);
        cell.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        cell.text = QStringLiteral("Xg");
        cell.decorationSize = QSize(IconSize, IconSize);
        // The icon stays empty: the decoration flag and decorationSize alone reserve its room.
        cell.icon = QIcon();
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        m_rowHeight = style->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), widget).height();
        m_rowFont = option.font;
    }
    return m_rowHeight;
}

QSize AlarmListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Every cell is as high as the first column's with its picture, so the
    // view, which measures the row height on the columns in view, finds the
    // same height however far the list is scrolled sideways.
    size.setHeight(std::max(size.height(), rowHeight(option)));
    int width = 2 * Margin;
    if (index.column() == 0 && index.data(Qt::DecorationRole).isValid())
        width += 2 + IconSize;
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty())
        width += int(std::ceil(laidOut(text, option.font, INT_MAX).size().width()));
    // With an icon and a text 50.2 pixels wide this gives 6 + 16 + 51 = 73; paint takes off 19 on
    // the left and 3 on the right, leaving 51.
    size.setWidth(width);
    return size;
}

void AlarmListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                               : QPalette::Inactive;
    if (selected) {
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    } else {
        const QVariant back = index.data(Qt::BackgroundRole);
        if (back.isValid())
            painter->fillRect(option.rect, back.value<QColor>());
    }

    QRect r = option.rect.adjusted(Margin, 0, -Margin, 0);
    if (index.column() == 0) {
        const QVariant icon = index.data(Qt::DecorationRole);
        if (icon.isValid()) {
            const int top = r.top() + (r.height() - IconSize) / 2;
            icon.value<QIcon>().paint(painter, QRect(option.rect.left() + 2, top, IconSize, IconSize));
            r.setLeft(option.rect.left() + 2 + IconSize + Margin);
        }
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty() || r.width() <= 0)
        return;
    // A selected cell keeps the palette's highlight colours; the model's own colours count for
    // unselected cells.
    QColor colour = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    if (!selected) {
        const QVariant fore = index.data(Qt::ForegroundRole);
        if (fore.isValid())
            colour = fore.value<QColor>();
    }
    const QStaticText& st = laidOut(text, option.font, r.width());
    // Save and restore keep this cell's pen and clip from reaching whatever is painted next.
    painter->save();
    painter->setPen(colour);
    painter->setClipRect(option.rect);
    painter->drawStaticText(QPointF(r.left(), r.top() + (r.height() - st.size().height()) / 2.0), st);
    painter->restore();
}

} // namespace orvane
