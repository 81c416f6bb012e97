// bench_picturelist [count]: how quickly the graphic library window shows a large category.
//
// Generates a library whose category holds <count> previews (default 500, JPG of roughly 50 to 200 KB), opens
// the real window offscreen, chooses the category and measures the time until the first screen of previews is
// drawn and until all are decoded. For comparison it decodes the same previews the plain way, one after the
// other at full size on the user-interface thread, as a simple list would.
//
// While the category loads, a timer ticks every 5 ms on the window's thread; how late each tick comes is how long
// that thread was busy elsewhere. The bench prints the longest and the 99th percentile of these waits. Run it
// with both cores loaded (e.g. two `yes > /dev/null`) to see the window under pressure.
#include "core/ClassSysEdit.h"
#include "graphics/EditGraphic.h"
#include "graphics/FrameEditGraphic.h"
#include "graphics/PreviewLoader.h"
#include "platform/EnvironmentTesting.h"
#include "platform/IniFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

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

// Apart from the waits: the longest time the thread spent on one event, which is the program's own share of a
// wait, without the time the system gave to other processes.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    qint64 longestEventMicroseconds = 0;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth > 0) {
            return QApplication::notify(receiver, event);
        }
        QElapsedTimer clock;
        clock.start();
        ++depth;
        const bool handled = QApplication::notify(receiver, event);
        --depth;
        longestEventMicroseconds = std::max(longestEventMicroseconds, clock.nsecsElapsed() / 1000);
        return handled;
    }

private:
    int depth = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TimedApplication application(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    Environment::Testing::setProgramFolder(root + u"program"_s);
    QDir().mkpath(root + u"program"_s);
    IniFile settings(root + u"program/KOBManager.INI"_s);
    settings.writeString(u"PATHS"_s, u"BackupPath"_s, root + u"B"_s);
    settings.writeString(u"PATHS"_s, u"WorkingPath"_s, root + u"W"_s);
    QDir().mkpath(root + u"B"_s); // a library's folders that are missing are made only when the user agrees
    QDir().mkpath(root + u"W"_s);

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

    // Ticks of the window's thread: each gap beyond the interval is a wait the user would feel. The bench waits
    // in a real event loop, as the window does, so that its own polling does not compete with the decoders.
    constexpr int Tick = 5;
    std::vector<qint64> waits;
    QElapsedTimer ticks;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(Tick);
    QEventLoop loop;
    qint64 blankKey = 0;
    int onScreen = 0;
    // The first screen: as many grid cells as the list's viewport shows.
    const auto firstScreenShown = [list, &blankKey, &onScreen] {
        for (int row = 0; row < std::min(onScreen, list->count()); ++row) {
            if (list->item(row)->icon().cacheKey() == blankKey) {
                return false;
            }
        }
        return list->count() > 0;
    };
    QElapsedTimer timer;
    qint64 firstScreen = -1;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        waits.push_back(std::max<qint64>(0, ticks.nsecsElapsed() / 1000 - Tick * 1000));
        ticks.restart();
        if (firstScreen < 0 && firstScreenShown()) {
            firstScreen = timer.elapsed();
        }
        if (form.frame()->previewsLoaded()) {
            loop.quit();
        }
    });
    application.longestEventMicroseconds = 0;
    ticks.start();
    ticker.start();
    timer.start();
    selector->setCurrentIndex(selector->findText(u"Viele"_s));
    blankKey = list->count() > 0 ? list->item(list->count() - 1)->icon().cacheKey() : 0;
    const QSize grid = list->gridSize();
    onScreen = (list->viewport()->width() / grid.width())
        * ((list->viewport()->height() + grid.height() - 1) / grid.height());
    const qint64 listed = timer.elapsed();
    // The choice arrives as an event in the window; here it is a direct call, counted as one.
    application.longestEventMicroseconds = std::max(application.longestEventMicroseconds, listed * 1000);
    loop.exec();
    const qint64 all = timer.elapsed();
    ticker.stop();
    std::sort(waits.begin(), waits.end());
    const double longestWait = waits.empty() ? 0 : waits.back() / 1000.0;
    const double p99Wait = waits.empty() ? 0 : waits[std::min(waits.size() - 1, waits.size() * 99 / 100)] / 1000.0;
    form.grab().save(root + u"window.png"_s);

    // Choosing another category while the previews still load: the decodes under way must not hold the window.
    selector->setCurrentIndex(-1);
    selector->setCurrentIndex(selector->findText(u"Viele"_s));
    QEventLoop shortly;
    QTimer::singleShot(50, &shortly, &QEventLoop::quit);
    shortly.exec();
    QElapsedTimer switching;
    switching.start();
    selector->setCurrentIndex(-1);
    const double switchedAway = switching.nsecsElapsed() / 1e6;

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
    std::printf(
        "window's thread waited while loading:     longest %.1f ms, 99th percentile %.1f ms (%zu ticks of %d ms)\n",
        longestWait, p99Wait, waits.size(), Tick);
    std::printf("longest single event on that thread:      %.1f ms\n", application.longestEventMicroseconds / 1000.0);
    std::printf("another category chosen while loading:    %.1f ms\n", switchedAway);
    std::printf("plain full-size decoding on the UI thread: %lld ms (first screen %.1fx sooner, all %.1fx sooner)\n",
                plain, double(plain) / std::max<qint64>(firstScreen, 1), double(plain) / std::max<qint64>(all, 1));
    if (qEnvironmentVariableIsSet("BENCH_KEEP_SCREENSHOT")) {
        QFile::copy(root + u"window.png"_s, qEnvironmentVariable("BENCH_KEEP_SCREENSHOT"));
    }
    return 0;
}
