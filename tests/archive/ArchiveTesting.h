#pragma once

#include "archive/ClassMainManager.h"
#include "archive/engine/SourceFiles.h"
#include "support/ArchiveFixtures.h"
#include "support/LibraryFixtures.h"
#include "support/Sandbox.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <zlib.h>

using namespace Qt::Literals::StringLiterals;

// What the archive tests share: the library's names, a packed library, and the stat cache's and clock's helpers.
namespace ArchiveTesting {

inline const QString ArchiveName = u"00000000000000000007.ZIP"_s;
inline const QString LibraryName = u"00000000000000000007"_s;

// The time a stat cache was stamped with, and its bytes with the trailing checksum made right again.
inline qint64 cacheTime(const QByteArray& cache)
{
    QDataStream in(cache.sliced(8));
    in.setVersion(QDataStream::Qt_6_0);
    quint32 version = 0;
    QString owner;
    qint64 time = 0;
    in >> version >> owner >> time;
    return time;
}

inline QByteArray withChecksum(QByteArray cache)
{
    cache.chop(4);
    char sum[4];
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(cache.constData()), uInt(cache.size()))), sum);
    return cache + QByteArray(sum, 4);
}

inline void setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Waits until the file system's clock has passed every time of the folder's files: a cache stamped in the same
// tick as a file was written rightly does not vouch for it.
inline void letClockPass(const QString& folder, const QString& probe)
{
    qint64 newest = 0;
    for (const SourceFile& file : SourceFiles::collect(folder)) {
        newest = std::max({newest, file.modifiedMs, file.changedMs});
    }
    for (;;) {
        Sandbox::writeFile(probe, "x");
        if (QFileInfo(probe).lastModified().toMSecsSinceEpoch() > newest) {
            break;
        }
        QTest::qWait(5);
    }
    QFile::remove(probe);
}

// A library as users have it, packed into the backup folder as the version's archive: what the saves under test
// build on. The archive is empty when the pack failed.
struct PackedLibrary
{
    QString folder;
    Fixtures::Tree files;
    QString archive;
    QMap<QString, Fixtures::RawEntry> entries;
};

// With clockPassed, the pack waits until the file system's clock has passed the files' times, so that its stat cache
// vouches for every file.
inline PackedLibrary packLibrary(const Sandbox& sandbox, bool clockPassed = false)
{
    PackedLibrary packed {sandbox.path(u"lib"_s),
                          Fixtures::writeLibrary(sandbox.path(u"lib"_s)),
                          sandbox.path(u"backup/"_s + ArchiveName),
                          {}};
    QDir().mkpath(sandbox.path(u"backup"_s));
    if (clockPassed) {
        letClockPass(packed.folder + u'/', sandbox.path(u"probe"_s));
    }
    if (!KzMain::getInstance()->CreateArchive(packed.archive, packed.folder, packed.archive)) {
        packed.archive.clear();
        return packed;
    }
    packed.entries = Fixtures::rawEntries(packed.archive);
    return packed;
}

// The scratch folders of packing go to a folder of the test program's own, so that leftovers of other runs do not
// count.
class OwnTemporaryFolder
{
public:
    [[nodiscard]] bool take() const
    {
        if (!folder.isValid()) {
            return false;
        }
        qputenv("TMPDIR", QFile::encodeName(folder.path()));
        // Windows takes its temporary folder from TMP.
        qputenv("TMP", QFile::encodeName(folder.path()));
        return true;
    }

private:
    QTemporaryDir folder;
};

} // namespace ArchiveTesting
