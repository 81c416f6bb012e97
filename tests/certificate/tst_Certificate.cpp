/*
 * Tests the library certificate classes against real files in a fresh Sandbox, whose error log and
 * clock the tests read back. The tests cover version text built from a number, opening a
 * certificate folder, and creating, saving and publishing. They also cover picking or creating the
 * working version from the archives in a backup folder. Helpers write certificate INI text and
 * pack staged library folders through the main manager's CreateArchive, so OpenOrCreateCertificate
 * meets archives of the form it reads. Table rows carry lambdas and archive descriptions as column
 * values, which is why those two types are declared as metatypes.
 */
#include "archive/ClassMainManager.h"
#include "certificate/ArchivedCertificate.h"
#include "certificate/ClassLibraryCertificate.h"
#include "platform/FileSystemTesting.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Versions are the number zero-padded to twenty digits, the form buildLibraryVersionNumber returns
// and the backup archives and working folders are named by.
const QString V1 = u"00000000000000000001"_s;
const QString V3 = u"00000000000000000003"_s;
const QString V4 = u"00000000000000000004"_s;

// Builds a certificate with CRLF line ends. An IDENT section holds the given version and state and
// fixed created and modified stamps, followed by a HISTORY section keyed from 0. With the default
// of 1 the history holds only key 0, and 0 leaves the section empty.
QByteArray certificateText(const QString& version, int state, int historyEntries = 1)
{
    QByteArray text = "[IDENT]\r\nversion=" + version.toLatin1() + "\r\nstate=" + QByteArray::number(state)
        + "\r\ncreated=01.02.2015 10:00:00\r\nmodified=01.02.2015 10:00:00\r\n[HISTORY]\r\n";
    for (int i = 0; i < historyEntries; ++i) {
        text += QByteArray::number(i) + "=01.02.2015 10:00:00\r\n";
    }
    return text;
}

// An archive in the backup folder as the tool writes it: a library folder with its certificate, in this state and of
// this version, packed. Without a state, a file that is no archive at all.
struct BackupArchive
{
    // File name inside B/. Its base name is read as the version number, so a name such as
    // Backup.ZIP fails that conversion.
    QString name;
    // Written as the state of the packed certificate; std::nullopt makes addArchive write a file
    // that is no archive instead.
    std::optional<int> state;
    // Version written into the certificate, which may differ from the name, as the mismatch row of
    // openOrCreate_data uses.
    QString certifiedVersion;
};

// Stages a library in staging/<name> and packs it into B/<name>. The graphic's content is the
// archive name, so a test can tell from an unpacked folder which archive it came from. Without a
// state the file only starts with the zip local header signature and holds no archive.
void addArchive(const Sandbox& sandbox, const BackupArchive& added)
{
    const QString archive = sandbox.path(u"B/"_s) + added.name;
    if (!added.state) {
        Sandbox::writeFile(archive, "PK\x03\x04 not really");
        return;
    }
    const QString folder = sandbox.path(u"staging/"_s) + added.name;
    Sandbox::writeFile(folder + u"/Certificate.INI"_s, certificateText(added.certifiedVersion, *added.state));
    Sandbox::writeFile(folder + u"/TractionUnits/BR 101/lok.eps"_s, added.name.toUtf8());
    // QVERIFY in a void helper returns only from the helper; the failure is still recorded against
    // the running test.
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, folder));
}

// What a row does with the opened certificate; its result.
using Operation = std::function<bool(KzLibraryCertificate&)>;

// Captures the state by value, so the returned lambda stays usable after this call, when the row
// runs.
Operation setTo(LibraryState state)
{
    return [state](KzLibraryCertificate& certificate) { return certificate.setLibraryState(state); };
}

} // namespace

// QTest columns hold only types known to the meta-type system, hence these declarations for the
// lambda type and the archive description.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(BackupArchive)

class TestCertificate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionText_data();
    void versionText();
    void open_data();
    void open();
    void freshCertificateBytes();
    void savesCountTheHistory();
    void longHistory();
    void stateChanges_data();
    void stateChanges();
    void saveWithUnknownStateWritesThenFails();
    void errorVersionIsNeverWritten();
    void openOrCreate_data();
    void openOrCreate();
    void publishedVersionMovesOn();
    void bothReadersTakeTheSameState_data();
    void bothReadersTakeTheSameState();
};

// Each row builds KzCertificateData with the minimum and formats the number. Numbers at or below
// zero give the minimum instead, so 0 and -1 with minimum 1 both give V1. The largest int fills
// ten of the twenty digits. Minimum 0 still formats as twenty zeros, while a minimum of -1 gives
// the text Error and a log line.
void TestCertificate::versionText_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("logged"); // that the minimum is not set

    QTest::newRow("7") << 1 << 7 << u"00000000000000000007"_s << false;
    QTest::newRow("0 gives the minimum") << 1 << 0 << V1 << false;
    QTest::newRow("-1 gives the minimum") << 1 << -1 << V1 << false;
    QTest::newRow("minimum 0") << 0 << 0 << QString(20, u'0') << false;
    QTest::newRow("largest number") << 1 << 2147483647 << u"00000000002147483647"_s << false;
    QTest::newRow("minimum not set") << -1 << 0 << u"Error"_s << true;
}

void TestCertificate::versionText()
{
    QFETCH(int, minimum);
    QFETCH(int, number);
    QFETCH(QString, expected);
    QFETCH(bool, logged);
    Sandbox sandbox;
    QCOMPARE(KzCertificateData(minimum).buildLibraryVersionNumber(number), expected);
    // The log check cuts both ways: rows with logged false fail if the message does appear.
    QCOMPARE(sandbox.errorLogBytes().contains("_Message:@Die Variable minLibraryVersionNumber ist nicht gesetzt.\r\n"),
             logged);
}

// Each row writes its own folder. expected 0 asks for no particular version. stillOpen says
// whether certificateFile remains set, which holds for the readable versions and for a missing
// certificate with nothing expected.
void TestCertificate::open_data()
{
    QTest::addColumn<QByteArray>("file"); // "-" for no folder, empty for a folder without certificate
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("logged");
    QTest::addColumn<bool>("stillOpen");

    QTest::newRow("no folder") << QByteArray("-") << 5 << -1 << QByteArray() << false;
    QTest::newRow("no certificate, 5 expected")
        << QByteArray() << 5 << -1
        << QByteArray("_Message:@Die Grafikbibliothek [00000000000000000005] wurde erwartet, ge\xF6"
                      "ffnet wurde die "
                      "Version [-1]")
        << false;
    // A missing certificate with nothing expected still returns -1, but it logs nothing and keeps
    // the file open.
    QTest::newRow("no certificate, nothing expected") << QByteArray() << 0 << -1 << QByteArray() << true;
    QTest::newRow("version 7, 7 expected")
        << certificateText(u"00000000000000000007"_s, 0) << 7 << 7 << QByteArray() << true;
    QTest::newRow("version 7, nothing expected")
        << certificateText(u"00000000000000000007"_s, 0) << 0 << 7 << QByteArray() << true;
    // With nothing expected a bad version is reported as such; with 3 expected the message comes
    // from the integer conversion instead.
    QTest::newRow("version abc") << certificateText(u"abc"_s, 0) << 0 << -1
                                 << QByteArray("_Message:@Keine g\xFCltige Versionsnummer [abc]") << false;
    QTest::newRow("version abc, 3 expected: the conversion fails")
        << certificateText(u"abc"_s, 0) << 3 << -1 << QByteArray("_Message:@'abc' ist kein g\xFCltiger Integerwert")
        << false;
}

void TestCertificate::open()
{
    QFETCH(QByteArray, file);
    QFETCH(int, expected);
    QFETCH(int, result);
    QFETCH(QByteArray, logged);
    QFETCH(bool, stillOpen);
    Sandbox sandbox;
    const QString folder = sandbox.path(u"lib"_s);
    // Both "-" and an empty file leave no certificate, but only "-" also leaves out the folder.
    if (file != "-") {
        QDir().mkpath(folder);
    }
    if (!file.isEmpty() && file != "-") {
        // Stored in other case, as a Windows tool may have written it.
        Sandbox::writeFile(folder + u"/certificate.ini"_s, file);
    }
    KzCertificateData data(1);
    QCOMPARE(data.OpenCertificate(folder, expected), result);
    QCOMPARE(data.certificateFile != nullptr, stillOpen);
    // A failed open leaves version "-1" and state -1; a successful one has read state 0 and the
    // created stamp certificateText writes.
    if (result < 0) {
        QCOMPARE(data.version, u"-1"_s);
        QCOMPARE(int(data.state), -1);
    } else {
        QCOMPARE(int(data.state), 0);
        QCOMPARE(data.created, u"01.02.2015 10:00:00"_s);
    }
    if (logged.isEmpty()) {
        // No expected message means the error log file must never have been created, not merely be
        // empty.
        QVERIFY(sandbox.errorLogPath().isEmpty());
    } else {
        // Besides the message, the entry names the method and the source unit; the whole log is
        // printed as the failure text.
        QVERIFY2(sandbox.errorLogBytes().contains(logged + "\r\n"), sandbox.errorLogBytes().constData());
        QVERIFY(sandbox.errorLogBytes().contains("Method:@KzCertificateData::OpenCertificate\r\n"));
        QVERIFY(sandbox.errorLogBytes().contains("unit: Code\\KOB_Manager\\ClassCertificateData line: "));
    }
}

void TestCertificate::freshCertificateBytes()
{
    Sandbox sandbox;
    // createCertificate returns the number it was given, here 1, and formats it as the version.
    // The file gets state 0 and two history entries, all stamped with the sandbox clock's starting
    // time, because the clock is not advanced in this test.
    KzLibraryCertificate certificate(1);
    QCOMPARE(certificate.createCertificate(sandbox.path(u"W/"_s) + V1, 1), 1);
    QCOMPARE(Sandbox::readFile(sandbox.path(u"W/"_s) + V1 + u"/Certificate.INI"_s),
             QByteArray("[IDENT]\r\nversion=00000000000000000001\r\nstate=0\r\ncreated=05.03.2015 09:12:44\r\n"
                        "modified=05.03.2015 09:12:44\r\n[HISTORY]\r\n0=05.03.2015 09:12:44\r\n"
                        "1=05.03.2015 09:12:44\r\n"));
    QCOMPARE(certificate.state, LibraryState::InProgress);
    QCOMPARE(certificate.version, V1);
    // libraryFolder holds only the last path component, the version name, not the full path.
    QCOMPARE(certificate.libraryFolder, V1);
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestCertificate::savesCountTheHistory()
{
    Sandbox sandbox;
    const QString folder = sandbox.path(u"lib"_s);
    // A certificate without stamps or HISTORY section still opens, and the first save starts the
    // history at key 0.
    Sandbox::writeFile(folder + u"/Certificate.INI"_s, "[IDENT]\r\nversion=00000000000000000002\r\nstate=0\r\n");
    KzLibraryCertificate certificate(1);
    QCOMPARE(certificate.OpenCertificate(folder, 2), 2);
    // Each save follows a one-second clock step, so save n writes key n at n+1 seconds past the
    // start. The first save lands at :45, and the tenth at :54, which also becomes the modified
    // stamp.
    for (int save = 0; save < 10; ++save) {
        sandbox.advance(1);
        QVERIFY(certificate.SaveLibraryCertificate());
    }
    const QStringList history = certificate.GetLibraryModificationHistory();
    QCOMPARE(history.size(), 10);
    QCOMPARE(history.first(), u"0=05.03.2015 09:12:45"_s);
    QCOMPARE(history.last(), u"9=05.03.2015 09:12:54"_s);
    QCOMPARE(certificate.modified, u"05.03.2015 09:12:54"_s);
    // IniFile reads the file back on its own, proving the modified stamp reached the disk and is
    // not only held in memory.
    QCOMPARE(IniFile(folder + u"/Certificate.INI"_s).readString(u"IDENT"_s, u"modified"_s, QString()),
             certificate.modified);
}

// Years of saves: the history lists and grows by one line per save, whatever its length.
void TestCertificate::longHistory()
{
    Sandbox sandbox;
    const QString folder = sandbox.path(u"lib"_s);
    // With keys 0 to 99999 in the file, one save appends key 100000. The list grows to 100001
    // entries and entry 99999 keeps its place.
    QByteArray text = "[IDENT]\r\nversion=00000000000000000002\r\nstate=0\r\n[HISTORY]\r\n";
    for (int entry = 0; entry < 100000; ++entry) {
        text += QByteArray::number(entry) + "=01.01.2015 08:00:00\r\n";
    }
    Sandbox::writeFile(folder + u"/Certificate.INI"_s, text);
    KzLibraryCertificate certificate(1);
    QCOMPARE(certificate.OpenCertificate(folder, 2), 2);
    QVERIFY(certificate.SaveLibraryCertificate());
    const QStringList history = certificate.GetLibraryModificationHistory();
    QCOMPARE(history.size(), 100001);
    QCOMPARE(history.at(99999), u"99999=01.01.2015 08:00:00"_s);
    QCOMPARE(history.last(), u"100000=05.03.2015 09:12:44"_s);
}

// Row names read state 2 as created, 0 as in progress and 1 as published; entriesWritten counts
// the history lines the operation adds. Saving moves created to in progress with two lines, keeps
// in progress with one, and writes nothing for published. Publishing refuses created and unknown
// and changes nothing on published. setLibraryState accepts staying in progress and the move from
// created to in progress, and refuses the other moves shown.
void TestCertificate::stateChanges_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("entriesWritten");
    const Operation save = [](KzLibraryCertificate& certificate) { return certificate.SaveLibraryCertificate(); };
    const Operation publish = [](KzLibraryCertificate& certificate) { return certificate.PublishCertificate(); };

    QTest::newRow("save created") << 2 << save << true << 0 << 2;
    QTest::newRow("save in progress") << 0 << save << true << 0 << 1;
    QTest::newRow("save published") << 1 << save << true << 1 << 0;
    QTest::newRow("publish created") << 2 << publish << false << 2 << 0;
    QTest::newRow("publish in progress") << 0 << publish << true << 1 << 1;
    QTest::newRow("publish published") << 1 << publish << true << 1 << 0;
    QTest::newRow("publish unknown") << -1 << publish << false << -1 << 0;
    QTest::newRow("set 1 from 2") << 2 << setTo(LibraryState::Published) << false << 2 << 0;
    QTest::newRow("set 0 from 1") << 1 << setTo(LibraryState::InProgress) << false << 1 << 0;
    QTest::newRow("set 2 from 0") << 0 << setTo(LibraryState::Created) << false << 0 << 0;
    QTest::newRow("set 0 from 0") << 0 << setTo(LibraryState::InProgress) << true << 0 << 0;
    QTest::newRow("set 0 from 2") << 2 << setTo(LibraryState::InProgress) << true << 0 << 1;
}

void TestCertificate::stateChanges()
{
    QFETCH(int, from);
    QFETCH(Operation, operation);
    QFETCH(bool, result);
    QFETCH(int, to);
    QFETCH(int, entriesWritten);
    Sandbox sandbox;
    const QString file = sandbox.path(u"lib/Certificate.INI"_s);
    // certificateText writes one history entry, so the expected count is 1 plus what the operation
    // adds.
    Sandbox::writeFile(file, certificateText(V3, from));
    KzLibraryCertificate certificate(1);
    QCOMPARE(certificate.OpenCertificate(sandbox.path(u"lib"_s), 3), 3);
    const QByteArray before = Sandbox::readFile(file);
    QCOMPARE(operation(certificate), result);
    QCOMPARE(int(certificate.state), to);
    QCOMPARE(certificate.GetLibraryModificationHistory().size(), 1 + entriesWritten);
    // When nothing was written the file must be byte-identical. Otherwise the state on disk must
    // match, with -9 as the default so that a missing key cannot pass.
    if (entriesWritten == 0) {
        QCOMPARE(Sandbox::readFile(file), before);
    } else {
        QCOMPARE(IniFile(file).readInteger(u"IDENT"_s, u"state"_s, -9), to);
    }
    // Refusals are ordinary results: no row, refused or not, may leave a log line.
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

// State 7 lies outside the states the rows use. Saving still appends history key 1 at the current
// time and keeps 7 on disk, but it reports failure.
void TestCertificate::saveWithUnknownStateWritesThenFails()
{
    Sandbox sandbox;
    const QString file = sandbox.path(u"lib/Certificate.INI"_s);
    Sandbox::writeFile(file, certificateText(V3, 7));
    KzLibraryCertificate certificate(1);
    QCOMPARE(certificate.OpenCertificate(sandbox.path(u"lib"_s), 3), 3);
    QVERIFY(!certificate.SaveLibraryCertificate());
    QCOMPARE(IniFile(file).readString(u"HISTORY"_s, u"1"_s, QString()), u"05.03.2015 09:12:44"_s);
    QCOMPARE(IniFile(file).readInteger(u"IDENT"_s, u"state"_s, 0), 7);
}

void TestCertificate::errorVersionIsNeverWritten()
{
    Sandbox sandbox;
    const QString file = sandbox.path(u"lib/Certificate.INI"_s);
    Sandbox::writeFile(file, certificateText(V3, 0));
    KzLibraryCertificate certificate(1);
    QCOMPARE(certificate.OpenCertificate(sandbox.path(u"lib"_s), 3), 3);
    // "Error" is the text buildLibraryVersionNumber gives without a minimum. None of the three
    // write paths accepts it, and none of the refusals is logged.
    certificate.version = u"Error"_s;
    QVERIFY(!certificate.saveCertificate(true));
    QVERIFY(!certificate.SaveLibraryCertificate());
    QVERIFY(!certificate.PublishCertificate());
    QCOMPARE(Sandbox::readFile(file), certificateText(V3, 0));
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

// B/ is the backup folder of archives, and W/ is the folder versions are edited in. An empty
// backup folder gives V1, and a missing one gives "-1". Of archive 1, published, and archive 3, in
// progress, 3 is chosen. A non-numeric name sorting after the numbers gives "-1" with its message,
// as do a certificate whose version differs from its archive name, a missing minimum, and a newest
// archive that is no zip.
void TestCertificate::openOrCreate_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<bool>("backupFolder");
    QTest::addColumn<QList<BackupArchive>>("archives");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QByteArrayList>("logged");

    QTest::newRow("no archive: first version") << 1 << true << QList<BackupArchive>() << V1 << QByteArrayList();
    QTest::newRow("no backup folder") << 1 << false << QList<BackupArchive>() << u"-1"_s
                                      << QByteArrayList {"_Message:@Verzeichnis f\xFCr Grafik-bibliotheken existiert "
                                                         "nicht ["};
    QTest::newRow("newest unpublished is edited further")
        << 1 << true
        << QList<BackupArchive> {{u"00000000000000000001.ZIP"_s, 1, u"00000000000000000001"_s},
                                 {u"00000000000000000003.ZIP"_s, 0, V3}}
        << V3 << QByteArrayList();
    QTest::newRow("foreign archive sorting last")
        << 1 << true << QList<BackupArchive> {{u"00000000000000000003.ZIP"_s, 0, V3}, {u"Backup.ZIP"_s, 0, V3}}
        << u"-1"_s << QByteArrayList {"_Message:@'Backup' ist kein g\xFCltiger Integerwert"};
    QTest::newRow("certificate does not match its archive")
        << 1 << true << QList<BackupArchive> {{u"00000000000000000003.ZIP"_s, 0, u"00000000000000000002"_s}} << u"-1"_s
        << QByteArrayList {"_Message:@Die Grafikbibliothek [00000000000000000003] wurde erwartet, ge\xF6"
                           "ffnet wurde "
                           "die Version [00000000000000000002]"};
    QTest::newRow("minimum not set, no archive")
        << -1 << true << QList<BackupArchive>() << u"-1"_s
        << QByteArrayList {"_Message:@Die Variable minLibraryVersionNumber ist nicht gesetzt.",
                           "_Message:@'Error' ist kein g\xFCltiger Integerwert"};
    QTest::newRow("newest archive cannot be unpacked: reported twice")
        << 1 << true << QList<BackupArchive> {{u"00000000000000000003.ZIP"_s, std::nullopt, QString()}} << u"-1"_s
        << QByteArrayList {"Method:@KzMain::ExtractArchive", "_Message:@Archive konnte nicht entpackt werden ["};
}

void TestCertificate::openOrCreate()
{
    QFETCH(int, minimum);
    QFETCH(bool, backupFolder);
    QFETCH(QList<BackupArchive>, archives);
    QFETCH(QString, result);
    QFETCH(QByteArrayList, logged);
    Sandbox sandbox;
    if (backupFolder) {
        QDir().mkpath(sandbox.path(u"B"_s));
    }
    for (const BackupArchive& archive : archives) {
        addArchive(sandbox, archive);
    }
    // A folder of the same version left over from an earlier run loses what was never saved.
    Sandbox::writeFile(sandbox.path(u"W/"_s) + V3 + u"/stale.eps"_s, "stale");

    // The constructor argument is the minimum version number, with -1 meaning not set, as in
    // versionText.
    KzLibraryCertificate certificate(minimum);
    QCOMPARE(certificate.OpenOrCreateCertificate(sandbox.path(u"B/"_s), sandbox.path(u"W/"_s)), result);
    const QByteArray log = sandbox.errorLogBytes();
    // Every expected message must be in the log; other lines may appear alongside them.
    for (const QByteArray& line : logged) {
        QVERIFY2(log.contains(line), log.constData());
    }
    // Only rows without messages check the resulting folder. Its certificate must carry the
    // returned version, and a stale file left in a folder of that version must be gone.
    if (logged.isEmpty()) {
        QVERIFY2(log.isEmpty(), log.constData());
        const QString folder = sandbox.path(u"W/"_s) + result;
        QCOMPARE(certificate.state, LibraryState::InProgress);
        QCOMPARE(IniFile(folder + u"/Certificate.INI"_s).readString(u"IDENT"_s, u"version"_s, QString()), result);
        QVERIFY(!QFile::exists(folder + u"/stale.eps"_s));
    }
    // A freshly created first version has the two history entries that createCertificate writes,
    // both at the clock's start.
    if (result == V1) {
        QCOMPARE(certificate.GetLibraryModificationHistory(),
                 (QStringList {u"0=05.03.2015 09:12:44"_s, u"1=05.03.2015 09:12:44"_s}));
    }
}

void TestCertificate::publishedVersionMovesOn()
{
    // Versions 2 and 3 are archived and 3 is published: the user edits version 4, made from version 3.
    Sandbox sandbox;
    QDir().mkpath(sandbox.path(u"B"_s));
    addArchive(sandbox, {u"00000000000000000002.ZIP"_s, 0, u"00000000000000000002"_s});
    addArchive(sandbox, {V3 + u".ZIP"_s, 1, V3});
    const QByteArray archive3 = Sandbox::readFile(sandbox.path(u"B/"_s) + V3 + u".ZIP"_s);
    // A leftover folder of version 4 must be replaced, not merged into.
    Sandbox::writeFile(sandbox.path(u"W/"_s) + V4 + u"/leftover.eps"_s, "leftover");
    // The hour's step puts the new certificate's stamps an hour past the start, apart from those
    // written when the archives were staged.
    sandbox.advance(3600);

    // The certificate the folder brought along goes, and the new version's, created and then in progress, is
    // written once.
    int certificateWrites = 0;
    // The hook is called with each path before it changes. Returning true lets every change go
    // ahead, and only paths ending in /Certificate.INI are counted.
    FileSystem::Testing::setBeforeChange([&certificateWrites](const QString& path) {
        certificateWrites += path.endsWith(u"/Certificate.INI"_s) ? 1 : 0;
        return true;
    });
    KzLibraryCertificate certificate(1);
    QCOMPARE(certificate.OpenOrCreateCertificate(sandbox.path(u"B/"_s), sandbox.path(u"W/"_s)), V4);
    // An empty function removes the hook, so later file changes are no longer counted.
    FileSystem::Testing::setBeforeChange({});
    QCOMPARE(certificateWrites, 2);
    const QString folder = sandbox.path(u"W/"_s) + V4;
    // Archive 3 is unpacked straight into the version 4 folder; no folder named for version 3 is
    // left in W/.
    QVERIFY(!QFileInfo::exists(sandbox.path(u"W/"_s) + V3));
    QVERIFY(!QFile::exists(folder + u"/leftover.eps"_s));
    // The graphic holds the archive name addArchive wrote, which shows that version 4 was made
    // from archive 3.
    QCOMPARE(Sandbox::readFile(folder + u"/TractionUnits/BR 101/lok.eps"_s), (V3 + u".ZIP"_s).toUtf8());
    QCOMPARE(Sandbox::readFile(folder + u"/Certificate.INI"_s),
             QByteArray("[IDENT]\r\nversion=00000000000000000004\r\nstate=0\r\ncreated=05.03.2015 10:12:44\r\n"
                        "modified=05.03.2015 10:12:44\r\n[HISTORY]\r\n0=05.03.2015 10:12:44\r\n"
                        "1=05.03.2015 10:12:44\r\n"));
    QCOMPARE(certificate.version, V4);
    // Making version 4 leaves the published archive byte-identical.
    QCOMPARE(Sandbox::readFile(sandbox.path(u"B/"_s) + V3 + u".ZIP"_s), archive3);
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

// Each row writes the state value in another form, and both readers must agree. Quotes and
// surrounding blanks are dropped, and a leading $ marks hexadecimal. Text that is no number gives
// Unknown.
void TestCertificate::bothReadersTakeTheSameState_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("state");
    QTest::newRow("plain") << QByteArray("1") << 1;
    QTest::newRow("single quotes") << QByteArray("'1'") << 1;
    QTest::newRow("double quotes") << QByteArray("\"0\"") << 0;
    QTest::newRow("blanks around") << QByteArray("  1 ") << 1;
    QTest::newRow("hexadecimal, as the toolkit reads it") << QByteArray("$1") << 1;
    QTest::newRow("no number") << QByteArray("eins") << int(LibraryState::Unknown);
}

// The certificate of a folder and the one in an archive are read alike: a version is published for both or neither.
void TestCertificate::bothReadersTakeTheSameState()
{
    QFETCH(QByteArray, written);
    QFETCH(int, state);
    Sandbox sandbox;
    const QByteArray bytes = "[IDENT]\r\nversion=" + V3.toLatin1() + "\r\nstate=" + written + "\r\n";
    Sandbox::writeFile(sandbox.path(u"lib/Certificate.INI"_s), bytes);
    KzLibraryCertificate certificate(1);
    QCOMPARE(certificate.OpenCertificate(sandbox.path(u"lib"_s), 3), 3);
    QCOMPARE(int(certificate.state), state);
    // ArchivedCertificate::parse reads the same bytes from memory, the way a certificate inside an
    // archive is read.
    QCOMPARE(int(ArchivedCertificate::parse(bytes).state), state);
}

QTEST_GUILESS_MAIN(TestCertificate)
#include "tst_Certificate.moc"
