/*
 * Exercises KzMain's packing and unpacking of a library folder end to end, each test in its own
 * Sandbox. CreateArchive writes an archive, building on an earlier one passed as its third
 * argument. ExtractArchive restores it beside a .base record, and ListFolder and ListArchive give
 * comparable indexes. Results are checked through readers outside the engine: libzip listings, raw
 * entry bytes and Info-ZIP extraction. Many checks rest on one rule: an unchanged file keeps its
 * entry's raw bytes across saves, while a changed, added or renamed one is encrypted anew and
 * differs. The stat cache beside the folder must never let a change pass as unchanged.
 */
#include "ArchiveTesting.h"
#include "archive/ClassMainManager.h"
#include "archive/engine/ArchiveHeaders.h"
#include "archive/engine/Codec.h"
#include "archive/engine/SourceFiles.h"
#include "archive/engine/StatCache.h"
#include "platform/AnsiText.h"
#include "platform/FileSystemTesting.h"
#include "support/ArchiveFixtures.h"
#include "support/Faults.h"
#include "support/LibraryFixtures.h"
#include "support/ProgressRecorder.h"
#include "support/Sandbox.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <zip.h>
#include <zlib.h>

using namespace Qt::Literals::StringLiterals;
using namespace Fixtures;

using namespace ArchiveTesting;

// Packing a library folder: what goes in, how saves keep unchanged entries, the stat cache, progress and permissions.
class TestPacking : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void packsPlainVisibleFilesEncrypted();
    void roundTripRestoresLibrary();
    void packReplacesArchive_data();
    void packReplacesArchive();
    void emptyLibrary();
    void updateMatchesFullPack_data();
    void updateMatchesFullPack();
    void statCacheNeverHidesAChange_data();
    void statCacheNeverHidesAChange();
    void folderAndArchiveIndexesAgree();
    void largeFilesPassInSteps_data();
    void largeFilesPassInSteps();
    void firstSaveOfVersionBuildsOnNewestArchive_data();
    void firstSaveOfVersionBuildsOnNewestArchive();
    void progressFromStartToFinish_data();
    void progressFromStartToFinish();
    void saveKeepsPermissions_data();
    void saveKeepsPermissions();
    void uncPath_data();
    void uncPath();

private:
    OwnTemporaryFolder temporaryFolder;
};

namespace {

// The one file most rows edit, delete or rename.
const QString Eps = u"TractionUnits/BR 101/BR101.eps"_s;

// A change made to the packed library's folder, and to the files its next archive is to hold.
using Change = std::function<void(const QString& library, Tree& expected)>;

// What a row changes before the next save: the packed library, its stat cache as the save wrote and stamped it, and
// the files the next archive is to hold.
struct CacheCase
{
    // Held by reference, so a row can build archives of its own in the same sandbox.
    const Sandbox& sandbox;
    QString library;
    QString cacheFile;
    QByteArray cache; // as the save wrote it
    // The time the cache records as its stamp; rows set a file's modification time to it, or to an
    // hour past it.
    QDateTime stamped;
    // A reference although rows get the case as const, so the lambdas can still change the
    // expected tree.
    Tree& expected;
};
using CacheChange = std::function<void(const CacheCase&)>;

// The cache with another CRC claimed for its last file: a cache that were believed would repack it.
QByteArray lastCrcChanged(QByteArray cache)
{
    // Needs at least five bytes. XOR with 1 always changes the byte, so the result never equals
    // the input.
    const qsizetype at = cache.size() - 5;
    cache[at] = char(cache[at] ^ 1);
    return cache;
}

// Readies the library and the version's archive for the save; returns the archive the save builds on, empty when
// that failed.
using PrepareSave = std::function<QString(const QString& library, const QString& archive)>;

} // namespace

// Registered so the std::function types can serve as QtTest columns.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(CacheChange)
Q_DECLARE_METATYPE(PrepareSave)

void TestPacking::initTestCase()
{
    QVERIFY(temporaryFolder.take());
}

void TestPacking::packsPlainVisibleFilesEncrypted()
{
    Sandbox sandbox;
    const Tree packed = writeLibrary(sandbox.path(u"lib"_s));
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));

    // The archive path doubles as the basis and does not exist yet, so this is a first, full pack.
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));

    // Text deflates; the random picture and the empty file would only grow, so they are stored.
    const QHash<QString, int> methods {{u"TractionUnits/BR 101/BR101.eps"_s, ZIP_CM_DEFLATE},
                                       {u"TractionUnits/BR 101/BR101.jpg"_s, ZIP_CM_STORE},
                                       {u"Waggons/Großraum Ä/Wagen-ü.eps"_s, ZIP_CM_DEFLATE},
                                       {u"Waggons/leer.eps"_s, ZIP_CM_STORE}};
    QStringList names;
    for (const ArchiveEntry& entry : entriesOf(archive)) {
        names.append(entry.name);
        QCOMPARE(entry.encryption, ZIP_EM_TRAD_PKWARE);
        // Names missing from the table default to the entry's own method, so the method is checked
        // for the four listed files only.
        QCOMPARE(entry.method, methods.value(entry.name, entry.method));
        QVERIFY2(entry.utf8Flag, qPrintable(entry.name));
    }
    names.sort();
    QCOMPARE(names, packed.keys()); // files only, no folders, nothing hidden or half written, no links, no pipe
    // Only the archive remains in backup; no temporary file is left beside it.
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestPacking::roundTripRestoresLibrary()
{
    Sandbox sandbox;
    const Tree packed = writeLibrary(sandbox.path(u"lib"_s));
    // An even number of seconds: ZIP's DOS time stores seconds in steps of two, so 44 can come
    // back exactly where an odd value could not.
    const QDateTime modified(QDate(2015, 3, 5), QTime(9, 12, 44));
    QFile eps(sandbox.path(u"lib/TractionUnits/BR 101/BR101.eps"_s));
    QVERIFY(eps.open(QIODevice::ReadWrite) && eps.setFileTime(modified, QFileDevice::FileModificationTime));
    eps.close();
    const QString archive = sandbox.path(ArchiveName);

    // The folder is given with a trailing slash here; the unpacked tree must still match.
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib/"_s), archive));
    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    const Tree unpacked = snapshot(sandbox.path(u"work/"_s + LibraryName));
    QCOMPARE(filesOf(unpacked), packed);
    QVERIFY(!unpacked.contains(u"AdvertisingGraphic/"_s)); // a folder without files does not come back
    QCOMPARE(QFileInfo(sandbox.path(u"work/"_s + LibraryName + u"/TractionUnits/BR 101/BR101.eps"_s)).lastModified(),
             modified);
    // Beside the folder only the record of the archive it holds.
    QCOMPARE(entryNames(sandbox.path(u"work"_s)), (QStringList {LibraryName, LibraryName + u".base"_s}));
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestPacking::packReplacesArchive_data()
{
    // The archive there before: packed from other files, or these bytes.
    QTest::addColumn<bool>("packed");
    QTest::addColumn<QByteArray>("previous");
    QTest::newRow("an archive of other files") << true << QByteArray();
    QTest::newRow("no archive at all") << false << QByteArray("not a zip file");
}

void TestPacking::packReplacesArchive()
{
    QFETCH(bool, packed);
    QFETCH(QByteArray, previous);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    // Either a real archive of other files or bytes that are no archive at all; in both cases the
    // new pack must replace it wholly rather than merge into it.
    if (packed) {
        Sandbox::writeFile(sandbox.path(u"old/Alt.INI"_s), "alt");
        Sandbox::writeFile(sandbox.path(u"old/Waggons/alt.eps"_s), postScript(10));
        QDir().mkpath(sandbox.path(u"backup"_s));
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"old"_s), archive));
    } else {
        Sandbox::writeFile(archive, previous);
    }
    Sandbox::writeFile(sandbox.path(u"new/Certificate.INI"_s), "neu");

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"new"_s), archive));

    const QList<ArchiveEntry> entries = entriesOf(archive);
    // A single entry: nothing from old/ survives the pack of new/.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().name, u"Certificate.INI"_s);
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
}

void TestPacking::emptyLibrary()
{
    Sandbox sandbox;
    QDir().mkpath(sandbox.path(u"lib/TractionUnits"_s));
    // Hidden files are not packed, and an empty folder holds no file, so this library counts as
    // empty.
    Sandbox::writeFile(sandbox.path(u"lib/.hidden"_s), "not packed");
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    Sandbox::writeFile(archive, "previous archive");
    // Stale content in the target folder, which the extraction must clear.
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/alt.eps"_s), "alt");

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));
    // An empty archive is only the 22-byte end record: its signature and eighteen zero bytes for
    // counts, sizes, offset and comment length.
    QCOMPARE(Sandbox::readFile(archive), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});

    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));
    // Extracting an empty archive still leaves the library folder, now empty.
    QVERIFY(QFileInfo(sandbox.path(u"work/"_s + LibraryName)).isDir());
    QVERIFY(snapshot(sandbox.path(u"work/"_s + LibraryName)).isEmpty());
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestPacking::updateMatchesFullPack_data()
{
    // Removes or moves files, and says what the archive is to hold; the test writes what the row changed or added.
    QTest::addColumn<Change>("change");
    QTest::newRow("a graphic changed, same size")
        << Change {[](const QString&, Tree& expected) { expected[Eps][100] = 'X'; }};
    QTest::newRow("a graphic grew") << Change {[](const QString&, Tree& expected) { expected[Eps] += "showpage\n"; }};
    QTest::newRow("a graphic added") << Change {
        [](const QString&, Tree& expected) { expected[u"Waggons/Großraum Ä/Neu-ö.eps"_s] = postScript(500); }};
    QTest::newRow("a graphic deleted") << Change {[](const QString& library, Tree& expected) {
        QVERIFY(QFile::remove(library + u"/Waggons/leer.eps"_s));
        expected.remove(u"Waggons/leer.eps"_s);
    }};
    QTest::newRow("a category renamed") << Change {[](const QString& library, Tree& expected) {
        QVERIFY(QDir().rename(library + u"/TractionUnits/BR 101"_s, library + u"/TractionUnits/BR 101 neu"_s));
        for (const QString& name : {Eps, u"TractionUnits/BR 101/BR101.jpg"_s}) {
            expected.insert(QString(name).replace(u"BR 101/"_s, u"BR 101 neu/"_s), expected.take(name));
        }
    }};
    QTest::newRow("nothing changed") << Change {[](const QString&, Tree&) {}};
}

void TestPacking::updateMatchesFullPack()
{
    QFETCH(Change, change);
    Sandbox sandbox;
    // packLibrary gives the folder, its files, the archive path and the archive's raw entries; an
    // empty archive path means the pack failed.
    const PackedLibrary packed = packLibrary(sandbox);
    QVERIFY(!packed.archive.isEmpty());
    const QString& library = packed.folder;
    const Tree& original = packed.files;
    const QString& archive = packed.archive;
    // The first archive's raw entries, whose bytes every kept entry must match later.
    const QMap<QString, RawEntry>& before = packed.entries;

    Tree expected = original;
    change(library, expected);
    // Only files whose content differs from the original are written. A renamed file has no
    // original under its new name, so it is written again with the same bytes.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (original.value(it.key()) != it.value()) {
            Sandbox::writeFile(library + u'/' + it.key(), it.value());
        }
    }

    // An update: the folder is packed with its old archive as basis.
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));

    // What a full pack of the folder gives: the names, and the bytes after extraction by another tool.
    const QString full = sandbox.path(u"full/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"full"_s));
    // Two arguments give a fresh pack with no basis, to compare the update against.
    QVERIFY(KzMain::getInstance()->CreateArchive(full, library));
    const QMap<QString, RawEntry> after = rawEntries(archive);
    QCOMPARE(after.keys(), rawEntries(full).keys());
    QCOMPARE(after.keys(), expected.keys());
    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), expected);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // Every entry must be encrypted and none may use a data descriptor.
        QVERIFY2((it->flags & (EncryptedFlag | DataDescriptorFlag)) == EncryptedFlag, qPrintable(it.key()));
        // Kept entries too are written for the planner: code page 437 and a Unicode Path field.
        const bool ascii = it.key().toUtf8().size() == it.key().size();
        QVERIFY2(ascii
                     || (!(it->flags & Utf8Flag) && !extraField(it->centralExtra, UnicodePathField).isNull()
                         && !extraField(it->localExtra, UnicodePathField).isNull()),
                 qPrintable(it.key()));
        // An unchanged file keeps its entry's bytes: encrypted anew, they would differ.
        const bool unchanged = original.contains(it.key()) && original[it.key()] == expected[it.key()];
        QVERIFY2((it->data == before.value(it.key()).data) == unchanged, qPrintable(it.key()));
    }
    // The backup folder holds the updated archive alone, with no leftovers from the save.
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestPacking::statCacheNeverHidesAChange_data()
{
    QTest::addColumn<CacheChange>("change");
    // The cache is damaged: the save must find it unusable and write it anew.
    QTest::addColumn<bool>("cacheRebuilt");
    // Checks the cache as the first save left it: it must hold a CRC for every file collected from
    // the folder.
    QTest::newRow("nothing changed") << CacheChange {[](const CacheCase& row) {
        const Archive::StatCache loaded = Archive::StatCache::load(row.library + u'/');
        for (const SourceFile& file : SourceFiles::collect(row.library + u'/')) {
            QVERIFY2(loaded.crc(file).has_value(), qPrintable(file.name));
        }
    }} << false;
    QTest::newRow("edited in the tick the cache was stamped, same size") << CacheChange {[](const CacheCase& row) {
        // Toggling between X and Y always changes the byte, whatever it was, and keeps the size.
        row.expected[Eps][100] = row.expected[Eps][100] == 'X' ? 'Y' : 'X';
        Sandbox::writeFile(row.library + u'/' + Eps, row.expected[Eps]);
        // Same size, and a modification time equal to the cache's stamp, yet the save must still
        // pack the edited bytes.
        setModified(row.library + u'/' + Eps, row.stamped);
    }} << false;
    QTest::newRow("touched, content unchanged")
        << CacheChange {[](const CacheCase& row) { setModified(row.library + u'/' + Eps, row.stamped.addSecs(3600)); }}
        << false;
    QTest::newRow("a graphic deleted") << CacheChange {[](const CacheCase& row) {
        QVERIFY(QFile::remove(row.library + u'/' + Eps));
        row.expected.remove(Eps);
    }} << false;
    QTest::newRow("a graphic renamed") << CacheChange {[](const CacheCase& row) {
        const QString renamed = u"TractionUnits/BR 101/BR101 alt.eps"_s;
        // The new name is a new key in expected, so its entry must be written anew.
        QVERIFY(QFile::rename(row.library + u'/' + Eps, row.library + u'/' + renamed));
        row.expected.insert(renamed, row.expected.take(Eps));
    }} << false;
    // The damaged caches also claim another CRC for the last file.
    QTest::newRow("cache is garbage") << CacheChange {[](const CacheCase& row) {
        // Garbage of the same length as the real cache.
        Sandbox::writeFile(row.cacheFile, QByteArray(row.cache.size(), 'g'));
    }} << true;
    QTest::newRow("cache truncated") << CacheChange {[](const CacheCase& row) {
        // A changed CRC, a fresh checksum, then the last seven bytes cut off.
        Sandbox::writeFile(row.cacheFile, withChecksum(lastCrcChanged(row.cache)).chopped(7));
    }} << true;
    QTest::newRow("cache checksum wrong")
        << CacheChange {[](const CacheCase& row) { Sandbox::writeFile(row.cacheFile, lastCrcChanged(row.cache)); }}
        << true;
    QTest::newRow("cache of another version") << CacheChange {[](const CacheCase& row) {
        QByteArray bytes = lastCrcChanged(row.cache);
        // Byte 11 raised by one and the checksum recomputed, so only a check of that field can
        // reject the cache.
        bytes[11] = char(bytes[11] + 1);
        Sandbox::writeFile(row.cacheFile, withChecksum(bytes));
    }} << true;
    QTest::newRow("cache of another folder") << CacheChange {[](const CacheCase& row) {
        const QString other = row.sandbox.path(u"other"_s);
        writeLibrary(other);
        // Packing another library with two arguments leaves other.crccache in the sandbox; the
        // archive is removed again so backup holds only this library's.
        QVERIFY(KzMain::getInstance()->CreateArchive(row.sandbox.path(u"backup/other.ZIP"_s), other));
        QFile otherCache(row.sandbox.path(u"other.crccache"_s));
        QVERIFY(otherCache.open(QIODevice::ReadOnly));
        Sandbox::writeFile(row.cacheFile, withChecksum(lastCrcChanged(otherCache.readAll())));
        QVERIFY(QFile::remove(row.sandbox.path(u"backup/other.ZIP"_s)));
    }} << true;
}

void TestPacking::statCacheNeverHidesAChange()
{
    QFETCH(CacheChange, change);
    QFETCH(bool, cacheRebuilt);
    Sandbox sandbox;
    const PackedLibrary packed = packLibrary(sandbox, true);
    QVERIFY(!packed.archive.isEmpty());
    const QString& library = packed.folder;
    const Tree& original = packed.files;
    const QString& archive = packed.archive;
    const QMap<QString, RawEntry>& before = packed.entries;
    // The cache lies beside the library folder and is named after it.
    const QString cacheFile = sandbox.path(u"lib.crccache"_s);
    QFile cache(cacheFile);
    QVERIFY(cache.open(QIODevice::ReadOnly));
    const QByteArray bytes = cache.readAll();
    cache.close();
    // cacheTime reads the stamp, in milliseconds since the epoch, from the cache bytes.
    const QDateTime stamped = QDateTime::fromMSecsSinceEpoch(cacheTime(bytes));
    QVERIFY(stamped.isValid());

    Tree expected = original;
    // expected is bound by reference, so each row's edits land in the tree checked below.
    change({sandbox, library, cacheFile, bytes, stamped, expected});

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));

    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), expected);
    const QMap<QString, RawEntry> after = rawEntries(archive);
    QCOMPARE(after.keys(), expected.keys());
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const bool unchanged = original.contains(it.key()) && original[it.key()] == expected[it.key()];
        // Had a damaged cache been believed, its wrong CRC for the last file would make the save
        // repack that file, and its bytes would differ here.
        QVERIFY2((it->data == before.value(it.key()).data) == unchanged, qPrintable(it.key()));
    }
    // A rebuilt cache must again hold a CRC for every file.
    if (cacheRebuilt) {
        const Archive::StatCache rebuilt = Archive::StatCache::load(library + u'/');
        for (const SourceFile& file : SourceFiles::collect(library + u'/')) {
            QVERIFY2(rebuilt.crc(file).has_value(), qPrintable(file.name));
        }
    }
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

// The index of a folder and of its archive, compared by name, size and CRC: equal after a save, and a change
// made in the tick the cache was stamped, with the same size, still shows.
void TestPacking::folderAndArchiveIndexesAgree()
{
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    writeLibrary(library);
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    // Maps each name to its size and CRC, so both indexes compare regardless of order.
    const auto byName = [](const QList<IndexEntry>& entries) {
        QMap<QString, std::pair<qint64, quint32>> map;
        for (const IndexEntry& entry : entries) {
            map.insert(entry.name, {entry.size, entry.crc});
        }
        return map;
    };
    const auto packed = byName(KzMain::getInstance()->ListArchive(archive));
    QCOMPARE(byName(KzMain::getInstance()->ListFolder(library)), packed);
    // Without the cache, ListFolder must reach the same CRCs by reading the files.
    QVERIFY(QFile::remove(Archive::StatCache::fileOf(library)));
    QCOMPARE(byName(KzMain::getInstance()->ListFolder(library)), packed); // without a cache, every file is read

    const QString eps = library + u"/TractionUnits/BR 101/BR101.eps"_s;
    QByteArray content = Sandbox::readFile(eps);
    content[100] = content[100] == 'X' ? 'Y' : 'X';
    const QDateTime stamped
        = QDateTime::fromMSecsSinceEpoch(cacheTime(Sandbox::readFile(Archive::StatCache::fileOf(library))));
    Sandbox::writeFile(eps, content);
    // Same size, and the cache's own stamp as modification time: ListFolder must still report the
    // new CRC.
    setModified(eps, stamped);
    auto changed = packed;
    // The expected CRC comes from zlib's crc32 over the edited bytes.
    changed[u"TractionUnits/BR 101/BR101.eps"_s].second
        = quint32(crc32(0, reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size())));
    QCOMPARE(byName(KzMain::getInstance()->ListFolder(library)), changed);
    // A missing archive throws rather than listing nothing.
    QVERIFY_THROWS_EXCEPTION(std::exception, KzMain::getInstance()->ListArchive(sandbox.path(u"missing.ZIP"_s)));
}

void TestPacking::largeFilesPassInSteps_data()
{
    QTest::addColumn<qint64>("size");
    // Posters' graphics of 10 to 16 MB go through libdeflate in one piece, as small ones do.
    QTest::newRow("above 8 MB, in one piece") << qint64(9 << 20);
    // One MiB past Codec::WholeLimit forces the stepped path.
    QTest::newRow("above the one-piece bound, in steps") << Codec::WholeLimit + (1 << 20);
}

// Large files, deflated or stored, come back whole, for us and for Info-ZIP; a save after one of them changed keeps
// the other's entry. Above the size that is packed in one piece they stream through bounded buffers.
void TestPacking::largeFilesPassInSteps()
{
    QFETCH(qint64, size);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    QByteArray text;
    // Text repeated until it holds at least size bytes, so it deflates; the picture is random
    // bytes, which stay stored.
    while (text.size() < size) {
        text += postScript(20000);
    }
    const Tree files {{u"Certificate.INI"_s, "[Certificate]\r\n"},
                      {u"AdvertisingGraphic/Plakat groß.eps"_s, text},
                      {u"AdvertisingGraphic/Plakat.jpg"_s, randomBytes(size, 11)}};
    writeTree(library, files);
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    QHash<QString, int> methods;
    for (const ArchiveEntry& entry : entriesOf(archive)) {
        methods.insert(entry.name, entry.method);
    }
    QCOMPARE(methods.value(u"AdvertisingGraphic/Plakat groß.eps"_s), ZIP_CM_DEFLATE);
    QCOMPARE(methods.value(u"AdvertisingGraphic/Plakat.jpg"_s), ZIP_CM_STORE);
    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), files);

    Tree changed = files;
    // Flips the lowest bit of the byte at 5 << 20, that is offset 5242880, in the picture, leaving
    // its size unchanged.
    changed[u"AdvertisingGraphic/Plakat.jpg"_s][5 << 20]
        = char(changed[u"AdvertisingGraphic/Plakat.jpg"_s][5 << 20] ^ 1);
    Sandbox::writeFile(library + u"/AdvertisingGraphic/Plakat.jpg"_s, changed[u"AdvertisingGraphic/Plakat.jpg"_s]);
    const QMap<QString, RawEntry> before = rawEntries(archive);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    const QMap<QString, RawEntry> after = rawEntries(archive);
    // The unchanged large text keeps its deflated, encrypted bytes across the save.
    QCOMPARE(after[u"AdvertisingGraphic/Plakat groß.eps"_s].data, before[u"AdvertisingGraphic/Plakat groß.eps"_s].data);
    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));
    QCOMPARE(filesOf(snapshot(sandbox.path(u"work/"_s + LibraryName))), changed);
    // No scratch folder may be left once packing and extraction are done.
    QCOMPARE(scratchFolders(), QStringList());
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestPacking::firstSaveOfVersionBuildsOnNewestArchive_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("certificate changed") << true;
    // libzip then writes nothing at all; the new archive must come to be all the same.
    QTest::newRow("nothing changed, plain names") << false;
}

void TestPacking::firstSaveOfVersionBuildsOnNewestArchive()
{
    QFETCH(bool, changed);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    // Version 7's certificate; the unchanged row packs exactly these two ASCII-named files.
    Tree expected {{u"Certificate.INI"_s, "[Certificate]\r\nversion=00000000000000000007\r\n"},
                   {u"TractionUnits/BR 101/BR101.jpg"_s, randomBytes(30000, 10)}};
    if (changed) {
        // In the changed row, writeLibrary's tree replaces these two files.
        expected = writeLibrary(library);
    } else {
        writeTree(library, expected);
    }
    const QString backup = sandbox.path(u"backup/"_s);
    QDir().mkpath(backup);
    Sandbox::writeFile(sandbox.path(u"older/Certificate.INI"_s), "alt");
    // An older version with other content stays in the backup folder beside version 7.
    QVERIFY(KzMain::getInstance()->CreateArchive(backup + u"00000000000000000005.ZIP"_s, sandbox.path(u"older"_s)));
    const QString previous = backup + u"00000000000000000007.ZIP"_s;
    QVERIFY(KzMain::getInstance()->CreateArchive(previous, library));
    const QByteArray previousBytes = Sandbox::readFile(previous);
    if (changed) {
        // The version moved on: a new number, a new certificate.
        expected[u"Certificate.INI"_s] = "[Certificate]\r\nversion=00000000000000000008\r\nstate=2\r\n";
        Sandbox::writeFile(library + u"/Certificate.INI"_s, expected[u"Certificate.INI"_s]);
    }
    const QString archive = backup + u"00000000000000000008.ZIP"_s;

    // Version 8 is written with version 7 as basis, which must stay byte for byte as it was.
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, previous));

    QCOMPARE(Sandbox::readFile(previous), previousBytes);
    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), expected);
    const QMap<QString, RawEntry> basis = rawEntries(previous);
    const QMap<QString, RawEntry> result = rawEntries(archive);
    for (auto it = result.cbegin(); it != result.cend(); ++it) {
        // Every entry keeps version 7's bytes, except the certificate when it changed.
        const bool same = !changed || it.key() != u"Certificate.INI"_s;
        QVERIFY2((it->data == basis.value(it.key()).data) == same, qPrintable(it.key()));
    }
    QCOMPARE(
        entryNames(backup),
        (QStringList {u"00000000000000000005.ZIP"_s, u"00000000000000000007.ZIP"_s, u"00000000000000000008.ZIP"_s}));
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestPacking::progressFromStartToFinish_data()
{
    // An archive of the folder is there before, and a file changed since.
    QTest::addColumn<bool>("previous");
    // The archive is unpacked rather than packed.
    QTest::addColumn<bool>("unpack");
    // The folder to pack is not there.
    QTest::addColumn<bool>("sourceGone");
    QTest::addColumn<QString>("label");
    QTest::newRow("packing") << false << false << false << u"Bibliothek wird gespeichert ..."_s;
    // Updating with one changed file shows the same label as a first pack.
    QTest::newRow("updating") << true << false << false << u"Bibliothek wird gespeichert ..."_s;
    QTest::newRow("unpacking") << true << true << false << u"Bibliothek wird entpackt ..."_s;
    QTest::newRow("failing") << true << false << true << u"Bibliothek wird gespeichert ..."_s;
}

void TestPacking::progressFromStartToFinish()
{
    QFETCH(bool, previous);
    QFETCH(bool, unpack);
    QFETCH(bool, sourceGone);
    QFETCH(QString, label);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    writeLibrary(library);
    // Twenty more files give the packer enough entries for many progress steps.
    for (int file = 0; file < 20; ++file) {
        Sandbox::writeFile(library + u"/Waggons/Bpmz/Grafik %1.eps"_s.arg(file), postScript(2000 + file));
    }
    const QString archive = sandbox.path(ArchiveName);
    if (previous) {
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
        // A later edit, so the update has one file to pack anew.
        Sandbox::writeFile(library + u"/Waggons/Bpmz/Grafik 3.eps"_s, postScript(100));
    }

    // Collects the progress calls as text and the fractions passed to each advance, and flags any
    // call made from a thread other than the test's.
    ProgressRecorder recorder;
    bool done = false;
    if (unpack) {
        done = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));
    } else {
        // In the failing row the source folder does not exist, so CreateArchive must return false.
        done = KzMain::getInstance()->CreateArchive(archive, sourceGone ? sandbox.path(u"gone"_s) : library, archive);
    }

    QCOMPARE(done, !sourceGone);
    QVERIFY(!recorder.fromOtherThread);
    // Even a failed run must start and finish exactly once.
    QVERIFY(recorder.calls.size() >= 2);
    QCOMPARE(recorder.calls.first(), u"start "_s + label);
    QCOMPARE(recorder.calls.last(), u"finish"_s);
    QCOMPARE(recorder.calls.count(u"finish"_s), 1);
    // Every call between start and finish is an advance with one fraction: for example, 12 calls
    // mean 10 fractions.
    QCOMPARE(recorder.calls.count() - 2, recorder.fractions.size()); // only advances between
    // After a failure nothing is required of how far progress got.
    if (!done) {
        return;
    }
    QVERIFY(!recorder.fractions.isEmpty());
    QVERIFY(std::is_sorted(recorder.fractions.cbegin(), recorder.fractions.cend()));
    QVERIFY(recorder.fractions.first() >= 0.0);
    QVERIFY(recorder.fractions.last() <= 1.0);
    // The last fraction must reach at least 0.99, so progress ends close to full.
    QVERIFY2(recorder.fractions.last() >= 0.99, qPrintable(QString::number(recorder.fractions.last())));
    if (!unpack) {
        // The packer tells how far it is after each entry it writes.
        QVERIFY(QSet<double>(recorder.fractions.cbegin(), recorder.fractions.cend()).size() > 2);
    }
}

void TestPacking::saveKeepsPermissions_data()
{
    QTest::addColumn<PrepareSave>("save");
    // The save writes the archive anew rather than copying its basis as it is.
    QTest::addColumn<bool>("rewritten");
    // A changed certificate makes the save write the archive anew.
    QTest::newRow("update with a changed file") << PrepareSave {[](const QString& library, const QString& archive) {
        Sandbox::writeFile(library + u"/Certificate.INI"_s, "[Certificate]\r\nstate=0\r\n");
        return archive;
    }} << true;
    QTest::newRow("packed anew over a damaged archive") << PrepareSave {[](const QString&, const QString& archive) {
        // Damages one byte near the end of the archive, so the basis cannot be used as it is and
        // the library is packed anew.
        flipByteAt(archive, QFileInfo(archive).size() - 10);
        return archive;
    }} << true;
    QTest::newRow("nothing changed, from another version's archive")
        << PrepareSave {[](const QString& library, const QString& archive) {
               const QString older = QFileInfo(archive).path() + u"/00000000000000000006.ZIP"_s;
               // A fresh pack of the same library as version 6 becomes the basis; an empty return
               // fails the test.
               return KzMain::getInstance()->CreateArchive(older, library) ? older : QString();
           }}
        << false;
    QTest::newRow("empty library") << PrepareSave {[](const QString& library, const QString& archive) {
        // Removing the folder and making it again leaves an empty library to save.
        const bool removed = QDir(library).removeRecursively();
        QDir().mkpath(library);
        return removed ? archive : QString();
    }} << true;
}

void TestPacking::saveKeepsPermissions()
{
#ifndef Q_OS_UNIX
    QSKIP("The archive's rights on Windows are the folder's, inherited");
#else
    QFETCH(PrepareSave, save);
    QFETCH(bool, rewritten);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    Sandbox::writeFile(library + u"/Certificate.INI"_s, "[Certificate]\r\n");
    Sandbox::writeFile(library + u"/Waggons/Bpmz.eps"_s, postScript(100));
    const QString backup = sandbox.path(u"backup/"_s);
    QDir().mkpath(backup);
    const QString archive = backup + ArchiveName;
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    const QString basis = save(library, archive);
    QVERIFY(!basis.isEmpty());
    // A group's shared backup folder: what the group may read it must still read after the save.
    const auto groupReadable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
        | QFileDevice::WriteUser | QFileDevice::ReadGroup;
    // Set after the preparation and before the save, so the save must carry this mode over to the
    // file it writes.
    QVERIFY(QFile::setPermissions(archive, groupReadable));
    const QByteArray before = Sandbox::readFile(archive);

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, basis));

    // Rows that rewrite must change the bytes; the row copying another version's archive may leave
    // them equal.
    QVERIFY(Sandbox::readFile(archive) != before || !rewritten);
    QCOMPARE(QFile::permissions(archive), groupReadable);
    QStringList names;
    for (const ArchiveEntry& entry : entriesOf(archive)) {
        names.append(entry.name);
    }
    names.sort();
    // The entries must match the folder's files after each kind of save, with none at all for the
    // empty library.
    QCOMPARE(names, filesOf(snapshot(library)).keys());
    QVERIFY(sandbox.errorLogPath().isEmpty());
#endif
}

void TestPacking::uncPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // @ in both columns is replaced by the sandbox root. The rows expect a name without a dot to
    // get a trailing separator, a dotted name to stay as it is, and .. to be resolved.
    QTest::newRow("folder gets a separator") << u"@/lib"_s << u"@/lib/"_s;
    QTest::newRow("folder with separator") << u"@/lib/"_s << u"@/lib/"_s;
    QTest::newRow("file with extension") << u"@/backup/A.ZIP"_s << u"@/backup/A.ZIP"_s;
    QTest::newRow("dotted name counts as a file") << u"@/lib.d"_s << u"@/lib.d"_s;
    QTest::newRow("relative, against the current folder") << u"rel/x.txt"_s << u"@/rel/x.txt"_s;
    QTest::newRow("dots resolved") << u"@/lib/../backup"_s << u"@/backup/"_s;
}

void TestPacking::uncPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    Sandbox sandbox;
    // The canonical root gives input and expected the same spelling.
    const QString root = QFileInfo(sandbox.path()).canonicalFilePath();
    const QString current = QDir::currentPath();
    // Relative rows resolve against the current folder, so it is moved to the sandbox root for the
    // call.
    QVERIFY(QDir::setCurrent(root));
    const QString result = KzMain::getInstance()->GetWithUNCPath(QString(path).replace(u"@"_s, root));
    // Restored before the comparison: a failing QCOMPARE returns at once and would leave the
    // process in the sandbox folder.
    QDir::setCurrent(current);
    QCOMPARE(result, QDir::toNativeSeparators(QString(expected).replace(u"@"_s, root)));
}

QTEST_GUILESS_MAIN(TestPacking)
#include "tst_Packing.moc"
