#pragma once

// Failures of the disk, made while an object lives, for the tests of what the program does then.

#include <QString>
#include <QtGlobal>
#include <memory>

namespace Faults {

// Files the test process writes may grow to `bytes` only, as on a nearly full disk: writes beyond fail with EFBIG.
class DiskLimit
{
public:
    // Only Unix limits the size of a process's files; elsewhere a limit does nothing.
#ifdef Q_OS_UNIX
    static constexpr bool Supported = true;
#else
    static constexpr bool Supported = false;
#endif

    explicit DiskLimit(qint64 bytes);
    ~DiskLimit();
    DiskLimit(const DiskLimit&) = delete;
    DiskLimit& operator=(const DiskLimit&) = delete;

private:
    quint64 saved = 0;
    void (*savedHandler)(int) = nullptr;
};

// The test process may take only `bytes` more of address space, as on a machine short of memory: a bigger
// allocation fails with std::bad_alloc instead of being granted lazily.
class MemoryLimit
{
public:
    // Only Linux limits a process's address space (and tells how much of it is in use).
#ifdef Q_OS_LINUX
    static constexpr bool Supported = true;
#else
    static constexpr bool Supported = false;
#endif

    explicit MemoryLimit(qint64 bytes);
    ~MemoryLimit();
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;

private:
    quint64 saved = 0;
};

// Reading the file at `path` fails once `bytes` of it were read, as on a failing disk. Qt's file layer fails it,
// so the code under test reads it as always, through QFile.
class ReadFault
{
public:
    ReadFault(const QString& path, qint64 bytes);
    ~ReadFault();
    ReadFault(const ReadFault&) = delete;
    ReadFault& operator=(const ReadFault&) = delete;

private:
    friend class SlowRead;
    ReadFault(const QString& path, qint64 bytes, int delay);

    class Handler;
    std::unique_ptr<Handler> handler;
};

// Every read of the file at `path` takes `milliseconds` longer, as over a slow share.
class SlowRead
{
public:
    SlowRead(const QString& path, int milliseconds);
    ~SlowRead();
    SlowRead(const SlowRead&) = delete;
    SlowRead& operator=(const SlowRead&) = delete;

private:
    std::unique_ptr<ReadFault> fault;
};

} // namespace Faults
