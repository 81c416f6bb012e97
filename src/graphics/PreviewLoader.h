#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <memory>

// What a tile of the picture list shows.
enum class PreviewState { Loading, Shown, Unreadable, TooLarge };

struct Preview
{
    QImage image;
    PreviewState state = PreviewState::Unreadable;
};

// Decodes preview pictures off the user-interface thread, at the size they are shown, and hands them over in
// list order as far as the threads allow: a category of thousands of previews shows its first screen at once and
// the window never freezes. Results reach the window in small portions per event-loop turn, and the memory all
// decoding threads hold together is bounded, however large the pictures are.
class PreviewLoader : public QObject
{
    Q_OBJECT

public:
    explicit PreviewLoader(QSize size, QObject* parent = nullptr);
    ~PreviewLoader() override;

    // Starts a new batch; results of an earlier batch are dropped.
    void load(const QStringList& paths);
    // Returns at once: running decodes finish in the background and their results are dropped.
    void cancel();

    // The picture scaled into size, keeping its proportions, or why it cannot be shown. A set cancelled flag
    // lets a long decode stop early.
    static Preview decode(const QString& path, QSize size, const std::atomic_bool* cancelled = nullptr);

Q_SIGNALS:
    void loaded(int index, const Preview& preview);

private:
    struct Result
    {
        int index = -1;
        Preview preview;
    };

    void deliver();

    QSize previewSize;
    // A pool of its own: decoding thousands of previews must not hold up other work of the global pool.
    QThreadPool pool;
    std::shared_ptr<std::atomic_bool> batchCancelled;
    QMutex mutex;
    QList<Result> ready;
    bool deliveryPosted = false;
};
