#include "SourceFiles.h"

#include "Crew.h"
#include "Exception.h"
#include "FileSystem.h"
#include "ZipSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <zlib.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 CrcBufferSize = 1 << 20;

QString cannotRead(const SourceFile& file)
{
    return u"Datei konnte nicht gelesen werden [%1]"_s.arg(file.path);
}

void collectFiles(const QString& folder, const QString& prefix, QList<SourceFile>& files)
{
    // QDir lists an unreadable folder as empty; its files would be missing from the archive without a word.
    if (!QFileInfo(folder).isReadable()) {
        throw Exception(u"Verzeichnis konnte nicht gelesen werden [%1]"_s.arg(folder));
    }
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Hidden files are not the library's; links, devices and pipes are no files of it either.
        if (FileSystem::isHiddenOrSystem(entry) || entry.isSymbolicLink() || entry.isJunction()) {
            continue;
        }
        if (entry.isDir()) {
            collectFiles(entry.filePath(), prefix + entry.fileName() + u'/', files);
        } else if (entry.isFile()) {
            const QDateTime modified = entry.lastModified();
#ifdef Q_OS_WIN
            // Windows has no status-change time; a rename keeps a file's creation time, so swapped names show.
            const QDateTime changed = entry.birthTime();
#else
            const QDateTime changed = entry.metadataChangeTime();
#endif
            files.append({entry.filePath(), prefix + entry.fileName(), entry.size(),
                          time_t(modified.toSecsSinceEpoch()), modified.toMSecsSinceEpoch(),
                          (changed.isValid() ? changed : modified).toMSecsSinceEpoch()});
        }
    }
}

// Feeds one source file to libzip, which opens it only when it compresses it.
class FileReader final : public Zip::ReadSource<FileReader>
{
public:
    FileReader(const SourceFile& file, const Crew& crew, std::atomic<qint64>& read, QString& failure)
        : m_file(file)
        , m_crew(crew)
        , m_read(read)
        , m_failure(failure)
    {
    }

    zip_int64_t open()
    {
        m_handle.setFileName(m_file.path);
        if (!m_handle.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            return fail(ZIP_ER_OPEN);
        }
        return 0;
    }

    zip_int64_t read(void* data, zip_uint64_t length)
    {
        if (m_crew.failed()) {
            zip_error_set(error(), ZIP_ER_CANCELLED, 0);
            return -1;
        }
        const qint64 wanted = qint64(std::min<zip_uint64_t>(length, 1u << 30));
        const qint64 read = m_handle.read(static_cast<char*>(data), wanted);
        if (read < 0) {
            return fail(ZIP_ER_READ);
        }
        m_read += read;
        return read;
    }

    zip_int64_t close()
    {
        m_handle.close();
        return 0;
    }

    zip_int64_t stat(zip_stat_t& stat) const
    {
        stat.size = zip_uint64_t(m_file.size);
        stat.mtime = m_file.modified;
        stat.valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }

private:
    zip_int64_t fail(int code)
    {
        zip_error_set(error(), code, EIO);
        if (m_failure.isEmpty()) {
            m_failure = cannotRead(m_file);
        }
        return -1;
    }

    const SourceFile& m_file;
    const Crew& m_crew;
    std::atomic<qint64>& m_read;
    QString& m_failure;
    QFile m_handle;
};

} // namespace

namespace SourceFiles {

QList<SourceFile> collect(const QString& folder)
{
    QList<SourceFile> files;
    collectFiles(folder, QString(), files);
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) {
        const int order = a.name.compare(b.name, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return files;
}

zip_source_t* source(zip_t* archive, const SourceFile& file, const Crew& crew, std::atomic<qint64>& read,
                     QString& failure)
{
    return FileReader::make(archive, new FileReader(file, crew, read, failure));
}

std::optional<quint32> crc(const SourceFile& file, const Crew& crew, std::atomic<qint64>& read)
{
    QFile in(file.path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw Exception(cannotRead(file));
    }
    const auto buffer = std::make_unique<char[]>(CrcBufferSize);
    uLong crc = crc32(0, nullptr, 0);
    qint64 done = 0;
    for (;;) {
        if (crew.failed()) {
            return std::nullopt;
        }
        const qint64 got = in.read(buffer.get(), CrcBufferSize);
        if (got < 0) {
            throw Exception(cannotRead(file));
        }
        if (got == 0) {
            break;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()), uInt(got));
        done += got;
        read += got;
    }
    if (done != file.size) {
        return std::nullopt;
    }
    return quint32(crc);
}

} // namespace SourceFiles
