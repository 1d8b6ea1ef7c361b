/*
 * Converts stored paths to the system's form for display, and draws them in a label that shortens
 * only what is painted.
 */
#include "widgetsupport/ShownPath.h"

#include "platform/Cp1252.h"
#include "platform/Paths.h"

#include <QDir>
#include <QPainter>
#include <QStyle>

namespace orvane {

QString ShownPath(std::string_view path)
{
    return QDir::toNativeSeparators(fromCp1252(NativePath(path)));
}

PathLabel::PathLabel(QWidget* parent) : QLabel(parent)
{
    // Its place is what the layout has left; the path never widens it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void PathLabel::setPath(const QString& path)
{
    // The label keeps the whole path as its text; paintEvent shortens a copy at each paint, so
    // widening the label brings back the hidden part.
    setText(path);
    setToolTip(path);
}

void PathLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Needed because this override replaces QLabel's own painting, frame included.
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width());
    style()->drawItemText(&painter, room, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                          isEnabled(), shown, foregroundRole());
}

} // namespace orvane
