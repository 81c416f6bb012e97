#include "ArchiveTesting.h"
#include "archive/ClassMainManager.h"
#include "archive/engine/ArchiveHeaders.h"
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
#include <QScopeGuard>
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

// Faults on the way: failed reads and writes, damaged and hostile archives, what killed saves leave.
class TestArchiveFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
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
    void hugeNumbersAllocateNothing_data();
    void hugeNumbersAllocateNothing();
    void twoEndRecordsMustAgree_data();
    void twoEndRecordsMustAgree();
    void damagedBasisEntryIsPackedAnew_data();
    void damagedBasisEntryIsPackedAnew();
    void unusableArchiveIsPackedAnew_data();
    void unusableArchiveIsPackedAnew();
    void leftoversOfKilledSaves();

private:
    OwnTemporaryFolder temporaryFolder;
};

namespace {

// The archive with `comment` after its end record.
QByteArray withComment(QByteArray zip, const QByteArray& comment)
{
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    const auto length = qToLittleEndian(quint16(comment.size()));
    zip.replace(end + 20, 2, QByteArray(reinterpret_cast<const char*>(&length), 2));
    return zip.left(end + 22) + comment;
}

QByteArray le(quint64 value, int bytes)
{
    const auto little = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&little), bytes);
}

// An end record with a directory of `size` bytes at `offset`; 0xffffffff in both sends the reader to a Zip64 one.
QByteArray endRecord(quint32 size, quint32 offset)
{
    return "PK\x05\x06" + le(0, 4) + le(1, 2) + le(1, 2) + le(size, 4) + le(offset, 4) + le(0, 2);
}

// Two files, one of them worth deflating.
Tree smallLibrary()
{
    return {{u"Certificate.INI"_s, "[Certificate]\r\n"}, {u"Waggons/Bpmz.eps"_s, postScript(300)}};
}

// The files written into the library folder and packed as the version's archive of the backup folder; empty when
// the pack failed.
QString packed(const Sandbox& sandbox, const QString& library, const Tree& files)
{
    writeTree(library, files);
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    return KzMain::getInstance()->CreateArchive(archive, library) ? archive : QString();
}

// An archive of the items under a wrong password that passes the traditional encryption's one check byte, or under
// one that does not; about one wrong password in 256 passes. False when no such archive could be written.
bool underWrongPassword(const QString& archive, const QList<Item>& items, bool passingCheck)
{
    for (int attempt = 0; attempt < 5000; ++attempt) {
        const QByteArray password = "falsch" + QByteArray::number(attempt);
        if (!writeZip(archive, items, password.constData())) {
            return false;
        }
        if (passesPasswordCheck(archive) == passingCheck) {
            return true;
        }
    }
    return false;
}

// The pack of the source folder onto the version's archive, under a fault; true when it made the archive.
using FailingPack = std::function<bool(const Sandbox&, const QString& archive, const QString& source)>;

// The two pictures of the failing packs, which do not deflate: each core's part stays below the disk limit, the whole
// archive does not.
constexpr qsizetype PictureSize = 1 << 20;

// What the read of a folder meets as the folder is listed; 0 for nothing, else a system error.
using FolderFault = std::function<int(const QString& folder)>;

// Writes the archive that is to fail its unpack, from the library folder of a picture and a text.
using ArchiveToUnpack = std::function<void(const QString& archive, const QString& library)>;

void packedWhole(const QString& archive, const QString& library)
{
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
}

void truncated(const QString& archive, const QString& library)
{
    packedWhole(archive, library);
    QVERIFY(QFile::resize(archive, QFileInfo(archive).size() / 2));
}

void notAnArchive(const QString& archive, const QString&)
{
    Sandbox::writeFile(archive, randomBytes(5000, 5));
}

// One big entry of the library's file, so that the middle of the archive is its data, with a byte damaged there.
ArchiveToUnpack corruptSingleEntry(const QString& file, int method)
{
    return [file, method](const QString& archive, const QString& library) {
        const QString single = QFileInfo(library).path() + u"/single"_s;
        Sandbox::writeFile(single + u"/Bild"_s, Sandbox::readFile(library + u'/' + file));
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, single, archive));
        QCOMPARE(entriesOf(archive).first().method, method);
        flipByteAt(archive, QFileInfo(archive).size() / 2);
    };
}

ArchiveToUnpack wrongPassword(bool passingCheck)
{
    return [passingCheck](const QString& archive, const QString&) {
        QVERIFY(underWrongPassword(archive, {{"BR101.jpg", randomBytes(20000, 7), true}}, passingCheck));
    };
}

// What the archive's bytes claim, far beyond what they hold.
using Lie = std::function<void(QByteArray& zip)>;
enum class Operation { Unpack, Pack };
// Refused as no archive of ours, refused otherwise, or done as if the lie were not there.
enum class Outcome { Done, Unreadable, Refused };

// Readers that look for the last end record find this one; libzip finds the real one before it.
void commentClaiming4GB(QByteArray& zip)
{
    zip = withComment(zip, endRecord(0xfffffffeu, 0));
}

void commentClaiming1TB(QByteArray& zip)
{
    const qint64 zip64End = zip.lastIndexOf("PK\x05\x06") + 22;
    const QByteArray record = "PK\x06\x06" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(1, 8)
        + le(1, 8) + le(quint64(1) << 40, 8) + le(0, 8);
    const QByteArray locator = "PK\x06\x07" + le(0, 4) + le(quint64(zip64End), 8) + le(1, 4);
    zip = withComment(zip, record + locator + endRecord(0xffffffffu, 0xffffffffu));
}

void endClaiming4GB(QByteArray& zip)
{
    zip.replace(zip.lastIndexOf("PK\x05\x06") + 12, 4, le(0xfffffffeu, 4));
}

// The central header's sizes of the first entry.
void entryClaiming4GB(QByteArray& zip)
{
    zip.replace(zip.indexOf("PK\x01\x02") + 20, 8, le(0xfffffffeu, 4) + le(0xfffffffeu, 4));
}

// Writes the archive that the save finds, of the library's files or of these items.
using UnusableArchive = std::function<void(const QString& archive, const QString& library, const QList<Item>& items)>;

void damagedDirectory(const QString& archive, const QString& library, const QList<Item>&)
{
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    QByteArray bytes = Sandbox::readFile(archive);
    const qsizetype central = bytes.lastIndexOf("PK\x01\x02");
    bytes.replace(central, 4, "XXXX");
    Sandbox::writeFile(archive, bytes);
}

UnusableArchive writtenWith(const char* password)
{
    return [password](const QString& archive, const QString&, const QList<Item>& items) {
        QVERIFY(writeZip(archive, items, password));
    };
}

} // namespace

Q_DECLARE_METATYPE(FailingPack)
Q_DECLARE_METATYPE(FolderFault)
Q_DECLARE_METATYPE(ArchiveToUnpack)
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Lie)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(UnusableArchive)

void TestArchiveFaults::initTestCase()
{
    QVERIFY(temporaryFolder.take());
}

void TestArchiveFaults::failedPackKeepsPreviousArchive_data()
{
    QTest::addColumn<FailingPack>("pack");
    // The fault is a full disk, which not every platform can make.
    QTest::addColumn<bool>("diskFull");
    // An update: the previous archive is of the same folder, and one file changed since.
    QTest::addColumn<bool>("update");
    // What the log says; "@" stands for the sandbox.
    QTest::addColumn<QString>("message");
    const FailingPack unreadable = [](const Sandbox&, const QString& archive, const QString& source) {
        const Faults::ReadFault fault(source + u"/Waggons/Bpmz/Bpmz.eps"_s, 100000);
        return KzMain::getInstance()->CreateArchive(archive, source, archive);
    };
    const FailingPack fullDisk = [](const Sandbox&, const QString& archive, const QString& source) {
        const Faults::DiskLimit limit(PictureSize * 3 / 2);
        return KzMain::getInstance()->CreateArchive(archive, source, archive);
    };
    const FailingPack noSource = [](const Sandbox& sandbox, const QString& archive, const QString&) {
        return KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"gone"_s), archive);
    };
    const QString unreadableMessage = u"Datei konnte nicht gelesen werden [@lib/Waggons/Bpmz/Bpmz.eps]"_s;
    // The archive outgrows the limit; on a single core its one part does so first.
    const QString fullDiskMessage
        = u"Schreibfehler: Die Dateigröße überschreitet die zulässige Grenze und kann nicht gespeichert werden."_s;
    QTest::newRow("source file unreadable part-way") << unreadable << false << false << unreadableMessage;
    QTest::newRow("disk full while writing") << fullDisk << true << false << fullDiskMessage;
    QTest::newRow("source folder missing")
        << noSource << false << false << u"Verzeichnis ist nicht vorhanden [@gone/]"_s;
    QTest::newRow("update: changed file unreadable while compared") << unreadable << false << true << unreadableMessage;
    QTest::newRow("update: disk full while copying the kept entries") << fullDisk << true << true << fullDiskMessage;
}

void TestArchiveFaults::failedPackKeepsPreviousArchive()
{
    QFETCH(FailingPack, pack);
    QFETCH(bool, diskFull);
    QFETCH(bool, update);
    QFETCH(QString, message);
    if (diskFull && !Faults::DiskLimit::Supported) {
        QSKIP("This platform cannot limit the size of the files a process writes");
    }
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    const QString source = sandbox.path(u"lib"_s);
    Sandbox::writeFile(source + u"/TractionUnits/BR 101/BR101.jpg"_s, randomBytes(PictureSize, 2));
    Sandbox::writeFile(source + u"/Waggons/Bpmz/Bpmz.jpg"_s, randomBytes(PictureSize, 3));
    Sandbox::writeFile(source + u"/Waggons/Bpmz/Bpmz.eps"_s, postScript(20000));
    Sandbox::writeFile(sandbox.path(u"old/Certificate.INI"_s), "alt");
    QDir().mkpath(sandbox.path(u"backup"_s));
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, update ? source : sandbox.path(u"old"_s), archive));
    const QByteArray previous = Sandbox::readFile(archive);
    if (update) {
        QByteArray changed = Sandbox::readFile(source + u"/Waggons/Bpmz/Bpmz.eps"_s);
        changed[10] = 'X';
        Sandbox::writeFile(source + u"/Waggons/Bpmz/Bpmz.eps"_s, changed);
    }

    const bool created = pack(sandbox, archive, source);

    QVERIFY(!created);
    QCOMPARE(Sandbox::readFile(archive), previous);
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    QCOMPARE(scratchFolders(), QStringList());
    QVERIFY2(kzMainLogged(sandbox, "CreateArchive", message.replace(u"@"_s, sandbox.path())),
             sandbox.errorLogBytes().constData());
}

void TestArchiveFaults::folderReadThatFailsFailsTheSave_data()
{
    // The folder below the library whose read fails, and how: replaced by a file as it is read, or failing its read
    // part-way with a system error, as a network share does.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<FolderFault>("fault");
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("reason");
    const FolderFault ioError = [](const QString&) { return EIO; };
    const FolderFault replacedByFile = [](const QString& folder) {
        QDir(folder).removeRecursively();
        Sandbox::writeFile(folder, "jetzt eine Datei");
        return 0;
    };
    QTest::newRow("library folder, read fails part-way")
        << QString() << ioError << true << u"Die Anforderung konnte wegen eines E/A-Gerätefehlers nicht ausgeführt"_s;
    QTest::newRow("category folder, read fails part-way")
        << u"/Waggons/Bpmz"_s << ioError << true
        << u"Die Anforderung konnte wegen eines E/A-Gerätefehlers nicht ausgeführt"_s;
    QTest::newRow("category folder replaced by a file as it is read")
        << u"/Waggons/Bpmz"_s << replacedByFile << true << QString();
    QTest::newRow("first save of a version, read fails part-way")
        << u"/TractionUnits"_s << ioError << false
        << u"Die Anforderung konnte wegen eines E/A-Gerätefehlers nicht ausgeführt"_s;
}

// A listing that fails part-way gives fewer files; packed, the archive would lose the others without a word.
void TestArchiveFaults::folderReadThatFailsFailsTheSave()
{
    QFETCH(QString, folder);
    QFETCH(FolderFault, fault);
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
    Sandbox::writeFile(source + u"/Waggons/Bpmz/neu.eps"_s, "neu");
    const QString failing = source + folder;
    FileSystem::Testing::setBeforeRead(
        [&](const QString& read) { return QDir::cleanPath(read) == QDir::cleanPath(failing) ? fault(failing) : 0; });
    const bool created = KzMain::getInstance()->CreateArchive(target, source, archive);
    FileSystem::Testing::setBeforeRead({});

    QVERIFY(!created);
    QCOMPARE(Sandbox::readFile(archive), previous);
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    const QString message = u"Verzeichnis konnte nicht gelesen werden [%1] %2"_s.arg(failing, reason);
    QVERIFY2(kzMainLogged(sandbox, "CreateArchive", message), sandbox.errorLogBytes().constData());
}

void TestArchiveFaults::namesTheUnpackerRefusesAreNotPacked_data()
{
    // Names of files beside "Certificate.INI", as a case-sensitive file system takes them.
    QTest::addColumn<QByteArrayList>("names");
    // What the message says of the first file refused.
    QTest::addColumn<QString>("named");
    const QString windows = u"%1 (Unter Windows nicht zulässiges Zeichen im Namen)"_s;
    QTest::newRow("two names differing in case only")
        << QByteArrayList {"Waggons/a.eps", "Waggons/A.eps"}
        << u"Waggons/a.eps (Gleicher Name wie „Waggons/A.eps“ ohne Rücksicht auf Groß-/Kleinschreibung)"_s;
    QTest::newRow("folders differing in case only")
        << QByteArrayList {"Waggons/IC/a.eps", "waggons/IC/b.eps"} << u"Gleicher Name wie"_s;
    for (const char* name : {"Waggons/a:b.eps", "Waggons/a?b.eps", "Waggons/a*b.eps", "Waggons/a<b.eps",
                             "Waggons/a\"b.eps", "Waggons/a|b.eps"}) {
        QTest::newRow(name) << QByteArrayList {name} << windows.arg(QString::fromLatin1(name));
    }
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
void TestArchiveFaults::namesTheUnpackerRefusesAreNotPacked()
{
#ifndef Q_OS_UNIX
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
    // Qt cannot remove a name that is no UTF-8: the sandbox would stay behind in the temporary folder.
    const auto removeNames
        = qScopeGuard([&source] { std::filesystem::remove_all(QFile::encodeName(source).toStdString()); });
    for (const QByteArray& name : names) {
        // The bytes as they are: a name that is no UTF-8 has no QString.
        const std::filesystem::path path(QFile::encodeName(source).toStdString() + '/' + name.toStdString());
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "Inhalt";
    }

    QVERIFY(!KzMain::getInstance()->CreateArchive(archive, source, archive));

    QCOMPARE(Sandbox::readFile(archive), previous);
    const QByteArray log = sandbox.errorLogBytes();
    QVERIFY2(log.contains("Method:@KzMain::CreateArchive\r\n") && log.contains(AnsiText::encode(named)),
             log.constData());
#endif
}

void TestArchiveFaults::failedUnpackKeepsPreviousFolder_data()
{
    QTest::addColumn<ArchiveToUnpack>("write");
    // The unpack meets a full disk, which not every platform can make.
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QString>("message");
    QTest::newRow("truncated archive") << ArchiveToUnpack(truncated) << false
                                       << u"Archiv ist nicht lesbar: es ist abgeschnitten"_s;
    QTest::newRow("not an archive") << ArchiveToUnpack(notAnArchive) << false << u"Die Datei ist kein ZIP-Archiv"_s;
    QTest::newRow("corrupt byte in stored data") << corruptSingleEntry(u"TractionUnits/BR101.jpg"_s, ZIP_CM_STORE)
                                                 << false << u"Prüfsummenfehler: der Inhalt ist beschädigt"_s;
    QTest::newRow("corrupt byte in deflated data")
        << corruptSingleEntry(u"TractionUnits/BR101.eps"_s, ZIP_CM_DEFLATE) << false << QString();
    QTest::newRow("wrong password") << wrongPassword(false) << false << u"Falsches Kennwort"_s;
    QTest::newRow("wrong password passing the check byte")
        << wrongPassword(true) << false << u"Prüfsummenfehler: der Inhalt ist beschädigt"_s;
    // The system's reason comes with it, as Windows words it.
    QTest::newRow("disk full") << ArchiveToUnpack(packedWhole) << true << u"Datei konnte nicht geschrieben werden"_s;
}

void TestArchiveFaults::failedUnpackKeepsPreviousFolder()
{
    QFETCH(ArchiveToUnpack, write);
    QFETCH(bool, diskFull);
    QFETCH(QString, message);
    if (diskFull && !Faults::DiskLimit::Supported) {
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

    write(archive, sandbox.path(u"lib"_s));
    bool extracted = true;
    if (diskFull) {
        const Faults::DiskLimit limit(picture.size() / 2);
        extracted = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));
    } else {
        extracted = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));
    }

    QVERIFY(!extracted);
    QCOMPARE(snapshot(sandbox.path(u"work"_s)), before);
    const QByteArray log = sandbox.errorLogBytes();
    QVERIFY2(log.contains("Method:@KzMain::ExtractArchive\r\n"), log.constData());
    QVERIFY2(log.contains("_Message:@" + AnsiText::encode(message)), log.constData());
    QVERIFY2(log.contains(AnsiText::encode(diskFull ? sandbox.path(u"work/"_s) : archive)), log.constData());
    if (diskFull) {
        QVERIFY2(log.contains(AnsiText::encode(u"] Die Dateigröße überschreitet die zulässige Grenze"_s)),
                 log.constData());
    }
}

void TestArchiveFaults::hostileArchiveWritesNothing_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<zip_uint32_t>("unixMode");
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

void TestArchiveFaults::hostileArchiveWritesNothing()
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
    const Tree before = snapshot(sandbox.path());

    QVERIFY(!KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    Tree after = snapshot(sandbox.path());
    after.remove(QFileInfo(sandbox.errorLogPath()).fileName().prepend(u"program/"_s));
    QCOMPARE(after, before);
    QVERIFY(kzMainLogged(sandbox, "ExtractArchive", u"Archiv enthält ungültige Pfade [%1]"_s.arg(archive)));
}

void TestArchiveFaults::overlappingEntriesAreRefused_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("intoDirectory");
    QTest::addColumn<QString>("reason");
    QTest::newRow("twenty records on one entry") << 20 << false << u"Archiv enthält Einträge, die sich überlappen"_s;
    QTest::newRow("an entry inside the central directory")
        << 2 << true << u"Archiv enthält einen Eintrag, der im zentralen Verzeichnis liegt"_s;
}

// unzip refuses such archives as well: a few megabytes would unpack to terabytes.
void TestArchiveFaults::overlappingEntriesAreRefused()
{
    QFETCH(int, records);
    QFETCH(bool, intoDirectory);
    QFETCH(QString, reason);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    Sandbox::writeFile(archive, overlappingZip(records, 256 * 1024, intoDirectory));
    const Tree before = snapshot(sandbox.path());

    QVERIFY(!KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    Tree after = snapshot(sandbox.path());
    after.remove(QFileInfo(sandbox.errorLogPath()).fileName().prepend(u"program/"_s));
    QCOMPARE(after, before);
    QVERIFY2(kzMainLogged(sandbox, "ExtractArchive", u"%1 [%2] [Waggons/x"_s.arg(reason, archive)),
             sandbox.errorLogBytes().constData());
}

void TestArchiveFaults::hugeNumbersAllocateNothing_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<Lie>("lie");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("unpack: an end record in the comment claims a 4 GB directory")
        << Operation::Unpack << Lie(commentClaiming4GB) << Outcome::Unreadable;
    QTest::newRow("unpack: a Zip64 end record in the comment claims a 1 TB directory")
        << Operation::Unpack << Lie(commentClaiming1TB) << Outcome::Unreadable;
    QTest::newRow("unpack: the end record claims a 4 GB directory")
        << Operation::Unpack << Lie(endClaiming4GB) << Outcome::Refused;
    QTest::newRow("unpack: an entry claims 4 GB of data")
        << Operation::Unpack << Lie(entryClaiming4GB) << Outcome::Refused;
    QTest::newRow("pack onto a basis whose comment claims a 4 GB directory")
        << Operation::Pack << Lie(commentClaiming4GB) << Outcome::Done;
    QTest::newRow("pack onto a basis whose comment claims a 1 TB directory")
        << Operation::Pack << Lie(commentClaiming1TB) << Outcome::Done;
}

void TestArchiveFaults::hugeNumbersAllocateNothing()
{
    QFETCH(Operation, operation);
    QFETCH(Lie, lie);
    QFETCH(Outcome, outcome);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    const Tree files = smallLibrary();
    const QString archive = packed(sandbox, library, files);
    QVERIFY(!archive.isEmpty());
    QByteArray zip = Sandbox::readFile(archive);
    lie(zip);
    Sandbox::writeFile(archive, zip);
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Certificate.INI"_s), "alt");
    const Tree before = snapshot(sandbox.path(u"work"_s));

    bool done = false;
    {
        // Far less than the lie, far more than the truth.
        const Faults::MemoryLimit limit(qint64(512) << 20);
        done = operation == Operation::Unpack ? KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s))
                                              : KzMain::getInstance()->CreateArchive(archive, library, archive);
    }

    if (outcome == Outcome::Done) {
        QVERIFY2(done, sandbox.errorLogBytes().constData());
        const QString folder = operation == Operation::Unpack ? sandbox.path(u"work/"_s + LibraryName) : QString();
        QCOMPARE(operation == Operation::Unpack ? filesOf(snapshot(folder))
                                                : unzipped(archive, sandbox.path(u"unzip"_s)),
                 files);
        return;
    }
    QVERIFY(!done);
    QCOMPARE(snapshot(sandbox.path(u"work"_s)), before);
    if (outcome == Outcome::Unreadable) {
        QVERIFY2(kzMainLogged(sandbox, "ExtractArchive", u"Archiv ist nicht lesbar [%1]"_s.arg(archive)),
                 sandbox.errorLogBytes().constData());
    } else {
        QVERIFY2(sandbox.errorLogBytes().contains(AnsiText::encode(archive)), sandbox.errorLogBytes().constData());
    }
}

void TestArchiveFaults::damagedBasisEntryIsPackedAnew_data()
{
    // The entry with a flipped byte in the middle of its stored data, whether its archive recorded the checksum of
    // each record (as older saves did not), and whether another file changed since or nothing did.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("otherChanged");
    // The damage is the entry's method in its central header instead.
    QTest::addColumn<bool>("central");
    const QString deflated = u"TractionUnits/BR 101/BR101.eps"_s;
    const QString stored = u"TractionUnits/BR 101/BR101.jpg"_s;
    const QString small = u"Vitrines/Vitrines.INI"_s;
    QTest::newRow("deflated entry") << deflated << true << true << false;
    QTest::newRow("stored entry") << stored << true << true << false;
    QTest::newRow("small entry") << small << true << true << false;
    QTest::newRow("deflated entry, nothing else changed") << deflated << true << false << false;
    QTest::newRow("stored entry, nothing else changed") << stored << true << false << false;
    QTest::newRow("deflated entry, no checksums recorded") << deflated << false << true << false;
    QTest::newRow("small entry, no checksums recorded") << small << false << true << false;
    QTest::newRow("stored entry, no checksums recorded, nothing else changed") << stored << false << false << false;
    // Damage the record's checksum cannot see: the central header, whose values a copy takes over.
    QTest::newRow("deflated entry, its method changed in the central directory") << deflated << true << true << true;
}

// A kept entry is copied only once it is proven intact; a damaged one is packed anew from its file, and the save
// says nothing: the damage goes no further than the archive it was found in.
void TestArchiveFaults::damagedBasisEntryIsPackedAnew()
{
    QFETCH(QString, entry);
    QFETCH(bool, recorded);
    QFETCH(bool, otherChanged);
    QFETCH(bool, central);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    Tree files = writeLibrary(library);
    files[u"TractionUnits/BR 101/BR101.jpg"_s] = randomBytes(200000, 9);
    files[u"Vitrines/Vitrines.INI"_s] = "[Alt]\r\nwidth=1\r\n";
    writeTree(library, files);
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    if (!recorded) {
        // Each record's checksum field in a version no reader knows: as good as none.
        QByteArray bytes = Sandbox::readFile(archive);
        QCOMPARE(bytes.count(QByteArray("\x4C\x5A\x05\x00\x01", 5)), qsizetype(files.size()));
        bytes.replace(QByteArray("\x4C\x5A\x05\x00\x01", 5), QByteArray("\x4C\x5A\x05\x00\x02", 5));
        Sandbox::writeFile(archive, bytes);
    }
    const QMap<QString, RawEntry> before = rawEntries(archive);
    {
        RawArchiveFile raw(archive);
        for (const ArchiveHeaders::Header& header : ArchiveHeaders::central(raw)) {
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
        QVERIFY(rawEntries(archive)[entry].data != before[entry].data);
    }
    const QString other = u"Waggons/leer.eps"_s;
    if (otherChanged) {
        files[other] = "jetzt mit Inhalt";
        Sandbox::writeFile(library + u'/' + other, files[other]);
    }

    QVERIFY2(KzMain::getInstance()->CreateArchive(archive, library, archive), sandbox.errorLogBytes().constData());

    QVERIFY2(sandbox.errorLogPath().isEmpty(), sandbox.errorLogBytes().constData());
    const QMap<QString, RawEntry> after = rawEntries(archive);
    // Kept where intact: another entry's bytes as they were.
    const QString intact
        = entry == u"Vitrines/Vitrines.INI"_s ? u"TractionUnits/BR 101/BR101.eps"_s : u"Vitrines/Vitrines.INI"_s;
    QCOMPARE(after[intact].data, before[intact].data);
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
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    QCOMPARE(Sandbox::readFile(archive), saved);
}

void TestArchiveFaults::unusableArchiveIsPackedAnew_data()
{
    QTest::addColumn<UnusableArchive>("write");
    QTest::newRow("damaged central directory") << UnusableArchive(damagedDirectory);
    QTest::newRow("not an archive") << UnusableArchive {[](const QString& archive, const QString&, const QList<Item>&) {
        Sandbox::writeFile(archive, randomBytes(5000, 9));
    }};
    QTest::newRow("another password") << writtenWith("falsch");
    QTest::newRow("another password passing the check byte")
        << UnusableArchive {[](const QString& archive, const QString&, const QList<Item>& items) {
               QVERIFY(underWrongPassword(archive, {items.first()}, true));
           }};
    QTest::newRow("not encrypted") << writtenWith(nullptr);
    QTest::newRow("data descriptors, as libzip encrypts") << writtenWith("kelbimun");
}

void TestArchiveFaults::unusableArchiveIsPackedAnew()
{
    QFETCH(UnusableArchive, write);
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
    write(archive, library, items);

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));

    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), files);
    const QMap<QString, RawEntry> raw = rawEntries(archive);
    QCOMPARE(raw.keys(), files.keys());
    for (const RawEntry& entry : raw) {
        QCOMPARE(entry.flags & (EncryptedFlag | DataDescriptorFlag), EncryptedFlag);
    }
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestArchiveFaults::leftoversOfKilledSaves()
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
        if (name != ArchiveName + u".d4e5f6"_s) {
            Sandbox::age(backup + name, 2);
        }
    }
    QDir().mkpath(backup + ArchiveName + u".abcdef"_s); // a folder of that name is not ours
    Sandbox::age(backup + ArchiveName + u".abcdef"_s, 2);
    // Leftovers that name their writer: another writer's go at once, young as they are; this run's stay.
    KzMain::getInstance()->SetWriterToken(u"0123abcd0123abcd0123abcd0123abcd"_s);
    const QStringList othersWriting {ArchiveName + u".deadbeef.0a9f3c"_s, ArchiveName + u".publish.deadbeef.0a9f3d"_s};
    const QStringList ownWriting {ArchiveName + u".0123abcd.0a9f3c"_s};
    for (const QString& name : othersWriting + ownWriting) {
        Sandbox::writeFile(backup + name, "leftover");
    }

    // A process that has ended, one that runs for sure, and this one.
    QProcess ended;
    ended.start(QCoreApplication::applicationFilePath(), {u"-functions"_s});
    QVERIFY(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished());
    // One of its own rather than the system's: Wine has no process 4, which is Windows' System.
    QProcess running;
    running.start(QStringLiteral(ZLA_SLEEPER), {});
    QVERIFY(running.waitForStarted());
    const auto ending = qScopeGuard([&running] {
        running.kill();
        running.waitForFinished();
    });
    const qint64 runningPid = running.processId();
    const qint64 ownPid = QCoreApplication::applicationPid();
    const QString temp = QDir::tempPath() + u'/';
    const QStringList gone {
        u"zla-pack-%1-Ab12Cd"_s.arg(endedPid),
        u"zla-pack-%1-Ab12Ce"_s.arg(runningPid), // two days old: the number has passed to another process
        u"zla-pack-Ab12Cf"_s, // of a packer before process ids, two days old
    };
    const QStringList stay {
        u"zla-pack-%1-Ab12Cg"_s.arg(runningPid),
        u"zla-pack-%1-Ab12Ch"_s.arg(ownPid),
        u"zla-pack-Ab12Ci"_s,
        u"zla-pack-Notizen"_s,
    };
    for (const QString& name : gone + stay) {
        Sandbox::writeFile(temp + name + u"/part0.zip"_s, "part");
    }
    Sandbox::age(temp + gone[1], 48);
    Sandbox::age(temp + gone[2], 48);
    Sandbox::age(temp + stay[3], 48);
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
        if (!name.contains(u".d4e5f6"_s) && !name.contains(u".deadbeef."_s)) {
            Sandbox::age(working + name.section(u'/', 0, 0), 2);
        }
    }

    QVERIFY(KzMain::getInstance()->RemoveLeftovers(backup, working));
    KzMain::getInstance()->SetWriterToken(QString());

    QStringList expectedWorking;
    for (const QString& name : unpackStay) {
        expectedWorking.append(name.section(u'/', 0, 0));
    }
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
    for (const QString& name : stay) {
        QVERIFY(QDir(temp + name).removeRecursively());
    }
    QVERIFY(QFile::remove(temp + u"zla-pack-%1-Ab12Cj"_s.arg(endedPid)));
}

void TestArchiveFaults::twoEndRecordsMustAgree_data()
{
    QTest::addColumn<qint64>("countOff"); // how far the Zip64 end record's entry count is from the plain one's
    QTest::addColumn<qint64>("offsetOff");
    QTest::newRow("both name the same directory") << qint64(0) << qint64(0);
    QTest::newRow("the Zip64 record counts one entry more") << qint64(1) << qint64(0);
    QTest::newRow("the Zip64 record names another directory") << qint64(0) << qint64(-46);
}

// A Zip64 locator before the plain end record sends libzip to the directory its Zip64 end record names. Where the
// two records disagree, two readers would see two archives: the unpack and the check refuse it, and no byte is
// written; where they agree, it is an archive like any other.
void TestArchiveFaults::twoEndRecordsMustAgree()
{
    QFETCH(qint64, countOff);
    QFETCH(qint64, offsetOff);
    Sandbox sandbox;
    const Tree files = smallLibrary();
    const QString archive = packed(sandbox, sandbox.path(u"lib"_s), files);
    QVERIFY(!archive.isEmpty());
    QByteArray zip = Sandbox::readFile(archive);
    // The plain end record's entry count, directory size and offset, which the Zip64 one repeats or contradicts.
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    const quint64 count = qFromLittleEndian<quint16>(zip.constData() + end + 10);
    const quint64 size = qFromLittleEndian<quint32>(zip.constData() + end + 12);
    const quint64 offset = qFromLittleEndian<quint32>(zip.constData() + end + 16);
    const QByteArray record = "PK\x06\x06" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4)
        + le(count + quint64(countOff), 8) + le(count + quint64(countOff), 8) + le(size, 8)
        + le(offset + quint64(offsetOff), 8);
    const QByteArray locator = "PK\x06\x07" + le(0, 4) + le(quint64(end), 8) + le(1, 4);
    zip.insert(end, record + locator);
    Sandbox::writeFile(archive, zip);

    const bool agree = countOff == 0 && offsetOff == 0;
    QCOMPARE(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)), agree);
    QCOMPARE(filesOf(snapshot(sandbox.path(u"work/"_s + LibraryName))), agree ? files : Tree());
    const QList<ArchiveFinding> findings = KzMain::getInstance()->CheckArchives({archive});
    QCOMPARE(findings.size(), 1);
    QVERIFY2(findings.first().sound() == agree, qPrintable(findings.first().text()));
    if (!agree) {
        QVERIFY2(findings.first().failure.contains(u"zwei Enddatensätze"_s), qPrintable(findings.first().text()));
    }
}

QTEST_GUILESS_MAIN(TestArchiveFaults)
#include "tst_ArchiveFaults.moc"
