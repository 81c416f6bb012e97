#pragma once

#include <QPixmap>
#include <functional>

class QPainter;

// The program's pictures are drawn rather than stored, so they stay sharp: a transparent square of the size,
// painted with antialiasing.
namespace DrawnPicture {

QPixmap draw(int size, const std::function<void(QPainter&)>& paint);

} // namespace DrawnPicture
