// Draws the program's icon from the about box's picture: its right square, with the display case.
//
//     program-icon <file.png>
#include "Info.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        return 2;
    }
    TFormInfo info;
    const auto* picture = info.findChild<QLabel*>(QStringLiteral("Image1"));
    if (!picture || picture->pixmap().isNull()) {
        return 1;
    }
    const QPixmap whole = picture->pixmap();
    const int side = std::min(whole.width(), whole.height());
    const QPixmap icon = whole.copy(whole.width() - side, 0, side, side).scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return icon.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
