/*
 * Tests that older library versions in the backup folder can be listed and restored. writeHistory
 * builds two versions through the KzSysEdit singleton, resetting it between runs so each
 * getInstance acts as a fresh start, and moves the sandbox clock between steps. Each test
 * snapshots the backup and working folders before acting and compares them afterwards, so any
 * archive that was rewritten or left behind is caught. Successful restores are then saved,
 * published and restarted. Refused restores must return false, change nothing and log their
 * reason.
 */
#include "archive/ClassMainManager.h"
#include "core/ClassSysEdit.h"
#include "core/ClassSysEditTesting.h"
#include "core/LibraryVersions.h"
#include "platform/Environment.h"
#include "support/ArchiveFixtures.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Version names are twenty-digit, zero-padded numbers, and an archive's file name is its version
// name plus ".ZIP", so comparisons depend on this exact padding.
const QString V1 = u"00000000000000000001"_s;
const QString V2 = u"00000000000000000002"_s;
const QString V3 = u"00000000000000000003"_s;

// Version 1 published with the first picture, version 2 saved with a changed picture and one more graphic. The
// run that saved version 2 has ended unless `keepRunOpen`; with `saveSecond` false, version 2 was opened only.
void writeHistory(Sandbox& sandbox, bool saveSecond)
{
    sandbox.writeSettings();
    KzSysEdit* first = KzSysEdit::getInstance();
    Sandbox::writeFile(first->getWorkingPathOfTractionUnits() + u"BR 101/lok.eps"_s, "lok, erste Fassung");
    QVERIFY(first->PublishLibrary());
    first->closeLibrary();
    // Without the reset, the next getInstance would hand back the same run; with it, the new start
    // opens version 2 after the publication of version 1.
    resetSysEditForTests();
    // The hour between runs gives each version distinct times; the restore test expects the
    // restored certificate to be created exactly one hour after version 2 was.
    sandbox.advance(3600);
    KzSysEdit* second = KzSysEdit::getInstance();
    QCOMPARE(second->GetNameOfLibrary(), V2);
    if (saveSecond) {
        Sandbox::writeFile(second->getWorkingPathOfTractionUnits() + u"BR 101/lok.eps"_s, "lok, zweite Fassung");
        Sandbox::writeFile(second->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "wagen");
        QVERIFY(second->SaveCertificate());
        QVERIFY(second->SaveLibraryArchive());
    }
    sandbox.advance(3600);
}

// Every file of the folder with its bytes.
Fixtures::Tree backupOf(const Sandbox& sandbox)
{
    // Compares whole file contents, so an archive that is rewritten with the same name still shows
    // up as a difference.
    return Fixtures::filesOf(Fixtures::snapshot(sandbox.backup()));
}

QByteArray entryOf(const Sandbox& sandbox, const QString& archive, const QString& entry)
{
    try {
        // On a failed read, returns a marker naming the sandbox and the entry instead of throwing.
        // The failure then appears in the QCOMPARE output, and the marker can never equal the
        // expected bytes.
        return KzMain::getInstance()->ReadEntry(archive, entry);
    } catch (const std::exception&) {
        return "<" + sandbox.path().toUtf8() + ": kein Eintrag " + entry.toUtf8() + ">";
    }
}

} // namespace

// An older version as the basis of a new one: listed from the backup folder, restored as the next version, and
// from then on saved and published like any other, while every archive that was there stays as it was.
class TestLibraryVersions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for
    // the slot of the same name.
    void listsEveryArchiveNewestFirst();
    void restoredVersionSavesAndPublishesLikeAnyOther_data();
    void restoredVersionSavesAndPublishesLikeAnyOther();
    void restoreRefused_data();
    void restoreRefused();
};

void TestLibraryVersions::listsEveryArchiveNewestFirst()
{
    Sandbox sandbox;
    writeHistory(sandbox, true);
    // The fake version 3 has a version name but is not an archive, so it must be listed as not
    // restorable; liesmich.txt has no version name and must not be listed, which leaves three
    // entries.
    Sandbox::writeFile(sandbox.backup() + u"00000000000000000003.ZIP"_s, "kein Archiv");
    Sandbox::writeFile(sandbox.backup() + u"liesmich.txt"_s, "kein Archiv");

    const QList<LibraryVersion> versions = LibraryVersions::list(sandbox.backup());

    QCOMPARE(versions.size(), 3);
    QCOMPARE(versions[0].version, V3);
    // Listed first despite being unreadable: the list is ordered by version number, not by whether
    // an archive opens.
    QVERIFY(!versions[0].restorable());
    const LibraryVersion& second = versions[1];
    QCOMPARE(second.version, V2);
    QCOMPARE(second.archive, sandbox.backup() + V2 + u".ZIP"_s);
    QVERIFY2(second.restorable(), qPrintable(second.failure));
    QCOMPARE(second.state, LibraryState::InProgress);
    QCOMPARE(second.created, u"05.03.2015 10:12:44"_s);
    QCOMPARE(second.modified, u"05.03.2015 10:12:44"_s);
    QCOMPARE(second.historyEntries, 3); // created: two lines, then one save
    // The reported size is the archive's size on disk.
    QCOMPARE(second.size, QFileInfo(second.archive).size());
    const LibraryVersion& first = versions[2];
    QCOMPARE(first.version, V1);
    QCOMPARE(first.state, LibraryState::Published);
    QCOMPARE(first.historyEntries, 3); // created: two lines, then the publication
}

void TestLibraryVersions::restoredVersionSavesAndPublishesLikeAnyOther_data()
{
    QTest::addColumn<bool>("secondSaved");
    // The version name the restore is expected to produce.
    QTest::addColumn<QString>("restored");
    // Version 2 keeps its archive; the new version comes above it.
    QTest::newRow("edited version saved") << true << V3;
    // Version 2 was never saved: its number is free, and its folder held nothing worth keeping.
    QTest::newRow("edited version never saved") << false << V2;
}

void TestLibraryVersions::restoredVersionSavesAndPublishesLikeAnyOther()
{
    QFETCH(bool, secondSaved);
    QFETCH(QString, restored);
    Sandbox sandbox;
    writeHistory(sandbox, secondSaved);
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    const Fixtures::Tree backupBefore = backupOf(sandbox);
    // Taken before the restore, so it can show that a saved version 2 keeps its working folder
    // untouched.
    const Fixtures::Tree secondFolder = Fixtures::snapshot(sandbox.working() + V2);

    QVERIFY(sysEdit->RestoreVersion(sandbox.backup() + V1 + u".ZIP"_s));

    QCOMPARE(sysEdit->GetNameOfLibrary(), restored);
    const QString library = sandbox.working() + restored + u'/';
    QCOMPARE(sysEdit->getBasicPath(), library);
    QCOMPARE(Sandbox::readFile(library + u"TractionUnits/BR 101/lok.eps"_s), QByteArray("lok, erste Fassung"));
    QVERIFY(!QFileInfo::exists(library + u"Waggons/IC/wagen.eps"_s));
    KzLibraryCertificate* certificate = sysEdit->getLibraryCertificate();
    QCOMPARE(certificate->version, restored);
    QCOMPARE(certificate->state, LibraryState::InProgress);
    QCOMPARE(certificate->created, u"05.03.2015 11:12:44"_s);
    const QStringList history = certificate->GetLibraryModificationHistory();
    QCOMPARE(history.size(), 3);
    // The restored history keeps the basis line as its last entry, naming the version it came
    // from.
    QCOMPARE(history.last(), u"2=05.03.2015 11:12:44 Grundlage: Version "_s + V1);
    // Saved at once as its own archive; nothing else in the backup folder changed, nothing was left beside.
    Fixtures::Tree backupAfter = backupOf(sandbox);
    // Exactly one new archive is allowed; after dropping it, the backup must match the snapshot
    // byte for byte.
    QVERIFY(backupAfter.remove(restored + u".ZIP"_s) == 1);
    QCOMPARE(backupAfter, backupBefore);
    QVERIFY(entryOf(sandbox, sandbox.backup() + restored + u".ZIP"_s, u"Certificate.INI"_s)
                .contains("version=" + restored.toLatin1()));
    if (secondSaved) {
        QCOMPARE(Fixtures::snapshot(sandbox.working() + V2), secondFolder);
    }
    // Hidden directories are included, so a leftover unpacking folder whose name contains
    // "restore" would fail this check.
    QCOMPARE(QDir(sandbox.working()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).filter(u"restore"_s),
             QStringList());
    // The lock still names this process, so the run that restored keeps the library for editing.
    QVERIFY(Sandbox::readFile(sandbox.backup() + u"ZLA-Manager.lock"_s)
                .contains("process=" + QByteArray::number(QCoreApplication::applicationPid())));

    // Edited, saved and published as any version.
    sandbox.advance(60);
    Sandbox::writeFile(sysEdit->getWorkingPathOfWaggons() + u"Bpmz/wagen.eps"_s, "neu");
    QVERIFY(sysEdit->SaveCertificate());
    QVERIFY(sysEdit->SaveLibraryArchive());
    QCOMPARE(entryOf(sandbox, sandbox.backup() + restored + u".ZIP"_s, u"Waggons/Bpmz/wagen.eps"_s), QByteArray("neu"));
    QVERIFY(sysEdit->PublishLibrary());
    QCOMPARE(QDir(sandbox.approval()).entryList(QDir::Files), QStringList {restored + u".ZIP"_s});
    QVERIFY(entryOf(sandbox, sandbox.approval() + restored + u".ZIP"_s, u"Certificate.INI"_s).contains("state=1"));
    QVERIFY2(sandbox.errorLogPath().isEmpty(), sandbox.errorLogBytes().constData());

    // The next start opens the version after it.
    sysEdit->closeLibrary();
    resetSysEditForTests();
    // For a restored "00000000000000000003", toInt gives 3, so the next start is expected to open
    // the name built from 4.
    QCOMPARE(KzSysEdit::getInstance()->GetNameOfLibrary(),
             KzSysEdit::getInstance()->getLibraryCertificate()->buildLibraryVersionNumber(restored.toInt() + 1));
}

void TestLibraryVersions::restoreRefused_data()
{
    // This very process, still running, holds the library on this computer: the run only shows it.
    QTest::addColumn<bool>("readOnly");
    // The picked file is taken relative to the backup folder; "../P/" climbs out of it into the
    // sandbox folder P.
    QTest::addColumn<QString>("picked");
    // Bytes that must appear in the error log for that row.
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("read-only view") << true << V1 + u".ZIP"_s
                                    << QByteArray("schreibgesch\xFCtzt ge\xF6"
                                                  "ffnet");
    QTest::newRow("outside the backup folder")
        << false << u"../P/"_s + V1 + u".ZIP"_s << QByteArray("keine Version der Bibliothek im Sicherungsverzeichnis");
    QTest::newRow("name is no version") << false << u"Sicherung.ZIP"_s
                                        << QByteArray("keine Version der Bibliothek im Sicherungsverzeichnis");
    QTest::newRow("missing") << false << u"00000000000000000007.ZIP"_s << QByteArray("Archive nicht vorhanden");
    QTest::newRow("certificate of another version")
        << false << u"00000000000000000005.ZIP"_s << QByteArray("nicht das Zertifikat der Version 0000");
    // The archive for version 6 holds plain text, version 5 is a copy of version 1, and version 7
    // is never created.
    QTest::newRow("damaged") << false << u"00000000000000000006.ZIP"_s << QByteArray("konnte nicht entpackt werden");
}

void TestLibraryVersions::restoreRefused()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, picked);
    QFETCH(QByteArray, logged);
    Sandbox sandbox;
    writeHistory(sandbox, true);
    ScriptedDialogue dialogue;
    // The run is ended first so that the next start reads the lock written below.
    if (readOnly) {
        KzSysEdit::getInstance()->closeLibrary();
        resetSysEditForTests();
        // The lock names this host, this process id and its start time, so the fresh start treats
        // the library as held by this very process and opens it read-only.
        Sandbox::writeFile(sandbox.backup() + u"ZLA-Manager.lock"_s,
                           "[LOCK]\r\nuser=kollegin\r\ncomputer=" + QSysInfo::machineHostName().toUtf8()
                               + "\r\nprocess=" + QByteArray::number(QCoreApplication::applicationPid())
                               + "\r\nstarted="
                               + Environment::processStartTime(QCoreApplication::applicationPid()).toUtf8()
                               + "\r\nsince=05.03.2015 09:00:00\r\n");
        // An empty text accepts the information message whatever it says.
        dialogue.expectMessage(Dialogue::Kind::Information, QString());
    }
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    const QString name = sysEdit->GetNameOfLibrary();
    QVERIFY2(!name.isEmpty(), sandbox.errorLogBytes().constData());
    // The fixture archives are made after the start and before the snapshots, so they count as
    // part of the unchanged state.
    QVERIFY(QFile::copy(sandbox.backup() + V1 + u".ZIP"_s, sandbox.backup() + u"Sicherung.ZIP"_s));
    QVERIFY(QFile::copy(sandbox.backup() + V1 + u".ZIP"_s, sandbox.backup() + u"00000000000000000005.ZIP"_s));
    Sandbox::writeFile(sandbox.backup() + u"00000000000000000006.ZIP"_s, "kein Archiv");
    QDir().mkpath(sandbox.path(u"P"_s));
    QVERIFY(QFile::copy(sandbox.backup() + V1 + u".ZIP"_s, sandbox.path(u"P/"_s) + V1 + u".ZIP"_s));
    const Fixtures::Tree backupBefore = backupOf(sandbox);
    const Fixtures::Tree workingBefore = Fixtures::snapshot(sandbox.working());

    // Each refusal must leave the open version, its certificate and both folders exactly as they
    // were.
    QVERIFY(!sysEdit->RestoreVersion(sandbox.backup() + picked));

    QCOMPARE(sysEdit->GetNameOfLibrary(), name);
    QCOMPARE(sysEdit->getLibraryCertificate()->version, name);
    QCOMPARE(backupOf(sandbox), backupBefore);
    QCOMPARE(Fixtures::snapshot(sandbox.working()), workingBefore);
    QVERIFY2(sandbox.errorLogBytes().contains(logged), sandbox.errorLogBytes().constData());
    // In the read-only row, this fails unless the expected information message was shown.
    QVERIFY(dialogue.done());
}

// Builds main with a QCoreApplication and no GUI, then runs every test slot.
QTEST_GUILESS_MAIN(TestLibraryVersions)
#include "tst_LibraryVersions.moc"
