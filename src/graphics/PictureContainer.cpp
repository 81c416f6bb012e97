#include "PictureContainer.h"

#include "DrawnPicture.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

QPixmap draw(const std::function<void(QPainter&)>& paint)
{
    return DrawnPicture::draw(32, paint);
}

QPixmap lock(bool closed)
{
    return draw([closed](QPainter& p) {
        p.setPen(QPen(QColor(90, 90, 90), 3));
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        const qreal right = closed ? 23 : 29;
        shackle.moveTo(9, 15);
        shackle.lineTo(9, 10);
        shackle.arcTo(QRectF(9, 3, closed ? 14 : 14, 14), 180, -180);
        shackle.lineTo(right - (closed ? 0 : 6), closed ? 15 : 8);
        p.drawPath(shackle);
        p.setPen(QPen(QColor(120, 90, 10), 1));
        p.setBrush(closed ? QColor(220, 170, 30) : QColor(120, 190, 90));
        p.drawRoundedRect(QRectF(5, 14, 22, 16), 3, 3);
        p.setBrush(QColor(60, 60, 60));
        p.drawEllipse(QPointF(16, 21), 2.5, 2.5);
    });
}

QIcon sign(bool plus)
{
    return QIcon(draw([plus](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(plus ? QColor(40, 150, 60) : QColor(200, 50, 40));
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 14, 16, 4));
        if (plus) {
            p.drawRect(QRectF(14, 8, 4, 16));
        }
    }));
}

} // namespace

namespace PictureContainer {

QPixmap picture(const QString& name)
{
    if (name.compare(LockClosed, Qt::CaseInsensitive) == 0) {
        return lock(true);
    }
    if (name.compare(LockOpen, Qt::CaseInsensitive) == 0) {
        return lock(false);
    }
    return {};
}

QIcon addIcon()
{
    return sign(true);
}

QIcon removeIcon()
{
    return sign(false);
}

} // namespace PictureContainer
