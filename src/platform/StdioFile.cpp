#include "StdioFile.h"

#include <QFile>
#include <string>

#ifdef Q_OS_WIN
#include "platform/win32/Win32Files.h"

#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace StdioFile {

std::FILE* open(const QString& path, const char* mode)
{
#ifdef Q_OS_WIN
    const std::string narrow(mode);
    const std::wstring wide(narrow.begin(), narrow.end());
    return _wfopen(reinterpret_cast<const wchar_t*>(path.utf16()), wide.c_str());
#else
    return std::fopen(QFile::encodeName(path).constData(), mode);
#endif
}

bool sync(std::FILE* file)
{
    if (std::fflush(file) != 0) {
        return false;
    }
#ifdef Q_OS_WIN
    if (Win32Files::flush(_fileno(file)) != 0) {
        errno = EIO;
        return false;
    }
    return true;
#else
    return fsync(fileno(file)) == 0;
#endif
}

void takePermissions(std::FILE* file, const QString& like)
{
#ifdef Q_OS_WIN
    Q_UNUSED(file);
    Q_UNUSED(like);
#else
    struct stat old
    {
    };
    if (stat(QFile::encodeName(like).constData(), &old) == 0) {
        // A file of another owner keeps the default, as a copy would.
        fchmod(fileno(file), old.st_mode & 07777);
    }
#endif
}

bool truncate(std::FILE* file, qint64 length)
{
    if (std::fflush(file) != 0) {
        return false;
    }
#ifdef Q_OS_WIN
    return _chsize_s(_fileno(file), length) == 0 && _fseeki64(file, length, SEEK_SET) == 0;
#else
    return ftruncate(fileno(file), off_t(length)) == 0 && fseeko(file, off_t(length), SEEK_SET) == 0;
#endif
}

void startWriteback(std::FILE* file, qint64 offset, qint64 length)
{
#ifdef Q_OS_LINUX
    sync_file_range(fileno(file), offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}

} // namespace StdioFile
