// bench_picturelist [count]: how quickly the graphic library window shows a large category.
//
// Generates a library whose category holds <count> previews (default 500, JPG of roughly 50 to 200 KB), opens
// the real window offscreen, chooses the category and measures the time until the first screen of previews is
// drawn and until all are decoded. For comparison it decodes the same previews the plain way, one after the
// other at full size on the user-interface thread, as a simple list would.
#include "ClassSysEdit.h"
#include "EditGraphic.h"
#include "EnvironmentTesting.h"
#include "FrameEditGraphic.h"
#include "IniFile.h"
#include "PreviewLoader.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// A preview with structure and noise, so that JPEG has real work: 1280 x 720 at quality 85 lands near 100 KB.
void writePreview(const QString& path, int seed)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1280, 720);
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 120, 230));
    gradient.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromRgb(random.generate()));
        painter.drawRect(random.bounded(1200), random.bounded(650), 20 + random.bounded(200), 20 + random.bounded(120));
    }
    painter.end();
    for (int y = 0; y < image.height(); y += 2) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); x += 3) {
            line[x] ^= random.generate() & 0x0F0F0F;
        }
    }
    image.save(path, "JPG", 85);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    Environment::Testing::setProgramFolder(root + u"program"_s);
    QDir().mkpath(root + u"program"_s);
    IniFile settings(root + u"program/KOBManager.INI"_s);
    settings.writeString(u"PATHS"_s, u"BackupPath"_s, root + u"B"_s);
    settings.writeString(u"PATHS"_s, u"WorkingPath"_s, root + u"W"_s);

    const QString category = KzSysEdit::getInstance()->getWorkingPathOfTractionUnits() + u"Viele/"_s;
    QDir().mkpath(category);
    qint64 bytes = 0;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = category + u"Lok %1.jpg"_s.arg(i, 4, 10, QChar(u'0'));
        writePreview(path, i);
        bytes += QFileInfo(path).size();
        paths << path;
    }
    std::printf("%d previews, %.0f KB on average\n", count, bytes / 1024.0 / count);

    TFormEditGraphic form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        return 1;
    }
    auto* selector = form.findChild<QComboBox*>(u"comboBoxCategories"_s);
    auto* list = form.findChild<QListWidget*>(u"imageListBox"_s);

    QElapsedTimer timer;
    timer.start();
    selector->setCurrentIndex(selector->findText(u"Viele"_s));
    const qint64 blankKey = list->count() > 0 ? list->item(list->count() - 1)->icon().cacheKey() : 0;
    // The first screen: as many grid cells as the list's viewport shows.
    const QSize grid = list->gridSize();
    const int onScreen = (list->viewport()->width() / grid.width())
        * ((list->viewport()->height() + grid.height() - 1) / grid.height());
    const auto firstScreenShown = [list, blankKey, onScreen] {
        for (int row = 0; row < std::min(onScreen, list->count()); ++row) {
            if (list->item(row)->icon().cacheKey() == blankKey) {
                return false;
            }
        }
        return list->count() > 0;
    };
    const qint64 listed = timer.elapsed();
    while (!firstScreenShown()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const qint64 firstScreen = timer.elapsed();
    while (!form.frame()->previewsLoaded()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const qint64 all = timer.elapsed();
    form.grab().save(root + u"window.png"_s);

    // The plain way: every preview decoded whole, one after the other, before anything is shown.
    timer.restart();
    qint64 pixels = 0;
    for (const QString& path : paths) {
        pixels += QImage(path).scaled(150, 112, Qt::KeepAspectRatio, Qt::SmoothTransformation).width();
    }
    const qint64 plain = timer.elapsed();
    if (pixels == 0) {
        std::fprintf(stderr, "bench_picturelist: the previews could not be decoded\n");
        return 1;
    }

    std::printf("category listed, window responsive after: %lld ms\n", listed);
    std::printf("first screen of previews drawn after:     %lld ms\n", firstScreen);
    std::printf("all previews decoded after:               %lld ms\n", all);
    std::printf("plain full-size decoding on the UI thread: %lld ms (first screen %.1fx sooner, all %.1fx sooner)\n",
                plain, double(plain) / std::max<qint64>(firstScreen, 1), double(plain) / std::max<qint64>(all, 1));
    if (qEnvironmentVariableIsSet("BENCH_KEEP_SCREENSHOT")) {
        QFile::copy(root + u"window.png"_s, qEnvironmentVariable("BENCH_KEEP_SCREENSHOT"));
    }
    return 0;
}
