#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QThreadPool>
#include <memory>

class PreviewBatch;

// Decodes preview pictures off the user-interface thread, at the size they are shown, and hands each over as
// soon as it is ready, in list order as far as the threads allow: a category of hundreds of previews shows its
// first screen at once and the window never freezes.
class PreviewLoader : public QObject
{
    Q_OBJECT

public:
    explicit PreviewLoader(QSize size, QObject* parent = nullptr);
    ~PreviewLoader() override;

    // Starts a new batch; results of an earlier batch are dropped.
    void load(const QStringList& paths);
    void cancel();

    // The picture scaled into size, keeping its proportions; null when it cannot be read.
    static QImage decode(const QString& path, QSize size);

Q_SIGNALS:
    void loaded(int index, const QImage& image);

private:
    QSize m_size;
    // A pool of its own: decoding hundreds of previews must not hold up other work of the global pool.
    QThreadPool m_pool;
    std::unique_ptr<PreviewBatch> m_batch;
};
