#include "PictureContainer.h"

#include "platform/widgets/DrawnPicture.h"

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

QPixmap loadingTile(QSize size, const QString& text)
{
    QPixmap pixmap(size);
    pixmap.fill(QColor(236, 236, 236));
    QPainter p(&pixmap);
    p.setPen(QColor(110, 110, 110));
    p.drawText(pixmap.rect(), Qt::AlignCenter, text);
    return pixmap;
}

QPixmap brokenTile(QSize size, const QString& text)
{
    QPixmap pixmap(size);
    pixmap.fill(QColor(250, 232, 230));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(190, 40, 30), 2));
    p.drawRect(QRectF(1, 1, size.width() - 2, size.height() - 2));
    // A small picture torn in two: the mark users know from browsers for a picture that does not load.
    const QRectF frame(size.width() / 2.0 - 22, 12, 44, 34);
    p.setBrush(Qt::white);
    p.drawRect(frame);
    QPainterPath tear;
    tear.moveTo(frame.center().x() + 4, frame.top());
    tear.lineTo(frame.center().x() - 4, frame.top() + 12);
    tear.lineTo(frame.center().x() + 5, frame.top() + 22);
    tear.lineTo(frame.center().x() - 3, frame.bottom());
    p.setPen(QPen(QColor(190, 40, 30), 3));
    p.drawPath(tear);
    p.setPen(QColor(120, 20, 10));
    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, int(frame.bottom()) + 4, size.width(), size.height() - int(frame.bottom()) - 8),
               Qt::AlignCenter, text);
    return pixmap;
}

} // namespace PictureContainer
