#pragma once

// What one save learnt about the files of the packed folder, so that the next save reads only the files that
// changed since: per file its size, times and CRC-32, as version-control indexes keep them.

#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

struct SourceFile;

namespace Archive {

class StatCache
{
public:
    // The cache file beside the packed folder (not inside it, so it is never packed).
    static QString fileOf(const QString& folder);

    // The file system's own time now, on the packed folder's file system, taken before the files are listed.
    // Nothing when it cannot be had; then no cache is used or written.
    static std::optional<qint64> stamp(const QString& folder);

    // The cache of the folder. A missing, damaged or foreign one is empty: it only costs speed.
    static StatCache load(const QString& folder);

    // Written safely after a save; `crcs` belong to `files` by position. Throws Exception.
    static void save(const QString& folder, qint64 stamp, const QList<SourceFile>& files,
                     const std::vector<std::optional<quint32>>& crcs);

    static void discard(const QString& folder);

    // The recorded CRC of the file when neither its size nor its times changed since, and it was last changed
    // before the cache's time.
    std::optional<quint32> crc(const SourceFile& file) const;

private:
    struct Record
    {
        qint64 size = 0;
        qint64 modified = 0;
        qint64 changed = 0;
        quint32 crc = 0;
    };

    qint64 cacheTime = 0;
    QHash<QString, Record> records;
};

} // namespace Archive
