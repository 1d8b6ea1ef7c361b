#include "mainwindow/ImageLists.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <cmath>
#include <functional>

namespace orvane {

namespace {

constexpr int Size = 14;

QIcon draw(const std::function<void(QPainter&)>& paint, int size = Size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    p.end();
    return QIcon(pixmap);
}

const QColor Red(210, 30, 30);
const QColor Orange(235, 140, 0);
const QColor Blue(30, 90, 200);
const QColor Green(30, 150, 50);
const QColor Grey(130, 130, 130);

// A filled disc; repeated alarms get a second ring, commented ones a blue
// centre, so each of the ten states looks different even in grey.
QIcon alarmPicture(const QColor& fill, bool repeated, bool commentDot)
{
    return draw([&](QPainter& p) {
        // A white rim keeps the disc visible on a row of its own colour.
        p.setPen(QPen(Qt::white, 1.6));
        p.setBrush(fill);
        p.drawEllipse(QRectF(2.5, 2.5, 9, 9));
        p.setPen(QPen(fill.darker(150), 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3.3, 3.3, 7.4, 7.4));
        if (repeated) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(fill.darker(170), 1.2));
            p.drawEllipse(QRectF(0.6, 0.6, 12.8, 12.8));
        }
        if (commentDot) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(4.5, 4.5, 5, 5));
            p.setBrush(Blue);
            p.drawEllipse(QRectF(5.5, 5.5, 3, 3));
        }
    });
}

QIcon closedPicture()
{
    return draw([](QPainter& p) {
        p.setPen(QPen(Grey, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(3, 7.5), QPointF(6, 10.5), QPointF(11, 3.5)}));
    });
}

} // namespace

std::vector<QIcon> AlarmRowPictures()
{
    return {
        alarmPicture(Red, false, false),     // 1 new
        closedPicture(),                     // 2 closed
        alarmPicture(Green, false, false),   // 3 reset
        alarmPicture(Red, true, false),      // 4 new, repeated
        alarmPicture(Orange, false, false),  // 5 waiting for its reset
        alarmPicture(Blue, true, false),     // 6 commented, repeated
        alarmPicture(Blue, false, false),    // 7 commented
        alarmPicture(Orange, false, true),   // 8 commented while waiting
        alarmPicture(Orange, true, false),   // 9 waiting, repeated
        alarmPicture(Orange, true, true),    // 10 commented while waiting, repeated
    };
}

std::vector<QIcon> ListPictures()
{
    std::vector<QIcon> pictures;
    // 1 stop sign: a red octagon with a white bar.
    pictures.push_back(draw([](QPainter& p) {
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
            octagon << QPointF(7 + 6.5 * std::cos(a), 7 + 6.5 * std::sin(a));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Red);
        p.drawPolygon(octagon);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3.5, 6, 7, 2));
    }));
    // 2 information: a blue disc with a white "i".
    pictures.push_back(draw([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Blue);
        p.drawEllipse(QRectF(0.5, 0.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6, 2.5, 2, 2));
        p.drawRect(QRectF(6, 5.5, 2, 6));
    }));
    // 3 exclamation mark: a yellow triangle with a dark bar and dot.
    pictures.push_back(draw([](QPainter& p) {
        p.setPen(QPen(QColor(150, 110, 0), 1));
        p.setBrush(QColor(250, 205, 40));
        p.drawPolygon(QPolygonF({QPointF(7, 0.8), QPointF(13.4, 13), QPointF(0.6, 13)}));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRect(QRectF(6.2, 4.5, 1.6, 5));
        p.drawRect(QRectF(6.2, 10.5, 1.6, 1.6));
    }));
    // 4 green tick.
    pictures.push_back(draw([](QPainter& p) {
        p.setPen(QPen(Green, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(2, 7.5), QPointF(5.5, 11), QPointF(12, 3)}));
    }));
    // 5 red cross.
    pictures.push_back(draw([](QPainter& p) {
        p.setPen(QPen(Red, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 3), QPointF(11, 11));
        p.drawLine(QPointF(11, 3), QPointF(3, 11));
    }));
    // 6 clock.
    pictures.push_back(draw([](QPainter& p) {
        p.setPen(QPen(QColor(40, 40, 40), 1.2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1, 1, 12, 12));
        p.drawLine(QPointF(7, 7), QPointF(7, 3.5));
        p.drawLine(QPointF(7, 7), QPointF(10, 8.5));
    }));
    // 7 roadworks: an orange triangle with a dark figure.
    pictures.push_back(draw([](QPainter& p) {
        p.setPen(QPen(QColor(160, 70, 0), 1));
        p.setBrush(Orange);
        p.drawPolygon(QPolygonF({QPointF(7, 0.8), QPointF(13.4, 13), QPointF(0.6, 13)}));
        p.setPen(QPen(Qt::black, 1.3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 11.5), QPointF(7, 7));
        p.drawLine(QPointF(7, 7), QPointF(9, 11.5));
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(6.2, 4.6, 1.8, 1.8));
    }));
    // 8 dotted line.
    pictures.push_back(draw([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Grey);
        for (int x = 1; x < 14; x += 3)
            p.drawRect(QRectF(x, 6, 1.6, 1.6));
    }));
    return pictures;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        // A red bell on a dark disc.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(35, 45, 70));
        p.drawEllipse(QRectF(1, 1, 30, 30));
        QPainterPath bell;
        bell.moveTo(9, 21);
        bell.cubicTo(11, 18, 10, 9, 16, 8);
        bell.cubicTo(22, 9, 21, 18, 23, 21);
        bell.closeSubpath();
        p.setBrush(Red);
        p.drawPath(bell);
        p.drawRect(QRectF(8, 21, 16, 2));
        p.drawEllipse(QRectF(14.2, 23, 3.6, 3.6));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace orvane
