/*
 * Drives the library editor singleton through its settings, folders, saves, publications, locking
 * and imports, each test inside a fresh Sandbox whose settings file, working, backup and approval
 * folders and error log the checks read back. A test typically writes settings, then asks the
 * singleton for a path or the library name, which opens the library as a side effect. It then
 * saves, publishes or closes, and compares files on disk byte for byte with copies taken before.
 * resetSysEditForTests ends a run so the next getInstance behaves as a new start; this is how
 * version numbering across runs and the leftovers of killed runs are checked. Locks of other runs
 * are written by hand into the backup folder, with a helper process supplying a real process
 * number, and ScriptedDialogue scripts and records what the editor shows.
 */
#include "archive/ClassMainManager.h"
#include "core/ClassSysEdit.h"
#include "core/ClassSysEditTesting.h"
#include "core/LibraryLock.h"
#include "platform/AnsiText.h"
#include "platform/Environment.h"
#include "support/ArchiveFixtures.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTest>
#include <chrono>
#include <filesystem>

using namespace Qt::Literals::StringLiterals;

namespace {

// Library names are version numbers zero-padded to 20 digits: V1 is the first version, and V2 is
// what a run opens after V1 was published.
const QString V1 = u"00000000000000000001"_s;
const QString V2 = u"00000000000000000002"_s;

// Lists files, hidden ones included, sorted by name, so tests can compare a folder's whole
// contents to an exact QStringList; subfolders are left out.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The archives of a backup folder, without the lock of the run that edits the library.
QStringList archivesIn(const QString& folder)
{
    // The *.ZIP pattern must match the whole name, so temporary names such as
    // 00000000000000000001.ZIP.publish and the lock file are not listed.
    return QDir(folder).entryList({u"*.ZIP"_s}, QDir::Files | QDir::Hidden, QDir::Name);
}

// What an archive holds, unpacked by our own service into a folder of its own.
QByteArray entryOf(const Sandbox& sandbox, const QString& archive, const QString& entry)
{
    // Each call unpacks the whole archive again into check/ and reads the entry from a subfolder
    // named after the archive's base name, for example check/00000000000000000001/TractionUnits/BR
    // 101/lok.eps for V1's archive.
    const QString target = sandbox.path(u"check/"_s);
    if (!KzMain::getInstance()->ExtractArchive(archive, target)) {
        // A marker value instead of an empty result, so the caller's QCOMPARE shows that the
        // archive could not be read.
        return "<cannot unpack>";
    }
    return Sandbox::readFile(target + QFileInfo(archive).completeBaseName() + u'/' + entry);
}

// The lock file of another run of the tool, by the user "kollegin".
QByteArray lockOf(const QString& computer, qint64 process, const QString& started, const QString& since)
{
    // Builds the lock as CRLF-separated INI text under [LOCK]; the computer goes in as UTF-8, the
    // times as Latin-1, and an empty started string gives an empty started= line, which is how
    // tests write a lock with no recorded start time.
    return "[LOCK]\r\nuser=kollegin\r\ncomputer=" + computer.toUtf8() + "\r\nprocess=" + QByteArray::number(process)
        + "\r\nstarted=" + started.toLatin1() + "\r\nsince=" + since.toLatin1() + "\r\ntoken=0123456789abcdef\r\n";
}

// Version 1 as an earlier run left it: saved once with a waggon, and the run ended.
void saveOnceAndEndRun()
{
    // The first folder request opens the library, so the file lands in this run's V1 working
    // folder before the certificate and archive are saved.
    KzSysEdit* first = KzSysEdit::getInstance();
    Sandbox::writeFile(first->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "gespeichert");
    QVERIFY(first->SaveCertificate());
    QVERIFY(first->SaveLibraryArchive());
    // After closing, resetSysEditForTests makes the next getInstance a new run, which finds the
    // saved archive and must decide about any lock the test writes next.
    first->closeLibrary();
    resetSysEditForTests();
}

// The run that holds the lock: on this computer or another, its process running or ended, the start time the lock
// records of it, and when the lock was written.
struct Holder
{
    enum class Started { Recorded, Reused, Unrecorded };
    // When set, the lock names ANDERER-PC instead of this machine's host name.
    bool otherComputer = false;
    // When set, the helper process is killed before the lock is written, so the lock names a
    // process that has ended.
    bool ended = false;
    // Recorded: the process's own start time; reused: one that is not the process's, as when its number went to
    // another program since; unrecorded: none.
    Started started = Started::Recorded;
    // Written now, after the process began, rather than the row's hours before the sandbox's clock.
    bool writtenNow = false;
};

// Whether the window asks about a lock to take over, and what it answers.
enum class TakeOver { NotAsked, Nein, Ja };

} // namespace

// Registering both types lets QTest::addColumn and QFETCH carry them as row data.
Q_DECLARE_METATYPE(Holder)
Q_DECLARE_METATYPE(TakeOver)

class TestSysEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs each private slot as a test in declaration order, and a slot whose name ends in
    // _data supplies the rows for the slot of the same name without it.
    void withoutSettingsNothingIsConfigured();
    void foldersReadBackWithOneSeparator_data();
    void foldersReadBackWithOneSeparator();
    void startValueOutsideItsRangeReadsAsOne_data();
    void startValueOutsideItsRangeReadsAsOne();
    void missingLibraryFolders();
    void libraryFolders();
    void libraryNameFixedForTheRun();
    void saveAfterFoldersChangedKeepsTheVersionsArchive();
    void packRefusedWithoutTheLibrarysCertificate_data();
    void packRefusedWithoutTheLibrarysCertificate();
    void unsetFolderOpensNothing_data();
    void unsetFolderOpensNothing();
    void twoSavesGiveOneArchiveWithTheSecondState();
    void firstSaveOfTheNextVersionKeepsTheEarlierEntries();
    void publishLeavesOneArchiveInApproval();
    void publishedVersionIsNeverOverwritten();
    void publishRefusedWithoutApprovalFolder_data();
    void publishRefusedWithoutApprovalFolder();
    void failedCopyKeepsPreviousPublication();
    void previousPublicationThatStaysIsAFailure();
    void leftoversGoWhenTheLibraryIsTaken();
    void oneEditorPerLibrary_data();
    void oneEditorPerLibrary();
    void readOnlyWithoutWritePermission_data();
    void readOnlyWithoutWritePermission();
    void viewsGoWithTheirRun();
    void imports();
};

// With nothing written, every path getter returns an empty string and the start version falls back
// to 1; reading them must neither create a file in the program folder nor write an error log.
void TestSysEdit::withoutSettingsNothingIsConfigured()
{
    Sandbox sandbox;
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    QVERIFY(sysEdit);
    QCOMPARE(sysEdit->GetApprovalPath(), QString());
    QCOMPARE(sysEdit->GetBackupPath(), QString());
    QCOMPARE(sysEdit->GetWorkingPath(), QString());
    QCOMPARE(sysEdit->GetInitialFileDialogPath(), QString());
    QCOMPARE(sysEdit->GetMinLibraryVersionNumber(), 1);
    QCOMPARE(filesIn(sandbox.programFolder()), QStringList());
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

// The two rows differ only by a trailing slash.
void TestSysEdit::foldersReadBackWithOneSeparator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("without separator") << u"Sicherung"_s;
    QTest::newRow("with separator") << u"Sicherung/"_s;
}

void TestSysEdit::foldersReadBackWithOneSeparator()
{
    // Both rows, Sicherung and Sicherung/, must read back as Sicherung/ with exactly one trailing
    // separator.
    QFETCH(QString, typed);
    Sandbox sandbox;
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    QVERIFY(sysEdit->SaveBackupPath(sandbox.path(typed)));
    // Saved to the same settings file as the backup path, and read back at the end, after the
    // folder was confirmed.
    QVERIFY(sysEdit->SaveMinLibraryVersionNumber(42));
    // Stored as typed; the folder is made by the next read, not by the save.
    QCOMPARE(IniFile(sandbox.programFolder() + u"KOBManager.INI"_s).readString(u"PATHS"_s, u"BackupPath"_s, QString()),
             sandbox.path(typed));
    QVERIFY(!QFileInfo::exists(sandbox.path(u"Sicherung"_s)));
    // Nor by a read: a folder named but missing may be a share out of reach, made only once the user agreed.
    QCOMPARE(sysEdit->GetBackupPath(), QString());
    QVERIFY(!QFileInfo::exists(sandbox.path(u"Sicherung"_s)));
    // The unreachable folder is logged by the read that refused it.
    QVERIFY(sandbox.errorLogBytes().contains("Das Sicherungsverzeichnis ist nicht erreichbar"));
    // Only once the folder is confirmed does the next read create it and return its path.
    sysEdit->librarySettings().confirmFolder(sandbox.path(typed));
    QCOMPARE(sysEdit->GetBackupPath(), sandbox.path(u"Sicherung/"_s));
    QVERIFY(QFileInfo(sandbox.path(u"Sicherung"_s)).isDir());
    QCOMPARE(sysEdit->GetMinLibraryVersionNumber(), 42);
}

// Columns: the raw string stored in the settings, the number read back, and whether the range
// message is logged.
void TestSysEdit::startValueOutsideItsRangeReadsAsOne_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("read");
    QTest::addColumn<bool>("reported");
    QTest::newRow("largest") << u"999999999"_s << 999999999 << false;
    QTest::newRow("one") << u"1"_s << 1 << false;
    QTest::newRow("zero") << u"0"_s << 1 << true;
    QTest::newRow("negative") << u"-1"_s << 1 << true;
    QTest::newRow("no room to grow") << u"2147483647"_s << 1 << true;
    QTest::newRow("not a number") << u"zehn"_s << 1 << false;
}

// Each row stores a raw string under VERSION/MinVersionNumber: 0, -1 and 2147483647 lie outside
// 1..999999999 and are reported, while zehn is read as 1 without any report.
void TestSysEdit::startValueOutsideItsRangeReadsAsOne()
{
    QFETCH(QString, stored);
    QFETCH(int, read);
    QFETCH(bool, reported);
    Sandbox sandbox;
    sandbox.writeSettings();
    IniFile(sandbox.programFolder() + u"KOBManager.INI"_s).writeString(u"VERSION"_s, u"MinVersionNumber"_s, stored);
    QCOMPARE(KzSysEdit::getInstance()->GetMinLibraryVersionNumber(), read);
    // The log is compared as bytes, so the umlaut is written as a single-byte escape and the
    // stored text is appended as Latin-1.
    QCOMPARE(sandbox.errorLogBytes().contains("Der Startwert f\xFCr die Versionsnummer muss zwischen 1 und 999999999 "
                                              "liegen ["
                                              + stored.toLatin1() + "]"),
             reported);
    // A rejected start value falls back to 1, so the library opened is the first version.
    if (reported) {
        QCOMPARE(KzSysEdit::getInstance()->GetNameOfLibrary(), V1);
    }
}

// Names the two folders a library needs by their settings labels, in this order, until settings
// are written; asking must not open the library.
void TestSysEdit::missingLibraryFolders()
{
    Sandbox sandbox;
    QCOMPARE(KzSysEdit::getInstance()->librarySettings().missingLibraryFolders(),
             (QStringList {u"Ordner für Bibliotheks-Archive"_s, u"Ordner für das Arbeitsverzeichnis"_s}));
    sandbox.writeSettings();
    QCOMPARE(KzSysEdit::getInstance()->librarySettings().missingLibraryFolders(), QStringList());
    QVERIFY(!KzSysEdit::getInstance()->isLibraryOpen());
}

void TestSysEdit::libraryFolders()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    // The first request for a library folder opens the library.
    QCOMPARE(sysEdit->getWorkingPathOfVitrines(), sandbox.working() + V1 + u"/Vitrines/"_s);
    // A freshly opened library is in progress, not published.
    QCOMPARE(sysEdit->getLibraryCertificate()->state, LibraryState::InProgress);
    QCOMPARE(sysEdit->getBasicPath(), sandbox.working() + V1 + u'/');
    QCOMPARE(sysEdit->getWorkingPathOfTractionUnits(), sandbox.working() + V1 + u"/TractionUnits/"_s);
    // The category folder is created on disk, not only named in the returned path.
    QVERIFY(QFileInfo(sandbox.working() + V1 + u"/TractionUnits"_s).isDir());
    // A folder stored in other case by a Windows tool is the library's folder.
    QDir().mkpath(sandbox.working() + V1 + u"/global"_s);
    QCOMPARE(sysEdit->getWorkingPathOfGlobal(), sandbox.working() + V1 + u"/global/"_s);
    // A category folder that cannot be made: reported, the path returned all the same.
    Sandbox::writeFile(sandbox.working() + V1 + u"/Waggons"_s, "a file in the way");
    QCOMPARE(sysEdit->getWorkingPathOfWaggons(), sandbox.working() + V1 + u"/Waggons/"_s);
    QVERIFY(sandbox.errorLogBytes().contains("Method:@KzSysEdit::getWorkingPathOf\r\n"));
}

void TestSysEdit::libraryNameFixedForTheRun()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    QCOMPARE(sysEdit->GetNameOfLibrary(), V1);
    // Publishing in this run leaves the name at V1; only the next run moves on to V2, as
    // publishLeavesOneArchiveInApproval shows.
    QVERIFY(sysEdit->PublishLibrary());
    QCOMPARE(sysEdit->GetNameOfLibrary(), V1);
    // Folders changed in the settings take effect at the next start: the library stays where it was opened.
    QVERIFY(sysEdit->SaveWorkingPath(sandbox.path(u"W2"_s)));
    QVERIFY(sysEdit->SaveBackupPath(sandbox.path(u"B2"_s)));
    QCOMPARE(sysEdit->getBasicPath(), sandbox.working() + V1 + u'/');
    QCOMPARE(sysEdit->getLibraryArchive(), sandbox.backup() + V1 + u".ZIP"_s);
    // Nothing is created under the new working folder during this run.
    QVERIFY(!QFileInfo::exists(sandbox.path(u"W2/"_s) + V1));
}

// After the working folder setting changes mid-run, a save still goes to V1's folder and archive:
// the archive holds the edited entry and the V1 certificate, and no second archive appears.
void TestSysEdit::saveAfterFoldersChangedKeepsTheVersionsArchive()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    Sandbox::writeFile(sysEdit->getWorkingPathOfTractionUnits() + u"BR 101/lok.eps"_s, "lok");
    QVERIFY(sysEdit->SaveCertificate());
    QVERIFY(sysEdit->SaveLibraryArchive());
    QVERIFY(sysEdit->SaveWorkingPath(sandbox.path(u"W2"_s)));
    // The getter still yields the V1 folder opened at the start, so this overwrites the file saved
    // just before.
    Sandbox::writeFile(sysEdit->getWorkingPathOfTractionUnits() + u"BR 101/lok.eps"_s, "lok, geändert");

    QVERIFY(sysEdit->SaveCertificate());
    QVERIFY(sysEdit->SaveLibraryArchive());

    const QString archive = sandbox.backup() + V1 + u".ZIP"_s;
    QCOMPARE(entryOf(sandbox, archive, u"TractionUnits/BR 101/lok.eps"_s), QByteArray("lok, geändert"));
    QVERIFY(entryOf(sandbox, archive, u"Certificate.INI"_s).contains("version=" + V1.toLatin1()));
    QCOMPARE(archivesIn(sandbox.backup()), QStringList {V1 + u".ZIP"_s});
}

// One row removes the certificate; the other puts one of version 9 in its place.
void TestSysEdit::packRefusedWithoutTheLibrarysCertificate_data()
{
    QTest::addColumn<QByteArray>("certificate");
    QTest::newRow("no certificate") << QByteArray();
    QTest::newRow("another version's certificate") << QByteArray("[IDENT]\r\nversion=00000000000000000009\r\n");
}

void TestSysEdit::packRefusedWithoutTheLibrarysCertificate()
{
    QFETCH(QByteArray, certificate);
    Sandbox sandbox;
    sandbox.writeSettings();
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    Sandbox::writeFile(sysEdit->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "wagen");
    QVERIFY(sysEdit->SaveCertificate());
    QVERIFY(sysEdit->SaveLibraryArchive());
    const QString archive = sandbox.backup() + V1 + u".ZIP"_s;
    const QByteArray before = Sandbox::readFile(archive);
    QVERIFY(QFile::remove(sysEdit->getBasicPath() + u"Certificate.INI"_s));
    // QByteArray() is null, so the first row leaves the certificate removed, while the second
    // writes one naming version 9.
    if (!certificate.isNull()) {
        Sandbox::writeFile(sysEdit->getBasicPath() + u"Certificate.INI"_s, certificate);
    }

    // Either row must make packing fail and leave the archive byte for byte as it was saved
    // before.
    QVERIFY(!sysEdit->SaveLibraryArchive());

    QCOMPARE(Sandbox::readFile(archive), before);
    // QVERIFY2 prints the whole log when the message is missing.
    QVERIFY2(sandbox.errorLogBytes().contains(
                 "_Message:@Das Verzeichnis enth\xE4lt nicht das Zertifikat der Bibliothek " + V1.toLatin1()),
             sandbox.errorLogBytes().constData());
}

// Each row clears one of the two required folders and gives the message expected, encoded by
// AnsiText as the error log stores text.
void TestSysEdit::unsetFolderOpensNothing_data()
{
    QTest::addColumn<QString>("unset");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("working folder") << u"WorkingPath"_s
                                    << AnsiText::encode(u"Das Arbeitsverzeichnis ist in den Einstellungen nicht "
                                                        "angegeben („Ordner für das Arbeitsverzeichnis“)"_s);
    QTest::newRow("backup folder") << u"BackupPath"_s
                                   << AnsiText::encode(u"Das Sicherungsverzeichnis ist in den Einstellungen nicht "
                                                       "angegeben („Ordner für Bibliotheks-Archive“)"_s);
}

void TestSysEdit::unsetFolderOpensNothing()
{
    QFETCH(QString, unset);
    QFETCH(QByteArray, logged);
    Sandbox sandbox;
    sandbox.writeSettings();
    // Writing an empty value under PATHS clears one folder while the other stays configured.
    IniFile(sandbox.programFolder() + u"KOBManager.INI"_s).writeString(u"PATHS"_s, unset, QString());
    // Nothing may land in the current folder either.
    QDir().mkpath(sandbox.path(u"current"_s));
    const QString previousCurrent = QDir::currentPath();
    // With the current folder set to an empty sandbox folder, any path built on an empty setting
    // would create files there and be caught below.
    QDir::setCurrent(sandbox.path(u"current"_s));
    KzSysEdit* sysEdit = KzSysEdit::getInstance();

    // Without both folders no version is opened: the name, the base path and the category paths
    // are empty, and both saves fail.
    QCOMPARE(sysEdit->GetNameOfLibrary(), QString());
    QCOMPARE(sysEdit->getBasicPath(), QString());
    QCOMPARE(sysEdit->getWorkingPathOfVitrines(), QString());
    QVERIFY(!sysEdit->SaveCertificate());
    QVERIFY(!sysEdit->SaveLibraryArchive());

    // Restored before the checks, so a failing QCOMPARE below does not leave the process in the
    // sandbox folder.
    QDir::setCurrent(previousCurrent);
    QCOMPARE(QDir(sandbox.path(u"current"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(sandbox.working()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(filesIn(sandbox.backup()), QStringList());
    QVERIFY2(sandbox.errorLogBytes().contains("_Message:@" + logged), sandbox.errorLogBytes().constData());
}

void TestSysEdit::twoSavesGiveOneArchiveWithTheSecondState()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    const QString lok = sysEdit->getWorkingPathOfTractionUnits() + u"BR 101/lok.eps"_s;
    for (const QByteArray& content : {QByteArray("erste"), QByteArray("zweite")}) {
        Sandbox::writeFile(lok, content);
        // Moves the sandbox clock on between saves so each certificate gets its own modification
        // time; the stamp checked below is the one from the second pass.
        sandbox.advance(60);
        QVERIFY(sysEdit->SaveCertificate());
        QVERIFY(sysEdit->SaveLibraryArchive());
    }
    // Saving the same version twice replaces V1's archive rather than adding a second one.
    QCOMPARE(archivesIn(sandbox.backup()), QStringList {V1 + u".ZIP"_s});
    const QString archive = sandbox.backup() + V1 + u".ZIP"_s;
    QCOMPARE(entryOf(sandbox, archive, u"TractionUnits/BR 101/lok.eps"_s), QByteArray("zweite"));
    QVERIFY(entryOf(sandbox, archive, u"Certificate.INI"_s).contains("modified=05.03.2015 09:14:44"));
}

void TestSysEdit::firstSaveOfTheNextVersionKeepsTheEarlierEntries()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    // A 40000-byte entry whose stored bytes can be compared between the two archives.
    const QByteArray picture = Fixtures::randomBytes(40000, 4);
    Sandbox::writeFile(KzSysEdit::getInstance()->getWorkingPathOfTractionUnits() + u"BR 101/lok.jpg"_s, picture);
    QVERIFY(KzSysEdit::getInstance()->PublishLibrary());
    // A new run after publishing V1 opens V2.
    resetSysEditForTests();
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    QCOMPARE(sysEdit->GetNameOfLibrary(), V2);
    // A later archive in the folder is no basis for this version; the earlier one is.
    Sandbox::writeFile(sandbox.backup() + u"00000000000000000009.ZIP"_s, "nicht die Grundlage");

    QVERIFY(sysEdit->SaveCertificate());
    QVERIFY(sysEdit->SaveLibraryArchive());

    const auto earlier = Fixtures::rawEntries(sandbox.backup() + V1 + u".ZIP"_s);
    const auto next = Fixtures::rawEntries(sandbox.backup() + V2 + u".ZIP"_s);
    // Encrypted anew, the entry's bytes would differ: kept, they are the same.
    QCOMPARE(next.value(u"TractionUnits/BR 101/lok.jpg"_s).data, earlier.value(u"TractionUnits/BR 101/lok.jpg"_s).data);
    // The certificate entry is written anew for V2, so its stored bytes differ.
    QVERIFY(next.value(u"Certificate.INI"_s).data != earlier.value(u"Certificate.INI"_s).data);
    // Unpacked, the carried-over entry still gives back the picture.
    QCOMPARE(entryOf(sandbox, sandbox.backup() + V2 + u".ZIP"_s, u"TractionUnits/BR 101/lok.jpg"_s), picture);
}

void TestSysEdit::publishLeavesOneArchiveInApproval()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    // Approval holds an older publication, a lower-case zip and a text file; publishing removes
    // both archives and keeps the text file.
    Sandbox::writeFile(sandbox.approval() + u"00000000000000000000.ZIP"_s, "older publication");
    Sandbox::writeFile(sandbox.approval() + u"other.zip"_s, "also an archive");
    Sandbox::writeFile(sandbox.approval() + u"liesmich.txt"_s, "no archive");
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    QCOMPARE(sysEdit->GetNameOfLibrary(), V1);
    QVERIFY(sysEdit->PublishLibrary());
    QCOMPARE(filesIn(sandbox.approval()), (QStringList {V1 + u".ZIP"_s, u"liesmich.txt"_s}));
    // The planners' copy is byte-identical to the backup archive.
    QCOMPARE(Sandbox::readFile(sandbox.approval() + V1 + u".ZIP"_s),
             Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s));
    QVERIFY(entryOf(sandbox, sandbox.approval() + V1 + u".ZIP"_s, u"Certificate.INI"_s).contains("state=1\r\n"));
    // A successful publication writes no error log.
    QVERIFY(sandbox.errorLogPath().isEmpty());

    // The next run edits the next version.
    resetSysEditForTests();
    QCOMPARE(KzSysEdit::getInstance()->GetNameOfLibrary(), V2);
}

// What every planner received stays as it was: a save never replaces a published version's archive.
void TestSysEdit::publishedVersionIsNeverOverwritten()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    Sandbox::writeFile(sysEdit->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "vorher");
    QVERIFY(sysEdit->PublishLibrary());
    const QString certificate = sysEdit->getBasicPath() + u"Certificate.INI"_s;
    const QByteArray published = Sandbox::readFile(certificate);
    const QByteArray archive = Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s);
    Sandbox::writeFile(sysEdit->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "nachher");
    sandbox.advance(60);
    // SaveCertificate still reports success for a published version, yet leaves the certificate
    // file byte-identical.
    QVERIFY(sysEdit->SaveCertificate());
    QCOMPARE(Sandbox::readFile(certificate), published);

    // Packing is refused and the backup archive stays exactly as published, while the newer waggon
    // file remains unsaved.
    QVERIFY(!sysEdit->SaveLibraryArchive());

    QCOMPARE(Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s), archive);
    // The literal is split after each escape because a hex escape takes every following hex digit:
    // unsplit, \xF6 would swallow ff and \xFC the b.
    QVERIFY(sandbox.errorLogBytes().contains("_Message:@Die Version ist ver\xF6"
                                             "ffentlicht, ihr Archiv wird nicht "
                                             "\xFC"
                                             "berschrieben ["));
}

void TestSysEdit::publishRefusedWithoutApprovalFolder_data()
{
    QTest::addColumn<QString>("approval");
    QTest::addColumn<QByteArray>("logged");
    // An empty row stays QString() below, and the log then shows an empty bracket.
    QTest::newRow("not configured") << QString() << QByteArray("Freigabeverzeichnis ist nicht verf\xFCgbar []");
    // Gone since the start, as a share that is no longer connected: never made anew.
    QTest::newRow("missing") << u"blocker/A"_s << QByteArray("Das Freigabeverzeichnis ist nicht erreichbar [");
    // This row points the approval path at the folder named B, and the log must then name the
    // approval and backup folders together.
    QTest::newRow("same as backup") << u"B"_s << QByteArray("Freigabeverzeichnis und Sicherungsverzeichnis");
}

void TestSysEdit::publishRefusedWithoutApprovalFolder()
{
    QFETCH(QString, approval);
    QFETCH(QByteArray, logged);
    Sandbox sandbox;
    sandbox.writeSettings();
    // A file named blocker makes blocker/A impossible to create, so the missing row cannot pass by
    // making the folder.
    Sandbox::writeFile(sandbox.path(u"blocker"_s), "a file where a folder should be");
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    QCOMPARE(sysEdit->GetNameOfLibrary(), V1);
    QVERIFY(sysEdit->SaveCertificate());
    QVERIFY(sysEdit->SaveLibraryArchive());
    // An empty row is saved as QString() rather than sandbox.path of an empty string, which would
    // name the sandbox itself.
    QVERIFY(sysEdit->SaveApprovalPath(approval.isEmpty() ? QString() : sandbox.path(approval)));
    const QByteArray archive = Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s);
    const QByteArray certificate = Sandbox::readFile(sysEdit->getBasicPath() + u"Certificate.INI"_s);

    // A refused publication changes nothing: the in-memory state, the certificate file and the
    // backup archive are compared with what they were before.
    QVERIFY(!sysEdit->PublishLibrary());
    QCOMPARE(sysEdit->getLibraryCertificate()->state, LibraryState::InProgress);
    QCOMPARE(Sandbox::readFile(sysEdit->getBasicPath() + u"Certificate.INI"_s), certificate);
    QCOMPARE(Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s), archive);
    QVERIFY2(sandbox.errorLogBytes().contains(logged), sandbox.errorLogBytes().constData());
}

void TestSysEdit::failedCopyKeepsPreviousPublication()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    Sandbox::writeFile(sandbox.approval() + u"00000000000000000000.ZIP"_s, "previous publication");
    // The final name is taken by a folder, so the new archive cannot be renamed into place.
    QDir().mkpath(sandbox.approval() + V1 + u".ZIP"_s);
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    Sandbox::writeFile(sysEdit->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "wagen");
    QVERIFY(sysEdit->SaveCertificate());
    QVERIFY(sysEdit->SaveLibraryArchive());
    const QString certificate = sysEdit->getBasicPath() + u"Certificate.INI"_s;
    const QByteArray certificateBefore = Sandbox::readFile(certificate);
    const QByteArray archiveBefore = Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s);

    QVERIFY(!sysEdit->PublishLibrary());

    // Only the previous publication stays in approval: neither the new archive nor a temporary
    // copy is left there.
    QCOMPARE(filesIn(sandbox.approval()), QStringList {u"00000000000000000000.ZIP"_s});
    QCOMPARE(Sandbox::readFile(sandbox.approval() + u"00000000000000000000.ZIP"_s), QByteArray("previous publication"));
    QVERIFY(sandbox.errorLogBytes().contains("_Message:@Archiv konnte nicht freigegeben werden ["));
    // Not published anywhere: in memory, in the working folder, in the backup archive; nothing left beside it.
    QCOMPARE(sysEdit->getLibraryCertificate()->state, LibraryState::InProgress);
    QCOMPARE(Sandbox::readFile(certificate), certificateBefore);
    QCOMPARE(Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s), archiveBefore);
    QCOMPARE(archivesIn(sandbox.backup()), QStringList {V1 + u".ZIP"_s});
    // No temporary .publish file remains in the backup folder either.
    QCOMPARE(filesIn(sandbox.backup()).filter(u".publish"_s), QStringList());
    // The next run edits the same version, and a publication then goes through.
    resetSysEditForTests();
    // Because the publication failed, the new run opens V1 again; with the blocking folder
    // removed, publishing then replaces the previous publication.
    QVERIFY(QDir(sandbox.approval() + V1 + u".ZIP"_s).removeRecursively());
    QCOMPARE(KzSysEdit::getInstance()->GetNameOfLibrary(), V1);
    QVERIFY(KzSysEdit::getInstance()->PublishLibrary());
    QCOMPARE(filesIn(sandbox.approval()), QStringList {V1 + u".ZIP"_s});
}

void TestSysEdit::previousPublicationThatStaysIsAFailure()
{
#ifndef Q_OS_LINUX
    QSKIP("needs an immutable file (chattr)");
#else
    Sandbox sandbox;
    sandbox.writeSettings();
    const QString previous = sandbox.approval() + u"00000000000000000000.ZIP"_s;
    Sandbox::writeFile(previous, "previous publication");
    // chattr +i makes the file immutable even for root, so removing the previous publication must
    // fail; a nonzero exit, as on file systems without the attribute, skips the test.
    if (QProcess::execute(u"chattr"_s, {u"+i"_s, previous}) != 0) {
        QSKIP("the file system cannot make a file immutable here");
    }
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    const bool published = sysEdit->PublishLibrary();
    // The attribute is cleared before any check, so a failing QVERIFY cannot leave a file the
    // sandbox cannot delete.
    QProcess::execute(u"chattr"_s, {u"-i"_s, previous});

    QVERIFY(!published);
    // The new version did reach the planners; the user must learn that the old one is still beside it.
    QCOMPARE(filesIn(sandbox.approval()), (QStringList {u"00000000000000000000.ZIP"_s, V1 + u".ZIP"_s}));
    QVERIFY2(sandbox.errorLogBytes().contains("die vorherige Freigabe konnte aber nicht entfernt werden ["),
             sandbox.errorLogBytes().constData());
#endif
}

// Killed saves and publications leave files the size of the archive in the shared folder; the run that takes the
// library removes them, the files of others stay.
void TestSysEdit::leftoversGoWhenTheLibraryIsTaken()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    // Leftovers carry V1's archive name plus a suffix; V1.ZIP.alt and liesmich.txt stay, so the
    // shape of the suffix matters, not only the base name.
    const QStringList leftovers {V1 + u".ZIP.publish"_s, V1 + u".ZIP.a1b2c3"_s, V1 + u".ZIP.publish.d4e5f6"_s};
    const QStringList others {u"liesmich.txt"_s, V1 + u".ZIP.alt"_s};
    // In the working folder: a killed unpack's folder and a killed restore's hidden one.
    const QStringList workingLeftovers {V1 + u".0a9f3c"_s, u".zla-restore-Ab12Cd"_s};
    const QStringList workingOthers {u"Notizen"_s};
    // Each file is aged two days by its modification time; setFileTime needs the file open, hence
    // the ReadWrite open.
    for (const QString& name : leftovers + others) {
        Sandbox::writeFile(sandbox.backup() + name, "Rest");
        QFile file(sandbox.backup() + name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }
    for (const QString& name : workingLeftovers + workingOthers) {
        // Each working-folder entry is a folder with a certificate inside, aged by Sandbox::age.
        Sandbox::writeFile(sandbox.working() + name + u"/Certificate.INI"_s, "Rest");
        Sandbox::age(sandbox.working() + name, 48);
    }
    // What older tools left beside the planners' copy and inside a library folder, two days old; and what this
    // tool's runs that are gone left there.
    const QStringList elsewhere {sandbox.approval() + V1 + u".ZIP.a1b2c3"_s,
                                 sandbox.working() + V1 + u"/Certificate.INI.0a9f3c"_s,
                                 sandbox.working() + V1 + u"/Waggons/IC/wagen.EPS.d4e5f6"_s,
                                 sandbox.approval() + V1 + u".ZIP.zlatmp-deadbeef-Ab12Cd"_s,
                                 sandbox.working() + V1 + u"/Vitrines/Vitrines.INI.zlatmp-x-0a9f3c"_s,
                                 sandbox.working() + u".zlatmp-merge-deadbeef-Ab12Cd"_s};
    // Notizen.ZIP.a1b2c3 has the same suffix as a removed leftover but another base name, and
    // wagen.EPS has no suffix; both stay.
    const QStringList elsewhereOthers {sandbox.approval() + u"Notizen.ZIP.a1b2c3"_s,
                                       sandbox.working() + V1 + u"/Waggons/IC/wagen.EPS"_s};
    for (const QString& name : elsewhere + elsewhereOthers) {
        Sandbox::writeFile(name, "Rest");
        Sandbox::age(name, 48);
    }
    // Asking for the name opens the library; the removals below are checked right after it.
    QCOMPARE(KzSysEdit::getInstance()->GetNameOfLibrary(), V1);
    for (const QString& name : elsewhere) {
        QVERIFY2(!QFileInfo::exists(name), qPrintable(name));
    }
    for (const QString& name : elsewhereOthers) {
        QVERIFY2(QFileInfo::exists(name), qPrintable(name));
    }
    for (const QString& name : leftovers) {
        QVERIFY2(!QFileInfo::exists(sandbox.backup() + name), qPrintable(name));
    }
    for (const QString& name : others) {
        QVERIFY2(QFileInfo::exists(sandbox.backup() + name), qPrintable(name));
    }
    for (const QString& name : workingLeftovers) {
        QVERIFY2(!QFileInfo::exists(sandbox.working() + name), qPrintable(name));
    }
    for (const QString& name : workingOthers) {
        QVERIFY2(QFileInfo::exists(sandbox.working() + name), qPrintable(name));
    }
}

void TestSysEdit::oneEditorPerLibrary_data()
{
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<int>("ageInHours");
    QTest::addColumn<TakeOver>("answer");
    QTest::addColumn<bool>("takenOver");
    // A default Holder is a running process of this computer with its own recorded start time, and
    // a lock written hours before the sandbox clock.
    const Holder running;
    // Designated initializers set one field and leave the others at their defaults.
    const Holder other {.otherComputer = true};
    // Columns: the lock's holder, its age in hours, whether the window asks and what it answers,
    // and whether this run takes the library. In these rows, a lock an hour old is never asked
    // about, one of 48 hours with a live holder is, and a gone process or a mismatched start time
    // is taken without asking.
    QTest::newRow("a running process of this computer") << running << 1 << TakeOver::NotAsked << false;
    QTest::newRow("a running process of this computer, two days ago, Nein") << running << 48 << TakeOver::Nein << false;
    QTest::newRow("a running process of this computer, two days ago, Ja") << running << 48 << TakeOver::Ja << true;
    QTest::newRow("a process of this computer that is gone")
        << Holder {.ended = true} << 0 << TakeOver::NotAsked << true;
    // The process number was given to another program since: its start time tells.
    QTest::newRow("a process number of this computer now another's")
        << Holder {.started = Holder::Started::Reused} << 0 << TakeOver::NotAsked << true;
    // No start time recorded: a process that began after the lock was written only got its number.
    QTest::newRow("no start time, the process began before the lock")
        << Holder {.started = Holder::Started::Unrecorded, .writtenNow = true} << 0 << TakeOver::NotAsked << false;
    QTest::newRow("no start time, the process began after the lock")
        << Holder {.started = Holder::Started::Unrecorded} << 0 << TakeOver::NotAsked << true;
    QTest::newRow("another computer, an hour ago") << other << 1 << TakeOver::NotAsked << false;
    QTest::newRow("another computer, two days ago, Ja") << other << 48 << TakeOver::Ja << true;
    QTest::newRow("another computer, two days ago, Nein") << other << 48 << TakeOver::Nein << false;
}

void TestSysEdit::oneEditorPerLibrary()
{
    QFETCH(Holder, holder);
    QFETCH(int, ageInHours);
    QFETCH(TakeOver, answer);
    QFETCH(bool, takenOver);
    Sandbox sandbox;
    sandbox.writeSettings();
    // The version as another run left it: saved once, and with a change in its working folder not saved yet.
    saveOnceAndEndRun();
    Sandbox::writeFile(sandbox.working() + V1 + u"/Waggons/IC/wagen.eps"_s, "noch nicht gespeichert");
    QProcess other;
    // A separate sleeping process gives the lock a real process number; ZLA_SLEEPER is a macro
    // holding that program's path.
    other.start(QStringLiteral(ZLA_SLEEPER), {});
    QVERIFY(other.waitForStarted());
    qint64 pid = other.processId();
    // For a gone holder the process is killed and reaped before its number goes into the lock.
    if (holder.ended) {
        other.kill();
        other.waitForFinished();
    }
    const QString computer = holder.otherComputer ? u"ANDERER-PC"_s : QSysInfo::machineHostName();
    // The started line holds 0/1 for a reused number, nothing when unrecorded, or otherwise the
    // helper's real start time.
    const QString started = holder.started == Holder::Started::Reused ? u"0/1"_s
        : holder.started == Holder::Started::Unrecorded               ? QString()
                                                                      : Environment::processStartTime(pid);
    // The sandbox's clock stands years before the process began; a lock of the process's own is written after.
    const QDateTime since
        = holder.writtenNow ? QDateTime::currentDateTime() : sandbox.now().addSecs(-3600 * ageInHours);
    const QByteArray lock = lockOf(computer, pid, started, since.toString(u"dd.MM.yyyy hh:mm:ss"_s));
    // The lock file is written into the backup folder, beside V1's archive.
    Sandbox::writeFile(sandbox.backup() + u"ZLA-Manager.lock"_s, lock);
    // Kept to prove that a read-only open leaves the archive untouched.
    const QByteArray archive = Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s);
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    // Only a lock older than a day whose run may still be going is for the user to judge; the window asks.
    const auto oldHolder = sysEdit->lockToTakeOver();
    QCOMPARE(oldHolder.has_value(), answer != TakeOver::NotAsked);
    if (oldHolder) {
        // describe begins with the user, auf and the computer: for ANDERER-PC, the first 10 + 13 =
        // 23 characters must read kollegin auf ANDERER-PC.
        QCOMPARE(LibraryLock::describe(*oldHolder).left(computer.size() + 13), u"kollegin auf "_s + computer);
        if (answer == TakeOver::Ja) {
            // Agreeing before the library opens lets the open below take the lock; a Nein answer
            // simply never agrees.
            sysEdit->agreeToTakeOver(*oldHolder);
        }
    }
    // Scripted before the open, because the dialogue appears during GetNameOfLibrary below.
    ScriptedDialogue dialogue;
    if (takenOver) {
        // The other run's change was never saved: this one is told, discards it (saying so twice) and unpacks the
        // archive anew.
        dialogue.expectQuestion(QString(), false).expectQuestion(QString(), true);
    } else {
        dialogue.expectMessage(Dialogue::Kind::Information, QString());
    }

    QCOMPARE(sysEdit->GetNameOfLibrary(), V1);

    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    // In every row, taking over and opening read-only exclude each other.
    QCOMPARE(sysEdit->isReadOnly(), !takenOver);
    const QByteArray lockNow = Sandbox::readFile(sandbox.backup() + u"ZLA-Manager.lock"_s);
    if (takenOver) {
        // The lock now names this test's process, and the archive's state has replaced the unsaved
        // change; closing after a save removes the lock.
        QVERIFY(lockNow.contains("process=" + QByteArray::number(QCoreApplication::applicationPid()) + "\r\n"));
        QCOMPARE(Sandbox::readFile(sandbox.working() + V1 + u"/Waggons/IC/wagen.eps"_s), QByteArray("gespeichert"));
        QVERIFY(sysEdit->SaveLibraryArchive());
        sysEdit->closeLibrary();
        QVERIFY(!QFileInfo::exists(sandbox.backup() + u"ZLA-Manager.lock"_s));
    } else {
        // Nothing of the other run is touched: its working folder, its archive, its lock.
        QVERIFY(dialogue.shown().last().text.contains(u"kollegin auf "_s + computer + u" seit "_s));
        QCOMPARE(Sandbox::readFile(sandbox.working() + V1 + u"/Waggons/IC/wagen.eps"_s),
                 QByteArray("noch nicht gespeichert"));
        // This run reads the archive's state from a copy of its own, while the other run's folder
        // keeps its unsaved change.
        QCOMPARE(Sandbox::readFile(sysEdit->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s), QByteArray("gespeichert"));
        // Every write is refused while read-only, importing included.
        QVERIFY(!sysEdit->SaveCertificate());
        QVERIFY(!sysEdit->SaveLibraryArchive());
        QVERIFY(!sysEdit->PublishLibrary());
        Sandbox::writeFile(sandbox.path(u"P/TableOfPrintDimensions.ini"_s), "[WIDTHS]\r\n");
        QVERIFY(!sysEdit->ImportDimensionsOfWidth(sandbox.path(u"P/TableOfPrintDimensions.ini"_s)));
        sysEdit->closeLibrary();
        // The lock is unchanged both when the library opened and after it closed.
        QCOMPARE(lockNow, lock);
        QCOMPARE(Sandbox::readFile(sandbox.backup() + u"ZLA-Manager.lock"_s), lock);
        QCOMPARE(Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s), archive);
        QVERIFY(sandbox.errorLogBytes().contains("Die Bibliothek ist schreibgesch\xFCtzt ge\xF6"
                                                 "ffnet"));
    }
    // The helper is ended in every row, whether or not it was taken over.
    other.kill();
    other.waitForFinished();
}

void TestSysEdit::readOnlyWithoutWritePermission_data()
{
    QTest::addColumn<bool>("staleLock");
    QTest::addColumn<QString>("told");
    QTest::newRow("a backup folder that may not be written")
        << false << u"Die Sperrdatei kann nicht angelegt werden, im Sicherungsverzeichnis fehlt das Schreibrecht"_s;
    QTest::newRow("a stale lock that cannot be removed")
        << true
        << u"Die veraltete Sperrdatei kann nicht entfernt werden, im Sicherungsverzeichnis fehlt das "
           "Schreibrecht"_s;
}

// Whoever may read the backup folder can look at the library, and learns why nothing can be saved.
void TestSysEdit::readOnlyWithoutWritePermission()
{
#ifndef Q_OS_LINUX
    QSKIP("needs a folder that even its owner may not write (chattr)");
#else
    QFETCH(bool, staleLock);
    QFETCH(QString, told);
    Sandbox sandbox;
    sandbox.writeSettings();
    saveOnceAndEndRun();
    // A stale lock names a killed process of this computer with no start time, which the open is
    // expected to remove; here the folder cannot be written.
    if (staleLock) {
        QProcess gone;
        gone.start(QStringLiteral(ZLA_SLEEPER), {});
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        gone.kill();
        gone.waitForFinished();
        Sandbox::writeFile(sandbox.backup() + u"ZLA-Manager.lock"_s,
                           lockOf(QSysInfo::machineHostName(), pid, QString(), u"05.03.2015 08:00:00"_s));
    }
    const QByteArray archive = Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s);
    // Even root may not change an immutable folder.
    if (QProcess::execute(u"chattr"_s, {u"+i"_s, sandbox.backup()}) != 0) {
        QSKIP("the file system cannot make a folder immutable here");
    }
    // The destructor clears the attribute whenever the test leaves this scope, a failing QVERIFY
    // included, so the sandbox can delete the folder.
    struct Writable
    {
        QString folder;
        ~Writable() { QProcess::execute(u"chattr"_s, {u"-i"_s, folder}); }
    } writableAgain {sandbox.backup()};
    ScriptedDialogue dialogue;
    dialogue.expectMessage(Dialogue::Kind::Information, QString());

    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    QCOMPARE(sysEdit->GetNameOfLibrary(), V1);

    QVERIFY(dialogue.done());
    // The single information message both gives the reason and says the library opens read-only.
    const QString shown = dialogue.shown().first().text;
    QVERIFY2(shown.contains(told) && shown.contains(u"Die Bibliothek wird schreibgeschützt geöffnet"_s),
             qPrintable(shown));
    QVERIFY(sysEdit->isReadOnly());
    // The read-only view holds the archive's state outside the working folder; closeLibrary
    // removes it, and the archive stays byte-identical.
    const QString view = sysEdit->getBasicPath();
    QCOMPARE(Sandbox::readFile(view + u"Waggons/IC/wagen.eps"_s), QByteArray("gespeichert"));
    QVERIFY(!view.startsWith(sandbox.working()));
    QVERIFY(!sysEdit->SaveLibraryArchive());
    sysEdit->closeLibrary();
    QVERIFY(!QFileInfo::exists(view));
    QCOMPARE(Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s), archive);
#endif
}

// A view's copy of the library goes when its run ends; those of runs that were killed go at a later start, while
// the views of runs still open stay.
void TestSysEdit::viewsGoWithTheirRun()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    QProcess holder;
    holder.start(QStringLiteral(ZLA_SLEEPER), {});
    QVERIFY(holder.waitForStarted());
    const qint64 running = holder.processId();
    // A run that was killed: a number no process has. A killed process's own number may be given out again at once,
    // as Windows does, to a process this test does not know.
    const qint64 gone = 999999996;
    // Guards the setup: the chosen number must not belong to a running process.
    QVERIFY(!Environment::processRunning(gone));
    // The holder of the lock: a running process of this computer.
    Sandbox::writeFile(
        sandbox.backup() + u"ZLA-Manager.lock"_s,
        lockOf(QSysInfo::machineHostName(), running, Environment::processStartTime(running), u"05.03.2015 08:00:00"_s));
    const QString temp = QDir::tempPath() + u'/';
    // Leaves a view folder named zla-view-<pid>-<suffix> in the system temp folder, with
    // ZLA-Manager.view recording a start time and a V1 certificate inside.
    const auto leaveView = [&temp](qint64 process, const QString& suffix, const QByteArray& started) {
        const QString folder = temp + u"zla-view-%1-%2"_s.arg(process).arg(suffix);
        Sandbox::writeFile(folder + u"/ZLA-Manager.view"_s, started);
        Sandbox::writeFile(folder + u"/"_s + V1 + u"/Certificate.INI"_s, "[IDENT]\r\n");
        return folder;
    };
    // A running pid with its own start time marks a view of a run still open; the same pid with
    // another start time, or a pid that runs nowhere, marks a view of a killed run.
    const QString open = leaveView(running, u"Ab12Cd"_s, Environment::processStartTime(running).toLatin1());
    const QString killed = leaveView(gone, u"Ef34Gh"_s, "0/1");
    const QString reused = leaveView(running, u"Ij56Kl"_s, "0/1");
    ScriptedDialogue dialogue;
    // Because the lock's holder is running, this run opens read-only and is told so once.
    dialogue.expectMessage(Dialogue::Kind::Information, QString());

    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    QCOMPARE(sysEdit->GetNameOfLibrary(), V1);

    const QString view = sysEdit->getBasicPath();
    // This run's own view folder is named after its own pid.
    QVERIFY2(view.startsWith(temp + u"zla-view-%1-"_s.arg(QCoreApplication::applicationPid())), qPrintable(view));
    QVERIFY(QFileInfo::exists(open));
    QVERIFY(!QFileInfo::exists(killed));
    QVERIFY(!QFileInfo::exists(reused));
    sysEdit->closeLibrary();
    QVERIFY(!QFileInfo::exists(view));
    // The kept view lies outside the sandbox, so the test removes it itself.
    QVERIFY(QDir(open).removeRecursively());
    holder.kill();
    holder.waitForFinished();
}

void TestSysEdit::imports()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    ScriptedDialogue dialogue;
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    const QString vitrines = sysEdit->getWorkingPathOfVitrines();
    // Importing twice replaces the table: one file remains, holding the second content.
    for (const QByteArray& content : {QByteArray("erste"), QByteArray("zweite")}) {
        Sandbox::writeFile(sandbox.path(u"picked/TableOfPrintDimensions.ini"_s), content);
        QVERIFY(sysEdit->ImportDimensionsOfWidth(sandbox.path(u"picked/TableOfPrintDimensions.ini"_s)));
    }
    QCOMPARE(filesIn(vitrines), QStringList {u"TableOfPrintDimensions.ini"_s});
    QCOMPARE(Sandbox::readFile(vitrines + u"TableOfPrintDimensions.ini"_s), QByteArray("zweite"));

    Sandbox::writeFile(sandbox.path(u"picked/Global neu.ini"_s), "[GLOBAL]\r\n");
    // The global file is stored as kobglobal.ini whatever the picked file is called, replacing the
    // one already there.
    Sandbox::writeFile(sysEdit->getWorkingPathOfGlobal() + u"kobglobal.ini"_s, "old");
    QVERIFY(sysEdit->ImportGlobalINI(sandbox.path(u"picked/Global neu.ini"_s)));
    QCOMPARE(filesIn(sysEdit->getWorkingPathOfGlobal()), QStringList {u"kobglobal.ini"_s});
    QCOMPARE(Sandbox::readFile(sysEdit->getWorkingPathOfGlobal() + u"kobglobal.ini"_s), QByteArray("[GLOBAL]\r\n"));

    // A missing source fails the import.
    QVERIFY(!sysEdit->ImportGlobalINI(sandbox.path(u"picked/missing.ini"_s)));

    // The system refuses the copy: the user reads why.
    QDir().mkpath(vitrines + u"TableOfVitrineDimensions.ini"_s);
    Sandbox::writeFile(sandbox.path(u"picked/TableOfVitrineDimensions.ini"_s), "x");
    dialogue.expectMessage(Dialogue::Kind::Warning, QString());
    QVERIFY(!sysEdit->ImportDimensionsOfWidth(sandbox.path(u"picked/TableOfVitrineDimensions.ini"_s)));
    QVERIFY(dialogue.done());
    // The warning carries a text, and the failure is shown to the user rather than written to the
    // error log.
    QVERIFY(!dialogue.shown().last().text.isEmpty());
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

// Builds main with a QCoreApplication, so the slots run without any GUI.
QTEST_GUILESS_MAIN(TestSysEdit)
#include "tst_ClassSysEdit.moc"
