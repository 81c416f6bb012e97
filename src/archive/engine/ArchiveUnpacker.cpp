#include "ArchiveUnpacker.h"

#include "ArchiveHeaders.h"
#include "Crew.h"
#include "EntryReader.h"
#include "Exception.h"
#include "FileSystem.h"
#include "NameRules.h"
#include "StatCache.h"
#include "TemporaryNames.h"
#include "TraditionalEncryption.h"
#include "ZipSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace Archive {
namespace {

constexpr qint64 ExtractBufferSize = 1 << 20;
// The file-type bits of a Unix mode and the type of a symbolic link; <sys/stat.h> lacks them on Windows.
constexpr zip_uint32_t UnixTypeMask = 0170000u;
constexpr zip_uint32_t UnixSymbolicLink = 0120000u;

struct TargetEntry
{
    zip_uint64_t index = 0;
    ArchiveHeaders::Header header;
    QString path; // relative to the extraction folder, "/" separated
    zip_uint64_t size = 0;
    time_t modified = 0;
    bool hasModified = false;
};

struct ExtractionPlan
{
    QStringList folders;
    std::vector<TargetEntry> files;
};

[[noreturn]] void refuse(const QString& archiveFile, const QString& reason, const QByteArray& name)
{
    throw Zla::Exception(
        u"Archiv enthält ungültige Pfade [%1] %2 [%3]"_s.arg(archiveFile, reason, NameRules::shown(name)));
}

[[noreturn]] void unreadable(const QString& archiveFile)
{
    throw Zla::Exception(u"Archiv ist nicht lesbar [%1]"_s.arg(archiveFile));
}

// Names as the archive stores them, before libzip reads them: libzip cuts a name at a zero byte and refuses the
// whole archive, without a word on the entry, for a UTF-8 flag on bytes that are not UTF-8.
void checkStoredNames(const QList<ArchiveHeaders::Header>& headers, const QString& archiveFile)
{
    for (const ArchiveHeaders::Header& header : headers) {
        const QString fault = NameRules::byteFault(header.name, header.flags & ArchiveHeaders::Utf8Flag);
        if (!fault.isEmpty()) {
            refuse(archiveFile, fault, header.name);
        }
    }
}

// Each entry's stored bytes lie apart from every other's and before the central directory: records that point many
// times at one entry would unpack an archive to many times its size.
void checkLayout(const QList<ArchiveHeaders::Header>& headers, const QString& archiveFile)
{
    if (headers.isEmpty()) {
        return;
    }
    const qint64 directory = headers.first().offset;
    std::vector<const ArchiveHeaders::Header*> byOffset;
    for (const ArchiveHeaders::Header& header : headers) {
        byOffset.push_back(&header);
    }
    std::sort(byOffset.begin(), byOffset.end(),
              [](const auto* a, const auto* b) { return a->localOffset < b->localOffset; });
    qint64 taken = 0;
    for (const ArchiveHeaders::Header* header : byOffset) {
        if (header->localOffset < taken) {
            throw Zla::Exception(u"Archiv enthält Einträge, die sich überlappen [%1] [%2]"_s.arg(
                archiveFile, NameRules::shown(header->name)));
        }
        if (header->localOffset < 0 || header->compressedSize < 0) {
            unreadable(archiveFile);
        }
        // At least this far: the local header may hold extra fields as well.
        taken = header->localOffset + ArchiveHeaders::LocalHeaderLength + header->name.size() + header->compressedSize;
        if (taken > directory) {
            throw Zla::Exception(u"Archiv enthält einen Eintrag, der im zentralen Verzeichnis liegt [%1] [%2]"_s.arg(
                archiveFile, NameRules::shown(header->name)));
        }
    }
}

// libzip gives the name of a Unicode Path field in place of the stored one, even as the "raw" name.
bool namesAgree(const ArchiveHeaders::Header& header, QByteArrayView libzipName)
{
    if (header.name == libzipName) {
        return true;
    }
    const qsizetype field = ArchiveHeaders::findField(header.extra, ArchiveHeaders::UnicodePathField);
    return field >= 0 && ArchiveHeaders::fieldContent(header.extra, field).mid(5) == libzipName;
}

// Every name is checked before anything is written, so a hostile archive leaves no trace.
ExtractionPlan planExtraction(zip_t* archive, const QList<ArchiveHeaders::Header>& headers, const QString& archiveFile)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) {
        Zip::fail(archive, archiveFile);
    }
    // The names checked above must be the ones libzip extracts.
    if (headers.size() != count) {
        unreadable(archiveFile);
    }
    ExtractionPlan plan;
    QHash<QString, size_t> fileSlots;
    NameRules::Spellings spellings;
    QStringList folders;
    for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
        const char* storedName = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        if (!storedName || !namesAgree(headers[qsizetype(index)], storedName)) {
            unreadable(archiveFile);
        }
        const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        zip_stat_t stat;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (!rawName || zip_stat_index(archive, index, 0, &stat) < 0
            || zip_file_get_external_attributes(archive, index, 0, &system, &attributes) < 0) {
            Zip::fail(archive, archiveFile);
        }
        const QByteArray name(rawName);
        const NameRules::Path path = NameRules::pathOf(name);
        if (!path.fault.isEmpty()) {
            refuse(archiveFile, path.fault, name);
        }
        // A symbolic link could point the next entry anywhere; the library has none.
        if (((attributes >> 16) & UnixTypeMask) == UnixSymbolicLink) {
            refuse(archiveFile, u"Symbolischer Verweis"_s, name);
        }
        const bool folder = name.endsWith('/') || name.endsWith('\\');
        if (folder && path.path.isEmpty()) {
            continue; // the extraction folder itself, as "./"
        }
        if (path.path.isEmpty()) {
            refuse(archiveFile, u"Pfad führt aus dem Zielverzeichnis"_s, name);
        }
        const QString clash = spellings.add(path.path, !folder);
        if (!clash.isEmpty()) {
            refuse(archiveFile, clash, name);
        }
        if (folder) {
            folders.append(path.path);
            continue;
        }
        const qsizetype slash = path.path.lastIndexOf(u'/');
        if (slash > 0) {
            folders.append(path.path.left(slash));
        }
        const TargetEntry entry {index,      headers[qsizetype(index)],         path.path, stat.size,
                                 stat.mtime, (stat.valid & ZIP_STAT_MTIME) != 0};
        // Of two entries with one name the later wins, as with other unzip tools.
        const auto slot = fileSlots.constFind(path.path);
        if (slot != fileSlots.cend()) {
            plan.files[*slot] = entry;
        } else {
            fileSlots.insert(path.path, plan.files.size());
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
            const QString candidate = TemporaryNames::beside(base);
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

    // Stored and deflated entries come through our own reader; whatever else an archive of another tool holds,
    // through libzip, opened on first need.
    class Reader
    {
    public:
        explicit Reader(const QString& archiveFile)
            : m_archiveFile(archiveFile)
            , m_own(archiveFile)
        {
        }

        void readTogether(const std::vector<const TargetEntry*>& entries, const std::vector<EntryReader::Sink>& sinks,
                          const QStringList& where)
        {
            std::vector<EntryReader::Request> own;
            for (size_t k = 0; k < entries.size(); ++k) {
                if (EntryReader::handles(entries[k]->header)) {
                    own.push_back({&entries[k]->header, sinks[k], where[qsizetype(k)]});
                } else {
                    readByLibzip(*entries[k], sinks[k], where[qsizetype(k)]);
                }
            }
            m_own.readTogether(own);
        }

    private:
        void readByLibzip(const TargetEntry& entry, const EntryReader::Sink& sink, const QString& where)
        {
            if (!m_libzip) {
                m_libzip = Zip::open(m_archiveFile, ZIP_RDONLY);
                m_buffer = std::make_unique<char[]>(ExtractBufferSize);
            }
            Zip::FileHandle data(zip_fopen_index_encrypted(m_libzip.get(), entry.index, 0, Zip::Password));
            if (!data) {
                Zip::fail(m_libzip.get(), where);
            }
            zip_uint64_t total = 0;
            zip_int64_t read = 0;
            while ((read = zip_fread(data.get(), m_buffer.get(), ExtractBufferSize)) > 0) {
                total += zip_uint64_t(read);
                if (total > entry.size) {
                    Zip::fail(Zip::errorText(ZIP_ER_INCONS), where);
                }
                sink(m_buffer.get(), size_t(read));
            }
            if (read < 0) {
                Zip::fail(Zip::errorText(zip_file_get_error(data.get())), where);
            }
            // libzip checks the CRC once the data is read to its end.
            const int closed = zip_fclose(data.release());
            if (closed != 0) {
                Zip::fail(Zip::errorText(closed), where);
            }
            if (total != entry.size) {
                Zip::fail(Zip::errorText(ZIP_ER_INCONS), where);
            }
        }

        QString m_archiveFile;
        EntryReader m_own;
        Zip::Handle m_libzip;
        std::unique_ptr<char[]> m_buffer;
    };

    // A few entries at a time: small ones are decrypted side by side.
    void extract(Reader& reader, const std::vector<const TargetEntry*>& entries) const
    {
        std::vector<std::unique_ptr<QFile>> outs;
        std::vector<EntryReader::Sink> sinks;
        QStringList where;
        for (const TargetEntry* entry : entries) {
            where.append(u"%1: %2"_s.arg(m_archiveFile, entry->path));
            auto out = std::make_unique<QFile>(m_freshFolder + u'/' + entry->path);
            if (!out->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
                throwWriteError(*entry, *out);
            }
            sinks.push_back([this, entry, file = out.get()](const char* data, size_t length) {
                if (m_crew.failed()) {
                    throw Zla::Exception(QString()); // another worker's failure is the one reported
                }
                if (file->write(data, qint64(length)) != qint64(length)) {
                    throwWriteError(*entry, *file);
                }
                m_written += qint64(length);
            });
            outs.push_back(std::move(out));
        }
        reader.readTogether(entries, sinks, where);
        for (size_t k = 0; k < entries.size(); ++k) {
            if (entries[k]->hasModified) {
                outs[k]->setFileTime(QDateTime::fromSecsSinceEpoch(entries[k]->modified, Qt::UTC),
                                     QFileDevice::FileModificationTime);
            }
            outs[k]->close();
            if (outs[k]->error() != QFileDevice::NoError) {
                throwWriteError(*entries[k], *outs[k]);
            }
        }
    }

private:
    // With the system's reason: a full disk must say so.
    [[noreturn]] void throwWriteError(const TargetEntry& entry, const QFile& file) const
    {
        const QString reason = FileSystem::lastErrorText(file.errorString());
        throw Zla::Exception(
            u"Datei konnte nicht geschrieben werden [%1] %2"_s.arg(m_folder + u'/' + entry.path, reason));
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
    // Unpacked files get the archive's old times, which the folder's stat cache would take for unchanged.
    StatCache::discard(folder);
    const QFileInfo old(folder);
    if (!old.exists() && !old.isSymLink()) {
        if (!QDir().rename(fresh.path(), folder)) {
            throw Zla::Exception(notCreatable);
        }
        fresh.keep();
        return;
    }
    FreshFolder trash(folder);
    const QString aside = trash.path() + u"/old"_s;
    if (!trash.isValid() || !QDir().rename(folder, aside)) {
        throw Zla::Exception(notCreatable);
    }
    if (!QDir().rename(fresh.path(), folder)) {
        QDir().rename(aside, folder);
        throw Zla::Exception(notCreatable);
    }
    fresh.keep();
}

} // namespace

void unpack(const QString& archiveFile, const QString& targetFolder, const std::function<void(double)>& progress)
{
    if (!FileSystem::fileExists(archiveFile)) {
        throw Zla::Exception(u"Archive nicht vorhanden [%1]"_s.arg(archiveFile));
    }
    const QString target = FileSystem::withSeparator(targetFolder);
    const QString folder = target + QFileInfo(archiveFile).completeBaseName();
    const QString notCreatable = u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder);

    RawArchiveFile raw(archiveFile);
    QList<ArchiveHeaders::Header> headers;
    std::exception_ptr headersUnreadable;
    try {
        headers = ArchiveHeaders::central(raw);
    } catch (const Zla::Exception&) {
        // libzip's word on what it cannot read either is the more telling one.
        headersUnreadable = std::current_exception();
    }
    checkStoredNames(headers, archiveFile);
    checkLayout(headers, archiveFile);
    // Without libzip's consistency check: it refuses archives that every other reader takes (those of libarchive,
    // Info-ZIP's Zip64 ones with folders). What it guards against, the CRC of every entry catches.
    Zip::Handle archive = Zip::open(archiveFile, ZIP_RDONLY);
    if (headersUnreadable) {
        std::rethrow_exception(headersUnreadable);
    }
    const ExtractionPlan plan = planExtraction(archive.get(), headers, archiveFile);

    // Everything goes into a fresh folder beside the old one, which stays as it is until the last entry is
    // written and checked.
    if (!FileSystem::forceFolders(target)) {
        throw Zla::Exception(notCreatable);
    }
    FreshFolder fresh(folder);
    if (!fresh.isValid()) {
        throw Zla::Exception(notCreatable);
    }
    for (const QString& sub : plan.folders) {
        if (!QDir().mkpath(fresh.path() + u'/' + sub)) {
            throw Zla::Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder + u'/' + sub));
        }
    }

    double total = 0;
    for (const TargetEntry& entry : plan.files) {
        total += double(entry.size);
    }
    // Largest first, so that no worker is left with a large one at the end; neighbours of about one size go
    // together.
    std::vector<const TargetEntry*> order;
    for (const TargetEntry& entry : plan.files) {
        order.push_back(&entry);
    }
    std::stable_sort(order.begin(), order.end(), [](const TargetEntry* a, const TargetEntry* b) {
        return a->header.compressedSize > b->header.compressedSize;
    });
    Meter meter(progress, {1.0});
    std::atomic<qint64> written {0};
    const int workers = Crew::workersFor(qsizetype(plan.files.size()));
    std::atomic<size_t> next {0};
    Crew crew;
    const Extractor extractor(archiveFile, fresh.path(), folder, crew, written);
    crew.run(
        workers,
        [&](int) {
            // Each worker reads through a file handle of its own.
            Extractor::Reader reader(archiveFile);
            constexpr size_t Batch = TraditionalEncryption::Cipher::MaxTogether;
            for (size_t first = next.fetch_add(Batch); first < order.size() && !crew.failed();
                 first = next.fetch_add(Batch)) {
                const std::vector<const TargetEntry*> batch(
                    order.begin() + qsizetype(first), order.begin() + qsizetype(std::min(first + Batch, order.size())));
                extractor.extract(reader, batch);
            }
        },
        [&] { meter.report(0, double(written) / std::max(total, 1.0)); });

    replaceFolder(folder, fresh);
    meter.report(0, 1.0);
}

} // namespace Archive
