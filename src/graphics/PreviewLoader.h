#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>

// Decodes preview pictures off the user-interface thread, at the size they are shown, and hands each over as
// it arrives: a category of hundreds of previews shows its first screen at once and the window never freezes.
class PreviewLoader : public QObject
{
    Q_OBJECT

public:
    explicit PreviewLoader(QSize size, QObject* parent = nullptr);
    ~PreviewLoader() override;

    // Starts a new batch; results of an earlier batch are dropped.
    void load(const QStringList& paths);
    void cancel();
    bool isRunning() const { return m_watcher.isRunning(); }

    // The picture scaled into size, keeping its proportions; null when it cannot be read.
    static QImage decode(const QString& path, QSize size);

Q_SIGNALS:
    void loaded(int index, const QImage& image);
    void finished();

private:
    QSize m_size;
    QFutureWatcher<QImage> m_watcher;
};
