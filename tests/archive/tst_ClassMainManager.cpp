/*
 * Runs KzMain's archive operations end to end. CreateArchive packs a library folder into a
 * traditionally encrypted ZIP, optionally building on a basis archive whose intact entries it
 * copies. ExtractArchive replaces a folder named after the archive, and ListArchive, ListFolder,
 * RemoveLeftovers and GetWithUNCPath are checked alongside. Each test builds files in its own
 * Sandbox, calls the KzMain singleton, then inspects the result through libzip, raw header
 * parsing, external tools and the error log the sandbox collects. Failure cases compare a snapshot
 * taken before the call with one taken after, so a failed call must leave the previous archive or
 * folder byte for byte. Fault injectors are scoped objects, so each limit covers only the calls
 * inside its block.
 */
#include "AnsiText.h"
#include "ArchiveFixtures.h"
#include "ArchiveHeaders.h"
#include "ClassMainManager.h"
#include "Faults.h"
#include "FileSystemTesting.h"
#include "LibraryFixtures.h"
#include "ProgressRecorder.h"
#include "Sandbox.h"
#include "SourceFiles.h"
#include "StatCache.h"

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

namespace {

// Extraction is expected to create a folder named LibraryName, the archive name without ".ZIP",
// below the target, so the tests look under work/ followed by that name.
const QString ArchiveName = u"00000000000000000007.ZIP"_s;
const QString LibraryName = u"00000000000000000007"_s;

// The time a stat cache was stamped with, and its bytes with the trailing checksum made right again.
qint64 cacheTime(const QByteArray& cache)
{
    // The first 8 bytes are skipped. QDataStream reads big-endian by default, so bytes 8 to 11
    // hold the quint32 read first. Version and owner are read only to advance the stream to the
    // time, which is the only value returned.
    QDataStream in(cache.sliced(8));
    in.setVersion(QDataStream::Qt_6_0);
    quint32 version = 0;
    QString owner;
    qint64 time = 0;
    in >> version >> owner >> time;
    return time;
}

QByteArray withChecksum(QByteArray cache)
{
    // The last 4 bytes are taken to be the checksum. zlib's crc32 over everything before them is
    // appended big-endian. For a 100-byte cache, bytes 0 to 95 are summed and the result becomes
    // bytes 96 to 99. A deliberately altered cache then passes its own check, and only the
    // intended change remains.
    cache.chop(4);
    char sum[4];
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(cache.constData()), uInt(cache.size()))), sum);
    return cache + QByteArray(sum, 4);
}

void setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    // setFileTime needs an open file, hence ReadWrite. A failing QVERIFY here returns only from
    // this helper; the calling test goes on.
    QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Waits until the file system's clock has passed every time of the folder's files: a cache stamped in the same
// tick as a file was written rightly does not vouch for it.
void letClockPass(const QString& folder, const QString& probe)
{
    // Both the modification and the status-change time count. The probe is written anew on each
    // pass, so its time shows the file system's current clock. The loop ends only once that clock
    // is strictly later than newest, polling every 5 ms. The probe is then removed so that nothing
    // stays behind in the sandbox.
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

} // namespace

// Each *_data slot fills a row table that the slot of the same name reads through QFETCH; QTest
// runs the test once per row.
class TestClassMainManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void packsPlainVisibleFilesEncrypted();
    void roundTripRestoresLibrary();
    void packReplacesArchive_data();
    void packReplacesArchive();
    void unpackReplacesFolderCompletely();
    void emptyLibrary();
    void missingArchiveTouchesNothing();
    void extractionFolderNotCreatable();
    void failedPackKeepsPreviousArchive_data();
    void failedPackKeepsPreviousArchive();
    void folderReadThatFailsFailsTheSave_data();
    void folderReadThatFailsFailsTheSave();
    void namesTheUnpackerRefusesAreNotPacked_data();
    void namesTheUnpackerRefusesAreNotPacked();
    void failedUnpackKeepsPreviousFolder_data();
    void failedUnpackKeepsPreviousFolder();
    void hostileArchiveWritesNothing_data();
    void hostileArchiveWritesNothing();
    void overlappingEntriesAreRefused_data();
    void overlappingEntriesAreRefused();
    void namesWindowsCannotTake_data();
    void namesWindowsCannotTake();
    void hugeNumbersAllocateNothing_data();
    void hugeNumbersAllocateNothing();
    void otherToolsReadOurArchives();
    void entryNamesForEveryReader_data();
    void entryNamesForEveryReader();
    void damagedBasisEntryIsPackedAnew_data();
    void damagedBasisEntryIsPackedAnew();
    void updateMatchesFullPack_data();
    void updateMatchesFullPack();
    void statCacheNeverHidesAChange_data();
    void statCacheNeverHidesAChange();
    void folderAndArchiveIndexesAgree();
    void largeFilesPassInSteps();
    void firstSaveOfVersionBuildsOnNewestArchive_data();
    void firstSaveOfVersionBuildsOnNewestArchive();
    void unusableArchiveIsPackedAnew_data();
    void unusableArchiveIsPackedAnew();
    void progressFromStartToFinish_data();
    void progressFromStartToFinish();
    void foreignArchivesUnpack_data();
    void foreignArchivesUnpack();
    void saveKeepsPermissions_data();
    void saveKeepsPermissions();
    void leftoversOfKilledSaves();
    void uncPath_data();
    void uncPath();

private:
    // The scratch folders of packing go here, so that leftovers of other runs do not count.
    QTemporaryDir m_temp;
};

void TestClassMainManager::initTestCase()
{
    // The environment is changed only after the folder proved valid. QDir::tempPath reads TMPDIR
    // on Unix, and processes started later by this test inherit both variables.
    QVERIFY(m_temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    // Windows takes its temporary folder from TMP.
    qputenv("TMP", QFile::encodeName(m_temp.path()));
}

void TestClassMainManager::packsPlainVisibleFilesEncrypted()
{
    // The library comes from writeLibrary, which returns the files it expects to be packed, keyed
    // by relative name.
    Sandbox sandbox;
    const Tree packed = writeLibrary(sandbox.path(u"lib"_s));
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));

    // The third argument, the basis, is the target itself. No archive exists there yet, so
    // everything is packed from the folder.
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
        // Names missing from the table default to their own method, so only the four listed
        // entries have their method checked; every entry has its encryption and UTF-8 flag
        // checked.
        QCOMPARE(entry.method, methods.value(entry.name, entry.method));
        QVERIFY2(entry.utf8Flag, qPrintable(entry.name));
    }
    names.sort();
    QCOMPARE(names, packed.keys()); // files only, no folders, nothing hidden, no links, no pipe
    // The backup folder must hold only the archive, so no temporary file of the save may remain
    // beside it.
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::roundTripRestoresLibrary()
{
    Sandbox sandbox;
    const Tree packed = writeLibrary(sandbox.path(u"lib"_s));
    // A fixed modification time is set on one file before packing, and it must come back exactly
    // through pack and extract.
    const QDateTime modified(QDate(2015, 3, 5), QTime(9, 12, 44));
    QFile eps(sandbox.path(u"lib/TractionUnits/BR 101/BR101.eps"_s));
    QVERIFY(eps.open(QIODevice::ReadWrite) && eps.setFileTime(modified, QFileDevice::FileModificationTime));
    eps.close();
    const QString archive = sandbox.path(ArchiveName);

    // The source is given with a trailing separator here, unlike the other tests, so both
    // spellings of a folder are exercised.
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib/"_s), archive));
    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    const Tree unpacked = snapshot(sandbox.path(u"work/"_s + LibraryName));
    QCOMPARE(filesOf(unpacked), packed);
    // The AdvertisingGraphic folder of writeLibrary holds no files, so it has no entry and is
    // absent after extraction.
    QVERIFY(!unpacked.contains(u"AdvertisingGraphic/"_s)); // a folder without files does not come back
    QCOMPARE(QFileInfo(sandbox.path(u"work/"_s + LibraryName + u"/TractionUnits/BR 101/BR101.eps"_s)).lastModified(),
             modified);
    QCOMPARE(entryNames(sandbox.path(u"work"_s)), QStringList {LibraryName});
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::packReplacesArchive_data()
{
    QTest::addColumn<QByteArray>("previous");
    // An empty value means the test first packs a real archive of other files; otherwise the given
    // bytes are written in place of an archive.
    QTest::newRow("an archive of other files") << QByteArray();
    QTest::newRow("no archive at all") << QByteArray("not a zip file");
}

void TestClassMainManager::packReplacesArchive()
{
    QFETCH(QByteArray, previous);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    if (previous.isEmpty()) {
        Sandbox::writeFile(sandbox.path(u"old/Alt.INI"_s), "alt");
        Sandbox::writeFile(sandbox.path(u"old/Waggons/alt.eps"_s), postScript(10));
        QDir().mkpath(sandbox.path(u"backup"_s));
        // The old archive is built from its own folder, so none of its entries exist in the new
        // source and none may be carried over.
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"old"_s), archive));
    } else {
        Sandbox::writeFile(archive, previous);
    }
    Sandbox::writeFile(sandbox.path(u"new/Certificate.INI"_s), "neu");

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"new"_s), archive));

    const QList<ArchiveEntry> entries = entriesOf(archive);
    // Only the new source's single file remains, whether the previous target was an archive or
    // junk.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().name, u"Certificate.INI"_s);
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
}

void TestClassMainManager::unpackReplacesFolderCompletely()
{
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"lib/Certificate.INI"_s), "neu");
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));
    const QString folder = sandbox.path(u"work/"_s + LibraryName);
    // The existing folder holds a longer Certificate.INI and an extra file. After unpacking, both
    // must be gone, which shows the folder is replaced rather than merged into.
    Sandbox::writeFile(folder + u"/Certificate.INI"_s, "alt und länger");
    Sandbox::writeFile(folder + u"/Waggons/nur-alt.eps"_s, "alt");

    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work/"_s)));

    QCOMPARE(snapshot(folder), (Tree {{u"Certificate.INI"_s, "neu"}}));
    QCOMPARE(entryNames(sandbox.path(u"work"_s)), QStringList {LibraryName});
}

void TestClassMainManager::emptyLibrary()
{
    Sandbox sandbox;
    QDir().mkpath(sandbox.path(u"lib/TractionUnits"_s));
    // A folder without files and a hidden file give nothing to pack.
    Sandbox::writeFile(sandbox.path(u"lib/.hidden"_s), "not packed");
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    Sandbox::writeFile(archive, "previous archive");
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/alt.eps"_s), "alt");

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));
    // The archive must be exactly the 22-byte end-of-central-directory record: its signature, then
    // 18 zero bytes for no entries, an empty directory at offset 0 and no comment.
    QCOMPARE(Sandbox::readFile(archive), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});

    // Unpacking the empty archive still replaces the folder that held alt.eps, leaving an empty
    // folder.
    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));
    QVERIFY(QFileInfo(sandbox.path(u"work/"_s + LibraryName)).isDir());
    QVERIFY(snapshot(sandbox.path(u"work/"_s + LibraryName)).isEmpty());
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::missingArchiveTouchesNothing()
{
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Certificate.INI"_s), "bleibt");
    const Tree before = snapshot(sandbox.path(u"work"_s));
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);

    // Nothing exists at the archive path, so the call must fail before touching the work folder.
    QVERIFY(!KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    QCOMPARE(snapshot(sandbox.path(u"work"_s)), before);
    QVERIFY(kzMainLogged(sandbox, "ExtractArchive", u"Archive nicht vorhanden [%1]"_s.arg(archive)));
}

void TestClassMainManager::extractionFolderNotCreatable()
{
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"lib/Certificate.INI"_s), "x");
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));
    // blocker is a file, so no folder can be created below it. The file's content must survive the
    // failed call.
    Sandbox::writeFile(sandbox.path(u"blocker"_s), "a file, not a folder");
    const QString target = sandbox.path(u"blocker/work/"_s);

    QVERIFY(!KzMain::getInstance()->ExtractArchive(archive, target));

    // The logged path is the target plus the library name; target already ends with a separator.
    QVERIFY(kzMainLogged(sandbox, "ExtractArchive",
                         u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(target + LibraryName)));
    QCOMPARE(Sandbox::readFile(sandbox.path(u"blocker"_s)), QByteArray("a file, not a folder"));
}

void TestClassMainManager::failedPackKeepsPreviousArchive_data()
{
    QTest::addColumn<QString>("fault");
    // An update: the previous archive is of the same folder, and one file changed since.
    QTest::addColumn<bool>("update");
    // The first three rows pack onto an archive of another folder, the last two onto one of the
    // same library.
    QTest::newRow("source file unreadable part-way") << u"unreadable"_s << false;
    QTest::newRow("disk full while writing") << u"disk full"_s << false;
    QTest::newRow("source folder missing") << u"no source"_s << false;
    QTest::newRow("update: changed file unreadable while compared") << u"unreadable"_s << true;
    QTest::newRow("update: disk full while copying the kept entries") << u"disk full"_s << true;
}

void TestClassMainManager::failedPackKeepsPreviousArchive()
{
    QFETCH(QString, fault);
    QFETCH(bool, update);
    // Disk-full rows are skipped where Faults::DiskLimit cannot be applied.
    if (fault == u"disk full"_s && !Faults::DiskLimit::Supported) {
        QSKIP("This platform cannot limit the size of the files a process writes");
    }
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    const QString source = sandbox.path(u"lib"_s);
    // Two pictures that do not deflate: each core's part stays below the limit, the whole archive does not.
    const QByteArray picture = randomBytes(1 << 20, 2);
    Sandbox::writeFile(source + u"/TractionUnits/BR 101/BR101.jpg"_s, picture);
    Sandbox::writeFile(source + u"/Waggons/Bpmz/Bpmz.jpg"_s, randomBytes(1 << 20, 3));
    Sandbox::writeFile(source + u"/Waggons/Bpmz/Bpmz.eps"_s, postScript(20000));
    Sandbox::writeFile(sandbox.path(u"old/Certificate.INI"_s), "alt");
    QDir().mkpath(sandbox.path(u"backup"_s));
    // For update rows the basis is an archive of the same source, so most entries would be copied
    // from it; otherwise it holds only the old certificate.
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, update ? source : sandbox.path(u"old"_s), archive));
    const QByteArray previous = Sandbox::readFile(archive);
    if (update) {
        QByteArray changed = Sandbox::readFile(source + u"/Waggons/Bpmz/Bpmz.eps"_s);
        // A one-byte change at index 10 keeps the file's size, so only its content shows the
        // change.
        changed[10] = 'X';
        Sandbox::writeFile(source + u"/Waggons/Bpmz/Bpmz.eps"_s, changed);
    }

    bool created = true;
    QString message;
    if (fault == u"unreadable"_s) {
        {
            // The fault lives only inside this block, so later reads of the file succeed again.
            const Faults::ReadFault unreadable(source + u"/Waggons/Bpmz/Bpmz.eps"_s, 100000);
            created = KzMain::getInstance()->CreateArchive(archive, source, archive);
        }
        message = u"Datei konnte nicht gelesen werden [%1/Waggons/Bpmz/Bpmz.eps]"_s.arg(source);
    } else if (fault == u"disk full"_s) {
        {
            // 1 << 20 is 1,048,576 bytes, so the limit is 1,572,864. Each random picture is stored
            // and fits on its own, but two together do not.
            const Faults::DiskLimit limit(picture.size() * 3 / 2);
            created = KzMain::getInstance()->CreateArchive(archive, source, archive);
        }
        // The archive outgrows the limit; on a single core its one part does so first.
        message
            = u"Schreibfehler: Die Dateigröße überschreitet die zulässige Grenze und kann nicht gespeichert werden."_s;
    } else {
        // The source folder does not exist. The message expects the logged path to end with a
        // separator, though the argument had none.
        created = KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"gone"_s), archive);
        message = u"Verzeichnis ist nicht vorhanden [%1]"_s.arg(sandbox.path(u"gone/"_s));
    }

    QVERIFY(!created);
    // The previous archive must be unchanged byte for byte, with no stray file in backup and no
    // scratch folder left in the temporary folder.
    QCOMPARE(Sandbox::readFile(archive), previous);
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    QCOMPARE(scratchFolders(), QStringList());
    QVERIFY2(kzMainLogged(sandbox, "CreateArchive", message), sandbox.errorLogBytes().constData());
}

void TestClassMainManager::folderReadThatFailsFailsTheSave_data()
{
    // The folder below the library whose read fails, and how: "file" replaces it by a file as it is read, a number
    // fails its read part-way with that system error, as a network share does.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("reason");
    // An empty folder value makes the failing folder the library itself.
    QTest::newRow("library folder, read fails part-way")
        << QString() << u"EIO"_s << true << u"Die Anforderung konnte wegen eines E/A-Gerätefehlers nicht ausgeführt"_s;
    QTest::newRow("category folder, read fails part-way")
        << u"/Waggons/Bpmz"_s << u"EIO"_s << true
        << u"Die Anforderung konnte wegen eines E/A-Gerätefehlers nicht ausgeführt"_s;
    // This row gives no system reason, so the expected message ends after the bracketed path.
    QTest::newRow("category folder replaced by a file as it is read")
        << u"/Waggons/Bpmz"_s << u"file"_s << true << QString();
    QTest::newRow("first save of a version, read fails part-way")
        << u"/TractionUnits"_s << u"EIO"_s << false
        << u"Die Anforderung konnte wegen eines E/A-Gerätefehlers nicht ausgeführt"_s;
}

// A listing that fails part-way gives fewer files; packed, the archive would lose the others without a word.
void TestClassMainManager::folderReadThatFailsFailsTheSave()
{
    QFETCH(QString, folder);
    QFETCH(QString, fault);
    QFETCH(bool, update);
    QFETCH(QString, reason);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    const QString source = sandbox.path(u"lib"_s);
    Sandbox::writeFile(source + u"/Certificate.INI"_s, "neu");
    Sandbox::writeFile(source + u"/TractionUnits/BR 101/BR101.eps"_s, postScript(2000));
    Sandbox::writeFile(source + u"/Waggons/Bpmz/Bpmz.eps"_s, postScript(3000));
    QDir().mkpath(sandbox.path(u"backup"_s));
    // An update writes over the version's archive; a first save builds on an earlier version's.
    const QString target = update ? archive : sandbox.path(u"backup/00000000000000000008.ZIP"_s);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, source, archive));
    const QByteArray previous = Sandbox::readFile(archive);
    // A file added after the first save gives the save work to do. A listing that lost it, or
    // others, would otherwise pass unseen.
    Sandbox::writeFile(source + u"/Waggons/Bpmz/neu.eps"_s, "neu");
    const QString failing = source + folder;
    // The hook is called with each folder before it is read. The path is compared after cleanPath,
    // so a trailing separator does not matter. Returning 0 lets the read go on, and a nonzero
    // value fails it with that error. The "file" row swaps the folder for a file and then returns
    // 0, so the read itself meets a file.
    FileSystem::Testing::setBeforeRead([&](const QString& read) {
        if (QDir::cleanPath(read) != QDir::cleanPath(failing)) {
            return 0;
        }
        if (fault == u"file"_s) {
            QDir(failing).removeRecursively();
            Sandbox::writeFile(failing, "jetzt eine Datei");
            return 0;
        }
        return EIO;
    });
    const bool created = KzMain::getInstance()->CreateArchive(target, source, archive);
    // The hook is global, so it is cleared at once; later tests would otherwise fail their reads.
    FileSystem::Testing::setBeforeRead({});

    QVERIFY(!created);
    QCOMPARE(Sandbox::readFile(archive), previous);
    // Only the basis may be in backup, so a failed first save leaves no 00000000000000000008.ZIP
    // behind.
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    const QString message = u"Verzeichnis konnte nicht gelesen werden [%1] %2"_s.arg(failing, reason);
    QVERIFY2(kzMainLogged(sandbox, "CreateArchive", message), sandbox.errorLogBytes().constData());
}

void TestClassMainManager::namesTheUnpackerRefusesAreNotPacked_data()
{
    // Names of files beside "Certificate.INI", as a case-sensitive file system takes them.
    QTest::addColumn<QByteArrayList>("names");
    // What the message says of the first file refused.
    QTest::addColumn<QString>("named");
    // Shared by every row whose name Windows would refuse because of a character in it.
    const QString windows = u"%1 (Unter Windows nicht zulässiges Zeichen im Namen)"_s;
    QTest::newRow("two names differing in case only")
        << QByteArrayList {"Waggons/a.eps", "Waggons/A.eps"}
        << u"Waggons/a.eps (Gleicher Name wie „Waggons/A.eps“ ohne Rücksicht auf Groß-/Kleinschreibung)"_s;
    QTest::newRow("folders differing in case only")
        << QByteArrayList {"Waggons/IC/a.eps", "waggons/IC/b.eps"} << u"Gleicher Name wie"_s;
    // One row per forbidden character, each titled by its name.
    for (const char* name : {"Waggons/a:b.eps", "Waggons/a?b.eps", "Waggons/a*b.eps", "Waggons/a<b.eps",
                             "Waggons/a\"b.eps", "Waggons/a|b.eps"}) {
        QTest::newRow(name) << QByteArrayList {name} << windows.arg(QString::fromLatin1(name));
    }
    // On Windows the backslash name and the file b.eps in folder a would be one path.
    QTest::newRow("a backslash beside a folder of that name")
        << QByteArrayList {"a\\b.eps", "a/b.eps"} << windows.arg(u"a\\b.eps"_s);
    QTest::newRow("a tab") << QByteArrayList {"Waggons/a\tb.eps"} << u"Waggons/a\tb.eps (Tabulator im Namen)"_s;
    QTest::newRow("a trailing dot") << QByteArrayList {"Waggons/BR101."}
                                    << u"Waggons/BR101. (Unter Windows nicht zulässiger Name: Punkt"_s;
    QTest::newRow("a trailing blank") << QByteArrayList {"Waggons /x.eps"} << u"Waggons /x.eps (Unter Windows"_s;
    QTest::newRow("a device name") << QByteArrayList {"Waggons/con.eps"}
                                   << u"Waggons/con.eps (Unter Windows nicht zulässiger Name: Gerätename)"_s;
    QTest::newRow("a name that is not UTF-8")
        << QByteArrayList {"Waggons/Wagen\xe4.eps"} << u"Dateinamen sind kein gültiger Text"_s;
}

// Whatever the unpacker refuses, or Windows would take for one file, never goes into an archive: the save fails
// and says which files; nothing is left out silently.
void TestClassMainManager::namesTheUnpackerRefusesAreNotPacked()
{
#ifndef Q_OS_UNIX
    // Names like these cannot be created on Windows, so the rows only run on Unix.
    QSKIP("Windows itself refuses these names");
#else
    QFETCH(QByteArrayList, names);
    QFETCH(QString, named);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    const QString source = sandbox.path(u"lib"_s);
    Sandbox::writeFile(source + u"/Certificate.INI"_s, "neu");
    QDir().mkpath(sandbox.path(u"backup"_s));
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, source, archive));
    const QByteArray previous = Sandbox::readFile(archive);
    for (const QByteArray& name : names) {
        // The bytes as they are: a name that is no UTF-8 has no QString.
        const std::filesystem::path path(QFile::encodeName(source).toStdString() + '/' + name.toStdString());
        // Parent folders are created from the raw path, and the file is written through
        // std::ofstream, so the name's bytes reach the file system unchanged.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "Inhalt";
    }

    // The whole save must fail; refused files are never just skipped.
    QVERIFY(!KzMain::getInstance()->CreateArchive(archive, source, archive));

    QCOMPARE(Sandbox::readFile(archive), previous);
    const QByteArray log = sandbox.errorLogBytes();
    // The log is checked in the encoding AnsiText::encode gives, which is how the log stores its
    // text.
    QVERIFY2(log.contains("Method:@KzMain::CreateArchive\r\n") && log.contains(AnsiText::encode(named)),
             log.constData());
#endif
}

void TestClassMainManager::failedUnpackKeepsPreviousFolder_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("truncated archive") << u"truncated"_s << u"Die Datei ist kein ZIP-Archiv"_s;
    QTest::newRow("not an archive") << u"garbage"_s << u"Die Datei ist kein ZIP-Archiv"_s;
    QTest::newRow("corrupt byte in stored data")
        << u"corrupt stored"_s << u"Prüfsummenfehler: der Inhalt ist beschädigt"_s;
    // This row gives no message text, so only the method and the path are checked for it.
    QTest::newRow("corrupt byte in deflated data") << u"corrupt deflated"_s << QString();
    QTest::newRow("wrong password") << u"wrong password"_s << u"Falsches Kennwort"_s;
    QTest::newRow("wrong password passing the check byte")
        << u"lucky password"_s << u"Prüfsummenfehler: der Inhalt ist beschädigt"_s;
    // The system's reason comes with it, as Windows words it.
    QTest::newRow("disk full") << u"disk full"_s << u"Datei konnte nicht geschrieben werden"_s;
}

void TestClassMainManager::failedUnpackKeepsPreviousFolder()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    if (fault == u"disk full"_s && !Faults::DiskLimit::Supported) {
        QSKIP("This platform cannot limit the size of the files a process writes");
    }
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    const QByteArray picture = randomBytes(1 << 20, 4);
    const QByteArray text = postScript(40000);
    Sandbox::writeFile(sandbox.path(u"lib/Certificate.INI"_s), "neu");
    Sandbox::writeFile(sandbox.path(u"lib/TractionUnits/BR101.jpg"_s), picture);
    Sandbox::writeFile(sandbox.path(u"lib/TractionUnits/BR101.eps"_s), text);
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Certificate.INI"_s), "alt");
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Waggons/alt.eps"_s), "alt");
    const Tree before = snapshot(sandbox.path(u"work"_s));

    // Halving the file cuts off its end, where a ZIP keeps its central directory and end record.
    if (fault == u"truncated"_s || fault == u"disk full"_s) {
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));
        if (fault == u"truncated"_s) {
            QVERIFY(QFile::resize(archive, QFileInfo(archive).size() / 2));
        }
    } else if (fault == u"garbage"_s) {
        Sandbox::writeFile(archive, randomBytes(5000, 5));
    } else if (fault == u"corrupt stored"_s || fault == u"corrupt deflated"_s) {
        // One big entry, so that the middle of the file is its data.
        const QString single = sandbox.path(u"single"_s);
        Sandbox::writeFile(single + u"/Bild"_s, fault == u"corrupt stored"_s ? picture : text);
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, single, archive));
        QCOMPARE(entriesOf(archive).first().method, fault == u"corrupt stored"_s ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
        // With one big entry, the byte at half the file size lies in that entry's data. For stored
        // data this must surface as a checksum error on unpacking.
        flipByteAt(archive, QFileInfo(archive).size() / 2);
    } else {
        // The traditional encryption checks a password with one byte, so about one wrong password in 256
        // passes that check; each row takes the kind it is about.
        const bool lucky = fault == u"lucky password"_s;
        const QByteArray data = randomBytes(20000, 7);
        bool found = false;
        // The loop stops at the first password whose archive behaves as the row needs. At about
        // one pass in 256, all 5000 attempts failing has a chance near (255/256)^5000, about 3 in
        // a billion.
        for (int attempt = 0; attempt < 5000 && !found; ++attempt) {
            const QByteArray password = "falsch" + QByteArray::number(attempt);
            QVERIFY(writeZip(archive, {{"BR101.jpg", data, true}}, password.constData()));
            found = passesPasswordCheck(archive) == lucky;
        }
        QVERIFY(found);
    }
    bool extracted = true;
    if (fault == u"disk full"_s) {
        // The limit is 524,288 bytes, half the stored 1 MiB picture, so writing that file fails
        // part-way.
        const Faults::DiskLimit limit(picture.size() / 2);
        extracted = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));
    } else {
        extracted = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));
    }

    QVERIFY(!extracted);
    // The snapshot covers the old library folder in work, which must be exactly as before.
    QCOMPARE(snapshot(sandbox.path(u"work"_s)), before);
    const QByteArray log = sandbox.errorLogBytes();
    QVERIFY2(log.contains("Method:@KzMain::ExtractArchive\r\n"), log.constData());
    QVERIFY2(log.contains("_Message:@" + AnsiText::encode(message)), log.constData());
    // A disk-full failure names the work folder it wrote to; the other faults name the archive.
    QVERIFY2(log.contains(AnsiText::encode(fault == u"disk full"_s ? sandbox.path(u"work/"_s) : archive)),
             log.constData());
    if (fault == u"disk full"_s) {
        QVERIFY2(log.contains(AnsiText::encode(u"] Die Dateigröße überschreitet die zulässige Grenze"_s)),
                 log.constData());
    }
}

void TestClassMainManager::hostileArchiveWritesNothing_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<zip_uint32_t>("unixMode");
    // A unix mode of 0 makes an ordinary file entry; UnixLinkMode marks the entry as a symbolic
    // link.
    QTest::newRow("parent folder") << QByteArray("../x.eps") << 0u;
    QTest::newRow("parent folder, Windows style") << QByteArray("..\\x.eps") << 0u;
    QTest::newRow("parent folder further in") << QByteArray("Waggons/../../x.eps") << 0u;
    QTest::newRow("absolute path") << QByteArray("/tmp/x.eps") << 0u;
    QTest::newRow("absolute path, Windows style") << QByteArray("\\x.eps") << 0u;
    QTest::newRow("network path") << QByteArray("//server/share/x.eps") << 0u;
    QTest::newRow("drive letter") << QByteArray("C:\\x.eps") << 0u;
    QTest::newRow("drive letter without separator") << QByteArray("C:x.eps") << 0u;
    QTest::newRow("symbolic link") << QByteArray("Waggons/link") << UnixLinkMode;
}

void TestClassMainManager::hostileArchiveWritesNothing()
{
    QFETCH(QByteArray, name);
    QFETCH(zip_uint32_t, unixMode);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    // The valid entry comes first: nothing of the archive may be written, not even what is harmless.
    QVERIFY(writeZip(archive,
                     {{"Certificate.INI", "neu"}, {name, unixMode ? QByteArray("/etc") : "boese", false, unixMode}},
                     "kelbimun"));
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Certificate.INI"_s), "alt");
    // The whole sandbox is snapshot, so a file written anywhere, even outside work, would show.
    const Tree before = snapshot(sandbox.path());

    QVERIFY(!KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    Tree after = snapshot(sandbox.path());
    // The failed call writes the error log under program/, so that one file is taken out before
    // comparing.
    after.remove(QFileInfo(sandbox.errorLogPath()).fileName().prepend(u"program/"_s));
    QCOMPARE(after, before);
    QVERIFY(kzMainLogged(sandbox, "ExtractArchive", u"Archiv enthält ungültige Pfade [%1]"_s.arg(archive)));
}

void TestClassMainManager::overlappingEntriesAreRefused_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("intoDirectory");
    QTest::addColumn<QString>("reason");
    QTest::newRow("twenty records on one entry") << 20 << false << u"Archiv enthält Einträge, die sich überlappen"_s;
    QTest::newRow("an entry inside the central directory")
        << 2 << true << u"Archiv enthält einen Eintrag, der im zentralen Verzeichnis liegt"_s;
}

// unzip refuses such archives as well: a few megabytes would unpack to terabytes.
void TestClassMainManager::overlappingEntriesAreRefused()
{
    QFETCH(int, records);
    QFETCH(bool, intoDirectory);
    QFETCH(QString, reason);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    // overlappingZip is given the record count, a size of 256 KiB and whether an entry should lie
    // inside the central directory.
    Sandbox::writeFile(archive, overlappingZip(records, 256 * 1024, intoDirectory));
    const Tree before = snapshot(sandbox.path());

    QVERIFY(!KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    Tree after = snapshot(sandbox.path());
    after.remove(QFileInfo(sandbox.errorLogPath()).fileName().prepend(u"program/"_s));
    QCOMPARE(after, before);
    // The expected text ends inside the entry name, so only its start, Waggons/x, is checked.
    QVERIFY2(kzMainLogged(sandbox, "ExtractArchive", u"%1 [%2] [Waggons/x"_s.arg(reason, archive)),
             sandbox.errorLogBytes().constData());
}

void TestClassMainManager::namesWindowsCannotTake_data()
{
    // The archive holds these entries, stored, and "Certificate.INI" first; flags and extra field for the last.
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<quint16>("flags");
    QTest::addColumn<QByteArray>("unicodePath");
    // What follows "Archiv enthält ungültige Pfade [<archive>] ", or empty when the archive unpacks.
    QTest::addColumn<QString>("refusal");
    // Templates for the refusals; the bracketed part is the name, with bytes that are not text
    // shown as \xNN.
    const quint16 utf8 = Utf8Flag;
    const QString control = u"Steuerzeichen im Namen [%1]"_s;
    const QString notUtf8 = u"Kein gültiges UTF-8 [%1]"_s;
    const QString windows = u"Unter Windows nicht zulässiger Name [%1]"_s;
    const QString cased = u"Gleicher Name wie „%1“ ohne Rücksicht auf Groß-/Kleinschreibung [%2]"_s;
    // Without a fifth argument no Unicode Path field is attached.
    auto row = [](const char* title, const QByteArrayList& names, quint16 flags, const QString& refusal,
                  const QByteArray& unicodePath = QByteArray()) {
        QTest::newRow(title) << names << flags << unicodePath << refusal;
    };
    // The length is given explicitly, 8 + 1 + 1 + 5 = 15 bytes, so the embedded zero byte stays in
    // the name.
    row("zero byte", {QByteArray("Waggons/a\0b.eps", 15)}, 0, control.arg(u"Waggons/a\\x00b.eps"_s));
    row("control character", {"Waggons/a\x01.eps"}, 0, control.arg(u"Waggons/a\\x01.eps"_s));
    row("line feed, UTF-8 flag", {"Waggons/a\n.eps"}, utf8, control.arg(u"Waggons/a\\x0A.eps"_s));
    row("delete character", {"a\x7f.eps"}, 0, control.arg(u"a\\x7F.eps"_s));
    // libzip takes a name from the field (beside one that is not ASCII), and gives it as the entry's name.
    row("overlong in the Unicode Path field", {"Wagen\x81.eps"}, 0, notUtf8.arg(u"Wa\\xC0\\xAFgen.eps"_s),
        "Wa\xc0\xafgen.eps");
    // The name from the field is checked like any other, so a parent reference there is refused
    // with the path it gives.
    row("parent folder in the Unicode Path field", {"Wagen\x81.eps"}, 0,
        u"Pfad führt aus dem Zielverzeichnis [..\\x.eps]"_s, "..\\x.eps");
    row("UTF-8 flag: overlong slash",
        {"Waggons/..\xc0\xaf"
         "x.eps"},
        utf8, notUtf8.arg(u"Waggons/..\\xC0\\xAFx.eps"_s));
    row("UTF-8 flag: surrogate", {"\xed\xa0\x80.eps"}, utf8, notUtf8.arg(u"\\xED\\xA0\\x80.eps"_s));
    row("UTF-8 flag: cut off at the end", {"Wagen\xc3"}, utf8, notUtf8.arg(u"Wagen\\xC3"_s));
    row("UTF-8 flag: cut off inside", {"Wag\xe2\x82n.eps"}, utf8, notUtf8.arg(u"Wag\\xE2\\x82n.eps"_s));
    row("UTF-8 flag: beyond U+10FFFF", {"\xf4\x90\x80\x80.eps"}, utf8, notUtf8.arg(u"\\xF4\\x90\\x80\\x80.eps"_s));
    row("no flag, but overlong as UTF-8 reads it", {"\xc0\xae\xc0\xae/x.eps"}, 0,
        notUtf8.arg(u"\\xC0\\xAE\\xC0\\xAE/x.eps"_s));
    // Windows treats names that differ only in case as one file, so the pair is refused, naming
    // the first and the one that clashes with it.
    row("files differing in case only", {"Waggons/a.eps", "Waggons/A.EPS"}, 0,
        cased.arg(u"Waggons/a.eps"_s, u"Waggons/A.EPS"_s));
    row("folders differing in case only", {"Waggons/x.eps", "WAGGONS/y.eps"}, 0,
        cased.arg(u"Waggons"_s, u"WAGGONS/y.eps"_s));
    row("umlauts differing in case only", {"Waggons/\xc3\xa4.eps", "Waggons/\xc3\x84.eps"}, utf8,
        cased.arg(u"Waggons/ä.eps"_s, u"Waggons/Ä.eps"_s));
    // Waggons as a file and as a folder cannot exist together on any file system.
    row("a file where a folder is", {"Waggons", "Waggons/x.eps"}, 0,
        u"Name einer Datei und eines Verzeichnisses zugleich [Waggons/x.eps]"_s);
    row("a file where a folder is, in other case", {"waggons", "Waggons/x.eps"}, 0,
        cased.arg(u"waggons"_s, u"Waggons/x.eps"_s));
    // Device names count with any extension, as a folder, in any case and with a blank before the
    // dot.
    for (const char* name : {"CON", "con.eps", "Waggons/Nul.tar.gz", "PRN.txt", "aux", "COM1.eps", "com9", "LPT1",
                             "Lpt9.jpg", "AUX/x.eps", "NUL .eps"}) {
        row(qPrintable(u"device name "_s + QString::fromLatin1(name)), {name}, 0,
            windows.arg(QString::fromLatin1(name)));
    }
    // Trailing dots and blanks are refused on files and on folders alike.
    for (const char* name : {"Waggons/BR101.", "Waggons/BR101 ", "Waggons./x.eps", "Waggons /x.eps", "a<b.eps",
                             "a>b.eps", "a\"b.eps", "a|b.eps", "a?b.eps", "a*b.eps", "Waggons/a:b.eps"}) {
        row(qPrintable(u"Windows refuses "_s + QString::fromLatin1(name)), {name}, 0,
            windows.arg(QString::fromLatin1(name)));
    }
    // Near misses that Windows takes as they are.
    row("names Windows takes", {"CONSOLE.eps", "COM10.eps", "LPT0.eps", "x.CON", ".eps", "a.b.c", " lead.eps"}, 0,
        QString());
    row("ß is not SS for Windows",
        {"Stra\xc3\x9f"
         "e.eps",
         "STRASSE.eps"},
        utf8, QString());
    // A name twice is accepted, and the later entry's content must be the one unpacked.
    row("one name twice: the later wins", {"Waggons/x.eps", "Waggons/x.eps"}, 0, QString());
}

void TestClassMainManager::namesWindowsCannotTake()
{
    QFETCH(QByteArrayList, names);
    QFETCH(quint16, flags);
    QFETCH(QByteArray, unicodePath);
    QFETCH(QString, refusal);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    // Certificate.INI comes first with no flags, so every row also holds an ordinary entry.
    QList<StoredItem> items {{"Certificate.INI", "neu", 0, QByteArray()}};
    for (const QByteArray& name : names) {
        // Contents are numbered by position, "Inhalt 1", "Inhalt 2" and so on, so for a repeated
        // name the test can tell which entry won.
        items.append({name, "Inhalt " + QByteArray::number(items.size()), flags, QByteArray()});
    }
    if (!unicodePath.isEmpty()) {
        // Only the last entry gets the field, built for its stored name.
        items.last().extra = unicodePathField(items.last().name, unicodePath);
    }
    Sandbox::writeFile(archive, storedZip(items));
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Certificate.INI"_s), "alt");
    const Tree before = snapshot(sandbox.path());

    const bool extracted = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));

    // An empty refusal means the archive must unpack. Inserting in order lets a later entry of one
    // name replace the earlier one, as the unpacker must.
    if (refusal.isEmpty()) {
        QVERIFY2(extracted, sandbox.errorLogBytes().constData());
        Tree expected;
        for (const StoredItem& item : items) {
            expected.insert(QString::fromUtf8(item.name), item.content); // the later of one name wins
        }
        QCOMPARE(filesOf(snapshot(sandbox.path(u"work/"_s + LibraryName))), expected);
        return;
    }
    QVERIFY(!extracted);
    // As for the other refusals, nothing may change but the error log the call itself writes.
    Tree after = snapshot(sandbox.path());
    after.remove(QFileInfo(sandbox.errorLogPath()).fileName().prepend(u"program/"_s));
    QCOMPARE(after, before);
    const QString message = u"Archiv enthält ungültige Pfade [%1] %2"_s.arg(archive, refusal);
    QVERIFY2(kzMainLogged(sandbox, "ExtractArchive", message), sandbox.errorLogBytes().constData());
}

namespace {

// The archive with `comment` after its end record.
QByteArray withComment(QByteArray zip, const QByteArray& comment)
{
    // lastIndexOf finds the last end record. Its comment length sits at offset 20 and its fixed
    // part ends at 22. Anything after that is dropped before the comment is appended. The quint16
    // cast keeps only the low 16 bits of the length.
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    const auto length = qToLittleEndian(quint16(comment.size()));
    zip.replace(end + 20, 2, QByteArray(reinterpret_cast<const char*>(&length), 2));
    return zip.left(end + 22) + comment;
}

QByteArray le(quint64 value, int bytes)
{
    // The first `bytes` bytes of the little-endian form are the low-order ones, so `bytes` must be
    // at most 8.
    const auto little = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&little), bytes);
}

// An end record with a directory of `size` bytes at `offset`; 0xffffffff in both sends the reader to a Zip64 one.
QByteArray endRecord(quint32 size, quint32 offset)
{
    // The fields in order: signature, two zero disk numbers in 4 bytes, 1 entry on this disk and 1
    // in all, size, offset, and a zero comment length, 22 bytes in all.
    return "PK\x05\x06" + le(0, 4) + le(1, 2) + le(1, 2) + le(size, 4) + le(offset, 4) + le(0, 2);
}

} // namespace

void TestClassMainManager::hugeNumbersAllocateNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("lie");
    // "unreadable": refused as no archive of ours; empty: unpacked or packed as if the lie were not there.
    QTest::addColumn<QString>("outcome");
    QTest::newRow("unpack: an end record in the comment claims a 4 GB directory")
        << u"unpack"_s << u"comment"_s << u"unreadable"_s;
    QTest::newRow("unpack: a Zip64 end record in the comment claims a 1 TB directory")
        << u"unpack"_s << u"zip64 comment"_s << u"unreadable"_s;
    QTest::newRow("unpack: the end record claims a 4 GB directory") << u"unpack"_s << u"end"_s << u"refused"_s;
    QTest::newRow("unpack: an entry claims 4 GB of data") << u"unpack"_s << u"entry"_s << u"refused"_s;
    QTest::newRow("pack onto a basis whose comment claims a 4 GB directory") << u"pack"_s << u"comment"_s << QString();
    QTest::newRow("pack onto a basis whose comment claims a 1 TB directory")
        << u"pack"_s << u"zip64 comment"_s << QString();
}

void TestClassMainManager::hugeNumbersAllocateNothing()
{
    QFETCH(QString, operation);
    QFETCH(QString, lie);
    QFETCH(QString, outcome);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    const Tree files {{u"Certificate.INI"_s, "[Certificate]\r\n"}, {u"Waggons/Bpmz.eps"_s, postScript(300)}};
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        Sandbox::writeFile(library + u'/' + it.key(), it.value());
    }
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    QByteArray zip = Sandbox::readFile(archive);
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    // The added comment is 22 bytes, and its record claims 0xfffffffe bytes of directory at offset
    // 0.
    if (lie == u"comment"_s) {
        // Readers that look for the last end record find this one; libzip finds the real one before it.
        zip = withComment(zip, endRecord(0xfffffffeu, 0));
    } else if (lie == u"zip64 comment"_s) {
        // The first byte after the real end record is where the comment, and so this Zip64 record,
        // begins.
        const qint64 zip64End = end + 22;
        // The record is 56 bytes; its size field of 44 counts all but the first 12. The directory
        // size 1 << 40 is 1,099,511,627,776 bytes. With the 20-byte locator and the 22-byte end
        // record, the comment is 98 bytes.
        const QByteArray record = "PK\x06\x06" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(1, 8)
            + le(1, 8) + le(quint64(1) << 40, 8) + le(0, 8);
        const QByteArray locator = "PK\x06\x07" + le(0, 4) + le(quint64(zip64End), 8) + le(1, 4);
        zip = withComment(zip, record + locator + endRecord(0xffffffffu, 0xffffffffu));
    } else if (lie == u"end"_s) {
        // Offset 12 of the end record is the size of the central directory.
        zip.replace(end + 12, 4, le(0xfffffffeu, 4));
    } else {
        // The central header's sizes of the first entry.
        const qsizetype central = zip.indexOf("PK\x01\x02");
        // Offsets 20 and 24 of a central header hold the compressed and uncompressed sizes; both
        // are set to 0xfffffffe.
        zip.replace(central + 20, 8, le(0xfffffffeu, 4) + le(0xfffffffeu, 4));
    }
    Sandbox::writeFile(archive, zip);
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Certificate.INI"_s), "alt");
    const Tree before = snapshot(sandbox.path(u"work"_s));

    bool done = false;
    {
        // Far less than the lie, far more than the truth.
        const Faults::MemoryLimit limit(qint64(512) << 20);
        done = operation == u"unpack"_s ? KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s))
                                        : KzMain::getInstance()->CreateArchive(archive, library, archive);
    }

    if (outcome.isEmpty()) {
        QVERIFY2(done, sandbox.errorLogBytes().constData());
        // Packing on a lying basis must succeed and hold the true files; the unpack rows in this
        // table all fail, so this branch is reached only for packing.
        const QString folder = operation == u"unpack"_s ? sandbox.path(u"work/"_s + LibraryName) : QString();
        QCOMPARE(operation == u"unpack"_s ? filesOf(snapshot(folder)) : unzipped(archive, sandbox.path(u"unzip"_s)),
                 files);
        return;
    }
    QVERIFY(!done);
    QCOMPARE(snapshot(sandbox.path(u"work"_s)), before);
    // Refused rows check only that the log names the archive, since their wording differs.
    if (outcome == u"unreadable"_s) {
        QVERIFY2(kzMainLogged(sandbox, "ExtractArchive", u"Archiv ist nicht lesbar [%1]"_s.arg(archive)),
                 sandbox.errorLogBytes().constData());
    } else {
        QVERIFY2(sandbox.errorLogBytes().contains(AnsiText::encode(archive)), sandbox.errorLogBytes().constData());
    }
}

void TestClassMainManager::otherToolsReadOurArchives()
{
    Sandbox sandbox;
    const Tree packed = writeLibrary(sandbox.path(u"lib"_s));
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));

    // Each tool must accept the archive with the library's password; the last run extracts it so
    // its bytes can be compared.
    QCOMPARE(runTool(u"unzip"_s, {u"-t"_s, u"-P"_s, Password, archive}), 0);
    QCOMPARE(runTool(u"7zz"_s, {u"t"_s, u"-p"_s + Password, archive}), 0);
    QCOMPARE(runTool(u"unzip"_s, {u"-q"_s, u"-P"_s, Password, archive, u"-d"_s, sandbox.path(u"unzip"_s)}), 0);
    QCOMPARE(filesOf(snapshot(sandbox.path(u"unzip"_s))), packed);
}

void TestClassMainManager::entryNamesForEveryReader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("utf8Flag");
    QTest::addColumn<bool>("unicodePath");
    // Names that code page 437 can show are stored in it without the flag, with the UTF-8 form in
    // a Unicode Path field.
    QTest::newRow("umlauts: code page 437 and a Unicode Path field")
        << u"Triebzüge/BR 101 ä.eps"_s << QByteArray("Triebz\x81ge/BR 101 \x84.eps") << false << true;
    QTest::newRow("ß and a capital umlaut")
        << u"Waggons/Großraum Ä/Wagen.jpg"_s << QByteArray("Waggons/Gro\xe1raum \x8e/Wagen.jpg") << false << true;
    QTest::newRow("ASCII as it is") << u"TractionUnits/BR 218/BR218.eps"_s
                                    << QByteArray("TractionUnits/BR 218/BR218.eps") << false << false;
    // Outside code page 437, the name is stored as UTF-8 with the flag set and no field.
    QTest::newRow("outside code page 437: UTF-8 with the flag") << u"AdvertisingGraphic/Łódź/Plakat.eps"_s
                                                                << QByteArray("AdvertisingGraphic/\xc5\x81\xc3\xb3"
                                                                              "d\xc5\xba/Plakat.eps")
                                                                << true << false;
    // Guessing readers would take these bytes for UTF-8.
    QTest::newRow("code page 437 bytes that read as UTF-8: UTF-8 with the flag")
        << u"Logos/├ä.eps"_s << QByteArray("Logos/\xe2\x94\x9c\xc3\xa4.eps") << true << false;
}

void TestClassMainManager::entryNamesForEveryReader()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, stored);
    QFETCH(bool, utf8Flag);
    QFETCH(bool, unicodePath);
    Sandbox sandbox;
    const Tree files {{name, postScript(50)}};
    // The tree has one file, so files.first() is its content.
    Sandbox::writeFile(sandbox.path(u"lib/"_s + name), files.first());
    const QString archive = sandbox.path(ArchiveName);

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));

    const QMap<QString, RawEntry> raw = rawEntries(archive);
    QCOMPARE(raw.keys(), QStringList {name});
    QCOMPARE(raw.first().stored, stored);
    QCOMPARE(bool(raw.first().flags & Utf8Flag), utf8Flag);
    // The field is one version byte of 1, the CRC-32 of the stored name bytes in little-endian
    // order, then the name in UTF-8. An empty QByteArray is expected where no field may exist.
    const quint32 crc = qToLittleEndian(crcOf(stored));
    const QByteArray field = unicodePath
        ? QByteArray(1, '\x01') + QByteArray(reinterpret_cast<const char*>(&crc), 4) + name.toUtf8()
        : QByteArray();
    QCOMPARE(extraField(raw.first().centralExtra, UnicodePathField), field);
    // The local header must carry the same field as the central one, since some readers use only
    // one of them.
    QCOMPARE(extraField(raw.first().localExtra, UnicodePathField), field);

    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));
    QCOMPARE(filesOf(snapshot(sandbox.path(u"work/"_s + LibraryName))), files);
    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), files);
    // Both external listings must show the name in UTF-8, whichever way it was stored.
    for (const QStringList& list :
         {QStringList {u"unzip"_s, u"-l"_s, archive}, QStringList {u"7zz"_s, u"l"_s, archive}}) {
        QByteArray listing;
        QCOMPARE(runTool(list.first(), list.mid(1), QString(), &listing), 0);
        QVERIFY2(listing.contains(name.toUtf8()), listing.constData());
    }
}

void TestClassMainManager::damagedBasisEntryIsPackedAnew_data()
{
    // The entry with a flipped byte in the middle of its stored data, whether its archive recorded the checksum of
    // each record (as older saves did not), and whether another file changed since or nothing did.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("otherChanged");
    // One deflated entry, one stored entry of random bytes and a small text entry, so each kind of
    // damage is tried.
    const QString deflated = u"TractionUnits/BR 101/BR101.eps"_s;
    const QString stored = u"TractionUnits/BR 101/BR101.jpg"_s;
    const QString small = u"Vitrines/Vitrines.INI"_s;
    QTest::newRow("deflated entry") << deflated << true << true;
    QTest::newRow("stored entry") << stored << true << true;
    QTest::newRow("small entry") << small << true << true;
    QTest::newRow("deflated entry, nothing else changed") << deflated << true << false;
    QTest::newRow("stored entry, nothing else changed") << stored << true << false;
    QTest::newRow("deflated entry, no checksums recorded") << deflated << false << true;
    QTest::newRow("small entry, no checksums recorded") << small << false << true;
    QTest::newRow("stored entry, no checksums recorded, nothing else changed") << stored << false << false;
    // Damage the record's checksum cannot see: the central header, whose values a copy takes over.
    QTest::newRow("deflated entry, its method changed in the central directory")
        << u"central:"_s + deflated << true << true;
}

// A kept entry is copied only once it is proven intact; a damaged one is packed anew from its file, and the save
// says nothing: the damage goes no further than the archive it was found in.
void TestClassMainManager::damagedBasisEntryIsPackedAnew()
{
    QFETCH(QString, entry);
    QFETCH(bool, recorded);
    QFETCH(bool, otherChanged);
    // A "central:" prefix marks rows that damage the central header; it is removed to leave the
    // entry name.
    const bool central = entry.startsWith(u"central:"_s);
    entry.remove(u"central:"_s);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    Tree files = writeLibrary(library);
    // The picture becomes 200,000 random bytes, so it stays stored, and the small INI gets a fixed
    // content; all files are then written again.
    files[u"TractionUnits/BR 101/BR101.jpg"_s] = randomBytes(200000, 9);
    files[u"Vitrines/Vitrines.INI"_s] = "[Alt]\r\nwidth=1\r\n";
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        Sandbox::writeFile(library + u'/' + it.key(), it.value());
    }
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    if (!recorded) {
        // Each record's checksum field in a version no reader knows: as good as none.
        QByteArray bytes = Sandbox::readFile(archive);
        // The byte sequence must occur exactly once per file. Each occurrence is replaced by a
        // variant that differs only in its fifth byte.
        QCOMPARE(bytes.count(QByteArray("\x4C\x5A\x05\x00\x01", 5)), qsizetype(files.size()));
        bytes.replace(QByteArray("\x4C\x5A\x05\x00\x01", 5), QByteArray("\x4C\x5A\x05\x00\x02", 5));
        Sandbox::writeFile(archive, bytes);
    }
    const QMap<QString, RawEntry> before = rawEntries(archive);
    {
        RawArchiveFile raw(archive);
        for (const ArchiveHeaders::Header& header : ArchiveHeaders::central(raw)) {
            // Offset 10 of a central header is the compression method. The check first proves it
            // says deflated, then its low byte is set to 0.
            if (QString::fromUtf8(header.name) == entry && central) {
                QByteArray bytes = Sandbox::readFile(archive);
                QCOMPARE(u16At(bytes, header.offset + 10), ArchiveHeaders::Deflated);
                bytes[header.offset + 10] = 0; // stored
                Sandbox::writeFile(archive, bytes);
            } else if (QString::fromUtf8(header.name) == entry) {
                const QByteArray local = raw.read(header.localOffset, ArchiveHeaders::LocalHeaderLength);
                const qint64 data
                    = header.localOffset + ArchiveHeaders::LocalHeaderLength + header.name.size() + u16At(local, 28);
                flipByteAt(archive, data + header.compressedSize / 2);
            }
        }
    }
    if (!central) {
        // The flip must have changed the entry's stored bytes, not only its headers.
        QVERIFY(rawEntries(archive)[entry].data != before[entry].data);
    }
    const QString other = u"Waggons/leer.eps"_s;
    // An empty file gets content, so that some rows have a real change beside the damage.
    if (otherChanged) {
        files[other] = "jetzt mit Inhalt";
        Sandbox::writeFile(library + u'/' + other, files[other]);
    }

    // The damage must neither fail the save nor reach the error log.
    QVERIFY2(KzMain::getInstance()->CreateArchive(archive, library, archive), sandbox.errorLogBytes().constData());

    QVERIFY2(sandbox.errorLogPath().isEmpty(), sandbox.errorLogBytes().constData());
    const QMap<QString, RawEntry> after = rawEntries(archive);
    // Kept where intact: another entry's bytes as they were.
    const QString intact
        = entry == u"Vitrines/Vitrines.INI"_s ? u"TractionUnits/BR 101/BR101.eps"_s : u"Vitrines/Vitrines.INI"_s;
    QCOMPARE(after[intact].data, before[intact].data);
    // Extracting proves that every file, the damaged one included, was packed anew correctly.
    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"check"_s)));
    QCOMPARE(filesOf(snapshot(sandbox.path(u"check/"_s + LibraryName))), files);
    // Readers that go by the central directory, as libzip does, find the entries as they are stored.
    for (const ArchiveEntry& read : entriesOf(archive)) {
        if (read.name.startsWith(u"TractionUnits/BR 101/BR101."_s)) {
            QCOMPARE(read.method, read.name.endsWith(u".jpg"_s) ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
        }
    }
    // The next save finds nothing to do, and nothing damaged.
    const QByteArray saved = Sandbox::readFile(archive);
    // A third save on unchanged files must give identical bytes, so the repaired entry is now
    // trusted and kept.
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    QCOMPARE(Sandbox::readFile(archive), saved);
}

void TestClassMainManager::updateMatchesFullPack_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a graphic changed, same size") << u"changed"_s;
    QTest::newRow("a graphic grew") << u"grown"_s;
    QTest::newRow("a graphic added") << u"added"_s;
    QTest::newRow("a graphic deleted") << u"deleted"_s;
    QTest::newRow("a category renamed") << u"renamed"_s;
    QTest::newRow("nothing changed") << u"none"_s;
}

void TestClassMainManager::updateMatchesFullPack()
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
        // Byte 100 is set to 'X', which leaves the size as it was.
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
            // take and insert move the two files' contents to their names under the renamed
            // folder.
            expected.insert(QString(name).replace(u"BR 101/"_s, u"BR 101 neu/"_s), expected.take(name));
        }
    }
    // Only differing contents are written, so unchanged files keep their times. Renamed names have
    // no original entry, so they are written again with the same content.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (original.value(it.key()) != it.value()) {
            Sandbox::writeFile(library + u'/' + it.key(), it.value());
        }
    }

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));

    // What a full pack of the folder gives: the names, and the bytes after extraction by another tool.
    const QString full = sandbox.path(u"full/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"full"_s));
    // Without a basis argument this is a full pack, whose names the update must match.
    QVERIFY(KzMain::getInstance()->CreateArchive(full, library));
    const QMap<QString, RawEntry> after = rawEntries(archive);
    QCOMPARE(after.keys(), rawEntries(full).keys());
    QCOMPARE(after.keys(), expected.keys());
    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), expected);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // Every entry must be encrypted and written without a data descriptor.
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

void TestClassMainManager::statCacheNeverHidesAChange_data()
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

void TestClassMainManager::statCacheNeverHidesAChange()
{
    QFETCH(QString, change);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    const Tree original = writeLibrary(library);
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    // Waiting first lets the cache be stamped later than every file's times, so it may vouch for
    // all of them.
    letClockPass(library + u'/', sandbox.path(u"probe"_s));
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    const QMap<QString, RawEntry> before = rawEntries(archive);
    // The cache is expected beside the library, named after it with ".crccache".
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
        // Nothing changed, so a cache written by the save must hold a CRC for every file.
        const StatCache loaded = StatCache::load(library + u'/');
        for (const SourceFile& file : SourceFiles::collect(library + u'/')) {
            QVERIFY2(loaded.crc(file).has_value(), qPrintable(file.name));
        }
    } else if (change == u"same tick"_s) {
        // The byte toggles between 'X' and 'Y', so the content always changes while the size
        // stays. The file's time equals the stamp, so the cache must not be believed for it.
        expected[eps][100] = expected[eps][100] == 'X' ? 'Y' : 'X';
        Sandbox::writeFile(library + u'/' + eps, expected[eps]);
        setModified(library + u'/' + eps, stamped);
    } else if (change == u"touched"_s) {
        // Only the time changes; the entry must keep its bytes, since the content is the same.
        setModified(library + u'/' + eps, stamped.addSecs(3600));
    } else if (change == u"deleted"_s) {
        QVERIFY(QFile::remove(library + u'/' + eps));
        expected.remove(eps);
    } else if (change == u"renamed"_s) {
        const QString renamed = u"TractionUnits/BR 101/BR101 alt.eps"_s;
        QVERIFY(QFile::rename(library + u'/' + eps, library + u'/' + renamed));
        expected.insert(renamed, expected.take(eps));
    } else if (change == u"garbage"_s) {
        // Garbage of the same length, so only its content is wrong.
        Sandbox::writeFile(cacheFile, QByteArray(bytes.size(), 'g'));
    } else if (change == u"truncated"_s) {
        bytes[lastCrc] = char(bytes[lastCrc] ^ 1);
        // Chopping 7 bytes removes the 4-byte checksum and 3 bytes of the altered CRC.
        Sandbox::writeFile(cacheFile, withChecksum(bytes).chopped(7));
    } else if (change == u"checksum"_s) {
        bytes[lastCrc] = char(bytes[lastCrc] ^ 1);
        // The checksum is not recomputed, so it no longer matches the altered bytes.
        Sandbox::writeFile(cacheFile, bytes);
    } else if (change == u"version"_s) {
        bytes[lastCrc] = char(bytes[lastCrc] ^ 1);
        // Byte 11 is the lowest byte of the quint32 that cacheTime reads first. The checksum is
        // made right, so only that value differs.
        bytes[11] = char(bytes[11] + 1);
        Sandbox::writeFile(cacheFile, withChecksum(bytes));
    } else if (change == u"foreign"_s) {
        const QString other = sandbox.path(u"other"_s);
        writeLibrary(other);
        // Packing the other library writes its cache beside it. The cache is taken, altered, given
        // back its checksum, and put in place of this library's cache.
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
        // An entry must keep its bytes exactly when its content did not change, so the same-tick
        // edit must be packed anew.
        QVERIFY2((it->data == before.value(it.key()).data) == unchanged, qPrintable(it.key()));
    }
    // After each damaged cache, the save must have written a new one that covers every file.
    if (QStringList {u"garbage"_s, u"truncated"_s, u"checksum"_s, u"version"_s, u"foreign"_s}.contains(change)) {
        const StatCache rebuilt = StatCache::load(library + u'/');
        for (const SourceFile& file : SourceFiles::collect(library + u'/')) {
            QVERIFY2(rebuilt.crc(file).has_value(), qPrintable(file.name));
        }
    }
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

// The index of a folder and of its archive, compared by name, size and CRC: equal after a save, and a change
// made in the tick the cache was stamped, with the same size, still shows.
void TestClassMainManager::folderAndArchiveIndexesAgree()
{
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    writeLibrary(library);
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    // Maps each name to its size and CRC, so the indexes compare regardless of their order.
    const auto byName = [](const QList<IndexEntry>& entries) {
        QMap<QString, std::pair<qint64, quint32>> map;
        for (const IndexEntry& entry : entries) {
            map.insert(entry.name, {entry.size, entry.crc});
        }
        return map;
    };
    const auto packed = byName(KzMain::getInstance()->ListArchive(archive));
    QCOMPARE(byName(KzMain::getInstance()->ListFolder(library)), packed);
    QVERIFY(QFile::remove(StatCache::fileOf(library)));
    // With the cache removed, every file's CRC must come from reading it, and must still agree
    // with the archive.
    QCOMPARE(byName(KzMain::getInstance()->ListFolder(library)), packed); // without a cache, every file is read

    const QString eps = library + u"/TractionUnits/BR 101/BR101.eps"_s;
    QByteArray content = Sandbox::readFile(eps);
    content[100] = content[100] == 'X' ? 'Y' : 'X';
    // The stamp is read from the cache present at this point. The edit keeps the size and gets
    // exactly that time, so only reading the file can reveal it.
    const QDateTime stamped = QDateTime::fromMSecsSinceEpoch(cacheTime(Sandbox::readFile(StatCache::fileOf(library))));
    Sandbox::writeFile(eps, content);
    setModified(eps, stamped);
    auto changed = packed;
    changed[u"TractionUnits/BR 101/BR101.eps"_s].second
        = quint32(crc32(0, reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size())));
    QCOMPARE(byName(KzMain::getInstance()->ListFolder(library)), changed);
    // A missing archive must be reported by an exception derived from std::exception, not by an
    // empty list.
    QVERIFY_THROWS_EXCEPTION(std::exception, KzMain::getInstance()->ListArchive(sandbox.path(u"missing.ZIP"_s)));
}

// Files above the size that is packed in one piece stream through bounded buffers, deflated or stored, and come
// back whole, for us and for Info-ZIP; a save after one of them changed keeps the other's entry.
void TestClassMainManager::largeFilesPassInSteps()
{
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    QByteArray text;
    // Chunks of PostScript are added until the text reaches 9 << 20, that is 9,437,184 bytes.
    while (text.size() < (9 << 20)) {
        text += postScript(20000);
    }
    const Tree files {{u"Certificate.INI"_s, "[Certificate]\r\n"},
                      {u"AdvertisingGraphic/Plakat groß.eps"_s, text},
                      {u"AdvertisingGraphic/Plakat.jpg"_s, randomBytes(9 << 20, 11)}};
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
    // One bit at offset 5 << 20, that is 5,242,880, is flipped. This changes the picture mid-way
    // without changing its size.
    changed[u"AdvertisingGraphic/Plakat.jpg"_s][5 << 20]
        = char(changed[u"AdvertisingGraphic/Plakat.jpg"_s][5 << 20] ^ 1);
    Sandbox::writeFile(library + u"/AdvertisingGraphic/Plakat.jpg"_s, changed[u"AdvertisingGraphic/Plakat.jpg"_s]);
    const QMap<QString, RawEntry> before = rawEntries(archive);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    const QMap<QString, RawEntry> after = rawEntries(archive);
    // The unchanged large text's entry must be copied byte for byte rather than packed again.
    QCOMPARE(after[u"AdvertisingGraphic/Plakat groß.eps"_s].data, before[u"AdvertisingGraphic/Plakat groß.eps"_s].data);
    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));
    QCOMPARE(filesOf(snapshot(sandbox.path(u"work/"_s + LibraryName))), changed);
    QCOMPARE(scratchFolders(), QStringList());
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::firstSaveOfVersionBuildsOnNewestArchive_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("certificate changed") << true;
    // libzip then writes nothing at all; the new archive must come to be all the same.
    QTest::newRow("nothing changed, plain names") << false;
}

void TestClassMainManager::firstSaveOfVersionBuildsOnNewestArchive()
{
    QFETCH(bool, changed);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    // The plain-name files are used as they are in the row where nothing changes; otherwise
    // writeLibrary's files replace them.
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
    // An older version's archive lies in backup too, but the basis is passed explicitly, so only
    // version 7 is used.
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

    // The basis must be left exactly as it was.
    QCOMPARE(Sandbox::readFile(previous), previousBytes);
    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), expected);
    const QMap<QString, RawEntry> basis = rawEntries(previous);
    const QMap<QString, RawEntry> result = rawEntries(archive);
    for (auto it = result.cbegin(); it != result.cend(); ++it) {
        // Every entry must match the basis except the changed certificate, which alone is packed
        // anew.
        const bool same = !changed || it.key() != u"Certificate.INI"_s;
        QVERIFY2((it->data == basis.value(it.key()).data) == same, qPrintable(it.key()));
    }
    QCOMPARE(
        entryNames(backup),
        (QStringList {u"00000000000000000005.ZIP"_s, u"00000000000000000007.ZIP"_s, u"00000000000000000008.ZIP"_s}));
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::unusableArchiveIsPackedAnew_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("damaged central directory") << u"damaged"_s;
    QTest::newRow("not an archive") << u"garbage"_s;
    QTest::newRow("another password") << u"password"_s;
    QTest::newRow("another password passing the check byte") << u"lucky"_s;
    QTest::newRow("not encrypted") << u"plain"_s;
    QTest::newRow("data descriptors, as libzip encrypts") << u"descriptors"_s;
}

void TestClassMainManager::unusableArchiveIsPackedAnew()
{
    QFETCH(QString, kind);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    // Entries of the same names and content as the files: they would be kept if the archive were trusted.
    const Tree files {{u"Certificate.INI"_s, "[Certificate]\r\n"},
                      {u"TractionUnits/BR101.jpg"_s, randomBytes(20000, 8)},
                      {u"Waggons/Großraum Ä/Wagen-ü.eps"_s, postScript(300)}};
    QList<Item> items;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        Sandbox::writeFile(library + u'/' + it.key(), it.value());
        items.append({it.key().toUtf8(), it.value(), it.key().endsWith(u".jpg"_s)});
    }
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    if (kind == u"damaged"_s) {
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
        QByteArray bytes = Sandbox::readFile(archive);
        // The last central header's signature is overwritten, so the directory can no longer be
        // read.
        const qsizetype central = bytes.lastIndexOf("PK\x01\x02");
        bytes.replace(central, 4, "XXXX");
        Sandbox::writeFile(archive, bytes);
    } else if (kind == u"garbage"_s) {
        Sandbox::writeFile(archive, randomBytes(5000, 9));
    } else if (kind == u"lucky"_s) {
        bool found = false;
        for (int attempt = 0; attempt < 5000 && !found; ++attempt) {
            const QByteArray password = "falsch" + QByteArray::number(attempt);
            QVERIFY(writeZip(archive, {items.first()}, password.constData()));
            found = passesPasswordCheck(archive);
        }
        QVERIFY(found);
    } else {
        // The "password" row encrypts with another password and the "plain" row with none. The
        // remaining row is written through libzip with encryption.
        const char* password = kind == u"password"_s ? "falsch" : kind == u"plain"_s ? nullptr : "kelbimun";
        QVERIFY(writeZip(archive, items, password));
    }

    // None of these may fail the save; each archive is set aside and every file is packed from the
    // folder.
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));

    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), files);
    const QMap<QString, RawEntry> raw = rawEntries(archive);
    QCOMPARE(raw.keys(), files.keys());
    for (const RawEntry& entry : raw) {
        // The flags show encryption without a data descriptor, the form the packer writes itself.
        QCOMPARE(entry.flags & (EncryptedFlag | DataDescriptorFlag), EncryptedFlag);
    }
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::progressFromStartToFinish_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("label");
    QTest::newRow("packing") << u"pack"_s << u"Bibliothek wird gespeichert ..."_s;
    QTest::newRow("updating") << u"update"_s << u"Bibliothek wird gespeichert ..."_s;
    QTest::newRow("unpacking") << u"unpack"_s << u"Bibliothek wird entpackt ..."_s;
    QTest::newRow("failing") << u"fail"_s << u"Bibliothek wird gespeichert ..."_s;
}

void TestClassMainManager::progressFromStartToFinish()
{
    QFETCH(QString, operation);
    QFETCH(QString, label);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    writeLibrary(library);
    // Twenty extra files give the packer enough entries to report several distinct fractions.
    for (int file = 0; file < 20; ++file) {
        Sandbox::writeFile(library + u"/Waggons/Bpmz/Grafik %1.eps"_s.arg(file), postScript(2000 + file));
    }
    const QString archive = sandbox.path(ArchiveName);
    if (operation != u"pack"_s) {
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
        // One file changes after the first pack, so an update has something to repack.
        Sandbox::writeFile(library + u"/Waggons/Bpmz/Grafik 3.eps"_s, postScript(100));
    }

    // The recorder is created before the call and collects each start, advance and finish, and
    // whether any came from another thread.
    ProgressRecorder recorder;
    bool done = false;
    if (operation == u"unpack"_s) {
        done = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));
    } else {
        done = KzMain::getInstance()->CreateArchive(archive, operation == u"fail"_s ? sandbox.path(u"gone"_s) : library,
                                                    archive);
    }

    // Only the failing row may return false.
    QCOMPARE(done, operation != u"fail"_s);
    QVERIFY(!recorder.fromOtherThread);
    QVERIFY(recorder.calls.size() >= 2);
    QCOMPARE(recorder.calls.first(), u"start "_s + label);
    QCOMPARE(recorder.calls.last(), u"finish"_s);
    QCOMPARE(recorder.calls.count(u"finish"_s), 1);
    // The call count minus start and finish must equal the number of fractions, so nothing but
    // advances lies between.
    QCOMPARE(recorder.calls.count() - 2, recorder.fractions.size()); // only advances between
    if (!done) {
        return;
    }
    QVERIFY(!recorder.fractions.isEmpty());
    QVERIFY(std::is_sorted(recorder.fractions.cbegin(), recorder.fractions.cend()));
    QVERIFY(recorder.fractions.first() >= 0.0);
    QVERIFY(recorder.fractions.last() <= 1.0);
    // The last fraction must reach at least 0.99, so progress does not stop short of the end.
    QVERIFY2(recorder.fractions.last() >= 0.99, qPrintable(QString::number(recorder.fractions.last())));
    if (operation != u"unpack"_s) {
        // The packer tells how far it is after each entry it writes.
        QVERIFY(QSet<double>(recorder.fractions.cbegin(), recorder.fractions.cend()).size() > 2);
    }
}

void TestClassMainManager::foreignArchivesUnpack_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("zip -r -P") << u"zip"_s << true;
    QTest::newRow("7zz a -tzip -mem=ZipCrypto") << u"7zz"_s << true;
    QTest::newRow("Windows tool: \\ separators, CP437 names") << u"windows"_s << true;
    // libzip's consistency check refused these, which every other reader takes.
    QTest::newRow("bsdtar --format zip, zipcrypt: ./ and folder entries") << u"bsdtar"_s << true;
    // This row has no encryption at all, and unpacking must still succeed.
    QTest::newRow("bsdtar --format zip, not encrypted") << u"bsdtar plain"_s << false;
    QTest::newRow("zip -fz -r -P: Zip64 with folder entries") << u"zip64"_s << true;
}

void TestClassMainManager::foreignArchivesUnpack()
{
    QFETCH(QString, tool);
    QFETCH(bool, encrypted);
    Sandbox sandbox;
    const QString source = sandbox.path(u"lib"_s);
    const Tree files {
        {u"Certificate.INI"_s, "[Certificate]\r\n"},
        {u"TractionUnits/BR 101/BR101.eps"_s, postScript(5000)},
        {u"TractionUnits/BR 101/BR101.jpg"_s, randomBytes(70000, 6)},
        {u"Waggons/Großraum Ä/Wagen-ü.eps"_s, postScript(100)},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        Sandbox::writeFile(source + u'/' + it.key(), it.value());
    }
    const QString archive = sandbox.path(ArchiveName);
    // An empty folder makes these tools write a folder entry of its own.
    if (tool == u"zip64"_s || tool.startsWith(u"bsdtar"_s)) {
        QDir().mkpath(source + u"/AdvertisingGraphic/Leer"_s); // a folder entry of its own
    }
    if (tool == u"zip"_s) {
        // The tool gets the library as its third argument and "." as its input, so the entries get
        // relative names.
        QCOMPARE(runTool(u"zip"_s, {u"-q"_s, u"-r"_s, u"-P"_s, Password, archive, u"."_s}, source), 0);
    } else if (tool == u"zip64"_s) {
        QCOMPARE(runTool(u"zip"_s, {u"-q"_s, u"-fz"_s, u"-r"_s, u"-P"_s, Password, archive, u"."_s}, source), 0);
    } else if (tool == u"bsdtar"_s) {
        QCOMPARE(runTool(u"bsdtar"_s,
                         {u"--format"_s, u"zip"_s, u"--options"_s, u"zip:encryption=zipcrypt"_s, u"--passphrase"_s,
                          Password, u"-cf"_s, archive, u"."_s},
                         source),
                 0);
    } else if (tool == u"bsdtar plain"_s) {
        QCOMPARE(runTool(u"bsdtar"_s, {u"--format"_s, u"zip"_s, u"-cf"_s, archive, u"."_s}, source), 0);
    } else if (tool == u"7zz"_s) {
        QCOMPARE(
            runTool(u"7zz"_s, {u"a"_s, u"-tzip"_s, u"-mem=ZipCrypto"_s, u"-p"_s + Password, archive, u"."_s}, source),
            0);
    } else {
        // Names in the DOS code page without the UTF-8 flag ("\x81" is ü there), folders parted by "\".
        QVERIFY(writeZip(archive,
                         {{"Certificate.INI", files[u"Certificate.INI"_s]},
                          {"TractionUnits\\BR 101\\BR101.eps", files[u"TractionUnits/BR 101/BR101.eps"_s]},
                          {"TractionUnits\\BR 101\\BR101.jpg", files[u"TractionUnits/BR 101/BR101.jpg"_s], true},
                          {"Waggons\\Gro\xE1raum \x8E\\Wagen-\x81.eps", files[u"Waggons/Großraum Ä/Wagen-ü.eps"_s],
                           false, 0, ZIP_FL_ENC_CP437}},
                         "kelbimun"));
    }

    // Folder entries, whose names end in '/', are skipped; every file entry must have the row's
    // encryption.
    for (const ArchiveEntry& entry : entriesOf(archive)) {
        if (!entry.name.endsWith(u'/')) {
            QCOMPARE(entry.encryption, encrypted ? ZIP_EM_TRAD_PKWARE : ZIP_EM_NONE);
        }
    }

    // The archive must unpack to exactly the library's files, folder entries and separators
    // notwithstanding.
    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    QCOMPARE(filesOf(snapshot(sandbox.path(u"work/"_s + LibraryName))), files);
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::saveKeepsPermissions_data()
{
    QTest::addColumn<QString>("save");
    QTest::newRow("update with a changed file") << u"update"_s;
    QTest::newRow("packed anew over a damaged archive") << u"anew"_s;
    QTest::newRow("nothing changed, from another version's archive") << u"copy"_s;
    QTest::newRow("empty library") << u"empty"_s;
}

void TestClassMainManager::saveKeepsPermissions()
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
    // Each branch makes the coming save take another path: repack a change, pack anew over damage,
    // copy another archive, or write an empty archive.
    if (save == u"update"_s) {
        Sandbox::writeFile(library + u"/Certificate.INI"_s, "[Certificate]\r\nstate=0\r\n");
    } else if (save == u"anew"_s) {
        // A byte 10 bytes before the end is flipped, which lies in the end record.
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
    // The rights are set only after the first save, right before the save under test.
    QVERIFY(QFile::setPermissions(archive, groupReadable));
    const QByteArray before = Sandbox::readFile(archive);

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, basis));

    // Only the copy may leave the bytes unchanged; every other save must write a new archive.
    QVERIFY(Sandbox::readFile(archive) != before || save == u"copy"_s);
    // The archive must still carry exactly the rights it had before the save.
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

namespace {

// Gives the file or folder a last modification `hours` ago.
void age(const QString& path, int hours)
{
    // The time is the file clock's current value minus `hours`. The path goes through UTF-16 so
    // names that are not ASCII are kept.
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours);
    std::filesystem::last_write_time(std::filesystem::path(path.toStdU16String()), when);
}

} // namespace

void TestClassMainManager::leftoversOfKilledSaves()
{
    Sandbox sandbox;
    const QString backup = sandbox.path(u"backup/"_s);
    QDir().mkpath(backup);
    // Old enough to be no save's any more, and removed; the fresh one may still be written.
    const QStringList stale {ArchiveName + u".0a9f3c"_s, u"00000000000000000006.zip.ffffff"_s};
    const QStringList kept {
        ArchiveName,
        ArchiveName + u".d4e5f6"_s,
        ArchiveName + u".backup"_s,
        ArchiveName + u".0a9f3"_s,
        ArchiveName + u".0a9f3c7"_s,
        u"0000000000000000007.ZIP.0a9f3c"_s,
        u"Notizen.ZIP.0a9f3c"_s,
        u"00000000000000000007.INI.0a9f3c"_s,
    };
    for (const QString& name : stale + kept) {
        Sandbox::writeFile(backup + name, "leftover");
        // All are made two hours old except the fresh one.
        if (name != ArchiveName + u".d4e5f6"_s) {
            age(backup + name, 2);
        }
    }
    QDir().mkpath(backup + ArchiveName + u".abcdef"_s); // a folder of that name is not ours
    age(backup + ArchiveName + u".abcdef"_s, 2);
    // Leftovers that name their writer: another writer's go at once, young as they are; this run's stay.
    KzMain::getInstance()->SetWriterToken(u"0123abcd0123abcd0123abcd0123abcd"_s);
    const QStringList othersWriting {ArchiveName + u".deadbeef.0a9f3c"_s, ArchiveName + u".publish.deadbeef.0a9f3d"_s};
    const QStringList ownWriting {ArchiveName + u".0123abcd.0a9f3c"_s};
    for (const QString& name : othersWriting + ownWriting) {
        Sandbox::writeFile(backup + name, "leftover");
    }

    // A process that has ended, one that runs for sure, and this one.
    QProcess ended;
    // With -functions, this test binary lists its test functions and exits, so its process id is
    // known to be gone.
    ended.start(QCoreApplication::applicationFilePath(), {u"-functions"_s});
    QVERIFY(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished());
#ifdef Q_OS_WIN
    // Process 4 on Windows and 1 elsewhere are taken to be running throughout the test.
    const qint64 runningPid = 4; // the system
#else
    const qint64 runningPid = 1; // init
#endif
    const qint64 ownPid = QCoreApplication::applicationPid();
    const QString temp = QDir::tempPath() + u'/';
    // The first is not aged, yet must go because its process has ended; the other two go because
    // they are 48 hours old.
    const QStringList gone {
        u"zla-pack-%1-Ab12Cd"_s.arg(endedPid),
        u"zla-pack-%1-Ab12Ce"_s.arg(runningPid), // two days old: the number has passed to another process
        u"zla-pack-Ab12Cf"_s, // of a packer before process ids, two days old
    };
    // A running or this process's id, a young folder without an id, and an old name of another
    // form all stay.
    const QStringList stay {
        u"zla-pack-%1-Ab12Cg"_s.arg(runningPid),
        u"zla-pack-%1-Ab12Ch"_s.arg(ownPid),
        u"zla-pack-Ab12Ci"_s,
        u"zla-pack-Notizen"_s,
    };
    for (const QString& name : gone + stay) {
        Sandbox::writeFile(temp + name + u"/part0.zip"_s, "part");
    }
    age(temp + gone[1], 48);
    age(temp + gone[2], 48);
    age(temp + stay[3], 48);
    // A file with a scratch folder's name must stay even though its process has ended.
    Sandbox::writeFile(temp + u"zla-pack-%1-Ab12Cj"_s.arg(endedPid), "a file, not a scratch folder");

    // In the working folder: what killed unpacks left, an hour old, goes; the versions and look-alikes stay.
    const QString working = sandbox.path(u"work/"_s);
    const QStringList unpackGone {LibraryName + u".0a9f3c/Certificate.INI"_s, LibraryName + u".crccache.Ab12Cd"_s,
                                  LibraryName + u".deadbeef.0a9f3c/Certificate.INI"_s};
    const QStringList unpackStay {LibraryName + u"/Certificate.INI"_s, LibraryName + u".crccache"_s,
                                  LibraryName + u".d4e5f6/Certificate.INI"_s, // written a moment ago
                                  u"Notizen.0a9f3c/Text.txt"_s, LibraryName + u".0a9f3/Text.txt"_s};
    for (const QString& name : unpackGone + unpackStay) {
        Sandbox::writeFile(working + name, "leftover");
        // Ages are set on the top-level entry, file or folder. The fresh name and the other
        // writer's are left young.
        if (!name.contains(u".d4e5f6"_s) && !name.contains(u".deadbeef."_s)) {
            age(working + name.section(u'/', 0, 0), 2);
        }
    }

    // The call must succeed. The token is cleared right after, so later tests run without it.
    QVERIFY(KzMain::getInstance()->RemoveLeftovers(backup, working));
    KzMain::getInstance()->SetWriterToken(QString());

    QStringList expectedWorking;
    for (const QString& name : unpackStay) {
        expectedWorking.append(name.section(u'/', 0, 0));
    }
    // Sorted case-insensitively to match the order entryNames returns.
    expectedWorking.sort(Qt::CaseInsensitive);
    QCOMPARE(entryNames(working), expectedWorking);
    QStringList expectedBackup = kept + ownWriting;
    expectedBackup.append(ArchiveName + u".abcdef"_s);
    expectedBackup.sort(Qt::CaseInsensitive);
    QCOMPARE(entryNames(backup), expectedBackup);
    QStringList expectedTemp = stay;
    expectedTemp.sort(Qt::CaseInsensitive);
    QCOMPARE(scratchFolders(), expectedTemp);
    QVERIFY(QFileInfo::exists(temp + u"zla-pack-%1-Ab12Cj"_s.arg(endedPid)));
    QVERIFY(sandbox.errorLogPath().isEmpty());
    // The folders that stay lie in the temporary folder shared by all tests; they are removed so
    // that other tests' scratch-folder checks find none.
    for (const QString& name : stay) {
        QVERIFY(QDir(temp + name).removeRecursively());
    }
    QVERIFY(QFile::remove(temp + u"zla-pack-%1-Ab12Cj"_s.arg(endedPid)));
}

void TestClassMainManager::uncPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // "@" stands for the sandbox root and is replaced in both the input and the expected result.
    QTest::newRow("folder gets a separator") << u"@/lib"_s << u"@/lib/"_s;
    QTest::newRow("folder with separator") << u"@/lib/"_s << u"@/lib/"_s;
    QTest::newRow("file with extension") << u"@/backup/A.ZIP"_s << u"@/backup/A.ZIP"_s;
    QTest::newRow("dotted name counts as a file") << u"@/lib.d"_s << u"@/lib.d"_s;
    QTest::newRow("relative, against the current folder") << u"rel/x.txt"_s << u"@/rel/x.txt"_s;
    QTest::newRow("dots resolved") << u"@/lib/../backup"_s << u"@/backup/"_s;
}

void TestClassMainManager::uncPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    Sandbox sandbox;
    // The canonical path resolves links, so the root compares equal to what the call returns.
    const QString root = QFileInfo(sandbox.path()).canonicalFilePath();
    const QString current = QDir::currentPath();
    // Relative inputs resolve against the current folder, so it is set to the root for the call.
    QVERIFY(QDir::setCurrent(root));
    const QString result = KzMain::getInstance()->GetWithUNCPath(QString(path).replace(u"@"_s, root));
    // The old current folder is restored before comparing, so a failed comparison does not leave
    // the process inside the sandbox.
    QDir::setCurrent(current);
    QCOMPARE(result, QString(expected).replace(u"@"_s, root));
}

// A QCoreApplication without a GUI runs the tests; leftoversOfKilledSaves needs it for the
// application's path and process id.
QTEST_GUILESS_MAIN(TestClassMainManager)
#include "tst_ClassMainManager.moc"
