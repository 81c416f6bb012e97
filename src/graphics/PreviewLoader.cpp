#include "PreviewLoader.h"

#include <QImageReader>
#include <QtConcurrent/QtConcurrentMap>

PreviewLoader::PreviewLoader(QSize size, QObject* parent)
    : QObject(parent)
    , m_size(size)
{
    connect(&m_watcher, &QFutureWatcher<QImage>::resultReadyAt, this,
            [this](int index) { Q_EMIT loaded(index, m_watcher.resultAt(index)); });
    connect(&m_watcher, &QFutureWatcher<QImage>::finished, this, &PreviewLoader::finished);
}

PreviewLoader::~PreviewLoader()
{
    cancel();
}

void PreviewLoader::load(const QStringList& paths)
{
    cancel();
    const QSize size = m_size;
    m_watcher.setFuture(QtConcurrent::mapped(paths, [size](const QString& path) { return decode(path, size); }));
}

void PreviewLoader::cancel()
{
    m_watcher.cancel();
    m_watcher.waitForFinished();
}

QImage PreviewLoader::decode(const QString& path, QSize size)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid()) {
        // JPEG decoders scale while decoding, which is what makes large categories quick.
        reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatio).expandedTo({1, 1}));
    }
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > size.width() || image.height() > size.height())) {
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}
