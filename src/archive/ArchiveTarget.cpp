#include "ArchiveTarget.h"

#include "Exception.h"
#include "FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// libzip reads and writes in steps of 8 KiB; hundreds of megabytes pass through here on every save.
constexpr size_t ReadBuffer = 256 * 1024;
constexpr size_t WriteBuffer = 1024 * 1024;

// stdio, not QFile: libzip's error texts want the system's error number of the failed call.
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

bool seekFile(std::FILE* file, qint64 offset)
{
#ifdef Q_OS_WIN
    return _fseeki64(file, offset, SEEK_SET) == 0;
#else
    return fseeko(file, off_t(offset), SEEK_SET) == 0;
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

ArchiveTarget::ArchiveTarget(const QString& target, Finish finish)
    : m_target(target)
    , m_finish(std::move(finish))
{
    zip_error_init(&m_error);
}

ArchiveTarget::~ArchiveTarget()
{
    discardWrite();
    if (m_in) {
        std::fclose(m_in);
    }
    zip_error_fini(&m_error);
}

Zip::Handle ArchiveTarget::open(const QString& basis, int flags)
{
    m_basis = basis;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&ArchiveTarget::callback, this, &error);
    zip_t* archive = source ? zip_open_from_source(source, flags, &error) : nullptr;
    if (!archive) {
        if (source) {
            zip_source_free(source);
        }
        const QString text = Zip::errorText(&error);
        zip_error_fini(&error);
        Zip::fail(text, basis.isEmpty() ? m_target : basis);
    }
    zip_error_fini(&error);
    return Zip::Handle(archive);
}

void ArchiveTarget::close(Zip::Handle& archive)
{
    m_failure = nullptr;
    m_committed = false;
    if (zip_close(archive.get()) < 0) {
        // libzip has rolled back: nothing of the new archive is left.
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
        Zip::fail(archive.get(), m_target);
    }
    archive.release();
    // libzip writes nothing when nothing changed; a target that is not the basis must come to be all the same.
    if (!m_committed && !m_basis.isEmpty() && m_basis != m_target) {
        QString error;
        if (!FileSystem::copyFile(m_basis, m_target, &error)) {
            throw Exception(u"Archiv konnte nicht geschrieben werden [%1] %2"_s.arg(m_target, error));
        }
    }
}

zip_int64_t ArchiveTarget::callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    return static_cast<ArchiveTarget*>(self)->handle(data, length, command);
}

zip_int64_t ArchiveTarget::handle(void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    switch (command) {
    case ZIP_SOURCE_STAT:
        return stat(data, length);
    case ZIP_SOURCE_OPEN:
        m_in = openFile(m_basis, "rb");
        if (!m_in) {
            return fail(ZIP_ER_OPEN, errno);
        }
        std::setvbuf(m_in, nullptr, _IOFBF, ReadBuffer);
        m_readPosition = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const size_t read = std::fread(data, 1, size_t(length), m_in);
        if (read < length && std::ferror(m_in)) {
            return fail(ZIP_ER_READ, errno);
        }
        m_readPosition += qint64(read);
        return zip_int64_t(read);
    }
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t offset = zip_source_seek_compute_offset(zip_uint64_t(m_readPosition),
                                                                  zip_uint64_t(m_basisSize), data, length, &m_error);
        if (offset < 0) {
            return -1;
        }
        if (!seekFile(m_in, offset)) {
            return fail(ZIP_ER_SEEK, errno);
        }
        m_readPosition = offset;
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return m_readPosition;
    case ZIP_SOURCE_CLOSE:
        if (m_in) {
            std::fclose(m_in);
            m_in = nullptr;
        }
        return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
        return beginWrite();
    case ZIP_SOURCE_WRITE: {
        const size_t written = std::fwrite(data, 1, size_t(length), m_out);
        if (written < length) {
            return fail(ZIP_ER_WRITE, errno);
        }
        m_writePosition += qint64(written);
        m_written = std::max(m_written, m_writePosition);
        return zip_int64_t(written);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t offset = zip_source_seek_compute_offset(zip_uint64_t(m_writePosition),
                                                                  zip_uint64_t(m_written), data, length, &m_error);
        if (offset < 0) {
            return -1;
        }
        if (!seekFile(m_out, offset)) {
            return fail(ZIP_ER_SEEK, errno);
        }
        m_writePosition = offset;
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return m_writePosition;
    case ZIP_SOURCE_COMMIT_WRITE:
        return commitWrite();
    case ZIP_SOURCE_ROLLBACK_WRITE:
        discardWrite();
        return 0;
    case ZIP_SOURCE_REMOVE:
        // libzip asks for this only for an archive left without entries, which the packer writes itself.
        return fail(ZIP_ER_OPNOTSUPP, 0);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&m_error, data, length);
    case ZIP_SOURCE_FREE:
        return 0; // the handle's owner owns this object
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    default:
        return fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

zip_int64_t ArchiveTarget::fail(int code, int system)
{
    zip_error_set(&m_error, code, system);
    return -1;
}

zip_int64_t ArchiveTarget::stat(void* data, zip_uint64_t length)
{
    auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &m_error);
    if (!stat) {
        return -1;
    }
    const QFileInfo basis(m_basis);
    if (m_basis.isEmpty() || !basis.isFile()) {
        // How libzip learns that there is no archive yet.
        return fail(ZIP_ER_READ, ENOENT);
    }
    m_basisSize = basis.size();
    stat->size = zip_uint64_t(m_basisSize);
    stat->mtime = time_t(basis.lastModified().toSecsSinceEpoch());
    stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    return sizeof(zip_stat_t);
}

zip_int64_t ArchiveTarget::beginWrite()
{
    discardWrite();
    for (int attempt = 0; attempt < 100 && !m_out; ++attempt) {
        const QString candidate
            = m_target + u".%1"_s.arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QChar(u'0'));
        // "x": never an existing file, not even one that another save put there a moment ago.
        m_out = openFile(candidate, "w+bx");
        if (m_out) {
            m_temporary = candidate;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (!m_out) {
        return fail(ZIP_ER_TMPOPEN, errno);
    }
    std::setvbuf(m_out, nullptr, _IOFBF, WriteBuffer);
    m_writePosition = 0;
    m_written = 0;
    return 0;
}

zip_int64_t ArchiveTarget::commitWrite()
{
    if (std::fflush(m_out) != 0) {
        return fail(ZIP_ER_WRITE, errno);
    }
    if (m_finish) {
        try {
            m_finish(*this);
        } catch (...) {
            // Kept for close(): an exception must not pass through libzip.
            m_failure = std::current_exception();
            return fail(ZIP_ER_WRITE, 0);
        }
    }
    if (std::fflush(m_out) != 0 || !syncFile(m_out)) {
        return fail(ZIP_ER_WRITE, errno);
    }
    keepPermissions(m_target, m_out);
    const bool closed = std::fclose(m_out) == 0;
    const int error = errno;
    m_out = nullptr;
    if (!closed) {
        return fail(ZIP_ER_WRITE, error);
    }
    // Windows replaces no file that is open, and the basis may be the target.
    if (m_in) {
        std::fclose(m_in);
        m_in = nullptr;
    }
    if (!replaceFile(m_temporary, m_target)) {
        return fail(ZIP_ER_RENAME, errno);
    }
    m_temporary.clear();
    m_committed = true;
    return 0;
}

void ArchiveTarget::discardWrite()
{
    if (m_out) {
        std::fclose(m_out);
        m_out = nullptr;
    }
    if (!m_temporary.isEmpty()) {
        QFile::remove(m_temporary);
        m_temporary.clear();
    }
}

QByteArray ArchiveTarget::read(qint64 offset, qint64 length)
{
    if (offset < 0 || length < 0 || length > m_written - offset) {
        throw Exception(u"Archiv konnte nicht geschrieben werden [%1]"_s.arg(m_target));
    }
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    if (!seekFile(m_out, offset) || std::fread(bytes.data(), 1, size_t(bytes.size()), m_out) != size_t(bytes.size())) {
        throw Exception(u"Archiv konnte nicht geschrieben werden [%1]"_s.arg(m_target));
    }
    return bytes;
}

void ArchiveTarget::write(qint64 offset, const QByteArray& bytes)
{
    if (offset < 0 || !seekFile(m_out, offset)
        || std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out) != size_t(bytes.size())) {
        throw Exception(u"Archiv konnte nicht geschrieben werden [%1]"_s.arg(m_target));
    }
}
