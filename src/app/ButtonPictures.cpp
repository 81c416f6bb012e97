#include "ButtonPictures.h"

#include "platform/widgets/DrawnPicture.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>
#include <functional>

namespace {

QIcon draw(const std::function<void(QPainter&)>& paint)
{
    return QIcon(DrawnPicture::draw(96, paint));
}

} // namespace

namespace ButtonPictures {

QIcon editGraphic()
{
    return draw([](QPainter& p) {
        p.setPen(QPen(QColor(90, 90, 90), 2));
        p.setBrush(QColor(250, 250, 245));
        p.drawRect(QRectF(30, 8, 56, 42));
        p.setBrush(QColor(170, 205, 235));
        p.drawRect(QRectF(36, 14, 44, 30));
        // locomotive body, cab and wheels
        p.setPen(QPen(QColor(60, 20, 20), 2));
        p.setBrush(QColor(200, 30, 40));
        p.drawRoundedRect(QRectF(6, 46, 70, 26), 4, 4);
        p.drawRect(QRectF(52, 34, 24, 14));
        p.setBrush(QColor(230, 240, 250));
        p.drawRect(QRectF(56, 37, 16, 8));
        p.setBrush(QColor(40, 40, 40));
        for (qreal x : {18.0, 38.0, 62.0}) {
            p.drawEllipse(QPointF(x, 78), 8, 8);
        }
        p.setPen(QPen(QColor(80, 80, 80), 3));
        p.drawLine(QPointF(2, 88), QPointF(92, 88));
    });
}

QIcon editMetadata()
{
    return draw([](QPainter& p) {
        p.setPen(QPen(QColor(70, 70, 70), 3));
        p.setBrush(QColor(160, 165, 170));
        p.drawRoundedRect(QRectF(10, 6, 76, 84), 4, 4);
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(QColor(255, 255, 255));
        p.drawRect(QRectF(18, 14, 60, 68));
        p.setPen(QPen(QColor(0, 60, 140), 3));
        for (int row = 0; row < 5; ++row) {
            p.drawLine(QPointF(24, 24 + row * 12), QPointF(row % 2 ? 60 : 72, 24 + row * 12));
        }
        p.setPen(QPen(QColor(255, 255, 255, 160), 2));
        p.drawLine(QPointF(64, 16), QPointF(76, 34));
    });
}

QIcon sysEdit()
{
    return draw([](QPainter& p) {
        QPainterPath wheel;
        const QPointF centre(48, 48);
        constexpr int Teeth = 10;
        for (int i = 0; i < Teeth * 2; ++i) {
            const qreal radius = i % 2 ? 30 : 40;
            const qreal from = (i - 0.5) * M_PI / Teeth;
            const qreal to = (i + 0.5) * M_PI / Teeth;
            const QPointF a = centre + QPointF(qCos(from), qSin(from)) * radius;
            const QPointF b = centre + QPointF(qCos(to), qSin(to)) * radius;
            i == 0 ? wheel.moveTo(a) : wheel.lineTo(a);
            wheel.lineTo(b);
        }
        wheel.closeSubpath();
        wheel.addEllipse(centre, 12, 12);
        p.setPen(QPen(QColor(50, 50, 60), 2));
        p.setBrush(QColor(120, 130, 145));
        p.drawPath(wheel);
    });
}

} // namespace ButtonPictures
