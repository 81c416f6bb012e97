// Draws the program's icon from the about box's picture: its right square, with the display case. Given a second
// file, it writes the icon for Windows as well: the picture at the sizes Windows shows, each stored as PNG, which
// Windows reads from Vista on.
//
//     program-icon <file.png> [<file.ico>]
#include "dialogs/Info.h"

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QLabel>
#include <QPixmap>

namespace {

bool saveWindowsIcon(const QPixmap& picture, const QString& fileName)
{
    QList<QByteArray> images;
    const QList<int> sides {16, 20, 24, 32, 40, 48, 64, 256};
    for (const int side : sides) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        const QImage scaled = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  .toImage()
                                  .convertToFormat(QImage::Format_ARGB32);
        if (!scaled.save(&buffer, "PNG")) {
            return false;
        }
        images.append(png);
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    // The header (reserved, type 1 = icon, count), one directory entry per picture, then the pictures.
    out << quint16(0) << quint16(1) << quint16(images.size());
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int side = sides.at(i);
        // A side of 256 does not fit in a byte and is written as 0.
        out << quint8(side % 256) << quint8(side % 256) << quint8(0) << quint8(0) << quint16(1) << quint16(32)
            << quint32(images.at(i).size()) << offset;
        offset += quint32(images.at(i).size());
    }
    for (const QByteArray& png : images) {
        out.writeRawData(png.constData(), int(png.size()));
    }
    return out.status() == QDataStream::Ok && file.flush();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2 && argc != 3) {
        return 2;
    }
    TFormInfo info;
    const auto* picture = info.findChild<QLabel*>(QStringLiteral("Image1"));
    if (!picture || picture->pixmap().isNull()) {
        return 1;
    }
    const QPixmap whole = picture->pixmap();
    const int side = std::min(whole.width(), whole.height());
    const QPixmap icon = whole.copy(whole.width() - side, 0, side, side)
                             .scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!icon.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        return 1;
    }
    return argc == 2 || saveWindowsIcon(icon, QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
