#include "PreviewLoader.h"

#include <QFuture>
#include <QImageReader>
#include <QList>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

// One batch of decoding work. It is the receiver of the results its tasks post, so deleting it (after its tasks
// have ended) drops whatever of its results is still queued for delivery.
class PreviewBatch : public QObject
{
public:
    std::atomic_bool cancelled = false;
    QList<QFuture<void>> tasks;

    void finish()
    {
        cancelled = true;
        for (QFuture<void>& task : tasks) {
            task.waitForFinished();
        }
    }
};

PreviewLoader::PreviewLoader(QSize size, QObject* parent)
    : QObject(parent)
    , m_size(size)
{
}

PreviewLoader::~PreviewLoader()
{
    cancel();
}

void PreviewLoader::load(const QStringList& paths)
{
    cancel();
    m_batch = std::make_unique<PreviewBatch>();
    PreviewBatch* batch = m_batch.get();
    const QSize size = m_size;
    // One task a picture, queued in list order: the first screen is decoded first.
    for (int index = 0; index < paths.size(); ++index) {
        batch->tasks.append(QtConcurrent::run(&m_pool, [this, batch, index, path = paths.at(index), size] {
            if (batch->cancelled) {
                return;
            }
            QImage image = decode(path, size);
            QMetaObject::invokeMethod(
                batch, [this, index, image = std::move(image)] { Q_EMIT loaded(index, image); }, Qt::QueuedConnection);
        }));
    }
}

void PreviewLoader::cancel()
{
    if (m_batch) {
        m_batch->finish();
        m_batch.reset();
    }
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
