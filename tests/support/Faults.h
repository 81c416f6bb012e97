#pragma once

// Failures of the disk, made while an object lives, for the tests of what the program does then.

#include <QtGlobal>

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
    quint64 m_saved = 0;
    void (*m_savedHandler)(int) = nullptr;
};

} // namespace Faults
