/*
 * Tests how a library folder in progress is compared with the newest published version in the
 * backup folder. Each test builds a sandbox, packs one or more versions into ZIP archives named by
 * their version text, and writes a working copy of the library. The tests then query
 * PublishedVersion for the newest published archive or for the change list. The change list is
 * checked both as report lines and through its structured graphic entries. The helpers in the
 * anonymous namespace must run in order: a version is archived before the working copy is edited
 * and compared.
 */
#include "archive/ClassMainManager.h"
#include "core/LibraryChanges.h"
#include "core/PublishedVersion.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Version texts used both as folder names and as archive names; the tests expect V2 to count as
// newer than V1, and V3 as newer than V2.
const QString V1 = u"00000000000000000001"_s;
const QString V2 = u"00000000000000000002"_s;
const QString V3 = u"00000000000000000003"_s;

// Display-case catalogue with two type sections plus the two index sections that list the active
// and inactive types by number; it uses CRLF line ends like the other INI files here.
const QByteArray Catalogue = "[Vitrine A]\r\nactive=1\r\nheigh=960\r\nwidth=1050\r\nstyle=Einfachvitrine\r\n"
                             "[Vitrine B]\r\nactive=0\r\nheigh=1200\r\n"
                             "[ACTIVE_VITRINES]\r\n0=Vitrine A\r\n[INACTIVE_VITRINES]\r\n0=Vitrine B\r\n";

// Builds the certificate file that carries a version's identity; the tests treat state 1 as
// published and state 0 as in progress.
QByteArray certificate(const QString& version, int state)
{
    // The version text is plain digits, so converting to Latin-1 loses nothing.
    return u"[IDENT]\r\nversion=%1\r\nstate=%2\r\n"_s.arg(version).arg(state).toLatin1();
}

// A small library as the store makes it: two traction-unit categories with graphics, one waggon category, the
// catalogue, a lookup table and the global settings.
void writeLibrary(const QString& folder, const QString& version, int state)
{
    // The certificate sits at the library root; the change list never reports it as a changed
    // file.
    Sandbox::writeFile(folder + u"Certificate.INI"_s, certificate(version, state));
    // Each category folder carries a validation.bin; changes to it are not reported either.
    Sandbox::writeFile(folder + u"TractionUnits/BR 101/validation.bin"_s, "Created: 05.03.2015 09:12:44\r\n");
    Sandbox::writeFile(folder + u"TractionUnits/BR 101/Lok.EPS"_s, "%!PS Lok\n");
    Sandbox::writeFile(folder + u"TractionUnits/BR 101/Lok.jpg"_s, "jpg Lok");
    // A second graphic in BR 101 with a .bmp preview, so preview kinds other than .jpg are
    // covered.
    Sandbox::writeFile(folder + u"TractionUnits/BR 101/Lok 2.EPS"_s, "%!PS Lok 2\n");
    Sandbox::writeFile(folder + u"TractionUnits/BR 101/Lok 2.bmp"_s, "bmp Lok 2");
    Sandbox::writeFile(folder + u"TractionUnits/BR 218/validation.bin"_s, "Created: 05.03.2015 09:12:44\r\n");
    Sandbox::writeFile(folder + u"TractionUnits/BR 218/Diesel.EPS"_s, "%!PS Diesel\n");
    Sandbox::writeFile(folder + u"TractionUnits/BR 218/Diesel.jpg"_s, "jpg Diesel");
    Sandbox::writeFile(folder + u"Waggons/Bpmz/validation.bin"_s, "Created: 05.03.2015 09:12:44\r\n");
    Sandbox::writeFile(folder + u"Waggons/Bpmz/Wagen.EPS"_s, "%!PS Wagen\n");
    Sandbox::writeFile(folder + u"Waggons/Bpmz/Wagen.jpg"_s, "jpg Wagen");
    Sandbox::writeFile(folder + u"AdvertisingGraphic/Default/validation.bin"_s, "Created: 05.03.2015 09:12:44\r\n");
    // The banner's files are named after their main folder, not after the subfolder.
    Sandbox::writeFile(folder + u"AdvertisingGraphic/Default/AdvertisingGraphic.EPS"_s, "%!PS Banner\n");
    Sandbox::writeFile(folder + u"AdvertisingGraphic/Default/AdvertisingGraphic.jpg"_s, "jpg Banner");
    Sandbox::writeFile(folder + u"Vitrines/Vitrines.INI"_s, Catalogue);
    // The lookup table and the global settings below fall into the report's "tables and further
    // files" section.
    Sandbox::writeFile(folder + u"Vitrines/TableOfVitrineDimensions.INI"_s, "[WIDTH_1050]\r\n1=960\r\n");
    Sandbox::writeFile(folder + u"Global/KOBGlobal.ini"_s, "[Global]\r\nServer=planer\r\n");
}

// The archive of a version in the backup folder, packed from a library folder of that version.
void archiveVersion(const Sandbox& sandbox, const QString& version, int state)
{
    // Each archived version is packed from its own folder under versions/, apart from the working
    // folder the tests edit.
    const QString folder = sandbox.path(u"versions/"_s) + version + u'/';
    writeLibrary(folder, version, state);
    // The backup folder is made before packing because the ZIP is written straight into it.
    QDir().mkpath(sandbox.backup());
    QVERIFY(KzMain::getInstance()->CreateArchive(sandbox.backup() + version + u".ZIP"_s, folder));
}

// Deletes the file first, so the new bytes are all it holds, whatever writeFile does with an
// existing file.
void replace(const QString& path, const QByteArray& bytes)
{
    QFile::remove(path);
    Sandbox::writeFile(path, bytes);
}

using Edit = std::function<void(const QString& library)>;

} // namespace

// Each slot builds its own Sandbox, so no files carry over between tests or data rows.
class TestLibraryChanges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changeList_data();
    void changeList();
    void newestPublishedArchive_data();
    void newestPublishedArchive();
    void previewsOfAChangedGraphic();
    void unreadableArchiveIsAFailure();
};

// Each row is an edit applied to a fresh V2 working copy, paired with the lines expected after the
// header line; no lines means no changes.
void TestLibraryChanges::changeList_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("nothing changed") << Edit([](const QString&) {}) << QStringList();
    // The certificate and validation files are rewritten with new content, yet the row expects an
    // empty list.
    QTest::newRow("the certificate and validation files are no changes") << Edit([](const QString& library) {
        replace(library + u"Certificate.INI"_s, certificate(V2, 0) + "modified=06.03.2015 10:00:00\r\n");
        replace(library + u"TractionUnits/BR 101/validation.bin"_s, "Created: 06.03.2015 10:00:00\r\n");
    }) << QStringList();
    QTest::newRow("graphic added") << Edit([](const QString& library) {
        Sandbox::writeFile(library + u"TractionUnits/BR 101/Neu.EPS"_s, "%!PS Neu\n");
        Sandbox::writeFile(library + u"TractionUnits/BR 101/Neu.jpg"_s, "jpg Neu");
    }) << QStringList {u""_s, u"Grafiken"_s, u"  Triebwagen / BR 101"_s, u"    hinzugefügt: Neu"_s};
    QTest::newRow("graphic removed") << Edit([](const QString& library) {
        QFile::remove(library + u"Waggons/Bpmz/Wagen.EPS"_s);
        QFile::remove(library + u"Waggons/Bpmz/Wagen.jpg"_s);
    }) << QStringList {u""_s, u"Grafiken"_s, u"  Waggons / Bpmz"_s, u"    entfernt: Wagen"_s};
    // "%!PS Lok\n" and "%!PS LOK\n" are both nine bytes long, so this row fails unless the
    // comparison looks at content rather than size.
    QTest::newRow("EPS changed, same size")
        << Edit([](const QString& library) { replace(library + u"TractionUnits/BR 101/Lok.EPS"_s, "%!PS LOK\n"); })
        << QStringList {u""_s, u"Grafiken"_s, u"  Triebwagen / BR 101"_s, u"    geändert: Lok"_s};
    // The EPS file and its preview both change, but the graphic is named once.
    QTest::newRow("EPS and preview changed count once") << Edit([](const QString& library) {
        replace(library + u"TractionUnits/BR 101/Lok.EPS"_s, "%!PS Lok, neu gezeichnet\n");
        replace(library + u"TractionUnits/BR 101/Lok.jpg"_s, "jpg Lok, neu");
    }) << QStringList {u""_s, u"Grafiken"_s, u"  Triebwagen / BR 101"_s, u"    geändert: Lok"_s};
    // A banner's files are named after their main folder; the list names it as the window's tab does.
    QTest::newRow("banner replaced") << Edit([](const QString& library) {
        replace(library + u"AdvertisingGraphic/Default/AdvertisingGraphic.EPS"_s, "%!PS Banner, neu\n");
    }) << QStringList {u""_s, u"Grafiken"_s, u"  Werbebanner / Default"_s, u"    geändert: Werbebanner"_s};
    // The preview keeps the bytes "jpg Diesel" and only its extension changes from .jpg to .BMP;
    // this still counts as a changed graphic.
    QTest::newRow("preview of another kind") << Edit([](const QString& library) {
        QFile::remove(library + u"TractionUnits/BR 218/Diesel.jpg"_s);
        Sandbox::writeFile(library + u"TractionUnits/BR 218/Diesel.BMP"_s, "jpg Diesel");
    }) << QStringList {u""_s, u"Grafiken"_s, u"  Triebwagen / BR 218"_s, u"    geändert: Diesel"_s};
    // A rename is not detected as such. Within one category the removed names are listed before
    // the added ones.
    QTest::newRow("renamed is removed and added") << Edit([](const QString& library) {
        QFile::rename(library + u"TractionUnits/BR 101/Lok 2.EPS"_s, library + u"TractionUnits/BR 101/Lok 3.EPS"_s);
        QFile::rename(library + u"TractionUnits/BR 101/Lok 2.bmp"_s, library + u"TractionUnits/BR 101/Lok 3.bmp"_s);
    })
                                                  << QStringList {u""_s, u"Grafiken"_s, u"  Triebwagen / BR 101"_s,
                                                                  u"    entfernt: Lok 2"_s,
                                                                  u"    hinzugefügt: Lok 3"_s};
    // A file and a folder that differ only in letter case are treated as the same, so paths are
    // compared without regard to case.
    QTest::newRow("other case is the same file") << Edit([](const QString& library) {
        QFile::rename(library + u"Waggons/Bpmz/Wagen.jpg"_s, library + u"Waggons/Bpmz/Wagen.JPG"_s);
        QFile::rename(library + u"Vitrines"_s, library + u"vitrines"_s);
    }) << QStringList();
    // Category changes are reported in their own section ahead of the graphics. The graphics of a
    // removed or added category are still listed one by one.
    QTest::newRow("category added and removed") << Edit([](const QString& library) {
        Sandbox::writeFile(library + u"Waggons/Avmz/validation.bin"_s, "Created: 06.03.2015 10:00:00\r\n");
        Sandbox::writeFile(library + u"Waggons/Avmz/Erste.EPS"_s, "%!PS Erste\n");
        Sandbox::writeFile(library + u"Waggons/Avmz/Erste.jpg"_s, "jpg Erste");
        QDir(library + u"TractionUnits/BR 218"_s).removeRecursively();
    })
                                                << QStringList {u""_s,
                                                                u"Kategorien"_s,
                                                                u"  Triebwagen / BR 218: entfernt"_s,
                                                                u"  Waggons / Avmz: hinzugefügt"_s,
                                                                u""_s,
                                                                u"Grafiken"_s,
                                                                u"  Triebwagen / BR 218"_s,
                                                                u"    entfernt: Diesel"_s,
                                                                u"  Waggons / Avmz"_s,
                                                                u"    hinzugefügt: Erste"_s};
    // Vitrine A's height goes from 960 to 1200 and it gains an "illuminated" key it did not have
    // before, shown as "(nicht gesetzt)". Vitrine B is dropped and Vitrine C appears. The order
    // expected is changed, then added, then removed.
    QTest::newRow("display-case types") << Edit([](const QString& library) {
        replace(library + u"Vitrines/Vitrines.INI"_s,
                "[Vitrine A]\r\nactive=1\r\nheigh=1200\r\nwidth=1050\r\nstyle=Einfachvitrine\r\nilluminated=1\r\n"
                "[Vitrine C]\r\nactive=0\r\n"
                "[ACTIVE_VITRINES]\r\n0=Vitrine A\r\n[INACTIVE_VITRINES]\r\n0=Vitrine C\r\n");
    })
                                        << QStringList {u""_s,
                                                        u"Vitrinentypen"_s,
                                                        u"  geändert: Vitrine A"_s,
                                                        u"    Höhe: 960 -> 1200"_s,
                                                        u"    Beleuchtet: (nicht gesetzt) -> 1"_s,
                                                        u"  hinzugefügt: Vitrine C"_s,
                                                        u"  entfernt: Vitrine B"_s};
    // Only the order of the two index sections differs from the catalogue, and the row expects no
    // change.
    QTest::newRow("rebuilt index alone is no change") << Edit([](const QString& library) {
        replace(library + u"Vitrines/Vitrines.INI"_s,
                "[Vitrine A]\r\nactive=1\r\nheigh=960\r\nwidth=1050\r\nstyle=Einfachvitrine\r\n"
                "[Vitrine B]\r\nactive=0\r\nheigh=1200\r\n"
                "[INACTIVE_VITRINES]\r\n0=Vitrine B\r\n[ACTIVE_VITRINES]\r\n0=Vitrine A\r\n");
    }) << QStringList();
    // Files outside the graphics and the catalogue are listed by relative path in alphabetical
    // order, whatever their kind. A changed one is reported as "ersetzt", not "geändert".
    QTest::newRow("imported tables and global settings")
        << Edit([](const QString& library) {
               replace(library + u"Vitrines/TableOfVitrineDimensions.INI"_s, "[WIDTH_1050]\r\n1=960\r\n2=1200\r\n");
               Sandbox::writeFile(library + u"Vitrines/TableOfPrintDimensions.INI"_s, "[1050]\r\n");
               replace(library + u"Global/KOBGlobal.ini"_s, "[Global]\r\nServer=zentrale\r\n");
           })
        << QStringList {u""_s, u"Tabellen und weitere Dateien"_s, u"  ersetzt: Global/KOBGlobal.ini"_s,
                        u"  hinzugefügt: Vitrines/TableOfPrintDimensions.INI"_s,
                        u"  ersetzt: Vitrines/TableOfVitrineDimensions.INI"_s};
}

// Version 1 is archived as published and version 2 is written as the working copy in progress;
// only then is the row's edit applied.
void TestLibraryChanges::changeList()
{
    QFETCH(Edit, edit);
    QFETCH(QStringList, lines);
    Sandbox sandbox;
    archiveVersion(sandbox, V1, 1);
    const QString library = sandbox.working() + V2 + u'/';
    writeLibrary(library, V2, 0);
    edit(library);

    const LibraryChanges changes = PublishedVersion::changesOf(library, sandbox.backup());
    QCOMPARE(changes.publishedVersion, V1);
    // An empty change list must go together with a row that expects no lines.
    QCOMPARE(changes.isEmpty(), lines.isEmpty());
    // The header names only V1 when nothing changed. Otherwise it names V2, read from the working
    // copy's certificate, and V1.
    const QStringList expected
        = QStringList {changes.isEmpty() ? u"Keine Änderungen seit der Freigabe der Version %1."_s.arg(V1)
                                         : u"Änderungen der Version %1 seit der Freigabe der Version %2"_s.arg(V2, V1)}
        + lines;
    QCOMPARE(changes.lines(), expected);
}

void TestLibraryChanges::newestPublishedArchive_data()
{
    // The "published" column holds the version whose archive newestArchive must return; an empty
    // string means none.
    QTest::addColumn<QList<int>>("states"); // of versions 1, 2, 3 in that order; -1: no archive
    QTest::addColumn<QString>("published");

    QTest::newRow("no archive") << QList<int> {-1, -1, -1} << QString();
    QTest::newRow("none published") << QList<int> {0, -1, -1} << QString();
    QTest::newRow("the newest is published") << QList<int> {1, 1, -1} << V2;
    // Version 2 is newer but still in progress, so version 1 must be returned.
    QTest::newRow("the one in progress is passed over") << QList<int> {1, 0, -1} << V1;
    QTest::newRow("the newest published of several") << QList<int> {1, 1, 0} << V2;
}

void TestLibraryChanges::newestPublishedArchive()
{
    QFETCH(QList<int>, states);
    QFETCH(QString, published);
    Sandbox sandbox;
    // The backup folder exists even in the row with no archive, so that case searches an empty
    // folder rather than a missing one.
    QDir().mkpath(sandbox.backup());
    const QStringList versions {V1, V2, V3};
    for (int i = 0; i < 3; ++i) {
        if (states[i] >= 0) {
            archiveVersion(sandbox, versions[i], states[i]);
        }
    }
    // An archive not named by a version text is no version, whatever it holds.
    QVERIFY(QFile::copy(sandbox.backup() + V1 + u".ZIP"_s, sandbox.backup() + u"Sicherung.ZIP"_s) || states[0] < 0);

    const QString archive = PublishedVersion::newestArchive(sandbox.backup());
    QCOMPARE(archive, published.isEmpty() ? QString() : sandbox.backup() + published + u".ZIP"_s);
    // Without a published version, the change list is reduced to a single notice line.
    if (published.isEmpty()) {
        const LibraryChanges changes = PublishedVersion::changesOf(sandbox.working() + V3, sandbox.backup());
        QVERIFY(!changes.hasPublished());
        QCOMPARE(changes.lines(), QStringList {u"Es gibt noch keine freigegebene Version."_s});
    }
}

// One graphic changes only in its preview and another is removed, so both kinds of entry carry
// their preview paths.
void TestLibraryChanges::previewsOfAChangedGraphic()
{
    Sandbox sandbox;
    archiveVersion(sandbox, V1, 1);
    const QString library = sandbox.working() + V2 + u'/';
    writeLibrary(library, V2, 0);
    replace(library + u"TractionUnits/BR 101/Lok.jpg"_s, "jpg Lok, neu");
    QFile::remove(library + u"Waggons/Bpmz/Wagen.EPS"_s);
    QFile::remove(library + u"Waggons/Bpmz/Wagen.jpg"_s);

    const LibraryChanges changes = PublishedVersion::changesOf(library, sandbox.backup());
    // The entries follow report order, so BR 101 under the traction units comes before Bpmz under
    // the waggons.
    QCOMPARE(changes.graphics.size(), 2);
    const LibraryChanges::Graphic& changed = changes.graphics[0];
    QCOMPARE(changed.kind, LibraryChanges::Kind::Changed);
    // publishedPreview is an entry path inside publishedArchive, read back through ReadEntry;
    // currentPreview is relative to the library folder.
    QCOMPARE(KzMain::getInstance()->ReadEntry(changes.publishedArchive, changed.publishedPreview), "jpg Lok");
    QCOMPARE(Sandbox::readFile(library + changed.currentPreview), "jpg Lok, neu");
    const LibraryChanges::Graphic& removed = changes.graphics[1];
    QCOMPARE(removed.kind, LibraryChanges::Kind::Removed);
    QCOMPARE(KzMain::getInstance()->ReadEntry(changes.publishedArchive, removed.publishedPreview), "jpg Wagen");
    // A removed graphic has no preview in the working copy.
    QVERIFY(removed.currentPreview.isEmpty());
}

void TestLibraryChanges::unreadableArchiveIsAFailure()
{
    Sandbox sandbox;
    archiveVersion(sandbox, V1, 1);
    // A file named by a version text that is not a ZIP makes newestArchive throw rather than fall
    // back to V1's archive.
    Sandbox::writeFile(sandbox.backup() + V2 + u".ZIP"_s, "kein Archiv");
    QVERIFY_THROWS_EXCEPTION(std::exception, PublishedVersion::newestArchive(sandbox.backup()));
}

// Runs the tests without a GUI application object. The moc include below is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestLibraryChanges)
#include "tst_LibraryChanges.moc"
