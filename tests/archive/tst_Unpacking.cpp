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

// Unpacking an archive into its folder: whole or not at all, names Windows cannot take, other tools' archives.
class TestUnpacking : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void unpackReplacesFolderCompletely();
    void missingArchiveTouchesNothing();
    void extractionFolderNotCreatable();
    void namesWindowsCannotTake_data();
    void namesWindowsCannotTake();
    void foreignArchivesUnpack_data();
    void foreignArchivesUnpack();

private:
    OwnTemporaryFolder temporaryFolder;
};

namespace {

// Packs the files of the source folder into the archive as another program does.
using ForeignPack = std::function<void(const QString& archive, const QString& source, const Tree& files)>;

// The tool of the machine, run in the source folder with these arguments, then the archive and ".".
ForeignPack byTool(const QString& tool, const QStringList& arguments)
{
    return [tool, arguments](const QString& archive, const QString& source, const Tree&) {
        QCOMPARE(HostTools::run(tool, arguments + QStringList {archive, u"."_s}, source), 0);
    };
}

// As a Windows tool writes it: names in the DOS code page without the UTF-8 flag ("\x81" is ü there), folders parted
// by "\".
void windowsTool(const QString& archive, const QString&, const Tree& files)
{
    QVERIFY(writeZip(archive,
                     {{"Certificate.INI", files[u"Certificate.INI"_s]},
                      {"TractionUnits\\BR 101\\BR101.eps", files[u"TractionUnits/BR 101/BR101.eps"_s]},
                      {"TractionUnits\\BR 101\\BR101.jpg", files[u"TractionUnits/BR 101/BR101.jpg"_s], true},
                      {"Waggons\\Gro\xE1raum \x8E\\Wagen-\x81.eps", files[u"Waggons/Großraum Ä/Wagen-ü.eps"_s], false,
                       0, ZIP_FL_ENC_CP437}},
                     "kelbimun"));
}

} // namespace

Q_DECLARE_METATYPE(ForeignPack)

void TestUnpacking::initTestCase()
{
    QVERIFY(temporaryFolder.take());
}

void TestUnpacking::unpackReplacesFolderCompletely()
{
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"lib/Certificate.INI"_s), "neu");
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));
    const QString folder = sandbox.path(u"work/"_s + LibraryName);
    Sandbox::writeFile(folder + u"/Certificate.INI"_s, "alt und länger");
    Sandbox::writeFile(folder + u"/Waggons/nur-alt.eps"_s, "alt");

    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work/"_s)));

    QCOMPARE(snapshot(folder), (Tree {{u"Certificate.INI"_s, "neu"}}));
    // Beside the folder only the record of the archive it holds.
    QCOMPARE(entryNames(sandbox.path(u"work"_s)), (QStringList {LibraryName, LibraryName + u".base"_s}));
}

void TestUnpacking::missingArchiveTouchesNothing()
{
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Certificate.INI"_s), "bleibt");
    const Tree before = snapshot(sandbox.path(u"work"_s));
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);

    QVERIFY(!KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    QCOMPARE(snapshot(sandbox.path(u"work"_s)), before);
    QVERIFY(kzMainLogged(sandbox, "ExtractArchive", u"Archive nicht vorhanden [%1]"_s.arg(archive)));
}

void TestUnpacking::extractionFolderNotCreatable()
{
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"lib/Certificate.INI"_s), "x");
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));
    Sandbox::writeFile(sandbox.path(u"blocker"_s), "a file, not a folder");
    const QString target = sandbox.path(u"blocker/work/"_s);

    QVERIFY(!KzMain::getInstance()->ExtractArchive(archive, target));

    QVERIFY(kzMainLogged(sandbox, "ExtractArchive",
                         u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(target + LibraryName)));
    QCOMPARE(Sandbox::readFile(sandbox.path(u"blocker"_s)), QByteArray("a file, not a folder"));
}

void TestUnpacking::namesWindowsCannotTake_data()
{
    // The archive holds these entries, stored, and "Certificate.INI" first; flags and extra field for the last.
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<quint16>("flags");
    QTest::addColumn<QByteArray>("unicodePath");
    // What follows "Archiv enthält ungültige Pfade [<archive>] ", or empty when the archive unpacks.
    QTest::addColumn<QString>("refusal");
    const quint16 utf8 = Utf8Flag;
    const QString control = u"Steuerzeichen im Namen [%1]"_s;
    const QString notUtf8 = u"Kein gültiges UTF-8 [%1]"_s;
    const QString windows = u"Unter Windows nicht zulässiger Name [%1]"_s;
    const QString cased = u"Gleicher Name wie „%1“ ohne Rücksicht auf Groß-/Kleinschreibung [%2]"_s;
    auto row = [](const char* title, const QByteArrayList& names, quint16 flags, const QString& refusal,
                  const QByteArray& unicodePath = QByteArray()) {
        QTest::newRow(title) << names << flags << unicodePath << refusal;
    };
    row("zero byte", {QByteArray("Waggons/a\0b.eps", 15)}, 0, control.arg(u"Waggons/a\\x00b.eps"_s));
    row("control character", {"Waggons/a\x01.eps"}, 0, control.arg(u"Waggons/a\\x01.eps"_s));
    row("line feed, UTF-8 flag", {"Waggons/a\n.eps"}, utf8, control.arg(u"Waggons/a\\x0A.eps"_s));
    row("delete character", {"a\x7f.eps"}, 0, control.arg(u"a\\x7F.eps"_s));
    // libzip takes a name from the field (beside one that is not ASCII), and gives it as the entry's name.
    row("overlong in the Unicode Path field", {"Wagen\x81.eps"}, 0, notUtf8.arg(u"Wa\\xC0\\xAFgen.eps"_s),
        "Wa\xc0\xafgen.eps");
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
    row("files differing in case only", {"Waggons/a.eps", "Waggons/A.EPS"}, 0,
        cased.arg(u"Waggons/a.eps"_s, u"Waggons/A.EPS"_s));
    row("folders differing in case only", {"Waggons/x.eps", "WAGGONS/y.eps"}, 0,
        cased.arg(u"Waggons"_s, u"WAGGONS/y.eps"_s));
    row("umlauts differing in case only", {"Waggons/\xc3\xa4.eps", "Waggons/\xc3\x84.eps"}, utf8,
        cased.arg(u"Waggons/ä.eps"_s, u"Waggons/Ä.eps"_s));
    row("a file where a folder is", {"Waggons", "Waggons/x.eps"}, 0,
        u"Name einer Datei und eines Verzeichnisses zugleich [Waggons/x.eps]"_s);
    row("a file where a folder is, in other case", {"waggons", "Waggons/x.eps"}, 0,
        cased.arg(u"waggons"_s, u"Waggons/x.eps"_s));
    for (const char* name : {"CON", "con.eps", "Waggons/Nul.tar.gz", "PRN.txt", "aux", "COM1.eps", "com9", "LPT1",
                             "Lpt9.jpg", "AUX/x.eps", "NUL .eps", "CONIN$", "conout$.eps", "Waggons/Conin$.txt"}) {
        row(qPrintable(u"device name "_s + QString::fromLatin1(name)), {name}, 0,
            windows.arg(QString::fromLatin1(name)));
    }
    for (const char* name : {"Waggons/BR101.", "Waggons/BR101 ", "Waggons./x.eps", "Waggons /x.eps", "a<b.eps",
                             "a>b.eps", "a\"b.eps", "a|b.eps", "a?b.eps", "a*b.eps", "Waggons/a:b.eps"}) {
        row(qPrintable(u"Windows refuses "_s + QString::fromLatin1(name)), {name}, 0,
            windows.arg(QString::fromLatin1(name)));
    }
    // Near misses that Windows takes as they are.
    row("names Windows takes",
        {"CONSOLE.eps", "COM10.eps", "LPT0.eps", "x.CON", ".eps", "a.b.c", " lead.eps", "CONIN.eps"}, 0, QString());
    row("ß is not SS for Windows",
        {"Stra\xc3\x9f"
         "e.eps",
         "STRASSE.eps"},
        utf8, QString());
    row("one name twice: the later wins", {"Waggons/x.eps", "Waggons/x.eps"}, 0, QString());
}

void TestUnpacking::namesWindowsCannotTake()
{
    QFETCH(QByteArrayList, names);
    QFETCH(quint16, flags);
    QFETCH(QByteArray, unicodePath);
    QFETCH(QString, refusal);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QList<StoredItem> items {{"Certificate.INI", "neu", 0, QByteArray()}};
    for (const QByteArray& name : names) {
        items.append({name, "Inhalt " + QByteArray::number(items.size()), flags, QByteArray()});
    }
    if (!unicodePath.isEmpty()) {
        items.last().extra = unicodePathField(items.last().name, unicodePath);
    }
    Sandbox::writeFile(archive, storedZip(items));
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Certificate.INI"_s), "alt");
    const Tree before = snapshot(sandbox.path());

    const bool extracted = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));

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
    Tree after = snapshot(sandbox.path());
    after.remove(QFileInfo(sandbox.errorLogPath()).fileName().prepend(u"program/"_s));
    QCOMPARE(after, before);
    const QString message = u"Archiv enthält ungültige Pfade [%1] %2"_s.arg(archive, refusal);
    QVERIFY2(kzMainLogged(sandbox, "ExtractArchive", message), sandbox.errorLogBytes().constData());
}

void TestUnpacking::foreignArchivesUnpack_data()
{
    QTest::addColumn<ForeignPack>("pack");
    QTest::addColumn<bool>("encrypted");
    // The library has an empty folder, which the tool packs as an entry of its own.
    QTest::addColumn<bool>("folderEntry");
    QTest::newRow("zip -r -P") << byTool(u"zip"_s, {u"-q"_s, u"-r"_s, u"-P"_s, Password}) << true << false;
    QTest::newRow("7zz a -tzip -mem=ZipCrypto")
        << byTool(u"7zz"_s, {u"a"_s, u"-tzip"_s, u"-mem=ZipCrypto"_s, u"-p"_s + Password}) << true << false;
    QTest::newRow("Windows tool: \\ separators, CP437 names") << ForeignPack(windowsTool) << true << false;
    // libzip's consistency check refused these, which every other reader takes.
    QTest::newRow("bsdtar --format zip, zipcrypt: ./ and folder entries") << byTool(
        u"bsdtar"_s,
        {u"--format"_s, u"zip"_s, u"--options"_s, u"zip:encryption=zipcrypt"_s, u"--passphrase"_s, Password, u"-cf"_s})
                                                                          << true << true;
    QTest::newRow("bsdtar --format zip, not encrypted")
        << byTool(u"bsdtar"_s, {u"--format"_s, u"zip"_s, u"-cf"_s}) << false << true;
    QTest::newRow("zip -fz -r -P: Zip64 with folder entries")
        << byTool(u"zip"_s, {u"-q"_s, u"-fz"_s, u"-r"_s, u"-P"_s, Password}) << true << true;
}

void TestUnpacking::foreignArchivesUnpack()
{
    QFETCH(ForeignPack, pack);
    QFETCH(bool, encrypted);
    QFETCH(bool, folderEntry);
    Sandbox sandbox;
    const QString source = sandbox.path(u"lib"_s);
    const Tree files {
        {u"Certificate.INI"_s, "[Certificate]\r\n"},
        {u"TractionUnits/BR 101/BR101.eps"_s, postScript(5000)},
        {u"TractionUnits/BR 101/BR101.jpg"_s, randomBytes(70000, 6)},
        {u"Waggons/Großraum Ä/Wagen-ü.eps"_s, postScript(100)},
    };
    writeTree(source, files);
    const QString archive = sandbox.path(ArchiveName);
    if (folderEntry) {
        QDir().mkpath(source + u"/AdvertisingGraphic/Leer"_s);
    }
    pack(archive, source, files);

    for (const ArchiveEntry& entry : entriesOf(archive)) {
        if (!entry.name.endsWith(u'/')) {
            QCOMPARE(entry.encryption, encrypted ? ZIP_EM_TRAD_PKWARE : ZIP_EM_NONE);
        }
    }

    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    QCOMPARE(filesOf(snapshot(sandbox.path(u"work/"_s + LibraryName))), files);
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

QTEST_GUILESS_MAIN(TestUnpacking)
#include "tst_Unpacking.moc"
