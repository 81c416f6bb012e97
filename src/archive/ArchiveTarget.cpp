#include "ArchiveTarget.h"

#include "Exception.h"
#include "FileSystem.h"
#include "Leftovers.h"
#include "ZipSupport.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// Hundreds of megabytes pass through here on every save, many entries of a few kilobytes among them.
constexpr size_t WriteBuffer = 1024 * 1024;
constexpr qint64 WriteBackStep = 8 << 20;

// stdio, not QFile: the error texts want the system's error number of the failed call.
std::FILE* openFile(const QString& path, const char* mode)
{
#ifdef Q_OS_WIN
    const std::string narrow(mode);
    const std::wstring wide(narrow.begin(), narrow.end());
    return _wfopen(reinterpret_cast<const wchar_t*>(path.utf16()), wide.c_str());
#else
    return std::fopen(QFile::encodeName(path).constData(), mode);
#endif
}

// On the disk before the rename commits it: after a crash the target is the old archive or the whole new one,
// never a name for blocks that were not written.
bool syncFile(std::FILE* file)
{
#ifdef Q_OS_WIN
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
#else
    return fsync(fileno(file)) == 0;
#endif
}

// The new archive takes the place of the old with the old one's permissions: a backup folder shared by a group
// stays readable by it. Windows gives the new file the folder's inherited rights, as the old one had.
void keepPermissions(const QString& target, std::FILE* file)
{
#ifdef Q_OS_WIN
    Q_UNUSED(target);
    Q_UNUSED(file);
#else
    struct stat old
    {
    };
    if (stat(QFile::encodeName(target).constData(), &old) == 0) {
        // Only the owner may change them; a file of another owner keeps the default, as a copy would.
        fchmod(fileno(file), old.st_mode & 07777);
    }
#endif
}

// In one step, so that a reader of the target sees the old archive or the new one.
bool replaceFile(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()), reinterpret_cast<const wchar_t*>(to.utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

} // namespace

ArchiveTarget::ArchiveTarget(const QString& target)
    : m_target(target)
{
    for (int attempt = 0; attempt < 100 && !m_out; ++attempt) {
        const QString candidate = Archive::temporaryName(target);
        // "x": never an existing file, not even one that another save put there a moment ago.
        m_out = openFile(candidate, "wbx");
        if (m_out) {
            m_temporary = candidate;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (!m_out) {
        fail(ZIP_ER_TMPOPEN, errno);
    }
    std::setvbuf(m_out, nullptr, _IOFBF, WriteBuffer);
}

ArchiveTarget::~ArchiveTarget()
{
    if (m_out) {
        std::fclose(m_out);
    }
    if (!m_temporary.isEmpty()) {
        QFile::remove(m_temporary);
    }
}

void ArchiveTarget::write(const char* data, qint64 length)
{
    if (length > 0 && std::fwrite(data, 1, size_t(length), m_out) != size_t(length)) {
        fail(ZIP_ER_WRITE, errno);
    }
    m_position += length;
#ifdef Q_OS_LINUX
    // The disk starts on what is written while the rest is still coming: the flush before the rename then waits
    // for the last few megabytes only.
    if (m_position - m_writtenBack >= WriteBackStep) {
        if (std::fflush(m_out) != 0) {
            fail(ZIP_ER_WRITE, errno);
        }
        sync_file_range(fileno(m_out), m_writtenBack, m_position - m_writtenBack, SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_position;
    }
#endif
}

void ArchiveTarget::rewind(qint64 position)
{
    if (std::fflush(m_out) != 0) {
        fail(ZIP_ER_WRITE, errno);
    }
#ifdef Q_OS_WIN
    const bool cut = _chsize_s(_fileno(m_out), position) == 0 && _fseeki64(m_out, position, SEEK_SET) == 0;
#else
    const bool cut = ftruncate(fileno(m_out), off_t(position)) == 0 && fseeko(m_out, off_t(position), SEEK_SET) == 0;
#endif
    if (!cut) {
        fail(ZIP_ER_WRITE, errno);
    }
    m_position = position;
    m_writtenBack = std::min(m_writtenBack, position);
}

void ArchiveTarget::commit()
{
    if (std::fflush(m_out) != 0 || !syncFile(m_out)) {
        fail(ZIP_ER_WRITE, errno);
    }
    keepPermissions(m_target, m_out);
    const bool closed = std::fclose(m_out) == 0;
    const int error = errno;
    m_out = nullptr;
    if (!closed) {
        fail(ZIP_ER_WRITE, error);
    }
    if (!FileSystem::beforeChange(m_target) || !replaceFile(m_temporary, m_target)) {
        fail(ZIP_ER_RENAME, errno);
    }
    m_temporary.clear();
}

void ArchiveTarget::fail(int code, int system) const
{
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, code, system);
    const QString text = Zip::errorText(&error);
    zip_error_fini(&error);
    Zip::fail(text, m_target);
}
