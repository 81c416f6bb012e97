#include "PreviewLoader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QSemaphore>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

constexpr qint64 MB = 1024 * 1024;
// What all decoding threads of the process may hold together for whole decoded pictures.
constexpr int BudgetMB = 256;
// How long the window's thread spends on handing over previews before it lets other events run.
constexpr int SliceMs = 8;

// A decode reserves its estimated bytes before it starts, so many large pictures at once queue up instead of
// exhausting memory.
class MemoryReservation
{
public:
    explicit MemoryReservation(qint64 bytes)
        : units(int(std::clamp<qint64>((bytes + MB - 1) / MB, 1, BudgetMB)))
    {
        budget().acquire(units);
    }
    ~MemoryReservation() { budget().release(units); }
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;

private:
    static QSemaphore& budget()
    {
        static QSemaphore semaphore(BudgetMB);
        return semaphore;
    }
    int units;
};

quint16 u16(const uchar* p)
{
    return quint16(p[0] | p[1] << 8);
}

quint32 u32(const uchar* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

Preview unreadable()
{
    return {QImage(), PreviewState::Unreadable};
}

// Qt's BMP reader ignores a scaled size and allocates the whole picture, which fails for large ones. This reads
// the common uncompressed kinds (8-bit paletted, 24 and 32 bit, bottom-up or top-down) in bands of rows and
// averages each band down to the tile as it comes, so a picture of any size needs a few megabytes. nullopt
// leaves the file to Qt's reader: another kind of BMP, or one smaller than the tile.
std::optional<Preview> readBmpScaled(QFile& file, QSize size, const std::atomic_bool* cancelled)
{
    uchar header[14 + 40 + 12];
    if (file.read(reinterpret_cast<char*>(header), sizeof header) != qint64(sizeof header) || header[0] != 'B'
        || header[1] != 'M') {
        return std::nullopt;
    }
    const quint32 dataOffset = u32(header + 10);
    const quint32 infoSize = u32(header + 14);
    const qint64 width = qint32(u32(header + 18));
    const qint64 signedHeight = qint32(u32(header + 22));
    const int bits = u16(header + 28);
    const quint32 compression = u32(header + 30);
    quint32 colours = u32(header + 46);
    const qint64 height = std::abs(signedHeight);
    // 3 = bit fields; its masks follow the 40-byte header or are part of the longer ones, at the same place.
    const bool standardMasks = compression == 3 && bits == 32 && u32(header + 54) == 0xFF0000
        && u32(header + 58) == 0xFF00 && u32(header + 62) == 0xFF;
    if (infoSize < 40 || u16(header + 26) != 1 || width <= 0 || height <= 0 || height > INT_MAX
        || !(bits == 8 || bits == 24 || bits == 32) || !(compression == 0 || standardMasks)) {
        return std::nullopt;
    }
    const QSize target = QSize(int(width), int(height)).scaled(size, Qt::KeepAspectRatio).expandedTo({1, 1});
    if (target.width() > width || target.height() > height) {
        return std::nullopt;
    }

    QRgb palette[256] = {};
    if (bits == 8) {
        colours = colours == 0 || colours > 256 ? 256 : colours;
        uchar entries[256 * 4];
        const qint64 at = 14 + qint64(infoSize) + (compression == 3 && infoSize == 40 ? 12 : 0);
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(entries), colours * 4) != colours * 4) {
            return unreadable();
        }
        for (quint32 i = 0; i < colours; ++i) {
            palette[i] = qRgb(entries[4 * i + 2], entries[4 * i + 1], entries[4 * i]);
        }
    }
    const qint64 stride = (width * bits + 31) / 32 * 4;
    // Against headers that claim more than the file holds (which also keeps the products below from overflowing).
    if (stride > file.size() || height > file.size() / stride || file.size() - stride * height < dataOffset
        || !file.seek(dataOffset)) {
        return unreadable();
    }
    if (stride > 16 * MB) {
        return Preview {QImage(), PreviewState::TooLarge};
    }

    const int tileWidth = target.width();
    std::vector<int> column(static_cast<size_t>(width));
    std::vector<qint64> columnCount(static_cast<size_t>(tileWidth));
    for (qint64 x = 0; x < width; ++x) {
        column[size_t(x)] = int(x * tileWidth / width);
        ++columnCount[size_t(column[size_t(x)])];
    }
    QImage tile(target, QImage::Format_RGB32);
    std::vector<quint64> sums(size_t(tileWidth) * 3);
    int tileRow = -1;
    qint64 rowsInTileRow = 0;
    const auto flush = [&] {
        auto* line = reinterpret_cast<QRgb*>(tile.scanLine(tileRow));
        for (int x = 0; x < tileWidth; ++x) {
            const quint64 n = quint64(columnCount[size_t(x)] * rowsInTileRow);
            line[x] = qRgb(int(sums[3 * x] / n), int(sums[3 * x + 1] / n), int(sums[3 * x + 2] / n));
        }
        std::fill(sums.begin(), sums.end(), 0);
    };

    const qint64 band = std::max<qint64>(1, 4 * MB / stride);
    QByteArray buffer(band * stride, Qt::Uninitialized);
    for (qint64 first = 0; first < height; first += band) {
        if (cancelled && *cancelled) {
            return unreadable();
        }
        const qint64 rows = std::min(band, height - first);
        if (file.read(buffer.data(), rows * stride) != rows * stride) {
            return unreadable();
        }
        for (qint64 r = 0; r < rows; ++r) {
            const qint64 y = signedHeight < 0 ? first + r : height - 1 - (first + r);
            const int row = int(y * target.height() / height);
            if (row != tileRow) {
                if (tileRow >= 0) {
                    flush();
                }
                tileRow = row;
                rowsInTileRow = 0;
            }
            ++rowsInTileRow;
            const auto* p = reinterpret_cast<const uchar*>(buffer.constData()) + r * stride;
            const int step = bits / 8;
            for (qint64 x = 0; x < width; ++x, p += step) {
                quint64* sum = &sums[size_t(column[size_t(x)]) * 3];
                if (bits == 8) {
                    const QRgb colour = palette[*p];
                    sum[0] += uint(qRed(colour));
                    sum[1] += uint(qGreen(colour));
                    sum[2] += uint(qBlue(colour));
                } else {
                    sum[0] += p[2];
                    sum[1] += p[1];
                    sum[2] += p[0];
                }
            }
        }
    }
    flush();
    return Preview {tile, PreviewState::Shown};
}

// libjpeg keeps every coefficient of a progressive JPEG in memory while it decodes, two bytes each, however far it
// scales down; a baseline one needs only a row of blocks. Counted, so a huge progressive picture cannot exhaust
// memory. 0 for anything else.
qint64 progressiveJpegBytes(QFile& file)
{
    qint64 at = 2;
    for (int segment = 0; segment < 1000; ++segment) {
        uchar marker[4];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(marker), 4) != 4 || marker[0] != 0xFF) {
            return 0;
        }
        const uchar type = marker[1];
        if (type == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const int length = marker[2] << 8 | marker[3];
        if (type == 0xC2 || type == 0xC6 || type == 0xCA || type == 0xCE) {
            const QByteArray frame = file.read(length - 2);
            const auto* f = reinterpret_cast<const uchar*>(frame.constData());
            const int components = frame.size() >= 6 ? f[5] : 0;
            if (components == 0 || frame.size() < 6 + 3 * components) {
                return 0;
            }
            const qint64 height = f[1] << 8 | f[2];
            const qint64 width = f[3] << 8 | f[4];
            int hMax = 1;
            int vMax = 1;
            for (int c = 0; c < components; ++c) {
                hMax = std::max(hMax, f[7 + 3 * c] >> 4);
                vMax = std::max(vMax, f[7 + 3 * c] & 0x0F);
            }
            qint64 bytes = 0;
            for (int c = 0; c < components; ++c) {
                const qint64 w = (width * (f[7 + 3 * c] >> 4) + hMax - 1) / hMax;
                const qint64 h = (height * (f[7 + 3 * c] & 0x0F) + vMax - 1) / vMax;
                bytes += (w + 7) / 8 * ((h + 7) / 8) * 64 * 2;
            }
            return bytes;
        }
        const bool otherFrame = type >= 0xC0 && type <= 0xCF && type != 0xC4 && type != 0xC8 && type != 0xCC;
        if (otherFrame || type == 0xDA || type == 0xD9) {
            return 0;
        }
        at += 2 + length;
    }
    return 0;
}

} // namespace

PreviewLoader::PreviewLoader(QSize size, QObject* parent)
    : QObject(parent)
    , previewSize(size)
{
}

PreviewLoader::~PreviewLoader()
{
    cancel();
    // The running tasks hand their results to this object.
    pool.waitForDone();
}

void PreviewLoader::load(const QStringList& paths)
{
    cancel();
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    batchCancelled = cancelled;
    const QSize size = previewSize;
    // One task a picture, queued in list order: the first screen is decoded first.
    for (int index = 0; index < paths.size(); ++index) {
        pool.start([this, cancelled, index, path = paths.at(index), size] {
            if (*cancelled) {
                return;
            }
            Preview preview = decode(path, size, cancelled.get());
            const QMutexLocker lock(&mutex);
            if (*cancelled) {
                return;
            }
            ready.append({index, std::move(preview)});
            if (!deliveryPosted) {
                deliveryPosted = true;
                QMetaObject::invokeMethod(this, &PreviewLoader::deliver, Qt::QueuedConnection);
            }
        });
    }
}

void PreviewLoader::cancel()
{
    // No waiting for running decodes: a large picture may take a while, and the window must not freeze.
    if (batchCancelled) {
        *batchCancelled = true;
    }
    pool.clear();
    const QMutexLocker lock(&mutex);
    ready.clear();
}

void PreviewLoader::deliver()
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Result result;
        {
            const QMutexLocker lock(&mutex);
            if (ready.isEmpty()) {
                deliveryPosted = false;
                return;
            }
            if (clock.elapsed() >= SliceMs) {
                // The rest in the next turn of the event loop, after input and painting.
                QMetaObject::invokeMethod(this, &PreviewLoader::deliver, Qt::QueuedConnection);
                return;
            }
            result = ready.takeFirst();
        }
        Q_EMIT loaded(result.index, result.preview);
    }
}

Preview PreviewLoader::decode(const QString& path, QSize size, const std::atomic_bool* cancelled)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return unreadable();
    }
    if (file.peek(2) == "BM") {
        if (std::optional<Preview> preview = readBmpScaled(file, size, cancelled)) {
            return *preview;
        }
        file.seek(0);
    }
    // Before the reader takes the file: the scan moves about in it.
    const qint64 coefficientBytes = file.peek(2) == "\xFF\xD8" ? progressiveJpegBytes(file) : 0;
    file.seek(0);
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty()) {
        return unreadable();
    }
    const QSize target = full.scaled(size, Qt::KeepAspectRatio).expandedTo({1, 1});
    // JPEG decoders scale by 1/2, 1/4 or 1/8 while decoding, which is what makes large pictures quick.
    int reduction = 1;
    if (reader.format() == "jpeg") {
        const int ratio = std::min(full.width() / target.width(), full.height() / target.height());
        reduction = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
    }
    const qint64 bytes
        = qint64((full.width() + reduction - 1) / reduction) * ((full.height() + reduction - 1) / reduction) * 4;
    const int limitMB = QImageReader::allocationLimit() > 0 ? QImageReader::allocationLimit() : 128;
    if (bytes > std::min(limitMB, BudgetMB) * MB || bytes + coefficientBytes > BudgetMB * MB) {
        return {QImage(), PreviewState::TooLarge};
    }
    const MemoryReservation reservation(bytes + coefficientBytes);
    if (cancelled && *cancelled) {
        return unreadable();
    }
    reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) {
        return unreadable();
    }
    if (image.width() > size.width() || image.height() > size.height()) {
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return {image, PreviewState::Shown};
}
