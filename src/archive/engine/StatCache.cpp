/*
 * Keeps each file's size, times and CRC-32 between saves in a file beside the packed folder. The
 * file holds the magic bytes, then a QDataStream body of version, folder identity, stamp, record
 * count and records. It ends with a big-endian CRC-32 of everything before it. load accepts the
 * file only when every one of these checks holds. crc then trusts a record only when the file's
 * size and both times match and the file was last changed before the stamp.
 */
#include "StatCache.h"

#include "SourceFiles.h"
#include "platform/FileSystem.h"
#include "platform/TemporaryNames.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <zlib.h>

namespace Archive {

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray Magic("ZLA-CRCC", 8);
constexpr quint32 Version = 1;
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

// zlib's CRC-32 over the bytes, used for the cache file's trailing checksum.
quint32 checksum(const char* data, qsizetype size)
{
    return quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data), uInt(size)));
}

// A cache copied or left over from another folder describes other files.
QString identity(const QString& folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}

} // namespace

QString StatCache::fileOf(const QString& folder)
{
    QString bare = folder;
    // Trailing separators are dropped but one character is kept: "lib/" gives "lib.crccache" and
    // "/" gives "/.crccache".
    while (bare.size() > 1 && (bare.endsWith(u'/') || bare.endsWith(u'\\'))) {
        bare.chop(1);
    }
    return bare + u".crccache"_s;
}

std::optional<qint64> StatCache::stamp(const QString& folder)
{
    // Read from a file just written rather than from the system clock: a network share stamps files with the
    // server's clock, and every file system with its own granularity.
    QTemporaryFile probe(TemporaryNames::besideTemplate(fileOf(folder)));
    // Any failure to write the probe gives no stamp; QTemporaryFile removes the probe when it goes
    // out of scope.
    if (!probe.open() || probe.write("\n", 1) != 1 || !probe.flush()) {
        return std::nullopt;
    }
    probe.close();
    const QDateTime written = QFileInfo(probe.fileName()).lastModified();
    if (!written.isValid()) {
        return std::nullopt;
    }
    return written.toMSecsSinceEpoch();
}

StatCache StatCache::load(const QString& folder)
{
    StatCache cache;
    QFile file(fileOf(folder));
    if (!file.open(QIODevice::ReadOnly)) {
        return cache;
    }
    const QByteArray bytes = file.readAll();
    // Too short to hold magic and checksum, or another format, gives an empty cache.
    if (bytes.size() < Magic.size() + 4 || !bytes.startsWith(Magic)) {
        return cache;
    }
    const qsizetype body = bytes.size() - 4;
    // The last four bytes are the checksum of all the bytes before them, magic included, as save
    // writes it.
    if (qFromBigEndian<quint32>(bytes.constData() + body) != checksum(bytes.constData(), body)) {
        return cache;
    }
    QDataStream in(bytes.first(body).sliced(Magic.size()));
    in.setVersion(StreamVersion);
    quint32 version = 0;
    QString owner;
    qint64 stamp = 0;
    quint32 count = 0;
    in >> version;
    if (version != Version) {
        return cache;
    }
    in >> owner >> stamp >> count;
    // A cache written for another folder is ignored.
    if (in.status() != QDataStream::Ok || owner != identity(folder)) {
        return cache;
    }
    QHash<QString, Record> loaded;
    // Stops at the first stream error, and the check below then discards everything loaded.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString name;
        Record record;
        in >> name >> record.size >> record.modified >> record.changed >> record.crc;
        loaded.insert(name, record);
    }
    // Leftover bytes mean the count does not match the records, so the whole cache is dropped.
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        return cache;
    }
    cache.cacheTime = stamp;
    cache.records = std::move(loaded);
    return cache;
}

void StatCache::save(const QString& folder, qint64 stamp, const QList<SourceFile>& files,
                     const std::vector<std::optional<quint32>>& crcs)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(StreamVersion);
        // Counted first because the count is written before the records, and only files with a CRC
        // get a record.
        quint32 count = 0;
        for (const auto& crc : crcs) {
            count += crc ? 1 : 0;
        }
        out << Version << identity(folder) << stamp << count;
        for (qsizetype file = 0; file < files.size(); ++file) {
            if (const auto crc = crcs[size_t(file)]) {
                out << files[file].name << files[file].size << files[file].modifiedMs << files[file].changedMs << *crc;
            }
        }
    }
    // The magic goes in front once the body is built, and the checksum covers both.
    bytes.prepend(Magic);
    char sum[4];
    qToBigEndian(checksum(bytes.constData(), bytes.size()), sum);
    bytes.append(sum, 4);
    FileSystem::writeFileSafely(fileOf(folder), bytes);
}

void StatCache::discard(const QString& folder)
{
    QFile::remove(fileOf(folder));
}

std::optional<quint32> StatCache::crc(const SourceFile& file) const
{
    const auto record = records.constFind(file.name);
    if (record == records.cend() || record->size != file.size || record->modified != file.modifiedMs
        || record->changed != file.changedMs) {
        return std::nullopt;
    }
    // A file changed in the same tick as the cache was stamped may have changed after it was read.
    if (std::max(file.modifiedMs, file.changedMs) >= cacheTime) {
        return std::nullopt;
    }
    return record->crc;
}

} // namespace Archive
