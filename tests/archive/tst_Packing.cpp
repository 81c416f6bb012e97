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
    OwnTemporaryFolder m_temp;
};

void TestPacking::initTestCase()
{
    QVERIFY(m_temp.take());
}

void TestPacking::packsPlainVisibleFilesEncrypted()
{
    Sandbox sandbox;
    const Tree packed = writeLibrary(sandbox.path(u"lib"_s));
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));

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
        QCOMPARE(entry.method, methods.value(entry.name, entry.method));
        QVERIFY2(entry.utf8Flag, qPrintable(entry.name));
    }
    names.sort();
    QCOMPARE(names, packed.keys()); // files only, no folders, nothing hidden or half written, no links, no pipe
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestPacking::roundTripRestoresLibrary()
{
    Sandbox sandbox;
    const Tree packed = writeLibrary(sandbox.path(u"lib"_s));
    const QDateTime modified(QDate(2015, 3, 5), QTime(9, 12, 44));
    QFile eps(sandbox.path(u"lib/TractionUnits/BR 101/BR101.eps"_s));
    QVERIFY(eps.open(QIODevice::ReadWrite) && eps.setFileTime(modified, QFileDevice::FileModificationTime));
    eps.close();
    const QString archive = sandbox.path(ArchiveName);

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
    QTest::addColumn<QByteArray>("previous");
    QTest::newRow("an archive of other files") << QByteArray();
    QTest::newRow("no archive at all") << QByteArray("not a zip file");
}

void TestPacking::packReplacesArchive()
{
    QFETCH(QByteArray, previous);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    if (previous.isEmpty()) {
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
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().name, u"Certificate.INI"_s);
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
}

void TestPacking::emptyLibrary()
{
    Sandbox sandbox;
    QDir().mkpath(sandbox.path(u"lib/TractionUnits"_s));
    Sandbox::writeFile(sandbox.path(u"lib/.hidden"_s), "not packed");
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    Sandbox::writeFile(archive, "previous archive");
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/alt.eps"_s), "alt");

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));
    QCOMPARE(Sandbox::readFile(archive), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});

    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));
    QVERIFY(QFileInfo(sandbox.path(u"work/"_s + LibraryName)).isDir());
    QVERIFY(snapshot(sandbox.path(u"work/"_s + LibraryName)).isEmpty());
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestPacking::updateMatchesFullPack_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a graphic changed, same size") << u"changed"_s;
    QTest::newRow("a graphic grew") << u"grown"_s;
    QTest::newRow("a graphic added") << u"added"_s;
    QTest::newRow("a graphic deleted") << u"deleted"_s;
    QTest::newRow("a category renamed") << u"renamed"_s;
    QTest::newRow("nothing changed") << u"none"_s;
}

void TestPacking::updateMatchesFullPack()
{
    QFETCH(QString, change);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    const Tree original = writeLibrary(library);
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    const QMap<QString, RawEntry> before = rawEntries(archive);

    Tree expected = original;
    const QString eps = u"TractionUnits/BR 101/BR101.eps"_s;
    if (change == u"changed"_s) {
        expected[eps][100] = 'X';
    } else if (change == u"grown"_s) {
        expected[eps] += "showpage\n";
    } else if (change == u"added"_s) {
        expected[u"Waggons/Großraum Ä/Neu-ö.eps"_s] = postScript(500);
    } else if (change == u"deleted"_s) {
        QVERIFY(QFile::remove(library + u"/Waggons/leer.eps"_s));
        expected.remove(u"Waggons/leer.eps"_s);
    } else if (change == u"renamed"_s) {
        QVERIFY(QDir().rename(library + u"/TractionUnits/BR 101"_s, library + u"/TractionUnits/BR 101 neu"_s));
        for (const QString& name : {eps, u"TractionUnits/BR 101/BR101.jpg"_s}) {
            expected.insert(QString(name).replace(u"BR 101/"_s, u"BR 101 neu/"_s), expected.take(name));
        }
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (original.value(it.key()) != it.value()) {
            Sandbox::writeFile(library + u'/' + it.key(), it.value());
        }
    }

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));

    // What a full pack of the folder gives: the names, and the bytes after extraction by another tool.
    const QString full = sandbox.path(u"full/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"full"_s));
    QVERIFY(KzMain::getInstance()->CreateArchive(full, library));
    const QMap<QString, RawEntry> after = rawEntries(archive);
    QCOMPARE(after.keys(), rawEntries(full).keys());
    QCOMPARE(after.keys(), expected.keys());
    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), expected);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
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
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestPacking::statCacheNeverHidesAChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("nothing changed") << u"none"_s;
    QTest::newRow("edited in the tick the cache was stamped, same size") << u"same tick"_s;
    QTest::newRow("touched, content unchanged") << u"touched"_s;
    QTest::newRow("a graphic deleted") << u"deleted"_s;
    QTest::newRow("a graphic renamed") << u"renamed"_s;
    QTest::newRow("cache is garbage") << u"garbage"_s;
    QTest::newRow("cache truncated") << u"truncated"_s;
    QTest::newRow("cache checksum wrong") << u"checksum"_s;
    QTest::newRow("cache of another version") << u"version"_s;
    QTest::newRow("cache of another folder") << u"foreign"_s;
}

void TestPacking::statCacheNeverHidesAChange()
{
    QFETCH(QString, change);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    const Tree original = writeLibrary(library);
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    letClockPass(library + u'/', sandbox.path(u"probe"_s));
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    const QMap<QString, RawEntry> before = rawEntries(archive);
    const QString cacheFile = sandbox.path(u"lib.crccache"_s);
    QFile cache(cacheFile);
    QVERIFY(cache.open(QIODevice::ReadOnly));
    QByteArray bytes = cache.readAll();
    cache.close();
    const QDateTime stamped = QDateTime::fromMSecsSinceEpoch(cacheTime(bytes));
    QVERIFY(stamped.isValid());

    // The damaged caches also claim another CRC for the last file: a cache that were believed would repack it.
    const qsizetype lastCrc = bytes.size() - 5;
    Tree expected = original;
    const QString eps = u"TractionUnits/BR 101/BR101.eps"_s;
    if (change == u"none"_s) {
        const Archive::StatCache loaded = Archive::StatCache::load(library + u'/');
        for (const SourceFile& file : SourceFiles::collect(library + u'/')) {
            QVERIFY2(loaded.crc(file).has_value(), qPrintable(file.name));
        }
    } else if (change == u"same tick"_s) {
        expected[eps][100] = expected[eps][100] == 'X' ? 'Y' : 'X';
        Sandbox::writeFile(library + u'/' + eps, expected[eps]);
        setModified(library + u'/' + eps, stamped);
    } else if (change == u"touched"_s) {
        setModified(library + u'/' + eps, stamped.addSecs(3600));
    } else if (change == u"deleted"_s) {
        QVERIFY(QFile::remove(library + u'/' + eps));
        expected.remove(eps);
    } else if (change == u"renamed"_s) {
        const QString renamed = u"TractionUnits/BR 101/BR101 alt.eps"_s;
        QVERIFY(QFile::rename(library + u'/' + eps, library + u'/' + renamed));
        expected.insert(renamed, expected.take(eps));
    } else if (change == u"garbage"_s) {
        Sandbox::writeFile(cacheFile, QByteArray(bytes.size(), 'g'));
    } else if (change == u"truncated"_s) {
        bytes[lastCrc] = char(bytes[lastCrc] ^ 1);
        Sandbox::writeFile(cacheFile, withChecksum(bytes).chopped(7));
    } else if (change == u"checksum"_s) {
        bytes[lastCrc] = char(bytes[lastCrc] ^ 1);
        Sandbox::writeFile(cacheFile, bytes);
    } else if (change == u"version"_s) {
        bytes[lastCrc] = char(bytes[lastCrc] ^ 1);
        bytes[11] = char(bytes[11] + 1);
        Sandbox::writeFile(cacheFile, withChecksum(bytes));
    } else if (change == u"foreign"_s) {
        const QString other = sandbox.path(u"other"_s);
        writeLibrary(other);
        QVERIFY(KzMain::getInstance()->CreateArchive(sandbox.path(u"backup/other.ZIP"_s), other));
        QFile otherCache(sandbox.path(u"other.crccache"_s));
        QVERIFY(otherCache.open(QIODevice::ReadOnly));
        QByteArray foreign = otherCache.readAll();
        foreign[foreign.size() - 5] = char(foreign[foreign.size() - 5] ^ 1);
        Sandbox::writeFile(cacheFile, withChecksum(foreign));
        QVERIFY(QFile::remove(sandbox.path(u"backup/other.ZIP"_s)));
    }

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));

    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), expected);
    const QMap<QString, RawEntry> after = rawEntries(archive);
    QCOMPARE(after.keys(), expected.keys());
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const bool unchanged = original.contains(it.key()) && original[it.key()] == expected[it.key()];
        QVERIFY2((it->data == before.value(it.key()).data) == unchanged, qPrintable(it.key()));
    }
    if (QStringList {u"garbage"_s, u"truncated"_s, u"checksum"_s, u"version"_s, u"foreign"_s}.contains(change)) {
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
    const auto byName = [](const QList<IndexEntry>& entries) {
        QMap<QString, std::pair<qint64, quint32>> map;
        for (const IndexEntry& entry : entries) {
            map.insert(entry.name, {entry.size, entry.crc});
        }
        return map;
    };
    const auto packed = byName(KzMain::getInstance()->ListArchive(archive));
    QCOMPARE(byName(KzMain::getInstance()->ListFolder(library)), packed);
    QVERIFY(QFile::remove(Archive::StatCache::fileOf(library)));
    QCOMPARE(byName(KzMain::getInstance()->ListFolder(library)), packed); // without a cache, every file is read

    const QString eps = library + u"/TractionUnits/BR 101/BR101.eps"_s;
    QByteArray content = Sandbox::readFile(eps);
    content[100] = content[100] == 'X' ? 'Y' : 'X';
    const QDateTime stamped
        = QDateTime::fromMSecsSinceEpoch(cacheTime(Sandbox::readFile(Archive::StatCache::fileOf(library))));
    Sandbox::writeFile(eps, content);
    setModified(eps, stamped);
    auto changed = packed;
    changed[u"TractionUnits/BR 101/BR101.eps"_s].second
        = quint32(crc32(0, reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size())));
    QCOMPARE(byName(KzMain::getInstance()->ListFolder(library)), changed);
    QVERIFY_THROWS_EXCEPTION(std::exception, KzMain::getInstance()->ListArchive(sandbox.path(u"missing.ZIP"_s)));
}

void TestPacking::largeFilesPassInSteps_data()
{
    QTest::addColumn<qint64>("size");
    // Posters' graphics of 10 to 16 MB go through libdeflate in one piece, as small ones do.
    QTest::newRow("above 8 MB, in one piece") << qint64(9 << 20);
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
    while (text.size() < size) {
        text += postScript(20000);
    }
    const Tree files {{u"Certificate.INI"_s, "[Certificate]\r\n"},
                      {u"AdvertisingGraphic/Plakat groß.eps"_s, text},
                      {u"AdvertisingGraphic/Plakat.jpg"_s, randomBytes(size, 11)}};
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        Sandbox::writeFile(library + u'/' + it.key(), it.value());
    }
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
    changed[u"AdvertisingGraphic/Plakat.jpg"_s][5 << 20]
        = char(changed[u"AdvertisingGraphic/Plakat.jpg"_s][5 << 20] ^ 1);
    Sandbox::writeFile(library + u"/AdvertisingGraphic/Plakat.jpg"_s, changed[u"AdvertisingGraphic/Plakat.jpg"_s]);
    const QMap<QString, RawEntry> before = rawEntries(archive);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    const QMap<QString, RawEntry> after = rawEntries(archive);
    QCOMPARE(after[u"AdvertisingGraphic/Plakat groß.eps"_s].data, before[u"AdvertisingGraphic/Plakat groß.eps"_s].data);
    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));
    QCOMPARE(filesOf(snapshot(sandbox.path(u"work/"_s + LibraryName))), changed);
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
    Tree expected {{u"Certificate.INI"_s, "[Certificate]\r\nversion=00000000000000000007\r\n"},
                   {u"TractionUnits/BR 101/BR101.jpg"_s, randomBytes(30000, 10)}};
    if (changed) {
        expected = writeLibrary(library);
    } else {
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            Sandbox::writeFile(library + u'/' + it.key(), it.value());
        }
    }
    const QString backup = sandbox.path(u"backup/"_s);
    QDir().mkpath(backup);
    Sandbox::writeFile(sandbox.path(u"older/Certificate.INI"_s), "alt");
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

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, previous));

    QCOMPARE(Sandbox::readFile(previous), previousBytes);
    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), expected);
    const QMap<QString, RawEntry> basis = rawEntries(previous);
    const QMap<QString, RawEntry> result = rawEntries(archive);
    for (auto it = result.cbegin(); it != result.cend(); ++it) {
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
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("label");
    QTest::newRow("packing") << u"pack"_s << u"Bibliothek wird gespeichert ..."_s;
    QTest::newRow("updating") << u"update"_s << u"Bibliothek wird gespeichert ..."_s;
    QTest::newRow("unpacking") << u"unpack"_s << u"Bibliothek wird entpackt ..."_s;
    QTest::newRow("failing") << u"fail"_s << u"Bibliothek wird gespeichert ..."_s;
}

void TestPacking::progressFromStartToFinish()
{
    QFETCH(QString, operation);
    QFETCH(QString, label);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    writeLibrary(library);
    for (int file = 0; file < 20; ++file) {
        Sandbox::writeFile(library + u"/Waggons/Bpmz/Grafik %1.eps"_s.arg(file), postScript(2000 + file));
    }
    const QString archive = sandbox.path(ArchiveName);
    if (operation != u"pack"_s) {
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
        Sandbox::writeFile(library + u"/Waggons/Bpmz/Grafik 3.eps"_s, postScript(100));
    }

    ProgressRecorder recorder;
    bool done = false;
    if (operation == u"unpack"_s) {
        done = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));
    } else {
        done = KzMain::getInstance()->CreateArchive(archive, operation == u"fail"_s ? sandbox.path(u"gone"_s) : library,
                                                    archive);
    }

    QCOMPARE(done, operation != u"fail"_s);
    QVERIFY(!recorder.fromOtherThread);
    QVERIFY(recorder.calls.size() >= 2);
    QCOMPARE(recorder.calls.first(), u"start "_s + label);
    QCOMPARE(recorder.calls.last(), u"finish"_s);
    QCOMPARE(recorder.calls.count(u"finish"_s), 1);
    QCOMPARE(recorder.calls.count() - 2, recorder.fractions.size()); // only advances between
    if (!done) {
        return;
    }
    QVERIFY(!recorder.fractions.isEmpty());
    QVERIFY(std::is_sorted(recorder.fractions.cbegin(), recorder.fractions.cend()));
    QVERIFY(recorder.fractions.first() >= 0.0);
    QVERIFY(recorder.fractions.last() <= 1.0);
    QVERIFY2(recorder.fractions.last() >= 0.99, qPrintable(QString::number(recorder.fractions.last())));
    if (operation != u"unpack"_s) {
        // The packer tells how far it is after each entry it writes.
        QVERIFY(QSet<double>(recorder.fractions.cbegin(), recorder.fractions.cend()).size() > 2);
    }
}

void TestPacking::saveKeepsPermissions_data()
{
    QTest::addColumn<QString>("save");
    QTest::newRow("update with a changed file") << u"update"_s;
    QTest::newRow("packed anew over a damaged archive") << u"anew"_s;
    QTest::newRow("nothing changed, from another version's archive") << u"copy"_s;
    QTest::newRow("empty library") << u"empty"_s;
}

void TestPacking::saveKeepsPermissions()
{
    QFETCH(QString, save);
#ifndef Q_OS_UNIX
    QSKIP("The archive's rights on Windows are the folder's, inherited");
#else
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    Sandbox::writeFile(library + u"/Certificate.INI"_s, "[Certificate]\r\n");
    Sandbox::writeFile(library + u"/Waggons/Bpmz.eps"_s, postScript(100));
    const QString backup = sandbox.path(u"backup/"_s);
    QDir().mkpath(backup);
    const QString archive = backup + ArchiveName;
    const QString older = backup + u"00000000000000000006.ZIP"_s;
    QString basis = archive;
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    if (save == u"update"_s) {
        Sandbox::writeFile(library + u"/Certificate.INI"_s, "[Certificate]\r\nstate=0\r\n");
    } else if (save == u"anew"_s) {
        flipByteAt(archive, QFileInfo(archive).size() - 10);
    } else if (save == u"copy"_s) {
        QVERIFY(KzMain::getInstance()->CreateArchive(older, library));
        basis = older;
    } else {
        QVERIFY(QDir(library).removeRecursively());
        QDir().mkpath(library);
    }
    // A group's shared backup folder: what the group may read it must still read after the save.
    const auto groupReadable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
        | QFileDevice::WriteUser | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(archive, groupReadable));
    const QByteArray before = Sandbox::readFile(archive);

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, basis));

    QVERIFY(Sandbox::readFile(archive) != before || save == u"copy"_s);
    QCOMPARE(QFile::permissions(archive), groupReadable);
    QStringList names;
    for (const ArchiveEntry& entry : entriesOf(archive)) {
        names.append(entry.name);
    }
    names.sort();
    QCOMPARE(names, filesOf(snapshot(library)).keys());
    QVERIFY(sandbox.errorLogPath().isEmpty());
#endif
}

void TestPacking::uncPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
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
    const QString root = QFileInfo(sandbox.path()).canonicalFilePath();
    const QString current = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root));
    const QString result = KzMain::getInstance()->GetWithUNCPath(QString(path).replace(u"@"_s, root));
    QDir::setCurrent(current);
    QCOMPARE(result, QDir::toNativeSeparators(QString(expected).replace(u"@"_s, root)));
}

QTEST_GUILESS_MAIN(TestPacking)
#include "tst_Packing.moc"
