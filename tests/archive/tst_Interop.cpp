/*
 * Checks that archives made by KzMain::CreateArchive are read correctly by outside tools:
 * Info-ZIP's unzip and 7-Zip's 7zz, run through HostTools::run with the shared password. One test
 * has both tools test the whole library archive, then compares what unzip extracts. The other
 * packs a single file per row and checks its entry's stored name bytes, UTF-8 flag and Unicode
 * Path field, then extracts and lists it with each reader.
 */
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
#include <zip.h>
#include <zlib.h>

using namespace Qt::Literals::StringLiterals;
using namespace Fixtures;

using namespace ArchiveTesting;

// Our archives as other tools read them.
class TestInterop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void otherToolsReadOurArchives();
    void entryNamesForEveryReader_data();
    void entryNamesForEveryReader();

private:
    OwnTemporaryFolder temporaryFolder;
};

void TestInterop::initTestCase()
{
    // A failing QVERIFY in initTestCase stops every test of the class, so no test runs without its
    // temporary folder.
    QVERIFY(temporaryFolder.take());
}

void TestInterop::otherToolsReadOurArchives()
{
    Sandbox sandbox;
    const Tree packed = writeLibrary(sandbox.path(u"lib"_s));
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));

    // Exit code 0 is the only pass; the test commands decrypt and check every entry without
    // writing files.
    QCOMPARE(HostTools::run(u"unzip"_s, {u"-t"_s, u"-P"_s, Password, archive}), 0);
    QCOMPARE(HostTools::run(u"7zz"_s, {u"t"_s, u"-p"_s + Password, archive}), 0);
    QCOMPARE(HostTools::run(u"unzip"_s, {u"-q"_s, u"-P"_s, Password, archive, u"-d"_s, sandbox.path(u"unzip"_s)}), 0);
    // The tree unzip extracts must equal what writeLibrary wrote.
    QCOMPARE(filesOf(snapshot(sandbox.path(u"unzip"_s))), packed);
}

void TestInterop::entryNamesForEveryReader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("utf8Flag");
    QTest::addColumn<bool>("unicodePath");
    // Each row holds the name on disk, the bytes its entry must store, and whether the UTF-8 flag
    // and a Unicode Path field are expected. Names inside code page 437 are stored in it with the
    // field, names outside it as flagged UTF-8, and plain ASCII with neither.
    QTest::newRow("umlauts: code page 437 and a Unicode Path field")
        << u"Triebzüge/BR 101 ä.eps"_s << QByteArray("Triebz\x81ge/BR 101 \x84.eps") << false << true;
    QTest::newRow("ß and a capital umlaut")
        << u"Waggons/Großraum Ä/Wagen.jpg"_s << QByteArray("Waggons/Gro\xe1raum \x8e/Wagen.jpg") << false << true;
    QTest::newRow("ASCII as it is") << u"TractionUnits/BR 218/BR218.eps"_s
                                    << QByteArray("TractionUnits/BR 218/BR218.eps") << false << false;
    QTest::newRow("outside code page 437: UTF-8 with the flag") << u"AdvertisingGraphic/Łódź/Plakat.eps"_s
                                                                << QByteArray("AdvertisingGraphic/\xc5\x81\xc3\xb3"
                                                                              "d\xc5\xba/Plakat.eps")
                                                                << true << false;
    // Guessing readers would take these bytes for UTF-8.
    QTest::newRow("code page 437 bytes that read as UTF-8: UTF-8 with the flag")
        << u"Logos/├ä.eps"_s << QByteArray("Logos/\xe2\x94\x9c\xc3\xa4.eps") << true << false;
}

void TestInterop::entryNamesForEveryReader()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, stored);
    QFETCH(bool, utf8Flag);
    QFETCH(bool, unicodePath);
    Sandbox sandbox;
    const Tree files {{name, postScript(50)}};
    Sandbox::writeFile(sandbox.path(u"lib/"_s + name), files.first());
    const QString archive = sandbox.path(ArchiveName);

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));

    const QMap<QString, RawEntry> raw = rawEntries(archive);
    QCOMPARE(raw.keys(), QStringList {name});
    QCOMPARE(raw.first().stored, stored);
    QCOMPARE(bool(raw.first().flags & Utf8Flag), utf8Flag);
    const quint32 crc = qToLittleEndian(crcOf(stored));
    // The expected field is version byte 1, then the CRC-32 of the stored name bytes in
    // little-endian order whatever the host's, then the name in UTF-8. Rows without the field
    // expect a null array.
    const QByteArray field = unicodePath
        ? QByteArray(1, '\x01') + QByteArray(reinterpret_cast<const char*>(&crc), 4) + name.toUtf8()
        : QByteArray();
    QCOMPARE(extraField(raw.first().centralExtra, UnicodePathField), field);
    // The local header must carry the same field as the central one.
    QCOMPARE(extraField(raw.first().localExtra, UnicodePathField), field);

    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));
    QCOMPARE(filesOf(snapshot(sandbox.path(u"work/"_s + LibraryName))), files);
    // Our extractor and unzip must both restore the same tree.
    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), files);
    for (const QStringList& list :
         {QStringList {u"unzip"_s, u"-l"_s, archive}, QStringList {u"7zz"_s, u"l"_s, archive}}) {
        QByteArray listing;
        QCOMPARE(HostTools::run(list.first(), list.mid(1), QString(), &listing), 0);
        // Each tool's listing must contain the name as UTF-8, which shows the tool decoded the
        // stored name as intended.
        QVERIFY2(listing.contains(name.toUtf8()), listing.constData());
    }
}

QTEST_GUILESS_MAIN(TestInterop)
#include "tst_Interop.moc"
