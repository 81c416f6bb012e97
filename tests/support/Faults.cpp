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
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    m_saved = limit.rlim_cur;
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

DiskLimit::~DiskLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_saved);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_savedHandler);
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
    m_saved = limit.rlim_cur;
    limit.rlim_cur = rlim_t(used + quint64(bytes));
    setrlimit(RLIMIT_AS, &limit);
}

MemoryLimit::~MemoryLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(m_saved);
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
        , m_readable(readable)
        , m_delay(delay)
    {
    }

    qint64 read(char* data, qint64 maxlen) override
    {
        if (m_delay > 0) {
            QThread::msleep(ulong(m_delay));
        }
        if (m_done >= m_readable && maxlen > 0) {
            setError(QFile::ReadError, u"Input/output error"_s);
            return -1;
        }
        const qint64 read = QFSFileEngine::read(data, std::min(maxlen, m_readable - m_done));
        m_done += std::max<qint64>(read, 0);
        return read;
    }

private:
    const qint64 m_readable;
    const int m_delay;
    qint64 m_done = 0;
};

} // namespace

// Qt asks every installed handler for an engine whenever a QFile or QFileInfo is made, on any thread.
class ReadFault::Handler final : public QAbstractFileEngineHandler
{
public:
    Handler(const QString& path, qint64 bytes, int delay)
        : m_path(QDir::cleanPath(path))
        , m_bytes(bytes)
        , m_delay(delay)
    {
    }

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    std::unique_ptr<QAbstractFileEngine> create(const QString& fileName) const override
    {
        // No QFileInfo here: it would ask the handlers again.
        return QDir::cleanPath(fileName) == m_path ? std::make_unique<FailingEngine>(fileName, m_bytes, m_delay)
                                                   : nullptr;
    }
#else
    QAbstractFileEngine* create(const QString& fileName) const override
    {
        // No QFileInfo here: it would ask the handlers again.
        return QDir::cleanPath(fileName) == m_path ? new FailingEngine(fileName, m_bytes, m_delay) : nullptr;
    }
#endif

private:
    const QString m_path;
    const qint64 m_bytes;
    const int m_delay;
};

ReadFault::ReadFault(const QString& path, qint64 bytes)
    : m_handler(std::make_unique<Handler>(path, bytes, 0))
{
}

ReadFault::ReadFault(const QString& path, qint64 bytes, int delay)
    : m_handler(std::make_unique<Handler>(path, bytes, delay))
{
}

ReadFault::~ReadFault() = default;

SlowRead::SlowRead(const QString& path, int milliseconds)
    : m_fault(std::unique_ptr<ReadFault>(new ReadFault(path, std::numeric_limits<qint64>::max(), milliseconds)))
{
}

SlowRead::~SlowRead() = default;

} // namespace Faults
