#include "ArchivePacker.h"

#include "ArchiveHeaders.h"
#include "ArchiveTarget.h"
#include "Crew.h"
#include "EntryNames.h"
#include "Exception.h"
#include "FileSystem.h"
#include "Leftovers.h"
#include "SourceFiles.h"
#include "StatCache.h"
#include "TraditionalEncryption.h"
#include "ZipSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// zlib's normal level; libzip's own default for deflate is its slowest, best one.
constexpr zip_uint32_t DeflateLevel = 6;
// Unix mode in the high half of the external attributes: a plain file, readable by all.
constexpr zip_uint32_t PlainFileAttributes = 0100644u << 16;
// How long a byte takes to deflate and to write, against computing its CRC: weighs the steps of a save.
constexpr double DeflateCost = 20;
constexpr double WriteCost = 2;

// An entry of the basis that a file of the same name keeps when size and CRC say it did not change.
struct BasisEntry
{
    zip_uint64_t index = 0;
    qint64 size = 0;
    qint64 packedSize = 0;
    quint32 crc = 0;
};

// The traditional encryption checks a password with one byte only; reading an entry to its end checks its CRC
// as well. An archive under another password must not pass its entries on.
void checkPassword(zip_t* archive, zip_uint64_t index, const QString& basis)
{
    Zip::FileHandle data(zip_fopen_index_encrypted(archive, index, 0, Zip::Password));
    if (!data) {
        Zip::fail(archive, basis);
    }
    const auto buffer = std::make_unique<char[]>(64 * 1024);
    zip_int64_t read = 0;
    while ((read = zip_fread(data.get(), buffer.get(), 64 * 1024)) > 0) { }
    if (read < 0) {
        Zip::fail(Zip::errorText(zip_file_get_error(data.get())), basis);
    }
    const int closed = zip_fclose(data.release());
    if (closed != 0) {
        Zip::fail(Zip::errorText(closed), basis);
    }
}

// The entries of the basis that files may keep, by name. Throws Exception when the basis is no archive of ours
// or damaged as far as a look tells; then everything is packed anew.
QHash<QString, BasisEntry> readBasis(zip_t* archive, const QString& basis)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) {
        Zip::fail(archive, basis);
    }
    RawArchiveFile bytes(basis);
    const QList<ArchiveHeaders::Header> headers = ArchiveHeaders::central(bytes);
    if (headers.size() != count) {
        throw Exception(u"Archiv ist nicht lesbar [%1]"_s.arg(basis));
    }
    QHash<QString, BasisEntry> entries;
    QSet<QString> doubled;
    std::optional<zip_uint64_t> probe;
    zip_uint64_t probeSize = 0;
    for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
        zip_stat_t stat;
        const char* name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        if (!name || zip_stat_index(archive, index, 0, &stat) < 0) {
            Zip::fail(archive, basis);
        }
        constexpr zip_uint64_t Needed
            = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        if ((stat.valid & Needed) != Needed || stat.encryption_method != ZIP_EM_TRAD_PKWARE) {
            throw Exception(u"Archiv ist nicht verschlüsselt [%1]"_s.arg(basis));
        }
        // Written anew: entries of other methods, names that come twice, and entries with a data descriptor (as
        // libzip encrypts), which must not share an archive with a Unicode Path field.
        if ((stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
            || (headers[qsizetype(index)].flags & ArchiveHeaders::DataDescriptorFlag)) {
            continue;
        }
        const QString key = QString::fromUtf8(name);
        if (entries.contains(key)) {
            doubled.insert(key);
        }
        entries.insert(key, {index, qint64(stat.size), qint64(stat.comp_size), stat.crc});
        // The smallest entry with content is the cheapest to read through to its CRC.
        if (!probe || (stat.size > 0 && (probeSize == 0 || stat.size < probeSize))) {
            probe = index;
            probeSize = stat.size;
        }
    }
    for (const QString& name : doubled) {
        entries.remove(name);
    }
    if (probe) {
        checkPassword(archive, *probe, basis);
    }
    return entries;
}

// Biggest first, each to the least loaded worker: the parts take about the same time.
std::vector<std::vector<qsizetype>> shareOut(const QList<SourceFile>& files, int workers)
{
    std::vector<qsizetype> bySize(size_t(files.size()));
    for (qsizetype i = 0; i < files.size(); ++i) {
        bySize[size_t(i)] = i;
    }
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&files](qsizetype a, qsizetype b) { return files[a].size > files[b].size; });
    std::vector<std::vector<qsizetype>> shares(static_cast<size_t>(workers));
    std::vector<qint64> load(size_t(workers), 0);
    for (const qsizetype file : bySize) {
        const auto worker = size_t(std::min_element(load.begin(), load.end()) - load.begin());
        shares[worker].push_back(file);
        load[worker] += files[file].size + 1;
    }
    return shares;
}

// One worker's share of the files, deflated into an archive of its own. libzip compresses only while it
// writes an archive, and one archive only on one thread; so each core fills a part, and the parts' deflated
// data is then copied into the real archive unchanged.
void deflatePart(const QList<SourceFile>& files, const std::vector<qsizetype>& share, const QString& partFile,
                 const Crew& crew, std::atomic<qint64>& read)
{
    QString failure;
    Zip::Handle part = Zip::open(partFile, ZIP_CREATE | ZIP_TRUNCATE);
    for (const qsizetype file : share) {
        zip_source_t* source = SourceFiles::source(part.get(), files[file], crew, read, failure);
        if (!source) {
            Zip::fail(part.get(), partFile);
        }
        const zip_int64_t index = zip_file_add(part.get(), QByteArray::number(file).constData(), source, 0);
        if (index < 0) {
            zip_source_free(source);
            Zip::fail(part.get(), partFile);
        }
        if (zip_set_file_compression(part.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, DeflateLevel) < 0) {
            Zip::fail(part.get(), partFile);
        }
    }
    if (zip_close(part.get()) < 0) {
        if (!failure.isEmpty()) {
            throw Exception(failure);
        }
        Zip::fail(part.get(), partFile);
    }
    part.release();
}

void reportClosing(zip_t*, double fraction, void* meter)
{
    // Progress is only shown; whatever goes wrong there must not pass through libzip.
    try {
        static_cast<Meter*>(meter)->report(1, fraction);
    } catch (...) {
    }
}

// An archive without entries: the end record alone. libzip writes no file at all for it.
QByteArray emptyArchive()
{
    return QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
}

// One save: the basis's entries of unchanged files are kept, all others dropped, changed and new files packed.
class Update
{
public:
    Update(const QString& archiveFile, const QString& basis, const QList<SourceFile>& files, const StatCache& cache,
           const std::function<void(double)>& progress)
        : m_archiveFile(archiveFile)
        , m_basisFile(basis)
        , m_files(files)
        , m_cache(cache)
        , m_progress(progress)
        , m_target(archiveFile, [this](RawArchive& file) { finish(file); })
        , m_kept(size_t(files.size()))
        , m_crcs(size_t(files.size()))
    {
        for (const SourceFile& file : files) {
            m_names.push_back(EntryNames::store(file.name));
        }
    }

    void run()
    {
        open();
        findUnchanged();
        dropTheOthers();
        packFresh();
        zip_register_progress_callback_with_state(m_archive.get(), 0.001, &reportClosing, nullptr, m_meter.get());
        m_target.close(m_archive);
        m_meter->report(1, 1.0);
    }

    // The CRC of every file's content as packed, by position.
    const std::vector<std::optional<quint32>>& crcs() const { return m_crcs; }

private:
    void open()
    {
        if (FileSystem::fileExists(m_basisFile)) {
            try {
                m_archive = m_target.open(m_basisFile, ZIP_CHECKCONS);
                m_basis = readBasis(m_archive.get(), m_basisFile);
                return;
            } catch (const Exception&) {
                // Damaged, or not one of ours: packed anew, which replaces it when it is the version's own.
                m_archive.reset();
                m_basis.clear();
            }
        }
        m_archive = m_target.open(QString(), ZIP_CREATE | ZIP_TRUNCATE);
    }

    // A file keeps its entry when its size and CRC are the entry's; only files of the same size need their CRC,
    // and only those the stat cache cannot vouch for are read.
    void findUnchanged()
    {
        std::vector<qsizetype> candidates;
        qint64 candidateBytes = 0;
        qint64 allBytes = 0;
        for (qsizetype file = 0; file < m_files.size(); ++file) {
            allBytes += m_files[file].size;
            const auto entry = m_basis.constFind(m_files[file].name);
            if (entry != m_basis.cend() && entry->size == m_files[file].size
                && EntryNames::canKeep(m_archive.get(), entry->index, m_names[size_t(file)])) {
                if (const std::optional<quint32> cached = m_cache.crc(m_files[file])) {
                    if (*cached == entry->crc) {
                        m_kept[size_t(file)] = entry->index;
                    }
                    continue;
                }
                candidates.push_back(file);
                candidateBytes += m_files[file].size;
            }
        }
        const double estimate
            = double(candidateBytes) + double(allBytes - candidateBytes) * DeflateCost + double(allBytes) * WriteCost;
        m_hashedShare = estimate > 0 ? double(candidateBytes) / estimate : 0.0;
        if (candidates.empty()) {
            return;
        }
        Meter meter(m_progress, {1.0}, 0.0, m_hashedShare);
        std::atomic<qint64> hashed {0};
        std::atomic<size_t> next {0};
        Crew crew;
        crew.run(
            Crew::workersFor(qsizetype(candidates.size())),
            [&](int) {
                for (size_t c = next++; c < candidates.size() && !crew.failed(); c = next++) {
                    const SourceFile& file = m_files[candidates[c]];
                    const BasisEntry entry = m_basis.value(file.name);
                    const std::optional<quint32> crc = SourceFiles::crc(file, crew, hashed);
                    if (crc && *crc == entry.crc) {
                        m_kept[size_t(candidates[c])] = entry.index;
                    }
                }
            },
            [&] { meter.report(0, double(hashed) / double(std::max<qint64>(candidateBytes, 1))); });
    }

    // Entries of changed, renamed and deleted files go; libzip copies the others as they are, raw.
    void dropTheOthers()
    {
        qint64 keptBytes = 0;
        qint64 freshBytes = 0;
        std::vector<bool> keep(size_t(std::max<zip_int64_t>(zip_get_num_entries(m_archive.get(), 0), 0)), false);
        for (qsizetype file = 0; file < m_files.size(); ++file) {
            if (const auto entry = m_kept[size_t(file)]) {
                keep[*entry] = true;
                const BasisEntry basis = m_basis.value(m_files[file].name);
                keptBytes += basis.packedSize;
                m_crcs[size_t(file)] = basis.crc;
            } else {
                m_fresh.append(m_files[file]);
                m_freshFile.push_back(file);
                freshBytes += m_files[file].size;
            }
        }
        m_meter = std::make_unique<Meter>(
            m_progress,
            std::vector<double> {double(freshBytes) * DeflateCost, double(keptBytes + freshBytes) * WriteCost},
            m_hashedShare, 1.0);
        m_freshBytes = freshBytes;
        for (zip_uint64_t index = 0; index < keep.size(); ++index) {
            if (!keep[index] && zip_delete(m_archive.get(), index) < 0) {
                Zip::fail(m_archive.get(), m_archiveFile);
            }
        }
        for (qsizetype file = 0; file < m_files.size(); ++file) {
            if (const auto entry = m_kept[size_t(file)]) {
                EntryNames::keep(m_archive.get(), *entry, m_names[size_t(file)], m_archiveFile);
            }
        }
    }

    // Deflated on every core into parts, then added from there, encrypted on the way.
    void packFresh()
    {
        if (m_fresh.isEmpty()) {
            return;
        }
        m_scratch.emplace(Archive::scratchTemplate());
        if (!m_scratch->isValid()) {
            throw Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(QDir::tempPath()));
        }
        const int workers = Crew::workersFor(m_fresh.size());
        const std::vector<std::vector<qsizetype>> shares = shareOut(m_fresh, workers);
        std::vector<QString> partFiles;
        for (int worker = 0; worker < workers; ++worker) {
            partFiles.push_back(m_scratch->filePath(u"part%1.zip"_s.arg(worker)));
        }
        std::atomic<qint64> deflated {0};
        Crew crew;
        crew.run(
            workers,
            [&](int worker) {
                deflatePart(m_fresh, shares[size_t(worker)], partFiles[size_t(worker)], crew, deflated);
            },
            [&] { m_meter->report(0, double(deflated) / double(std::max<qint64>(m_freshBytes, 1))); });

        std::vector<std::pair<int, zip_uint64_t>> placeOf(size_t(m_fresh.size()));
        for (int worker = 0; worker < workers; ++worker) {
            m_parts.push_back(Zip::open(partFiles[size_t(worker)], ZIP_RDONLY));
            for (size_t k = 0; k < shares[size_t(worker)].size(); ++k) {
                placeOf[size_t(shares[size_t(worker)][k])] = {worker, zip_uint64_t(k)};
            }
        }
        for (qsizetype file = 0; file < m_fresh.size(); ++file) {
            const auto [worker, inPart] = placeOf[size_t(file)];
            const qsizetype source = m_freshFile[size_t(file)];
            m_crcs[size_t(source)]
                = add(m_parts[size_t(worker)].get(), inPart, partFiles[size_t(worker)], m_names[size_t(source)]);
        }
        m_meter->report(0, 1.0);
    }

    // Returns the CRC of the data packed, as read from the file.
    quint32 add(zip_t* part, zip_uint64_t inPart, const QString& partFile, const EntryNames::Stored& name)
    {
        zip_stat_t packed;
        if (zip_stat_index(part, inPart, 0, &packed) < 0) {
            Zip::fail(part, partFile);
        }
        // Stored where deflating gained nothing; the part then hands the data out inflated again.
        const bool deflate = packed.comp_method == ZIP_CM_DEFLATE && packed.comp_size < packed.size;
        zip_source_t* source = TraditionalEncryption::source(m_archive.get(), part, inPart, deflate);
        if (!source) {
            Zip::fail(m_archive.get(), m_archiveFile);
        }
        const zip_uint64_t entry = EntryNames::add(m_archive.get(), name, source, m_archiveFile);
        if (!deflate) {
            m_storedNames.insert(name.bytes);
        }
        // The data comes encrypted: libzip copies it as it is.
        if (zip_set_file_compression(m_archive.get(), entry, ZIP_CM_DEFLATE, 0) < 0
            || zip_file_set_encryption(m_archive.get(), entry, ZIP_EM_TRAD_PKWARE, nullptr) < 0
            || zip_file_set_external_attributes(m_archive.get(), entry, 0, ZIP_OPSYS_UNIX, PlainFileAttributes) < 0) {
            Zip::fail(m_archive.get(), m_archiveFile);
        }
        return packed.crc;
    }

    // The complete new archive, before it takes the target's place.
    void finish(RawArchive& file) const
    {
        const QList<ArchiveHeaders::Header> central = ArchiveHeaders::central(file);
        EntryNames::finish(file, central);
        TraditionalEncryption::finish(file, central, m_storedNames);
    }

    const QString& m_archiveFile;
    const QString& m_basisFile;
    const QList<SourceFile>& m_files;
    const StatCache& m_cache;
    const std::function<void(double)>& m_progress;
    std::vector<EntryNames::Stored> m_names;
    QSet<QByteArray> m_storedNames;
    // Declared in this order so that each outlives what reads from it: the archive reads the parts, which live in
    // the scratch folder, and the target holds the archive's file.
    ArchiveTarget m_target;
    std::optional<QTemporaryDir> m_scratch;
    std::vector<Zip::Handle> m_parts;
    Zip::Handle m_archive;

    QHash<QString, BasisEntry> m_basis;
    std::vector<std::optional<zip_uint64_t>> m_kept;
    std::vector<std::optional<quint32>> m_crcs;
    QList<SourceFile> m_fresh;
    std::vector<qsizetype> m_freshFile;
    qint64 m_freshBytes = 0;
    double m_hashedShare = 0;
    std::unique_ptr<Meter> m_meter;
};

} // namespace

namespace Archive {

void pack(const QString& archiveFile, const QString& sourceFolder, const QString& basis,
          const std::function<void(double)>& progress)
{
    if (!FileSystem::folderExists(sourceFolder)) {
        throw Exception(u"Verzeichnis ist nicht vorhanden [%1]"_s.arg(sourceFolder));
    }
    const QString archiveFolder = FileSystem::withSeparator(QFileInfo(archiveFile).absolutePath());
    if (!FileSystem::folderExists(archiveFolder)) {
        throw Exception(u"Verzeichnis ist nicht vorhanden [%1]"_s.arg(archiveFolder));
    }
    // Stamped before the files are listed: whatever changes after the listing is then younger than the stamp.
    const std::optional<qint64> stamp = StatCache::stamp(sourceFolder);
    const StatCache cache = stamp ? StatCache::load(sourceFolder) : StatCache();
    const QList<SourceFile> files = SourceFiles::collect(sourceFolder);
    if (files.isEmpty()) {
        FileSystem::writeFileSafely(archiveFile, emptyArchive());
        return;
    }
    Update update(archiveFile, basis, files, cache, progress);
    update.run();
    if (stamp) {
        try {
            StatCache::save(sourceFolder, *stamp, files, update.crcs());
        } catch (const Exception&) {
            // The archive is saved; an older cache stays true to its own stamp, and no cache only costs speed.
        }
    }
}

} // namespace Archive
