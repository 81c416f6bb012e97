#include "Faults.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QtCore/private/qabstractfileengine_p.h>
#include <QtCore/private/qfsfileengine_p.h>
#include <algorithm>
#include <limits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace Faults {

#ifdef Q_OS_UNIX

DiskLimit::DiskLimit(qint64 bytes)
{
    // Beyond RLIMIT_FSIZE a write fails with EFBIG instead of ending the process.
    savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    saved = limit.rlim_cur;
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

DiskLimit::~DiskLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(saved);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedHandler);
}

#else

DiskLimit::DiskLimit(qint64) { }

DiskLimit::~DiskLimit() { }

#endif

#ifdef Q_OS_LINUX

MemoryLimit::MemoryLimit(qint64 bytes)
{
    // The limit counts all the address space of the process, so it starts from what is in use now.
    QFile statm(u"/proc/self/statm"_s);
    quint64 used = 0;
    if (statm.open(QIODevice::ReadOnly)) {
        used = statm.readAll().split(' ').value(0).toULongLong() * quint64(sysconf(_SC_PAGESIZE));
    }
    rlimit limit {};
    getrlimit(RLIMIT_AS, &limit);
    saved = limit.rlim_cur;
    limit.rlim_cur = rlim_t(used + quint64(bytes));
    setrlimit(RLIMIT_AS, &limit);
}

MemoryLimit::~MemoryLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(saved);
    setrlimit(RLIMIT_AS, &limit);
}

#else

MemoryLimit::MemoryLimit(qint64) { }

MemoryLimit::~MemoryLimit() { }

#endif

namespace {

// The platform's own file engine, but reads past `readable` bytes fail, and each read takes `delay` longer.
class FailingEngine final : public QFSFileEngine
{
public:
    FailingEngine(const QString& fileName, qint64 readable, int delay)
        : QFSFileEngine(fileName)
        , readableBytes(readable)
        , readDelay(delay)
    {
    }

    qint64 read(char* data, qint64 maxlen) override
    {
        if (readDelay > 0) {
            QThread::msleep(ulong(readDelay));
        }
        if (done >= readableBytes && maxlen > 0) {
            setError(QFile::ReadError, u"Input/output error"_s);
            return -1;
        }
        const qint64 read = QFSFileEngine::read(data, std::min(maxlen, readableBytes - done));
        done += std::max<qint64>(read, 0);
        return read;
    }

private:
    const qint64 readableBytes;
    const int readDelay;
    qint64 done = 0;
};

} // namespace

// Qt asks every installed handler for an engine whenever a QFile or QFileInfo is made, on any thread.
class ReadFault::Handler final : public QAbstractFileEngineHandler
{
public:
    Handler(const QString& path, qint64 bytes, int delay)
        : failingPath(QDir::cleanPath(path))
        , readableBytes(bytes)
        , readDelay(delay)
    {
    }

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    std::unique_ptr<QAbstractFileEngine> create(const QString& fileName) const override
    {
        // No QFileInfo here: it would ask the handlers again.
        return QDir::cleanPath(fileName) == failingPath
            ? std::make_unique<FailingEngine>(fileName, readableBytes, readDelay)
            : nullptr;
    }
#else
    QAbstractFileEngine* create(const QString& fileName) const override
    {
        // No QFileInfo here: it would ask the handlers again.
        return QDir::cleanPath(fileName) == failingPath ? new FailingEngine(fileName, readableBytes, readDelay)
                                                        : nullptr;
    }
#endif

private:
    const QString failingPath;
    const qint64 readableBytes;
    const int readDelay;
};

ReadFault::ReadFault(const QString& path, qint64 bytes)
    : handler(std::make_unique<Handler>(path, bytes, 0))
{
}

ReadFault::ReadFault(const QString& path, qint64 bytes, int delay)
    : handler(std::make_unique<Handler>(path, bytes, delay))
{
}

ReadFault::~ReadFault() = default;

SlowRead::SlowRead(const QString& path, int milliseconds)
    : fault(std::unique_ptr<ReadFault>(new ReadFault(path, std::numeric_limits<qint64>::max(), milliseconds)))
{
}

SlowRead::~SlowRead() = default;

} // namespace Faults
