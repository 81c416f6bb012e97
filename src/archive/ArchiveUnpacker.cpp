#include "ArchiveUnpacker.h"

#include "Crew.h"
#include "Exception.h"
#include "FileSystem.h"
#include "ZipSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QStringList>
#include <atomic>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 ExtractBufferSize = 1 << 20;
// The file-type bits of a Unix mode and the type of a symbolic link; <sys/stat.h> lacks them on Windows.
constexpr zip_uint32_t UnixTypeMask = 0170000u;
constexpr zip_uint32_t UnixSymbolicLink = 0120000u;

struct TargetEntry
{
    zip_uint64_t index = 0;
    QString path; // relative to the extraction folder, "/" separated
    qint64 size = 0;
    time_t modified = 0;
    bool hasModified = false;
};

struct ExtractionPlan
{
    QStringList folders;
    std::vector<TargetEntry> files;
};

// The entry's path below the extraction folder, or empty when it would land anywhere else. Archives made on
// Windows separate with "\".
QString pathInside(QString name)
{
    name.replace(u'\\', u'/');
    if (name.startsWith(u'/')) {
        return QString();
    }
    QStringList parts;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"."_s) {
            continue;
        }
        // A colon names a drive ("C:") or, on Windows, a hidden stream of another file.
        if (part == u".."_s || part.contains(u':')) {
            return QString();
        }
        parts.append(part);
    }
    return parts.join(u'/');
}

// Every name is checked before anything is written, so a hostile archive leaves no trace.
ExtractionPlan planExtraction(zip_t* archive, const QString& archiveFile)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) {
        Zip::fail(archive, archiveFile);
    }
    ExtractionPlan plan;
    QHash<QString, size_t> fileSlots;
    QStringList folders;
    for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
        const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        zip_stat_t stat;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (!rawName || zip_stat_index(archive, index, 0, &stat) < 0
            || zip_file_get_external_attributes(archive, index, 0, &system, &attributes) < 0) {
            Zip::fail(archive, archiveFile);
        }
        const QString name = QString::fromUtf8(rawName);
        const QString path = pathInside(name);
        // A symbolic link could point the next entry anywhere; the library has none.
        const bool link = ((attributes >> 16) & UnixTypeMask) == UnixSymbolicLink;
        if (path.isEmpty() || link) {
            throw Exception(u"Archiv enthält ungültige Pfade [%1]"_s.arg(archiveFile));
        }
        if (name.endsWith(u'/') || name.endsWith(u'\\')) {
            folders.append(path);
            continue;
        }
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash > 0) {
            folders.append(path.left(slash));
        }
        TargetEntry entry {index, path, qint64(stat.size), stat.mtime, (stat.valid & ZIP_STAT_MTIME) != 0};
#ifdef Q_OS_WIN
        const QString key = path.toCaseFolded();
#else
        const QString& key = path;
#endif
        // Of two entries with one name the later wins, as with other unzip tools.
        const auto slot = fileSlots.constFind(key);
        if (slot != fileSlots.cend()) {
            plan.files[*slot] = entry;
        } else {
            fileSlots.insert(key, plan.files.size());
            plan.files.push_back(entry);
        }
    }
    folders.sort();
    folders.removeDuplicates();
    plan.folders = folders;
    return plan;
}

// A new, empty folder beside `base`, named after it; removed again unless kept.
class FreshFolder
{
public:
    explicit FreshFolder(const QString& base)
    {
        for (int attempt = 0; attempt < 100 && m_path.isEmpty(); ++attempt) {
            const QString candidate
                = base + u".%1"_s.arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QChar(u'0'));
            if (QDir().mkdir(candidate)) {
                m_path = candidate;
            } else if (!QFileInfo(candidate).exists()) {
                break;
            }
        }
    }
    ~FreshFolder()
    {
        if (!m_path.isEmpty()) {
            QDir(m_path).removeRecursively();
        }
    }
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    const QString& path() const { return m_path; }
    void keep() { m_path.clear(); }

private:
    QString m_path;
};

class Extractor
{
public:
    Extractor(const QString& archiveFile, const QString& freshFolder, const QString& folder, const Crew& crew,
              std::atomic<qint64>& written)
        : m_archiveFile(archiveFile)
        , m_freshFolder(freshFolder)
        , m_folder(folder)
        , m_crew(crew)
        , m_written(written)
    {
    }

    void extract(zip_t* archive, const TargetEntry& entry, char* buffer) const
    {
        const QString where = u"%1: %2"_s.arg(m_archiveFile, entry.path);
        Zip::FileHandle data(zip_fopen_index_encrypted(archive, entry.index, 0, Zip::Password));
        if (!data) {
            Zip::fail(archive, where);
        }
        QFile out(m_freshFolder + u'/' + entry.path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            throwWriteError(entry);
        }
        qint64 total = 0;
        for (;;) {
            if (m_crew.failed()) {
                return;
            }
            const zip_int64_t read = zip_fread(data.get(), buffer, ExtractBufferSize);
            if (read < 0) {
                Zip::fail(Zip::errorText(zip_file_get_error(data.get())), where);
            }
            if (read == 0) {
                break;
            }
            if (out.write(buffer, read) != read) {
                throwWriteError(entry);
            }
            total += read;
            m_written += read;
        }
        // libzip checks the CRC once the data is read to its end, and the traditional encryption checks the
        // password with a single byte: a wrong one shows only here, as a CRC or inflate error.
        const int closed = zip_fclose(data.release());
        if (closed != 0) {
            Zip::fail(Zip::errorText(closed), where);
        }
        if (total != entry.size) {
            Zip::fail(Zip::errorText(ZIP_ER_INCONS), where);
        }
        if (entry.hasModified) {
            out.setFileTime(QDateTime::fromSecsSinceEpoch(entry.modified, Qt::UTC), QFileDevice::FileModificationTime);
        }
        out.close();
        if (out.error() != QFileDevice::NoError) {
            throwWriteError(entry);
        }
    }

private:
    [[noreturn]] void throwWriteError(const TargetEntry& entry) const
    {
        throw Exception(u"Datei konnte nicht geschrieben werden [%1]"_s.arg(m_folder + u'/' + entry.path));
    }

    QString m_archiveFile;
    QString m_freshFolder;
    QString m_folder;
    const Crew& m_crew;
    std::atomic<qint64>& m_written;
};

// Puts the fresh folder in the place of `folder`; the old one is moved aside first and restored if that fails.
void replaceFolder(const QString& folder, FreshFolder& fresh)
{
    const QString notCreatable = u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder);
    const QFileInfo old(folder);
    if (!old.exists() && !old.isSymLink()) {
        if (!QDir().rename(fresh.path(), folder)) {
            throw Exception(notCreatable);
        }
        fresh.keep();
        return;
    }
    FreshFolder trash(folder);
    const QString aside = trash.path() + u"/old"_s;
    if (!trash.isValid() || !QDir().rename(folder, aside)) {
        throw Exception(notCreatable);
    }
    if (!QDir().rename(fresh.path(), folder)) {
        QDir().rename(aside, folder);
        throw Exception(notCreatable);
    }
    fresh.keep();
}

} // namespace

namespace Archive {

void unpack(const QString& archiveFile, const QString& targetFolder, const std::function<void(double)>& progress)
{
    if (!FileSystem::fileExists(archiveFile)) {
        throw Exception(u"Archive nicht vorhanden [%1]"_s.arg(archiveFile));
    }
    const QString target = FileSystem::withSeparator(targetFolder);
    const QString folder = target + QFileInfo(archiveFile).completeBaseName();
    const QString notCreatable = u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder);

    Zip::Handle archive = Zip::open(archiveFile, ZIP_RDONLY | ZIP_CHECKCONS);
    const ExtractionPlan plan = planExtraction(archive.get(), archiveFile);

    // Everything goes into a fresh folder beside the old one, which stays as it is until the last entry is
    // written and checked.
    if (!FileSystem::forceFolders(target)) {
        throw Exception(notCreatable);
    }
    FreshFolder fresh(folder);
    if (!fresh.isValid()) {
        throw Exception(notCreatable);
    }
    for (const QString& sub : plan.folders) {
        if (!QDir().mkpath(fresh.path() + u'/' + sub)) {
            throw Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder + u'/' + sub));
        }
    }

    qint64 total = 0;
    for (const TargetEntry& entry : plan.files) {
        total += entry.size;
    }
    Meter meter(progress, {1.0});
    std::atomic<qint64> written {0};
    const int workers = Crew::workersFor(qsizetype(plan.files.size()));
    std::atomic<size_t> next {0};
    Crew crew;
    const Extractor extractor(archiveFile, fresh.path(), folder, crew, written);
    crew.run(
        workers,
        [&](int worker) {
            // libzip handles are not shared between threads: each worker reads through its own.
            Zip::Handle own = worker == 0 ? nullptr : Zip::open(archiveFile, ZIP_RDONLY);
            zip_t* reader = worker == 0 ? archive.get() : own.get();
            const auto buffer = std::make_unique<char[]>(ExtractBufferSize);
            for (size_t file = next++; file < plan.files.size() && !crew.failed(); file = next++) {
                extractor.extract(reader, plan.files[file], buffer.get());
            }
        },
        [&] { meter.report(0, double(written) / double(std::max<qint64>(total, 1))); });

    replaceFolder(folder, fresh);
    meter.report(0, 1.0);
}

} // namespace Archive
