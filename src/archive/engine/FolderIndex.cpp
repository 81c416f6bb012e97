/*
 * Lists a library folder or an archive as name, size and CRC entries so the two can be compared.
 * For a folder, the CRCs come from the StatCache wherever it has them; the remaining files are
 * read by a Crew of workers, and the cache is then saved with everything learned. The folder's
 * stamp is taken before the listing, and the cache is loaded and saved only when a stamp was
 * obtained. For an archive, each entry's values come from libzip's view of the central directory.
 */
#include "FolderIndex.h"

#include "Crew.h"
#include "SourceFiles.h"
#include "StatCache.h"
#include "ZipSupport.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"

#include <atomic>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace Archive {

QList<IndexEntry> indexFolder(const QString& folder)
{
    if (!FileSystem::folderExists(folder)) {
        throw Zla::Exception(u"Verzeichnis ist nicht vorhanden [%1]"_s.arg(folder));
    }
    // Stamped before the listing, as a save does: a file changed after it is never vouched for.
    const std::optional<qint64> stamp = StatCache::stamp(folder);
    // Without a stamp the cache starts empty, every file is read, and nothing is saved afterwards.
    const StatCache cache = stamp ? StatCache::load(folder) : StatCache();
    const QList<SourceFile> files = SourceFiles::collect(folder);
    std::vector<std::optional<quint32>> crcs(size_t(files.size()));
    std::vector<qsizetype> unknown;
    for (qsizetype file = 0; file < files.size(); ++file) {
        crcs[size_t(file)] = cache.crc(files[file]);
        if (!crcs[size_t(file)]) {
            unknown.push_back(file);
        }
    }
    std::atomic<qint64> read {0};
    // Workers claim unknown files through this shared counter, so each file is read by only one
    // worker; a worker stops claiming once the crew has failed.
    std::atomic<size_t> next {0};
    Crew crew;
    crew.run(Crew::workersFor(qsizetype(unknown.size())), [&](int) {
        for (size_t u = next++; u < unknown.size() && !crew.failed(); u = next++) {
            crcs[size_t(unknown[u])] = SourceFiles::crc(files[unknown[u]], crew, read);
        }
    });
    QList<IndexEntry> entries;
    entries.reserve(files.size());
    for (qsizetype file = 0; file < files.size(); ++file) {
        // A file that changed its size while it was read is read again rather than reported half-known.
        if (!crcs[size_t(file)]) {
            // This second read runs on this thread, once, and also covers any file the workers
            // left unread; a file that fails again stops the whole index.
            crcs[size_t(file)] = SourceFiles::crc(files[file], crew, read);
        }
        if (!crcs[size_t(file)]) {
            throw Zla::Exception(u"Datei konnte nicht gelesen werden [%1]"_s.arg(files[file].path));
        }
        entries.append({files[file].name, files[file].size, *crcs[size_t(file)]});
    }
    // The cache is rewritten only when something had to be read, and a failed write leaves the
    // index itself untouched.
    if (stamp && !unknown.empty()) {
        try {
            StatCache::save(folder, *stamp, files, crcs);
        } catch (const Zla::Exception&) {
            // No cache only costs speed next time.
        }
    }
    return entries;
}

QList<IndexEntry> indexArchive(const QString& archiveFile)
{
    const Zip::Handle archive = Zip::open(archiveFile, ZIP_RDONLY);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) {
        Zip::fail(archive.get(), archiveFile);
    }
    QList<IndexEntry> entries;
    entries.reserve(qsizetype(count));
    for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
        zip_stat_t stat;
        // The name is handed back as UTF-8, which is how it is decoded below.
        const char* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        if (!name || zip_stat_index(archive.get(), index, 0, &stat) < 0) {
            Zip::fail(archive.get(), archiveFile);
        }
        const QString entryName = QString::fromUtf8(name);
        // Folder entries are skipped, so both indexes hold files only, and an empty folder shows
        // in neither.
        if (entryName.endsWith(u'/')) {
            continue; // folders
        }
        // The size recorded is the uncompressed size, which is what indexFolder records from the
        // file on disk.
        entries.append({entryName, qint64(stat.size), quint32(stat.crc)});
    }
    return entries;
}

} // namespace Archive
